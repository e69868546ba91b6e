/*
 * Runs one HTTP request to its end on the calling thread, through a libcurl multi handle holding a
 * single easy handle. run() turns away requests that may not start, then setUp() sets the options,
 * transfer() drives libcurl and finish() makes the response and the error. libcurl's callbacks
 * gather status, headers and body in a Transfer, which must outlive the Handles that point to it.
 * cancel() sets a flag and wakes the waiting loop; run() never clears that flag, so a cancelled
 * transport refuses later requests. Process-wide switches guard the main thread and restrict
 * connections to 127.0.0.1.
 */
#include "HttpTransport.h"

#include "Assert.h"
#include "Crypto.h"
#include "LoopbackOnlyNetwork.h"
#include "MainThread.h"
#include "MainThreadNetworkGuard.h"

#include <QFile>
#include <QHostAddress>
#include <arpa/inet.h>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qv {

// ---- HttpHeaders ---------------------------------------------------------

namespace {
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

// Replaces the first field of that name where it stands, keeping its spelling, and drops later
// ones. With A: 1, B: 2, a: 3, setting "a" to 9 leaves A: 9, B: 2.
void HttpHeaders::set(const QByteArray& name, const QByteArray& value)
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (sameName(m_fields[i].first, name)) {
            m_fields[i].second = value;
            // Goes from the back, so a removal does not shift the indexes still to be visited.
            for (qsizetype j = m_fields.size() - 1; j > i; --j) {
                if (sameName(m_fields[j].first, name))
                    m_fields.removeAt(j);
            }
            return;
        }
    }
    add(name, value);
}

void HttpHeaders::remove(const QByteArray& name)
{
    m_fields.removeIf([&](const Field& f) { return sameName(f.first, name); });
}

bool HttpHeaders::contains(const QByteArray& name) const
{
    for (const Field& f : m_fields) {
        if (sameName(f.first, name))
            return true;
    }
    return false;
}

// The first field of that name. A missing field and one with an empty value look the same here;
// contains() tells them apart.
QByteArray HttpHeaders::value(const QByteArray& name) const
{
    for (const Field& f : m_fields) {
        if (sameName(f.first, name))
            return f.second;
    }
    return {};
}

// Every value in order of arrival, for fields that may be repeated, such as Set-Cookie.
QList<QByteArray> HttpHeaders::values(const QByteArray& name) const
{
    QList<QByteArray> out;
    for (const Field& f : m_fields) {
        if (sameName(f.first, name))
            out.append(f.second);
    }
    return out;
}

// ---- HttpTransport -------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

void globalInit()
{
    // The one piece of libcurl state shared between threads; it must be set
    // up once before any handle exists, and after OpenSSL was told to stay
    // to the end, before libcurl sets it up too.
    static std::once_flag once;
    // Threads that arrive during the first call wait here until it has finished.
    std::call_once(once, [] {
        crypto::keepToTheEnd();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// The text makeError() uses when no limit is named.
QString describe(int code)
{
    switch (code) {
    case http::Cancelled:
        return QStringLiteral("cancelled");
    case http::BadURL:
        return QStringLiteral("unsupported URL");
    case http::TimedOut:
        return QStringLiteral("The request timed out.");
    case http::UnsupportedURL:
        return QStringLiteral("unsupported URL");
    case http::CannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case http::CannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case http::NetworkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case http::TooManyRedirects:
        return QStringLiteral("too many HTTP redirects");
    case http::BadServerResponse:
        return QStringLiteral("The server returned an invalid answer.");
    case http::DataLengthExceedsMaximum:
        return QStringLiteral("The answer is larger than this request accepts.");
    case http::SecureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case http::ServerCertificateUntrusted:
        return QStringLiteral("The certificate for this server is invalid.");
    case http::CannotCreateFile:
        return QStringLiteral("The download file could not be created.");
    case http::CannotWriteToFile:
        return QStringLiteral("The download file could not be written.");
    default:
        return QStringLiteral("An unknown error occurred.");
    }
}

// The limit keys in info decide the description before the code does: an idle limit with the value
// 30 gives "no data for 30 seconds". info is a copy, so the additions do not reach the caller's
// map.
Error makeError(int code, const QUrl& url, const QString& detail, QVariantMap info = {})
{
    // A limit that struck is named in the text a caller logs or shows.
    const QString limit = info.value(http::LimitKey).toString();
    const QString value = info.value(http::LimitValueKey).toString();
    if (limit == http::LimitBodySize)
        info.insert(Error::LocalizedDescriptionKey,
                    QStringLiteral("The answer is larger than the %1 bytes this request accepts.").arg(value));
    else if (limit == http::LimitTotalTime)
        info.insert(Error::LocalizedDescriptionKey,
                    QStringLiteral("The request did not finish within %1 seconds.").arg(value));
    else if (limit == http::LimitIdleTime)
        info.insert(Error::LocalizedDescriptionKey,
                    QStringLiteral("The request timed out: no data for %1 seconds.").arg(value));
    else
        info.insert(Error::LocalizedDescriptionKey, describe(code));
    info.insert(http::FailingURLKey, url.toString());
    if (!detail.isEmpty())
        info.insert(http::DetailKey, detail);
    return Error(http::ErrorDomain, code, info);
}

// Folds libcurl's many results into the few codes callers see. A write error and an abort have
// several possible causes, so finish() corrects those two from the flags in Transfer.
int mapCurlCode(CURLcode c)
{
    switch (c) {
    case CURLE_OPERATION_TIMEDOUT:
        return http::TimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return http::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return http::CannotConnectToHost;
    // These four mean that a connection was made but broke off or brought nothing.
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return http::NetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS:
        return http::TooManyRedirects;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return http::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
        return http::SecureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return http::UnsupportedURL;
    case CURLE_URL_MALFORMAT:
        return http::BadURL;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return http::BadServerResponse;
    case CURLE_ABORTED_BY_CALLBACK:
        return http::Cancelled;
    case CURLE_WRITE_ERROR:
        return http::CannotWriteToFile;
    default:
        return http::Unknown;
    }
}

// What the callbacks write and transfer() and finish() read, all on the thread that runs the
// request. trustCheck captures this, so a Transfer must stay where it was made: the check in a
// copy would still use the original.
struct Transfer
{
    HttpResponse response;
    QByteArray body;
    QFile* file = nullptr;
    // Set with tooLarge by onBody(), to tell finish() why it stopped libcurl.
    bool fileFailed = false;
    qint64 maxBody = 0; // decoded bytes
    // Body bytes of the current answer; starts again at each status line.
    qint64 received = 0;
    bool tooLarge = false;
    Clock::time_point lastActivity = Clock::now();
    // The upload count last seen, by which onProgress() recognises real movement.
    curl_off_t lastSent = 0;
    const std::atomic<bool>* cancelled = nullptr;
    const std::function<void(const HttpProgress&)>* progress = nullptr;
    // Stays null unless the request brings a check. setUp() installs onSslContext only together
    // with it, so trustCheck always finds it set.
    const std::function<bool(const QList<QByteArray>&)>* serverTrust = nullptr;
    bool trustRefused = false;
    // Shown a chain that passed OpenSSL's own verification: the request's
    // trust check decides.
    std::function<bool(const QList<QByteArray>&)> trustCheck = [this](const QList<QByteArray>& chain) {
        if ((*serverTrust)(chain))
            return true;
        // libcurl sees only a failed verification; this flag lets finish() report the refusal as
        // Cancelled.
        trustRefused = true;
        return false;
    };
};

// libcurl calls this when it has made the TLS context, before the handshake. It passes on a
// pointer into the Transfer, which therefore has to outlive the connection.
CURLcode onSslContext(CURL*, void* sslContext, void* user)
{
    crypto::askAfterVerifying(sslContext, &static_cast<Transfer*>(user)->trustCheck);
    return CURLE_OK;
}

// Gets one whole header line per call. Returning anything but the number of bytes given would end
// the transfer.
size_t onHeader(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    const QByteArray line = QByteArray(buffer, qsizetype(n));
    if (line.startsWith("HTTP/")) {
        // A new answer (interim 1xx, a followed redirect): only the last counts.
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // "HTTP/1.1 404 Not Found" splits into parts whose second is 404; a missing or unreadable
        // number gives 0.
        t->response.statusCode = parts.size() > 1 ? parts[1].toInt() : 0;
        t->response.headers = HttpHeaders();
        t->body.clear();
        t->received = 0;
        if (t->file) {
            // Shortening the file does not move the write position, so the seek is needed too;
            // otherwise the next answer would start behind a gap.
            t->file->resize(0);
            t->file->seek(0);
        }
        return n;
    }
    const QByteArray trimmed = line.trimmed();
    // The blank line that ends a header block.
    if (trimmed.isEmpty())
        return n;
    // Tests the untrimmed line, since the leading space or tab is what marks a continuation. "X:
    // a" followed by " b" becomes "a b".
    if ((line.startsWith(' ') || line.startsWith('\t')) && !t->response.headers.isEmpty()) {
        // Folded continuation of the previous field.
        QList<HttpHeaders::Field> fields = t->response.headers.fields();
        fields.last().second += ' ' + trimmed;
        HttpHeaders rebuilt;
        for (const auto& f : fields)
            rebuilt.add(f.first, f.second);
        t->response.headers = rebuilt;
        return n;
    }
    const qsizetype colon = trimmed.indexOf(':');
    // Lines without a colon, or with nothing before it, are dropped. Only the first colon
    // separates, so "Date: 10:20" keeps "10:20" as its value.
    if (colon > 0)
        t->response.headers.add(trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed());
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = Clock::now();
    // libcurl hands over decoded bytes a chunk at a time, so a compressed
    // bomb stops here too, before it is held anywhere.
    t->received += qint64(n);
    // Checked before the chunk is stored: with a limit of 10, chunks of 6 and 5 bytes stop at 11
    // and the second is not kept. A body of exactly the limit passes.
    if (t->received > t->maxBody) {
        t->tooLarge = true;
        // Any count other than n makes libcurl end with CURLE_WRITE_ERROR.
        return 0;
    }
    if (t->file) {
        if (t->file->write(data, qint64(n)) != qint64(n)) {
            t->fileFailed = true;
            return 0; // makes libcurl stop with a write error
        }
    } else {
        t->body.append(data, qsizetype(n));
    }
    return n;
}

int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* t = static_cast<Transfer*>(user);
    // libcurl also calls this while nothing moves, so only a changed upload count is activity.
    // Refreshing the time on every call would keep the idle time-out from ever striking. Received
    // data is noted in onHeader() and onBody().
    if (ulNow != t->lastSent) {
        t->lastSent = ulNow;
        t->lastActivity = Clock::now();
    }
    // The pointer may be null, and so may the function it points to. Totals are 0 while libcurl
    // does not know them.
    if (t->progress && *t->progress)
        (*t->progress)(HttpProgress{qint64(ulNow), qint64(ulTotal), qint64(dlNow), qint64(dlTotal)});
    // A non-zero answer makes libcurl end with CURLE_ABORTED_BY_CALLBACK.
    return t->cancelled->load() ? 1 : 0;
}

struct EasyFree
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Everything one transfer owns, released in reverse order of the members:
// the easy handle leaves the multi handle before either is cleaned up, and
// the buffers and the header list outlive the easy handle that points at them.
struct Handles
{
    QByteArray url;
    QByteArray method;
    // libcurl writes its message here for as long as the easy handle lives. It starts with a zero,
    // so finish() can tell whether anything was written.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, ListFree> headers;
    std::unique_ptr<CURL, EasyFree> easy;
    std::unique_ptr<CURLM, MultiFree> multi;
    // Both pointers stay null until setUp() has added the easy handle, so an incomplete set-up
    // removes nothing.
    struct Attachment
    {
        CURLM* multi = nullptr;
        CURL* easy = nullptr;
        ~Attachment()
        {
            if (multi && easy)
                curl_multi_remove_handle(multi, easy);
        }
    } attachment;
};

// How a transfer ended: 0 or one of http::ErrorCode, with a detail text.
struct Outcome
{
    // Set by transfer() when it ends the request itself; left at 0 when libcurl ended it, and then
    // result decides.
    int failure = 0;
    QString detail;
    CURLcode result = CURLE_OK;
    // This and idleTimedOut tell apart two ends that share the code TimedOut, so that the error
    // can name the limit.
    bool wholeTransferTimedOut = false;
    bool idleTimedOut = false;
};

std::atomic<bool> g_loopbackOnly{false};

curl_socket_t openLoopbackSocketOnly(void*, curlsocktype, struct curl_sockaddr* address)
{
    bool loopback = false;
    if (address->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
        // The address is stored in network byte order and the constant is in host order, hence the
        // conversion.
        loopback = ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK;
    }
    if (!loopback) {
        qWarning("Only 127.0.0.1 is reached in this session: a connection elsewhere was refused");
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
}

// Makes the handles and sets every option of the request; false when
// libcurl gave no handle.
bool setUp(const HttpRequest& request, Transfer& t, Handles& h)
{
    h.easy.reset(curl_easy_init());
    h.multi.reset(curl_multi_init());
    // Whichever handle was made is freed with h.
    if (!h.easy || !h.multi)
        return false;
    CURL* easy = h.easy.get();
    h.url = request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, h.url.constData());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, h.errorBuffer);
    // Keeps libcurl from using signals, which act on the whole process and do not suit transfers
    // on several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have a list of their own, so a server cannot send the transfer on to another
    // scheme such as file.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host; VERIFYPEER alone checks only who issued it.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.isEmpty()) {
        // libcurl copies option strings.
        curl_easy_setopt(easy, CURLOPT_CAINFO, QFile::encodeName(request.caFile).constData());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr); // the file alone, not the system's folder too
    }
    if (request.serverTrust) {
        t.serverTrust = &request.serverTrust;
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &t);
    }
    if (!request.user.isEmpty() || !request.password.isEmpty()) {
        // With both methods allowed, libcurl first learns what the server offers and then prefers
        // Digest to Basic.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.constData());
    }
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(request.maxRedirects));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // Without this libcurl would not call onProgress(), and uploads would not count as activity.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    if (isLoopbackOnlyNetwork()) {
        // Also what a redirect connects to: only the loopback address.
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openLoopbackSocketOnly);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
    }

    // No method means GET. Upper case lets the comparisons below work however the caller wrote it.
    h.method = request.method.isEmpty() ? QByteArray("GET") : request.method.toUpper();
    const bool hasBody = !request.body.isEmpty();
    if (h.method == "HEAD") {
        // Tells libcurl not to wait for a body, which an answer to HEAD never has, whatever its
        // Content-Length says.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (h.method == "POST" || hasBody) {
        // The explicit size lets a body contain zero bytes. libcurl does not copy the body, so the
        // request must stay unchanged until the transfer has ended.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hasBody ? request.body.constData() : "");
        // POSTFIELDS turns the request into a POST. For another method with a body, such as PUT,
        // only the word in the request line is replaced.
        if (h.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, h.method.constData());
    } else if (h.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, h.method.constData());
    }

    curl_slist* headers = nullptr;
    const auto append = [&headers](const QByteArray& line) {
        // A failed append returns null and leaves the list as it was; overwriting headers with
        // that null would lose the whole list.
        if (curl_slist* longer = curl_slist_append(headers, line.constData()))
            headers = longer;
    };
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a field with an empty value.
        append(value.isEmpty() ? name + ';' : name + ": " + value);
    }
    if (!request.headers.contains("Expect"))
        append("Expect:"); // no 100-continue round trip
    // libcurl keeps only a pointer to the list, so h owns it for as long as the easy handle may
    // use it.
    h.headers.reset(headers);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_multi_add_handle(h.multi.get(), easy);
    // Recorded only after the handle was added, so that the Attachment's destructor undoes exactly
    // this step.
    h.attachment.multi = h.multi.get();
    h.attachment.easy = easy;
    return true;
}

// The cast drops fractions of a millisecond, so 1 is added: 250.7 ms become 251. Rounding down
// would wake the loop just before the deadline and make it spin.
int msUntil(Clock::time_point deadline, Clock::time_point now)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    return int(std::max<qint64>(1, ms));
}

// Drives the transfer until it ends, is cancelled or a time-out strikes. The
// time-outs are kept here rather than in libcurl, so that the idle one
// restarts with every byte sent or received and both end a transfer alike.
Outcome transfer(const HttpRequest& request, Transfer& t, Handles& h, const std::atomic<bool>& cancelled)
{
    Outcome out;
    CURLM* multi = h.multi.get();
    const auto start = Clock::now();
    t.lastActivity = start;
    // From seconds to milliseconds: 30 becomes 30000. A value of 0 or less switches that time-out
    // off in the loop below.
    const auto idle = std::chrono::milliseconds(qint64(request.timeoutInterval * 1000));
    const auto total = std::chrono::milliseconds(qint64(request.totalTimeout * 1000));
    for (;;) {
        int running = 0;
        // Does whatever can be done without waiting; the callbacks run inside this call, on this
        // thread.
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            out.failure = http::Unknown;
            out.detail = QString::fromUtf8(curl_multi_strerror(mc));
            return out;
        }
        // Tested before cancellation and the time-outs, so a transfer that completed in this round
        // keeps its result even if a limit has just passed.
        if (!running) {
            bool done = false;
            int queued = 0;
            // The queue is read to its end; with one easy handle there is one final message to
            // find.
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    out.result = msg->data.result;
                    done = true;
                }
            }
            if (!done)
                out.failure = http::Unknown;
            return out;
        }
        if (cancelled.load()) {
            out.failure = http::Cancelled;
            return out;
        }
        const auto now = Clock::now();
        // The longest pause between two rounds. The limits below shorten it: with 300 ms left of
        // the whole-transfer time, the wait is 301 ms.
        int waitMs = 1000;
        if (request.totalTimeout > 0) {
            if (now - start >= total) {
                out.failure = http::TimedOut;
                out.detail = QStringLiteral("not finished within the whole-transfer time-out of %1 s")
                                 .arg(request.totalTimeout);
                out.wholeTransferTimedOut = true;
                return out;
            }
            waitMs = std::min(waitMs, msUntil(start + total, now));
        }
        if (request.timeoutInterval > 0) {
            // Measured from the last byte and not from the start, so a slow transfer that keeps
            // moving can go on until the total limit.
            if (now - t.lastActivity >= idle) {
                out.failure = http::TimedOut;
                out.detail = QStringLiteral("no data within the request's time-out of %1 s").arg(request.timeoutInterval);
                out.idleTimedOut = true;
                return out;
            }
            waitMs = std::min(waitMs, msUntil(t.lastActivity + idle, now));
        }
        // Returns early on socket activity or when cancel() wakes it. A wake-up sent just before
        // this call is not lost: it makes the poll return at once.
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
}

// Turns what the transfer left into the answer and the error; closes the
// download file and removes it after a failure.
HttpResponse finish(const HttpRequest& request, Transfer& t, Handles& h, Outcome out, QFile* file,
                    bool cancelled, Error* error)
{
    // Only for ends libcurl decided; a cancellation or time-out found by transfer() already has
    // its code and detail.
    if (!out.failure && out.result != CURLE_OK) {
        out.failure = mapCurlCode(out.result);
        // A write error has three causes: the size limit, the file, or neither. Only the file
        // failure keeps the code from mapCurlCode().
        if (out.result == CURLE_WRITE_ERROR && t.tooLarge)
            out.failure = http::DataLengthExceedsMaximum;
        else if (out.result == CURLE_WRITE_ERROR && !t.fileFailed)
            out.failure = http::Unknown;
        if (out.result == CURLE_ABORTED_BY_CALLBACK && !cancelled)
            out.failure = http::Unknown;
        // Comes after the mapping, to override the certificate error libcurl reports when the
        // check refuses.
        if (t.trustRefused)
            out.failure = http::Cancelled; // the request's own trust check said no
        out.detail = h.errorBuffer[0] ? QString::fromUtf8(h.errorBuffer)
                                      : QString::fromUtf8(curl_easy_strerror(out.result));
        if (out.failure == http::DataLengthExceedsMaximum)
            out.detail = QStringLiteral("the answer's body exceeded the limit of %1 bytes").arg(t.maxBody);
    }

    HttpResponse response = std::move(t.response);
    // onHeader() normally has the status already; libcurl is asked only when no status was read.
    if (!out.failure && response.statusCode == 0) {
        long code = 0;
        curl_easy_getinfo(h.easy.get(), CURLINFO_RESPONSE_CODE, &code);
        response.statusCode = int(code);
    }
    // The address after any redirects. The text belongs to the easy handle, so it is copied into
    // the QUrl while that handle still lives.
    char* effective = nullptr;
    if (curl_easy_getinfo(h.easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.url = QUrl::fromEncoded(QByteArray(effective));
    else
        response.url = request.url;

    if (file) {
        // QFile buffers its writes, so a full disk may show only here, after every write in
        // onBody() seemed to succeed.
        if (!out.failure && (!file->flush() || file->error() != QFileDevice::NoError)) {
            out.failure = http::CannotWriteToFile;
            out.detail = file->errorString();
        }
        file->close();
        // A path that still has a file afterwards therefore holds a complete download, not a part
        // of one.
        if (out.failure)
            file->remove();
    }
    if (out.failure) {
        QVariantMap info;
        // Names the limit that struck and its value, from which makeError() forms the description.
        if (out.wholeTransferTimedOut) {
            info.insert(http::WholeTransferTimedOutKey, true);
            info.insert(http::LimitKey, http::LimitTotalTime);
            info.insert(http::LimitValueKey, request.totalTimeout);
        } else if (out.idleTimedOut) {
            info.insert(http::LimitKey, http::LimitIdleTime);
            info.insert(http::LimitValueKey, request.timeoutInterval);
        } else if (out.failure == http::DataLengthExceedsMaximum) {
            info.insert(http::LimitKey, http::LimitBodySize);
            info.insert(http::LimitValueKey, t.maxBody);
        }
        setError(error, makeError(out.failure, request.url, out.detail, info));
        return response; // status and headers of what arrived, no body
    }
    // After a download the body stays empty, since the data is in the file.
    if (!file)
        response.body = std::move(t.body);
    return response;
}

} // namespace

// Makes the multi handle visible to cancel() for the length of a scope. The destructor takes the
// same lock as cancel(), so it waits for a wake-up in progress, and none can reach the handle
// after it is cleaned up.
struct HttpTransport::Publication
{
    Publication(HttpTransport& transport, void* multi) : m_transport(transport)
    {
        std::lock_guard<std::mutex> lock(m_transport.m_multiMutex);
        m_transport.m_multi = multi;
    }
    ~Publication()
    {
        std::lock_guard<std::mutex> lock(m_transport.m_multiMutex);
        m_transport.m_multi = nullptr;
    }
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

private:
    HttpTransport& m_transport;
};

HttpTransport::HttpTransport() = default;

HttpTransport::~HttpTransport() = default;

// May be called from another thread. The flag is set before the handle is looked at: if none is
// published yet, the request finds the flag when it starts or in its first round.
void HttpTransport::cancel()
{
    m_cancelled.store(true);
    std::lock_guard<std::mutex> lock(m_multiMutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

HttpResponse HttpTransport::perform(const HttpRequest& request, Error* error)
{
    return run(request, nullptr, error);
}

HttpResponse HttpTransport::performToFile(const HttpRequest& request, const QString& path, Error* error)
{
    return run(request, &path, error);
}

namespace {

std::atomic<bool> g_guardMainThread{false};
// Has no lock. It is read only after the main-thread test below has passed, so it is to be set on
// that thread.
std::function<void(const QString&)> g_violationHandler;

// A transfer on the main thread of the window program freezes the window for
// as long as the network takes. Its tests fail on it; the program itself
// says so in its log and goes on.
void checkNotOnTheWindowThread(const QUrl& url)
{
    if (!g_guardMainThread.load() || !isMainThread())
        return;
    // User info and query are left out, as they may carry credentials that do not belong in a log.
    const QString text = QStringLiteral("Network request on the main thread: %1").arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    qWarning("%s", qPrintable(text));
    // Only the presence of the variable counts, not its value.
    if (!qEnvironmentVariableIsSet("QV_TESTING"))
        return;
    if (g_violationHandler)
        g_violationHandler(text);
    else
        raiseAssertion(text);
}

} // namespace

void setMainThreadNetworkGuard(bool on)
{
    g_guardMainThread.store(on);
}

bool isMainThreadNetworkGuardOn()
{
    return g_guardMainThread.load();
}

void setMainThreadNetworkViolationHandler(std::function<void(const QString&)> handler)
{
    g_violationHandler = std::move(handler);
}

// Each request reads this while it is set up, so a transfer already running keeps the rule it
// began with.
void setLoopbackOnlyNetwork(bool on)
{
    g_loopbackOnly.store(on);
}

bool isLoopbackOnlyNetwork()
{
    return g_loopbackOnly.load();
}

bool isLoopbackAddress(const QString& host)
{
    // The address exactly as written: QHostAddress also reads one with
    // spaces around it.
    if (host.isEmpty() || host != host.trimmed() || host.startsWith(QLatin1Char('[')))
        return false;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    // ::ffff:127.x.y.z
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped && (v4 >> 24) == 127;
}

// The checks come before anything is created, so a refused request neither touches the file at
// path nor makes a libcurl handle.
HttpResponse HttpTransport::run(const HttpRequest& request, const QString* path, Error* error)
{
    checkNotOnTheWindowThread(request.url);
    // Clears what an earlier request left, so a valid error afterwards belongs to this one.
    setError(error, Error());
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        setError(error, makeError(http::UnsupportedURL, request.url, QString()));
        return {};
    }
    if (m_cancelled.load()) {
        setError(error, makeError(http::Cancelled, request.url, QString()));
        return {};
    }
    // Compares the host as written, before any lookup, so "localhost" is refused as well.
    // Redirects do not come through here; openLoopbackSocketOnly() covers them.
    if (isLoopbackOnlyNetwork() && request.url.host() != QLatin1String("127.0.0.1")) {
        qWarning("Only 127.0.0.1 is reached in this session: refused %s",
                 qPrintable(request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemovePath)));
        setError(error, makeError(http::CannotConnectToHost, request.url,
                                  QStringLiteral("only 127.0.0.1 is reached in this session")));
        return {};
    }

    globalInit();

    Transfer t;
    // A limit of 0 or less means the default, which depends on whether the answer goes to a file
    // or into memory.
    t.maxBody = request.maxBodyBytes > 0 ? request.maxBodyBytes
                                         : (path ? http::DefaultMaxFileBytes : http::DefaultMaxBodyBytes);
    t.cancelled = &m_cancelled;
    t.progress = &m_progress;
    // Declared before handles, as t is, and so destroyed after them: libcurl's callbacks may use
    // both while a handle exists.
    QFile file;
    if (path) {
        file.setFileName(*path);
        // Empties a file that is already there, so its former content is gone even if the transfer
        // fails. A new file is readable and writable by its owner alone.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            setError(error, makeError(http::CannotCreateFile, request.url, file.errorString()));
            return {};
        }
        t.file = &file;
    }

    Handles handles;
    if (!setUp(request, t, handles)) {
        // Removes the empty file just created, as finish() does after a failed transfer.
        if (t.file) {
            file.close();
            file.remove();
        }
        setError(error, makeError(http::Unknown, request.url, QStringLiteral("no transfer handle")));
        return {};
    }
    Outcome outcome;
    {
        // cancel() wakes the multi handle while it is published here.
        Publication published(*this, handles.multi.get());
        outcome = transfer(request, t, handles, m_cancelled);
    }
    // The handle is no longer published but still alive, as finish() needs it for the final
    // address and status.
    return finish(request, t, handles, std::move(outcome), t.file, m_cancelled.load(), error);
}

} // namespace qv
