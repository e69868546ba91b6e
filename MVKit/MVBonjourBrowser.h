#pragma once

#include "MVServiceDiscovery.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

// Keys of a report.
inline const QString kMVBonjourBrowserServiceNameKey = QStringLiteral("ServiceName");
inline const QString kMVBonjourBrowserServiceAddressesKey = QStringLiteral("ServiceAddresses");

// Looks for services of one type on the local network, resolves each one it
// finds and reports its name and addresses to a target: the action is the
// name of an invokable method or slot of the target taking a QVariantMap,
// called on the thread that started browsing.
class MVBonjourBrowser
{
public:
    // Already browsing. The discovery service is the system's unless given.
    static std::unique_ptr<MVBonjourBrowser> browserForService(const QString& service, QObject* target,
                                                               const char* action,
                                                               std::unique_ptr<MVServiceDiscovery> discovery = {});

    explicit MVBonjourBrowser(std::unique_ptr<MVServiceDiscovery> discovery = {});
    MVBonjourBrowser(const MVBonjourBrowser&) = delete;
    MVBonjourBrowser& operator=(const MVBonjourBrowser&) = delete;

    // "http" -> "_http._tcp"; a text with a "." is a full type already.
    QString serviceTypeFromServiceName(const QString& name) const;
    void startBrowsingForService(const QString& service);

    // Not owned; cleared when the target is destroyed.
    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }
    QByteArray action() const { return m_action; }
    void setAction(const char* action) { m_action = action ? QByteArray(action) : QByteArray(); }

    // Every service found so far, in order of discovery.
    const QList<MVNetService>& services() const { return m_services; }
    QString description() const;

private:
    void didResolve(const MVNetService& service);

    QPointer<QObject> m_target;
    QByteArray m_action;
    std::unique_ptr<MVServiceDiscovery> m_browser;
    QList<MVNetService> m_services;
};

// "host:port" or "[v6-host]:port" (with a scheme: "scheme://" before it) for
// socket address bytes; none for other families and for port 0.
std::optional<QString> MVSocketAddressString(const QByteArray& sockAddrData, const QString& scheme = {});
