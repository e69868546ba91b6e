/*
 * Finds network services through Avahi and resolves their addresses. A search starts a poll
 * thread, whose static callbacks browsed and resolved turn Avahi's events into MVNetService
 * values. deliver then queues the delegate's calls to the thread that called searchForServices,
 * which therefore needs a running event loop. resolve has an effect only after a search has
 * created the client.
 */
#include "MVServiceDiscovery.h"

#include "MVLog.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <cstring>
#include <mutex>
#include <netinet/in.h>

namespace {

// Packs an address into the raw bytes of a sockaddr_in or sockaddr_in6, the form
// MVSocketAddressString reads. Avahi gives the port in host order but the address in network
// order, so only the port is converted. Any other protocol gives an empty array.
QByteArray socketAddress(const AvahiAddress* a, uint16_t port, AvahiIfIndex interface)
{
    if (a->proto == AVAHI_PROTO_INET) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = a->data.ipv4.address;
        return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
    }
    if (a->proto == AVAHI_PROTO_INET6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_port = htons(port);
        std::memcpy(&sa.sin6_addr, a->data.ipv6.address, sizeof sa.sin6_addr);
        // A link-local IPv6 address has a meaning on one link only, so the interface index must
        // travel with it. A negative index means that the interface is unspecified.
        if (IN6_IS_ADDR_LINKLOCAL(&sa.sin6_addr) && interface >= 0)
            sa.sin6_scope_id = uint32_t(interface);
        return QByteArray(reinterpret_cast<const char*>(&sa), sizeof sa);
    }
    return {};
}

// Avahi's client runs its own poll thread; everything it reports is handed
// to the thread that started the search.
class AvahiServiceDiscovery : public MVServiceDiscovery
{
public:
    ~AvahiServiceDiscovery() override
    {
        // The order matters: once the thread has stopped, no callback can run during the rest, and
        // the client has to go before the poll object it is attached to.
        if (m_poll)
            avahi_threaded_poll_stop(m_poll);
        if (m_client)
            avahi_client_free(m_client); // frees its browsers and resolvers too
        if (m_poll)
            avahi_threaded_poll_free(m_poll);
        // These requests were never answered. Their resolvers went with the client, so resolved
        // can no longer delete them.
        qDeleteAll(m_pending);
        // Calls still queued for the context are dropped with it and do not reach the destroyed
        // object.
        delete m_context;
    }

    bool searchForServices(const QString& type, const QString& domain, Delegate delegate) override
    {
        if (m_client)
            return false;
        m_delegate = std::move(delegate);
        // Created here so that it belongs to the calling thread, which is where deliver's calls
        // then run.
        m_context = new QObject;
        m_poll = avahi_threaded_poll_new();
        if (!m_poll)
            return false;
        int error = 0;
        // Without AVAHI_CLIENT_NO_FAIL among the flags, this fails when the Avahi daemon is not
        // running.
        m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), nullptr, nullptr, &error);
        if (!m_client) {
            MVLogError("service browser: %s", QString::fromUtf8(avahi_strerror(error)));
            return false;
        }
        const QByteArray t = type.toUtf8();
        const QByteArray d = domain.toUtf8();
        // Needs no lock, as the poll thread is not running yet. A null domain makes Avahi browse
        // its default domain.
        m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.constData(),
                                              d.isEmpty() ? nullptr : d.constData(), AvahiLookupFlags(0),
                                              &AvahiServiceDiscovery::browsed, this);
        if (!m_browser) {
            MVLogError("service browser: %s", QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
            return false;
        }
        // Started last, so the members that the callbacks use are set before the first event.
        return avahi_threaded_poll_start(m_poll) == 0;
    }

    // The timeout is ignored. If the resolver cannot be created, the failure is queued like a
    // later one, so the delegate is not called from inside resolve.
    void resolve(const MVNetService& service, double) override
    {
        if (!m_client)
            return;
        auto* pending = new Pending{this, service};
        // The poll thread is running by now, so the client and m_pending may be used from here
        // only under its lock. The lock also holds back resolved until the request is recorded.
        avahi_threaded_poll_lock(m_poll);
        m_pending.insert(pending);
        const QByteArray n = service.name.toUtf8(), t = service.type.toUtf8(), d = service.domain.toUtf8();
        AvahiServiceResolver* r = avahi_service_resolver_new(
            m_client, AvahiIfIndex(service.interfaceIndex), AvahiProtocol(service.protocol), n.constData(),
            t.constData(), d.constData(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &AvahiServiceDiscovery::resolved,
            pending);
        // Read before unlocking, while the poll thread cannot change the client's last error.
        const int error = r ? 0 : avahi_client_errno(m_client);
        if (!r) {
            m_pending.remove(pending);
            delete pending;
        }
        avahi_threaded_poll_unlock(m_poll);
        if (!r)
            deliver([this, service, error] {
                if (m_delegate.didNotResolve)
                    m_delegate.didNotResolve(service, errorInfo(error));
            });
    }

private:
    // What the callback of one resolver needs. It stays in m_pending until resolved, a failed
    // start or the destructor deletes it.
    struct Pending
    {
        AvahiServiceDiscovery* owner;
        MVNetService service;
    };

    static QVariantMap errorInfo(int error)
    {
        return {{QStringLiteral("NSNetServicesErrorCode"), error},
                {QStringLiteral("NSNetServicesErrorDomain"), QStringLiteral("avahi")},
                {QStringLiteral("description"), QString::fromUtf8(avahi_strerror(error))}};
    }

    void deliver(std::function<void()> fn)
    {
        QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
    }

    // Poll thread.
    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata)
    {
        auto* self = static_cast<AvahiServiceDiscovery*>(userdata);
        if (event == AVAHI_BROWSER_FAILURE) {
            MVLogError("service browser: %s",
                       QString::fromUtf8(avahi_strerror(avahi_client_errno(self->m_client))));
            return;
        }
        if (event != AVAHI_BROWSER_NEW)
            return;
        MVNetService s{QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(domain), interface, protocol, {}};
        // One service shows up once per interface and protocol; report it once.
        const QString key = s.name + QLatin1Char('\n') + s.type + QLatin1Char('\n') + s.domain;
        // The first sighting wins: a service seen over IPv4 and then over IPv6 is delivered once,
        // with the interface and protocol of the IPv4 event, and resolve later asks on exactly
        // those.
        if (self->m_seen.contains(key))
            return;
        self->m_seen.insert(key);
        self->deliver([self, s] {
            if (self->m_delegate.didFindService)
                self->m_delegate.didFindService(s);
        });
    }

    // Poll thread.
    static void resolved(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char*, const AvahiAddress* a, uint16_t port,
                         AvahiStringList*, AvahiLookupResultFlags, void* userdata)
    {
        auto* pending = static_cast<Pending*>(userdata);
        AvahiServiceDiscovery* self = pending->owner;
        // A copy, because pending is deleted below while the queued call still needs the service.
        MVNetService s = pending->service;
        if (event == AVAHI_RESOLVER_FOUND && a) {
            const QByteArray address = socketAddress(a, port, interface);
            // An address of another family adds nothing, yet the service is still delivered as
            // resolved.
            if (!address.isEmpty())
                s.addresses.append(address);
            self->deliver([self, s] {
                if (self->m_delegate.didResolveAddress)
                    self->m_delegate.didResolveAddress(s);
            });
        } else {
            const int error = avahi_client_errno(self->m_client);
            self->deliver([self, s, error] {
                if (self->m_delegate.didNotResolve)
                    self->m_delegate.didNotResolve(s, errorInfo(error));
            });
        }
        // One answer ends the request: freeing the resolver stops further addresses from arriving.
        // Avahi holds the poll lock during callbacks, so m_pending can be changed here without
        // taking it.
        self->m_pending.remove(pending);
        delete pending;
        avahi_service_resolver_free(r);
    }

    Delegate m_delegate;
    QObject* m_context = nullptr;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiServiceBrowser* m_browser = nullptr;
    QSet<QString> m_seen;        // poll thread
    QSet<Pending*> m_pending;    // under the poll lock
};

} // namespace

std::unique_ptr<MVServiceDiscovery> MVServiceDiscovery::createDefault()
{
    return std::make_unique<AvahiServiceDiscovery>();
}

QString MVNetService::description() const
{
    // This form of arg fills all three places in one pass, so a "%2" inside a service name stays
    // as it is.
    return QStringLiteral("<MVNetService %1.%2%3>").arg(name, type, domain);
}
