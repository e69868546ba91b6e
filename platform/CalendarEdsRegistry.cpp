// Whether the desktop calendar's source registry runs: asked over the
// session bus with Qt's D-Bus, which every start loads anyway, so that GIO,
// the calendar module and libecal load only when there is a registry to talk
// to.
#include "eds/CalendarEdsStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <atomic>

namespace qv {

const char* const CalendarEdsStore::RegistryBusName = "org.gnome.evolution.dataserver.Sources5";

namespace {

// The session bus the environment names now (tests start buses of their
// own), else the user's bus in the runtime folder.
QString sessionBusAddress()
{
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty())
        return named;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    return !runtime.isEmpty() && QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

} // namespace

bool CalendarEdsStore::isRegistryRunning()
{
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return false;
    // A connection of its own, closed again: the address may differ from the
    // one a shared connection was made for.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("quorvane-calendar-registry-%1").arg(++serial);
    bool running = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected() && bus.interface()) {
            const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QString::fromLatin1(RegistryBusName));
            running = reply.isValid() && reply.value();
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return running;
}

} // namespace qv
