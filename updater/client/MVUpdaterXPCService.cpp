/*
 * Sends requests to the installer service over a Unix socket and waits for the answers. The public
 * calls build a JSON object around a selector and pass it to send, which gets a checked connection
 * from connectToService, writes the request, reads one reply and closes the socket.
 * connectToService alternates between connecting and starting the service until the right one
 * listens or time runs out. Failures to connect, write or read all become the same
 * connectionError, which the calls return, show in an alert, or reduce to false or -1.
 */
#include "MVUpdaterXPCService.h"

#include <updater/protocol/MVUpdaterSandboxServiceProtocol.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace P = MVUpdaterSandboxServiceProtocol;

namespace {

// Closes the descriptor on each way out of send, the early return included; -1 means there is
// nothing to close.
struct Socket
{
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int tryConnect(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte of sun_path has to stay free for the terminating NUL, which the zeroed struct
    // supplies. With the 108 bytes Linux gives it, a path of 107 fits and one of 108 is refused
    // rather than cut.
    if (size_t(path.size()) >= sizeof address.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True means only that the process was launched; it may not listen yet, so connectToService keeps
// trying. Detached, it outlives the application, and the null device keeps it from holding on to
// the application's standard streams.
bool startService(const QString& program)
{
    if (!QFileInfo(program).isExecutable())
        return false;
    QProcess service;
    service.setProgram(program);
    service.setStandardInputFile(QProcess::nullDevice());
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(QProcess::nullDevice());
    return service.startDetached();
}

// The process that listens is this user's and runs the installed service
// program; anything else hears nothing from us.
bool isInstalledService(int fd, const QString& program, QString* why)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // On the connecting side, SO_PEERCRED describes the process that called listen on the socket.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) {
        *why = QStringLiteral("the listener's credentials cannot be read");
        return false;
    }
    if (cred.uid != getuid()) {
        *why = QStringLiteral("the listener, process %1, belongs to user %2").arg(cred.pid).arg(cred.uid);
        return false;
    }
    struct stat peer, installed;
    const QByteArray exe = "/proc/" + QByteArray::number(qint64(cred.pid)) + "/exe";
    // stat follows the exe link to the running binary. Device and inode are compared, not paths,
    // so once a new file replaces the program on disk, the old process no longer matches even
    // though the path is the same.
    if (::stat(exe.constData(), &peer) != 0 ||
        ::stat(QFile::encodeName(program).constData(), &installed) != 0 || peer.st_dev != installed.st_dev ||
        peer.st_ino != installed.st_ino) {
        *why = QStringLiteral("the listener, process %1, does not run %2").arg(cred.pid).arg(program);
        return false;
    }
    return true;
}

// A connection to the installed service; -1 when nothing listens, -2 when
// something else does (why tells what).
int connectToChecked(const QByteArray& path, const QString& program, QString* why)
{
    const int fd = tryConnect(path);
    if (fd < 0)
        return -1;
    if (isInstalledService(fd, program, why))
        return fd;
    ::close(fd);
    return -2;
}

int connectToService(int timeoutMs)
{
    // The folder first: one that another user made or can enter is never
    // used, not even to connect.
    QString why;
    if (!MVInstallerChannel::ensurePrivateFolder(&why)) {
        MVLogWrite(QStringLiteral("installer service: %1").arg(why));
        return -1;
    }
    const QString program = MVUpdaterXPCService::configuration().servicePath;
    const QByteArray path = QFile::encodeName(MVInstallerChannel::socketPath());
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<Clock::time_point> started;
    for (;;) {
        const int fd = connectToChecked(path, program, &why);
        if (fd >= 0)
            return fd;
        // Nothing listens: start the service (again after a while: one
        // that was leaving may have kept the new one from staying). Another
        // program listens: a service whose program an update replaced
        // leaves within a second; anything else hears nothing.
        if (fd == -1 && (!started || Clock::now() - *started > std::chrono::milliseconds(250))) {
            // The first miss gets here at once, later ones only when more than 250 ms have passed
            // since the last start. With pauses of 20 ms, a new process gets about a dozen
            // attempts to be found before another is launched.
            if (!startService(program)) {
                MVLogWrite(QStringLiteral("installer service: cannot start %1").arg(program));
                return -1;
            }
            started = Clock::now();
        }
        // Checked after the attempt, so even a timeout of 0 tries once. Only a refused listener is
        // logged here; send logs the missing reply in either case.
        if (Clock::now() >= deadline) {
            if (fd == -2)
                MVLogWrite(
                    QStringLiteral("installer service: refusing %1: %2").arg(QFile::decodeName(path), why));
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

MVUpdaterXPCService::Configuration MVUpdaterXPCService::Configuration::standard()
{
    Configuration c;
    c.servicePath = QCoreApplication::applicationDirPath() + QStringLiteral("/quorvane-installer-service");
    return c;
}

// Built on first use, which must come after the QCoreApplication exists because standard() asks it
// for the program's folder. The reference is to the shared settings, so a change applies to later
// calls.
MVUpdaterXPCService::Configuration& MVUpdaterXPCService::configuration()
{
    static Configuration c = Configuration::standard();
    return c;
}

qv::Error MVUpdaterXPCService::connectionError()
{
    return qv::Error(
        QStringLiteral("NSCocoaErrorDomain"), 4099,
        {{qv::Error::LocalizedDescriptionKey,
          MVLocalizedStringFromTable(QStringLiteral("Couldn't communicate with a helper application."),
                                     kMVUpdaterLocalizationTable)},
         {qv::Error::LocalizedRecoverySuggestionKey,
          MVLocalizedStringFromTable(QStringLiteral("Try this operation again. If the problem persists, "
                                                    "restart Quorvane."),
                                     kMVUpdaterLocalizationTable)}});
}

std::optional<QJsonObject> MVUpdaterXPCService::send(const QJsonObject& request, int replyTimeoutMs,
                                                     qv::Error* error)
{
    Socket socket;
    socket.fd = connectToService(configuration().connectTimeoutMs);
    QJsonObject reply;
    // The order matters: nothing is written without a checked connection, and no reply is awaited
    // unless the write succeeded. A failure while reading does not prove that the service did
    // nothing, since the request was already sent.
    if (socket.fd < 0 ||
        !MVInstallerChannel::writeMessage(socket.fd, request, configuration().connectTimeoutMs) ||
        MVInstallerChannel::readMessage(socket.fd, replyTimeoutMs, &reply) !=
            MVInstallerChannel::ReadResult::Ok) {
        MVLogWrite(
            QStringLiteral("installer service: no reply to %1").arg(request.value(P::kSelector).toString()));
        qv::setError(error, connectionError());
        return std::nullopt;
    }
    return reply;
}

bool MVUpdaterXPCService::copyOrMovePathWithAuthentication(const QString& source, const QString& destination,
                                                           qint64 operationType, qv::Error* error)
{
    QString selector;
    if (operationType == 0)
        selector = P::kCopy;
    else if (operationType == 1)
        selector = P::kMove;
    else
        qv::raiseAssertion(QStringLiteral("Unknown opeeration type %1").arg(operationType));
    qv::Error e;
    const std::optional<QJsonObject> reply =
        send({{P::kSelector, selector}, {P::kSource, source}, {P::kDestination, destination}},
             configuration().longReplyTimeoutMs, &e);
    if (!reply) {
        qv::setError(error, e);
        return false;
    }
    // The error in the reply is handed on whatever the result; a reply without a boolean result
    // counts as false.
    qv::setError(error, P::errorFromJson(reply->value(P::kError)));
    return reply->value(P::kResult).toBool();
}

bool MVUpdaterXPCService::copyPathWithAuthentication(const QString& source, const QString& destination,
                                                     qv::Error* error)
{
    return copyOrMovePathWithAuthentication(source, destination, 0, error);
}

bool MVUpdaterXPCService::movePathWithAuthentication(const QString& source, const QString& destination,
                                                     qv::Error* error)
{
    return copyOrMovePathWithAuthentication(source, destination, 1, error);
}

// Uses the short timeout because the service is told not to wait for the tool. A failure brings no
// error object or alert, only the log line and false.
bool MVUpdaterXPCService::launchTaskWithLaunchPath(const QString& launchPath, const QStringList& arguments)
{
    return send({{P::kSelector, P::kLaunchTask},
                 {P::kLaunchPath, launchPath},
                 {P::kArguments, QJsonArray::fromStringList(arguments)},
                 {P::kWait, false}},
                configuration().shortReplyTimeoutMs, nullptr)
        .has_value();
}

qint32 MVUpdaterXPCService::terminationStatusOfTaskWithLaunchPath(const QString& launchPath,
                                                                  const QStringList& arguments)
{
    const std::optional<QJsonObject> reply = send({{P::kSelector, P::kLaunchTask},
                                                   {P::kLaunchPath, launchPath},
                                                   {P::kArguments, QJsonArray::fromStringList(arguments)},
                                                   {P::kWait, true}},
                                                  configuration().longReplyTimeoutMs, nullptr);
    // -1 also stands for a reply without a numeric status, and toInt gives it for a number that is
    // no integer, so a caller cannot tell these from a broken connection.
    if (!reply || !reply->value(P::kStatus).isDouble())
        return -1;
    return qint32(reply->value(P::kStatus).toInt(-1));
}

// True means the request got a reply, whose content is not looked at; it does not say that the
// application has quit.
bool MVUpdaterXPCService::waitForApplicationWithProcessIDToQuit(qint32 processID, const QString& path,
                                                                const QString& temporaryFolder)
{
    qv::Error e;
    const bool replied = send({{P::kSelector, P::kWaitForApplication},
                               {P::kProcessID, processID},
                               {P::kPath, path},
                               {P::kTemporaryFolder, temporaryFolder}},
                              configuration().shortReplyTimeoutMs, &e)
                             .has_value();
    if (!replied)
        proxyErrorHandler(e);
    return replied;
}

bool MVUpdaterXPCService::releaseItemAtPathFromQuarantine(const QString& path)
{
    qv::Error e;
    const bool replied = send({{P::kSelector, P::kReleaseFromQuarantine}, {P::kPath, path}},
                              configuration().shortReplyTimeoutMs, &e)
                             .has_value();
    if (!replied)
        proxyErrorHandler(e);
    return replied;
}

void MVUpdaterXPCService::proxyErrorHandler(const qv::Error& error)
{
    // The error is captured by value because the lambda may run after the caller has returned.
    qv::runOnMainThread(
        [error] {
            MVRunAlertPanel(error.localizedDescription(), error.localizedRecoverySuggestion(),
                            MVLocalizedStringFromTable(QStringLiteral("OK"), kMVUpdaterLocalizationTable),
                            QString(), QString());
        },
        false);
}
