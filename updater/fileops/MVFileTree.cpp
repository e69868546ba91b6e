#include "MVFileTree.h"
#include "MVDirectory.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QByteArray fs(const QString& p)
{
    return QFile::encodeName(p);
}

bool fail(QString* error, const QString& what, const QByteArray& path)
{
    if (error && error->isEmpty())
        *error = QStringLiteral("%1 %2: %3")
                     .arg(what, QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
    return false;
}

bool copyXattrs(const QByteArray& from, const QByteArray& to)
{
    const ssize_t size = llistxattr(from.constData(), nullptr, 0);
    if (size <= 0)
        return true; // none, or a file system without them
    QByteArray names(int(size), '\0');
    const ssize_t got = llistxattr(from.constData(), names.data(), size_t(names.size()));
    if (got < 0)
        return false;
    for (const QByteArray& name : names.left(int(got)).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t vs = lgetxattr(from.constData(), name.constData(), nullptr, 0);
        if (vs < 0)
            continue;
        QByteArray value(int(vs), '\0');
        const ssize_t vg = lgetxattr(from.constData(), name.constData(), value.data(), size_t(value.size()));
        if (vg < 0)
            continue;
        // Attributes of other name spaces (security, trusted) may be refused;
        // the user's own must come across.
        if (lsetxattr(to.constData(), name.constData(), value.constData(), size_t(vg), 0) != 0 &&
            name.startsWith("user."))
            return false;
    }
    return true;
}

bool copyFileData(const QByteArray& from, const QByteArray& to, mode_t mode, QString* error)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return fail(error, QStringLiteral("cannot read"), from);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return fail(error, QStringLiteral("cannot create"), to);
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            ok = fail(error, QStringLiteral("cannot read"), from);
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, size_t(n - done));
            if (w < 0) {
                ok = fail(error, QStringLiteral("cannot write"), to);
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    if (ok && fchmod(out, mode & 0777) != 0)
        ok = fail(error, QStringLiteral("cannot set the mode of"), to);
    ::close(in);
    if (::close(out) != 0 && ok)
        ok = fail(error, QStringLiteral("cannot write"), to);
    return ok;
}

bool copyItem(const QByteArray& from, const QByteArray& to, bool keepOwners, QString* error)
{
    struct stat st;
    if (lstat(from.constData(), &st) != 0)
        return fail(error, QStringLiteral("cannot read"), from);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t n = readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return fail(error, QStringLiteral("cannot read the link"), from);
        target.truncate(int(n));
        if (symlink(target.constData(), to.constData()) != 0)
            return fail(error, QStringLiteral("cannot create the link"), to);
    } else if (S_ISREG(st.st_mode)) {
        if (!copyFileData(from, to, st.st_mode, error))
            return false;
    } else if (S_ISDIR(st.st_mode)) {
        if (mkdir(to.constData(), 0700) != 0)
            return fail(error, QStringLiteral("cannot create the folder"), to);
        MVDirectory dir(opendir(from.constData()));
        if (!dir)
            return fail(error, QStringLiteral("cannot read the folder"), from);
        while (dirent* e = readdir(dir.get())) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            if (!copyItem(from + '/' + name, to + '/' + name, keepOwners, error))
                return false;
        }
    } else {
        errno = EINVAL;
        return fail(error, QStringLiteral("cannot copy a special file"), from);
    }
    if (!copyXattrs(from, to))
        return fail(error, QStringLiteral("cannot copy the attributes of"), from);
    if (keepOwners && lchown(to.constData(), st.st_uid, st.st_gid) != 0)
        return fail(error, QStringLiteral("cannot set the owner of"), to);
    if (!S_ISLNK(st.st_mode) && chmod(to.constData(), st.st_mode & (keepOwners ? 07777 : 0777)) != 0)
        return fail(error, QStringLiteral("cannot set the mode of"), to);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

bool removeItem(const QByteArray& path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.constData()) == 0;
    bool ok = true;
    if (MVDirectory dir(opendir(path.constData())); dir) {
        while (dirent* e = readdir(dir.get())) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                ok = removeItem(path + '/' + name) && ok;
        }
    }
    return rmdir(path.constData()) == 0 && ok;
}

bool chownItem(const QByteArray& path, uid_t uid, gid_t gid)
{
    if (lchown(path.constData(), uid, gid) != 0)
        return false;
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return true;
    MVDirectory dir(opendir(path.constData()));
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* e = readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            ok = chownItem(path + '/' + name, uid, gid) && ok;
    }
    return ok;
}

} // namespace

bool MVFileTree::copyTree(const QString& source, const QString& destination, bool keepOwners, QString* error)
{
    if (exists(destination)) {
        errno = EEXIST;
        return fail(error, QStringLiteral("cannot copy over"), fs(destination));
    }
    if (copyItem(fs(source), fs(destination), keepOwners, error))
        return true;
    removeTree(destination);
    return false;
}

bool MVFileTree::removeTree(const QString& path)
{
    return removeItem(fs(path));
}

bool MVFileTree::moveItem(const QString& source, const QString& destination, QString* error)
{
    if (::rename(fs(source).constData(), fs(destination).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return fail(error, QStringLiteral("cannot move"), fs(source));
    if (!copyTree(source, destination, geteuid() == 0, error))
        return false;
    removeTree(source);
    return true;
}

bool MVFileTree::changeOwnerRecursively(const QString& path, uid_t uid, gid_t gid)
{
    return chownItem(fs(path), uid, gid);
}

bool MVFileTree::exists(const QString& path)
{
    struct stat st;
    return lstat(fs(path).constData(), &st) == 0;
}
