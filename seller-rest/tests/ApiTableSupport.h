#pragma once

// Drives a table of generated operations against the fake server: one row per
// operation with sample arguments, what must arrive, and what the handler
// must get back from a small canned answer.

#include "RestTestSupport.h"

#include <QJsonArray>
#include <functional>
#include <mutex>

namespace rest_test {

// A model read from JSON text; fails the test when it does not read.
template <class T> std::optional<T> model(const char* json)
{
    qv::Error error;
    std::optional<T> m = T::fromJson(QJsonDocument::fromJson(QByteArray(json)).object(), &error);
    EXPECT_TRUE(m.has_value()) << error.description().toStdString();
    return m;
}

inline QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// What one operation's handler got.
struct Got
{
    int calls = 0;
    qv::Error error;
    QString className; // of a model result
    QJsonObject model; // its dictionary form
    QJsonValue value;  // of a "NSObject*" result
    bool errorOnly = false;
};

template <class T> qv::rest::ResultHandler<T> into(const std::shared_ptr<Got>& got)
{
    return [got](std::shared_ptr<T> result, const qv::Error& error) {
        ++got->calls;
        got->error = error;
        if (result) {
            got->className = result->className();
            got->model = result->toJson();
        }
    };
}

inline qv::rest::ValueHandler intoValue(const std::shared_ptr<Got>& got)
{
    return [got](const QJsonValue& value, const qv::Error& error) {
        ++got->calls;
        got->error = error;
        if (!value.isUndefined())
            got->className = QStringLiteral("NSObject");
        got->value = value;
    };
}

inline qv::rest::ErrorHandler intoError(const std::shared_ptr<Got>& got)
{
    return [got](const qv::Error& error) {
        ++got->calls;
        got->error = error;
        got->errorOnly = true;
    };
}

template <class Client> struct ApiRow
{
    const char* name;
    std::function<void(const std::shared_ptr<Client>&, const std::shared_ptr<Got>&)> call;
    QByteArray method;
    QByteArray target;      // under the client's base path, as received
    QByteArray body;        // JSON; empty: no body
    QByteArray accept;      // the "Accept" the call sets; empty: none of its own
    QByteArray answer;      // the canned JSON answer
    const char* resultType; // a model class, "NSObject", or nullptr for the error-only handler
};

// The fake server answers every path under basePath with the current row's
// canned answer.
class CannedAnswers
{
public:
    CannedAnswers(FakeHttpServer& server, const QByteArray& basePath)
    {
        server.on("*", basePath + "/*", [this](const FakeRequest&) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return FakeResponse::json(200, m_answer);
        });
    }
    void set(const QByteArray& answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer;
    }

private:
    std::mutex m_mutex;
    QByteArray m_answer;
};

inline QJsonValue parsedJson(const QByteArray& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']');
    return doc.array().at(0);
}

template <class Client>
void runApiTable(FakeHttpServer& server, const std::shared_ptr<Client>& client, const QByteArray& basePath,
                 const QList<ApiRow<Client>>& rows)
{
    CannedAnswers answers(server, basePath);
    for (const ApiRow<Client>& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        answers.set(row.answer);
        auto got = std::make_shared<Got>();
        row.call(client, got);
        ASSERT_TRUE(qv::test::waitFor([&] { return got->calls > 0; }));
        ASSERT_EQ(server.requestCount(), 1);
        const FakeRequest r = server.lastRequest();
        EXPECT_EQ(r.method.toStdString(), row.method.toStdString());
        EXPECT_EQ(r.target.toStdString(), (basePath + row.target).toStdString());
        if (row.body.isEmpty()) {
            EXPECT_TRUE(r.body.isEmpty()) << r.body.toStdString();
            EXPECT_FALSE(r.headers.contains("Content-Type"));
        } else {
            EXPECT_EQ(parsedJson(r.body), parsedJson(row.body)) << r.body.toStdString();
            EXPECT_EQ(r.header("Content-Type"), "application/json");
        }
        if (row.accept.isEmpty()) {
            // Only what the transport sends on its own.
            EXPECT_TRUE(r.header("Accept").isEmpty() || r.header("Accept") == "*/*")
                << r.header("Accept").toStdString();
        } else {
            EXPECT_EQ(r.headers.values("Accept"), QList<QByteArray>{row.accept});
        }
        EXPECT_EQ(r.header("Authorization"), "Bearer token-1");
        qv::test::processEventsFor(5);
        EXPECT_EQ(got->calls, 1);
        EXPECT_FALSE(got->error) << got->error.description().toStdString();
        if (!row.resultType) {
            EXPECT_TRUE(got->errorOnly);
        } else if (QByteArray(row.resultType) == "NSObject") {
            EXPECT_EQ(got->className, QStringLiteral("NSObject"));
            EXPECT_EQ(got->value, parsedJson(row.answer));
        } else {
            EXPECT_EQ(got->className, QString::fromLatin1(row.resultType));
            EXPECT_EQ(QJsonValue(got->model), parsedJson(row.answer));
        }
    }
}

// A missing-argument case: the call, and the argument it must name.
template <class Client> struct MissingRow
{
    const char* name;
    std::function<std::shared_ptr<qv::rest::Task>(const std::shared_ptr<Client>&,
                                                  const std::shared_ptr<Got>&)>
        call;
    const char* domain;
    const char* argument;
};

// Both ways: raising with the assertion's text, and reported at once with the
// class's domain and 234513. Nothing is sent either way.
template <class Client>
void runMissingTable(FakeHttpServer& server, const std::shared_ptr<Client>& client,
                     const QList<MissingRow<Client>>& rows)
{
    server.clearRequests();
    for (const MissingRow<Client>& row : rows) {
        SCOPED_TRACE(row.name);
        qv::rest::setAssertionsRaise(true);
        auto raised = std::make_shared<Got>();
        try {
            row.call(client, raised);
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            EXPECT_EQ(e.text(), QStringLiteral("Invalid parameter not satisfying: %1")
                                    .arg(QString::fromLatin1(row.argument)));
        }
        EXPECT_EQ(raised->calls, 0);

        qv::rest::setAssertionsRaise(false);
        auto reported = std::make_shared<Got>();
        EXPECT_EQ(row.call(client, reported), nullptr);
        ASSERT_EQ(reported->calls, 1);
        EXPECT_EQ(reported->error.domain(), QString::fromLatin1(row.domain));
        EXPECT_EQ(reported->error.code(), 234513);
        EXPECT_EQ(reported->error.localizedDescription(),
                  QStringLiteral("Missing required parameter '%1'").arg(QString::fromLatin1(row.argument)));
        EXPECT_TRUE(reported->className.isEmpty());
    }
    qv::rest::setAssertionsRaise(true);
    qv::test::processEventsFor(50);
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace rest_test
