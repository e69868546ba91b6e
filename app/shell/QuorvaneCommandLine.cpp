/*
 * Sorts the program's arguments into one Outcome, which quorvaneMain acts on. The constructor
 * registers the options, parse judges a list, and the accessors then read the values of the latest
 * parse. quorvaneMain parses twice, first the raw arguments and then the list QApplication has
 * stripped of Qt's own options, so an Error from the first pass is not final.
 */
#include "QuorvaneCommandLine.h"

#include <MVKit/MVBundle.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace {

QCommandLineOption demoOption(bool available)
{
    QCommandLineOption demo(QStringLiteral("demo"),
                            QStringLiteral("Runs on bundled local servers with a demo account, in a fresh demo "
                                           "profile (your own settings, data and keyring are left alone)."));
    // Still taken, so that it says why it cannot start.
    if (!available)
        demo.setFlags(QCommandLineOption::HiddenFromHelp);
    return demo;
}

} // namespace

// m_help and m_version come from calls on m_parser, so m_parser has to stay declared before them
// in the class.
QuorvaneCommandLine::QuorvaneCommandLine(bool demoAvailable)
    : m_help(m_parser.addHelpOption()), m_version(m_parser.addVersionOption()),
      m_setCredentials(QStringLiteral("set-credentials"),
                       QStringLiteral("Installs your own enciphered eBay credentials file (ebay.enc) and quits."),
                       QStringLiteral("FILE")),
      m_credentialsKey(QStringLiteral("credentials-key"),
                       QStringLiteral("Stores the private key the credentials file is enciphered for and quits."),
                       QStringLiteral("KEYFILE")),
      m_demo(demoOption(demoAvailable))
{
    m_parser.addOption(m_demo);
    m_parser.addOption(m_setCredentials);
    m_parser.addOption(m_credentialsKey);
    // Without keys of one's own nothing can be fetched: say where their form is told.
    m_parser.setApplicationDescription(
        QStringLiteral("Keeps your eBay buying lists, favourites and saved searches.\n\n"
                       "The program ships no eBay keys. Install your own with --set-credentials and "
                       "--credentials-key; the credentials file's form (the property list's keys and how to "
                       "encipher it) is described under \"YOUR OWN EBAY CREDENTIALS\" in the manual page "
                       "(man quorvane)."));
}

QuorvaneCommandLine::Outcome QuorvaneCommandLine::parse(const QStringList& arguments)
{
    // Help and version win over an unknown option (it may be one of Qt's,
    // which only the application object takes off the list).
    const bool parsed = m_parser.parse(arguments);
    if (m_parser.isSet(m_help) || m_parser.isSet(QStringLiteral("help-all")))
        return Outcome::ShowHelp;
    if (m_parser.isSet(m_version))
        return Outcome::ShowVersion;
    // Installing needs a line that parsed without error, and it wins over --demo. Either option is
    // enough: with --credentials-key alone, credentialsFile() is empty and quorvaneSetCredentials
    // skips that half.
    if (parsed && (m_parser.isSet(m_setCredentials) || m_parser.isSet(m_credentialsKey)))
        return Outcome::SetCredentials;
    return parsed ? Outcome::Run : Outcome::Error;
}

void QuorvaneCommandLine::showVersion()
{
    std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                qPrintable(MVBundle::mainBundle().versionInfo()));
    std::fflush(stdout);
    // The switch in quorvaneMain has no break after this call, so control must not come back.
    // std::exit does not destroy the caller's local QCoreApplication.
    std::exit(0);
}
