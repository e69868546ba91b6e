// Stands in for bin/quorvane in the installer service's tests: each run sends
// one request through the client and prints the outcome as one JSON line.
#include <updater/protocol/MVUpdaterSandboxServiceProtocol.h>
#include <updater/client/MVUpdaterXPCService.h>

#include <MVKit/MVAlertPanel.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Alerts raised during this run, reported with the answer.
int alerts = 0;

// Adds the alert count and prints the answer as one compact line, the form the test reads back.
// Pending events have to run before the count is taken, or alerts still in the queue would be
// missing from it.
void print(QJsonObject out)
{
    QCoreApplication::processEvents(); // alerts are posted to the main thread
    out.insert(QStringLiteral("alerts"), alerts);
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
}

// Sends raw bytes and tells whether the service closed without a reply.
bool closedWithoutReply(const QByteArray& bytes)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(MVInstallerChannel::socketPath());
    std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
    // Connects without starting the service, so one must already be listening; otherwise the
    // answer is false, the same as for a reply.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return false;
    (void)!::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    ::close(fd);
    // 0 is an orderly close and a negative value a broken connection, such as a reset; both mean
    // that no reply came. One byte read means that the service answered.
    return n <= 0;
}

// Puts the length in front as four bytes, highest first. The 9 bytes of "{not json" get the prefix
// 00 00 00 09.
QByteArray frame(const QByteArray& body)
{
    const quint32 n = quint32(body.size());
    QByteArray f;
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + body;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must be set before any request, so that a failing call is counted instead of waiting for
    // somebody to press a button.
    MVSetAlertPanelRunner([](const MVAlertPanelContent&, bool*) -> qint64 {
        ++alerts;
        return MVAlertFirstButtonReturn;
    });
    const QStringList a = QCoreApplication::arguments().mid(1);
    if (a.isEmpty()) {
        // Started by a relaunch job: leave a mark.
        const QString marker = qEnvironmentVariable("QV_RELAUNCH_MARKER");
        QFile f(marker);
        if (!marker.isEmpty() && f.open(QIODevice::WriteOnly))
            f.write(QByteArray::number(qint64(getpid())));
        return 0;
    }
    const QString command = a[0];
    if ((command == QLatin1String("copy") || command == QLatin1String("move")) && a.size() == 3) {
        qv::Error error;
        // Both calls fill error on failure, and its description goes into the answer beside the
        // result.
        const bool ok = command == QLatin1String("copy")
                            ? MVUpdaterXPCService::copyPathWithAuthentication(a[1], a[2], &error)
                            : MVUpdaterXPCService::movePathWithAuthentication(a[1], a[2], &error);
        print({{QStringLiteral("result"), ok}, {QStringLiteral("error"), error.localizedDescription()}});
    } else if (command == QLatin1String("quarantine") && a.size() == 2) {
        print({{QStringLiteral("replied"), MVUpdaterXPCService::releaseItemAtPathFromQuarantine(a[1])}});
    } else if (command == QLatin1String("launch") && a.size() >= 3) {
        if (a[1] == QLatin1String("wait"))
            print({{QStringLiteral("status"),
                    MVUpdaterXPCService::terminationStatusOfTaskWithLaunchPath(a[2], a.mid(3))}});
        else
            print(
                {{QStringLiteral("result"), MVUpdaterXPCService::launchTaskWithLaunchPath(a[2], a.mid(3))}});
    } else if (command == QLatin1String("relaunch-self") && a.size() == 3) {
        // Passes its own pid, so the job has to wait until this process has printed its answer and
        // ended.
        print({{QStringLiteral("replied"),
                MVUpdaterXPCService::waitForApplicationWithProcessIDToQuit(qint32(getpid()), a[1], a[2])}});
    } else if (command == QLatin1String("badframe") && a.size() == 2) {
        QByteArray bytes;
        // The prefix 00 01 00 01 announces 65537 bytes, but 100 follow. The other two kinds have a
        // correct length and are wrong further in: one is not JSON, the other is a JSON object
        // with an unknown selector.
        if (a[1] == QLatin1String("large"))
            bytes = QByteArray("\x00\x01\x00\x01", 4) + QByteArray(100, 'x');
        else if (a[1] == QLatin1String("json"))
            bytes = frame("{not json");
        else
            bytes = frame(R"({"selector":"removeEverything:withReply:","path":"/"})");
        print({{QStringLiteral("closed"), closedWithoutReply(bytes)}});
    } else {
        // Nothing goes to stdout here, so the test finds no JSON object and fails with this
        // message.
        std::fprintf(stderr, "unknown command\n");
        return 64;
    }
    return 0;
}
