#pragma once

#include "Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <utility>

namespace qv {

// Header fields in the order they were added; names compare case-insensitively.
class HttpHeaders
{
public:
    using Field = std::pair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields) : m_fields(fields) {}

    // Appends a field, keeping any earlier one of the same name.
    void add(const QByteArray& name, const QByteArray& value) { m_fields.append({name, value}); }
    // Replaces every field of that name by one field.
    void set(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);

    bool contains(const QByteArray& name) const;
    // The first value of that name, or a null array.
    QByteArray value(const QByteArray& name) const;
    QList<QByteArray> values(const QByteArray& name) const;

    const QList<Field>& fields() const { return m_fields; }
    qsizetype size() const { return m_fields.size(); }
    bool isEmpty() const { return m_fields.isEmpty(); }
    QList<Field>::const_iterator begin() const { return m_fields.begin(); }
    QList<Field>::const_iterator end() const { return m_fields.end(); }

    bool operator==(const HttpHeaders& o) const { return m_fields == o.m_fields; }

private:
    QList<Field> m_fields;
};

namespace http {
// What every request gets unless it says otherwise.
inline constexpr double DefaultTotalTimeout = 120;
inline constexpr qint64 DefaultMaxBodyBytes = qint64(64) << 20;  // an answer held in memory
inline constexpr qint64 DefaultMaxFileBytes = qint64(2) << 30;   // an answer written to a file
} // namespace http

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Seconds without any byte sent or received (connecting included) after
    // which the transfer fails; 0 or less: no limit.
    double timeoutInterval = 60;
    // Seconds for the whole transfer, so that an answer trickling in byte by
    // byte still ends; 0 or less: no limit.
    double totalTimeout = http::DefaultTotalTimeout;
    // Most body bytes accepted, counted after the Content-Encoding is
    // undone, as they arrive: one more fails the transfer. 0 or less: the
    // default for where the body goes (DefaultMaxBodyBytes in memory,
    // DefaultMaxFileBytes to a file).
    qint64 maxBodyBytes = 0;
    // When false, a 3xx answer is the result, with its body.
    bool followRedirects = false;
    int maxRedirects = 16;
    // PEM file of the certificates to trust for https instead of the system's
    // store; empty: the system's store. Verification stays on either way.
    QString caFile;
    // A login for servers that ask for one (Basic or Digest, as the server
    // offers); empty: none is sent.
    QByteArray user;
    QByteArray password;
    // Asked, on the performing thread, with the server's certificate chain
    // (DER, the server's own first) once it has verified; false ends the
    // transfer as cancelled before anything is sent. It can only refuse a
    // verified peer, never accept an unverified one.
    std::function<bool(const QList<QByteArray>& certificateChain)> serverTrust;

    HttpRequest() = default;
    explicit HttpRequest(QUrl u, QByteArray m = "GET") : method(std::move(m)), url(std::move(u)) {}
};

struct HttpResponse
{
    int statusCode = 0; // 0: no answer arrived
    QUrl url;           // the URL that gave this answer (after redirects)
    HttpHeaders headers;
    QByteArray body; // empty for downloads to a file

    bool isValid() const { return statusCode != 0; }
};

// Transport errors; the codes follow the platform's URL loading errors so
// that logs and callers read the same numbers.
namespace http {
inline const QString ErrorDomain = QStringLiteral("NSURLErrorDomain");
enum ErrorCode : int
{
    Unknown = -1,
    Cancelled = -999,
    BadURL = -1000,
    TimedOut = -1001,
    UnsupportedURL = -1002,
    CannotFindHost = -1003,
    CannotConnectToHost = -1004,
    NetworkConnectionLost = -1005,
    TooManyRedirects = -1007,
    BadServerResponse = -1011,
    DataLengthExceedsMaximum = -1103,
    SecureConnectionFailed = -1200,
    ServerCertificateUntrusted = -1202,
    CannotCreateFile = -3000,
    CannotWriteToFile = -3003,
};
// userInfo keys added to transport errors.
inline const QString FailingURLKey = QStringLiteral("NSErrorFailingURLStringKey");
inline const QString DetailKey = QStringLiteral("qvTransportDetail");
// true on the time-out error when the whole-transfer limit struck (not the idle one).
inline const QString WholeTransferTimedOutKey = QStringLiteral("qvWholeTransferTimedOut");
// Which of the request's limits ended the transfer (LimitBodySize,
// LimitTotalTime or LimitIdleTime), with the limit's value under LimitValueKey
// (bytes or seconds).
inline const QString LimitKey = QStringLiteral("qvTransportLimit");
inline const QString LimitValueKey = QStringLiteral("qvTransportLimitValue");
inline const QString LimitBodySize = QStringLiteral("bodySize");
inline const QString LimitTotalTime = QStringLiteral("totalTime");
inline const QString LimitIdleTime = QStringLiteral("idleTime");
} // namespace http

struct HttpProgress
{
    qint64 sent = 0, sendTotal = 0, received = 0, receiveTotal = 0;
};

// One synchronous HTTP transfer on its own libcurl handle (no connection,
// cookie or cache is shared with any other transfer). perform() blocks the
// calling thread; cancel() may be called from any thread at any time.
// TLS peer and host verification are always on. Only http and https are
// spoken, also on redirects.
class HttpTransport
{
public:
    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Called on the performing thread while the transfer runs.
    void setProgressHandler(std::function<void(const HttpProgress&)> handler)
    {
        m_progress = std::move(handler);
    }

    // The answer is returned also when the transfer failed after it began
    // (status and headers; the body of a failed transfer is dropped). The
    // error is set only on failure. HTTP statuses are never failures.
    HttpResponse perform(const HttpRequest& request, Error* error = nullptr);
    // As perform, writing the body to the file at path (created or
    // truncated); on failure the file is removed.
    HttpResponse performToFile(const HttpRequest& request, const QString& path, Error* error = nullptr);

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    struct Publication; // publishes m_multi to cancel() while a transfer runs
    HttpResponse run(const HttpRequest& request, const QString* path, Error* error);

    std::atomic<bool> m_cancelled{false};
    std::mutex m_multiMutex; // guards m_multi against cancel() during set-up and tear-down
    void* m_multi = nullptr;
    std::function<void(const HttpProgress&)> m_progress;
};

} // namespace qv
