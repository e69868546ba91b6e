// GLib's headers before Qt's (Qt defines "signals").
#include <gio/gio.h>

#include "CalendarEdsSession.h"

#include <testing/EventLoop.h>
#include <testing/PrivateSessionBus.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace qv::test {

namespace {

const QString kRegistry = QStringLiteral("/usr/libexec/evolution-source-registry");
const QString kFactory = QStringLiteral("/usr/libexec/evolution-calendar-factory");

// Asks the bus daemon itself, which answers without starting the service; a call to the name could
// activate it. A failed call, or one without an answer in 2 seconds, counts as no owner, and the
// caller polls again.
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

// Each early return leaves its reason in m_error. The order matters: programs, bus, environment,
// connection, daemons, each relying on the ones before.
CalendarEdsSession::CalendarEdsSession()
{
    // Both programs are checked before anything is started, so a machine without the package
    // leaves no bus or daemon behind.
    for (const QString& program : {kRegistry, kFactory}) {
        if (!QFileInfo(program).isExecutable()) {
            m_error = QStringLiteral("%1 is missing (package evolution-data-server)").arg(program);
            return;
        }
    }
    // The process's private bus: libecal's connection is made once per
    // process, so every test's daemons must live on that same bus.
    QString why;
    if (!PrivateSessionBus::start(&why)) {
        m_error = why;
        return;
    }
    m_address = PrivateSessionBus::address();
    // Settings in memory, for the daemons and for libecal in this process.
    qputenv("GSETTINGS_BACKEND", "memory");

    // The bus this process shares with libecal; it must not end the test
    // program when the daemon goes away at the end.
    GError* error = nullptr;
    // GLib hands out one shared connection per process, with a reference that is kept in
    // m_connection until the destructor.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
        m_error = QStringLiteral("No connection to the private bus: %1").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    m_connection = connection;

    // The factory is started only once the registry owns its name, because it reads its calendars
    // from there. If the registry fails, its error stays in m_error.
    if (startDaemon(kRegistry, "org.gnome.evolution.dataserver.Sources5"))
        startDaemon(kFactory, "org.gnome.evolution.dataserver.Calendar8");
}

bool CalendarEdsSession::startDaemon(const QString& program, const char* busName)
{
    auto p = std::make_unique<QProcess>();
    // Read at the time of the call, so it includes the GSETTINGS_BACKEND value the constructor has
    // just set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    p->setProcessEnvironment(env);
    p->setProgram(program);
    p->start();
    if (!p->waitForStarted(10000)) {
        m_error = QStringLiteral("%1 does not start: %2").arg(program, p->errorString());
        return false;
    }
    QProcess* raw = p.get();
    // Handed to the list before the wait, so that stop() also ends a daemon that never takes its
    // name. The raw pointer stays good, as only the ownership moves.
    m_processes.push_back(std::move(p));
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The wait ends on success or when the process dies, whichever is first, so a crash does not
    // cost the full 30 seconds. The state is then checked again to tell the two apart.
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

// Each daemon gets 10 seconds to end by itself and 5 more after being killed, so two that hang
// take up to 30 seconds. A second call finds the list empty and does nothing.
void CalendarEdsSession::stop()
{
    // The factory first, then the registry.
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
    // The daemons end while the connection is still held.
    stop();
    if (m_connection)
        g_object_unref(static_cast<GDBusConnection*>(m_connection));
}

} // namespace qv::test
