/*
 * Finds out whether a host accepts TCP connections and reports changes of that answer on the main
 * thread. A check runs on a private thread pool with copies of the name, address and port, then
 * posts its flags back to the main thread, where a sequence number decides whether they still
 * count. Checks are triggered by scheduling a name, by checkNow(), and by the system monitor or,
 * without one, a repeating timer. Each scheduling has its own state object, so late results of an
 * earlier one are dropped.
 */
#include "MVNetworkReachability.h"

#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/LoopbackOnlyNetwork.h>
#include <platform/MainThread.h>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInformation>
#include <QPointer>
#include <QRunnable>
#include <QTcpSocket>
#include <QThreadPool>
#include <optional>

namespace {

// Applies to each address, so a host with three silent addresses can hold a thread for about 15 s,
// besides the name look-up.
constexpr int kConnectTimeoutMs = 5000;
constexpr double kPollInterval = 30; // seconds
constexpr double kMonitorDelay = 1;  // seconds
constexpr int kMaxAddressesTried = 3;

// Checks block for seconds; they get threads of their own rather than the
// global pool's. Never destroyed, so no check outlives its pool at exit.
QThreadPool* checkPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // At most four checks run at once and further ones queue; a thread idle for 60 s ends.
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(60000);
        return p;
    }();
    return pool;
}

QNetworkInformation* networkInformation()
{
    // The backend is loaded on the first call and the outcome kept, so a failed load is not tried
    // again.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return loaded ? QNetworkInformation::instance() : nullptr;
}

quint32 checkAddresses(const QList<QHostAddress>& addresses, quint16 port)
{
    int tried = 0;
    for (const QHostAddress& address : addresses) {
        // Counts before comparing: the fourth address makes tried 4, which exceeds 3, and ends the
        // loop unconnected.
        if (++tried > kMaxAddressesTried)
            break;
        QTcpSocket socket;
        socket.connectToHost(address, port);
        // The first accepted connection settles the answer; the socket closes when it goes out of
        // scope.
        if (socket.waitForConnected(kConnectTimeoutMs))
            return kMVNetworkReachabilityFlagsReachable;
    }
    return 0;
}

// The demo reaches nothing outside the machine, nor do tests (QV_TESTING):
// another host counts as unreachable, without a look-up.
bool mayReach(const QString& name, const QHostAddress& address)
{
    if (!qv::isLoopbackOnlyNetwork() && !qEnvironmentVariableIsSet("QV_TESTING"))
        return true;
    if (name.isEmpty())
        return address.isLoopback();
    return name == QLatin1String("localhost") || QHostAddress(name).isLoopback();
}

// An empty name marks an address handle; otherwise the name is resolved anew in each check and the
// address is unused.
class HostReachability : public MVNetworkReachability
{
public:
    HostReachability(QString name, QHostAddress address, quint16 port)
        : m_name(std::move(name)), m_address(std::move(address)), m_port(port)
    {
    }
    ~HostReachability() override { unschedule(); }

    quint32 currentFlags() override { return flagsFor(m_name, m_address, m_port); }
    QString host() const override { return m_name.isEmpty() ? m_address.toString() : m_name; }
    quint16 port() const override { return m_port; }

    void schedule(FlagsCallback callback) override
    {
        QV_ASSERT_MAIN_THREAD();
        // Scheduling again replaces the former callback and starts with fresh state, so the first
        // answer is reported anew.
        unschedule();
        m_state = std::make_shared<State>();
        m_state->callback = std::move(callback);
        // Owns the delayed start, the poll timer and the monitor connection, so deleting this one
        // object stops them all.
        m_context = new QObject;
        // Qt's monitor loads its plugins and GIO, milliseconds a launch's
        // window need not wait for: it joins a moment after the first check.
        qv::Timer::singleShot(kMonitorDelay, m_context, [this] { followTheSystemMonitor(); });
        // An address handle starts no check here; its first one comes from checkNow(), the poll
        // timer or a report of the system monitor.
        if (!m_name.isEmpty())
            check();
    }

    void unschedule() override
    {
        // Timers and connections capture this and use m_state, so they go before the state does.
        // Deleting null does nothing, which makes repeated calls harmless.
        delete m_context;
        m_context = nullptr;
        m_state.reset();
    }

    void checkNow() override
    {
        QV_ASSERT_MAIN_THREAD();
        if (m_state)
            check();
    }

private:
    // Main-thread state of one scheduling; checks still running when it is
    // unscheduled find it gone.
    struct State
    {
        FlagsCallback callback;
        // Empty until the first answer, so even a first result of 0 differs from it and is
        // reported.
        std::optional<quint32> last;
        // Numbers given out to checks; applied is the highest number whose answer was accepted.
        quint64 issued = 0;
        quint64 applied = 0;
    };

    static quint32 flagsFor(const QString& name, const QHostAddress& address, quint16 port)
    {
        if (!mayReach(name, address))
            return 0;
        // The literal address needs no look-up; for a name, a failed look-up counts as
        // unreachable.
        if (name.isEmpty())
            return checkAddresses({address}, port);
        const QHostInfo info = QHostInfo::fromName(name);
        if (info.error() != QHostInfo::NoError)
            return 0;
        return checkAddresses(info.addresses(), port);
    }

    // Runs on the main thread, so the state needs no lock. If checks 1 and 2 are under way and 2
    // answers first, applied becomes 2 and the later answer of 1 is dropped.
    static void apply(const std::shared_ptr<State>& state, quint64 sequence, quint32 flags)
    {
        // A slower, older check never overrides a newer answer.
        if (sequence <= state->applied)
            return;
        state->applied = sequence;
        if (state->last == flags)
            return;
        // Stored before the callback runs, so a nested result with the same flags is not reported
        // again.
        state->last = flags;
        if (state->callback)
            state->callback(flags);
    }

    void followTheSystemMonitor()
    {
        if (QNetworkInformation* info = networkInformation()) {
            QObject::connect(info, &QNetworkInformation::reachabilityChanged, m_context,
                             [this](QNetworkInformation::Reachability r) {
                                 // No connection is possible, so 0 is applied without a check.
                                 // Taking a new number also outdates the checks still running,
                                 // which might otherwise report the host as reachable.
                                 if (r == QNetworkInformation::Reachability::Disconnected)
                                     apply(m_state, ++m_state->issued, 0);
                                 else
                                     check();
                             });
        } else {
            // Without a backend nothing announces changes, so the host is polled; the first poll
            // comes one interval after this.
            auto* timer = new qv::Timer(m_context);
            QObject::connect(timer, &qv::Timer::timeout, m_context, [this] { check(); });
            timer->start(kPollInterval);
        }
    }

    void check()
    {
        // The worker holds the state weakly, so a running check does not keep it alive after
        // unscheduling.
        const std::weak_ptr<State> weak = m_state;
        // Numbered on the main thread when issued, so the order reflects when checks were
        // requested, not when they finish.
        const quint64 sequence = ++m_state->issued;
        // Everything the check needs is captured by value and flagsFor() is static, so the handle
        // may be destroyed while the check blocks.
        checkPool()->start([weak, sequence, name = m_name, address = m_address, port = m_port] {
            const quint32 flags = flagsFor(name, address, port);
            qv::runOnMainThread([weak, sequence, flags] {
                // The lock is taken on the main thread, where unschedule() resets the state, so
                // the state cannot vanish between this test and the call.
                if (const auto state = weak.lock())
                    apply(state, sequence, flags);
            }, false);
        });
    }

    const QString m_name;
    const QHostAddress m_address;
    const quint16 m_port;
    std::shared_ptr<State> m_state;
    QObject* m_context = nullptr;
};

} // namespace

std::unique_ptr<MVNetworkReachability> MVNetworkReachability::createWithName(const QString& hostName, quint16 port)
{
    return std::make_unique<HostReachability>(hostName, QHostAddress(), port);
}

std::unique_ptr<MVNetworkReachability> MVNetworkReachability::createWithAddress(const QString& address,
                                                                                quint16 port)
{
    // Text that is no numeric address gives a null QHostAddress; it is not looked up as a name.
    return std::make_unique<HostReachability>(QString(), QHostAddress(address), port);
}
