/*
 * Carries out the file work of installing an update, choosing per request between working as this
 * user and handing the step to the helper program. The two "WithAuthentication" methods ask the
 * environment whether this process may write, then either use the trash and tree operations here
 * or pass the same paths to the forced variants, which turn the helper's exit status into a bool.
 * The environment is one shared, changeable object read at the time of each call. Starting the
 * relaunch job and clearing the quarantine mark do not depend on that choice.
 */
#include "MVSecurityExtensions.h"
#include "MVDirectory.h"

#include "MVApplicationFolder.h"
#include "MVFileTree.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QString kFileErrorDomain = QStringLiteral("NSCocoaErrorDomain");
constexpr qint64 kFileWriteUnknownError = 512;

// Gives the ordinary-path failures one domain and code, so only the description tells them apart.
qv::Error fileError(const QString& description)
{
    return qv::Error::withDescription(kFileErrorDomain, kFileWriteUnknownError, description);
}

QString parentOf(const QString& path)
{
    // Cleaned first because a trailing slash would make a folder its own parent: "/opt/Q/" must
    // give "/opt", not "/opt/Q".
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

bool restoreFromTrash(const QString& pathInTrash, const QString& original)
{
    // An empty path means the trash did not say where the item went, so there is nothing to move
    // back.
    if (pathInTrash.isEmpty() || !MVFileTree::moveItem(pathInTrash, original))
        return false;
    // The trash's note of where the item came from is no longer true.
    const QFileInfo trashed(pathInTrash);
    // The trash keeps "files" and "info" side by side: an item at Trash/files/Q has its note at
    // Trash/files/../info/Q.trashinfo. The result is ignored, since the item itself is already
    // back.
    QFile::remove(trashed.absolutePath() + QStringLiteral("/../info/") + trashed.fileName() +
                  QStringLiteral(".trashinfo"));
    return true;
}

void removeQuarantineBelow(const QByteArray& folder)
{
    // A folder that cannot be opened is passed over silently, and the rest of the walk goes on.
    MVDirectory dir(opendir(folder.constData()));
    if (!dir)
        return;
    while (dirent* e = readdir(dir.get())) {
        const QByteArray name(e->d_name);
        // Following these two would walk the same folder again without end, or climb out of it.
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        MVSecurityExtensions::removeXAttr(MVSecurityExtensions::kQuarantineAttribute, QFile::decodeName(path),
                                          1);
        struct stat st;
        // lstat sees a link as a link, so the walk does not enter linked folders and stays inside
        // the tree.
        if (lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            removeQuarantineBelow(path);
    }
}

} // namespace

MVFileOperationsEnvironment MVFileOperationsEnvironment::standard()
{
    MVFileOperationsEnvironment env;
    env.helperPath = MVApplicationFolder::pathIn(MVApplicationFolder::runningFolder(),
                                                 MVApplicationFolder::kHelperExecutable);
    // Looks the helper path up when called instead of capturing it, so a changed
    // environment().helperPath also reaches this runner.
    env.runner = [](const QStringList& arguments) {
        return MVPolkitElevationRunner(MVSecurityExtensions::environment().helperPath)(arguments);
    };
    env.isWritable = [](const QString& path) {
        // access follows links and answers for the real user; a missing path counts as not
        // writable.
        return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
    };
    env.trash = [](const QString& path, QString* pathInTrash) {
        QString inTrash;
        const bool ok = QFile::moveToTrash(path, &inTrash);
        if (pathInTrash)
            *pathInTrash = inTrash;
        return ok;
    };
    env.move = [](const QString& from, const QString& to, QString* error) {
        return MVFileTree::moveItem(from, to, error);
    };
    return env;
}

MVFileOperationsEnvironment& MVSecurityExtensions::environment()
{
    // Built on first use and kept for the life of the process. Callers get a reference, so a part
    // replaced through it stays replaced for later calls.
    static MVFileOperationsEnvironment env = MVFileOperationsEnvironment::standard();
    return env;
}

QString MVSecurityExtensions::temporaryPathForDestination(const QString& destination)
{
    const QString clean = QDir::cleanPath(destination);
    const QFileInfo info(clean);
    const QString name = info.fileName();
    // Only the last dot splits the name, and a leading one does not: "Quorvane-2.2" becomes
    // "Quorvane-2.old.2", ".app" becomes ".app.old".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return info.absolutePath() + QLatin1Char('/') + base + QStringLiteral(".old") + extension;
}

bool MVSecurityExtensions::copyPathWithForcedAuthentication(const QString& source, const QString& destination)
{
    const QString temporary = temporaryPathForDestination(destination);
    // The parking name must be free, or an earlier leftover would be in the way. Checked before
    // the runner is called, so a hopeless request does not ask for rights.
    if (!MVFileTree::exists(source) || MVFileTree::exists(temporary)) {
        MVLogWrite(QStringLiteral("_copyPathWithForcedAuthentication: stat failed"));
        return false;
    }
    const int status = environment().runner({QStringLiteral("copy"), source, destination});
    // These statuses are logged as a failed elevation; other non-zero ones, such as the helper's 1
    // or 64, simply become false.
    if (status == kMVElevationRefused || status == 127) {
        MVLogWrite(QStringLiteral(
                       "_copyPathWithForcedAuthentication: AuthorizationExecuteWithPrivileges failed with "
                       "err %1")
                       .arg(status));
        return false;
    }
    return status == 0;
}

bool MVSecurityExtensions::movePathWithForcedAuthentication(const QString& source, const QString& destination)
{
    const QString temporary = temporaryPathForDestination(destination);
    struct stat st;
    // lstat also supplies the owner and group to hand over, and a missing destination ends here
    // before the helper is started.
    if (!MVFileTree::exists(source) || MVFileTree::exists(temporary) ||
        lstat(QFile::encodeName(destination).constData(), &st) != 0)
        return false;
    // The helper takes exactly these four arguments after "move", in this order, with the IDs as
    // decimal text.
    const int status = environment().runner({QStringLiteral("move"), source, destination,
                                             QString::number(st.st_uid), QString::number(st.st_gid)});
    return status == 0;
}

bool MVSecurityExtensions::copyPathWithAuthentication(const QString& source, const QString& destination,
                                                      qv::Error* error)
{
    MVFileOperationsEnvironment& env = environment();
    // Only the parent is asked about, since the destination may not exist yet.
    if (!env.isWritable(parentOf(destination)))
        return copyPathWithForcedAuthentication(source, destination);
    if (MVFileTree::exists(destination))
        env.trash(destination, nullptr);
    QString why;
    if (MVFileTree::copyTree(source, destination, false, &why))
        return true;
    MVLogWrite(QStringLiteral("copyPathWithAuthentication: %1").arg(why));
    qv::setError(error, fileError(why));
    return false;
}

bool MVSecurityExtensions::movePathWithAuthentication(const QString& source, const QString& destination,
                                                      qv::Error* error)
{
    MVFileOperationsEnvironment& env = environment();
    // Moving a folder to another parent needs write permission on the folder itself as well as on
    // its parent. A missing destination also takes this branch, where the forced move answers
    // false.
    if (!MVFileTree::exists(destination) || !env.isWritable(destination) ||
        !env.isWritable(parentOf(destination)))
        return movePathWithForcedAuthentication(source, destination);

    return trashAndMove(source, destination, error);
}

bool MVSecurityExtensions::trashAndMove(const QString& source, const QString& destination, qv::Error* error)
{
    MVFileOperationsEnvironment& env = environment();
    // Only a parked original is replaced, and it comes back when the new
    // item cannot take its place.
    QString inTrash;
    if (!env.trash(destination, &inTrash)) {
        const QString why = QStringLiteral("cannot move %1 to the trash").arg(destination);
        MVLogWrite(QStringLiteral("movePathWithAuthentication: %1").arg(why));
        qv::setError(error, fileError(why));
        return false;
    }
    QString why;
    if (env.move(source, destination, &why))
        return true;
    MVLogWrite(QStringLiteral("movePathWithAuthentication: %1").arg(why));
    // The caller gets false whether or not the old item came back; only this log line tells the
    // difference.
    if (!restoreFromTrash(inTrash, destination))
        MVLogWrite(QStringLiteral("movePathWithAuthentication: could not bring %1 back from %2")
                       .arg(destination, inTrash));
    // A mover may fail without giving a reason, so the error then at least names the source.
    qv::setError(error, fileError(why.isEmpty() ? QStringLiteral("cannot move %1").arg(source) : why));
    return false;
}

void MVSecurityExtensions::waitForApplicationWithProcessIDToQuit(qint32 processID, const QString& path,
                                                                 const QString& temporaryFolder)
{
    // Process 1 lasts as long as the system, so waiting for it would be pointless; 0 and negative
    // numbers name no single process.
    QV_ASSERT_PARAM(1 < processID, "1 < inProcessID");
    QV_ASSERT_PARAM(!path.isEmpty(), "inPath");
    QV_ASSERT_PARAM(!temporaryFolder.isEmpty(), "inTemporaryFolder");
    startRelaunchJob(processID, path, temporaryFolder);
}

bool MVSecurityExtensions::startRelaunchJob(qint32 processID, const QString& path,
                                            const QString& temporaryFolder)
{
    QStringList arguments{QStringLiteral("relaunch"), QString::number(processID), path};
    // Left out rather than passed empty: the helper accepts two or three arguments after
    // "relaunch".
    if (!temporaryFolder.isEmpty())
        arguments << temporaryFolder;
    QProcess job;
    job.setProgram(environment().helperPath);
    job.setArguments(arguments);
    // The job outlives this process, so it must not hold on to the terminal or pipes it would
    // otherwise inherit.
    job.setStandardInputFile(QProcess::nullDevice());
    job.setStandardOutputFile(QProcess::nullDevice());
    job.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Success means only that the helper was launched; its waiting and its exit status are not
    // seen here.
    if (!job.startDetached(&pid)) {
        MVLogWrite(QStringLiteral("could not start the relaunch job %1").arg(environment().helperPath));
        return false;
    }
    return true;
}

int MVSecurityExtensions::removeXAttr(const QByteArray& name, const QString& path, int options)
{
    if (path.isEmpty()) {
        errno = EDOM;
        return -1;
    }
    // Linux needs a name space in front: "com.apple.quarantine" becomes
    // "user.com.apple.quarantine", while a name already prefixed is used unchanged.
    const QByteArray attribute = name.startsWith("user.") ? name : QByteArrayLiteral("user.") + name;
    const QByteArray file = QFile::encodeName(path);
    return (options & 1) ? lremovexattr(file.constData(), attribute.constData())
                         : removexattr(file.constData(), attribute.constData());
}

void MVSecurityExtensions::releaseItemFromQuarantine(const QString& path)
{
    // The item itself comes first, as the walk below covers only a folder's contents. An absent
    // mark makes the call fail, which is ignored.
    removeXAttr(kQuarantineAttribute, path, 1);
    struct stat st;
    const QByteArray file = QFile::encodeName(path);
    if (lstat(file.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        removeQuarantineBelow(file);
}
