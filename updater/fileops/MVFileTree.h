#pragma once

#include <QString>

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
// themselves).
bool changeOwnerRecursively(const QString& path, uid_t uid, gid_t gid);

// True when something (also a dangling link) exists at the path.
bool exists(const QString& path);

} // namespace MVFileTree
