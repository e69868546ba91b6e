/*
 * Writes files so that a reader finds either the old contents or the complete new ones, and keeps
 * folders private to the current user. New data goes to a temporary file beside the target, is
 * flushed, and then takes over the name. Private folders are checked and tightened through open
 * descriptors, from the top folder downwards.
 */
#include "AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

Error fileError(const QString& path, const QString& what)
{
    return Error::withDescription(FileErrorDomain, 1, QStringLiteral("Cannot write %1: %2").arg(path, what));
}

// Must be called right after the failing call, before another one changes errno.
QString lastErrno()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A write may take only part of the data, so it goes on from where the last one stopped; one
// interrupted by a signal is repeated.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Below an open folder: folders 0700, files 0600, links untouched.
bool tightenBelow(int dirFd, int depth)
{
    if (depth > 32)
        return true;
    // closedir closes the descriptor it was given, so the listing gets a duplicate and dirFd stays
    // open for the caller.
    const int copy = ::dup(dirFd);
    if (copy < 0)
        return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    bool ok = true;
    const uid_t me = ::geteuid();
    while (dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        struct stat st;
        // Entries that vanished meanwhile or belong to another user are passed over and do not
        // count as failures.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            if ((st.st_mode & 07777) != 0700 && ::fchmod(sub, 0700) != 0)
                ok = false;
            // The recursive call stands first so that it runs even after an earlier failure; one
            // bad entry does not stop the rest from being tightened.
            ok = tightenBelow(sub, depth + 1) && ok;
            ::close(sub);
        } else if (S_ISREG(st.st_mode) && (st.st_mode & 077)) {
            // Drops the rights of group and others and keeps the owner's: 0644 becomes 0600, 0755
            // becomes 0700.
            if (::fchmodat(dirFd, entry->d_name, st.st_mode & 0700, 0) != 0)
                ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

// Makes missing parents first, each 0700; folders that exist keep their mode. The root is its own
// parent, which ends the recursion. A folder that another process makes in between counts as made.
bool makeFolders(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makeFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!makeFolders(folder)) {
        setError(error, fileError(path, lastErrno()));
        return false;
    }
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temporary = QFile::encodeName(folder + QLatin1Char('/') + info.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp makes the file 0600 and never opens one that exists.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, fileError(path, lastErrno()));
        return false;
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    // The reason is kept now because close and unlink may change errno.
    QString why = ok ? QString() : lastErrno();
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = lastErrno();
    }
    // Both names are in the same folder, so the rename stays within one file system and replaces
    // the target in a single step.
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        why = lastErrno();
    }
    if (!ok) {
        ::unlink(temporary.constData());
        setError(error, fileError(path, why));
        return false;
    }
    // Flushes the folder entry so that the rename itself survives a crash. By now the file is in
    // place, so a failure here is not reported.
    syncFolder(QFile::encodeName(folder));
    return true;
}

// Renames a file to a name with the UTC time and returns that name. The result is empty if there
// was no file or the rename failed, for instance because the name is already taken.
QString moveFileAside(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString target = QStringLiteral("%1.damaged-%2")
                               .arg(path, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    return QFile::rename(path, target) ? target : QString();
}

bool makePrivateFolder(const QString& folder)
{
    if (!makeFolders(QDir(folder).absolutePath()))
        return false;
    // Opened without following a link in the last part of the path. Owner and mode are then
    // checked and changed on this descriptor, so they concern the same folder even if the path is
    // exchanged meanwhile.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ok = ok && tightenBelow(fd, 0);
    ::close(fd);
    return ok;
}

} // namespace qv
