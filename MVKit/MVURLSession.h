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

// Optional callbacks of a request; called on the thread that runs it.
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

private:
    bool endRunLocked(qint64 state, const qv::Error& error);
    void complete(qv::HttpResponse response, const qv::Error& error, const QString& filePath);

    qv::HttpRequest m_request;
    std::weak_ptr<MVURLSessionDelegate> m_delegate;
    double m_timeoutInterval;
    bool m_disableCaching; // no response cache exists here, so nothing else to do with it
    bool m_allowRedirect;

    std::atomic<qint64> m_state{Stopped};
    mutable std::mutex m_mutex;
    std::shared_ptr<qv::HttpTransport> m_transport; // while running, for cancelTaskWithState
    std::optional<qv::HttpResponse> m_response;
    QByteArray m_receivedData;
    QUrl m_receivedFileURL;
    qv::Error m_receivedError;
};
