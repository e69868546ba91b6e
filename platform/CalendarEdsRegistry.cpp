// Whether the desktop calendar's source registry runs: asked over the session
// bus with GIO alone, so that the calendar module (and libecal) is loaded
// only when there is a registry to talk to.
#include <gio/gio.h>

#include "eds/CalendarEdsStore.h"

namespace qv {

const char* const CalendarEdsStore::RegistryBusName = "org.gnome.evolution.dataserver.Sources5";

bool CalendarEdsStore::isRegistryRunning()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error)
        g_error_free(error);
    if (!bus)
        return false;
    // The connection is the process's one session-bus connection, shared
    // with libecal and GSettings: losing the bus must not end the program,
    // so it is kept for the process with that setting.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    static GDBusConnection* const kept = static_cast<GDBusConnection*>(g_object_ref(bus));
    Q_UNUSED(kept);
    GError* callError = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", RegistryBusName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &callError);
    if (callError)
        g_error_free(callError);
    gboolean running = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &running);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return running;
}

} // namespace qv
