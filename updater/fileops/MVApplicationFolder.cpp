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
    return QDir::cleanPath(QFileInfo(executablePath).absolutePath() + QStringLiteral("/.."));
}

QString MVApplicationFolder::pathIn(const QString& folder, const QString& relative)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + relative);
}
