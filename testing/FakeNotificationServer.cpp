/*
 * Plays the org.freedesktop.Notifications service for tests: incoming Notify calls become entries
 * in m_notices, and click() or CloseNotification() send back the signals a desktop would. start()
 * has to succeed before calls sent to that service name reach this object. The ids Notify returns
 * tie both directions together, since a test hands one to click() to say which notice it means.
 */
#include "FakeNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace qv::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnectionName = QStringLiteral("qv-fake-notification-server");
} // namespace

FakeNotificationServer::FakeNotificationServer()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (m_started) {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
}

bool FakeNotificationServer::start()
{
    // A connection of its own, so the program's calls really cross the bus.
    m_started = m_bus.isConnected() &&
                m_bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
                m_bus.registerService(kService);
    return m_started;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesID, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expireTimeout)
{
    // Ids start at 1 because the protocol reserves 0: in replacesID it means that nothing is
    // replaced.
    Notice notice{m_nextID++, appName, replacesID, appIcon, summary, body, actions, hints, expireTimeout};
    m_notices.append(notice);
    return notice.id;
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Reason 3 is the protocol's code for a notice closed by this very call.
    emitSignal(QStringLiteral("NotificationClosed"), {id, uint(3)});
}

void FakeNotificationServer::click(uint id, const QString& action)
{
    emitSignal(QStringLiteral("ActionInvoked"), {id, action});
    // Reason 2 means dismissed by the user.
    emitSignal(QStringLiteral("NotificationClosed"), {id, uint(2)});
}

void FakeNotificationServer::emitSignal(const QString& member, const QVariantList& arguments)
{
    // The interface has the same name as the service, so kService serves as the interface here.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, member);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

} // namespace qv::test
