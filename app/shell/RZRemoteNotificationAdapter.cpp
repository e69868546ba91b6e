/*
 * Receives pushes over the session bus and turns them into an alert, a desktop notification or a
 * selected item. Once the synchronizer reports that notifications are enabled, a bus object and
 * name are registered and a device token is handed to the synchronizer. An arriving payload first
 * has the My eBay lists refreshed, then goes to an alert when the program is active or to the
 * desktop when it is not; a click there comes back with the same payload. The item selected last
 * is remembered with its stage, so that the selection can follow it when the favourites change.
 * Much of the work is queued to a later pass of the event loop.
 */
#include "RZRemoteNotificationAdapter.h"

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
#include <core/items/RZCItem.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCGetMyeBayBuyingOperation.h>
#include <core/operations/RZCOperationManager.h>
#include <MVKit/MVNSOperation.h>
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
#include <QMessageBox>
#include <QRandomGenerator>
#include <QWidget>
#include <mutex>

namespace {

// Compared with the decoded bytes; as stored hex text the token has 64 characters.
const qsizetype kTokenBytes = 32;

// Guards the slot below. Both are function statics, made on first use, so they do not depend on
// the order in which other statics are set up.
std::mutex& panelsMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<RZOpenPurchasePanels>& panelsSlot()
{
    static std::shared_ptr<RZOpenPurchasePanels> panels;
    return panels;
}

void bringToFront(QWidget* window)
{
    // show() alone leaves a minimized window minimized, so it is restored first. Raising changes
    // the stacking order, and activating asks for the keyboard focus.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

// The kept token, or a new random one.
QByteArray deviceToken()
{
    // A stored text that does not decode to exactly 32 bytes counts as no token. The new token is
    // not stored here: that happens when the registration is reported as done.
    const QByteArray stored =
        QByteArray::fromHex(qv::UserDefaults::standard().stringForKey(kRZNotificationDeviceTokenKey).toLatin1());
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
    // The caller gets its own shared pointer, so the panels stay alive while it uses them even if
    // install() replaces them meanwhile.
    std::lock_guard lock(panelsMutex());
    return panelsSlot();
}

void RZOpenPurchasePanels::install(std::shared_ptr<RZOpenPurchasePanels> panels)
{
    std::lock_guard lock(panelsMutex());
    panelsSlot() = std::move(panels);
}

// The delegate becomes the parent, which both ends the adapter's life with it and lets
// forDelegate() find the adapter again. The observers added here use this object and are removed
// in the destructor.
RZRemoteNotificationAdapter::RZRemoteNotificationAdapter(RZAppDelegate* delegate) : QObject(delegate), m_delegate(delegate)
{
    setObjectName(QStringLiteral("RZRemoteNotificationAdapter"));
    m_isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    m_notifications = new RZDesktopNotifications(this);
    connect(m_notifications, &RZDesktopNotifications::activated, this,
            [this](const QVariantMap& userInfo) { userNotificationCenterDidActivateNotification(userInfo); });
    auto& center = qv::NotificationCenter::defaultCenter();
    for (const QString& name : {kRZCFavoritesManagerFavoriteDidChangeStage, kRZCFavoritesManagerFavoritesDidChange})
        center.addObserver(this, name, nullptr, [this](const qv::Notification&) { followSelectedItemSoon(); });
    center.addObserver(this, MVNSNotificationOperation_ended, nullptr,
                       [this](const qv::Notification& n) { operationEnded(n); });
}

RZRemoteNotificationAdapter::~RZRemoteNotificationAdapter()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // A bus object exists only if a registration got as far as making one. The path is given up
    // here, before the object itself is deleted as a child.
    if (m_busObject) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kRZPushBusPath);
    }
}

// Gives one adapter for each delegate: a direct child of this type is reused, and a new one is
// made only when there is none.
RZRemoteNotificationAdapter* RZRemoteNotificationAdapter::forDelegate(RZAppDelegate* delegate)
{
    if (auto* existing = delegate->findChild<RZRemoteNotificationAdapter*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new RZRemoteNotificationAdapter(delegate);
}

void RZRemoteNotificationAdapter::handleRemoteNotificationsForApplicationDidFinishLaunching(const QVariantMap& launchPayload)
{
    if (!launchPayload.isEmpty()) {
        // A click started us: the item is selected once the window is up.
        qv::Timer::singleShot(0, this, [this, launchPayload] { userNotificationCenterDidActivateNotification(launchPayload); });
    }
    registerForRemoteNotification();
}

// Nothing is put on the bus yet, that waits for the synchronizer's notice. The flag keeps a second
// call from adding a second observer, which would register twice for one notice.
void RZRemoteNotificationAdapter::registerForRemoteNotification()
{
    if (m_observing)
        return;
    m_observing = true;
    qv::NotificationCenter::defaultCenter().addObserver(this, kRZCSynchronizerDidEnableNotification, nullptr,
                                                        [this](const qv::Notification&) {
                                                            registerForRemoteNotifications();
                                                        });
}

// May run again for a later notice: the object and the name are first checked for being ours
// already, since registering an object at a path in use fails.
void RZRemoteNotificationAdapter::registerForRemoteNotifications()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        applicationDidFailToRegisterForRemoteNotificationsWithError(qv::Error::withDescription(
            QStringLiteral("RZRemoteNotificationAdapter"), 1, tr("There is no session bus to receive notifications on.")));
        return;
    }
    if (!m_busObject)
        m_busObject = new RZPushBusObject([this](const QByteArray& json) { return receivePayloadJSON(json); }, this);
    const bool objectReady =
        bus.objectRegisteredAt(kRZPushBusPath) == m_busObject ||
        bus.registerObject(kRZPushBusPath, m_busObject, QDBusConnection::ExportScriptableSlots);
    // The name is claimed after the object is in place, so that a sender who sees the name can
    // already reach the object. bus.baseService() is this connection's own unique name; if it owns
    // the service, there is nothing left to claim.
    const bool nameReady = objectReady && bus.interface() &&
                           (bus.interface()->serviceOwner(kRZPushBusService).value() == bus.baseService() ||
                            bus.registerService(kRZPushBusService));
    if (!objectReady || !nameReady) {
        applicationDidFailToRegisterForRemoteNotificationsWithError(qv::Error::withDescription(
            QStringLiteral("RZRemoteNotificationAdapter"), 2,
            tr("Notifications cannot be received: the name %1 is taken on the session bus.").arg(kRZPushBusService)));
        return;
    }
    const QByteArray token = deviceToken();
    // As the system's callback would: later, on the main thread.
    QMetaObject::invokeMethod(
        this, [this, token] { applicationDidRegisterForRemoteNotificationsWithDeviceToken(token); },
        Qt::QueuedConnection);
}

void RZRemoteNotificationAdapter::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const QByteArray& deviceToken)
{
    const QString hex = QString::fromLatin1(deviceToken.toHex());
    auto& defaults = qv::UserDefaults::standard();
    // A success forgets that a failure was shown, so a later failure is told to the user again.
    defaults.removeObjectForKey(kRZPushRegistrationFailureShownKey);
    // An empty token means there is none: the stored one is removed and the synchronizer is given
    // nothing.
    if (hex.isEmpty()) {
        defaults.removeObjectForKey(kRZNotificationDeviceTokenKey);
        return;
    }
    if (const auto synchronizer = m_delegate->synchronizer())
        synchronizer->addNotificationID(hex);
    // Stored so that deviceToken() finds it at the next registration and the same ID is used
    // again.
    defaults.setString(hex, kRZNotificationDeviceTokenKey);
}

void RZRemoteNotificationAdapter::applicationDidFailToRegisterForRemoteNotificationsWithError(const qv::Error& error)
{
    MVLog("Error in registration for Push Notifications. Error: %@", error.localizedDescription());
    auto& defaults = qv::UserDefaults::standard();
    // With the stored token gone, the next successful registration makes a new random one.
    defaults.removeObjectForKey(kRZNotificationDeviceTokenKey);
    if (defaults.boolForKey(kRZPushRegistrationFailureShownKey))
        return; // told before; the log keeps the reason
    defaults.setBool(true, kRZPushRegistrationFailureShownKey);
    // Not a modal alert: its nested event loop would run the rest of the
    // launch (refreshes, searches) inside it. A window that stays until
    // closed, over the main window.
    const QString title = MVLocalizedString(QStringLiteral("Notifications are not available"));
    auto* alert = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok,
                                  m_delegate ? m_delegate->window() : nullptr);
    alert->setInformativeText(error.localizedDescription());
    alert->setObjectName(QStringLiteral("pushRegistrationFailedAlert"));
    alert->setWindowModality(Qt::NonModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}

// Runs inside the sender's bus call. The payload is handled later, because an alert opened here
// would hold back the reply until the user answers it. True therefore means that the text was a
// JSON object, not that it has been handled; a JSON array such as [1] gives false.
bool RZRemoteNotificationAdapter::receivePayloadJSON(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        MVLog("Push payload ignored: not a JSON object");
        return false;
    }
    QMetaObject::invokeMethod(
        this, [this, payload = document.object().toVariantMap()] { applicationDidReceiveRemoteNotification(payload); },
        Qt::QueuedConnection);
    return true;
}

void RZRemoteNotificationAdapter::applicationDidReceiveRemoteNotification(const QVariantMap& payload)
{
    // Before the alert: the stages are right by the time it is answered.
    refreshMyEbayForRemoteNotification(payload);
    // The three flags stand for alert, item and sound: an active program asks first, then selects
    // the item.
    if (m_isActive && m_isActive()) {
        handleReceiveRemoteNotification(payload, true, true, true);
        return;
    }
    // In the background the desktop shows it; a click comes back as activated().
    RZCAppNotifications::sharedRZCAppNotifications()->parseReceiveRemoteNotification(
        payload, false, [this, payload](const QVariantMap&, const QString& title, const QString& message) {
            // The whole payload goes along, not the parsed user info, because a click hands it to
            // handleReceiveRemoteNotification(), which parses it again.
            m_notifications->deliverNotification(title, message, payload);
        });
}

void RZRemoteNotificationAdapter::userNotificationCenterDidActivateNotification(const QVariantMap& userInfo)
{
    // The main window comes first: a bid or purchase window open for the item is brought forward
    // afterwards and so ends up above it.
    if (QWidget* window = m_delegate->window())
        bringToFront(window);
    handleReceiveRemoteNotification(userInfo, false, true, false);
}

void RZRemoteNotificationAdapter::handleReceiveRemoteNotification(const QVariantMap& payload, bool showAlert, bool showItem,
                                                            bool playSound)
{
    // Asked once and kept, since the question itself can raise a window and refresh a bid panel.
    const bool shouldShow = shouldShowAlertAndPlaySoundForRemoteNotification(payload);
    RZCAppNotifications::sharedRZCAppNotifications()->parseReceiveRemoteNotification(
        payload, shouldShow && playSound,
        [&](const QVariantMap& userInfo, const QString& title, const QString& message) {
            // Starts as the "Show" answer, so that without an alert, as after a click on a desktop
            // notification, the item is selected straight away. The message is passed as an
            // argument to "%@" and not as the format, so a percent sign in it stays plain text.
            qint64 answer = MVAlertFirstButtonReturn;
            if (showAlert && shouldShow)
                answer = MVRunAlertPanel(title, QStringLiteral("%@"), MVLocalizedString(QStringLiteral("Show")),
                                         MVLocalizedString(QStringLiteral("Cancel")), QString(), message);
            if (showItem && answer == MVAlertFirstButtonReturn && shouldShow)
                selectItemWithID(userInfo.value(QStringLiteral("itemID")).toString());
        });
}

// More than a question: when a bid or purchase window is open for the item, that window is brought
// forward and takes the place of the alert, the sound and the selection. The bid window is looked
// for first and also has its panel refreshed. A payload without an item ID, or no installed
// panels, gives true.
bool RZRemoteNotificationAdapter::shouldShowAlertAndPlaySoundForRemoteNotification(const QVariantMap& payload)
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

// The source list is switched to the item's stage before the item list is asked for the item.
// Without a favourites manager the stage stays empty.
void RZRemoteNotificationAdapter::selectItemWithID(const QString& itemID)
{
    QString stage;
    if (const auto favorites = m_delegate->favoritesManager()) {
        const QString found = favorites->stageForStorageKey(itemID);
        stage = found;
        for (const QString& known : RZCFavoritesManager::allFavoriteStages())
            if (known == found)
                stage = known;
    }
    if (const auto sourceList = m_delegate->sourceListController())
        sourceList->setSelectedFavoriteStage(stage);
    if (auto* main = qobject_cast<RZMainWindow*>(m_delegate->window()))
        if (RZItemListController* list = main->itemListController())
            list->setSelectedItemWithID(itemID);
    // Remembered for followSelectedItem(), which moves the selection along if the item later
    // changes its stage.
    m_followedItemID = itemID;
    m_followedStage = stage;
    emit itemSelected(itemID, stage);
}

// Finds the accounts that may hold the item and has the favourites of each fetched again. A
// payload without an item ID refreshes nothing.
void RZRemoteNotificationAdapter::refreshMyEbayForRemoteNotification(const QVariantMap& payload)
{
    const QString itemID =
        payload.value(QStringLiteral("userInfo")).toMap().value(QStringLiteral("itemID")).toString();
    const auto favorites = m_delegate->favoritesManager();
    if (itemID.isEmpty() || !favorites)
        return;
    QStringList accountIDs;
    for (const RZCItemPtr& item : favorites->allFavoriteItems())
        if (item && item->itemID() == itemID)
            accountIDs = item->preferredAccountIDs();
    if (accountIDs.isEmpty()) {
        // Not a favourite (yet): the default account's lists may hold it.
        const auto accounts = m_delegate->accountManager();
        const QString defaultID = accounts ? accounts->defaultAccountID() : QString();
        if (!defaultID.isEmpty())
            accountIDs.append(defaultID);
    }
    const auto operations = RZCOperationManager::sharedRZCOperationManager();
    for (const QString& accountID : std::as_const(accountIDs)) {
        // A refresh already under way may have been answered before the
        // event: the new one would be dropped as its duplicate, so the
        // account is asked again once that one has ended.
        if (operations)
            for (const qv::OperationPtr& queued : operations->oneAtATimeQueue().operations()) {
                const auto buying = std::dynamic_pointer_cast<RZCGetMyeBayBuyingOperation>(queued);
                // Only a run already executing is noted. One still waiting in the queue will ask
                // after the event, so its answer can be used as it is.
                if (buying && buying->isExecuting() && buying->accountID() == accountID)
                    m_runsBeforePush.append({buying, accountID});
            }
        favorites->retrieveFavoritesFromMyEbayForAccountID(accountID);
    }
}

void RZRemoteNotificationAdapter::operationEnded(const qv::Notification& n)
{
    for (qsizetype i = 0; i < m_runsBeforePush.size(); ++i) {
        const auto run = m_runsBeforePush.at(i).first.lock();
        // A run that no longer exists counts as ended, so its entry is taken at the next end
        // notice of any operation. Otherwise the entry must belong to the operation that sent the
        // notice.
        if (run && static_cast<const qv::Object*>(run.get()) != n.object.get())
            continue;
        // The entry is removed before the account is asked, so it causes one further refresh and
        // no more. Returning at once also avoids going on with an index into a changed list.
        const QString accountID = m_runsBeforePush.takeAt(i).second;
        askMyEbayAgainAfter(run, accountID);
        return;
    }
}

void RZRemoteNotificationAdapter::askMyEbayAgainAfter(const qv::OperationPtr& run, const QString& accountID)
{
    // Its queue lets go of it right after its end notice: until then a new
    // refresh would count as its duplicate.
    const auto operations = RZCOperationManager::sharedRZCOperationManager();
    // The timer's copy of the pointer keeps the run alive, so it can still be looked up in the
    // queue on the next pass. This repeats until the queue has let go of it; a run that is already
    // gone leads straight to the refresh.
    if (run && operations) {
        const auto queued = operations->oneAtATimeQueue().operations();
        if (std::find(queued.begin(), queued.end(), run) != queued.end()) {
            qv::Timer::singleShot(0, this, [this, run, accountID] { askMyEbayAgainAfter(run, accountID); });
            return;
        }
    }
    if (const auto favorites = m_delegate->favoritesManager())
        favorites->retrieveFavoritesFromMyEbayForAccountID(accountID);
}

// Puts many changes together: ten notices in one pass of the event loop lead to one check. Nothing
// is queued while no item is followed.
void RZRemoteNotificationAdapter::followSelectedItemSoon()
{
    // After the lists have taken the change in (their observers run too).
    if (m_followedItemID.isEmpty() || m_followCheckQueued)
        return;
    m_followCheckQueued = true;
    qv::Timer::singleShot(0, this, [this] {
        // Cleared before the check, so that a change caused by the check itself can queue another
        // one.
        m_followCheckQueued = false;
        followSelectedItem();
    });
}

// Selects the followed item again when its stage has changed: an item selected under stage A and
// now kept under B is selected under B, which then becomes the followed stage.
void RZRemoteNotificationAdapter::followSelectedItem()
{
    const auto favorites = m_delegate->favoritesManager();
    const auto sourceList = m_delegate->sourceListController();
    auto* main = qobject_cast<RZMainWindow*>(m_delegate->window());
    RZItemListController* list = main ? main->itemListController() : nullptr;
    if (m_followedItemID.isEmpty() || !favorites || !sourceList || !list)
        return;
    // The user went elsewhere since: the selection is theirs.
    const RZCItemPtr selected = list->selectedItem();
    // No selected item does not end the following, because the item may just have left the list
    // shown. Another stage or another selected item does end it, until selectItemWithID() starts
    // it anew.
    if (sourceList->selectedFavoriteStage() != m_followedStage || (selected && selected->itemID() != m_followedItemID)) {
        m_followedItemID.clear();
        m_followedStage.clear();
        return;
    }
    const QString stage = favorites->stageForStorageKey(m_followedItemID);
    // An item without a stage is not moved but stays followed, so a later change that gives it one
    // is still noticed.
    if (stage.isEmpty() || stage == m_followedStage)
        return;
    selectItemWithID(m_followedItemID);
}
