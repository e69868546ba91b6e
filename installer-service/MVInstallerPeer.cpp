/*
 * Decides whether the process at the other end of a connected Unix socket may use the installer
 * service. check() goes from the kernel's credentials to the running executable, from there to its
 * application folder and that folder's signature. The /proc files are looked up by process ID,
 * which can be reused, so start time and executable are read before the signature check and
 * compared afterwards. The first failed test ends the check with a reason; a peer is filled in
 * only once all have passed.
 */
#include "MVInstallerPeer.h"

#include <updater/fileops/MVApplicationFolder.h>
#include <updater/fileops/MVCodeSignature.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
// For headers that lack the option. A kernel that lacks it fails the call, and check() goes on
// without a pidfd.
#define SO_PEERPIDFD 77
#endif

namespace {

// The process's start time (field 22 of /proc/<pid>/stat): a reused process
// ID gets another one.
QByteArray startTime(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The program name in field 2 may itself hold spaces and parentheses, as in "7 (a) b) S 1", so
    // only the last one ends it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields[19] : QByteArray(); // fields from the state on: 22 - 3
}

// Unreadable, missing and empty all give an empty string. The '=' keeps TMPDIR from matching an
// entry such as TMPDIR2=/x.
QString environmentValue(pid_t pid, const QByteArray& name)
{
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& entry : environ.readAll().split('\0')) {
        if (entry.startsWith(name + '='))
            return QFile::decodeName(entry.mid(name.size() + 1));
    }
    return {};
}

bool refuse(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return false;
}

} // namespace

std::optional<MVInstallerPeer> MVInstallerPeer::check(int socket, QString* reason)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) {
        refuse(reason, QStringLiteral("the peer's credentials cannot be read"));
        return std::nullopt;
    }
    if (cred.uid != getuid()) {
        refuse(reason, QStringLiteral("process %1 belongs to user %2").arg(cred.pid).arg(cred.uid));
        return std::nullopt;
    }
    int pidfd = -1;
    socklen_t pidfdLen = sizeof pidfd;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &pidfdLen) != 0)
        pidfd = -1;
    // Closes the pidfd on every return below; -1 means there is none.
    struct PidFd
    {
        int fd;
        ~PidFd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } pidfdGuard{pidfd};

    const QByteArray startedBefore = startTime(cred.pid);
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(cred.pid));
    // The kernel appends " (deleted)" to the link once the file is unlinked; such a path no longer
    // names the running program.
    if (startedBefore.isEmpty() || exe.isEmpty() || exe.endsWith(QLatin1String(" (deleted)"))) {
        refuse(reason, QStringLiteral("the program of process %1 cannot be named").arg(cred.pid));
        return std::nullopt;
    }
    const QString folder = MVApplicationFolder::folderOfExecutable(exe);
    // Building the path back from the folder must give exe again, so another program inside the
    // folder is refused.
    if (MVApplicationFolder::pathIn(folder, MVApplicationFolder::kExecutable) != exe ||
        QFileInfo(folder).fileName() != MVApplicationFolder::kName) {
        refuse(reason, QStringLiteral("%1 is not Quorvane").arg(exe));
        return std::nullopt;
    }
    const MVCodeSignature::Result signature = MVCodeSignature::verify(folder);
    if (!signature.isValid() || signature.manifest.name != MVApplicationFolder::kName) {
        refuse(reason, QStringLiteral("%1 is not validly signed: %2").arg(folder, signature.reason));
        return std::nullopt;
    }
    // Still the same process: not ended and its ID given to another.
    if (pidfd >= 0 && syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) != 0) {
        refuse(reason, QStringLiteral("process %1 ended during the check").arg(cred.pid));
        return std::nullopt;
    }
    // The start time exposes a reused ID. The link exposes an exec of another program, which keeps
    // both ID and start time.
    if (startTime(cred.pid) != startedBefore ||
        QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(cred.pid)) != exe) {
        refuse(reason, QStringLiteral("process %1 changed during the check").arg(cred.pid));
        return std::nullopt;
    }

    MVInstallerPeer peer;
    peer.pid = cred.pid;
    peer.folder = QFileInfo(folder).canonicalFilePath();
    QString tmp = environmentValue(cred.pid, "TMPDIR");
    // The peer's own TMPDIR counts, since this service may run with a different environment.
    if (tmp.isEmpty() || !QFileInfo(tmp).isDir())
        tmp = QStringLiteral("/tmp");
    peer.temporaryFolder = QFileInfo(tmp).canonicalFilePath();
    peer.downloadsFolder = peer.temporaryFolder + QStringLiteral("/TessarineDownloads");
    return peer;
}
