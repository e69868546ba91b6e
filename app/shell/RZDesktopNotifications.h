#pragma once

#include <QHash>
#include <QObject>
#include <QVariantMap>

inline const QString kRZDesktopNotificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kRZDesktopNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The desktop's notification centre (org.freedesktop.Notifications on the
// session bus): shows a notice with the action "default" and tells when the
// user clicked it. The texts go as plain text: the body's markup characters
// are escaped, so a push cannot format or link anything. Main thread.
class RZDesktopNotifications : public QObject
{
    Q_OBJECT
public:
    explicit RZDesktopNotifications(QObject* parent = nullptr);
    ~RZDesktopNotifications() override;

    // Sends the notice; the user info comes back with activated().
    void deliverNotification(const QString& title, const QString& message, const QVariantMap& userInfo);
    // Notices sent and not yet clicked or closed.
    qsizetype pendingCount() const { return m_pending.size(); }

signals:
    // The user clicked the notice.
    void activated(const QVariantMap& userInfo);

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    QHash<uint, QVariantMap> m_pending;
    bool m_connected = false;
};
