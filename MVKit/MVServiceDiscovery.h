#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

// One service found on the local network.
struct MVNetService
{
    QString name;
    QString type;
    QString domain;
    // Where the backend found it (its interface and protocol numbers).
    int interfaceIndex = -1;
    int protocol = -1;
    // Socket addresses (struct sockaddr_in / sockaddr_in6 bytes) once resolved.
    QList<QByteArray> addresses;

    QString description() const;
};

// DNS Service Discovery: browses for one service type and resolves what it
// finds. The callbacks arrive on the thread that started the search, from
// its event loop.
class MVServiceDiscovery
{
public:
    struct Delegate
    {
        std::function<void(const MVNetService&)> didFindService;
        std::function<void(const MVNetService&)> didResolveAddress;
        std::function<void(const MVNetService&, const QVariantMap& errorInfo)> didNotResolve;
    };

    // The system's service discovery (the Avahi daemon through its client library).
    static std::unique_ptr<MVServiceDiscovery> createDefault();

    virtual ~MVServiceDiscovery() = default;
    // An empty domain means the default domains. False when browsing cannot start.
    virtual bool searchForServices(const QString& type, const QString& domain, Delegate delegate) = 0;
    // A time-out of 0 waits as long as it takes.
    virtual void resolve(const MVNetService& service, double timeout) = 0;
};
