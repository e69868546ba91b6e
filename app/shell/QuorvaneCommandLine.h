#pragma once

#include <QCommandLineParser>
#include <QStringList>

// The program's command line: -h/--help, -v/--version and the options later
// parts of the application add here.
class QuorvaneCommandLine
{
public:
    enum class Outcome { Run, ShowHelp, ShowVersion, SetCredentials, Error };

    // demoAvailable: the demo servers are installed beside the program;
    // without them --help does not list --demo.
    explicit QuorvaneCommandLine(bool demoAvailable = true);

    // Needs no application object, so that help and version can answer
    // before any window system is touched. Qt's own options (-platform ...)
    // are errors until the application object has taken them off the list.
    Outcome parse(const QStringList& arguments);
    QString errorText() const { return m_parser.errorText(); }
    // --set-credentials FILE (the user's own enciphered "ebay.enc") and
    // --credentials-key KEYFILE (the private key it is enciphered for).
    QString credentialsFile() const { return m_parser.value(m_setCredentials); }
    QString credentialsKeyFile() const { return m_parser.value(m_credentialsKey); }
    // --demo: the bundled demo servers and account in a fresh demo profile.
    bool isDemo() const { return m_parser.isSet(m_demo); }

    // Both need a QCoreApplication (name and version set) and end the
    // process with status 0. The version is "Quorvane 2.1 (345)": the
    // build number beside it.
    [[noreturn]] void showHelp() { m_parser.showHelp(0); }
    QString helpText() const { return m_parser.helpText(); }
    [[noreturn]] void showVersion();

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QCommandLineOption m_setCredentials;
    QCommandLineOption m_credentialsKey;
    QCommandLineOption m_demo;
};
