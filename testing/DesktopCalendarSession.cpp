/*
 * Brings up a private desktop calendar for the tests of this process. start() hands startSession()
 * to the shared StartedOnce object; startSession() checks that the programs exist, makes a
 * temporary home, starts the private bus and then launches the registry and the factory in turn
 * through startDaemon(). The factory is launched only once the registry owns its bus name, and the
 * first step that fails ends the attempt with its reason.
 */
#include "DesktopCalendarSession.h"

#include "PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

namespace qv::test {

namespace {

const int kStartTimeoutMs = 30000;
const QString kRegistry = QStringLiteral("/usr/libexec/evolution-source-registry");
const QString kFactory = QStringLiteral("/usr/libexec/evolution-calendar-factory");

StartedOnce g_session;
// Global because the atexit handler that deletes the folder is a plain function and can capture
// nothing.
QString g_folder;

// Starts the daemon and waits until it owns its name (another program, not
// a timer of ours).
bool startDaemon(const QString& program, const QStringList& arguments, const QString& busName,
                 const QProcessEnvironment& env, const QString& address, QString* reason)
{
    QProcess* daemon = lifelongChildProcess();
    daemon->setProcessEnvironment(env);
    daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon->start(program, arguments);
    if (!daemon->waitForStarted(kStartTimeoutMs)) {
        *reason = QStringLiteral("%1 did not start: %2").arg(program, daemon->errorString());
        return false;
    }
    const QString probeName = QStringLiteral("qv-calendar-probe");
    QDBusConnection probe = QDBusConnection::connectToBus(address, probeName);
    // A fresh limit after the one for the launch, so one daemon may take up to about 60 s: 30 to
    // start and 30 to take its name.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    bool registered = false;
    // Ends early when the bus connection drops or the daemon quits, so a crash is not waited out
    // for 30 s.
    while (probe.isConnected() && !deadline.hasExpired() && daemon->state() == QProcess::Running) {
        if ((registered = probe.interface()->isServiceRegistered(busName).value()))
            break;
        QThread::msleep(20);
    }
    // Frees the connection name: connectToBus() with a name still in use would hand the next
    // daemon's probe the old connection.
    QDBusConnection::disconnectFromBus(probeName);
    if (!registered)
        *reason = QStringLiteral("%1 did not take %2").arg(program, busName);
    return registered;
}

bool startSession(QString* reason, QString* sessionAddress)
{
    // Both programs are checked before anything is created, so a missing package leaves no folder
    // or bus behind.
    for (const QString& program : {kRegistry, kFactory}) {
        if (!QFileInfo(program).isExecutable()) {
            *reason = QStringLiteral("%1 is missing (package evolution-data-server)").arg(program);
            return false;
        }
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qv-calendar-XXXXXX"));
    if (!dir.isValid()) {
        *reason = QStringLiteral("no temporary folder");
        return false;
    }
    // Removed when the process ends, not before: the daemons work in it.
    dir.setAutoRemove(false);
    g_folder = dir.path();
    std::atexit([] { QDir(g_folder).removeRecursively(); });
    for (const char* sub : {"config", "data", "cache", "run"})
        QDir(g_folder).mkpath(QString::fromLatin1(sub));
    // The XDG rules want the runtime directory open to its owner only.
    QFile::setPermissions(g_folder + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QString busReason;
    if (!PrivateSessionBus::start(&busReason)) {
        *reason = busReason;
        return false;
    }
    const QString address = PrivateSessionBus::address();
    // Settings in memory, for the daemons and for libecal in this process.
    qputenv("GSETTINGS_BACKEND", "memory");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These settings reach the daemons only. HOME and the XDG folders point into the temporary
    // folder, which keeps the user's own calendars out of the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("HOME"), g_folder);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), g_folder + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), g_folder + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), g_folder + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), g_folder + QStringLiteral("/run"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The factory quits a few seconds after its last client went, and the
    // private bus cannot start it again: kept running, it serves every test
    // of the process, however long the tests before took.
    if (!startDaemon(kRegistry, {}, QStringLiteral("org.gnome.evolution.dataserver.Sources5"), env, address, reason) ||
        !startDaemon(kFactory, {QStringLiteral("--keep-running")}, QStringLiteral("org.gnome.evolution.dataserver.Calendar8"),
                     env, address, reason))
        return false;
    *sessionAddress = address;
    return true;
}

} // namespace

bool DesktopCalendarSession::start(QString* reason)
{
    return g_session.start(startSession, reason);
}

} // namespace qv::test
