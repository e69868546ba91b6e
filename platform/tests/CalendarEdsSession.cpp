// GLib's headers before Qt's (Qt defines "signals").
#include <gio/gio.h>

#include "CalendarEdsSession.h"

#include <testing/EventLoop.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace qv::test {

namespace {

const QString kRegistry = QStringLiteral("/usr/libexec/evolution-source-registry");
const QString kFactory = QStringLiteral("/usr/libexec/evolution-calendar-factory");

bool nameHasOwner(GDBusConnection* bus, const char* name)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

} // namespace

CalendarEdsSession::CalendarEdsSession()
{
    m_hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    for (const QString& program : {kRegistry, kFactory}) {
        if (!QFileInfo(program).isExecutable()) {
            m_error = QStringLiteral("%1 is missing (package evolution-data-server)").arg(program);
            return;
        }
    }
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (dbus.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is missing (package dbus)");
        return;
    }
    auto bus = std::make_unique<QProcess>();
    bus->setProgram(dbus);
    bus->setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    bus->start();
    if (!bus->waitForStarted(10000)) {
        m_error = QStringLiteral("dbus-daemon does not start: %1").arg(bus->errorString());
        return;
    }
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (!out.contains('\n') && !deadline.hasExpired() && bus->state() == QProcess::Running) {
        bus->waitForReadyRead(100);
        out += bus->readAllStandardOutput();
    }
    m_address = QString::fromUtf8(out.trimmed());
    m_processes.push_back(std::move(bus));
    if (m_address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address: %1")
                      .arg(QString::fromUtf8(m_processes.front()->readAllStandardError()));
        return;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    // Settings in memory, for the daemons and for libecal in this process.
    qputenv("GSETTINGS_BACKEND", "memory");

    // The bus this process shares with libecal; it must not end the test
    // program when the daemon goes away at the end.
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        m_error = QStringLiteral("No connection to the private bus: %1").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    m_connection = connection;

    if (startDaemon(kRegistry, "org.gnome.evolution.dataserver.Sources5"))
        startDaemon(kFactory, "org.gnome.evolution.dataserver.Calendar8");
}

bool CalendarEdsSession::startDaemon(const QString& program, const char* busName)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    p->setProcessEnvironment(env);
    p->setProgram(program);
    p->start();
    if (!p->waitForStarted(10000)) {
        m_error = QStringLiteral("%1 does not start: %2").arg(program, p->errorString());
        return false;
    }
    QProcess* raw = p.get();
    m_processes.push_back(std::move(p));
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const bool up = bus && waitFor([&] { return raw->state() != QProcess::Running || nameHasOwner(bus, busName); }, 30000) &&
                    raw->state() == QProcess::Running;
    if (bus)
        g_object_unref(bus);
    if (!up) {
        m_error = QStringLiteral("%1 did not take %2: %3")
                      .arg(program, QString::fromLatin1(busName), QString::fromUtf8(raw->readAllStandardError()));
        return false;
    }
    return true;
}

void CalendarEdsSession::stop()
{
    // The daemons first, the bus last: the factory's helper processes end
    // when their bus goes away.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    m_processes.clear();
}

CalendarEdsSession::~CalendarEdsSession()
{
    stop();
    if (m_connection)
        g_object_unref(static_cast<GDBusConnection*>(m_connection));
    if (m_hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_savedAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace qv::test
