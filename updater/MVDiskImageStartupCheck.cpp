/*
 * Offers to move the program off a read-only disk image: it copies the application folder into the
 * applications folder, starts a relaunch job for the copy and quits.
 * handleStartFromDiskImageIsSandboxed runs the steps in that order and stops at the first one that
 * does not apply. Copying and relaunching each have two routes, the XPC service when sandboxed and
 * MVSecurityExtensions otherwise. The steps share one Environment, whose folders and hooks decide
 * what is examined and what is called.
 */
#include "MVDiskImageStartupCheck.h"

#include "MVUpdaterPreferencesManager.h"
#include "MVUpdaterStrings.h"

#include <updater/client/MVUpdaterXPCService.h>
#include <updater/fileops/MVApplicationFolder.h>
#include <updater/fileops/MVDiskImage.h>
#include <updater/fileops/MVSecurityExtensions.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

MVDiskImageStartupCheck::Environment MVDiskImageStartupCheck::Environment::standard()
{
    // relaunch stays empty here, which makes performRestartAtPath choose between the service and
    // the direct job itself.
    Environment env;
    env.applicationFolder = MVApplicationFolder::runningFolder();
    env.applicationsFolder = QStringLiteral("/opt");
    env.isReadOnlyDiskImage = [](const QString& path) { return isReadOnlyDiskImageAtPath(path); };
    env.processID = qint32(QCoreApplication::applicationPid());
    env.quit = [] { QCoreApplication::quit(); };
    return env;
}

MVDiskImageStartupCheck::Environment& MVDiskImageStartupCheck::environment()
{
    // Built on first use and handed out by reference, so a change made through it applies to later
    // calls for the life of the process.
    static Environment env = Environment::standard();
    return env;
}

void MVDiskImageStartupCheck::handleStartFromDiskImageIsSandboxed(bool sandboxed)
{
    const Environment& env = environment();
    // Only a one-folder install is copied: a packaged program under /usr
    // (a live system's read-only image included) is the package manager's.
    if (!MVApplicationFolder::isApplicationFolder(env.applicationFolder))
        return;
    // A missing hook counts as "not a disk image", so nothing is offered.
    if (!env.isReadOnlyDiskImage || !env.isReadOnlyDiskImage(env.applicationFolder))
        return;
    MVLogWrite(QStringLiteral("is running from disk image"));
    const qint64 answer = MVRunInformationalAlertPanel(
        MVUpdaterLocalizedString("Running from Disk Image"),
        MVUpdaterLocalizedString(
            "You are about to start %@ from a disk image. If you intend to use it regularly, we "
            "recommend that you copy the application to your hard drives 'Applications' "
            "directory."),
        MVUpdaterLocalizedString("Copy and Restart"), MVUpdaterLocalizedString("Continue"), QString(),
        MVUpdaterPreferencesManager::bundle().bundleDisplayName());
    // Continue leaves the program running from the image; nothing is stored, so the next start
    // from it asks again.
    if (answer != MVAlertFirstButtonReturn)
        return;
    // The copy keeps the folder's own name: /media/disc/quorvane with /opt gives /opt/quorvane.
    // cleanPath drops the doubled slash when applicationsFolder already ends in one.
    const QString destination = QDir::cleanPath(env.applicationsFolder + QLatin1Char('/') +
                                                QFileInfo(env.applicationFolder).fileName());
    MVLogWrite(QStringLiteral("will copy myself to %1").arg(destination));
    if (copyPathWithAuthentication(env.applicationFolder, destination, sandboxed)) {
        MVLogWrite(QStringLiteral("will restart at %1").arg(destination));
        // The job gets this process's ID, so it has to be started before quit() ends the process.
        performRestartAtPath(destination, sandboxed);
        if (env.quit)
            env.quit();
        return;
    }
    // Whatever failed, the user is told of permission.
    MVRunAlertPanel(
        MVUpdaterLocalizedString("Update Error"),
        MVUpdaterLocalizedString("You do not have permission to write to the /Applications directory."),
        MVUpdaterLocalizedString("Continue"), QString(), QString());
    MVLogWrite(QStringLiteral("could not copy myself to %1").arg(destination));
}

bool MVDiskImageStartupCheck::copyPathWithAuthentication(const QString& source, const QString& destination,
                                                         bool sandboxed)
{
    if (sandboxed)
        return MVUpdaterXPCService::copyPathWithAuthentication(source, destination);
    return MVSecurityExtensions::copyPathWithAuthentication(source, destination);
}

void MVDiskImageStartupCheck::performRestartAtPath(const QString& path, bool sandboxed)
{
    const Environment& env = environment();
    // A relaunch hook replaces both routes below, and its result is not examined.
    if (env.relaunch) {
        env.relaunch(env.processID, path, sandboxed);
        return;
    }
    if (sandboxed)
        MVUpdaterXPCService::waitForApplicationWithProcessIDToQuit(
            env.processID, path, QDir::tempPath() + QStringLiteral("/diskimagestartupcheck"));
    else
        MVSecurityExtensions::startRelaunchJob(env.processID, path, QString()); // no folder to remove
}
