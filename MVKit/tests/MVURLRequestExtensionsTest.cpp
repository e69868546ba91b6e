/*
 * Builds form requests and compares their exact bytes, then probes whether URLs are reachable. The
 * form tests look at the finished request without sending it. The reachability test does send
 * requests, to a local fake server, and then turns to local files.
 */
#include <MVKit/MVURLRequestExtensions.h>

#include <platform/Assert.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>
#include <future>
#include <gtest/gtest.h>

using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

TEST(MVURLRequest, MultipartLayoutWithClosingLine)
{
    // The second value holds a zero byte, so its length is given explicitly; the body must carry
    // it through unshortened.
    const qv::HttpRequest r = MVURLRequest::requestWithURLPostForm(
        QUrl("http://127.0.0.1:1/upload"), {{"a", QStringLiteral("x=1&y")}, {"b", QByteArray("\x00\xff", 2)}});
    EXPECT_EQ(r.method, QByteArray("POST"));
    const QByteArray type = r.headers.value("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=x-mime-boundary://"));
    // Just the start of the boundary is known beforehand, so the whole of it is read back from the
    // header and the expected body is built around it.
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    const QByteArray expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx=1&y\r\n" +
                                "--" + boundary + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n" +
                                QByteArray("\x00\xff", 2) + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(r.headers.value("Content-Length"), QByteArray::number(expected.size()));

    // Without fields the body is just the closing line, led by the line break that would otherwise
    // end the last value.
    const qv::HttpRequest empty = MVURLRequest::requestWithURLPostForm(QUrl("http://127.0.0.1:1/"), {});
    EXPECT_TRUE(empty.body.startsWith("\r\n--x-mime-boundary://"));
    EXPECT_TRUE(empty.body.endsWith("--\r\n"));
}

TEST(MVURLRequest, FieldNamesCannotBreakOutOfTheirHeader)
{
    const qv::HttpRequest r = MVURLRequest::requestWithURLPostForm(
        QUrl("http://127.0.0.1:1/"), {{"x\"\r\nContent-Type: evil", QStringLiteral("v")}});
    // The quote, carriage return and line feed become %22, %0D and %0A, so the name stays inside
    // its quotes and cannot start a header line of its own.
    EXPECT_TRUE(r.body.contains("name=\"x%22%0D%0AContent-Type: evil\"\r\n"));
    // A number is neither text nor bytes and asserts instead of being converted.
    EXPECT_THROW(MVURLRequest::requestWithURLPostForm(QUrl("http://127.0.0.1:1/"), {{"n", 5}}), qv::AssertionFailure);
}

TEST(MVURLRequest, UrlEncodedValuesArriveAsTyped)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.on("POST", "/form", FakeResponse::text(200, "ok"));
    const QVariantMap values{{"q", QStringLiteral("a&b=c+d%e f")}, {"na me", QStringLiteral("ü")}};
    const qv::HttpRequest r = MVURLRequest::requestWithURLStringPostFormURLEncodedValues(server.url("/form").toString(), values);
    EXPECT_EQ(r.headers.value("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // QVariantMap sorts by key, which puts "na me" before "q". A space becomes %20 and a plus sign
    // %2B, so neither can be mistaken for the other, and "ü" is sent as its two UTF-8 bytes.
    EXPECT_EQ(r.body, QByteArray("na%20me=%C3%BC&q=a%26b%3Dc%2Bd%25e%20f"));
    // What a server decodes is exactly what was typed.
    const QUrlQuery decoded(QString::fromUtf8(r.body));
    EXPECT_EQ(decoded.queryItemValue("q", QUrl::FullyDecoded), values.value("q").toString());
    EXPECT_EQ(decoded.queryItemValue("na me", QUrl::FullyDecoded), QStringLiteral("ü"));
    EXPECT_THROW(MVURLRequest::requestWithURLStringPostFormURLEncodedValues("http://127.0.0.1:1/", {{"n", 1}}),
                 qv::AssertionFailure);
}

TEST(MVURL, IsReachableOnlyForStatus200)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.on("HEAD", "/ok", FakeResponse::text(200, ""));
    server.on("HEAD", "/moved", FakeResponse::redirect(302, "/ok"));
    server.on("HEAD", "/gone", FakeResponse::text(404, ""));
    // Off the main thread, as callers must.
    const auto reachable = [&](const QString& path) {
        // Waiting on get() keeps the path captured by reference alive and the probes in order.
        return std::async(std::launch::async, [&] { return MVURL::isReachable(server.url(path)); }).get();
    };
    EXPECT_TRUE(reachable("/ok"));
    // The redirect's own status counts, although its target would answer 200.
    EXPECT_FALSE(reachable("/moved"));
    EXPECT_FALSE(reachable("/gone"));
    EXPECT_EQ(server.lastRequest().method, QByteArray("HEAD"));
    server.stop();
    // The path that was reachable before now fails, because nothing is listening any more.
    EXPECT_FALSE(reachable("/ok"));

    qv::test::TempHome home;
    const QString file = home.path() + "/readable";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // For a file URL the file itself decides; the server is already stopped.
    EXPECT_TRUE(MVURL::isReachable(QUrl::fromLocalFile(file)));
    EXPECT_FALSE(MVURL::isReachable(QUrl::fromLocalFile(file + ".missing")));
}
