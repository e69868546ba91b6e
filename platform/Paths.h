#pragma once

#include <QString>

namespace qv::paths {

// The folder name of the application under the XDG folders.
inline const QString ApplicationName = QStringLiteral("Quorvane");

// $XDG_CONFIG_HOME/Quorvane, $XDG_DATA_HOME/Quorvane, $XDG_CACHE_HOME/Quorvane
// (the environment is read on every call, so tests can point them elsewhere).
// The folders are not created here.
QString configDir();
QString dataDir();
QString cacheDir();

} // namespace qv::paths
