#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <sys/types.h>

// Whole-tree file work without a shell and without following links.
namespace MVFileTree {

// Copies the item at source to destination (which must not exist): files,
// folders and symbolic links (as links), with their modes, extended
// attributes and modification times, and with their owners when asked (only
// root may). Anything else (devices, pipes, sockets) fails the copy. On
// failure the partial destination is removed.
bool copyTree(const QString& source, const QString& destination, bool keepOwners, QString* error = nullptr);

// Removes the item and, for a folder, everything below it, with every step
// relative to an open folder: no link is followed (also none on the way to
// the item: such a path removes nothing), no folder swapped for a link
// meanwhile is entered, and no other device (a mount below) is crossed.
// True when nothing is left.
bool removeTree(const QString& path);

// Renames, or copies and removes across file systems.
bool moveItem(const QString& source, const QString& destination, QString* error = nullptr);

// Gives the item and everything below it this owner and group (links
// themselves), walking by descriptors as changeOwnerRecursivelyAt does.
bool changeOwnerRecursively(const QString& path, uid_t uid, gid_t gid);

// Work relative to open folders, for a caller who must not be misled by a
// name swapped meanwhile (the update helper with administrator rights).
// Nothing here follows a link, and no walk enters another file system than
// its root's.

// A descriptor that closes itself.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& o) noexcept : m_fd(o.release()) {}
    Descriptor& operator=(Descriptor&& o) noexcept;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd;
};

// The folder at an absolute path, opened one component after another with
// none of them followed when it is a link.
Descriptor openFolder(const QString& path);
// The folder found as name in the open folder at, only when it still is the
// item seen (same device and inode: no link, no swap in between).
Descriptor openFolderAt(int at, const QByteArray& name, const struct stat& seen);
// True when name in the open folder at is the item seen (not followed).
bool isSameItemAt(int at, const QByteArray& name, const struct stat& seen);

// Copies the open folder (seen: its status) and everything below it to a new
// folder toName in the open folder to: files, folders and links (as links)
// with their modes (no set-id bits), user attributes and times, owned by the
// caller. Anything else, or an entry on another file system, fails the copy,
// and the partial copy is removed.
bool copyFolderAt(int from, const struct stat& seen, int to, const QByteArray& toName, QString* error);

// Removes name in the open folder and everything below it, like removeTree;
// with seen given, only when name still is that item.
bool removeTreeAt(int parent, const QByteArray& name, const struct stat* seen = nullptr);

// Gives everything below the open folder and then the folder itself this
// owner and group (links themselves). Each folder's contents are done before
// the folder itself, so that no folder the walk still has to enter belongs
// to the new owner (who could otherwise swap it for a link meanwhile).
bool changeOwnerRecursivelyAt(int folder, uid_t uid, gid_t gid);

// Named steps of the walks and of the update helper: the helper's test build
// installs a hook that can stop there, so that tests can change the file
// system at that very point. Nothing is installed otherwise.
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);
void step(const char* name);

// True when something (also a dangling link) exists at the path.
bool exists(const QString& path);

} // namespace MVFileTree
