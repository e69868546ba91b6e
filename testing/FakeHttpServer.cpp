/*
 * Accepts TCP connections on the loopback address, plain or TLS, reads one HTTP request from each
 * and plays back the answer of the matching route, deliberate faults included. acceptLoop() hands
 * each socket to a thread of its own running serve(), which parses through Reader and Connection,
 * records the request, asks answerFor() and sends the result. m_mutex guards the routes, the
 * recorded requests and the list of threads. m_changed wakes both tests waiting for requests and
 * connection threads waiting out a delay. stop() joins the accept thread first and the connection
 * threads after it, so the list can no longer grow while it is emptied.
 */
#include "FakeHttpServer.h"

#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace qv::test {

// ---- FakeResponse --------------------------------------------------------

FakeResponse FakeResponse::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.add("Content-Type", contentType);
    return r;
}

FakeResponse FakeResponse::json(int status, const QByteArray& body)
{
    return text(status, body, "application/json");
}

FakeResponse FakeResponse::file(int status, const QString& path, const QByteArray& contentType)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return text(500, "missing fixture " + path.toUtf8());
    return text(status, f.readAll(), contentType);
}

FakeResponse FakeResponse::redirect(int status, const QByteArray& location, const QByteArray& body)
{
    FakeResponse r = text(status, body);
    r.headers.add("Location", location);
    return r;
}

FakeResponse FakeResponse::dropped()
{
    // serve() returns on this fault before it builds a head, so status, headers and body play no
    // part.
    FakeResponse r;
    r.fault = Fault::Drop;
    return r;
}

FakeResponse FakeResponse::truncated(const QByteArray& body, qint64 sendBytes, bool reset)
{
    // serve() caps sendBytes at one less than the body's size, so a body that is not empty does
    // not arrive whole.
    FakeResponse r = text(200, body);
    r.fault = reset ? Fault::Reset : Fault::Truncate;
    r.truncateAfter = sendBytes;
    return r;
}

FakeResponse FakeResponse::repeated(const QByteArray& chunk, qint64 times, const QByteArray& contentType)
{
    FakeResponse r = text(200, chunk, contentType);
    r.repeat = times;
    return r;
}

FakeResponse FakeResponse::trickled(const QByteArray& body, int msPerByte)
{
    FakeResponse r = text(200, body);
    r.trickleMs = msPerByte;
    return r;
}

// ---- connection helpers --------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReadLimitMs = 10000; // a client that stalls longer is dropped

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

class Connection;

// Reads what the connection holds into buf; false on close, error, stop or
// the read limit.
class Reader
{
public:
    // The clock starts here, once per request: kReadLimitMs bounds the reading of the whole
    // request, not each single read.
    Reader(Connection& connection, const std::atomic<bool>& stopping)
        : m_connection(connection), m_stopping(stopping), m_start(Clock::now())
    {
    }

    bool more(QByteArray& buf);

    // The next line (without CRLF) from buf at pos, reading more as needed.
    bool line(QByteArray& buf, qsizetype& pos, QByteArray& out)
    {
        // The search restarts at pos after each read, so a CRLF split over two reads is still
        // found. With "GET / HTTP/1.1\r\nHost" and pos 0, end is 14, out gets the 14 characters
        // before it and pos becomes 16. Nothing is cut from buf; pos alone marks how far parsing
        // has come.
        for (;;) {
            const qsizetype end = buf.indexOf("\r\n", pos);
            if (end >= 0) {
                out = buf.mid(pos, end - pos);
                pos = end + 2;
                return true;
            }
            if (!more(buf))
                return false;
        }
    }

    // Makes sure that count bytes from pos on are in buf. It leaves pos alone; the caller takes
    // the bytes and moves on.
    bool bytes(QByteArray& buf, qsizetype pos, qsizetype count)
    {
        while (buf.size() - pos < count) {
            if (!more(buf))
                return false;
        }
        return true;
    }

private:
    Connection& m_connection;
    const std::atomic<bool>& m_stopping;
    Clock::time_point m_start;
};

// The order of the tests matters: the "*" form comes first and compares with the target, query
// included, so "/a?x=*" matches "/a?x=12". "/a?x=1" needs exactly that target, while "/a" also
// matches "/a?x=2", since the query is left out of path.
bool routeMatches(const QByteArray& routePath, const FakeRequest& r)
{
    if (routePath.endsWith('*'))
        return r.target.startsWith(routePath.chopped(1));
    if (routePath.contains('?'))
        return routePath == r.target;
    return routePath == r.path;
}

} // namespace

// ---- connections ---------------------------------------------------------

namespace {

// One accepted socket, plain or TLS. The socket blocks, with time limits, so a
// client that stalls in the handshake or a read cannot hold the server.
class Connection
{
public:
    // Takes over fd; the destructor closes it. The limits come to 10 s for each blocking receive
    // or send.
    Connection(int fd, SSL_CTX* tls) : m_fd(fd)
    {
        const timeval limit{kReadLimitMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (tls) {
            // OpenSSL writes without MSG_NOSIGNAL: a client that hangs up must
            // not stop the test with SIGPIPE. Blocked on this connection's
            // thread only, where it stays pending until the thread ends.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            m_ssl = SSL_new(tls);
            if (m_ssl)
                SSL_set_fd(m_ssl, fd);
        }
    }
    ~Connection()
    {
        // SSL_set_fd() leaves the descriptor with its owner, so SSL_free() does not close it and
        // the close below is the only one.
        if (m_ssl)
            SSL_free(m_ssl);
        ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int fd() const { return m_fd; }
    // The TLS handshake; a client that refuses the certificate ends it here.
    bool handshake() { return !m_ssl || SSL_accept(m_ssl) == 1; }
    // Decrypted bytes already held, which poll() does not see.
    bool hasBuffered() const { return m_ssl && SSL_pending(m_ssl) > 0; }

    // Bytes read, 0 on close, < 0 on error.
    ssize_t read(char* buffer, size_t size)
    {
        // Only the client's TLS close notification counts as a close here; a timeout or a broken
        // connection gives -1. Reader::more() ends the request on either.
        if (m_ssl) {
            const int n = SSL_read(m_ssl, buffer, int(size));
            return n > 0 ? n : (SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
        }
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, size, 0);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    bool sendAll(const QByteArray& data)
    {
        // One write may take only part of the data: if 600 of 1000 bytes go out, the next round
        // offers the remaining 400. On false, some bytes may already have been sent.
        qsizetype done = 0;
        while (done < data.size()) {
            ssize_t n;
            if (m_ssl) {
                const int w = SSL_write(m_ssl, data.constData() + done, int(data.size() - done));
                n = w > 0 ? w : -1;
            } else {
                // MSG_NOSIGNAL turns a write to a client that hung up into an error instead of a
                // SIGPIPE.
                n = ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
            }
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Ends the sending side (TLS: the close notification first).
    void shutdownWrite()
    {
        if (m_ssl)
            SSL_shutdown(m_ssl);
        ::shutdown(m_fd, SHUT_WR);
    }

private:
    int m_fd;
    SSL* m_ssl = nullptr;
};

bool Reader::more(QByteArray& buf)
{
    // Waits in slices of 50 ms, so that a stop or the read limit is noticed while the client is
    // silent. On true at least one byte was appended, at most one chunk.
    for (;;) {
        if (m_stopping.load() || Clock::now() - m_start > std::chrono::milliseconds(kReadLimitMs))
            return false;
        if (!m_connection.hasBuffered()) {
            pollfd p{m_connection.fd(), POLLIN, 0};
            const int r = ::poll(&p, 1, 50);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return false;
            if (r == 0)
                continue;
        }
        char chunk[16384];
        const ssize_t n = m_connection.read(chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buf.append(chunk, n);
        return true;
    }
}

} // namespace

int listenOnLoopback(quint16 port, int backlog, quint16* bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // For port 0 the system picks the port during bind(), so getsockname() has to read it back
    // into addr. If one of the three calls fails, the socket is closed and *bound stays untouched.
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(addr.sin_port);
    return fd;
}

// ---- FakeHttpServer ------------------------------------------------------

FakeHttpServer::FakeHttpServer() = default;

FakeHttpServer::~FakeHttpServer()
{
    // The threads use this object's members, and destroying a std::thread that is still joinable
    // would terminate the program.
    stop();
}

bool FakeHttpServer::start()
{
    // A running server is left as it is, port included.
    if (m_listenFd >= 0)
        return true;
    const int fd = listenOnLoopback(0, 64, &m_port);
    if (fd < 0)
        return false;
    // stop() writes to this descriptor to get the accept thread out of its poll().
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFd = fd;
    // Must be cleared before the thread starts: after an earlier stop() it is still true and
    // acceptLoop() would end at once. Routes and recorded requests survive such a restart, but the
    // port is picked anew.
    m_stopping.store(false);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

bool FakeHttpServer::startTls(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    // A server already running keeps its mode, and the given certificate is not looked at; the
    // result only tells whether that mode is TLS.
    if (m_listenFd >= 0)
        return isTls();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return false;
    bool loaded = false;
    BIO* certBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    X509* cert = certBio ? PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
    if (cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
        SSL_CTX_check_private_key(ctx) == 1)
        loaded = true;
    // The context holds references of its own to certificate and key, so these are released
    // whether loading worked or not. The free functions accept null.
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    // Failed parsing leaves entries in this thread's OpenSSL error queue, which could mislead a
    // later SSL_get_error().
    ERR_clear_error();
    if (!loaded) {
        SSL_CTX_free(ctx);
        return false;
    }
    // Set before start(), because connection threads read m_tls without a lock as soon as the
    // first client is accepted.
    m_tls = ctx;
    if (!start()) {
        SSL_CTX_free(ctx);
        m_tls = nullptr;
        return false;
    }
    return true;
}

void FakeHttpServer::stop()
{
    if (m_listenFd < 0)
        return;
    // Set before the wake-up, so that the accept thread finds it true when its poll() returns. A
    // handler must not call stop(), which joins the very thread the handler runs on.
    m_stopping.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(m_wakeFd, &one, sizeof one);
    // Threads in waitUnlessStopping() wait on m_changed, not on the eventfd.
    m_changed.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<std::thread> connections;
    {
        // The list is taken out under the lock but joined without it: connection threads lock
        // m_mutex to record a request and find its route, so joining while holding it would
        // deadlock. Threads that finished long ago are still in the list and are joined here too.
        std::lock_guard<std::mutex> lock(m_mutex);
        connections.swap(m_connections);
    }
    for (std::thread& t : connections)
        t.join();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    // -1 marks the server as stopped for isRunning() and start(). The descriptors are closed only
    // after the joins, when no thread polls them any more.
    m_listenFd = -1;
    m_wakeFd = -1;
    if (m_tls) {
        SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
        m_tls = nullptr;
    }
}

QString FakeHttpServer::baseUrl() const
{
    return (isTls() ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(m_port);
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

void FakeHttpServer::on(const QByteArray& method, const QByteArray& path, const FakeResponse& response)
{
    on(method, path, [response](const FakeRequest&) { return response; });
}

void FakeHttpServer::on(const QByteArray& method, const QByteArray& path, FakeHandler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Appends even when the same method and path exist; answerFor() searches from the end, which
    // makes the newest win. The method is upper-cased here, but the request's is compared as sent.
    m_routes.append({method.toUpper(), path, std::move(handler)});
}

void FakeHttpServer::clearRoutes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes.clear();
}

QList<FakeRequest> FakeHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, since connection threads may append as soon as the lock is released.
    return m_requests;
}

qsizetype FakeHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
}

FakeRequest FakeHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.isEmpty() ? FakeRequest() : m_requests.last();
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

bool FakeHttpServer::waitForRequests(qsizetype count, int timeoutMs) const
{
    // Counts what is recorded in total since the last clearRequests(), not new arrivals: with two
    // recorded, waiting for 2 returns at once. True does not mean that the answer was sent, as
    // recording comes before it.
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_requests.size() >= count; });
}

bool FakeHttpServer::waitUnlessStopping(int ms)
{
    // True when the full time passed, false when the server is stopping. Each recorded request
    // notifies m_changed too; the predicate sends the wait back to sleep then.
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopping.load(); });
}

void FakeHttpServer::acceptLoop()
{
    while (!m_stopping.load()) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A timeout, an error or a wake-up by stop() leads back to the loop's check of m_stopping.
        const int r = ::poll(fds, 2, 1000);
        if (r <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

FakeResponse FakeHttpServer::answerFor(const FakeRequest& request)
{
    // The handler is copied under the lock and called without it, so it may call on() or
    // requests() itself, and a slow one does not hold up other connections.
    FakeHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (qsizetype i = m_routes.size() - 1; i >= 0; --i) {
            const Route& route = m_routes[i];
            if ((route.method == "*" || route.method == request.method) && routeMatches(route.path, request)) {
                handler = route.handler;
                break;
            }
        }
    }
    return handler ? handler(request) : FakeResponse::text(404, "no route");
}

void FakeHttpServer::serve(int fd)
{
    Connection connection(fd, static_cast<SSL_CTX*>(m_tls));
    if (!connection.handshake()) {
        ERR_clear_error();
        return;
    }
    Reader reader(connection, m_stopping);
    QByteArray buf;
    qsizetype pos = 0;
    FakeRequest req;
    QByteArray line;
    bool ok = reader.line(buf, pos, line);
    if (ok) {
        const QList<QByteArray> parts = line.split(' ');
        // "GET /a?b=1 HTTP/1.1" gives target "/a?b=1", path "/a" and query "b=1". A line without
        // exactly three parts closes the connection unanswered.
        ok = parts.size() == 3;
        if (ok) {
            req.method = parts[0];
            req.target = parts[1];
            const qsizetype q = req.target.indexOf('?');
            req.path = q < 0 ? req.target : req.target.left(q);
            req.query = q < 0 ? QByteArray() : req.target.mid(q + 1);
        }
    }
    while (ok) {
        ok = reader.line(buf, pos, line);
        if (!ok || line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            req.headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    // Such a client holds its body back until it gets this interim answer.
    if (ok && req.headers.value("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        ok = connection.sendAll("HTTP/1.1 100 Continue\r\n\r\n");
    if (ok && req.headers.value("Transfer-Encoding").toLower().contains("chunked")) {
        for (;;) {
            ok = reader.line(buf, pos, line);
            if (!ok)
                break;
            bool okSize = false;
            // The size is hexadecimal and may be followed by an extension: "1a;x=y" announces 26
            // bytes. The 2 added below covers the CRLF after the data, which does not go into the
            // body.
            const qsizetype size = line.split(';').first().trimmed().toLongLong(&okSize, 16);
            if (!okSize) {
                ok = false;
                break;
            }
            if (size == 0) {
                // Reads past trailer fields up to the empty line that ends the request.
                while ((ok = reader.line(buf, pos, line)) && !line.isEmpty()) {
                }
                break;
            }
            ok = reader.bytes(buf, pos, size + 2);
            if (!ok)
                break;
            req.body.append(buf.mid(pos, size));
            pos += size + 2;
        }
    } else if (ok) {
        const qsizetype length = req.headers.value("Content-Length").toLongLong();
        ok = reader.bytes(buf, pos, length);
        if (ok)
            req.body = buf.mid(pos, length);
    }
    // An incomplete request is neither recorded nor answered.
    if (!ok)
        return;

    {
        // Recorded before the handler runs, so a test can wait for a request whose answer is
        // delayed or dropped.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(req);
    }
    m_changed.notify_all();

    const FakeResponse answer = answerFor(req);
    // A stop during the delay closes the connection without an answer. The delay also applies
    // ahead of a drop.
    if (answer.delayMs > 0 && !waitUnlessStopping(answer.delayMs))
        return;
    if (answer.fault == FakeResponse::Fault::Drop) {
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    const qint64 copies = std::max<qint64>(1, answer.repeat);
    // A length set by the response itself wins. Otherwise it counts the full body even when less
    // will be sent: with 10 bytes and truncateAfter 4 the head announces 10 and 4 follow, which is
    // how the client can tell the answer was cut.
    if (!answer.headers.contains("Content-Length"))
        head += "Content-Length: " + QByteArray::number(answer.body.size() * copies) + "\r\n";
    head += "Connection: close\r\n\r\n";
    const bool partial = answer.fault != FakeResponse::Fault::None;
    // With 10 bytes and truncateAfter 50, min gives 9. For an empty body it gives -1, which max
    // raises to 0.
    const QByteArray body =
        partial ? answer.body.left(std::max<qint64>(0, std::min<qint64>(answer.truncateAfter, answer.body.size() - 1)))
                : answer.body;
    // HEAD gets the same head, length included, but no body.
    const bool headOnly = req.method == "HEAD";
    if (connection.sendAll(head) && !headOnly) {
        if (answer.trickleMs > 0 && !partial) {
            for (qsizetype i = 0; i < body.size(); ++i) {
                if (!connection.sendAll(body.mid(i, 1)) || !waitUnlessStopping(answer.trickleMs))
                    break;
            }
        } else {
            // A partial body goes out once, whatever repeat says. Checking m_stopping between
            // copies lets stop() end a very long answer.
            for (qint64 i = 0; i < (partial ? 1 : copies) && !m_stopping.load(); ++i) {
                if (!connection.sendAll(body))
                    break;
            }
        }
    }
    if (answer.fault == FakeResponse::Fault::Reset) {
        // Give the client the partial body first, then reset.
        waitUnlessStopping(50);
        // Lingering for zero seconds makes the close() in the destructor send an RST instead of an
        // orderly end, so shutdownWrite() is left out on this branch.
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    } else {
        connection.shutdownWrite();
        // Let the client read to the end before the socket goes away.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 1000);
    }
}

} // namespace qv::test
