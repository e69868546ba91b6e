#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

namespace qv {

inline const QString FileErrorDomain = QStringLiteral("com.quorvane.file");

// Writes data to path through a temporary file in the same folder and a
// rename, so readers see the old file or the new one, never a part.
bool writeFileAtomically(const QString& path, const QByteArray& data, Error* error = nullptr);

// Moves an unreadable file aside (to "<name>.damaged-<timestamp>") so that it
// is kept; returns the new path, or an empty string when nothing was moved.
QString moveFileAside(const QString& path);

} // namespace qv
