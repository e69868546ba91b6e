#include "MVURLSession.h"

#include "MVLog.h"

#include <platform/Assert.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread looks at the state.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

QString localized(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

qv::Error sessionError(const char* description)
{
    return qv::Error::withDescription(MVURLSession::ErrorDomain, 0, localized(description));
}

} // namespace

struct MVURLSession::Task
{
    qv::HttpTransport transport;
    std::thread thread;
};

// ---- class entry points --------------------------------------------------

MVURLSessionResult MVURLSession::sendSynchronousRequest(const qv::HttpRequest& request,
                                                        const std::shared_ptr<MVURLSessionDelegate>& delegate,
                                                        double timeoutInterval, bool disableCaching)
{
    return sendSynchronousRequest(request, delegate, timeoutInterval, disableCaching, false);
}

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
    return r.receivedFileURL;
}

// ---- the object ----------------------------------------------------------

MVURLSession::MVURLSession(qv::HttpRequest request, const std::shared_ptr<MVURLSessionDelegate>& delegate,
                           double timeoutInterval, bool allowRedirect, bool disableCaching)
    : m_request(std::move(request)), m_delegate(delegate), m_timeoutInterval(timeoutInterval),
      m_disableCaching(disableCaching), m_allowRedirect(allowRedirect)
{
}

MVURLSession::~MVURLSession()
{
    // A run always joins its transfer before it returns; this covers a run
    // left by an exception.
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        task = m_task;
    }
    if (task) {
        task->transport.cancel();
        if (task->thread.joinable())
            task->thread.join();
    }
}

MVURLSessionResult MVURLSession::synchronouslyDownloadData()
{
    return synchronouslyDownloadDataToFile(false);
}

MVURLSessionResult MVURLSession::synchronouslyDownloadToFile()
{
    return synchronouslyDownloadDataToFile(true);
}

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
        result.receivedError =
            m_receivedError.isValid() ? m_receivedError : sessionError("Unknown error while downloading data.");
    }
    return result;
}

void MVURLSession::synchronouslyDownloadRequestToFile(bool toFile)
{
    QV_ASSERT_TEXT(m_state.load() == Stopped, QStringLiteral("State must be stopped"));
    const double timeout = m_timeoutInterval;
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(qint64(timeout * 1000));

    QString filePath;
    if (toFile) {
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Quorvane-download-XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_receivedError = qv::Error::withDescription(qv::http::ErrorDomain, qv::http::CannotCreateFile,
                                                         file.errorString());
            m_state.store(Failed);
            return;
        }
        filePath = file.fileName();
    }

    auto task = std::make_shared<Task>();
    qv::HttpRequest request = m_request;
    request.followRedirects = m_allowRedirect;
    if (timeout > 0)
        request.totalTimeout = timeout; // the connection's whole-transfer limit, same length as the watchdog
    if (!m_delegate.expired()) {
        auto lastSent = std::make_shared<qint64>(0);
        task->transport.setProgressHandler([this, weak = m_delegate, lastSent](const qv::HttpProgress& p) {
            if (p.sent <= *lastSent)
                return;
            if (auto delegate = weak.lock())
                delegate->didSendBodyData(this, p.sent - *lastSent, p.sent, p.sendTotal);
            *lastSent = p.sent;
        });
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_response.reset();
        m_receivedData.clear();
        m_receivedFileURL.clear();
        m_receivedError = qv::Error();
        m_task = task;
        m_state.store(Running);
    }
    task->thread = std::thread([this, task, request, toFile, filePath] {
        qv::Error error;
        qv::HttpResponse response = toFile ? task->transport.performToFile(request, filePath, &error)
                                           : task->transport.perform(request, &error);
        complete(task, std::move(response), error, filePath);
    });

    while (m_state.load() == Running) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollInterval);
        if (timeout > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + limit - Clock::now());
            wait = std::max(std::chrono::milliseconds(1), std::min(wait, left + std::chrono::milliseconds(1)));
        }
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_stateChanged.wait_for(lock, wait, [this] { return m_state.load() != Running; });
        }
        if (timeout > 0 && Clock::now() - start > limit && m_state.load() == Running) {
            bool struck = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                struck = endRunLocked(Failed, sessionError("Timeout while downloading data."));
            }
            if (struck)
                MVLogWrite(mvFormat("Request timed out while downloading from %@", m_request.url.toString()));
            break;
        }
    }

    // The transfer was told to stop when the run ended; wait for its thread.
    task->thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_task.reset();
}

void MVURLSession::cancelTaskWithState(qint64 state, const qv::Error& downloadError)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    endRunLocked(state, downloadError);
}

bool MVURLSession::endRunLocked(qint64 state, const qv::Error& error)
{
    if (m_state.load() != Running)
        return false; // the first end of a run is final
    if (m_task)
        m_task->transport.cancel();
    if (error.isValid())
        m_receivedError = error;
    m_state.store(state);
    m_stateChanged.notify_all();
    return true;
}

void MVURLSession::complete(const std::shared_ptr<Task>& task, qv::HttpResponse response, const qv::Error& error,
                            const QString& filePath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QByteArray body = std::move(response.body);
    response.body.clear();
    if (m_state.load() != Running || m_task != task) {
        // The run already ended (time-out, cancel): keep only what arrived.
        if (!m_response && response.isValid())
            m_response = response;
        if (!filePath.isEmpty())
            QFile::remove(filePath);
        return;
    }
    if (response.isValid())
        m_response = response;
    if (error.isValid() && !filePath.isEmpty())
        QFile::remove(filePath); // no partial file is left behind
    if (!error.isValid()) {
        if (filePath.isEmpty())
            m_receivedData = body.isNull() ? QByteArray("") : body;
        else
            m_receivedFileURL = QUrl::fromLocalFile(filePath);
    }
    endRunLocked(error.isValid() ? Failed : Stopped, error);
}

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
