// The generator refuses schema files it would turn into wrong code.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// What a test can see of one run: the exit code and what was written to standard error.
struct GeneratorRun
{
    int exitCode;
    QString errors;
};

// Writes the schema into a temporary folder and runs the generator script on it. The mode serves
// both as the script's command and as the file's extension. The folder goes when the function
// returns, and the generated header and source with it, so callers judge a run by its exit code
// and messages.
GeneratorRun generate(const char* mode, const QByteArray& schema, const QByteArray& models = {})
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("S.") + QString::fromLatin1(mode));
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(schema);
    // Closing flushes the text to disk; the generator opens the file by name in a process of its
    // own.
    f.close();
    QStringList args{QStringLiteral(QV_REST_GENERATOR),
                     QString::fromLatin1(mode),
                     file,
                     QStringLiteral("--header"),
                     dir.filePath(QStringLiteral("S.h")),
                     QStringLiteral("--source"),
                     dir.filePath(QStringLiteral("S.cpp")),
                     QStringLiteral("--include"),
                     QStringLiteral("x/S.h")};
    // Endpoint files refer to models of another schema, so that one is written too and passed as
    // file=include path. Without models the option is left out.
    if (!models.isEmpty()) {
        QFile m(dir.filePath(QStringLiteral("M.models")));
        m.open(QIODevice::WriteOnly);
        m.write(models);
        m.close();
        args << QStringLiteral("--uses") << m.fileName() + QStringLiteral("=x/MModels.h");
    }
    QProcess p;
    p.start(QStringLiteral(QV_PYTHON), args);
    // Waits up to 30 seconds, so a generator that hangs can't hold up the tests for good.
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Each fragment breaks one rule. The run must fail, and with the message for that rule, so that a
// refusal for some other reason does not pass.
TEST(Generator, RejectsModelsItWouldMisread)
{
    const std::pair<const char*, const char*> cases[] = {
        {"model ERTSA\n  a text\n  a number\n", "field a twice"},
        {"model ERTSA\n  a text\n  b text json=a\n", "JSON key a twice"},
        {"model ERTSA\n  default bool\n", "reserved"},
        {"model ERTSA\n  a strange\n", "unknown kind"},
        {"model ERTSA\n  a ERTSB\n", "unknown model ERTSB"},
        {"model ERTSA\n  a ERTSA\n", "holds itself"},
        {"model ERMAA\n  a text\n", "does not carry the prefix"},
        {"model ERTSA\n  a text extra\n", "unknown field option"},
    };
    for (const auto& [schema, message] : cases) {
        SCOPED_TRACE(schema);
        // The prefix line is put in front here, which is why the ERMAA row breaks the rule on
        // names.
        const GeneratorRun r = generate("models", QByteArray("prefix ERTS\n") + schema);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(message))) << r.errors.toStdString();
    }
    // The counterpart that must pass: a reserved word is usable as _default with json=default, and
    // ERTSB may be used in a list before it is defined. Without it, a generator that refuses
    // everything would pass the test.
    const GeneratorRun ok =
        generate("models", "prefix ERTS\nmodel ERTSA\n  _default bool json=default\n  b ERTSB[]\n"
                           "model ERTSB\n  c array\n");
    EXPECT_EQ(ok.exitCode, 0) << ok.errors.toStdString();
}

TEST(Generator, RejectsEndpointsThatDoNotMatchTheirSelector)
{
    // The one model the endpoint rows may name; ERTSNothing and ERTSOther are missing from it on
    // purpose.
    const QByteArray models = "prefix ERTS\nmodel ERTSThing\n  a text\n";
    const char* head = "prefix ERTS\napi ERTSThingApi\n";
    // Each row breaks a link between the selector's arguments, the placeholders in the path and
    // the lines below them. In a sound operation "path id thingId" ties {id} to the argument
    // thingId, which must also be required.
    const std::pair<const char*, const char*> cases[] = {
        {"  op getThingWithThingId:completionHandler:\n    GET /thing/{id}\n    required thingId\n",
         "argument thingId has no parameter line"},
        {"  op getThingWithThingId:completionHandler:\n    GET /thing/{id}\n    path other thingId\n    "
         "required thingId\n",
         "placeholders"},
        {"  op getThingWithThingId:completionHandler:\n    GET /thing/{id}\n    path id thingId\n",
         "must be required"},
        {"  op getThingWithThingId:completionHandler:\n    GET /thing/{id}\n    path id thingId\n    "
         "required thingId\n"
         "    result ERTSNothing*\n",
         "unknown result type"},
        {"  op putThingWithThing:completionHandler:\n    PUT /thing\n    body thing ERTSOther\n",
         "unknown body model"},
        {"  op getThings:\n    GET /thing\n", "completionHandler"},
        {"  op getThingsWithCompletionHandler:\n    GET /thing\n    query a b\n", "is no argument"},
        {"  op getThingsWithCompletionHandler:\n    GET /thing\n  op getThingsWithCompletionHandler:\n    "
         "GET /x\n",
         "twice"},
    };
    for (const auto& [schema, message] : cases) {
        SCOPED_TRACE(schema);
        const GeneratorRun r = generate("endpoints", QByteArray(head) + schema, models);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.errors.contains(QString::fromUtf8(message))) << r.errors.toStdString();
    }
    // The same operation with all links in place, so the failures above come from what each row
    // changed.
    const GeneratorRun ok =
        generate("endpoints",
                 QByteArray(head) + "  op getThingWithThingId:completionHandler:\n    GET /thing/{id}\n"
                                    "    path id thingId\n    required thingId\n    result ERTSThing*\n",
                 models);
    EXPECT_EQ(ok.exitCode, 0) << ok.errors.toStdString();
}
