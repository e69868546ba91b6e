#include "MVPrivilegedHelper.h"

#include "MVApplicationFolder.h"
#include "MVCodeSignature.h"
#include "MVFileTree.h"
#include "MVSecurityExtensions.h"

#include <MVKit/MVLog.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

QByteArray fs(const QString& p)
{
    return QFile::encodeName(p);
}

bool isFolder(const QString& path)
{
    struct stat st;
    return lstat(fs(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool renameItem(const QString& from, const QString& to)
{
    return ::rename(fs(from).constData(), fs(to).constData()) == 0;
}

// A copy of the source that only root can change, checked there: what is
// verified is what goes in place.
struct Staging
{
    QString folder; // root-owned, beside the destination
    QString item;

    bool prepare(const QString& source, const QString& destination)
    {
        QByteArray pattern =
            fs(QFileInfo(destination).absolutePath() + QStringLiteral("/.quorvane-staging-XXXXXX"));
        if (!mkdtemp(pattern.data())) {
            MVLogWrite(
                QStringLiteral("update helper: cannot create a staging folder beside %1").arg(destination));
            return false;
        }
        folder = QFile::decodeName(pattern);
        item = folder + QLatin1Char('/') + QFileInfo(destination).fileName();
        QString why;
        if (!MVFileTree::copyTree(source, item, false, &why)) {
            MVLogWrite(QStringLiteral("update helper: %1").arg(why));
            return false;
        }
        const MVCodeSignature::Result check = MVCodeSignature::verify(item);
        if (!check.isValid() || check.manifest.name != MVApplicationFolder::kName ||
            QFileInfo(destination).fileName() != MVApplicationFolder::kName) {
            MVLogWrite(QStringLiteral("update helper: refusing %1: %2").arg(source, check.reason));
            return false;
        }
        // No older or equal signed release over a newer one.
        if (!MVCodeSignature::isHigherThanInstalled(check.manifest.build, destination, &why)) {
            MVLogWrite(QStringLiteral("update helper: refusing %1: %2").arg(source, why));
            return false;
        }
        return true;
    }
    ~Staging()
    {
        if (!folder.isEmpty())
            MVFileTree::removeTree(folder);
    }
};

} // namespace

bool MVPrivilegedHelper::elevatedForAnotherUser()
{
    if (geteuid() != 0)
        return false;
    const char* by = std::getenv("PKEXEC_UID");
    return by && *by && std::strcmp(by, "0") != 0;
}

int MVPrivilegedHelper::copy(const QString& source, const QString& destination)
{
    const QString temporary = MVSecurityExtensions::temporaryPathForDestination(destination);
    if (!MVFileTree::exists(source) || MVFileTree::exists(temporary))
        return 1;
    Staging staging;
    QString from = source;
    if (elevatedForAnotherUser()) {
        if (!staging.prepare(source, destination))
            return 1;
        from = staging.item;
    }
    bool parked = false;
    if (isFolder(destination)) {
        // Never copy into a folder that could not be parked.
        if (!renameItem(destination, temporary)) {
            MVLogWrite(QStringLiteral("update helper: cannot park %1").arg(destination));
            return 1;
        }
        parked = true;
    } else if (MVFileTree::exists(destination)) {
        ::unlink(fs(destination).constData());
    }
    QString why;
    const bool ok = staging.folder.isEmpty() ? MVFileTree::copyTree(from, destination, geteuid() == 0, &why)
                                             : renameItem(from, destination);
    if (!ok) {
        MVLogWrite(QStringLiteral("update helper: cannot copy %1 to %2 %3").arg(source, destination, why));
        MVFileTree::removeTree(destination);
        if (parked)
            renameItem(temporary, destination);
        return 1;
    }
    if (parked)
        MVFileTree::removeTree(temporary);
    return 0;
}

int MVPrivilegedHelper::move(const QString& source, const QString& destination, uid_t uid, gid_t gid)
{
    const QString temporary = MVSecurityExtensions::temporaryPathForDestination(destination);
    struct stat st;
    if (!MVFileTree::exists(source) || MVFileTree::exists(temporary) ||
        lstat(fs(destination).constData(), &st) != 0)
        return 1;
    if (st.st_uid != uid || st.st_gid != gid) {
        MVLogWrite(
            QStringLiteral("update helper: %1 is not owned by %2:%3").arg(destination).arg(uid).arg(gid));
        return 1;
    }
    Staging staging;
    if (elevatedForAnotherUser() && !staging.prepare(source, destination))
        return 1;
    if (!renameItem(destination, temporary)) {
        MVLogWrite(QStringLiteral("update helper: cannot park %1").arg(destination));
        return 1;
    }
    QString why;
    const bool moved = staging.folder.isEmpty() ? MVFileTree::moveItem(source, destination, &why)
                                                : renameItem(staging.item, destination);
    if (!moved) {
        MVLogWrite(QStringLiteral("update helper: cannot move %1 to %2 %3").arg(source, destination, why));
        MVFileTree::removeTree(destination);
        renameItem(temporary, destination);
        return 1;
    }
    if (!MVFileTree::changeOwnerRecursively(destination, uid, gid)) {
        MVLogWrite(
            QStringLiteral("update helper: cannot give %1 to %2:%3").arg(destination).arg(uid).arg(gid));
        if (staging.folder.isEmpty())
            MVFileTree::moveItem(destination, source);
        else
            MVFileTree::removeTree(destination);
        renameItem(temporary, destination);
        return 1;
    }
    MVFileTree::removeTree(temporary);
    if (!staging.folder.isEmpty())
        MVFileTree::removeTree(source); // moved: what was checked is in place
    return 0;
}

bool MVPrivilegedHelper::processExists(pid_t processID)
{
    if (::kill(processID, 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processID));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close > 0 && close + 2 < line.size() && line.at(close + 2) == 'Z')
            return false;
    }
    return true;
}

int MVPrivilegedHelper::relaunch(pid_t processID, const QString& applicationFolder,
                                 const QString& temporaryFolder)
{
    ::setsid(); // outlives whoever started it
    const struct timespec step = {0, 200 * 1000 * 1000};
    for (int i = 0; i < 3000 && processExists(processID); ++i)
        nanosleep(&step, nullptr);
    if (!processExists(processID)) {
        const QByteArray program =
            fs(MVApplicationFolder::pathIn(applicationFolder, MVApplicationFolder::kExecutable));
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, program.constData(), nullptr, nullptr, argv, environ) != 0)
            MVLogWrite(QStringLiteral("update helper: cannot start %1").arg(QFile::decodeName(program)));
    }
    if (!temporaryFolder.isEmpty())
        MVFileTree::removeTree(temporaryFolder);
    return 0;
}
