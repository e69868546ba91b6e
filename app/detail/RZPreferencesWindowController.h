#pragma once

#include <core/operations/RZCAuthorizeWebViewController.h>
#include <core/searches/RZCAudioPlayer.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

class MVToolbar;
class MVToolbarItem;
class QComboBox;
class QLabel;
class QMainWindow;
class QTableWidget;
class QWidget;
class RZCAccount;
class RZCAccountManager;
class RZExcludedUsersPanelController;

namespace qv {
class Timer;
}

inline const QString kRZLastSelectedPreferencesPaneKey = QStringLiteral("lastSelectedPreferencesPane");
inline const QString kRZPreferencesToolbarIdentifier = QStringLiteral("PreferencesToolbarIdentifier");

// The preferences window: five panes (General, Accounts, Notifications,
// Events, Advanced) chosen from an exclusive tool bar, controls bound to the
// settings, and from the first load of the window on, a watch of the 18
// synchronised settings that tells the cloud synchroniser once, 1 s after
// the last change. The Accounts pane (RZPreferencesAccounts.cpp) lists the
// accounts and runs the sign-in; the General pane opens the excluded-sellers
// sheet. One shared instance for the life of the process. Main thread.
class RZPreferencesWindowController : public QObject
{
    Q_OBJECT
public:
    enum PaneTag : qint64
    {
        General = 0,
        Accounts = 1,
        Notifications = 2,
        CalendarEvents = 3,
        Advanced = 4
    };

    // Made on first request, kept until the process ends.
    static RZPreferencesWindowController* sharedPreferencesWindowController();
    // Tests: destroys the shared one (and its window); the next call makes a
    // new one. Main thread.
    static void forgetSharedInstance();
    ~RZPreferencesWindowController() override;

    // Shows the window (loading it on first use) and brings it to the front.
    void showWindow(QObject* sender);
    // The window, loaded on first use (set-up runs then, once).
    QMainWindow* window();
    bool isWindowLoaded() const { return m_awakeFromNibDone; }

    // Panes.
    void selectDefaultToolbarItem();
    void selectAccountsToolbarItem();
    bool selectToolbarItemWithTag(qint64 tag);
    void selectPreviousPreferencePane();
    void toolbarIconClicked(MVToolbarItem* item);
    QWidget* viewForTag(qint64 tag) const;
    static QStringList allToolbarItemIdentifiers();
    MVToolbar* toolbar() const { return m_toolbar; }
    // The pane shown now (none before the window loaded).
    QWidget* currentPane() const;

    // Popups and labels.
    void updateSitePopup();
    void updateCountryPopup();
    void updateDeleteExpiredFavoritesPopup();
    void updateAlertTimePopup();
    void updateSoundsPopup();
    void updateCalendarPopupButton();
    void updateMarkAsReadTimeIntervalLabel();
    QString markAsReadTimeIntervalLabel() const { return m_markAsReadTimeIntervalLabel; }
    void sitePopupChanged();
    void countryPopupChanged();
    void calendarPopupButtonAction();
    void calendarEventSoundPopupButtonAction();
    void outbidOrItemWonCheckboxAction();

    // Quiet hours as times of day ("22:00:00" / "08:00:00" when unset).
    QDateTime notificationSleepStartTime() const;
    void setNotificationSleepStartTime(const QDateTime& time);
    QDateTime notificationSleepEndTime() const;
    void setNotificationSleepEndTime(const QDateTime& time);

    // The synchronised settings and their notice.
    static QStringList defaultKeysToObserve();
    void postCloudPreferencesChangedLocallyNotification();

    // ---- Accounts (RZPreferencesAccounts.cpp) ----
    void reloadAccountsFromAccountsManager();
    QList<std::shared_ptr<RZCAccount>> accounts() const { return m_accounts; }
    QTableWidget* accountsTableView() const;
    void addAccount();
    void removeAccount();
    void makeDefault();
    void refreshToken();
    void addAccountWithAuthorizeWebView();
    void updateTokenForAccount(const std::shared_ptr<RZCAccount>& account);
    void authorizeWebViewControllerDidCancel(RZCAuthorizeWebViewControllerProtocol* controller);
    void authorizeWebViewController(RZCAuthorizeWebViewControllerProtocol* controller,
                                    const std::shared_ptr<const MVERTokenCredentials>& credentials,
                                    const std::shared_ptr<EBayUserType>& userType);
    // The icon resource of an account's row.
    static QString accountIconName(const RZCAccount& account, bool selected);
    void updateSubviewsInRow(int row, bool selected);
    // Told of every beep of the pane (tests); the system beep sounds as well.
    static void setBeepObserver(std::function<void()> observer);
    // The application's account manager; null without one.
    static std::shared_ptr<RZCAccountManager> accountManager();

    // ---- Excluded sellers ----
    void showExcludedUsersPanel();
    void updateExcludedUsersTextField();
    QLabel* excludedUsersTextField() const;
    RZExcludedUsersPanelController* excludedUsersPanelController() const { return m_excludedUsersPanel.get(); }

private:
    RZPreferencesWindowController();
    void windowDidLoad();
    void setupToolbar();
    void showPane(qint64 tag, bool animate);
    QWidget* makeGeneralView();
    QWidget* makeAccountView();
    QWidget* makeNotificationsView();
    QWidget* makeCalendarEventsView();
    QWidget* makeAdvancedView();
    void observeDefaultKeys();
    void defaultsDidChange();
    QVariantMap watchedValues() const;
    void accountSelectionChanged();

    QMainWindow* m_window = nullptr;
    MVToolbar* m_toolbar = nullptr;
    bool m_awakeFromNibDone = false;
    QString m_markAsReadTimeIntervalLabel;

    QPointer<QWidget> m_generalView, m_accountView, m_notificationsView, m_calendarEventsView, m_advancedView;
    QPointer<QComboBox> m_sitePopup, m_countryPopup, m_deleteExpiredPopup, m_alertTimePopup, m_calendarPopup,
        m_soundsPopup;
    QPointer<QLabel> m_markAsReadLabel;
    QPointer<QLabel> m_excludedUsersTextField;
    QPointer<QTableWidget> m_accountsTable;

    QList<std::shared_ptr<RZCAccount>> m_accounts;
    std::shared_ptr<RZCAuthorizeWebViewControllerDelegate> m_signInDelegate;
    std::unique_ptr<RZExcludedUsersPanelController> m_excludedUsersPanel;
    RZCAudioPlayerPtr m_soundPreview;

    bool m_watching = false;
    QVariantMap m_watchedValues;
    qv::Timer* m_cloudNoticeTimer = nullptr;
    qv::Timer* m_subscriptionTimer = nullptr;
};
