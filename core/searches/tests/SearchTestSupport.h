/*
 * Lets tests look at archiving from several sides. The round trips send an object through the
 * keyed or the JSON archive and return what comes out, raw supplies hand-written archive content
 * for the reading side, and RecordingCoder takes the place of an archiver to show what an object
 * writes. The remaining helpers serve log counts, translated names and file contents.
 */
#pragma once

#include <core/searches/RZCSearchArchiving.h>
#include <core/searches/RZCSearchRequest.h>

#include <testing/LogCapture.h>
#include <MVKit/MVJSONArchiver.h>
#include <MVKit/MVJSONUnarchiver.h>
#include <MVKit/MVLog.h>
#include <platform/KeyedArchiver.h>

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
// Stays in the global namespace with Qt's types: GoogleTest finds PrintTo by the namespace of the
// argument, and would miss it inside searchtest.
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << "{ ";
    for (const QString& t : texts)
        *os << '"' << t.toStdString() << "\" ";
    *os << '}';
}

namespace searchtest {

using qv::test::loggedBy;

// Counts line ends, not lines: "a\nb" gives 1, and so does "a\n".
inline int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// An object archived under any class name with whatever keys the test
// writes: archives as other versions or other programs wrote them.
class RawArchiveObject : public qv::Object, public qv::Coding
{
public:
    RawArchiveObject(QString className, std::function<void(qv::Coder&)> write)
        : m_className(std::move(className)), m_write(std::move(write))
    {
    }
    QString className() const override { return m_className; }
    // The function runs at encoding time, not when the object is made, so whatever it captures by
    // reference must still exist then. An empty function would throw here.
    void encodeWithCoder(qv::Coder& coder) const override { m_write(coder); }

private:
    QString m_className;
    std::function<void(qv::Coder&)> m_write;
};

inline QVariant raw(const QString& className, std::function<void(qv::Coder&)> write)
{
    return qv::objectVariant(std::make_shared<RawArchiveObject>(className, std::move(write)));
}

// Through the keyed archive, with the process-wide rules of the program.
inline QVariant keyedRoundTrip(const QVariant& root)
{
    // Registered on each call, so a test does not depend on another one having run before it.
    RZCRegisterSearchArchiveClasses();
    qv::Error error;
    const QByteArray data = qv::KeyedArchiver::archivedDataWithRootObject(root, &error);
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failure
    // the empty data still goes on to the unarchiver.
    EXPECT_FALSE(data.isEmpty()) << error.description().toStdString();
    return qv::KeyedUnarchiver::unarchiveObjectWithData(data);
}

inline QVariant jsonRoundTrip(const QVariant& root)
{
    RZCRegisterSearchArchiveClasses();
    const QByteArray data = MVJSONArchiver::archivedDataWithRootObject(root);
    EXPECT_FALSE(data.isEmpty());
    return MVJSONUnarchiver::unarchiveObjectWithData(data);
}

// Each call the coder receives, in order: the key and what was written
// ("object", "absent", "bool", "integer").
class RecordingCoder : public qv::Coder
{
public:
    std::vector<std::pair<std::string, std::string>> calls;

    void encodeObject(const QVariant& object, const QString& key) override
    {
        // An invalid variant is noted as "absent", which shows that the key was offered without a
        // value. A key that was never offered has no entry.
        calls.emplace_back(key.toStdString(), object.isValid() ? "object" : "absent");
    }
    void encodeBool(bool, const QString& key) override { calls.emplace_back(key.toStdString(), "bool"); }
    void encodeInt64(qint64, const QString& key) override
    {
        calls.emplace_back(key.toStdString(), "integer");
    }
};

// Answers one translation context from a table, for the tests of sorting
// and display names.
class TableTranslator : public QTranslator
{
public:
    TableTranslator(const char* context, std::vector<std::pair<QString, QString>> table)
        : m_context(context), m_table(std::move(table))
    {
        // Qt asks the translator installed last first, so the table wins over others for as long
        // as this object lives.
        QCoreApplication::installTranslator(this);
    }
    ~TableTranslator() override { QCoreApplication::removeTranslator(this); }
    // The base class would call itself empty because no translation file is loaded, and Qt
    // consults this answer on installation.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // The null string tells Qt that there is no translation here, so it tries the next
        // translator and in the end uses the source text.
        if (qstrcmp(context, m_context) != 0)
            return {};
        for (const auto& [from, to] : m_table)
            if (from == QString::fromUtf8(sourceText))
                return to;
        return {};
    }

private:
    // Only the pointer is kept, so the context must outlive the translator, as a string literal
    // does.
    const char* m_context;
    std::vector<std::pair<QString, QString>> m_table;
};

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace searchtest
