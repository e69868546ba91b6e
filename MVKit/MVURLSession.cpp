/*
 * Runs one HTTP request on the calling thread and hands back its outcome as a result struct or
 * through out-parameters. The static entry points build a session on the stack, run it and read
 * the result. The run itself performs the transfer, repeats it while the delegate supplies logins
 * the server asks for, then settles the outcome in complete and offers a successful answer to
 * offerToCache. The mutex guards the results and the shared transport pointer, and delegate
 * callbacks are made without holding it. Whichever of complete and cancelTaskWithState first finds
 * the state Running ends the run.
 */
#include "MVURLSession.h"

#include "MVLog.h"

#include <platform/Assert.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <chrono>

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

qv::Error sessionError(const char* description)
{
    return qv::Error::withDescription(MVURLSession::ErrorDomain, 0, localized(description));
}

// A delegate that keeps handing out logins the server refuses is not asked
// for ever.
constexpr int kMaximumLoginTries = 5;

// A 401 without a WWW-Authenticate field names no scheme to answer, so it counts as the final
// answer and not as a challenge.
bool asksForLogin(const qv::HttpResponse& response)
{
    return response.statusCode == 401 && response.headers.contains("WWW-Authenticate");
}

MVURLAuthenticationChallenge loginChallenge(const QUrl& url, const qv::HttpResponse& response, int failures)
{
    MVURLAuthenticationChallenge challenge;
    challenge.host = url.host();
    challenge.protocol = url.scheme().toLower();
    // A port written in the URL wins; otherwise the scheme's default is filled in, so the delegate
    // gets a real port and not -1.
    challenge.port = url.port(challenge.protocol == QLatin1String("https") ? 443 : 80);
    const QString offer = QString::fromLatin1(response.headers.value("WWW-Authenticate"));
    const QString scheme = offer.section(u' ', 0, 0).toLower();
    challenge.authenticationMethod = scheme == QLatin1String("basic")    ? MVURLAuthenticationMethodHTTPBasic
                                     : scheme == QLatin1String("digest") ? MVURLAuthenticationMethodHTTPDigest
                                                                         : MVURLAuthenticationMethodDefault;
    static const QRegularExpression realm(QStringLiteral("realm=\"([^\"]*)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    // Without a quoted realm the match fails and captured(1) gives a null string, so the realm
    // stays empty.
    challenge.realm = realm.match(offer).captured(1);
    challenge.previousFailureCount = failures;
    challenge.failureResponse = response;
    return challenge;
}

// Made for a login the delegate cancels. The server's answer did arrive then, so the transfer
// itself has no error to report and the run needs one of its own.
qv::Error cancelledError(const QUrl& url)
{
    return qv::Error(qv::http::ErrorDomain, qv::http::Cancelled,
                     {{qv::Error::LocalizedDescriptionKey, QStringLiteral("cancelled")},
                      {qv::http::FailingURLKey, url.toString()}});
}

} // namespace

// The default has to test the flag itself, because offerToCache asks a live delegate whatever the
// flag says. An override therefore decides alone.
std::optional<MVCachedURLResponse> MVURLSessionDelegate::willCacheResponse(MVURLSession* session,
                                                                           const MVCachedURLResponse& proposed)
{
    if (session && session->disableCaching())
        return std::nullopt;
    return proposed;
}

// ---- class entry points --------------------------------------------------

MVURLSessionResult MVURLSession::sendSynchronousRequest(const qv::HttpRequest& request,
                                                        const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                        double timeoutInterval, bool disableCaching)
{
    return sendSynchronousRequest(request, delegate, timeoutInterval, disableCaching, false);
}

// The session lives only as long as this call, so a delegate must not keep the session pointer its
// callbacks receive.
MVURLSessionResult MVURLSession::sendSynchronousRequest(const qv::HttpRequest& request,
                                                        const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                        double timeoutInterval, bool disableCaching,
                                                        bool allowRedirect)
{
    MVURLSession session(request, delegate, timeoutInterval, allowRedirect, disableCaching);
    MVURLSessionResult result = session.synchronouslyDownloadData();
    session.finishTasksAndInvalidate();
    return result;
}

MVURLSessionResult MVURLSession::downloadRequestSynchronously(const qv::HttpRequest& request,
                                                              const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                              double timeoutInterval, bool disableCaching,
                                                              bool allowRedirect)
{
    MVURLSession session(request, delegate, timeoutInterval, allowRedirect, disableCaching);
    MVURLSessionResult result = session.synchronouslyDownloadToFile();
    session.finishTasksAndInvalidate();
    return result;
}

QByteArray MVURLSession::sendSynchronousRequest(const qv::HttpRequest& request, qv::HttpResponse* returningResponse,
                                                const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                double timeoutInterval, bool disableCaching, qv::Error* error)
{
    return sendSynchronousRequest(request, returningResponse, delegate, timeoutInterval, disableCaching, false, error);
}

QByteArray MVURLSession::sendSynchronousRequest(const qv::HttpRequest& request, qv::HttpResponse* returningResponse,
                                                const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                double timeoutInterval, bool disableCaching, bool allowRedirect,
                                                qv::Error* error)
{
    const MVURLSessionResult r = sendSynchronousRequest(request, delegate, timeoutInterval, disableCaching, allowRedirect);
    // The out-parameter is overwritten even when no answer arrived, so the caller never reads a
    // response left from an earlier request.
    if (returningResponse)
        *returningResponse = r.response.value_or(qv::HttpResponse());
    qv::setError(error, r.receivedError);
    return r.receivedData;
}

QUrl MVURLSession::downloadRequestSynchronously(const qv::HttpRequest& request, qv::HttpResponse* returningResponse,
                                                const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                double timeoutInterval, bool disableCaching, bool allowRedirect,
                                                qv::Error* error)
{
    const MVURLSessionResult r =
        downloadRequestSynchronously(request, delegate, timeoutInterval, disableCaching, allowRedirect);
    if (returningResponse)
        *returningResponse = r.response.value_or(qv::HttpResponse());
    qv::setError(error, r.receivedError);
    // The URL is empty after a failure; after a success the caller has to remove the file.
    return r.receivedFileURL;
}

// ---- the object ----------------------------------------------------------

MVURLSession::MVURLSession(qv::HttpRequest request, const std::shared_ptr<MVURLSessionDelegate>& delegate,
                           double timeoutInterval, bool allowRedirect, bool disableCaching)
    : m_request(std::move(request)), m_delegate(delegate), m_timeoutInterval(timeoutInterval),
      m_disableCaching(disableCaching), m_allowRedirect(allowRedirect)
{
}

MVURLSession::~MVURLSession() = default;

MVURLSessionResult MVURLSession::synchronouslyDownloadData()
{
    return synchronouslyDownloadDataToFile(false);
}

MVURLSessionResult MVURLSession::synchronouslyDownloadToFile()
{
    return synchronouslyDownloadDataToFile(true);
}

// Runs the request, then copies the outcome under the lock. The state, not the presence of an
// error, chooses between content and error.
MVURLSessionResult MVURLSession::synchronouslyDownloadDataToFile(bool toFile)
{
    synchronouslyDownloadRequestToFile(toFile);
    MVURLSessionResult result;
    std::lock_guard<std::mutex> lock(m_mutex);
    result.response = m_response;
    if (m_state.load() == Stopped) {
        if (toFile)
            result.receivedFileURL = m_receivedFileURL;
        else
            result.receivedData = m_receivedData;
    } else {
        // The fallback covers a run ended through cancelTaskWithState with a failing state but no
        // valid error.
        result.receivedError =
            m_receivedError.isValid() ? m_receivedError : sessionError("Unknown error while downloading data.");
    }
    return result;
}

void MVURLSession::synchronouslyDownloadRequestToFile(bool toFile)
{
    // A run that ended Failed leaves the state there, so such a session cannot run again; one that
    // ended Stopped can.
    QV_ASSERT_TEXT(m_state.load() == Stopped, QStringLiteral("State must be stopped"));

    QString filePath;
    if (toFile) {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Quorvane-download-XXXXXX"));
        // The file object goes out of scope before the transfer writes to the name, so automatic
        // removal would delete the file reserved here. On failure complete removes it instead.
        file.setAutoRemove(false);
        if (!file.open()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_receivedError = qv::Error::withDescription(qv::http::ErrorDomain, qv::http::CannotCreateFile,
                                                         file.errorString());
            // Set directly, because endRunLocked acts only on a state of Running, which this run
            // has not reached.
            m_state.store(Failed);
            return;
        }
        filePath = file.fileName();
    }

    // The transfer runs on this thread; the session's time-out is the
    // transport's whole-transfer limit.
    qv::HttpRequest request = m_request;
    request.followRedirects = m_allowRedirect;
    if (m_timeoutInterval > 0)
        request.totalTimeout = m_timeoutInterval;
    auto transport = std::make_shared<qv::HttpTransport>();
    if (!m_delegate.expired() && request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        // The weak reference keeps the request from prolonging the delegate's life. A delegate
        // that has gone by the time of the callback counts as none, and the connection goes on.
        request.serverTrust = [this, weak = m_delegate, url = m_request.url](const QList<QByteArray>& chain) {
            const auto delegate = weak.lock();
            if (!delegate)
                return true;
            MVURLAuthenticationChallenge challenge;
            challenge.host = url.host();
            challenge.port = url.port(443);
            challenge.protocol = QStringLiteral("https");
            challenge.authenticationMethod = MVURLAuthenticationMethodServerTrust;
            challenge.serverCertificateChain = chain;
            const MVURLAuthenticationAnswer answer = delegate->didReceiveChallenge(this, challenge);
            // Both UseCredential and PerformDefaultHandling go on with the connection; the other
            // two dispositions refuse it.
            return answer.disposition != MVURLAuthenticationAnswer::CancelAuthenticationChallenge &&
                   answer.disposition != MVURLAuthenticationAnswer::RejectProtectionSpace;
        };
    }
    if (!m_delegate.expired()) {
        // Turns the transport's running totals into increments. Reports of 100, 100 and 250 bytes
        // sent give two callbacks: 100 of total 100, then 150 of total 250.
        auto progress = [this, weak = m_delegate, lastSent = qint64(0)](const qv::HttpProgress& p) mutable {
            if (p.sent <= lastSent)
                return;
            if (auto delegate = weak.lock())
                delegate->didSendBodyData(this, p.sent - lastSent, p.sent, p.sendTotal);
            lastSent = p.sent;
        };
        transport->setProgressHandler(std::move(progress));
    }
    {
        // Old results are cleared and the transport is published in the same locked step that sets
        // Running, so a cancel that sees Running also finds the transport to stop.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_response.reset();
        m_receivedData.clear();
        m_receivedFileURL.clear();
        m_receivedError = qv::Error();
        m_transport = transport;
        m_state.store(Running);
    }

    using SteadyClock = std::chrono::steady_clock;
    // Fixed once before the first attempt, so repeated attempts share one limit instead of each
    // getting a full interval.
    const auto deadline = SteadyClock::now() + std::chrono::duration<double>(std::max(0.0, m_timeoutInterval));
    qv::Error error;
    qv::HttpResponse response;
    // The counter is the number of refusals before this attempt, so the first challenge reports 0.
    // With a limit of 5 at most five requests go out: the first as given and up to four with a
    // login from the delegate.
    for (int failures = 0;; ++failures) {
        response = toFile ? transport->performToFile(request, filePath, &error) : transport->perform(request, &error);
        const auto delegate = m_delegate.lock();
        // The state is checked as well, so a run cancelled from another thread does not ask for a
        // login or start another attempt.
        if (error.isValid() || !delegate || !asksForLogin(response) || m_state.load() != Running)
            break;
        const MVURLAuthenticationAnswer answer =
            delegate->didReceiveTaskChallenge(this, loginChallenge(request.url, response, failures));
        if (answer.disposition == MVURLAuthenticationAnswer::CancelAuthenticationChallenge) {
            // The refusal is still passed to complete, so the result carries both this error and
            // the 401 response.
            error = cancelledError(request.url);
            break;
        }
        // Without a login the refusal itself is the answer.
        if (answer.disposition != MVURLAuthenticationAnswer::UseCredential || !answer.credential ||
            failures + 1 >= kMaximumLoginTries)
            break;
        // The login goes into the local copy only; m_request stays as the caller gave it.
        request.user = answer.credential->user;
        request.password = answer.credential->password;
        if (m_timeoutInterval > 0) {
            // With a limit of 30 s and 12 s spent on the first attempt and the delegate's answer,
            // the next attempt gets 18 s. Past the deadline the remainder is zero or negative, and
            // the 1 ms floor keeps the limit positive.
            const double left = std::chrono::duration<double>(deadline - SteadyClock::now()).count();
            request.totalTimeout = std::max(left, 0.001);
        }
    }
    // The order matters: offerToCache reads the state and the response that complete stores.
    complete(std::move(response), error, filePath);
    offerToCache(toFile);
}

// Takes its copy of the answer under the lock, asks without it, then locks again to store the
// decision.
void MVURLSession::offerToCache(bool toFile)
{
    std::optional<MVCachedURLResponse> proposed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Dropped before the state is tested, so a failed run does not leave the previous answer
        // in place.
        m_cachedResponse.reset();
        if (m_state.load() != Stopped || !m_response)
            return;
        // For a download the data stays empty; the body is only in the file.
        proposed = MVCachedURLResponse{*m_response, toFile ? QByteArray() : m_receivedData};
    }
    // Asked outside the lock: the delegate may read the session.
    std::optional<MVCachedURLResponse> kept;
    if (const auto delegate = m_delegate.lock())
        kept = delegate->willCacheResponse(this, *proposed);
    else if (!m_disableCaching)
        kept = std::move(proposed);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cachedResponse = std::move(kept);
}

// The running thread later reaches complete, finds the state no longer Running and leaves the
// error stored here alone.
void MVURLSession::cancelTaskWithState(qint64 state, const qv::Error& downloadError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    endRunLocked(state, downloadError);
}

// The caller must hold m_mutex; it is not recursive, so locking it again here would deadlock.
// Returns whether this call was the one that ended the run.
bool MVURLSession::endRunLocked(qint64 state, const qv::Error& error)
{
    if (m_state.load() != Running)
        return false; // the first end of a run is final
    if (m_transport)
        m_transport->cancel();
    // Drops only the shared reference. The running thread holds its own, so the transport outlives
    // a call still in progress.
    m_transport.reset();
    if (error.isValid())
        m_receivedError = error;
    // Stored last, so a thread that polls state() without the lock finds the error and the content
    // in place once the state leaves Running.
    m_state.store(state);
    return true;
}

// Settles a finished transfer: stores the answer, then the content or the error, and ends the run.
// If a cancel came first, its state and error stand and the downloaded file is removed.
void MVURLSession::complete(qv::HttpResponse response, const qv::Error& error, const QString& filePath)
{
    // Only the whole-transfer limit gets the session's own time-out error; other time-outs keep
    // the transport's.
    const bool timedOut = error.domain() == qv::http::ErrorDomain && error.code() == qv::http::TimedOut &&
                          error.userInfo().value(qv::http::WholeTransferTimedOutKey).toBool();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The body is taken out first, so the stored response carries status and header fields only.
    QByteArray body = std::move(response.body);
    response.body.clear();
    if (m_state.load() != Running) {
        // Cancelled from another thread: keep only what arrived.
        if (!m_response && response.isValid())
            m_response = response;
        if (!filePath.isEmpty())
            QFile::remove(filePath);
        return;
    }
    // Kept even when an error follows, so a caller can still read the status of a transfer that
    // broke off.
    if (response.isValid())
        m_response = response;
    if (error.isValid() && !filePath.isEmpty())
        QFile::remove(filePath); // no partial file is left behind
    if (timedOut) {
        MVLogWrite(mvFormat("Request timed out while downloading from %@", m_request.url.toString()));
        endRunLocked(Failed, sessionError("Timeout while downloading data."));
        return;
    }
    if (!error.isValid()) {
        // A successful answer without a body gives an empty but non-null array, while a failed run
        // leaves the array null.
        if (filePath.isEmpty())
            m_receivedData = body.isNull() ? QByteArray("") : body;
        else
            m_receivedFileURL = QUrl::fromLocalFile(filePath);
    }
    // Only an error from the transfer or the login counts as failure. A 404 ends as Stopped, with
    // its page stored like any other body.
    endRunLocked(error.isValid() ? Failed : Stopped, error);
}

// This and the getters below return copies made under the lock, so another thread may call them
// during a run.
std::optional<qv::HttpResponse> MVURLSession::response() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_response;
}

QByteArray MVURLSession::receivedData() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivedData;
}

QUrl MVURLSession::receivedFileURL() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivedFileURL;
}

qv::Error MVURLSession::receivedError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receivedError;
}

std::optional<MVCachedURLResponse> MVURLSession::cachedResponse() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cachedResponse;
}
