/*
 * Carries JSON messages over a connected socket and settles where that socket and its lock file
 * live. readMessage and writeMessage each fix one deadline and hand it to every wait, so a slow
 * peer cannot win more time by sending in small pieces. Both loops cope with short transfers and
 * with signals. Errors travel as small JSON objects, with null standing for no error.
 */
#include "MVUpdaterSandboxServiceProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A negative timeout becomes poll's own -1, an endless wait, and the deadline is then not looked
// at. A deadline already past gives 0, so poll still checks once without blocking. Fractions are
// cut off: 0.9 ms left also gives 0.
int remainingMs(SteadyClock::time_point deadline, int timeoutMs)
{
    if (timeoutMs < 0)
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? int(left) : 0;
}

// 1: ready, 0: time is up, -1: error
int waitFor(int fd, short events, SteadyClock::time_point deadline, int timeoutMs)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int wait = remainingMs(deadline, timeoutMs);
        const int r = ::poll(&p, 1, wait);
        // After a signal the wait is worked out anew, so repeated signals do not push the deadline
        // back.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        // A hang-up or an error on the descriptor counts as ready too; the read or send that
        // follows is what reports it.
        return r > 0 ? 1 : 0;
    }
}

// 1 read all, 0 closed before, -1 error, -2 time up
int readAll(int fd, char* data, size_t size, SteadyClock::time_point deadline, int timeoutMs)
{
    size_t done = 0;
    // For a size of 0 the loop is skipped and the answer is 1, so a frame of length 0 reaches the
    // JSON parser and ends as Malformed.
    while (done < size) {
        const int ready = waitFor(fd, POLLIN, deadline, timeoutMs);
        if (ready == 0)
            return -2;
        if (ready < 0)
            return -1;
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        done += size_t(n);
    }
    return 1;
}

} // namespace

QJsonValue MVUpdaterSandboxServiceProtocol::errorToJson(const qv::Error& error)
{
    // Null is not an object, so errorFromJson turns it back into an empty error.
    if (!error)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("domain"), error.domain()},
                       {QStringLiteral("code"), double(error.code())},
                       {QStringLiteral("description"), error.localizedDescription()}};
}

qv::Error MVUpdaterSandboxServiceProtocol::errorFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return {};
    const QJsonObject o = value.toObject();
    return qv::Error::withDescription(o.value(QStringLiteral("domain")).toString(),
                                      qint64(o.value(QStringLiteral("code")).toDouble()),
                                      o.value(QStringLiteral("description")).toString());
}

QString MVInstallerChannel::socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/Quorvane");
    // The user ID in the name keeps users of a shared temporary folder apart.
    return QDir::tempPath() + QStringLiteral("/Quorvane-%1").arg(getuid());
}

QString MVInstallerChannel::socketPath()
{
    return socketFolder() + QStringLiteral("/installer.sock");
}

QString MVInstallerChannel::lockPath()
{
    return socketFolder() + QStringLiteral("/installer.lock");
}

bool MVInstallerChannel::ensurePrivateFolder(QString* error)
{
    const QByteArray folder = QFile::encodeName(socketFolder());
    // An existing folder is no failure yet; the check below decides whether it may be used.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(QFile::decodeName(folder));
        return false;
    }
    struct stat st;
    // lstat looks at a link itself, so a link fails S_ISDIR even when it leads to a proper folder.
    // The mask 07777 takes in the setuid, setgid and sticky bits: mode 02700 is refused.
    if (lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 07777) != 0700) {
        if (error)
            *error = QStringLiteral("%1 is not a private folder of this user").arg(QFile::decodeName(folder));
        return false;
    }
    return true;
}

MVInstallerChannel::ReadResult MVInstallerChannel::readMessage(int fd, int timeoutMs, QJsonObject* message)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    unsigned char header[4];
    const int h = readAll(fd, reinterpret_cast<char*>(header), sizeof header, deadline, timeoutMs);
    if (h == -2)
        return ReadResult::TimedOut;
    if (h <= 0)
        return ReadResult::Closed;
    // Widening before the shift keeps a high first byte out of the sign bit of an int. The bytes
    // 0, 0, 1, 2 give 258.
    const quint32 length = (quint32(header[0]) << 24) | (quint32(header[1]) << 16) |
                           (quint32(header[2]) << 8) | quint32(header[3]);
    // Checked before the buffer is allocated, as four bytes can announce almost 4 GiB. The body
    // stays unread, so no further frame can be read from this connection.
    if (length > quint32(MVUpdaterSandboxServiceProtocol::kMaxFrameSize))
        return ReadResult::TooLarge;
    QByteArray body(int(length), '\0');
    const int b = readAll(fd, body.data(), size_t(body.size()), deadline, timeoutMs);
    if (b == -2)
        return ReadResult::TimedOut;
    if (b <= 0)
        return ReadResult::Closed;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return ReadResult::Malformed;
    *message = doc.object();
    return ReadResult::Ok;
}

bool MVInstallerChannel::writeMessage(int fd, const QJsonObject& message, int timeoutMs)
{
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (body.size() > MVUpdaterSandboxServiceProtocol::kMaxFrameSize)
        return false;
    const quint32 length = quint32(body.size());
    QByteArray frame;
    frame.append(char(length >> 24))
        .append(char(length >> 16))
        .append(char(length >> 8))
        .append(char(length));
    frame.append(body);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    qsizetype done = 0;
    while (done < frame.size()) {
        if (waitFor(fd, POLLOUT, deadline, timeoutMs) != 1)
            return false;
        // With MSG_NOSIGNAL a peer that has gone away makes send fail instead of raising SIGPIPE,
        // which would by default end the process.
        const ssize_t n = ::send(fd, frame.constData() + done, size_t(frame.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
