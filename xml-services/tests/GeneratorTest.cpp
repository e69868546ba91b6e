// The record generator refuses schemas whose records the table rules would
// read wrongly, instead of emitting classes that bind the wrong elements.
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

struct GeneratorRun
{
    int exitCode;
    QString errors;
};

// Runs the generator as a separate process on a schema in a temporary directory. The directory is
// deleted on return together with any generated files, so only the exit code and the error text
// reach the caller.
GeneratorRun generate(const QByteArray& schema)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("S.records"));
    f.open(QIODevice::WriteOnly);
    f.write(schema);
    // Closing flushes the schema to disk before the generator opens it.
    f.close();
    QProcess p;
    p.start(QStringLiteral(QV_PYTHON), {QStringLiteral(QV_RECORD_GENERATOR), f.fileName(), "--header", dir.filePath("S.h"),
                                        "--source", dir.filePath("S.cpp"), "--include", "x/S.h"});
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(Generator, RejectsSchemasTheTablesWouldMisread)
{
    const std::pair<const char*, const char*> cases[] = {
        {"class A\n  ItemID text\n  ItemID date\n", "XML name ItemID twice"},
        {"class A\n  Description text\n", "needs a name="},
        {"class B : A\nclass A\n  X text\n", "must come before"},
        {"class A\n  X strange[]x\n", "unknown type"},
        {"class A\n  PaymentRef text\n", "may end in 'Ref'"},
        {"class A\n  X text\n  Y text name=x\n", "field x twice"},
        {"class A\n  X text name=y\n  Y text\n", "field y twice"},
        {"class A\n  X int noadder\n", "noadder is for lists only"},
        {"class A\n  X bytes[]\n", "lists of bytes"},
    };
    for (const auto& [schema, message] : cases) {
        SCOPED_TRACE(schema);
        // The family and namespace lines are put in front here, so each row holds only the class
        // lines that cause its refusal.
        const GeneratorRun r = generate(QByteArray("family T\nnamespace urn:t\n") + schema);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(message))) << r.errors.toStdString();
    }
    // A schema that must pass shows that the generator does not simply refuse everything. It
    // includes the allowed counterparts of two refused rows: a single bytes field, and noadder on
    // a list.
    const GeneratorRun ok =
        generate("family T\nprefix T\nnamespace urn:t\nclass TA\n  X text\n  Ys TA[]\n  B bytes\n  N int[] noadder\n");
    EXPECT_EQ(ok.exitCode, 0) << ok.errors.toStdString();
}
