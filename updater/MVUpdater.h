#pragma once

#include "MVUpdateAlertController.h"
#include "MVUpdaterRelease.h"
#include "MVUpdaterReleaseController.h"
#include "MVUpdaterStatusPanelController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class MVBundle;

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

// What the updater reaches outside itself; tests replace parts of it.
struct MVUpdaterEnvironment
{
    // The folder that holds bin/quorvane of the running program.
    QString applicationFolder;
    std::function<void()> beep;
    std::function<bool(const QUrl&)> openURL;
    std::function<void()> requestAttention;

    static MVUpdaterEnvironment standard();
};

// The software updater: checks the release feed, offers a newer release and
// hands the user's choice on. One per process (sharedMVUpdater); tests may
// make their own. All of it runs on the main thread.
class MVUpdater : public QObject,
                  public MVUpdaterReleaseControllerDelegate,
                  public MVUpdateAlertControllerDelegate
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
    // Every failure and every cancel ends here.
    void abandonUpdate();

    bool updateInProgress() const { return m_updateInProgress; }
    bool verbose() const { return m_verbose; }
    bool sandboxed() const { return m_sandboxed; }
    void setSandboxed(bool sandboxed) { m_sandboxed = sandboxed; }
    bool logUpdateXML() const { return m_logUpdateXML; }
    void setLogUpdateXML(bool log) { m_logUpdateXML = log; }
    MVUpdaterReleasePtr newestRelease() const { return m_newestRelease; }
    MVUpdaterReleaseController* releaseController() const { return m_releaseController; }
    MVUpdateAlertController* updateAlertController() const { return m_updateAlertController; }
    MVUpdaterStatusPanelController* statusPanelController() const { return m_statusPanelController; }

    // The throttle of background checks.
    static constexpr double kBackgroundCheckInterval = 43200;

signals:
    // A download is about to start for the newest release.
    void downloadRequested();

private:
    void finishCheck();
    void closeStatusPanel();

    MVUpdaterEnvironment m_environment;
    bool m_updateInProgress = false;
    bool m_verbose = false;
    bool m_sandboxed = false;
    bool m_logUpdateXML = false;
    MVUpdaterReleasePtr m_newestRelease;
    QPointer<MVUpdaterReleaseController> m_releaseController;
    QPointer<MVUpdateAlertController> m_updateAlertController;
    QPointer<MVUpdaterStatusPanelController> m_statusPanelController;
};
