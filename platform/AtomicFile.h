#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

namespace qv {

inline const QString FileErrorDomain = QStringLiteral("com.quorvane.file");

// Makes the folder and its missing parents owner-only (0700), whatever the
// umask; folders that exist are left as they are. False (errno set) when one
// cannot be made.
bool makeFolders(const QString& folder);

// Writes data to path through a temporary file in the same folder and a
// rename, so readers see the old file or the new one, never a part. The file
// is readable by its owner only (0600), whatever it was before. The
// temporary file reaches the disk before the rename and the rename before
// the call returns, so a power cut leaves the old file or the new one, never
// an empty one. A missing folder is made owner-only (0700).
bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error = nullptr);

// Moves an unreadable file aside (to "<name>.damaged-<timestamp>") so that it
// is kept; returns the new path, or an empty string when nothing was moved.
QString moveFileAside(const QString& path);

// Makes the folder (and missing parents below it) owner-only: the folder
// 0700, and below it every folder 0700 and every file 0600. Links are not
// followed and other users' entries are left alone. Creates the folder when
// missing. False when the folder cannot be made or tightened.
bool makePrivateFolder(const QString& folder);

} // namespace qv
