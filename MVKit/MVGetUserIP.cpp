/*
 * Asks a list of web endpoints for the machine's public address on a thread of its own and stores
 * the first valid answer in the user defaults. The thread tries one endpoint after another, pauses
 * between rounds and ends on success, on cancellation or after the last round. m_mutex guards the
 * cancel flag and the changes of the running flag; m_wake serves both the pause and callers who
 * wait for the end. No lock is held during a request, so the destructor can cancel at that time.
 */
#include "MVGetUserIP.h"

#include "MVURLSession.h"

#include "MVLog.h"

#include <platform/Clock.h>
#include <platform/UserDefaults.h>

#include <QThread>
#include <arpa/inet.h>

namespace {

// Where the maker answers the lookup; a setting may name others.
const char* const kBuiltInHosts[] = {"ip1.tessarine.com", "ip2.tessarine.com", "ip3.tessarine.com",
                                     "ip4.tessarine.com"};

// The longest address text: eight IPv6 groups with a dotted IPv4 tail.
constexpr int kMaximumAddressLength = 45;

} // namespace

QStringList MVGetUserIP::getUserCGIs()
{
    // Built once per process, so a change of the hosts setting after the first call has no effect
    // until the next start.
    static const QStringList cgis = [] {
        QStringList hosts = qv::UserDefaults::standard().stringArrayForKey(kMVGetUserIPHostsKey);
        if (hosts.isEmpty())
            for (const char* h : kBuiltInHosts)
                hosts.append(QString::fromLatin1(h));
        QStringList urls;
        for (const QString& host : hosts)
            urls.append(QStringLiteral("https://%1/cgi-bin/get_ip.cgi").arg(host));
        return urls;
    }();
    return cgis;
}

MVGetUserIPFetchResult MVGetUserIP::defaultFetch(const QString& url)
{
    qv::HttpRequest request{QUrl(url)};
    request.timeoutInterval = 10;
    request.maxBodyBytes = 64 * 1024; // one address as text
    const MVURLSessionResult answer = MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
    MVGetUserIPFetchResult result;
    // 0 lies outside 200 to 299, so a request without an answer counts as failed in run().
    result.statusCode = answer.response ? answer.response->statusCode : 0;
    result.body = answer.receivedData;
    result.error = answer.receivedError;
    return result;
}

bool MVGetUserIP::isValidAddressText(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaximumAddressLength)
        return false;
    // The filter also refuses a NUL, at which inet_pton would stop reading and accept whatever
    // text came before it.
    for (const QChar c : text)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char(':') ||
              (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))))
            return false;
    const QByteArray latin = text.toLatin1();
    // 16 bytes hold an IPv6 address, the larger of the two results; IPv4 fills 4.
    unsigned char buffer[16];
    return inet_pton(AF_INET, latin.constData(), buffer) == 1 || inet_pton(AF_INET6, latin.constData(), buffer) == 1;
}

MVGetUserIP::MVGetUserIP(FetchFunction fetch, QStringList cgis) : m_fetch(std::move(fetch)), m_cgis(std::move(cgis))
{
}

MVGetUserIP::~MVGetUserIP()
{
    {
        // The flag is set under the lock so that pause() cannot miss the wake-up between testing
        // it and going to sleep.
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
    if (m_thread)
        m_thread->wait();
}

void MVGetUserIP::startRetrievingUserIPAddress()
{
    std::lock_guard lock(m_mutex);
    if (m_running || m_cancelled || m_cgis.isEmpty() || !m_fetch)
        return;
    // Waiting with the lock held cannot deadlock: m_running is false, so the old thread has
    // already left its last locked section.
    if (m_thread)
        m_thread->wait(); // the last lookup's, which has ended
    m_running = true;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->setObjectName(QStringLiteral("Public address lookup"));
    m_thread->start();
}

void MVGetUserIP::waitUntilFinished()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return !m_running; });
}

bool MVGetUserIP::handleFailedRequest()
{
    // With four endpoints the index goes 0, 1, 2, 3, 0, and the return to 0 ends the round. A
    // success leaves the index alone, so the next lookup starts with the endpoint that answered.
    const quint64 next = (m_cgiIndex + 1) % quint64(m_cgis.size());
    m_cgiIndex = next;
    return next == 0;
}

bool MVGetUserIP::pause()
{
    std::unique_lock lock(m_mutex);
    qv::waitFor(lock, m_wake, m_roundPauseMs.load() / 1000.0, [this] { return m_cancelled; });
    return !m_cancelled;
}

void MVGetUserIP::run()
{
    int round = 1;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled)
                break;
        }
        const QString url = m_cgis.at(int(m_cgiIndex % quint64(m_cgis.size())));
        const MVGetUserIPFetchResult r = m_fetch(url);
        if (r.statusCode >= 200 && r.statusCode <= 299) {
            const QString text = QString::fromLatin1(r.body).trimmed();
            // Tested on the raw bytes, because trimmed() would drop 0x85 or 0xA0 as Latin-1 blanks
            // and hide them.
            const bool ascii = std::all_of(r.body.begin(), r.body.end(), [](char c) { return uchar(c) < 0x80; });
            if (ascii && isValidAddressText(text)) {
                qv::UserDefaults::standard().setString(text, kMVLastUserIPAddressKey);
                break;
            }
            MVLogError("public address lookup: %@ answered no address", url);
        } else if (r.error) {
            MVLogError("public address lookup: %@ failed: %@", url, r.error);
        } else {
            MVLogError("public address lookup: %@ answered status %d", url, r.statusCode);
        }
        if (handleFailedRequest()) {
            // With four endpoints, three rounds and a start at index 0 this makes 12 requests and
            // 2 pauses; there is no pause after the last round.
            if (++round > m_maximumRounds) {
                MVLogError("public address lookup: no endpoint answered, giving up");
                break;
            }
            if (!pause())
                break;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    // The object still exists here, since the destructor waits for this thread to end.
    m_wake.notify_all();
}
