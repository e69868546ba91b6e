#pragma once

#include "MVUpdateAlertController.h"
#include "MVUpdateExtractor.h"
#include "MVUpdaterRelease.h"
#include "MVUpdaterReleaseController.h"
#include "MVUpdaterStatusPanelController.h"

#include <platform/Object.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class MVBundle;
struct MVDownloadTask;

// What the feed request says about this application and system.
struct MVUpdaterRequestInfo
{
    QString displayName;
    QString versionInfo;   // "version (build)"
    QString bundleVersion; // the build
    QStringList preferredLocalizations;
    bool includeSystemInformation = false;
    QString systemVersion;                // os-release VERSION_ID
    std::optional<QByteArray> macAddress; // none: the lookup failed

    // This application and system, as they are now.
    static MVUpdaterRequestInfo current();
};

// Posted on the default notification centre before the relaunch; its object
// is the updater's notificationObject().
inline const QString kMVUpdaterWillRestartNotification = QStringLiteral("updaterWillRestartNotification");

// What the updater reaches outside itself; tests replace parts of it.
struct MVUpdaterEnvironment
{
    // The folder that holds bin/quorvane of the running program.
    QString applicationFolder;
    std::function<void()> beep;
    std::function<bool(const QUrl&)> openURL;
    std::function<void()> requestAttention;
    qint32 processID = 0;
    std::function<void()> quit;
    // Starts the relaunch job; empty: through the service when sandboxed,
    // else the helper directly. False when the job could not be started.
    std::function<bool(qint32 processID, const QString& path, const QString& temporaryFolder)> relaunch;

    static MVUpdaterEnvironment standard();
};

// The software updater: checks the release feed, offers a newer release and
// hands the user's choice on. One per process (sharedMVUpdater); tests may
// make their own. All of it runs on the main thread.
class MVUpdater : public QObject,
                  public MVUpdaterReleaseControllerDelegate,
                  public MVUpdateAlertControllerDelegate,
                  public MVUpdateExtractorDelegate
{
    Q_OBJECT
public:
    explicit MVUpdater(QObject* parent = nullptr);
    ~MVUpdater() override;

    static MVUpdater* sharedMVUpdater();
    // The shared updater, its sandboxed flag set to the argument.
    static MVUpdater* sharedUpdaterForSandboxedApp(bool sandboxed);

    // The feed request: the address with the query items of info (any query
    // of its own dropped). Raises "Wrong URL for updater %@" for an address
    // that is no URL.
    static QUrl urlByAddingParameters(const QString& address);
    static QUrl urlByAddingParameters(const QString& address, const MVUpdaterRequestInfo& info);
    // SHA-1 of the hardware address as 40 lower-case hex digits; empty
    // without an address.
    static QString hashedMACAddress();
    static QString hashedMACAddress(const std::optional<QByteArray>& address);
    // True when the application in that folder cannot be replaced in place:
    // the folder is not an application folder named "Quorvane" holding
    // bin/quorvane, it is not signed, or it lies under /usr.
    static bool isTranslocatedURL(const QString& applicationFolder);

    MVUpdaterEnvironment& environment() { return m_environment; }

    // Menu action: a check the user follows.
    void checkForUpdates();
    void checkForUpdatesInBackground();
    // The throttled background check that asks for consent once.
    void eventuallyCheckForUpdatesInBackground();
    void checkForUpdatesAndNotify(bool notify);

    void releaseControllerDidFinishLoading(MVUpdaterReleaseController* controller) override;
    void releaseControllerDidFailToLoadWithError(MVUpdaterReleaseController* controller,
                                                 const qv::Error& error) override;

    bool canRunAutoupdate() const;
    bool isAutomaticallyUpdating() const;
    QString updateButtonTitleForUpdateAlert(MVUpdateAlertController* alert) override;
    void updateAlertFinishedWithChoice(MVUpdateAlertController* alert, qint32 choice) override;
    void showUpdatePanel();
    // The error alert, only while verbose.
    void showUpdateErrorAlertWithInfo(const QString& info);

    // Downloads the newest release, or opens the download page when this
    // application cannot be replaced in place.
    void beginDownload();
    // Every failure and every cancel ends here; the update's download
    // folder is removed with everything in it.
    void abandonUpdate();

    // Download and unpacking. The transfer runs on the updater's download
    // queue (one at a time) and hands every change to the main thread,
    // waiting for it; each download gets a new folder of its own.
    void cancelDownload();
    void startDownloadTask();
    // A new private folder in "TessarineDownloads" of the temporary folder;
    // empty (and logged) when it cannot be made safely.
    QString temporaryDownloadDirectory();
    void downloadErrorOccurred(const qv::Error& error);
    void mountDownload();
    void extractorDidFinish(MVUpdateExtractor* extractor) override;
    void extractorDidFail(MVUpdateExtractor* extractor) override;
    // "50% downloaded."; empty without a known total.
    static QString progressStatusText(qint64 written, qint64 expected);
    // The name a download is saved under: the server's suggestion (or the
    // address's last component) reduced to a plain file name, without a
    // last ".txt".
    static QString downloadFileName(const QByteArray& contentDisposition, const QUrl& url);

    // Installs the unpacked release and relaunches: only a folder named
    // after the bundle, validly signed with the key this program trusts,
    // whose signed build is newer than the running one, replaces the
    // running application.
    void installAndRestart();
    // The new application in the download folder, or empty.
    QString downloadedApplicationPath();
    // The first item below the folder (hidden ones skipped) named name.
    static QString findAppName(const QString& name, const QString& volume);
    // Posts the notification, starts the relaunch job and quits. When the
    // job cannot be started the application goes on running.
    void restartCurrentApplication();
    // What the notification carries as its object.
    qv::ObjectPtr notificationObject() const { return m_notificationObject; }

    bool updateInProgress() const { return m_updateInProgress; }
    bool verbose() const { return m_verbose; }
    bool sandboxed() const { return m_sandboxed; }
    void setSandboxed(bool sandboxed) { m_sandboxed = sandboxed; }
    bool logUpdateXML() const { return m_logUpdateXML; }
    void setLogUpdateXML(bool log) { m_logUpdateXML = log; }
    MVUpdaterReleasePtr newestRelease() const { return m_newestRelease; }
    void setNewestRelease(const MVUpdaterReleasePtr& release) { m_newestRelease = release; }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    void setUpdateInProgress(bool inProgress) { m_updateInProgress = inProgress; }
    QString downloadPath() const { return m_downloadPath; }
    void setDownloadPath(const QString& path) { m_downloadPath = path; }
    MVUpdateExtractorPtr extractor() const { return m_extractor; }
    bool isDownloading() const { return m_urlTask != nullptr; }
    MVUpdaterReleaseController* releaseController() const { return m_releaseController; }
    MVUpdateAlertController* updateAlertController() const { return m_updateAlertController; }
    MVUpdaterStatusPanelController* statusPanelController() const { return m_statusPanelController; }

    // The throttle of background checks.
    static constexpr double kBackgroundCheckInterval = 43200;

private:
    friend struct MVDownloadTask;
    void closeStatusPanel();
    void cancelTransfer();
    bool isCurrentTask(const MVDownloadTask* task) const { return m_urlTask.get() == task; }
    void downloadProgressed(qint64 written, qint64 expected);
    void downloadFinished(const QString& path);

    MVUpdaterEnvironment m_environment;
    bool m_updateInProgress = false;
    bool m_verbose = false;
    bool m_sandboxed = false;
    bool m_logUpdateXML = false;
    MVUpdaterReleasePtr m_newestRelease;
    QPointer<MVUpdaterReleaseController> m_releaseController;
    QPointer<MVUpdateAlertController> m_updateAlertController;
    QPointer<MVUpdaterStatusPanelController> m_statusPanelController;
    std::shared_ptr<struct MVDownloadTask> m_urlTask;
    QString m_downloadPath;
    QString m_downloadFolder; // the current update's, made by startDownloadTask
    MVUpdateExtractorPtr m_extractor;
    qv::ObjectPtr m_notificationObject;
};
