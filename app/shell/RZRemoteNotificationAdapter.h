#pragma once

#include <platform/Error.h>
#include <platform/NotificationCenter.h>
#include <platform/Operation.h>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>

class QWidget;
class RZAppDelegate;
class RZDesktopNotifications;

inline const QString kRZNotificationDeviceTokenKey = QStringLiteral("notificationDeviceToken");
// Set once a failed registration was shown, cleared by a successful one: a
// failure that repeats at every start is told once, then only logged.
inline const QString kRZPushRegistrationFailureShownKey = QStringLiteral("pushRegistrationFailureShown");
// Where pushes come in: Linux has no push service, so payloads (the JSON of
// the cloud's push) are handed to this D-Bus method of the program's session
// object, by the demo and by tests.
inline const QString kRZPushBusService = QStringLiteral("com.quorvane.Quorvane");
inline const QString kRZPushBusPath = QStringLiteral("/com/quorvane/Quorvane/Push");
inline const QString kRZPushBusInterface = QStringLiteral("com.quorvane.Quorvane.Push");

// The bid and buy-it-now panels open for an item, as pushes need them (the
// panels install the real one; none installed: no panel is open).
class RZOpenPurchasePanels
{
public:
    virtual ~RZOpenPurchasePanels();
    // The window of the item's open place-bid panel; null when none.
    virtual QWidget* placeBidWindowForItemID(const QString& itemID) = 0;
    // Fetches the item again, as the panel's update button does.
    virtual void refreshPlaceBidPanelForItemID(const QString& itemID) = 0;
    // The window of the item's open buy-it-now panel; null when none.
    virtual QWidget* buyItNowWindowForItemID(const QString& itemID) = 0;

    static std::shared_ptr<RZOpenPurchasePanels> installed();
    static void install(std::shared_ptr<RZOpenPurchasePanels> panels);
};

// Push notifications in the application: registration (a random device
// token, kept in "notificationDeviceToken" and handed to the synchroniser),
// and what a received push does: while the program is active an alert
// ("Show"/"Cancel") and the sound, otherwise a desktop notification whose
// click brings the window up and selects the item. An open bid or buy-it-now
// panel for the item takes precedence. A child of the application delegate.
// Main thread.
class RZRemoteNotificationAdapter : public QObject
{
    Q_OBJECT
public:
    explicit RZRemoteNotificationAdapter(RZAppDelegate* delegate);
    ~RZRemoteNotificationAdapter() override;

    // The delegate's handler, made on first use.
    static RZRemoteNotificationAdapter* forDelegate(RZAppDelegate* delegate);

    // Launch: a payload of a notification click that started the program is
    // handled once the window is up (item only); registration as at any start.
    void handleRemoteNotificationsForApplicationDidFinishLaunching(const QVariantMap& launchPayload = {});
    // Registers again at every "RZCSynchronizerDidEnable".
    void registerForRemoteNotification();
    // Asks the push source for a token (the session object on the bus).
    void registerForRemoteNotifications();

    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken);
    void applicationDidFailToRegisterForRemoteNotificationsWithError(const qv::Error& error);
    void applicationDidReceiveRemoteNotification(const QVariantMap& payload);
    void userNotificationCenterDidActivateNotification(const QVariantMap& userInfo);
    void handleReceiveRemoteNotification(const QVariantMap& payload, bool showAlert, bool showItem, bool playSound);
    bool shouldShowAlertAndPlaySoundForRemoteNotification(const QVariantMap& payload);
    void selectItemWithID(const QString& itemID);
    // The pushed item's news reaches the stages through My eBay: the
    // accounts that bid on it (else the default one) refresh theirs now.
    void refreshMyEbayForRemoteNotification(const QVariantMap& payload);

    // A payload as the bus method gets it: a JSON object; false when it is
    // none. Answers at once: the payload is handled afterwards on the event
    // loop, so an alert it shows does not hold the sender's call open.
    bool receivePayloadJSON(const QByteArray& json);

    // Tests: whether the program counts as active (default: the application's state).
    void setApplicationActiveQuery(std::function<bool()> query) { m_isActive = std::move(query); }
    RZDesktopNotifications* desktopNotifications() const { return m_notifications; }

signals:
    // After selectItemWithID() asked the source list and the item list.
    void itemSelected(const QString& itemID, const QString& stage);

private:
    RZAppDelegate* m_delegate;
    RZDesktopNotifications* m_notifications = nullptr;
    QObject* m_busObject = nullptr;
    std::function<bool()> m_isActive;
    bool m_observing = false;
    // The item a push selected, and the stage it was selected in: when a
    // refresh moves it while it stays selected, the selection follows it.
    QString m_followedItemID;
    QString m_followedStage;
    bool m_followCheckQueued = false;
    void followSelectedItemSoon();
    void followSelectedItem();
    // The refreshes that were under way when a push came, by account.
    QList<std::pair<std::weak_ptr<qv::Operation>, QString>> m_runsBeforePush;
    void operationEnded(const qv::Notification& n);
    void askMyEbayAgainAfter(const qv::OperationPtr& run, const QString& accountID);
};
