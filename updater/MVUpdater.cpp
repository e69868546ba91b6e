/*
 * Drives an update check from request to outcome. checkForUpdatesAndNotify builds the feed address
 * and starts a release controller, which reports back here; the releases it found are weighed
 * against the running one, and the result is a download, an offer window, a message or silence.
 * Two flags steer this: m_updateInProgress admits one update at a time and must be cleared on each
 * path that ends one, while m_verbose says whether the user is to see messages. Reports from a
 * replaced controller or window are recognised by pointer and dropped.
 */
#include "MVUpdater.h"

#include "MVUpdaterChoice.h"
#include "MVUpdaterPreferencesManager.h"
#include "MVUpdaterStatusPanelController.h"
#include "MVUpdaterStrings.h"
#include <updater/fileops/MVApplicationFolder.h>
#include <updater/fileops/MVCodeSignature.h>
#include <updater/fileops/MVFileTree.h>

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVHardwareInfo.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/Crypto.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrlQuery>
#include <QWidget>
#include <exception>

namespace {

// The languages the application is translated into, in the user's order of
// preference. Only the development language, English, ships.
QStringList applicationLocalizations()
{
    return {QStringLiteral("en")};
}

// Percent-encoding turns "A&B=C" into "A%26B%3DC", so a value cannot split the query. The result
// is plain ASCII, which makes fromLatin1 lossless.
QString queryComponent(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

} // namespace

MVUpdaterRequestInfo MVUpdaterRequestInfo::current()
{
    const MVBundle& bundle = MVUpdaterPreferencesManager::bundle();
    MVUpdaterRequestInfo info;
    info.displayName = bundle.bundleDisplayName();
    info.versionInfo = bundle.versionInfo();
    info.bundleVersion = bundle.bundleVersion();
    info.preferredLocalizations = applicationLocalizations();
    info.includeSystemInformation = MVUpdaterPreferencesManager::shouldIncludeSystemInformationForUpdates();
    // The system version and the MAC address are read only when the preference allows it.
    // Otherwise they stay empty.
    if (info.includeSystemInformation) {
        info.systemVersion = QSysInfo::productVersion();
        // QSysInfo answers "unknown" when it cannot tell. Clearing that leaves SYS_VERSION out of
        // the request instead of sending the word.
        if (info.systemVersion == QLatin1String("unknown"))
            info.systemVersion.clear();
        info.macAddress = MVCopyMacAddress();
    }
    return info;
}

MVUpdaterEnvironment MVUpdaterEnvironment::standard()
{
    MVUpdaterEnvironment env;
    // The program runs as <folder>/bin/quorvane.
    env.applicationFolder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    env.beep = [] { QApplication::beep(); };
    env.openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Prefers the active window and falls back to the first visible top-level one, for when the
    // program is in the background. Without a visible window nothing happens.
    env.requestAttention = [] {
        QWidget* window = QApplication::activeWindow();
        if (!window) {
            const QWidgetList tops = QApplication::topLevelWidgets();
            for (QWidget* w : tops) {
                if (w->isVisible()) {
                    window = w;
                    break;
                }
            }
        }
        if (window)
            QApplication::alert(window, 1000);
    };
    env.processID = qint32(QCoreApplication::applicationPid());
    env.quit = [] { QCoreApplication::quit(); };
    return env;
}

namespace {
// The updater as a notification's object.
struct MVUpdaterNotificationObject : qv::Object
{
    QString className() const override { return QStringLiteral("MVUpdater"); }
};
} // namespace

MVUpdater::MVUpdater(QObject* parent)
    : QObject(parent), m_environment(MVUpdaterEnvironment::standard()),
      m_notificationObject(std::make_shared<MVUpdaterNotificationObject>())
{
}

MVUpdater::~MVUpdater()
{
    // Transfers stop and delegates are cleared before anything is deleted, so no report reaches a
    // half-destroyed updater.
    cancelTransfer();
    if (m_releaseController)
        m_releaseController->setDelegate(nullptr);
    if (m_updateAlertController)
        m_updateAlertController->setDelegate(nullptr);
    delete m_releaseController;
    delete m_updateAlertController;
    delete m_statusPanelController;
}

MVUpdater* MVUpdater::sharedMVUpdater()
{
    // Lives for the process; never destroyed, so no window outlives its owner.
    static MVUpdater* updater = new MVUpdater;
    return updater;
}

// There is one updater, so the flag set by the latest call holds for all its users.
MVUpdater* MVUpdater::sharedUpdaterForSandboxedApp(bool sandboxed)
{
    MVUpdater* updater = sharedMVUpdater();
    updater->setSandboxed(sandboxed);
    return updater;
}

QUrl MVUpdater::urlByAddingParameters(const QString& address)
{
    return urlByAddingParameters(address, MVUpdaterRequestInfo::current());
}

QUrl MVUpdater::urlByAddingParameters(const QString& address, const MVUpdaterRequestInfo& info)
{
    QUrl url(address, QUrl::StrictMode);
    // Raises an assertion for an address that is empty, malformed or without a scheme, so callers
    // must be ready to catch it, as checkForUpdatesAndNotify does.
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        qv::raiseAssertion(QStringLiteral("Wrong URL for updater %1").arg(address));

    // Empty values are left out instead of being sent as bare names; GZIP and APP_LANGUAGE are
    // always present.
    QList<std::pair<QString, QString>> items;
    items.append({QStringLiteral("GZIP"), QStringLiteral("1")});
    if (!info.displayName.isEmpty())
        items.append({QStringLiteral("APPLICATION"), info.displayName});
    if (!info.versionInfo.isEmpty())
        items.append({QStringLiteral("APP_VERSION"), info.versionInfo});
    if (!info.bundleVersion.isEmpty())
        items.append({QStringLiteral("APP_BUNDLE_VERSION"), info.bundleVersion});
    const QString language = info.preferredLocalizations.value(0);
    // value(0) yields an empty string for an empty list, and then "English" is sent.
    // MVUpdaterRequestInfo::current() supplies "en".
    items.append({QStringLiteral("APP_LANGUAGE"), language.isEmpty() ? QStringLiteral("English") : language});
    if (info.includeSystemInformation) {
        if (!info.systemVersion.isEmpty())
            items.append({QStringLiteral("SYS_VERSION"), info.systemVersion});
        const QString uuid = hashedMACAddress(info.macAddress);
        if (!uuid.isEmpty())
            items.append({QStringLiteral("UUID"), uuid});
    }

    QStringList query;
    for (const auto& [name, value] : items)
        query << queryComponent(name) + QLatin1Char('=') + queryComponent(value);
    // Names and values are already encoded, so strict mode can take the text as it is. It replaces
    // a query the address already had.
    url.setQuery(query.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

QString MVUpdater::hashedMACAddress()
{
    return hashedMACAddress(MVCopyMacAddress());
}

// No address gives an empty string, and the request then carries no UUID. Otherwise the result is
// the SHA-1 digest as 40 hex digits.
QString MVUpdater::hashedMACAddress(const std::optional<QByteArray>& address)
{
    if (!address)
        return QString();
    return QString::fromLatin1(qv::crypto::sha1(*address).toHex());
}

// Answers more than the name says: true means the folder is not one to replace in place, for
// whichever reason below. canRunAutoupdate is its negation.
bool MVUpdater::isTranslocatedURL(const QString& applicationFolder)
{
    if (applicationFolder.isEmpty())
        return true;
    const QFileInfo folder(applicationFolder);
    // Resolves symbolic links and is empty for a path that does not exist. The later tests use the
    // resolved path, so a link elsewhere that points into /usr counts as /usr.
    const QString canonical = folder.canonicalFilePath();
    if (canonical.isEmpty() || !folder.isDir())
        return true;
    // A folder renamed by the user no longer matches the bundle's name and is not replaced.
    if (QFileInfo(canonical).fileName() != MVUpdaterPreferencesManager::bundle().bundleName())
        return true;
    if (!QFileInfo(canonical + QStringLiteral("/bin/quorvane")).isFile())
        return true;
    // An unsigned build (a developer's) is never replaced by a download.
    if (!MVCodeSignature::isSigned(canonical))
        return true;
    // A distribution's package manager owns what lies there.
    if (canonical == QLatin1String("/usr") || canonical.startsWith(QLatin1String("/usr/")))
        return true;
    // Reached by a signed folder with the expected name and program file, outside /usr. The test
    // above includes the slash, so /usrdata would not be taken for part of /usr.
    return false;
}

void MVUpdater::checkForUpdates()
{
    checkForUpdatesAndNotify(true);
}

void MVUpdater::checkForUpdatesInBackground()
{
    checkForUpdatesAndNotify(false);
}

// The interval is tested before the preference, so a recent check also spares the user the
// question.
void MVUpdater::eventuallyCheckForUpdatesInBackground()
{
    const QDateTime last = MVUpdaterPreferencesManager::lastVersionCheckDate();
    if (last.isValid()) {
        // Half an interval ago and half an interval ahead both return here; two intervals ahead
        // goes on to check.
        const double since = qv::secondsSince(last);
        // A time more than the interval ahead (a clock set back) counts as
        // no check at all.
        if (since < kBackgroundCheckInterval && since > -kBackgroundCheckInterval)
            return;
    }
    const QVariant answer = MVUpdaterPreferencesManager::checkForUpdates();
    // An invalid value means the user has not answered yet. The answer is stored below, so the
    // question does not return while it is kept.
    if (answer.isValid()) {
        if (!answer.toBool())
            return;
    } else {
        const qint64 response = MVRunAlertPanel(
            MVUpdaterLocalizedString("Check for new versions on launch?"),
            MVUpdaterLocalizedString("Would you like %@ to check for new versions on launch?"),
            MVUpdaterLocalizedString("Yes"), MVUpdaterLocalizedString("No"), QString(),
            MVUpdaterPreferencesManager::bundle().bundleDisplayName());
        const bool yes = response == MVAlertFirstButtonReturn;
        MVUpdaterPreferencesManager::setCheckForUpdates(yes);
        if (!yes)
            return;
    }
    // Recorded before the outcome is known, so a failed check also waits out the interval.
    MVUpdaterPreferencesManager::setLastVersionCheckDate(qv::now());
    checkForUpdatesInBackground();
}

void MVUpdater::checkForUpdatesAndNotify(bool notify)
{
    // A background check gives way silently to a running update. A user's request beeps and brings
    // forward whichever window is visible, the status panel first.
    if (m_updateInProgress) {
        if (!notify)
            return;
        if (m_environment.beep)
            m_environment.beep();
        if (m_statusPanelController && m_statusPanelController->isVisible()) {
            m_statusPanelController->raise();
            m_statusPanelController->activateWindow();
        } else if (m_updateAlertController && m_updateAlertController->isVisible()) {
            m_updateAlertController->raise();
            m_updateAlertController->activateWindow();
        } else {
            showUpdateErrorAlertWithInfo(MVUpdaterLocalizedString("An update is already running."));
        }
        return;
    }

    // Kept for the whole run: the choice of release, the error alerts and isAutomaticallyUpdating
    // read it after this method has returned.
    m_verbose = notify;
    m_updateInProgress = true;
    const QString address = MVUpdaterPreferencesManager::updateURL();
    // The old controller loses its delegate at once but is deleted from the event loop, since one
    // of its own calls may still be on the stack.
    if (m_releaseController) {
        m_releaseController->setDelegate(nullptr);
        m_releaseController->deleteLater();
    }
    m_releaseController = MVUpdaterReleaseController::releaseController();
    m_releaseController->setParent(this);
    m_releaseController->setDelegate(this);

    QUrl url;
    try {
        if (!address.isEmpty())
            url = urlByAddingParameters(address);
    } catch (const qv::AssertionFailure& e) {
        MVLogWrite(e.text());
    }
    // An empty address and one that raised both leave url invalid. They take the normal failure
    // path, which shows the alert if wanted and clears m_updateInProgress. The empty error there
    // means no extra log line.
    if (!url.isValid()) {
        releaseControllerDidFailToLoadWithError(m_releaseController, qv::Error());
        return;
    }
    m_releaseController->fetchReleasesFromURL(url, m_logUpdateXML);
}

void MVUpdater::releaseControllerDidFailToLoadWithError(MVUpdaterReleaseController* controller,
                                                        const qv::Error& error)
{
    // A report from a controller that has since been replaced must not end the newer check.
    if (controller != m_releaseController)
        return;
    if (error)
        MVLogError("Update check failed: %@", error.description());
    showUpdateErrorAlertWithInfo(MVUpdaterLocalizedString(
        "An error occurred while downloading the update information. Please try again later."));
    m_updateInProgress = false;
}

void MVUpdater::releaseControllerDidFinishLoading(MVUpdaterReleaseController* controller)
{
    if (controller != m_releaseController)
        return;
    try {
        const MVUpdaterReleasePtr running = MVUpdaterRelease::mainBundleRelease();
        // In the running release this field carries the version of the system itself, not a
        // requirement.
        running->minSystemVersion = MVMacOSXVersion::runningVersion();
        const MVUpdaterChoice choice =
            MVUpdaterChoice::choose(controller->sortedReleases(), *running, m_verbose,
                                    MVUpdaterPreferencesManager::updaterSkippedReleaseVersion());
        m_newestRelease = choice.release;
        // Skipped, up to date and package-managed end the check and clear the flag. An offer or a
        // download keeps it set, so no second check starts until the user chooses or the update is
        // abandoned.
        switch (choice.kind) {
        case MVUpdaterChoice::Kind::Skipped:
            m_updateInProgress = false;
            return;
        case MVUpdaterChoice::Kind::Newer:
            if (MVApplicationFolder::isPackageManaged(m_environment.applicationFolder)) {
                // Nothing to download or install here: the package replaces it.
                MVLogWrite(QStringLiteral("%1 is available; this copy is updated by the package manager")
                               .arg(m_newestRelease->description()));
                m_updateInProgress = false;
                // An automatic check only logs the news; otherwise the user is told where to
                // update.
                if (!isAutomaticallyUpdating())
                    MVRunInformationalAlertPanel(
                        mvFormat(MVUpdaterLocalizedString("%@ %@ is available."), running->applicationName,
                                 m_newestRelease->versionString),
                        MVUpdaterLocalizedString(
                            "This copy of %@ was installed by the system's package manager; update it there."),
                        MVUpdaterLocalizedString("OK"), QString(), QString(), running->applicationName);
                return;
            }
            // Automatic updating skips the offer window and goes straight to the download.
            if (isAutomaticallyUpdating())
                beginDownload();
            else
                showUpdatePanel();
            return;
        case MVUpdaterChoice::Kind::UpToDate:
            // A background check that finds nothing new stays silent.
            if (m_verbose)
                MVRunInformationalAlertPanel(
                    mvFormat(MVUpdaterLocalizedString("Your Version of %@ is up to date."),
                             running->applicationName),
                    MVUpdaterLocalizedString("%@ is currently the newest version available."),
                    MVUpdaterLocalizedString("OK"), QString(), QString(), running->title);
            m_updateInProgress = false;
            return;
        }
    } catch (const std::exception& e) {
        MVLogWrite(QStringLiteral("ERROR: caught exception -- %1").arg(QString::fromUtf8(e.what())));
        // Without this an exception would leave the flag set, and later checks would be turned
        // away as already running.
        m_updateInProgress = false;
        showUpdateErrorAlertWithInfo(MVUpdaterLocalizedString(
            "An error occurred while downloading the update information. Please try again later."));
    }
}

bool MVUpdater::canRunAutoupdate() const
{
    return !isTranslocatedURL(m_environment.applicationFolder);
}

// Needs both the preference and a silent check: a check the user asked for shows the offer even
// when background downloads are on.
bool MVUpdater::isAutomaticallyUpdating() const
{
    return MVUpdaterPreferencesManager::updaterDownloadInBackground() && !m_verbose;
}

QString MVUpdater::updateButtonTitleForUpdateAlert(MVUpdateAlertController*)
{
    return canRunAutoupdate() ? MVUpdaterLocalizedString("Install Update")
                              : MVUpdaterLocalizedString("Download Update");
}

void MVUpdater::updateAlertFinishedWithChoice(MVUpdateAlertController* alert, qint32 choice)
{
    // A window replaced by showUpdatePanel can no longer decide anything.
    if (!alert || alert != m_updateAlertController)
        return;
    // Install leaves m_updateInProgress set because the download continues the same update; later
    // and skip clear it. Install and later also forget an earlier skip, while skip stores the
    // offered version, say 7.2, for the next check to compare.
    switch (choice) {
    case 0:
        MVUpdaterPreferencesManager::setUpdaterSkippedReleaseVersion(QString());
        beginDownload();
        break;
    case 1:
        m_updateInProgress = false;
        MVUpdaterPreferencesManager::setUpdaterSkippedReleaseVersion(QString());
        break;
    case 2:
        m_updateInProgress = false;
        if (m_newestRelease)
            MVUpdaterPreferencesManager::setUpdaterSkippedReleaseVersion(m_newestRelease->versionString);
        break;
    default:
        break;
    }
}

void MVUpdater::showUpdatePanel()
{
    if (m_updateAlertController) {
        m_updateAlertController->setDelegate(nullptr);
        m_updateAlertController->deleteLater();
    }
    // Made without a parent, so the updater has to delete it: here when the next offer replaces
    // it, or in the destructor.
    m_updateAlertController = new MVUpdateAlertController(m_newestRelease);
    // Must precede windowDidLoad, which asks the delegate for the install button's title.
    m_updateAlertController->setDelegate(this);
    m_updateAlertController->setOpenURLHandler(m_environment.openURL);
    m_updateAlertController->windowDidLoad();
    m_updateAlertController->show();
    // The user has now seen the offer, so later errors are shown even if the check began in the
    // background.
    m_verbose = true;
}

void MVUpdater::showUpdateErrorAlertWithInfo(const QString& info)
{
    if (!m_verbose)
        return;
    // The text goes in as an argument of "%@", so a percent sign in it is not read as a format.
    MVRunAlertPanel(MVUpdaterLocalizedString("Update Error"), QStringLiteral("%@"),
                    MVUpdaterLocalizedString("Cancel"), QString(), QString(), info);
}

void MVUpdater::closeStatusPanel()
{
    if (m_statusPanelController) {
        m_statusPanelController->close();
        // Deferred, so this can be called from one of the panel's own handlers. Clearing the
        // pointer at once makes a second call do nothing.
        m_statusPanelController->deleteLater();
        m_statusPanelController = nullptr;
    }
}

// Returns the updater to idle from any stage. The steps cope with a missing panel, extractor or
// folder, so it can be called early or twice.
void MVUpdater::abandonUpdate()
{
    m_newestRelease.reset();
    closeStatusPanel();
    // An unpacker still at work is dropped; its late report is ignored.
    if (m_extractor) {
        // Comes before the folder is removed, as the helper unpacks into it. The running work
        // holds its own reference, so reset() does not destroy the extractor under it.
        m_extractor->cancel();
        m_extractor.reset();
    }
    // The test also keeps an empty path from reaching removeTree.
    if (!m_downloadFolder.isEmpty()) {
        // Nothing of a failed or abandoned update stays in the temporary folder.
        if (!MVFileTree::removeTree(m_downloadFolder))
            MVLogWrite(QStringLiteral("ERROR could not remove the download folder %1").arg(m_downloadFolder));
        // Forgotten even when removal failed: the failure is logged, not retried.
        m_downloadFolder.clear();
        m_downloadPath.clear();
    }
    // Cleared last, after the old update's panel, extractor and folder have been dealt with, so a
    // new check starts from a fresh state.
    m_updateInProgress = false;
}
