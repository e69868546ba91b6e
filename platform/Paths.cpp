/*
 * Joins the application's folder name to a per-user base folder from QStandardPaths; the three
 * public functions differ only in the location they ask for.
 */
#include "Paths.h"

#include <QDir>
#include <QStandardPaths>

namespace qv::paths {

namespace {
QString under(QStandardPaths::StandardLocation loc)
{
    return QDir(QStandardPaths::writableLocation(loc)).filePath(ApplicationName);
}
} // namespace

QString configDir()
{
    return under(QStandardPaths::GenericConfigLocation);
}

QString dataDir()
{
    return under(QStandardPaths::GenericDataLocation);
}

QString cacheDir()
{
    return under(QStandardPaths::GenericCacheLocation);
}

} // namespace qv::paths
