/*
 * Runs a dbus-daemon for the test process and records signals that travel over it.
 * PrivateSessionBus::start() passes startBus to a StartedOnce, which runs it on the first call and
 * later answers from the stored result. startBus writes a configuration, launches the daemon
 * through lifelongChildProcess() and reads the address it prints. A BusSignalRecorder connects to
 * that address when constructed, so the bus must be started first; its slots and readers share the
 * recorded state under one mutex.
 */
#include "PrivateSessionBus.h"

#include "EventLoop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <signal.h>
#include <sys/prctl.h>

namespace qv::test {

namespace {

const int kStartTimeoutMs = 15000;
const QString kMarkerInterface = QStringLiteral("com.quorvane.Test");
const QString kMarkerMember = QStringLiteral("Marker");
const QString kMarkerPath = QStringLiteral("/com/quorvane/Test");

StartedOnce g_bus;
// Global because the exit handler's lambda captures nothing. It is constructed before that handler
// is registered, so it is destroyed only after the handler has run.
QString g_folder;

bool startBus(QString* reason, QString* busAddress)
{
    const QString dbusDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (dbusDaemon.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qv-bus-XXXXXX"));
    if (!dir.isValid()) {
        *reason = QStringLiteral("no temporary folder");
        return false;
    }
    // Removed when the process ends: the bus's socket lives in it.
    dir.setAutoRemove(false);
    g_folder = dir.path();
    std::atexit([] { QDir(g_folder).removeRecursively(); });
    const QString socketDir = g_folder + QStringLiteral("/socket");
    QDir(g_folder).mkpath(QStringLiteral("socket"));
    QFile::setPermissions(socketDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QFile config(g_folder + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        *reason = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" +
                 socketDir.toUtf8() +
                 "</listen>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n</busconfig>\n");
    config.close();

    QProcess* bus = lifelongChildProcess();
    // Keeps error output out of the address line and available for the failure reason.
    bus->setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the daemon stays the direct child, so its state and the parent-death signal
    // apply to it. The configuration names only a socket directory, so the full address is known
    // once the daemon prints it on descriptor 1.
    bus->start(dbusDaemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!bus->waitForStarted(kStartTimeoutMs)) {
        *reason = QStringLiteral("dbus-daemon did not start: ") + bus->errorString();
        return false;
    }
    QByteArray line;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // The address may arrive in pieces, so output is gathered up to a newline; the daemon's exit
    // or the deadline ends the wait too.
    while (!line.contains('\n') && !deadline.hasExpired() && bus->state() == QProcess::Running) {
        bus->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        line += bus->readAllStandardOutput();
    }
    // Without a newline indexOf() gives -1 and left(-1) is empty, so a partial address counts as
    // none.
    const QString address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
    if (address.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon gave no address: ") +
                       QString::fromLocal8Bit(bus->readAllStandardError()).trimmed();
        return false;
    }
    // Qt reads this variable when it first opens the session bus, so start() must come before any
    // use of QDBusConnection::sessionBus().
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    *busAddress = address;
    return true;
}

} // namespace

bool StartedOnce::start(const std::function<bool(QString*, QString*)>& starter, QString* reason)
{
    // Held while the starter runs, so a second thread waits for the outcome. The starter must not
    // call back into this object, or it would deadlock.
    std::lock_guard lock(m_mutex);
    if (!m_tried) {
        // Set before the attempt and not cleared, so a failed start is not repeated and later
        // callers get the same reason.
        m_tried = true;
        m_running = starter(&m_reason, &m_address);
    }
    if (!m_running && reason)
        *reason = m_reason;
    return m_running;
}

QString StartedOnce::address() const
{
    std::lock_guard lock(m_mutex);
    return m_running ? m_address : QString();
}

QProcess* lifelongChildProcess()
{
    // Never deleted: it outlives every test. Kept in a list a global points
    // to, so the leak check at exit sees it held rather than lost.
    static auto* const kept = new QList<QProcess*>;
    static std::mutex keptMutex;
    auto* process = new QProcess;
    {
        std::lock_guard lock(keptMutex);
        kept->append(process);
    }
    // Runs in the child between fork and exec, and the setting survives the exec. Linux sends the
    // signal when the thread that forked the child ends, so start the process from a thread that
    // lasts.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

bool PrivateSessionBus::start(QString* reason)
{
    return g_bus.start(startBus, reason);
}

QString PrivateSessionBus::address()
{
    return g_bus.address();
}

namespace {

QString nextRecorderName()
{
    // Qt looks connections up by name, so a repeated name would make two recorders share one
    // connection.
    static std::atomic<int> counter{0};
    return QStringLiteral("qv-bus-recorder-%1").arg(++counter);
}

} // namespace

// The empty service and path in connect() match any sender and object. m_name must stay declared
// before m_connection, which is initialised from it.
BusSignalRecorder::BusSignalRecorder(const QString& interface, const QString& member)
    : m_name(nextRecorderName()),
      m_connection(QDBusConnection::connectToBus(PrivateSessionBus::address(), m_name)),
      m_interface(interface),
      m_member(member)
{
    // The match rules are in place once connect() returns.
    m_listening = m_connection.isConnected() &&
                  m_connection.connect(QString(), QString(), interface, member, this,
                                       SLOT(record(QDBusMessage))) &&
                  m_connection.connect(QString(), QString(), kMarkerInterface, kMarkerMember, this,
                                       SLOT(marker(QDBusMessage)));
}

BusSignalRecorder::~BusSignalRecorder()
{
    QDBusConnection::disconnectFromBus(m_name);
}

QList<QDBusMessage> BusSignalRecorder::signalsSoFar() const
{
    std::lock_guard lock(m_mutex);
    return m_signals;
}

bool BusSignalRecorder::sync()
{
    // The order guarantee holds per sender, so the marker must leave on the same connection as the
    // signals being waited for.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const int marker = ++m_markersSent;
    QDBusMessage signal = QDBusMessage::createSignal(kMarkerPath, kMarkerInterface, kMarkerMember);
    signal << marker;
    if (!bus.send(signal))
        return false;
    // Waits for the bus daemon, another program, not for a timer of ours.
    return waitFor([&] {
        // Locked only for the check, so that marker() can take the mutex between checks.
        std::lock_guard lock(m_mutex);
        return m_markersSeen >= marker;
    });
}

void BusSignalRecorder::record(const QDBusMessage& message)
{
    std::lock_guard lock(m_mutex);
    m_signals.append(message);
}

void BusSignalRecorder::marker(const QDBusMessage& message)
{
    std::lock_guard lock(m_mutex);
    // A marker without arguments reads as 0 and leaves the count unchanged; qMax keeps it from
    // going backwards.
    m_markersSeen = qMax(m_markersSeen, message.arguments().value(0).toInt());
}

} // namespace qv::test
