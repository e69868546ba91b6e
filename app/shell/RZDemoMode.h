#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>


// `quorvane --demo`: the program on the bundled loopback servers
// (quorvane-demo-servers, beside the program) with a demo account.
// - A fresh profile at each start: settings, data and caches in
//   "<cache>/Quorvane/Demo" (removed and made anew), never the user's own;
// - the in-memory keychain, calendar events in the profile's folder; only
//   127.0.0.1 is reached;
// - the servers as a child process, stopped at quit; every service URL, the
//   sign-in redirect host ("authorizeRedirectHost"), the suggestion host and
//   the cloud server pointed at them through the settings;
// - the demo's credentials (enciphered at build time for a demo key, from
//   share/quorvane/demo/) copied into the profile;
// - " (Demo)" after the window title.
class RZDemoMode
{
public:
    static bool isActive();
    // Before the application object exists: makes the fresh profile and
    // points the XDG folders of this process at it. claim (may be empty) is
    // given the profile's data folder before anything is cleared: it takes
    // the profile's lock there and answers the file the clearing keeps, or
    // false when another run holds the profile (which is then left alone).
    static bool prepareProfile(QString* why,
                               const std::function<bool(const QString& dataFolder, QString* keep)>& claim = {});
    // After the application object, before the delegate: keychain, network
    // guard, servers, settings, credentials.
    static bool start(QString* why);
    // Stops the servers (waits briefly, then kills them). Safe to call twice.
    static void stop();
    // Tests: stops the servers and forgets the session (no demo after it).
    static void forgetSession();

    static QString profileFolder();
    // " (Demo)" in demo mode, else empty.
    static QString titleMark();
    // "Quorvane" with the mark.
    static QString windowTitle();

    // The servers' program and its arguments.
    static QString serversProgram();
    // The servers are beside the program (a build with the tests); the
    // installs and the package carry no demo. Needs no application object.
    static bool isAvailable();
    static QStringList serversArguments();
    // The servers' ports line, as read at start (empty before).
    static QJsonObject ports();
    // The settings start() writes for a ports line (tests).
    static QVariantMap settingsForPorts(const QJsonObject& ports);

    // Starts this program again with --demo (in the user's own environment,
    // not the demo's folders); the caller then quits. False with a reason
    // when it could not be started.
    static bool restartInDemo(QString* why);
};
