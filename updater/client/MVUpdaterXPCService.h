#pragma once

#include <platform/Error.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The application's side of quorvane-installer-service: each call opens a
// connection of its own (starting the service when none listens), sends one
// request, blocks the calling thread until the reply, and closes it. A
// connection that cannot be made within 5 s, or a reply that does not come
// in time (30 s; 10 min for copies, moves and waited tools), counts as a
// broken connection. Nothing is sent unless the socket's folder is this
// user's own with mode 0700 and the listener is a process of this user
// running the configured service program; otherwise the connection counts
// as broken. Any thread.
class MVUpdaterXPCService
{
public:
    struct Configuration
    {
        // The service program, started when nothing listens yet.
        QString servicePath;
        int connectTimeoutMs = 5000;
        int shortReplyTimeoutMs = 30 * 1000;
        int longReplyTimeoutMs = 10 * 60 * 1000;

        // bin/quorvane-installer-service beside the running program.
        static Configuration standard();
    };
    static Configuration& configuration();

    // 0 copy, 1 move; anything else raises "Unknown opeeration type %ld".
    static bool copyOrMovePathWithAuthentication(const QString& source, const QString& destination,
                                                 qint64 operationType, qv::Error* error);
    // NO and the connection's error when the service cannot be reached.
    static bool copyPathWithAuthentication(const QString& source, const QString& destination,
                                           qv::Error* error = nullptr);
    static bool movePathWithAuthentication(const QString& source, const QString& destination,
                                           qv::Error* error = nullptr);
    // YES once the service replied, whatever the tool does.
    static bool launchTaskWithLaunchPath(const QString& launchPath, const QStringList& arguments);
    // The tool's exit status; -1 when the connection failed.
    static qint32 terminationStatusOfTaskWithLaunchPath(const QString& launchPath,
                                                        const QStringList& arguments);
    // These two show a broken connection in an alert (on the main thread,
    // not waited for) and answer whether the service handled the request.
    static bool waitForApplicationWithProcessIDToQuit(qint32 processID, const QString& path,
                                                      const QString& temporaryFolder);
    static bool releaseItemAtPathFromQuarantine(const QString& path);

    static void proxyErrorHandler(const qv::Error& error);
    // What a broken connection reports.
    static qv::Error connectionError();

private:
    static std::optional<QJsonObject> send(const QJsonObject& request, int replyTimeoutMs, qv::Error* error);
};
