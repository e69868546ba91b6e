/*
 * Replaces an installed application folder with a new one and starts the application again once a
 * given process has ended. copy() and move() first ask whether root is acting for another user: if
 * so ElevatedInstall does the work, otherwise they work by path. Both ways rename the old folder
 * to a temporary name, put the new one in its place and delete the old one last, so that a failure
 * in between can rename it back. The elevated way first copies the source to a private staging
 * folder, checks signature and build on that copy, and renames the same copy into place.
 */
#include "MVPrivilegedHelper.h"

#include "MVApplicationFolder.h"
#include "MVCodeSignature.h"
#include "MVFileTree.h"
#include "MVSecurityExtensions.h"

#include <MVKit/MVLog.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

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

// The bytes live in a temporary, so constData() of the result holds only until the end of the full
// expression; keep the QByteArray when the pointer is needed longer.
QByteArray fs(const QString& p)
{
    return QFile::encodeName(p);
}

// Uses lstat, so a link to a folder is no folder here: copy() then unlinks the link instead of
// parking what it points to.
bool isFolder(const QString& path)
{
    struct stat st;
    return lstat(fs(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool renameItem(const QString& from, const QString& to)
{
    return ::rename(fs(from).constData(), fs(to).constData()) == 0;
}

using MVFileTree::Descriptor;

// Lets functions that take a path reach an open folder whatever its name is by now. The path means
// something only in this process and while the descriptor stays open.
QString throughDescriptor(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// Returns the failure code, so that a check can log its reason and leave in one statement.
int refuse(const QString& what, const QString& why)
{
    MVLogWrite(QStringLiteral("update helper: refusing %1: %2").arg(what, why));
    return 1;
}

// The user pkexec ran the helper for.
bool callingUser(uid_t* uid)
{
    const char* by = std::getenv("PKEXEC_UID");
    bool ok = false;
    // An unset, empty or non-numeric value leaves ok false. The range check comes before the cast,
    // which would cut larger numbers down: with a 32 bit uid_t, 4294967296 would turn into 0,
    // which is root. uid_t(-1) itself is no valid user.
    const qulonglong value = QByteArray(by ? by : "").toULongLong(&ok);
    if (!ok || value >= qulonglong(uid_t(-1)))
        return false;
    *uid = uid_t(value);
    return true;
}

// An item held as its name within an open parent folder, so that later calls do not walk the path
// again. The path itself serves for messages.
struct Place
{
    QString path;
    QByteArray name;
    Descriptor parent;
};

// The folder holding path, opened without following a link on the way.
bool openParent(const QString& path, Place* place)
{
    // cleanPath drops a trailing slash, without which fileName() would be empty: "/opt/a/" gives
    // the name "a" in "/opt".
    const QFileInfo info(QDir::cleanPath(path));
    place->path = info.absoluteFilePath();
    place->name = fs(info.fileName());
    // The name goes into calls relative to the parent, where "." or ".." would mean the parent
    // itself or the folder above it. The path "/" ends here too, with an empty name.
    if (place->name.isEmpty() || place->name == "." || place->name == "..")
        return false;
    place->parent = MVFileTree::openFolder(info.absolutePath());
    return place->parent.isOpen();
}

// The update with rights over another user's request: each step relative to
// folders opened once, what is put in place exactly the copy verified in a
// folder only root can change, on the destination's file system.
class ElevatedInstall
{
public:
    // uid and gid matter only for a move; a copy stays with the user the helper runs as, so copy()
    // passes zeros.
    ElevatedInstall(const QString& source, const QString& destination, bool move, uid_t uid, gid_t gid)
        : m_sourcePath(source), m_destinationPath(destination), m_move(move), m_uid(uid), m_gid(gid)
    {
    }
    // Clears the staging folder on each way out of run(), also after success, when the copy has
    // been renamed out of it. The members are destroyed after this body, so the parent descriptor
    // is still open here.
    ~ElevatedInstall()
    {
        if (!m_stagingName.isEmpty())
            MVFileTree::removeTreeAt(m_destination.parent.get(), m_stagingName);
    }

    // Returns 0 when the new folder is in place and 1 otherwise. Nothing on disk changes before
    // stage(), and the installed folder is not touched before the renames near the end.
    int run()
    {
        uid_t caller = 0;
        if (!callingUser(&caller))
            return refuse(m_sourcePath, QStringLiteral("the calling user is not known"));
        // The status taken here identifies the source from now on: for opening it, and at the end
        // for removing just that folder.
        if (!openParent(m_sourcePath, &m_source) ||
            fstatat(m_source.parent.get(), m_source.name.constData(), &m_sourceSt, AT_SYMLINK_NOFOLLOW) != 0)
            return 1;
        if (!S_ISDIR(m_sourceSt.st_mode))
            return refuse(m_sourcePath, QStringLiteral("it is no folder"));
        m_sourceItem = MVFileTree::openFolderAt(m_source.parent.get(), m_source.name, m_sourceSt);
        if (!m_sourceItem.isOpen())
            return refuse(m_sourcePath, QStringLiteral("it changed while it was opened"));
        // Root copies and removes only what the caller could have moved.
        if (m_sourceSt.st_uid != caller)
            return refuse(m_sourcePath, QStringLiteral("it belongs to user %1, not to the calling user %2")
                                            .arg(m_sourceSt.st_uid)
                                            .arg(caller));

        if (!openParent(m_destinationPath, &m_destination))
            return refuse(m_sourcePath,
                          QStringLiteral("cannot open the folder of %1").arg(m_destinationPath));
        if (QFile::decodeName(m_destination.name) != MVApplicationFolder::kName)
            return refuse(
                m_sourcePath,
                QStringLiteral("%1 is not named %2").arg(m_destinationPath, MVApplicationFolder::kName));
        // Kept beyond the owner and mode check: its device and inode are compared again just
        // before the renames.
        struct stat parentSt;
        if (fstat(m_destination.parent.get(), &parentSt) != 0)
            return 1;
        // Anyone else who can write there could swap the staging folder or
        // the destination under the helper's hands.
        if (parentSt.st_uid != 0 || (parentSt.st_mode & (S_IWGRP | S_IWOTH)))
            return refuse(m_sourcePath, QStringLiteral("%1 can be changed by users other than root")
                                            .arg(QFileInfo(m_destinationPath).absolutePath()));

        // Only the file name is used, relative to the open parent, so parking is a rename within
        // one folder.
        const QByteArray parked =
            fs(QFileInfo(MVSecurityExtensions::temporaryPathForDestination(m_destinationPath)).fileName());
        struct stat st;
        // Whatever already has the parking name, even a dangling link, ends the run before
        // anything is changed.
        if (fstatat(m_destination.parent.get(), parked.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return 1;
        const bool exists = fstatat(m_destination.parent.get(), m_destination.name.constData(),
                                    &m_destinationSt, AT_SYMLINK_NOFOLLOW) == 0;
        // A move replaces an existing folder, while a copy may also install where there is none.
        if (!exists && m_move)
            return 1;
        // A move hands the new folder to uid and gid, so the folder it replaces must already
        // belong to them.
        if (exists && m_move && (m_destinationSt.st_uid != m_uid || m_destinationSt.st_gid != m_gid)) {
            MVLogWrite(QStringLiteral("update helper: %1 is not owned by %2:%3")
                           .arg(m_destinationPath)
                           .arg(m_uid)
                           .arg(m_gid));
            return 1;
        }
        if (exists) {
            if (!S_ISDIR(m_destinationSt.st_mode))
                return refuse(
                    m_sourcePath,
                    QStringLiteral("%1 is no signed %2").arg(m_destinationPath, MVApplicationFolder::kName));
            // Kept open so that the installed build is read from the very folder recorded in
            // m_destinationSt.
            m_destinationItem =
                MVFileTree::openFolderAt(m_destination.parent.get(), m_destination.name, m_destinationSt);
            if (!m_destinationItem.isOpen())
                return refuse(m_sourcePath,
                              QStringLiteral("%1 changed while it was opened").arg(m_destinationPath));
        }

        // The copy comes before the check: the caller can still change the source, but what is
        // verified and placed is the copy.
        if (!stage())
            return 1;
        const MVCodeSignature::Result check = MVCodeSignature::verify(throughDescriptor(m_stagedItem.get()));
        // A valid signature is not enough; the manifest must also name this application.
        if (!check.isValid() || check.manifest.name != MVApplicationFolder::kName)
            return refuse(m_sourcePath, shown(check.reason));
        // Only over a signed release of a lower build.
        QString why;
        // With nothing installed this is the destination's path below the open parent, a form that
        // shown() also translates back.
        const QString installed = exists ? throughDescriptor(m_destinationItem.get())
                                         : throughDescriptor(m_destination.parent.get()) + QLatin1Char('/') +
                                               MVApplicationFolder::kName;
        if (!MVCodeSignature::isHigherThanInstalled(check.manifest.build, installed, &why))
            return refuse(m_sourcePath, shown(why));
        MVFileTree::step("verified");

        // Still where they were verified.
        const Descriptor again = MVFileTree::openFolder(QFileInfo(m_destinationPath).absolutePath());
        // The renames work on the open parent, which would follow the folder if it had been moved
        // elsewhere. Equal device and inode prove that the path still leads to it.
        struct stat againSt;
        if (!again.isOpen() || fstat(again.get(), &againSt) != 0 || againSt.st_dev != parentSt.st_dev ||
            againSt.st_ino != parentSt.st_ino)
            return refuse(
                m_sourcePath,
                QStringLiteral("%1 was moved meanwhile").arg(QFileInfo(m_destinationPath).absolutePath()));
        // renameat takes names, not descriptors, so both names must still stand for the items that
        // were checked.
        if (!MVFileTree::isSameItemAt(m_staging.get(), kStagedName, m_stagedSt) ||
            (exists &&
             !MVFileTree::isSameItemAt(m_destination.parent.get(), m_destination.name, m_destinationSt)))
            return refuse(m_sourcePath, QStringLiteral("%1 changed meanwhile").arg(m_destinationPath));

        // The old folder has to be renamed away first, because a rename does not replace a folder
        // that has content.
        const int at = m_destination.parent.get();
        if (exists && ::renameat(at, m_destination.name.constData(), at, parked.constData()) != 0) {
            MVLogWrite(QStringLiteral("update helper: cannot park %1").arg(m_destinationPath));
            return 1;
        }
        // Needs the destination's name to be free again, so a copy already placed there must be
        // removed before this is called.
        auto unpark = [&] {
            if (exists)
                ::renameat(at, parked.constData(), at, m_destination.name.constData());
        };
        // The staging folder lies in the same parent, so this is a plain rename that puts the
        // whole tree in place in one step.
        if (::renameat(m_staging.get(), kStagedName.constData(), at, m_destination.name.constData()) != 0) {
            MVLogWrite(QStringLiteral("update helper: cannot %1 %2 to %3 %4")
                           .arg(m_move ? QStringLiteral("move") : QStringLiteral("copy"), m_sourcePath,
                                m_destinationPath, QString::fromLocal8Bit(strerror(errno))));
            // Comes after the message, which reads errno; another renameat could overwrite it.
            unpark();
            return 1;
        }
        MVFileTree::step("placed");
        // By the descriptor of the verified copy, whatever name it has now.
        if (m_move && !MVFileTree::changeOwnerRecursivelyAt(m_stagedItem.get(), m_uid, m_gid)) {
            MVLogWrite(QStringLiteral("update helper: cannot give %1 to %2:%3")
                           .arg(m_destinationPath)
                           .arg(m_uid)
                           .arg(m_gid));
            // Removes the entry only if it is still the copy. A change of owner leaves device and
            // inode as they were, so m_stagedSt still matches.
            MVFileTree::removeTreeAt(at, m_destination.name, &m_stagedSt);
            unpark();
            return 1;
        }
        // Renaming kept the device and inode too, so the status taken under the old name
        // identifies the parked folder.
        if (exists)
            MVFileTree::removeTreeAt(at, parked, &m_destinationSt);
        // Moved: what was checked is in place; the source goes only when it
        // still is the folder that was copied.
        if (m_move && !MVFileTree::removeTreeAt(m_source.parent.get(), m_source.name, &m_sourceSt))
            MVLogWrite(QStringLiteral("update helper: %1 was left in place").arg(m_sourcePath));
        // Also reached when the source could not be removed: the update is in place, and the
        // leftover is only logged.
        return 0;
    }

private:
    // The copy's name inside the staging folder; the rename into place gives it the destination's
    // name.
    static inline const QByteArray kStagedName = QByteArrayLiteral("Quorvane");

    // A folder only root can write, beside the destination (so on its file
    // system), holding the copy.
    bool stage()
    {
        const int at = m_destination.parent.get();
        // Tries a new random name only when the last one was taken, at most 100 times. Another
        // error, such as a full disk, would not go away with another name and ends the loop.
        for (int attempt = 0; attempt < 100 && m_stagingName.isEmpty(); ++attempt) {
            const QByteArray name =
                ".quorvane-staging-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
            // mkdirat fails on an existing name, even a link, so success means this call made the
            // folder. Only then is the name stored, which ends the loop and tells the destructor
            // what to remove.
            if (mkdirat(at, name.constData(), 0700) == 0)
                m_stagingName = name;
            else if (errno != EEXIST)
                break;
        }
        struct stat st;
        if (m_stagingName.isEmpty() ||
            fstatat(at, m_stagingName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            MVLogWrite(QStringLiteral("update helper: cannot create a staging folder beside %1")
                           .arg(m_destinationPath));
            return false;
        }
        // The status comes from a call before this one; openFolderAt refuses if the name stands
        // for another item by now.
        m_staging = MVFileTree::openFolderAt(at, m_stagingName, st);
        if (!m_staging.isOpen())
            return false;
        MVFileTree::step("staging");
        QString why;
        // Reads from the open source folder, so renaming or replacing the source path does not
        // redirect the copy.
        if (!MVFileTree::copyFolderAt(m_sourceItem.get(), m_sourceSt, m_staging.get(), kStagedName, &why)) {
            MVLogWrite(QStringLiteral("update helper: %1").arg(why));
            return false;
        }
        // Records which folder the copy is; run() compares the name with it before the rename and
        // uses it to undo a failed change of owner.
        if (fstatat(m_staging.get(), kStagedName.constData(), &m_stagedSt, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        m_stagedItem = MVFileTree::openFolderAt(m_staging.get(), kStagedName, m_stagedSt);
        return m_stagedItem.isOpen();
    }

    // A reason with the descriptors' paths named as the caller named them.
    QString shown(QString text) const
    {
        // The staged copy is reported under the source path, since the caller never sees the
        // staging folder. With descriptor 9, "/proc/self/fd/9/x" becomes the source path followed
        // by "/x".
        if (m_stagedItem.isOpen())
            text.replace(throughDescriptor(m_stagedItem.get()), m_sourcePath);
        if (m_destinationItem.isOpen())
            text.replace(throughDescriptor(m_destinationItem.get()), m_destinationPath);
        text.replace(throughDescriptor(m_destination.parent.get()) + QLatin1Char('/') +
                         MVApplicationFolder::kName,
                     m_destinationPath);
        return text;
    }

    QString m_sourcePath, m_destinationPath;
    bool m_move;
    uid_t m_uid;
    gid_t m_gid;
    Place m_source, m_destination;
    // Statuses as first seen, used to recognise the items later. m_destinationSt counts only when
    // a destination was found, so its uses depend on exists.
    struct stat m_sourceSt = {}, m_destinationSt = {}, m_stagedSt = {};
    // Holding the items open also keeps their inode numbers from being reused, so a match of
    // device and inode cannot come from a new item.
    Descriptor m_sourceItem, m_destinationItem, m_staging, m_stagedItem;
    // Empty until stage() has created the folder.
    QByteArray m_stagingName;
};

} // namespace

// Any value except "0" counts, even a malformed one: with "abc" this is true, and run() then
// refuses because callingUser() cannot read it. So a bad value does not lead to the path-based
// way.
bool MVPrivilegedHelper::elevatedForAnotherUser()
{
    if (geteuid() != 0)
        return false;
    const char* by = std::getenv("PKEXEC_UID");
    return by && *by && std::strcmp(by, "0") != 0;
}

int MVPrivilegedHelper::copy(const QString& source, const QString& destination)
{
    if (elevatedForAnotherUser())
        return ElevatedInstall(source, destination, false, 0, 0).run();
    const QString temporary = MVSecurityExtensions::temporaryPathForDestination(destination);
    // Something at the temporary path stops the copy, since the old folder is to be parked there.
    if (!MVFileTree::exists(source) || MVFileTree::exists(temporary))
        return 1;
    // Tells the later steps whether there is an old folder to restore or delete. A file or link at
    // the destination is unlinked instead, because copyTree needs the name to be free, and is not
    // restored on failure.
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
    if (!MVFileTree::copyTree(source, destination, geteuid() == 0, &why)) {
        MVLogWrite(QStringLiteral("update helper: cannot copy %1 to %2 %3").arg(source, destination, why));
        // The name must be free before the parked folder can be renamed back.
        MVFileTree::removeTree(destination);
        if (parked)
            renameItem(temporary, destination);
        return 1;
    }
    // The old folder goes only now that the copy is complete.
    if (parked)
        MVFileTree::removeTree(temporary);
    return 0;
}

// Unlike copy(), needs an existing destination that already belongs to uid and gid. The source is
// gone after success.
int MVPrivilegedHelper::move(const QString& source, const QString& destination, uid_t uid, gid_t gid)
{
    if (elevatedForAnotherUser())
        return ElevatedInstall(source, destination, true, uid, gid).run();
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
    if (!renameItem(destination, temporary)) {
        MVLogWrite(QStringLiteral("update helper: cannot park %1").arg(destination));
        return 1;
    }
    QString why;
    if (!MVFileTree::moveItem(source, destination, &why)) {
        MVLogWrite(QStringLiteral("update helper: cannot move %1 to %2 %3").arg(source, destination, why));
        // moveItem may have been copying across file systems, so anything at the destination is
        // cleared before the old folder returns.
        MVFileTree::removeTree(destination);
        renameItem(temporary, destination);
        return 1;
    }
    if (!MVFileTree::changeOwnerRecursively(destination, uid, gid)) {
        MVLogWrite(
            QStringLiteral("update helper: cannot give %1 to %2:%3").arg(destination).arg(uid).arg(gid));
        // The new folder is complete here, so it goes back to the source path instead of being
        // deleted, which also frees the name for the old one.
        MVFileTree::moveItem(destination, source);
        renameItem(temporary, destination);
        return 1;
    }
    MVFileTree::removeTree(temporary);
    return 0;
}

bool MVPrivilegedHelper::processExists(pid_t processID)
{
    // Signal 0 sends nothing and only checks the process. EPERM means that it exists but belongs
    // to someone else.
    if (::kill(processID, 0) != 0 && errno != EPERM)
        return false;
    // A process that has ended but was not yet collected by its parent still answers kill, so its
    // state is read as well. If the file cannot be opened, the answer from kill stands.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processID));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The program name stands in parentheses and may itself contain ")", so the last one
        // counts. In "42 (a) b) Z 1" it is at index 8, and the state letter follows two places on,
        // at 10.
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
    // 200 ms a step and at most 3000 steps make about ten minutes of waiting.
    const struct timespec step = {0, 200 * 1000 * 1000};
    for (int i = 0; i < 3000 && processExists(processID); ++i)
        nanosleep(&step, nullptr);
    // Asked again because the loop also ends when the time is up; the application is not started
    // beside a process that is still running.
    if (!processExists(processID)) {
        const QByteArray program =
            fs(MVApplicationFolder::pathIn(applicationFolder, MVApplicationFolder::kExecutable));
        char* argv[] = {const_cast<char*>(program.constData()), nullptr};
        pid_t child = 0;
        // posix_spawn returns the error number itself instead of setting errno. The child is not
        // waited for and runs on after the helper.
        if (posix_spawn(&child, program.constData(), nullptr, nullptr, argv, environ) != 0)
            MVLogWrite(QStringLiteral("update helper: cannot start %1").arg(QFile::decodeName(program)));
    }
    // Done whether or not the program was started; the result is 0 in either case, so a failed
    // start shows only in the log.
    if (!temporaryFolder.isEmpty())
        MVFileTree::removeTree(temporaryFolder);
    return 0;
}
