/*
 * Derives the installation folder from a program's path and tells from a folder's resolved path
 * which kind of installation it is.
 */
#include "MVApplicationFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString MVApplicationFolder::runningFolder()
{
    return folderOfExecutable(QCoreApplication::applicationFilePath());
}

QString MVApplicationFolder::folderOfExecutable(const QString& executablePath)
{
    // /opt/Quorvane/bin/quorvane gives /opt/Quorvane/bin, then /opt/Quorvane; cleanPath works on
    // the text alone and resolves no links.
    return QDir::cleanPath(QFileInfo(executablePath).absolutePath() + QStringLiteral("/.."));
}

QString MVApplicationFolder::pathIn(const QString& folder, const QString& relative)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + relative);
}

bool MVApplicationFolder::isPackageManaged(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical == QLatin1String("/usr");
}

bool MVApplicationFolder::isApplicationFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // The name is checked after links are resolved, so a link called current that leads to a
    // Quorvane folder can pass. A missing folder has an empty canonical path and fails.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && QFileInfo(canonical).fileName() == kName &&
           QFileInfo(pathIn(canonical, kExecutable)).isFile();
}
