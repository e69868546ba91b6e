#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace qv::test {

// The desktop's notification server (org.freedesktop.Notifications) on the
// private session bus: records every Notify call and, when the test says so,
// emits ActionInvoked and NotificationClosed as a click would. Start the
// bus first (QV_REQUIRE_PRIVATE_SESSION_BUS). Main thread.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice
    {
        uint id = 0;
        QString appName;
        uint replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;
    // Owns the name and serves the object; false when the bus refused.
    bool start();

    QList<Notice> notices() const { return m_notices; }
    // The user clicked the notice (its "default" action), then it closed.
    void click(uint id, const QString& action = QStringLiteral("default"));

public slots:
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesID, const QString& appIcon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int expireTimeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE void CloseNotification(uint id);

private:
    void emitSignal(const QString& member, const QVariantList& arguments);

    QDBusConnection m_bus;
    QList<Notice> m_notices;
    uint m_nextID = 1;
    bool m_started = false;
};

} // namespace qv::test
