#pragma once

#include <platform/HttpTransport.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace qv::test {

// A TCP socket listening on 127.0.0.1 (never another address) at `port`, or
// a free port for 0: its descriptor, or -1. *bound gets the port it has.
int listenOnLoopback(quint16 port, int backlog, quint16* bound);

// One request as the fake server received it.
struct FakeRequest
{
    QByteArray method;
    QByteArray target; // path with query, as sent
    QByteArray path;   // without the query
    QByteArray query;  // after "?", empty when none
    HttpHeaders headers; // in the order sent
    QByteArray body;

    QByteArray header(const QByteArray& name) const { return headers.value(name); }
};

// What the fake server answers.
struct FakeResponse
{
    enum class Fault {
        None,
        Drop,     // close the connection without answering
        Truncate, // send the headers and truncateAfter body bytes, then close
        Reset,    // as Truncate, then reset the connection (RST)
    };

    int status = 200;
    HttpHeaders headers; // "Content-Length" and "Connection: close" are added
    QByteArray body;
    int delayMs = 0; // wait before answering (cut short when the server stops)
    Fault fault = Fault::None;
    qint64 truncateAfter = 0;
    // The body is sent this many times in a row (a large answer without
    // holding it in memory); Content-Length counts every copy.
    qint64 repeat = 1;
    // When above 0: the body goes out one byte at a time, this many
    // milliseconds apart (cut short when the client hangs up or the server stops).
    int trickleMs = 0;

    static FakeResponse text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
    static FakeResponse json(int status, const QByteArray& body);
    // The body read from a fixture file; a missing file answers 500 naming it.
    static FakeResponse file(int status, const QString& path, const QByteArray& contentType = "text/xml");
    static FakeResponse redirect(int status, const QByteArray& location, const QByteArray& body = {});
    static FakeResponse dropped();
    static FakeResponse truncated(const QByteArray& body, qint64 sendBytes, bool reset = false);
    static FakeResponse repeated(const QByteArray& chunk, qint64 times,
                                 const QByteArray& contentType = "application/octet-stream");
    static FakeResponse trickled(const QByteArray& body, int msPerByte);
    FakeResponse delayed(int ms) const
    {
        FakeResponse r = *this;
        r.delayMs = ms;
        return r;
    }
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

// A small HTTP/1.1 server on 127.0.0.1 (a free port chosen by the system)
// for tests: routes (method + path) answer fixed responses or call handlers,
// every request is recorded. One request per connection. Thread-safe; the
// handlers run on the server's connection threads.
class FakeHttpServer
{
public:
    FakeHttpServer();
    ~FakeHttpServer(); // stops
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    bool start();
    // As start, speaking https with the given certificate and private key
    // (PEM; testing/TestCertificate.h makes them). False when they do not load.
    bool startTls(const QByteArray& certificatePem, const QByteArray& keyPem);
    void stop();
    bool isRunning() const { return m_listenFd >= 0; }
    bool isTls() const { return m_tls != nullptr; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", or "https://..." in TLS mode
    QString baseUrl() const;
    // The base URL followed by the path (which should begin with "/").
    QUrl url(const QString& pathAndQuery) const;

    // A route matches the request's method ("*" for any) and its path: the
    // path without query, the whole target when the route has a "?", or any
    // path beginning with the route's text when that ends with "*". Later
    // routes win. Unmatched requests get 404 "no route".
    void on(const QByteArray& method, const QByteArray& path, const FakeResponse& response);
    void on(const QByteArray& method, const QByteArray& path, FakeHandler handler);
    void clearRoutes();

    QList<FakeRequest> requests() const;
    qsizetype requestCount() const;
    FakeRequest lastRequest() const;
    void clearRequests();
    // Waits (bounded) until at least count requests were received.
    bool waitForRequests(qsizetype count, int timeoutMs = 5000) const;

private:
    struct Route
    {
        QByteArray method, path;
        FakeHandler handler;
    };
    void acceptLoop();
    void serve(int fd);
    FakeResponse answerFor(const FakeRequest& request);
    bool waitUnlessStopping(int ms);

    void* m_tls = nullptr; // SSL_CTX in TLS mode
    int m_listenFd = -1;
    int m_wakeFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<Route> m_routes;
    QList<FakeRequest> m_requests;
    std::list<std::thread> m_connections;
};

} // namespace qv::test
