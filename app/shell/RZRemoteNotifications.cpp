/*
 * Takes push payloads from a D-Bus method or a notification click and turns them into a sound, an
 * alert, a desktop notification or a selected item. Registration starts when the synchroniser is
 * enabled: an object and a name go on the session bus, then a random token is stored and passed to
 * the synchroniser. A received payload is queued, then handled by whether the application is
 * active. Clicks and active pushes meet in handleReceiveRemoteNotification(), where an open
 * purchase panel for the item overrides alert, sound and selection. The installed panels are
 * process-wide state behind a mutex.
 */
#include "RZRemoteNotifications.h"

#include "QuorvaneApplication.h"
#include "RZAppDelegate.h"
#include "RZDesktopNotifications.h"
#include "RZItemListController.h"
#include "RZPushBusObject.h"
#include "RZSourceListController.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/searches/RZCAppNotifications.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/Clock.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWidget>
#include <mutex>

namespace {

const qsizetype kTokenBytes = 32;

std::mutex& panelsMutex()
{
    static std::mutex m;
    return m;
}

// Callers hold panelsMutex() for as long as they use the returned reference.
std::shared_ptr<RZOpenPurchasePanels>& panelsSlot()
{
    static std::shared_ptr<RZOpenPurchasePanels> panels;
    return panels;
}

void bringToFront(QWidget* window)
{
    // Only for a minimised window: on a maximised one showNormal() would drop the maximised state.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

// The kept token, or a new random one.
QByteArray deviceToken()
{
    const QByteArray stored =
        QByteArray::fromHex(qv::UserDefaults::standard().stringForKey(kRZNotificationDeviceTokenKey).toLatin1());
    // 32 bytes are stored as 64 hex digits. A missing key decodes to no bytes and fails this
    // check, as does a shortened value, so a new token is made; it is stored only once
    // registration succeeds.
    if (stored.size() == kTokenBytes)
        return stored;
    QByteArray token(kTokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(token.begin(), token.end());
    return token;
}

} // namespace

RZOpenPurchasePanels::~RZOpenPurchasePanels() = default;

std::shared_ptr<RZOpenPurchasePanels> RZOpenPurchasePanels::installed()
{
    std::lock_guard lock(panelsMutex());
    // The copy keeps the panels alive for the caller even if install() replaces them meanwhile;
    // the lock covers the pointer, not calls made through it.
    return panelsSlot();
}

void RZOpenPurchasePanels::install(std::shared_ptr<RZOpenPurchasePanels> panels)
{
    std::lock_guard lock(panelsMutex());
    panelsSlot() = std::move(panels);
}

RZRemoteNotifications::RZRemoteNotifications(RZAppDelegate* delegate) : QObject(delegate), m_delegate(delegate)
{
    setObjectName(QStringLiteral("RZRemoteNotifications"));
    m_isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    m_notifications = new RZDesktopNotifications(this);
    connect(m_notifications, &RZDesktopNotifications::activated, this,
            [this](const QVariantMap& userInfo) { userNotificationCenterDidActivateNotification(userInfo); });
}

RZRemoteNotifications::~RZRemoteNotifications()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_busObject) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kRZPushBusPath);
    }
}

RZRemoteNotifications* RZRemoteNotifications::forDelegate(RZAppDelegate* delegate)
{
    // The constructor makes the delegate the parent, so the object made below is what the next
    // call finds here.
    if (auto* existing = delegate->findChild<RZRemoteNotifications*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new RZRemoteNotifications(delegate);
}

void RZRemoteNotifications::handleRemoteNotificationsForApplicationDidFinishLaunching(const QVariantMap& launchPayload)
{
    if (!launchPayload.isEmpty()) {
        // A click started us: the item is selected once the window is up.
        qv::Timer::singleShot(0, this, [this, launchPayload] { userNotificationCenterDidActivateNotification(launchPayload); });
    }
    registerForRemoteNotification();
}

void RZRemoteNotifications::registerForRemoteNotification()
{
    // A second observer would run the registration twice for one enabling.
    if (m_observing)
        return;
    m_observing = true;
    qv::NotificationCenter::defaultCenter().addObserver(this, kRZCSynchronizerDidEnableNotification, nullptr,
                                                        [this](const qv::Notification&) {
                                                            registerForRemoteNotifications();
                                                        });
}

void RZRemoteNotifications::registerForRemoteNotifications()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        applicationDidFailToRegisterForRemoteNotificationsWithError(qv::Error::withDescription(
            QStringLiteral("RZRemoteNotifications"), 1, tr("There is no session bus to receive notifications on.")));
        return;
    }
    if (!m_busObject)
        m_busObject = new RZPushBusObject([this](const QByteArray& json) { return receivePayloadJSON(json); }, this);
    // This runs again at every enabling of the synchroniser, so an object already at the path
    // counts as ready instead of being registered a second time.
    const bool objectReady =
        bus.objectRegisteredAt(kRZPushBusPath) == m_busObject ||
        bus.registerObject(kRZPushBusPath, m_busObject, QDBusConnection::ExportScriptableSlots);
    // The object goes up before the name is claimed, so a sender that sees the name appear finds
    // the method behind it. A name this connection already owns is recognised by its unique name,
    // such as :1.42.
    const bool nameReady = objectReady && bus.interface() &&
                           (bus.interface()->serviceOwner(kRZPushBusService).value() == bus.baseService() ||
                            bus.registerService(kRZPushBusService));
    if (!objectReady || !nameReady) {
        applicationDidFailToRegisterForRemoteNotificationsWithError(qv::Error::withDescription(
            QStringLiteral("RZRemoteNotifications"), 2,
            tr("Notifications cannot be received: the name %1 is taken on the session bus.").arg(kRZPushBusService)));
        return;
    }
    const QByteArray token = deviceToken();
    // As the system's callback would: later, on the main thread.
    QMetaObject::invokeMethod(
        this, [this, token] { applicationDidRegisterForRemoteNotificationsWithDeviceToken(token); },
        Qt::QueuedConnection);
}

void RZRemoteNotifications::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken)
{
    const QString hex = QString::fromLatin1(deviceToken.toHex());
    auto& defaults = qv::UserDefaults::standard();
    if (hex.isEmpty()) {
        defaults.removeObjectForKey(kRZNotificationDeviceTokenKey);
        return;
    }
    if (const auto synchronizer = m_delegate->synchronizer())
        synchronizer->addNotificationID(hex);
    // Stored even without a synchroniser, so the next registration offers the same token again.
    defaults.setString(hex, kRZNotificationDeviceTokenKey);
}

void RZRemoteNotifications::applicationDidFailToRegisterForRemoteNotificationsWithError(const qv::Error& error)
{
    MVLog("Error in registration for Push Notifications. Error: %@", error.localizedDescription());
    MVRunAlertPanel(MVLocalizedString(QStringLiteral("Notifications are not available")), error.localizedDescription(),
                    MVLocalizedString(QStringLiteral("OK")), QString(), QString());
    // With the key gone, the next successful registration draws a new random token.
    qv::UserDefaults::standard().removeObjectForKey(kRZNotificationDeviceTokenKey);
}

bool RZRemoteNotifications::receivePayloadJSON(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON is not enough: [1] parses but is refused, while {} passes as an empty payload.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        MVLog("Push payload ignored: not a JSON object");
        return false;
    }
    QMetaObject::invokeMethod(
        this, [this, payload = document.object().toVariantMap()] { applicationDidReceiveRemoteNotification(payload); },
        Qt::QueuedConnection);
    return true;
}

void RZRemoteNotifications::applicationDidReceiveRemoteNotification(const QVariantMap& payload)
{
    if (m_isActive && m_isActive()) {
        handleReceiveRemoteNotification(payload, true, true, true);
        return;
    }
    // In the background the desktop shows it; a click comes back as activated().
    RZCAppNotifications::sharedRZCAppNotifications()->parseReceiveRemoteNotification(
        payload, false, [this, payload](const QVariantMap&, const QString& title, const QString& message) {
            // The whole payload goes along, not the parsed user info, because a click sends it
            // through handleReceiveRemoteNotification(), which looks for the item under the
            // payload's "userInfo".
            m_notifications->deliverNotification(title, message, payload);
        });
}

void RZRemoteNotifications::userNotificationCenterDidActivateNotification(const QVariantMap& userInfo)
{
    // The main window comes up first, so that a purchase panel raised by the next call can end up
    // above it.
    if (QWidget* window = m_delegate->window())
        bringToFront(window);
    handleReceiveRemoteNotification(userInfo, false, true, false);
}

void RZRemoteNotifications::handleReceiveRemoteNotification(const QVariantMap& payload, bool showAlert, bool showItem,
                                                            bool playSound)
{
    // Asked once and kept, since the question itself may raise a panel and refresh it.
    const bool shouldShow = shouldShowAlertAndPlaySoundForRemoteNotification(payload);
    // The callback borrows this call's locals by reference, so it must run before the parser
    // returns.
    RZCAppNotifications::sharedRZCAppNotifications()->parseReceiveRemoteNotification(
        payload, shouldShow && playSound,
        [&](const QVariantMap& userInfo, const QString& title, const QString& message) {
            // Preset to Show, so a click, which comes without an alert, selects the item at once.
            // With an open bid panel shouldShow is false: no alert, no sound, and the preset
            // answer selects nothing.
            qint64 answer = MVAlertFirstButtonReturn;
            if (showAlert && shouldShow)
                answer = MVRunAlertPanel(title, QStringLiteral("%@"), MVLocalizedString(QStringLiteral("Show")),
                                         MVLocalizedString(QStringLiteral("Cancel")), QString(), message);
            if (showItem && answer == MVAlertFirstButtonReturn && shouldShow)
                selectItemWithID(userInfo.value(QStringLiteral("itemID")).toString());
        });
}

// Answers no when a purchase panel is open for the item, and brings that panel forward as a side
// effect. The bid panel is asked first, so it wins when both are open. Without installed panels or
// an item ID the answer is yes.
bool RZRemoteNotifications::shouldShowAlertAndPlaySoundForRemoteNotification(const QVariantMap& payload)
{
    const QString itemID =
        payload.value(QStringLiteral("userInfo")).toMap().value(QStringLiteral("itemID")).toString();
    const auto panels = RZOpenPurchasePanels::installed();
    if (!panels || itemID.isEmpty())
        return true;
    if (QWidget* bid = panels->placeBidWindowForItemID(itemID)) {
        if (!bid->isActiveWindow())
            bringToFront(bid);
        panels->refreshPlaceBidPanelForItemID(itemID);
        return false;
    }
    if (QWidget* buy = panels->buyItNowWindowForItemID(itemID)) {
        if (!buy->isActiveWindow())
            bringToFront(buy);
        return false;
    }
    return true;
}

void RZRemoteNotifications::selectItemWithID(const QString& itemID)
{
    QString stage;
    if (const auto favorites = m_delegate->favoritesManager()) {
        const QString found = favorites->stageForStorageKey(itemID);
        stage = found;
        for (const QString& known : RZCFavoritesManager::allFavoriteStages())
            if (known == found)
                stage = known;
    }
    // The stage goes before the item, so the source list has been told where to look when the item
    // list is asked. The stage is empty without a favourites manager.
    if (const auto sourceList = m_delegate->sourceListController())
        sourceList->setSelectedFavoriteStage(stage);
    if (auto* main = qobject_cast<RZMainWindow*>(m_delegate->window()))
        if (RZItemListController* list = main->itemListController())
            list->setSelectedItemWithID(itemID);
    emit itemSelected(itemID, stage);
}
