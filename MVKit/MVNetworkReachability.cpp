#include "MVNetworkReachability.h"

#include "MVLog.h"

#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/LoopbackOnlyNetwork.h>
#include <platform/MainThread.h>
#include <platform/ProgramModule.h>

#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <cerrno>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(60000);
        return p;
    }();
    return pool;
}

// One TCP connection attempt, given up after the time: whether the host took it.
bool connects(const addrinfo& address, int timeoutMs)
{
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return false;
    bool connected = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int ready = 0;
        do
            ready = ::poll(&waiting, 1, timeoutMs);
        while (ready < 0 && errno == EINTR);
        int failure = 0;
        socklen_t length = sizeof failure;
        connected =
            ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
    }
    ::close(fd);
    return connected;
}

// A name is looked up (blocking, as the checks run on threads of their own);
// an address is taken as it is written.
quint32 checkHost(const QString& host, bool numeric, quint16 port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return 0;
    quint32 flags = 0;
    int tried = 0;
    for (const addrinfo* a = found; a && tried < kMaxAddressesTried; a = a->ai_next, ++tried) {
        if (connects(*a, kConnectTimeoutMs)) {
            flags = kMVNetworkReachabilityFlagsReachable;
            break;
        }
    }
    ::freeaddrinfo(found);
    return flags;
}

// The demo reaches nothing outside the machine, nor do tests (QV_TESTING):
// another host counts as unreachable, without a look-up.
bool mayReach(const QString& name, const QString& address)
{
    if (!qv::isLoopbackOnlyNetwork() && !qEnvironmentVariableIsSet("QV_TESTING"))
        return true;
    if (name.isEmpty())
        return qv::isLoopbackAddress(address);
    return name == QLatin1String("localhost") || qv::isLoopbackAddress(name);
}

class HostReachability : public MVNetworkReachability
{
public:
    HostReachability(QString name, QString address, quint16 port)
        : m_name(std::move(name)), m_address(std::move(address)), m_port(port)
    {
    }
    ~HostReachability() override { unschedule(); }

    quint32 currentFlags() override { return flagsFor(m_name, m_address, m_port); }

    void schedule(FlagsCallback callback) override
    {
        QV_ASSERT_MAIN_THREAD();
        unschedule();
        m_state = std::make_shared<State>();
        m_state->callback = std::move(callback);
        m_context = new QObject;
        // Qt's monitor loads its plugins and GIO, milliseconds a launch's
        // window need not wait for: it joins a moment after the first check.
        qv::Timer::singleShot(kMonitorDelay, m_context, [this] { followTheSystemMonitor(); });
        if (!m_name.isEmpty())
            check();
    }

    void unschedule() override
    {
        delete m_context;
        m_context = nullptr;
        m_state.reset();
    }

private:
    // Main-thread state of one scheduling; checks still running when it is
    // unscheduled find it gone.
    struct State
    {
        FlagsCallback callback;
        std::optional<quint32> last;
        quint64 issued = 0;
        quint64 applied = 0;
    };

    static quint32 flagsFor(const QString& name, const QString& address, quint16 port)
    {
        if (!mayReach(name, address))
            return 0;
        return name.isEmpty() ? checkHost(address, true, port) : checkHost(name, false, port);
    }

    static void apply(const std::shared_ptr<State>& state, quint64 sequence, quint32 flags)
    {
        // A slower, older check never overrides a newer answer.
        if (sequence <= state->applied)
            return;
        state->applied = sequence;
        if (state->last == flags)
            return;
        state->last = flags;
        if (state->callback)
            state->callback(flags);
    }

    void followTheSystemMonitor()
    {
        using Follow = bool (*)(QObject*, const std::function<void(bool)>*);
        QString why;
        const auto follow =
            qv::ProgramModule::entry<Follow>("quorvane-network.so", "quorvaneFollowNetworkChanges", &why);
        const std::function<void(bool)> changed = [this](bool disconnected) {
            if (disconnected)
                apply(m_state, ++m_state->issued, 0);
            else
                check();
        };
        if (follow && follow(m_context, &changed))
            return;
        if (!follow)
            MVLog("No network monitor (%@): reachability is checked every %@ s", why,
                  QString::number(kPollInterval));
        auto* timer = new qv::Timer(m_context);
        QObject::connect(timer, &qv::Timer::timeout, m_context, [this] { check(); });
        timer->start(kPollInterval);
    }

    void check()
    {
        const std::weak_ptr<State> weak = m_state;
        const quint64 sequence = ++m_state->issued;
        checkPool()->start([weak, sequence, name = m_name, address = m_address, port = m_port] {
            const quint32 flags = flagsFor(name, address, port);
            qv::runOnMainThread([weak, sequence, flags] {
                if (const auto state = weak.lock())
                    apply(state, sequence, flags);
            }, false);
        });
    }

    const QString m_name;
    const QString m_address;
    const quint16 m_port;
    std::shared_ptr<State> m_state;
    QObject* m_context = nullptr;
};

} // namespace

std::unique_ptr<MVNetworkReachability> MVNetworkReachability::createWithName(const QString& hostName, quint16 port)
{
    return std::make_unique<HostReachability>(hostName, QString(), port);
}

std::unique_ptr<MVNetworkReachability> MVNetworkReachability::createWithAddress(const QString& address,
                                                                                quint16 port)
{
    return std::make_unique<HostReachability>(QString(), address, port);
}
