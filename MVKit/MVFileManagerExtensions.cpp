/*
 * Creates, finds and measures folders on disk. The functions stand alone except for the temporary
 * folder, whose path is fixed once per process in a function-local static and checked again on
 * each call. Failures come back as false, an empty path or 0, not as exceptions.
 */
#include "MVFileManagerExtensions.h"

#include "MVBundle.h"
#include "MVLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QUuid>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>

namespace MVFileManager {

bool createDirectoryRecursiveAtPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    // An item already at the path decides the answer: a folder gives true, a plain file false, and
    // mkpath is not tried.
    const QFileInfo info(path);
    if (info.exists())
        return info.isDir();
    return QDir().mkpath(path);
}

QString pathToFile(const QString& fileName, QStandardPaths::StandardLocation inSystemSearchPath)
{
    for (const QString& dir : QStandardPaths::standardLocations(inSystemSearchPath)) {
        const QString candidate = MVPathByAppendingComponent(dir, fileName);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QString temporaryDirectoryWithName(const QString& name)
{
    static std::once_flag once;
    static QString remembered;
    std::call_once(once, [&] {
        // A unique, unpredictable name, so nobody can prepare the folder for us.
        const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
        remembered = QDir::cleanPath(
            MVPathByAppendingComponent(MVPathByAppendingComponent(QDir::tempPath(), name), unique));
    });
    // For "/tmp", the name "kit" and a UUID u the path is "/tmp/kit/u", so the parent "/tmp/kit"
    // is made here with ordinary permissions.
    const QString parent = QFileInfo(remembered).absolutePath();
    QDir().mkpath(parent);
    // The last component is ours alone: made with 0700, and it must be a real
    // folder owned by us (not a link somebody put there).
    const QByteArray native = QFile::encodeName(remembered);
    // EEXIST is expected: each call after the first finds the folder made earlier. If it was
    // deleted meanwhile, it is made again under the same path.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        syslog(LOG_ERR, "ERROR could not create tmp directory for downloads (should be %s)", native.constData());
        MVLogError("ERROR could not create tmp directory for downloads (should be %@)", remembered);
        return {};
    }
    struct stat st = {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        MVLogError("ERROR could not create tmp directory for downloads (should be %@)", remembered);
        return {};
    }
    ::chmod(native.constData(), 0700);
    return remembered;
}

quint64 sizeOfFolderAtPath(const QString& path)
{
    const QFileInfo root(path);
    if (!root.isDir() || !root.isReadable())
        return 0;
    quint64 total = 0;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        struct stat st = {};
        // A link counts with its own size, not its target's, and subfolders add the size of their
        // own entry.
        if (::lstat(QFile::encodeName(it.filePath()).constData(), &st) == 0)
            total += quint64(st.st_size);
    }
    return total;
}

} // namespace MVFileManager
