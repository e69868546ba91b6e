#pragma once

#include <platform/Error.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// The answer of one request of the lookup: the HTTP status (0 when no HTTP
// answer came), the body, and the transport error if any.
struct MVGetUserIPFetchResult
{
    int statusCode = 0;
    QByteArray body;
    qv::Error error;
};

// Settings: the endpoint hosts (a list of host names; built-in ones when unset).
inline const QString kMVGetUserIPHostsKey = QStringLiteral("MVGetUserIPHosts");
// The text of the last valid answer.
inline const QString kMVLastUserIPAddressKey = QStringLiteral("lastUserIPAddress");

// Looks up the machine's public IP address through the maker's endpoints and
// keeps it under "lastUserIPAddress" in the user defaults. The endpoints are
// tried in order; after a round in which every one failed the lookup pauses
// before the next round, and it gives up after a few rounds. Only a valid
// IPv4 or IPv6 address text is stored.
class MVGetUserIP
{
public:
    // One synchronous GET of the URL (10 s time-out, no cached answer).
    using FetchFunction = std::function<MVGetUserIPFetchResult(const QString& url)>;

    static constexpr int DefaultRoundPauseMs = 30000;
    static constexpr int DefaultMaximumRounds = 3;

    // "https://<host>/cgi-bin/get_ip.cgi" for each endpoint host; made once.
    static QStringList getUserCGIs();
    // The request the lookup sends unless given another.
    static MVGetUserIPFetchResult defaultFetch(const QString& url);
    // Whether the text is an IPv4 or IPv6 address and nothing else.
    static bool isValidAddressText(const QString& text);

    explicit MVGetUserIP(FetchFunction fetch = defaultFetch, QStringList cgis = getUserCGIs());
    // Stops a running lookup (after its current request) and waits for it.
    ~MVGetUserIP();
    MVGetUserIP(const MVGetUserIP&) = delete;
    MVGetUserIP& operator=(const MVGetUserIP&) = delete;

    void setRoundPause(int milliseconds) { m_roundPauseMs = milliseconds; }
    void setMaximumRounds(int rounds) { m_maximumRounds = rounds; }

    // Starts the lookup on a thread of its own (joined before the next
    // lookup and by the destructor) and returns at once; does nothing while
    // a lookup runs.
    void startRetrievingUserIPAddress();
    bool isRunning() const { return m_running; }
    // Blocks until the running lookup has ended.
    void waitUntilFinished();

    // The endpoint to ask next.
    quint64 cgiIndex() const { return m_cgiIndex; }

private:
    void run();
    // Moves to the next endpoint; true when that starts a new round.
    bool handleFailedRequest();
    bool pause();

    const FetchFunction m_fetch;
    const QStringList m_cgis;
    std::atomic<quint64> m_cgiIndex{0};
    std::atomic<int> m_roundPauseMs{DefaultRoundPauseMs};
    std::atomic<int> m_maximumRounds{DefaultMaximumRounds};
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    std::unique_ptr<QThread> m_thread;
};
