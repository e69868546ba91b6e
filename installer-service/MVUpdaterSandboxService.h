#pragma once

#include "MVInstallerPeer.h"

#include <platform/Error.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// One accepted connection's requests, done with the file operations the
// application would use itself. Each request is checked against what an
// update needs of it: sources and temporary folders inside the peer's
// download folder (the start-up copy: the peer's own folder), destinations
// the peer's folder, /opt/Quorvane or ~/.local/opt/Quorvane, and as tool
// only this installation's helper unpacking a download. What is copied or
// moved must be a validly signed Quorvane of a higher build than the one
// installed at the destination. Anything else is refused (NO, -1) and logged.
// One request as it arrived, checked for its form only: a known selector
// with every argument it needs, of the kind the protocol gives it.
struct MVInstallerRequest
{
    QString selector;
    QString source, destination, path, launchPath, temporaryFolder;
    QStringList arguments;
    bool wait = false;
    qint32 processID = 0;

    // None for anything that is no message of the protocol.
    static std::optional<MVInstallerRequest> fromJson(const QJsonObject& message);
};

class MVUpdaterSandboxService
{
public:
    explicit MVUpdaterSandboxService(MVInstallerPeer peer);

    // The reply to one request; none for a request that is no message of
    // the protocol (the connection is then closed).
    std::optional<QJsonObject> handle(const QJsonObject& request);

    void copyPathWithAuthentication(const QString& source, const QString& destination, bool* result,
                                    qv::Error* error);
    void movePathWithAuthentication(const QString& source, const QString& destination, bool* result,
                                    qv::Error* error);
    void releaseItemAtPathFromQuarantine(const QString& path);
    qint32 launchTaskWithLaunchPath(const QString& launchPath, const QStringList& arguments, bool wait);
    void waitForApplicationWithProcessIDToQuit(qint32 processID, const QString& path,
                                               const QString& temporaryFolder);

    // The helper of this service's own installation.
    static QString helperPath();

private:
    bool isInsideDownloads(const QString& path) const;
    bool isAllowedDestination(const QString& path) const;
    bool isInstallable(const QString& source, const QString& destination) const;
    bool refuse(const QString& what) const;

    MVInstallerPeer m_peer;
};

// The listener: serves one connection after another on the socket and ends
// after 60 s without one. Once an update has replaced its own program it
// leaves (within a second, or before replying to the request that replaced
// it), so that the next call starts the new one. Answers the program's exit status.
class MVUpdaterSandboxServiceDelegate
{
public:
    int run();
    // Checks the peer; false when the connection is refused.
    bool listenerShouldAcceptNewConnection(int connection, MVInstallerPeer* peer);

    static constexpr int kIdleSeconds = 60;
};
