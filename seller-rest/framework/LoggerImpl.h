/*
 * Implements the per-client logger template, so a source that instantiates it needs this header.
 * logResponse builds one entry and passes it to debugLog, which picks the open file or the system
 * log. One mutex guards the path and the file together, while the enabled flag is atomic and is
 * read before the lock is taken.
 */
#pragma once

#include "Log.h"
#include "Logger.h"

#include <fcntl.h>
#include <unistd.h>

namespace qv::rest {

template <class P> Logger<P>::~Logger() = default;

template <class P> std::shared_ptr<Logger<P>> Logger<P>::sharedLogger()
{
    // A function-local static is initialised once even under concurrent first calls, and each P
    // gets its own instance.
    static const std::shared_ptr<Logger> shared = std::make_shared<Logger>();
    return shared;
}

template <class P> std::optional<QString> Logger<P>::loggingFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

template <class P> const QFile* Logger<P>::loggingFileHandler() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The logger keeps ownership; the pointer is good only until setLoggingFile replaces the file
    // or the logger is destroyed.
    return m_file.get();
}

template <class P> void Logger<P>::setLoggingFile(const std::optional<QString>& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (path == m_path)
        return;
    m_file.reset();
    // The path is stored before the open, so it is kept even when opening fails and entries go to
    // the system log.
    m_path = path;
    if (!path || path->isEmpty())
        return;
    // Traffic may hold personal data: a new log file is the owner's alone.
    const int fd =
        ::open(QFile::encodeName(*path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcSellerRest, "The log file %s cannot be opened; logging to the system log",
                  qUtf8Printable(*path));
        return;
    }
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle hands the descriptor to the QFile, which closes it when reset or destroyed.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    m_file = std::move(file);
}

template <class P> void Logger<P>::debugLog(const QString& method, const QString& message)
{
    if (!isEnabled())
        return;
    QString text;
    if (!method.isEmpty())
        text = method + QStringLiteral(": ");
    text += message;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_file) {
        m_file->write(text.toUtf8());
        // Flushing per entry keeps the entry from waiting in QFile's buffer.
        m_file->flush();
    } else {
        qCInfo(lcSellerRest, "%s", qUtf8Printable(text));
    }
}

template <class P>
void Logger<P>::logResponse(const qv::HttpResponse& response, const QByteArray& responseObject,
                            const qv::HttpRequest& request, const qv::Error& error)
{
    Q_UNUSED(response);
    Q_UNUSED(error);
    if (!isEnabled())
        return;
    // Both bodies go through one arg call, so a "%2" inside the request body is not taken for a
    // placeholder.
    const QString entry = QStringLiteral("\n[DEBUG] HTTP request body \n~BEGIN~\n %1\n~END~\n"
                                         "[DEBUG] HTTP response body \n~BEGIN~\n %2\n~END~\n")
                              .arg(QString::fromUtf8(request.body), QString::fromUtf8(responseObject));
    debugLog(QString::fromLatin1(P::LoggerLabel), entry);
}

} // namespace qv::rest
