// The updater's install and relaunch steps.
#include "MVUpdater.h"

#include "MVUpdaterPreferencesManager.h"
#include "MVUpdaterStatusPanelController.h"
#include "MVUpdaterStrings.h"

#include <updater/client/MVUpdaterXPCService.h>
#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVSecurityExtensions.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <platform/NotificationCenter.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <sys/stat.h>

namespace {

// A mounted file system's root: another device than its folder's.
bool isVolumeRoot(const QString& path)
{
    // lstat looks at the entry itself, so a link to a folder on another device is not taken for a
    // volume. If either path cannot be read, the answer is false.
    struct stat self, parent;
    return ::lstat(QFile::encodeName(path).constData(), &self) == 0 && S_ISDIR(self.st_mode) &&
           ::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}

QDirIterator deepIterator(const QString& folder)
{
    // Hidden items are neither listed nor entered; links are not followed.
    return QDirIterator(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
}

} // namespace

// Returns the first entry whose last path part equals the name, case included. QDirIterator
// promises no order, so with several matches any of them may be the first. Files match as well as
// folders; downloadedApplicationPath sorts that out at its end.
QString MVUpdater::findAppName(const QString& name, const QString& volume)
{
    QDirIterator it = deepIterator(volume);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == name)
            return path;
    }
    return QString();
}

// Searches the folder that holds the download for an entry with the bundle's name and returns its
// path, or an empty text on any failure, which is logged. It starts from the guess folder/name,
// which stands if the walk finds nothing better.
QString MVUpdater::downloadedApplicationPath()
{
    const QString name = MVUpdaterPreferencesManager::bundle().bundleName();
    const QString folder = QFileInfo(m_downloadPath).absolutePath();
    QString candidate = folder + QLatin1Char('/') + name;
    if (!isAutomaticallyUpdating() && m_statusPanelController) {
        m_statusPanelController->beginActionWithTitle(MVUpdaterLocalizedString("Installing update..."), 0,
                                                      QString());
        // The button goes off before processEvents runs, since that call may deliver a click that
        // is already waiting.
        m_statusPanelController->setButtonEnabled(false);
        QCoreApplication::processEvents(); // the panel is drawn before the blocking work
    }
    try {
        if (name.isEmpty()) {
            MVLogWrite(QStringLiteral("ERROR: No CFBundleName found."));
            return QString();
        }
        QDirIterator it = deepIterator(folder);
        while (it.hasNext()) {
            const QString path = it.next();
            // The volume test comes before the name test. With an image mounted at folder/Foo that
            // itself holds Foo, the inner Foo is taken and not the mount point. If the volume
            // holds no match, the walk simply goes on.
            if (isVolumeRoot(path)) {
                const QString found = findAppName(name, path);
                if (!found.isEmpty()) {
                    candidate = found;
                    break;
                }
            }
            if (it.fileName() == name) {
                candidate = path;
                break;
            }
        }
        // This judges both a find of the walk and the untouched guess: a plain file of the right
        // name, or a guess that does not exist, ends as not found.
        if (QFileInfo(candidate).isDir() && QFileInfo(candidate).fileName() == name)
            return candidate;
        MVLogWrite(QStringLiteral("ERROR: No downloaded app file found"));
        return QString();
    } catch (const std::exception& e) {
        // An exception becomes an empty path, so installAndRestart has a single failure case to
        // handle.
        MVLogWrite(QStringLiteral("ERROR in installAndRestart: %1").arg(QString::fromUtf8(e.what())));
        return QString();
    }
}

// Goes from finding the application through checking its signature, name and build to replacing
// the current folder, and only then to the relaunch. The order matters: nothing is moved before
// all the checks have passed, and each failure on the way ends in abandonUpdate without a
// relaunch.
void MVUpdater::installAndRestart()
{
    const QString current = m_environment.applicationFolder;
    const QString installError =
        MVUpdaterLocalizedString("An error occurred while installing. Please try again later.");
    const QString found = downloadedApplicationPath();
    if (found.isEmpty()) {
        showUpdateErrorAlertWithInfo(installError);
        abandonUpdate();
        return;
    }

    // Genuine: the whole folder as signed, by the key this program trusts,
    // and newer than what runs (no downgrade to an older signed release).
    const MVCodeSignature::Result signature = MVCodeSignature::verify(found);
    const MVUpdaterReleasePtr running = MVUpdaterRelease::mainBundleRelease();
    MVUpdaterRelease signedRelease;
    // The build to compare comes from the signed manifest, not from what the feed said about the
    // release.
    signedRelease.bundleVersion = signature.manifest.build;
    // With build 120 running, a manifest build of 121 answers Descending and is newer; 120 answers
    // Same and is refused, so the same build is not installed again.
    const bool newer = running->compareByBundleVersion(signedRelease) == MVUpdaterRelease::Order::Descending;
    // The manifest was compared before its validity was known, so the comparison counts only
    // together with isValid. The name must match too, or another application signed with the same
    // key could replace this one.
    if (!signature.isValid() ||
        signature.manifest.name != MVUpdaterPreferencesManager::bundle().bundleName() || !newer) {
        MVLogWrite(QStringLiteral("ERROR: refusing to install %1: %2")
                       .arg(found, signature.isValid()
                                       ? QStringLiteral("its build %1 is not newer than %2")
                                             .arg(signature.manifest.build, running->bundleVersion)
                                       : signature.reason));
        showUpdateErrorAlertWithInfo(installError);
        abandonUpdate();
        return;
    }

    const bool automatic = isAutomaticallyUpdating();
    bool replaced = false;
    // The sandbox is asked about first: a sandboxed program goes through the service even when the
    // update is automatic.
    if (m_sandboxed)
        replaced = MVUpdaterXPCService::movePathWithAuthentication(found, current);
    else if (automatic)
        replaced = MVSecurityExtensions::trashAndMove(found, current);
    else
        replaced = MVSecurityExtensions::movePathWithAuthentication(found, current);
    if (!replaced) {
        // An automatic update fails without an alert, as the user did not start it.
        if (!automatic)
            showUpdateErrorAlertWithInfo(
                MVUpdaterLocalizedString("You do not have permission to write to the application's "
                                         "directory. Are you running off a disk "
                                         "image?"));
        abandonUpdate();
        return;
    }

    if (!automatic) {
        restartCurrentApplication();
        return;
    }
    const QString name = MVUpdaterPreferencesManager::bundle().bundleDisplayName();
    // The two values after the empty third button fill the message's placeholders in order: first
    // the release title, or the plain name if no newest release is known, then the name.
    const qint64 answer =
        MVRunAlertPanel(mvFormat(MVUpdaterLocalizedString("A new version of %@ has been installed"), name),
                        MVUpdaterLocalizedString("%@ has been installed and will be ready to use next time "
                                                 "%@ starts! Would you like to relaunch now?"),
                        MVUpdaterLocalizedString("Relaunch Now"), MVUpdaterLocalizedString("Relaunch Later"),
                        QString(), m_newestRelease ? m_newestRelease->title : name, name);
    // After "Relaunch Later" the new version waits for the next start; the
    // update stays in progress until the process ends.
    if (answer != MVAlertSecondButtonReturn)
        restartCurrentApplication();
}

void MVUpdater::restartCurrentApplication()
{
    // These are read before the notification goes out, so whatever an observer changes in the
    // updater no longer affects the job.
    const qint32 pid = m_environment.processID;
    const QString location = m_environment.applicationFolder;
    const QString temporaryFolder = QFileInfo(m_downloadPath).absolutePath();
    qv::NotificationCenter::defaultCenter().postNotificationName(kMVUpdaterWillRestartNotification,
                                                                 m_notificationObject);
    bool started = false;
    // A relaunch function in the environment replaces both real ways. The direct job needs a
    // process ID above 1 and two non-empty paths; without them nothing is started and the failure
    // branch below runs.
    if (m_environment.relaunch)
        started = m_environment.relaunch(pid, location, temporaryFolder);
    else if (m_sandboxed)
        started = MVUpdaterXPCService::waitForApplicationWithProcessIDToQuit(pid, location, temporaryFolder);
    else if (pid > 1 && !location.isEmpty() && !temporaryFolder.isEmpty())
        started = MVSecurityExtensions::startRelaunchJob(pid, location, temporaryFolder);
    if (!started) {
        // Quitting now would leave the user with nothing running; the new
        // version starts next time.
        MVLogWrite(QStringLiteral("ERROR: the relaunch job could not be started"));
        abandonUpdate();
        return;
    }
    // Quitting comes last, once the job that was given this process's ID has been started.
    if (m_environment.quit)
        m_environment.quit();
}
