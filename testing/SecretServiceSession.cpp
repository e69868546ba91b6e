#include "SecretServiceSession.h"

#include "PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <signal.h>

namespace qv::test {

namespace {

const int kStartTimeoutMs = 15000;
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

StartedOnce g_session;
QString g_folder;
qint64 g_keyringPid = 0;

bool startSession(QString* reason, QString* sessionAddress)
{
    const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (keyringDaemon.isEmpty()) {
        *reason = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qv-keyring-XXXXXX"));
    if (!dir.isValid()) {
        *reason = QStringLiteral("no temporary folder");
        return false;
    }
    // Removed when the process ends, not before: the daemons work in it.
    dir.setAutoRemove(false);
    const QString base = dir.path();
    g_folder = base;
    std::atexit([] {
        // The keychain daemon first, so it writes nothing more into the
        // folder; the bus ends with the process (ending it earlier would end
        // the process's own D-Bus connection before the process ends).
        if (g_keyringPid > 0) {
            ::kill(pid_t(g_keyringPid), SIGTERM);
            // Until it is gone (it is not our child), for at most 2 s.
            for (int i = 0; i < 200 && ::kill(pid_t(g_keyringPid), 0) == 0; ++i)
                QThread::msleep(10);
        }
        QDir(g_folder).removeRecursively();
    });
    QDir(base).mkpath(QStringLiteral("data"));
    QDir(base).mkpath(QStringLiteral("run"));
    QFile::setPermissions(base + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The process's own private bus: the keychain daemon below is the only
    // Secret Service on it.
    QString busReason;
    if (!PrivateSessionBus::start(&busReason)) {
        *reason = busReason;
        return false;
    }
    const QString address = PrivateSessionBus::address();
    const QDeadlineTimer deadline(kStartTimeoutMs);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("HOME"), base);
    env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess* keyring = lifelongChildProcess();
    keyring->setProcessEnvironment(env);
    keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --unlock reads the password of the login keyring from standard input and
    // creates that keyring, unlocked, as the default collection.
    keyring->start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                                   QStringLiteral("--unlock")});
    if (!keyring->waitForStarted(kStartTimeoutMs)) {
        *reason = QStringLiteral("gnome-keyring-daemon did not start: ") + keyring->errorString();
        return false;
    }
    // Written at once: nothing turns this thread's event loop meanwhile.
    keyring->write("quorvane-test");
    keyring->waitForBytesWritten(kStartTimeoutMs);
    keyring->closeWriteChannel();
    g_keyringPid = keyring->processId();

    // Ready once it owns the Secret Service name. This waits for another
    // program, not for a timer of ours.
    QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("qv-secret-service-probe"));
    bool registered = false;
    while (probe.isConnected() && !deadline.hasExpired() && keyring->state() == QProcess::Running) {
        if ((registered = probe.interface()->isServiceRegistered(kSecretsName).value()))
            break;
        QThread::msleep(20);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("qv-secret-service-probe"));
    if (!registered) {
        *reason =
            keyring->state() == QProcess::Running
                ? QStringLiteral("gnome-keyring-daemon did not offer the Secret Service in time")
                : QStringLiteral("gnome-keyring-daemon ended (exit code %1)").arg(keyring->exitCode());
        return false;
    }
    *sessionAddress = address;
    return true;
}

} // namespace

bool SecretServiceSession::start(QString* reason)
{
    return g_session.start(startSession, reason);
}

QString SecretServiceSession::busAddress()
{
    return g_session.address();
}

} // namespace qv::test
