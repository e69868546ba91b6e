#pragma once

#include <platform/Error.h>
#include <platform/HttpTransport.h>

#include <QByteArray>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class MVURLSession;

// The outcome of one synchronous request. An HTTP error status is no failure
// here: check receivedError, then read the status from response.
struct MVURLSessionResult
{
    // The last answer's status and header fields (its body is in
    // receivedData); set whenever an answer arrived, also on failure.
    std::optional<qv::HttpResponse> response;
    QByteArray receivedData; // success of a data request only
    QUrl receivedFileURL;    // success of a download only; the caller owns the file
    qv::Error receivedError; // failure only
};

// An answer as a response cache would keep it.
struct MVCachedURLResponse
{
    qv::HttpResponse response; // status and header fields
    QByteArray data;
};

// What a server asks before it goes on: for the session, that its verified
// certificate chain be trusted (method MVURLAuthenticationMethodServerTrust);
// for the task, an HTTP login (Basic, Digest or another scheme the server
// names).
struct MVURLAuthenticationChallenge
{
    QString host;
    int port = 0;
    QString protocol;             // "https", "http"
    QString authenticationMethod; // one of the constants below
    QString realm;                // of an HTTP login, when the server gave one
    int previousFailureCount = 0; // logins already refused for this request
    std::optional<qv::HttpResponse> failureResponse; // the answer that asked for the login
    QList<QByteArray> serverCertificateChain;        // DER, the server's own first
};
inline const QString MVURLAuthenticationMethodServerTrust = QStringLiteral("NSURLAuthenticationMethodServerTrust");
inline const QString MVURLAuthenticationMethodHTTPBasic = QStringLiteral("NSURLAuthenticationMethodHTTPBasic");
inline const QString MVURLAuthenticationMethodHTTPDigest = QStringLiteral("NSURLAuthenticationMethodHTTPDigest");
inline const QString MVURLAuthenticationMethodDefault = QStringLiteral("NSURLAuthenticationMethodDefault");

struct MVURLCredential
{
    QByteArray user;
    QByteArray password;
};

struct MVURLAuthenticationAnswer
{
    enum Disposition {
        UseCredential,          // a login: the credential; a trust: go on
        PerformDefaultHandling, // as if there were no delegate
        CancelAuthenticationChallenge, // the request fails as cancelled
        RejectProtectionSpace,  // a login: no credential; a trust: as cancel
    };
    Disposition disposition = PerformDefaultHandling;
    std::optional<MVURLCredential> credential;
};

// Optional callbacks of a request; called on the thread that runs it. Each
// default answers as if there were no delegate.
class MVURLSessionDelegate
{
public:
    virtual ~MVURLSessionDelegate() = default;
    virtual void didSendBodyData(MVURLSession* session, qint64 bytesSent, qint64 totalBytesSent,
                                 qint64 totalBytesExpectedToSend)
    {
        Q_UNUSED(session);
        Q_UNUSED(bytesSent);
        Q_UNUSED(totalBytesSent);
        Q_UNUSED(totalBytesExpectedToSend);
    }
    // A successful answer about to be offered to the response cache: the
    // answer is what to keep (changed or as proposed), none keeps nothing.
    // The default keeps the proposal unless the session disables caching.
    virtual std::optional<MVCachedURLResponse> willCacheResponse(MVURLSession* session,
                                                                 const MVCachedURLResponse& proposed);
    // The session's challenge: the server's verified certificate chain.
    virtual MVURLAuthenticationAnswer didReceiveChallenge(MVURLSession* session,
                                                          const MVURLAuthenticationChallenge& challenge)
    {
        Q_UNUSED(session);
        Q_UNUSED(challenge);
        return {};
    }
    // The task's challenge: a server that asks for a login.
    virtual MVURLAuthenticationAnswer didReceiveTaskChallenge(MVURLSession* session,
                                                              const MVURLAuthenticationChallenge& challenge)
    {
        Q_UNUSED(session);
        Q_UNUSED(challenge);
        return {};
    }
};

// Sends one HTTP request on a connection of its own and blocks the calling
// thread (never the main thread's job) until the answer arrived, the
// transfer failed or the whole-transfer time-out struck. The transfer runs
// on the calling thread; another thread may end it with cancelTaskWithState.
// Nothing (cookies, credentials, cache, connections) survives a request.
class MVURLSession
{
public:
    static inline const QString ErrorDomain = QStringLiteral("com.tessarine.mvurlsession");

    enum State : qint64 { Stopped = 0, Running = 1, Failed = 2 };

    // Redirects refused.
    static MVURLSessionResult sendSynchronousRequest(const qv::HttpRequest& request,
                                                     const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                     double timeoutInterval, bool disableCaching);
    static MVURLSessionResult sendSynchronousRequest(const qv::HttpRequest& request,
                                                     const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                     double timeoutInterval, bool disableCaching,
                                                     bool allowRedirect);
    // receivedFileURL names a temporary file holding the body.
    static MVURLSessionResult downloadRequestSynchronously(const qv::HttpRequest& request,
                                                           const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                           double timeoutInterval, bool disableCaching,
                                                           bool allowRedirect);

    // Older forms with out-parameters (each may be null). The response
    // carries status and header fields only.
    static QByteArray sendSynchronousRequest(const qv::HttpRequest& request, qv::HttpResponse* returningResponse,
                                             const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                             double timeoutInterval, bool disableCaching, qv::Error* error);
    static QByteArray sendSynchronousRequest(const qv::HttpRequest& request, qv::HttpResponse* returningResponse,
                                             const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                             double timeoutInterval, bool disableCaching, bool allowRedirect,
                                             qv::Error* error);
    static QUrl downloadRequestSynchronously(const qv::HttpRequest& request, qv::HttpResponse* returningResponse,
                                             const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                             double timeoutInterval, bool disableCaching, bool allowRedirect,
                                             qv::Error* error);

    // timeoutInterval > 0 limits the whole transfer, ending it with the
    // "Timeout while downloading data." error; otherwise only the request's
    // own time-out applies.
    MVURLSession(qv::HttpRequest request, const std::shared_ptr<MVURLSessionDelegate>& delegate,
                 double timeoutInterval, bool allowRedirect, bool disableCaching);
    ~MVURLSession();
    MVURLSession(const MVURLSession&) = delete;
    MVURLSession& operator=(const MVURLSession&) = delete;

    MVURLSessionResult synchronouslyDownloadData();
    MVURLSessionResult synchronouslyDownloadToFile();
    MVURLSessionResult synchronouslyDownloadDataToFile(bool toFile);
    // The run itself; raises "State must be stopped" unless the state is 0.
    void synchronouslyDownloadRequestToFile(bool toFile);
    // Ends a running request (any thread): cancels the transfer, stores the
    // error when one is given and sets the state. Only the first call of a
    // run has an effect.
    void cancelTaskWithState(qint64 state, const qv::Error& downloadError);
    // The connection context lives only for the run; nothing is left to tear down.
    void finishTasksAndInvalidate() {}

    const qv::HttpRequest& request() const { return m_request; }
    std::shared_ptr<MVURLSessionDelegate> forwardDelegate() const { return m_delegate.lock(); }
    double timeoutInterval() const { return m_timeoutInterval; }
    bool disableCaching() const { return m_disableCaching; }
    bool allowRedirect() const { return m_allowRedirect; }
    qint64 state() const { return m_state.load(); }

    std::optional<qv::HttpResponse> response() const;
    QByteArray receivedData() const;
    QUrl receivedFileURL() const;
    qv::Error receivedError() const;
    // What the response cache was offered and kept of the last answer. There
    // is no cache behind it: nothing is ever answered from it.
    std::optional<MVCachedURLResponse> cachedResponse() const;

private:
    bool endRunLocked(qint64 state, const qv::Error& error);
    void offerToCache(bool toFile);
    void complete(qv::HttpResponse response, const qv::Error& error, const QString& filePath);

    qv::HttpRequest m_request;
    std::weak_ptr<MVURLSessionDelegate> m_delegate;
    double m_timeoutInterval;
    bool m_disableCaching;
    bool m_allowRedirect;

    std::atomic<qint64> m_state{Stopped};
    mutable std::mutex m_mutex;
    std::shared_ptr<qv::HttpTransport> m_transport; // while running, for cancelTaskWithState
    std::optional<qv::HttpResponse> m_response;
    QByteArray m_receivedData;
    QUrl m_receivedFileURL;
    qv::Error m_receivedError;
    std::optional<MVCachedURLResponse> m_cachedResponse;
};
