#include "RZDesktopNotifications.h"

#include <MVKit/MVLog.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}

RZDesktopNotifications::RZDesktopNotifications(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        MVLog("No session bus: pushes are not shown as desktop notifications");
        return;
    }
    m_connected = bus.connect(kRZDesktopNotificationsService, kRZDesktopNotificationsPath, kInterface,
                              QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString))) &&
                  bus.connect(kRZDesktopNotificationsService, kRZDesktopNotificationsPath, kInterface,
                              QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

RZDesktopNotifications::~RZDesktopNotifications() = default;

void RZDesktopNotifications::deliverNotification(const QString& title, const QString& message,
                                                 const QVariantMap& userInfo)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kRZDesktopNotificationsService, kRZDesktopNotificationsPath,
                                                       kInterface, QStringLiteral("Notify"));
    // Servers may read the body as markup; the push's text is only text.
    call << QStringLiteral("Quorvane") << uint(0) << QStringLiteral("quorvane") << title << message.toHtmlEscaped()
         << QStringList{QStringLiteral("default"), tr("Show")} << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, userInfo](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            MVLog("Desktop notification not shown: %@", reply.error().message());
            return;
        }
        m_pending.insert(reply.value(), userInfo);
    });
}

void RZDesktopNotifications::actionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != QLatin1String("default") || !m_pending.contains(id))
        return;
    const QVariantMap userInfo = m_pending.take(id);
    emit activated(userInfo);
}

void RZDesktopNotifications::notificationClosed(uint id, uint)
{
    m_pending.remove(id);
}
