#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

// Reachability flag bits, as the status rule reads them.
inline constexpr quint32 kMVNetworkReachabilityFlagsReachable = 0x2;
inline constexpr quint32 kMVNetworkReachabilityFlagsConnectionRequired = 0x4;
inline constexpr quint32 kMVNetworkReachabilityFlagsConnectionOnTraffic = 0x8;
inline constexpr quint32 kMVNetworkReachabilityFlagsInterventionRequired = 0x10;
inline constexpr quint32 kMVNetworkReachabilityFlagsConnectionOnDemand = 0x20;

// A reachability handle for one host name or address: the source of the
// flags that MVReachabilityManager turns into a status.
//
// The system handle resolves the name and connects to the port (443 unless
// given); only an accepted connection means the host can be reached (a
// refusal says the service is not there, so the program is offline). With
// the loopback-only network (the demo) or under tests (QV_TESTING) only a
// loopback host is checked; any other counts as unreachable. From a second
// after scheduling on, it checks again whenever QNetworkInformation reports a
// change of the machine's connectivity, and every 30 s where no such backend
// exists.
class MVNetworkReachability
{
public:
    using FlagsCallback = std::function<void(quint32 flags)>;

    static std::unique_ptr<MVNetworkReachability> createWithName(const QString& hostName, quint16 port = 443);
    // A numeric IPv4 or IPv6 address ("127.0.0.1", "::1").
    static std::unique_ptr<MVNetworkReachability> createWithAddress(const QString& address,
                                                                    quint16 port = 443);

    virtual ~MVNetworkReachability() = default;

    // The flags now; blocks while it resolves and connects. Any thread.
    virtual quint32 currentFlags() = 0;
    // Main thread. Reports changed flags on the main thread until
    // unscheduled; a name handle reports its first answer (after name
    // resolution) as a change, an address handle only later changes.
    virtual void schedule(FlagsCallback callback) = 0;
    virtual void unschedule() = 0;
    // Main thread. While scheduled, checks again now, as the poll does, and
    // reports a change as a change; unscheduled, nothing.
    virtual void checkNow() {}

    // What it checks: the host name or the numeric address, and the port.
    virtual QString host() const { return {}; }
    virtual quint16 port() const { return 0; }
};
