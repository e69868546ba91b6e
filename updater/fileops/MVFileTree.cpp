/*
 * Copies, moves, removes and re-owns file trees, in two styles. The copy behind copyTree and
 * moveItem names items by full path, while copyFolderAt, the removals and the owner changes work
 * relative to open folder descriptors and follow no links. In the second style a folder or file to
 * be opened is first looked at by name, then opened, and its device and inode are compared with
 * what was seen. Failures travel up as false, and copies and moves also leave a message in error.
 * A failed copy is cleared away by the public method that began it.
 */
#include "MVFileTree.h"
#include "MVDirectory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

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

// A text already set is not overwritten, so the innermost failure is the one reported. The reason
// is taken from errno, which is why callers that refuse something without a failed system call set
// errno beforehand.
bool fail(QString* error, const QString& what, const QByteArray& path)
{
    if (error && error->isEmpty())
        *error = QStringLiteral("%1 %2: %3")
                     .arg(what, QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
    return false;
}

bool copyXattrs(const QByteArray& from, const QByteArray& to)
{
    // The first call only asks for the size. The names then arrive as one block with a NUL after
    // each, hence the split and the empty piece that is skipped.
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
        // An attribute that cannot be read, perhaps because it vanished since the listing, is
        // passed over and does not fail the copy.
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
    // O_EXCL turns an existing item at the target into an error, and 0600 keeps the content
    // private until the final mode is set after the last byte.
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
        // write may take fewer bytes than asked: with n = 65536 and a first write of 40000, the
        // next one starts at buf + 40000 with the remaining 25536.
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
    // A delayed write error may show up only at close, so its result counts too, unless an earlier
    // failure is already being reported.
    if (::close(out) != 0 && ok)
        ok = fail(error, QStringLiteral("cannot write"), to);
    return ok;
}

// Creates the item according to its kind, descends into folders, and then applies attributes,
// owner, mode and times in that order. A link is recreated with the same target text and is not
// followed. On failure the items made so far stay behind for copyTree to remove.
bool copyItem(const QByteArray& from, const QByteArray& to, bool keepOwners, QString* error)
{
    struct stat st;
    if (lstat(from.constData(), &st) != 0)
        return fail(error, QStringLiteral("cannot read"), from);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t n = readlink(from.constData(), target.data(), size_t(target.size()));
        // readlink does not report that it cut a target short, so a result that fills all 4096
        // bytes is treated as too long.
        if (n < 0 || n >= target.size())
            return fail(error, QStringLiteral("cannot read the link"), from);
        target.truncate(int(n));
        if (symlink(target.constData(), to.constData()) != 0)
            return fail(error, QStringLiteral("cannot create the link"), to);
    } else if (S_ISREG(st.st_mode)) {
        if (!copyFileData(from, to, st.st_mode, error))
            return false;
    } else if (S_ISDIR(st.st_mode)) {
        // Starts as 0700 so that children can be created even when the source folder is read-only;
        // its real mode is set after the contents.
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
    // The owner must come before the mode, because a change of owner can clear the setuid and
    // setgid bits that the chmod below sets. Those bits are kept only together with the owners;
    // otherwise they would act for whoever ran the copy.
    if (keepOwners && lchown(to.constData(), st.st_uid, st.st_gid) != 0)
        return fail(error, QStringLiteral("cannot set the owner of"), to);
    if (!S_ISLNK(st.st_mode) && chmod(to.constData(), st.st_mode & (keepOwners ? 07777 : 0777)) != 0)
        return fail(error, QStringLiteral("cannot set the mode of"), to);
    // Times come last, since filling a folder changes its modification time. The result is not
    // checked, so times that cannot be set do not fail the copy.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

// Closes its descriptor at the end of the scope, with -1 standing for none. Copying is ruled out
// because two owners would close the same number twice.
struct Fd
{
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens a folder found as name in the folder at, only when it is still the
// item that was looked at (no link, no swap in between).
int openFolderAt(int at, const char* name, const struct stat& seen)
{
    const int fd = ::openat(at, name, kFolderFlags);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Empties the open folder: every entry is named relative to it, links are
// removed themselves, and a folder of another device (a mount) is left.
bool removeContents(int folder, dev_t device)
{
    // Names first, and the listing closed before going deeper: removing
    // while reading may skip entries, and each level holds one descriptor.
    QList<QByteArray> names;
    {
        // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate
        // and folder stays usable for the calls below.
        const int listing = ::dup(folder);
        if (listing < 0)
            return false;
        DIR* raw = fdopendir(listing);
        if (!raw) {
            ::close(listing);
            return false;
        }
        MVDirectory dir(raw);
        while (dirent* e = readdir(dir.get())) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
    }
    bool ok = true;
    for (const QByteArray& name : std::as_const(names)) {
        struct stat st;
        if (fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An item that is already gone counts as removed. Any other failure is remembered in
            // ok while the loop goes on, so as much as possible is removed.
            ok = errno == ENOENT && ok;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ok = (::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT) && ok;
            continue;
        }
        if (st.st_dev != device) {
            ok = false;
            continue;
        }
        const Fd child(openFolderAt(folder, name.constData(), st));
        if (child.fd < 0) {
            ok = false;
            continue;
        }
        ok = removeContents(child.fd, device) && ok;
        // Tried even when the contents were not fully removed: the system refuses to remove a
        // folder that is not empty, and ok ends up false.
        ok = ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 && ok;
    }
    return ok;
}

// Opens the folder at an absolute path one component after another, none of
// them followed when it is a link.
int openFolderNoFollow(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return -1;
    // For /a/b this opens /, then a inside it, then b inside a, and closes each parent after the
    // step. Empty pieces are skipped, so "/" alone yields the root folder.
    int fd = ::open("/", kFolderFlags);
    for (const QByteArray& part : path.split('/')) {
        if (fd < 0)
            return -1;
        if (part.isEmpty() || part == ".")
            continue;
        const int next = ::openat(fd, part.constData(), kFolderFlags);
        // close may change errno, and removeItem needs the value of openat to tell a missing
        // parent from other failures.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

// Splits the absolute path into parent and last name, /a/b into /a and b, and then works inside
// the opened parent. A missing item or parent counts as success. The root leaves an empty name and
// is refused.
bool removeItem(const QByteArray& path)
{
    const QByteArray clean = QFile::encodeName(QDir::cleanPath(QDir(QFile::decodeName(path)).absolutePath()));
    const qsizetype slash = clean.lastIndexOf('/');
    const QByteArray name = clean.mid(slash + 1);
    if (name.isEmpty() || name == "..")
        return false;
    const Fd parent(openFolderNoFollow(slash == 0 ? QByteArray("/") : clean.left(slash)));
    if (parent.fd < 0)
        return errno == ENOENT;
    struct stat st;
    if (fstatat(parent.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent.fd, name.constData(), 0) == 0;
    const Fd folder(openFolderAt(parent.fd, name.constData(), st));
    if (folder.fd < 0)
        return false;
    const bool emptied = removeContents(folder.fd, st.st_dev);
    return ::unlinkat(parent.fd, name.constData(), AT_REMOVEDIR) == 0 && emptied;
}

MVFileTree::StepHook g_stepHook = nullptr;

// Follows the rules of copyXattrs, but on open descriptors, so no path is looked up again between
// the calls.
bool copyXattrsFd(int from, int to)
{
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0)
        return true;
    QByteArray names(int(size), '\0');
    const ssize_t got = flistxattr(from, names.data(), size_t(names.size()));
    if (got < 0)
        return false;
    for (const QByteArray& name : names.left(int(got)).split('\0')) {
        if (name.isEmpty())
            continue;
        const ssize_t vs = fgetxattr(from, name.constData(), nullptr, 0);
        if (vs < 0)
            continue;
        QByteArray value(int(vs), '\0');
        const ssize_t vg = fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        if (vg < 0)
            continue;
        if (fsetxattr(to, name.constData(), value.constData(), size_t(vg), 0) != 0 &&
            name.startsWith("user."))
            return false;
    }
    return true;
}

bool failAt(QString* error, const QString& what, const QByteArray& name)
{
    return fail(error, what, name);
}

// The names in an open folder, the listing closed again.
bool listNames(int folder, QList<QByteArray>* names)
{
    const int listing = ::dup(folder);
    if (listing < 0)
        return false;
    DIR* raw = fdopendir(listing);
    if (!raw) {
        ::close(listing);
        return false;
    }
    // A duplicate shares its read position with the original descriptor. Rewinding makes the
    // listing start at the first entry even when the folder was read before.
    MVDirectory dir(raw);
    ::rewinddir(raw);
    while (dirent* e = readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names->append(name);
    }
    return true;
}

// The caller looked at the item by name, so the opened file must prove to be a regular file with
// the same device and inode before a byte is read. Mode and times are then taken from the
// descriptor, not from the earlier look.
bool copyFileAt(int from, const QByteArray& name, const struct stat& seen, int to, const QByteArray& toName,
                QString* error)
{
    // Non-blocking: a pipe swapped in meanwhile must not stall the copy.
    const Fd in(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (in.fd < 0 || fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev ||
        st.st_ino != seen.st_ino)
        return failAt(error, QStringLiteral("cannot read"), name);
    const Fd out(
        ::openat(to, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return failAt(error, QStringLiteral("cannot create"), toName);
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0)
            return failAt(error, QStringLiteral("cannot read"), name);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buf + done, size_t(n - done));
            if (w < 0)
                return failAt(error, QStringLiteral("cannot write"), toName);
            done += w;
        }
    }
    // Attributes are set while the file is still 0600: user attributes need write permission,
    // which a source mode such as 0444 would take away.
    if (!copyXattrsFd(in.fd, out.fd))
        return failAt(error, QStringLiteral("cannot copy the attributes of"), name);
    if (fchmod(out.fd, st.st_mode & 0777) != 0)
        return failAt(error, QStringLiteral("cannot set the mode of"), toName);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.fd, times);
    return true;
}

// Declared ahead because this function and copyFolderInto call each other, once for each level of
// the tree.
bool copyFolderContents(int from, dev_t device, int to, QString* error);

// Takes the source as an open descriptor, with seen as its state, and creates the folder toName
// inside to. The new folder is opened at once and checked against what was just made, and its
// contents, attributes, mode and times all go through that descriptor. Mode and times wait until
// the contents are in, because creating children needs write permission and changes the
// modification time.
bool copyFolderInto(int from, const struct stat& seen, int to, const QByteArray& toName, QString* error)
{
    if (mkdirat(to, toName.constData(), 0700) != 0)
        return failAt(error, QStringLiteral("cannot create the folder"), toName);
    struct stat made;
    if (fstatat(to, toName.constData(), &made, AT_SYMLINK_NOFOLLOW) != 0)
        return failAt(error, QStringLiteral("cannot create the folder"), toName);
    const Fd folder(openFolderAt(to, toName.constData(), made));
    if (folder.fd < 0)
        return failAt(error, QStringLiteral("cannot open the folder"), toName);
    if (!copyFolderContents(from, seen.st_dev, folder.fd, error))
        return false;
    if (!copyXattrsFd(from, folder.fd))
        return failAt(error, QStringLiteral("cannot copy the attributes of"), toName);
    if (fchmod(folder.fd, seen.st_mode & 0777) != 0)
        return failAt(error, QStringLiteral("cannot set the mode of"), toName);
    const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
    futimens(folder.fd, times);
    return true;
}

// Stops at the first failure, unlike removeContents, because an incomplete copy is of no use and
// copyFolderAt discards it.
bool copyFolderContents(int from, dev_t device, int to, QString* error)
{
    QList<QByteArray> names;
    if (!listNames(from, &names))
        return failAt(error, QStringLiteral("cannot read the folder of"), QByteArray("."));
    for (const QByteArray& name : std::as_const(names)) {
        struct stat st;
        if (fstatat(from, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return failAt(error, QStringLiteral("cannot read"), name);
        // An item on another device is a mount inside the tree and ends the copy. No system call
        // has failed at this point, so errno is set by hand for the message.
        if (st.st_dev != device) {
            errno = EXDEV;
            return failAt(error, QStringLiteral("cannot copy from another file system"), name);
        }
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t n = readlinkat(from, name.constData(), target.data(), size_t(target.size()));
            if (n < 0 || n >= target.size())
                return failAt(error, QStringLiteral("cannot read the link"), name);
            target.truncate(int(n));
            if (symlinkat(target.constData(), to, name.constData()) != 0)
                return failAt(error, QStringLiteral("cannot create the link"), name);
            // Of a link, only the target and the times are carried over here.
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            utimensat(to, name.constData(), times, AT_SYMLINK_NOFOLLOW);
        } else if (S_ISREG(st.st_mode)) {
            if (!copyFileAt(from, name, st, to, name, error))
                return false;
        } else if (S_ISDIR(st.st_mode)) {
            const Fd child(openFolderAt(from, name.constData(), st));
            if (child.fd < 0)
                return failAt(error, QStringLiteral("cannot read the folder"), name);
            if (!copyFolderInto(child.fd, st, to, name, error))
                return false;
        } else {
            errno = EINVAL;
            return failAt(error, QStringLiteral("cannot copy a special file"), name);
        }
    }
    return true;
}

// Contents first, then the folder itself (see the header).
bool chownContents(int folder, dev_t device, uid_t uid, gid_t gid)
{
    QList<QByteArray> names;
    if (!listNames(folder, &names))
        return false;
    bool ok = true;
    for (const QByteArray& name : std::as_const(names)) {
        struct stat st;
        // An item that vanished since the listing counts as a failure here, whereas removeContents
        // accepts it. Items of another device keep their owner and also turn the result to false.
        if (fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device) {
            ok = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ok = fchownat(folder, name.constData(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 && ok;
            continue;
        }
        const Fd child(openFolderAt(folder, name.constData(), st));
        if (child.fd < 0) {
            ok = false;
            continue;
        }
        ok = chownContents(child.fd, device, uid, gid) && ok;
        ok = fchown(child.fd, uid, gid) == 0 && ok;
        // Lets an installed hook act right after a subfolder has changed hands, while its siblings
        // may still be waiting.
        MVFileTree::step("owner");
    }
    return ok;
}

} // namespace

bool MVFileTree::copyTree(const QString& source, const QString& destination, bool keepOwners, QString* error)
{
    // This check has to come first, because a failed copy ends in removeTree, which would
    // otherwise take away what was there before. A dangling link at the destination also counts as
    // existing.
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

// Within one file system rename does the whole move in one step and may replace an existing file
// or an empty folder. Across file systems the move becomes a copy followed by a removal, and
// copyTree refuses any existing destination.
bool MVFileTree::moveItem(const QString& source, const QString& destination, QString* error)
{
    if (::rename(fs(source).constData(), fs(destination).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return fail(error, QStringLiteral("cannot move"), fs(source));
    // Owners are kept only when running as root, since other users generally may not give files
    // away.
    if (!copyTree(source, destination, geteuid() == 0, error))
        return false;
    // The source is removed only after the copy is complete. Its result is not passed on, so the
    // move counts as done even when parts of the source remain.
    removeTree(source);
    return true;
}

// Opens the parent without following links, then hands a folder over to changeOwnerRecursivelyAt.
// A file or link is changed directly, and for a link that means the link itself, not its target.
// The root has no last name and is refused.
bool MVFileTree::changeOwnerRecursively(const QString& path, uid_t uid, gid_t gid)
{
    const QByteArray clean = QFile::encodeName(QDir::cleanPath(QDir(path).absolutePath()));
    const qsizetype slash = clean.lastIndexOf('/');
    const QByteArray name = clean.mid(slash + 1);
    const Fd parent(openFolderNoFollow(slash == 0 ? QByteArray("/") : clean.left(slash)));
    struct stat st;
    if (parent.fd < 0 || name.isEmpty() ||
        fstatat(parent.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return fchownat(parent.fd, name.constData(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0;
    const Fd folder(::openFolderAt(parent.fd, name.constData(), st));
    return folder.fd >= 0 && changeOwnerRecursivelyAt(folder.fd, uid, gid);
}

bool MVFileTree::changeOwnerRecursivelyAt(int folder, uid_t uid, gid_t gid)
{
    struct stat st;
    if (fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The top folder comes last, as in chownContents, and is changed even when some item below it
    // failed; the result is true only when both parts succeeded.
    const bool contents = chownContents(folder, st.st_dev, uid, gid);
    return fchown(folder, uid, gid) == 0 && contents;
}

// Closes the descriptor held so far and takes over the one of o, which is left with -1 and so
// closes nothing later.
MVFileTree::Descriptor& MVFileTree::Descriptor::operator=(Descriptor&& o) noexcept
{
    if (this != &o)
        reset(o.release());
    return *this;
}

// Gives up ownership without closing: from here on the caller has to close the returned number.
int MVFileTree::Descriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// The held descriptor is closed before the new one is stored, so fd must not be the number already
// held.
void MVFileTree::Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// The path must be absolute. A link in any of its components, the last included, makes the open
// fail, and the result then holds -1.
MVFileTree::Descriptor MVFileTree::openFolder(const QString& path)
{
    return Descriptor(openFolderNoFollow(QFile::encodeName(QDir::cleanPath(path))));
}

MVFileTree::Descriptor MVFileTree::openFolderAt(int at, const QByteArray& name, const struct stat& seen)
{
    // The leading :: picks the helper defined above; without it the name would mean this method.
    return Descriptor(::openFolderAt(at, name.constData(), seen));
}

// Answers false as well when the item is gone or cannot be looked at.
bool MVFileTree::isSameItemAt(int at, const QByteArray& name, const struct stat& seen)
{
    struct stat st;
    return fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == seen.st_dev &&
           st.st_ino == seen.st_ino;
}

bool MVFileTree::copyFolderAt(int from, const struct stat& seen, int to, const QByteArray& toName,
                              QString* error)
{
    // The descriptor must be the folder the caller looked at. Its fresh state in st, not the older
    // seen, then supplies the device, mode and times for the copy.
    struct stat st;
    if (fstat(from, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino)
        return fail(error, QStringLiteral("cannot read the folder"), toName);
    if (copyFolderInto(from, st, to, toName, error))
        return true;
    removeTreeAt(to, toName);
    return false;
}

// The name must be a single entry of parent: an empty one, ".", ".." or one with a slash is
// refused, so the removal cannot start outside that folder. When seen is given, an item that was
// replaced since then is left alone. An absent item counts as removed.
bool MVFileTree::removeTreeAt(int parent, const QByteArray& name, const struct stat* seen)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return false;
    struct stat st;
    if (fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (seen && (st.st_dev != seen->st_dev || st.st_ino != seen->st_ino))
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parent, name.constData(), 0) == 0;
    const Fd folder(::openFolderAt(parent, name.constData(), st));
    if (folder.fd < 0)
        return false;
    // The device of the folder itself is the limit for everything below it, so a file system
    // mounted inside is not emptied.
    const bool emptied = removeContents(folder.fd, st.st_dev);
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 && emptied;
}

// The hook is one plain pointer for the whole process; a null one turns the calls off again.
void MVFileTree::setStepHook(StepHook hook)
{
    g_stepHook = hook;
}

void MVFileTree::step(const char* name)
{
    if (g_stepHook)
        g_stepHook(name);
}

// lstat looks at a link itself, so a link without a target exists too. Any failure reads as false,
// including a parent folder that may not be searched.
bool MVFileTree::exists(const QString& path)
{
    struct stat st;
    return lstat(fs(path).constData(), &st) == 0;
}
