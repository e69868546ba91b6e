#pragma once

#include <platform/Error.h>
#include <platform/HttpTransport.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace qv::rest {

// The debug logger of one client (ERACLogger and its twins): when enabled, it
// writes the body of every request with the answer it got, to the log file
// when one is open, else to the system log. Off at creation; nothing in the
// program switches it on. Each entry is written whole, under the logger's
// lock, so entries from several threads never interleave. Entries hold bodies
// only, never header fields, so no token reaches the log.
template <class P> class Logger
{
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The one logger of the prefix that every new configuration starts with.
    static std::shared_ptr<Logger> sharedLogger();

    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled.store(enabled); }

    std::optional<QString> loggingFile() const;
    // Opens the file for appending (created, readable by the owner only, when
    // it does not exist); none, or a file that cannot be opened: the system
    // log. Setting the path already set changes nothing.
    void setLoggingFile(const std::optional<QString>& path);
    // The open log file, or nullptr.
    const QFile* loggingFileHandler() const;

    // One entry, "<method>: <message>" (no time stamp, no line break added),
    // when enabled. The message is written as it is.
    void debugLog(const QString& method, const QString& message);
    // The request body and the answer bytes as one entry, labelled with the
    // logger's method label. The response and the error are not used.
    void logResponse(const qv::HttpResponse& response, const QByteArray& responseObject,
                     const qv::HttpRequest& request, const qv::Error& error);

private:
    std::atomic<bool> m_enabled{false};
    mutable std::mutex m_mutex;
    std::optional<QString> m_path;
    std::unique_ptr<QFile> m_file;
};

} // namespace qv::rest
