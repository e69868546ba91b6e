#include "RZDockTileController.h"

#include "RZPreferencesManager.h"
#include "RZShellNotifications.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <core/items/RZCReadItemManager.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <atomic>

namespace {

const QString kLauncherEntryURI = QStringLiteral("application://quorvane.desktop");
const QString kSourceListFindContext = QStringLiteral("kRZSourceListControllerFindContext");

bool badgeWanted()
{
    const auto prefs = RZPreferencesManager::sharedInstance();
    return prefs && prefs->showUnreadCountAppBadge();
}

} // namespace

void RZLauncherBadge::setCount(quint64 count)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            MVLog("No session bus: the launcher shows no unread count");
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/quorvane/Quorvane/LauncherEntry"),
                                                     QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(count));
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << kLauncherEntryURI << properties;
    bus.send(signal);
}

RZDockTileController::RZDockTileController(UnreadCounts counts, RZLauncherBadge* badge, QObject* parent)
    : QObject(parent), m_counts(std::move(counts)), m_badge(badge), m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(0.5);
    connect(&m_timer, &qv::Timer::timeout, this, &RZDockTileController::updateDockTileBadgeLabel);
}

RZDockTileController::~RZDockTileController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

void RZDockTileController::registerNotifications()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    for (const QString& name : {MVNSNotificationOperation_ended, kRZCReadItemsReceivedFromCloudNotifiation,
                                kRZItemListControllerUnreadCountChanged})
        center.addObserver(static_cast<QObject*>(this), name, nullptr,
                           [this](const qv::Notification& n) { handleUnreadCountChanged(n); });
    // Turning the badge off takes it away at once rather than at the next quit.
    m_lastShowSetting = badgeWanted();
    center.addObserver(static_cast<QObject*>(this), qv::UserDefaults::DidChangeNotification, nullptr,
                       [this](const qv::Notification&) {
                           const bool show = badgeWanted();
                           if (m_lastShowSetting && !show) {
                               m_timer.stop();
                               clearBadge();
                           }
                           m_lastShowSetting = show;
                       });
}

void RZDockTileController::handleUnreadCountChanged(const qv::Notification& notification)
{
    if (!badgeWanted())
        return;
    if (!qv::isMainThread()) {
        qv::runOnMainThread([this, notification] { handleUnreadCountChanged(notification); }, false);
        return;
    }
    if (notification.name == MVNSNotificationOperation_ended) {
        const auto* op = dynamic_cast<const RZCFindingAPIBlockOperation*>(notification.object.get());
        if (!op || op->contextText() != kSourceListFindContext)
            return;
    }
    m_timer.stop();
    m_timer.start();
}

void RZDockTileController::updateDockTileBadgeLabel()
{
    quint64 total = 0;
    if (m_counts)
        for (quint64 c : m_counts())
            total += c;
    if (m_badge)
        m_badge->setCount(total);
    if (m_titleSink)
        m_titleSink(total);
}

void RZDockTileController::clearBadge()
{
    if (m_badge)
        m_badge->setCount(0);
    if (m_titleSink)
        m_titleSink(0);
}
