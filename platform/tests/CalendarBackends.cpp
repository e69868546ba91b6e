// GLib's headers before Qt's (Qt defines "signals").
#include <libecal/libecal.h>

#include "CalendarBackends.h"

#include <platform/eds/CalendarEdsStore.h>
#include <platform/CalendarFolderStore.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <map>

namespace qv::test {

// --- FolderBackend ---

QString FolderBackend::folder() const
{
    return home.dataHome() + QStringLiteral("/Quorvane/Calendars");
}

// Every call gives a separate store on the same folder, so two of them share nothing but the
// files.
CalendarStorePtr FolderBackend::makeStore()
{
    return std::make_shared<CalendarFolderStore>(folder());
}

namespace {

// A file that cannot be opened reads as empty, so callers cannot tell the two apart.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The result still belongs to root and dies with it. Only direct children are searched, events
// without a UID are passed over, and the first match wins if several share one.
icalcomponent* findEvent(icalcomponent* root, const QString& uid)
{
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        const char* u = icalcomponent_get_uid(c);
        if (u && QString::fromUtf8(u) == uid)
            return c;
    }
    return nullptr;
}

// The _r call hands over a buffer that the caller must free, so the text is copied first.
QByteArray asText(icalcomponent* c)
{
    char* s = icalcomponent_as_ical_string_r(c);
    const QByteArray r(s);
    icalmemory_free_buffer(s);
    return r;
}

} // namespace

QByteArray FolderBackend::storedEvent(const QString& calendarIdentifier, const QString& uid)
{
    const QByteArray bytes = readFile(QDir(folder()).filePath(calendarIdentifier + QStringLiteral(".ics")));
    icalcomponent* root = icalparser_parse_string(bytes.constData());
    if (!root)
        return {};
    icalcomponent* e = findEvent(root, uid);
    // The text is taken before root is freed, because e is part of that tree.
    const QByteArray r = e ? asText(e) : QByteArray();
    icalcomponent_free(root);
    return r;
}

void FolderBackend::writeOutside(const QString& calendarIdentifier, const QByteArray& vevent)
{
    const QString path = QDir(folder()).filePath(calendarIdentifier + QStringLiteral(".ics"));
    icalcomponent* root = icalparser_parse_string(readFile(path).constData());
    ASSERT_NE(root, nullptr) << "no calendar file " << path.toStdString();
    icalcomponent* fresh = icalcomponent_new_from_string(vevent.constData());
    ASSERT_NE(fresh, nullptr);
    if (icalcomponent* old = findEvent(root, QString::fromUtf8(icalcomponent_get_uid(fresh)))) {
        // Removing detaches the event and makes it ours to free; freeing it while still attached
        // would leave root with a dangling child.
        icalcomponent_remove_component(root, old);
        icalcomponent_free(old);
    }
    // From here root owns fresh, so freeing root at the end frees both.
    icalcomponent_add_component(root, fresh);
    // Written in place, as simple programs do.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(asText(root));
    f.close();
    icalcomponent_free(root);
}

// --- EdsBackend ---

struct EdsBackend::Raw
{
    // Stays null until the first client() call, so making the backend does not need a running
    // registry.
    ESourceRegistry* registry = nullptr;
    // One connected client per calendar, reused by later calls. The map holds one reference to
    // each, dropped in the destructor.
    std::map<QString, ECalClient*> clients;

    ~Raw()
    {
        for (auto& [id, c] : clients)
            g_object_unref(c);
        if (registry)
            g_object_unref(registry);
    }

    // The pointer returned is borrowed from the map: callers must not unref it or keep it beyond
    // this object. Null means no registry, no such calendar or a failed connection; nothing is
    // cached then, so the next call tries again.
    ECalClient* client(const QString& id)
    {
        if (auto it = clients.find(id); it != clients.end())
            return it->second;
        if (!registry)
            registry = e_source_registry_new_sync(nullptr, nullptr);
        if (!registry)
            return nullptr;
        ESource* source = e_source_registry_ref_source(registry, id.toUtf8().constData());
        if (!source)
            return nullptr;
        GError* error = nullptr;
        EClient* c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error);
        // The lookup gave us a reference of our own, which is dropped whether or not the
        // connection was made.
        g_object_unref(source);
        if (!c) {
            // Records a failure without ending the test; the null that follows makes storedEvent()
            // return empty and writeOutside() stop at its assertion.
            ADD_FAILURE() << "connect: " << error->message;
            g_error_free(error);
            return nullptr;
        }
        clients.emplace(id, E_CAL_CLIENT(c));
        return E_CAL_CLIENT(c);
    }
};

// Defined here and not in the header, where Raw is incomplete and a unique_ptr to it could not be
// destroyed.
EdsBackend::EdsBackend() : m_raw(std::make_unique<Raw>()) {}

EdsBackend::~EdsBackend()
{
    // Our clients go before the daemons do.
    m_raw.reset();
}

QString EdsBackend::unavailable() const
{
    return session.isRunning() ? QString() : session.error();
}

CalendarStorePtr EdsBackend::makeStore()
{
    Error error;
    auto store = CalendarStore::openDesktopStore(&error);
    // A failed opening marks the test as failed but still returns the null store, so a caller must
    // check before using it.
    EXPECT_TRUE(store) << error.localizedDescription().toStdString();
    return store;
}

QByteArray EdsBackend::storedEvent(const QString& calendarIdentifier, const QString& uid)
{
    ECalClient* c = m_raw->client(calendarIdentifier);
    if (!c)
        return {};
    ICalComponent* comp = nullptr;
    // Errors are not asked for: an event that is missing and one that cannot be read both come
    // back as empty.
    if (!e_cal_client_get_object_sync(c, uid.toUtf8().constData(), nullptr, &comp, nullptr, nullptr) || !comp)
        return {};
    gchar* s = i_cal_component_as_ical_string(comp);
    const QByteArray r(s);
    g_free(s);
    g_object_unref(comp);
    return r;
}

void EdsBackend::writeOutside(const QString& calendarIdentifier, const QByteArray& vevent)
{
    ECalClient* c = m_raw->client(calendarIdentifier);
    ASSERT_NE(c, nullptr);
    ICalComponent* comp = i_cal_component_new_from_string(vevent.constData());
    ASSERT_NE(comp, nullptr);
    // The UID is copied because the string belongs to comp, which is released before the end.
    const QByteArray uid = i_cal_component_get_uid(comp);
    ICalComponent* old = nullptr;
    // The lookup only decides between modify and create: modifying needs an event that exists, and
    // creating one whose UID is taken fails. The old event itself is not used.
    const bool exists = e_cal_client_get_object_sync(c, uid.constData(), nullptr, &old, nullptr, nullptr) && old;
    if (old)
        g_object_unref(old);
    GError* error = nullptr;
    const bool ok = exists ? e_cal_client_modify_object_sync(c, comp, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                                             nullptr, &error)
                           : e_cal_client_create_object_sync(c, comp, E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr,
                                                             &error);
    // Released before the assertion, which returns from the function when it fails.
    g_object_unref(comp);
    ASSERT_TRUE(ok) << (error ? error->message : "");
}

} // namespace qv::test
