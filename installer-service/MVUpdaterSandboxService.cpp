/*
 * Runs the installer service on a Unix socket, one connection at a time: check the peer, read one
 * request, carry it out, reply, close. run() owns the lock, the socket and the loop, and hands
 * each accepted peer to a fresh service object. There handle() has the JSON turned into a typed
 * request and passes it to one operation, which tests its paths against that peer's folders before
 * anything is touched. Because the work is sequential, a long operation keeps later clients
 * waiting in the listen queue.
 */
#include "MVUpdaterSandboxService.h"

#include <updater/protocol/MVUpdaterSandboxServiceProtocol.h>
#include <updater/fileops/MVApplicationFolder.h>
#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVElevationRunner.h>
#include <updater/fileops/MVSecurityExtensions.h>

#include <MVKit/MVLog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace P = MVUpdaterSandboxServiceProtocol;

namespace {

// The canonical form of a path whose last item may not exist yet; empty when
// its folder does not exist or it names "." or "..".
QString canonicalTarget(const QString& path)
{
    // A relative path would depend on this service's working directory, so it counts as no target.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    const QFileInfo info(QDir::cleanPath(path));
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    // Only the parent is resolved; the last item stays as written, even if it is a link. With /opt
    // linked to /data/opt, "/opt/x/../Quorvane" is first cleaned to /opt/Quorvane and then becomes
    // /data/opt/Quorvane.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return {};
    // A parent of "/" already ends in the separator; adding another would give "//name", which
    // equals no canonical path.
    return parent == QLatin1String("/") ? parent + name : parent + QLatin1Char('/') + name;
}

// An empty array passes; one item of another type fails the whole list.
bool isStringList(const QJsonValue& v)
{
    if (!v.isArray())
        return false;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString())
            return false;
    }
    return true;
}

} // namespace

MVUpdaterSandboxService::MVUpdaterSandboxService(MVInstallerPeer peer) : m_peer(std::move(peer)) {}

// Derived from the running program's folder, not from the peer, so a client cannot choose which
// helper counts.
QString MVUpdaterSandboxService::helperPath()
{
    return MVApplicationFolder::pathIn(MVApplicationFolder::runningFolder(),
                                       MVApplicationFolder::kHelperExecutable);
}

// The constant false lets a bool check log and fail in one return statement.
bool MVUpdaterSandboxService::refuse(const QString& what) const
{
    MVLogWrite(QStringLiteral("installer service: refused for process %1: %2").arg(m_peer.pid).arg(what));
    return false;
}

// Both paths must exist, because canonicalFilePath() is empty otherwise. Links are resolved first,
// so a link inside the folder that points outside does not count. The added slash keeps out a
// sibling such as TessarineDownloads2, and also the download folder itself.
bool MVUpdaterSandboxService::isInsideDownloads(const QString& path) const
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(m_peer.downloadsFolder).canonicalFilePath();
    return !target.isEmpty() && !root.isEmpty() && target.startsWith(root + QLatin1Char('/'));
}

bool MVUpdaterSandboxService::isAllowedDestination(const QString& path) const
{
    const QString target = canonicalTarget(path);
    // Needed before the loop: an allowed folder whose parent is missing, say ~/.local/opt, also
    // canonicalises to an empty string and would match an empty target.
    if (target.isEmpty())
        return false;
    const QStringList allowed{m_peer.folder, QStringLiteral("/opt/") + MVApplicationFolder::kName,
                              QDir::homePath() + QStringLiteral("/.local/opt/") + MVApplicationFolder::kName};
    for (const QString& a : allowed) {
        if (canonicalTarget(a) == target)
            return true;
    }
    return false;
}

// Runs after the path checks of copy and move. It logs its own refusals, so the callers just
// return.
bool MVUpdaterSandboxService::isInstallable(const QString& source, const QString& destination) const
{
    const MVCodeSignature::Result signature = MVCodeSignature::verify(source);
    if (!signature.isValid() || signature.manifest.name != MVApplicationFolder::kName)
        return refuse(QStringLiteral("%1 is no validly signed Quorvane: %2").arg(source, signature.reason));
    QString why;
    if (!MVCodeSignature::isHigherThanInstalled(signature.manifest.build, destination, &why))
        return refuse(why);
    return true;
}

// The result is set to false first, so each early return reports failure; a refusal leaves error
// as the caller passed it.
void MVUpdaterSandboxService::copyPathWithAuthentication(const QString& source, const QString& destination,
                                                         bool* result, qv::Error* error)
{
    *result = false;
    // The peer's folder was stored in canonical form, so a plain comparison with the resolved
    // source is enough.
    const bool sourceAllowed =
        isInsideDownloads(source) || QFileInfo(source).canonicalFilePath() == m_peer.folder;
    if (!sourceAllowed || !isAllowedDestination(destination)) {
        refuse(QStringLiteral("copy %1 to %2").arg(source, destination));
        return;
    }
    if (!isInstallable(source, destination))
        return;
    *result = MVSecurityExtensions::copyPathWithAuthentication(source, destination, error);
}

void MVUpdaterSandboxService::movePathWithAuthentication(const QString& source, const QString& destination,
                                                         bool* result, qv::Error* error)
{
    *result = false;
    // Stricter than the copy: the peer's own folder is no valid source here, as a move would take
    // the installation away from its place.
    if (!isInsideDownloads(source) || !isAllowedDestination(destination)) {
        refuse(QStringLiteral("move %1 to %2").arg(source, destination));
        return;
    }
    if (!isInstallable(source, destination))
        return;
    *result = MVSecurityExtensions::movePathWithAuthentication(source, destination, error);
}

// There is no result to hand back; a refusal shows only in the log, and the client gets the same
// empty reply.
void MVUpdaterSandboxService::releaseItemAtPathFromQuarantine(const QString& path)
{
    if (!isInsideDownloads(path)) {
        refuse(QStringLiteral("release %1 from quarantine").arg(path));
        return;
    }
    MVSecurityExtensions::releaseItemFromQuarantine(path);
}

// Answers -1 when refused. With wait it passes on what MVRunProgram() returns; without, 0 means
// only that the helper was started, not that unpacking succeeded, and 127 that it could not be
// started.
qint32 MVUpdaterSandboxService::launchTaskWithLaunchPath(const QString& launchPath,
                                                         const QStringList& arguments, bool wait)
{
    // Only the helper, unpacking one download into its folder.
    const bool helper = !launchPath.isEmpty() && QFileInfo(launchPath).canonicalFilePath() ==
                                                     QFileInfo(helperPath()).canonicalFilePath();
    // The size test comes first because the indexing relies on it. The accepted form is "unpack
    // zip -d A B", or "image" in place of "zip". A and B must both exist already, since
    // isInsideDownloads() fails for a missing path.
    const bool unpack = arguments.size() == 5 && arguments[0] == QLatin1String("unpack") &&
                        (arguments[1] == QLatin1String("zip") || arguments[1] == QLatin1String("image")) &&
                        arguments[2] == QLatin1String("-d") && isInsideDownloads(arguments[3]) &&
                        isInsideDownloads(arguments[4]);
    if (!helper || !unpack) {
        refuse(QStringLiteral("launch %1 %2").arg(launchPath, arguments.join(QLatin1Char(' '))));
        return -1;
    }
    if (wait)
        return MVRunProgram(launchPath, arguments);
    // Started detached, so the helper may outlive this object and the connection. The null devices
    // keep it off the service's own standard streams.
    QProcess tool;
    tool.setProgram(launchPath);
    tool.setArguments(arguments);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    return tool.startDetached() ? 0 : 127;
}

void MVUpdaterSandboxService::waitForApplicationWithProcessIDToQuit(qint32 processID, const QString& path,
                                                                    const QString& temporaryFolder)
{
    // The start-up check names a folder of its own that holds nothing.
    const QString startupCheckFolder = m_peer.temporaryFolder + QStringLiteral("/diskimagestartupcheck");
    // The start-up check folder need not exist, as canonicalTarget() resolves only its parent. A
    // folder in the downloads has to exist.
    const bool temporaryAllowed = isInsideDownloads(temporaryFolder) ||
                                  (!canonicalTarget(temporaryFolder).isEmpty() &&
                                   canonicalTarget(temporaryFolder) == canonicalTarget(startupCheckFolder));
    // A peer can ask only for its own relaunch: the ID must be the one the kernel reported for the
    // connection, and the path an existing folder among the allowed destinations.
    if (processID != m_peer.pid || !isAllowedDestination(path) || !QFileInfo(path).isDir() ||
        !temporaryAllowed) {
        refuse(QStringLiteral("relaunch %1 from %2 removing %3").arg(processID).arg(path, temporaryFolder));
        return;
    }
    // startRelaunchJob() takes no helper argument, so the path is set beforehand.
    MVSecurityExtensions::environment().helperPath = helperPath();
    MVSecurityExtensions::startRelaunchJob(processID, path, temporaryFolder);
}

// Tests form only; whether a path is allowed is decided by the operations. Fields that the
// selector does not use keep their defaults, and unknown keys are ignored.
std::optional<MVInstallerRequest> MVInstallerRequest::fromJson(const QJsonObject& r)
{
    MVInstallerRequest request;
    request.selector = r.value(P::kSelector).toString();
    auto text = [&r](const QString& key) {
        return r.value(key).isString() ? r.value(key).toString() : QString();
    };
    // Stricter than text(): an empty string counts as a missing argument.
    auto has = [&r](const QString& key) {
        return r.value(key).isString() && !r.value(key).toString().isEmpty();
    };

    if (request.selector == P::kCopy || request.selector == P::kMove) {
        if (!has(P::kSource) || !has(P::kDestination))
            return std::nullopt;
        request.source = text(P::kSource);
        request.destination = text(P::kDestination);
        return request;
    }
    if (request.selector == P::kReleaseFromQuarantine) {
        if (!has(P::kPath))
            return std::nullopt;
        request.path = text(P::kPath);
        return request;
    }
    if (request.selector == P::kLaunchTask) {
        // The argument list may be empty here; launchTaskWithLaunchPath() is what insists on five.
        if (!has(P::kLaunchPath) || !isStringList(r.value(P::kArguments)) || !r.value(P::kWait).isBool())
            return std::nullopt;
        request.launchPath = text(P::kLaunchPath);
        for (const QJsonValue& v : r.value(P::kArguments).toArray())
            request.arguments << v.toString();
        request.wait = r.value(P::kWait).toBool();
        return request;
    }
    if (request.selector == P::kWaitForApplication) {
        const QJsonValue pid = r.value(P::kProcessID);
        // In range before the conversion (out of range it is undefined).
        const double value = pid.isDouble() ? pid.toDouble() : 0.5;
        // A value that is no number became 0.5, which is in range but fails the trunc() test: 4242
        // passes, "4242" as a string does not. The range test is written as a negation so that NaN
        // would fail too. Zero and negative IDs pass here and are refused later, when compared
        // with the peer's.
        if (!(value >= double(std::numeric_limits<qint32>::min()) &&
              value <= double(std::numeric_limits<qint32>::max())) ||
            value != std::trunc(value) || !has(P::kPath) || !has(P::kTemporaryFolder))
            return std::nullopt;
        request.processID = qint32(value);
        request.path = text(P::kPath);
        request.temporaryFolder = text(P::kTemporaryFolder);
        return request;
    }
    return std::nullopt;
}

// None means only a malformed message. A well-formed request that is refused still gets a reply,
// with a false result, a status of -1 or an empty object.
std::optional<QJsonObject> MVUpdaterSandboxService::handle(const QJsonObject& message)
{
    const std::optional<MVInstallerRequest> request = MVInstallerRequest::fromJson(message);
    if (!request)
        return std::nullopt;
    const MVInstallerRequest& r = *request;
    if (r.selector == P::kCopy || r.selector == P::kMove) {
        bool result = false;
        qv::Error error;
        if (r.selector == P::kCopy)
            copyPathWithAuthentication(r.source, r.destination, &result, &error);
        else
            movePathWithAuthentication(r.source, r.destination, &result, &error);
        return QJsonObject{{P::kResult, result}, {P::kError, P::errorToJson(error)}};
    }
    if (r.selector == P::kReleaseFromQuarantine) {
        releaseItemAtPathFromQuarantine(r.path);
        return QJsonObject{};
    }
    if (r.selector == P::kLaunchTask)
        return QJsonObject{{P::kStatus, launchTaskWithLaunchPath(r.launchPath, r.arguments, r.wait)}};
    // Only the wait selector is left: fromJson() returns a request for five selectors, and the
    // other four have returned above.
    waitForApplicationWithProcessIDToQuit(r.processID, r.path, r.temporaryFolder);
    return QJsonObject{};
}

// Writes *peer only on acceptance. The connection stays the caller's to close in either case.
bool MVUpdaterSandboxServiceDelegate::listenerShouldAcceptNewConnection(int connection, MVInstallerPeer* peer)
{
    QString reason;
    const std::optional<MVInstallerPeer> checked = MVInstallerPeer::check(connection, &reason);
    if (!checked) {
        MVLogWrite(QStringLiteral("installer service: connection refused: %1").arg(reason));
        return false;
    }
    *peer = *checked;
    return true;
}

// Exit status 1 means the folder or socket could not be set up; leaving when idle, replaced or
// beaten to the lock gives 0. The private folder has to come first, before the lock file and
// socket are created.
int MVUpdaterSandboxServiceDelegate::run()
{
    QString why;
    if (!MVInstallerChannel::ensurePrivateFolder(&why)) {
        MVLogWrite(QStringLiteral("installer service: %1").arg(why));
        return 1;
    }
    // One service per user: the lock holder serves, a second one leaves.
    const int lock = ::open(QFile::encodeName(MVInstallerChannel::lockPath()).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The lock lasts as long as this descriptor stays open, so it is kept until the service
    // leaves. O_CLOEXEC stops a launched helper from holding it beyond that.
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0)
        return 0;
    const QByteArray pid = QByteArray::number(qint64(getpid())) + '\n';
    // Truncated first, so that writing "99" over "12345" leaves no old digits. A failure is only
    // logged, because the lock and not the number keeps a second service out.
    if (ftruncate(lock, 0) != 0 || ::write(lock, pid.constData(), size_t(pid.size())) != pid.size())
        MVLogWrite(QStringLiteral("installer service: cannot note its process ID"));

    const QByteArray path = QFile::encodeName(MVInstallerChannel::socketPath());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // With >= one byte remains for the terminating zero, which the zeroed address supplies.
    if (listener < 0 || size_t(path.size()) >= sizeof address.sun_path)
        return 1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ::unlink(path.constData());
    // bind() fails if the name exists, hence the unlink just before. A socket file left by an
    // earlier run may be removed because this process holds the lock.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0) {
        MVLogWrite(QStringLiteral("installer service: cannot listen at %1").arg(QFile::decodeName(path)));
        return 1;
    }
    ::chmod(path.constData(), 0600);
    // Clients speak only to the installed service program: once an update
    // has replaced it, this process makes way for the new one.
    const QByteArray program = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    // The path was read once at the start, since the link changes when the file is unlinked or
    // renamed. stat() through /proc/self/exe still reaches the running file, so differing device
    // or inode numbers show a replacement. A program missing from its path counts as replaced too.
    auto replaced = [&program] {
        struct stat running, installed;
        return ::stat("/proc/self/exe", &running) != 0 || ::stat(program.constData(), &installed) != 0 ||
               running.st_dev != installed.st_dev || running.st_ino != installed.st_ino;
    };
    bool leaving = false;

    int idleMs = 0;
    while (!replaced()) {
        pollfd p{listener, POLLIN, 0};
        // The one-second timeout limits how long a replacement goes unnoticed and serves as the
        // idle clock: 60 empty rounds of 1000 ms reach kIdleSeconds. An interrupted round is not
        // counted.
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0) {
            idleMs += 1000;
            if (idleMs >= kIdleSeconds * 1000)
                break; // idle
            continue;
        }
        // A connection restarts the idle time even if its peer is then refused.
        idleMs = 0;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        MVInstallerPeer peer;
        if (listenerShouldAcceptNewConnection(connection, &peer)) {
            QJsonObject request;
            const auto read = MVInstallerChannel::readMessage(connection, 5000, &request);
            if (read == MVInstallerChannel::ReadResult::Ok) {
                MVUpdaterSandboxService service(peer); // one per connection
                const std::optional<QJsonObject> reply = service.handle(request);
                // Tested after handle(), as the request itself may have replaced the program.
                // Socket name and lock must both be free by the time the client reads the reply
                // and calls again.
                if (replaced()) {
                    // Gone before the reply, so the next call starts the new program.
                    leaving = true;
                    ::unlink(path.constData());
                    ::close(listener);
                    ::close(lock);
                }
                if (reply)
                    MVInstallerChannel::writeMessage(connection, *reply, 5000);
                else
                    MVLogWrite(
                        QStringLiteral("installer service: no such request from process %1").arg(peer.pid));
            } else {
                MVLogWrite(
                    QStringLiteral("installer service: unreadable request from process %1").arg(peer.pid));
            }
        }
        ::close(connection);
        // Returns past the cleanup below, which has been done already. Running it again could
        // unlink the socket of a successor that has started meanwhile.
        if (leaving)
            return 0;
    }
    ::unlink(path.constData());
    ::close(listener);
    ::close(lock);
    // The socket name went while the lock was still held, so it could not yet belong to a
    // successor.
    return 0;
}
