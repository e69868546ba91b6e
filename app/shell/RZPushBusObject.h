#pragma once

#include <QObject>
#include <QString>
#include <functional>

// The program's session object on the bus through which pushes come in
// (com.quorvane.Quorvane.Push.DeliverRemoteNotification with the payload's
// JSON text; answers false for a text that is no JSON object).
class RZPushBusObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.Quorvane.Push")
public:
    explicit RZPushBusObject(std::function<bool(const QByteArray&)> receiver, QObject* parent = nullptr)
        : QObject(parent), m_receiver(std::move(receiver))
    {
    }

public slots:
    Q_SCRIPTABLE bool DeliverRemoteNotification(const QString& payloadJSON)
    {
        return m_receiver && m_receiver(payloadJSON.toUtf8());
    }

private:
    std::function<bool(const QByteArray&)> m_receiver;
};
