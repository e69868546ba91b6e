// GLib's headers name struct members "signals", which Qt defines as a
// keyword: they come before any Qt header.
#include <libecal/libecal.h>

#include "CalendarEdsStore.h"

#include <platform/CalendarICal.h>

#include <QUuid>
#include <map>
#include <set>

namespace qv {

namespace {

// Calendars open at once, without waiting for a remote calendar's server:
// until it answers, its backend works on its own copy (and syncs later), so
// nothing here blocks the window on a network.
constexpr guint32 kConnectSeconds = guint32(-1);
// How long a calendar just made may stay unknown to the calendar factory.
constexpr int kNewSourceWaitMs = 10000;
// The pause between tries; 10000 / 50 allows at most 200 further tries after the first.
constexpr int kNewSourcePollMs = 50;
// UID of the source that new calendars are made under. sources() offers only this one, and
// saveCalendar() refuses to create a calendar in another.
const char* const kLocalParent = "local-stub";

// Deleter that drops one GObject reference. A GRef takes over the reference it is given, so it may
// wrap only results the caller owns, such as those of e_source_registry_ref_source(), not borrowed
// pointers.
template <typename T> struct GUnref
{
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GUnref<T>>;

// Owns the GError that a GLib call may set through out(). GLib expects the slot to be null on
// entry, so a holder used for a second call after a failure must be cleared first, as the retry
// loop in client() does.
struct GErrorHolder
{
    GError* e = nullptr;
    ~GErrorHolder()
    {
        if (e)
            g_error_free(e);
    }
    GError** out() { return &e; }
    QString message() const { return e ? QString::fromUtf8(e->message) : QStringLiteral("unknown error"); }
};

// The calendar factory's answer for a calendar it does not know (yet).
bool isUnknownSource(const GError* e)
{
    return e && g_error_matches(e, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
}

// Turns a null C string into an empty QString, so callers can test an unset UID, parent or colour
// with isEmpty().
QString str(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

Error calendarError(CalendarErrorCode code, const QString& description)
{
    return Error::withDescription(CalendarErrorDomain, code, description);
}

// Serves both a calendar's own backend and that of the collection it belongs to. An unknown name,
// or the empty one from a source without the extension, counts as Local.
CalendarType typeForBackend(const QString& backend)
{
    if (backend == QLatin1String("caldav") || backend == QLatin1String("google") || backend == QLatin1String("webdav"))
        return CalendarType::CalDAV;
    if (backend == QLatin1String("ews") || backend == QLatin1String("microsoft365") || backend == QLatin1String("mapi") ||
        backend == QLatin1String("exchange"))
        return CalendarType::Exchange;
    if (backend == QLatin1String("webcal") || backend == QLatin1String("weather"))
        return CalendarType::Subscription;
    if (backend == QLatin1String("contacts"))
        return CalendarType::Birthday;
    return CalendarType::Local;
}

CalendarSourceType sourceTypeFor(CalendarType t)
{
    switch (t) {
    case CalendarType::CalDAV:
        return CalendarSourceType::CalDAV;
    case CalendarType::Exchange:
        return CalendarSourceType::Exchange;
    case CalendarType::Subscription:
        return CalendarSourceType::Subscribed;
    case CalendarType::Birthday:
        return CalendarSourceType::Birthdays;
    case CalendarType::Local:
        break;
    }
    return CalendarSourceType::Local;
}

QString backendOf(ESource* source, const char* extension)
{
    // Checked first because e_source_get_extension() creates a missing extension, and asking for a
    // name must not turn a source into a calendar or a collection.
    if (!e_source_has_extension(source, extension))
        return {};
    return str(e_source_backend_get_backend_name(E_SOURCE_BACKEND(e_source_get_extension(source, extension))));
}

// Builds the S-expression that Evolution Data Server takes as a query, with both ends written as
// UTC times.
QByteArray rangeQuery(const QDateTime& start, const QDateTime& end)
{
    return "(occur-in-time-range? (make-time \"" + ical::utcText(start) + "\") (make-time \"" + ical::utcText(end) +
           "\"))";
}

// The range includes its start and excludes its end. For 9:00 to 10:00, an event from 8:00 to 9:00
// is out because its end is not after 9:00. An event without length at 9:00 would fail that same
// test, so it is judged by its start alone and is in.
bool overlaps(const CalendarEvent& e, const QDateTime& start, const QDateTime& end)
{
    if (e.endDate <= e.startDate)
        return e.startDate >= start && e.startDate < end;
    return e.startDate < end && e.endDate > start;
}

QByteArray componentText(ICalComponent* c)
{
    // The returned text belongs to the caller, hence the copy into a QByteArray before it is
    // freed.
    gchar* s = i_cal_component_as_ical_string(c);
    const QByteArray r(s);
    g_free(s);
    return r;
}

// The event's own component out of what the calendar answered (a VEVENT, or
// a VCALENDAR with the event and its occurrences changed on their own).
ical::ComponentPtr masterOf(const QByteArray& text)
{
    ical::ComponentPtr c = ical::parse(text);
    if (!c || icalcomponent_isa(c.get()) == ICAL_VEVENT_COMPONENT)
        return c;
    for (icalcomponent* e = icalcomponent_get_first_component(c.get(), ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(c.get(), ICAL_VEVENT_COMPONENT)) {
        if (!ical::isDetachedOccurrence(e)) {
            // Taken out of its parent before it is wrapped: the VCALENDAR is freed on return and
            // would otherwise free the event with it, leaving the result dangling.
            icalcomponent_remove_component(c.get(), e);
            return ical::ComponentPtr(e);
        }
    }
    // Reached when there is no VEVENT, or when each one is an occurrence changed on its own.
    return nullptr;
}

} // namespace

// The EDS side of the store: the registry, the signal handlers on it and the clients opened so
// far. The handlers are given this object's address, so it must stay in place while they are
// connected, and they must be disconnected before it goes.
struct CalendarEdsStore::Private
{
    CalendarEdsStore* q = nullptr;
    GRef<ESourceRegistry> registry;
    std::vector<gulong> registryHandlers;
    // Two owned references, with view null when the calendar could not give one. Copying an entry
    // copies bare pointers and adds no reference, so release() must be called once for the entry
    // kept in the map.
    struct Client
    {
        ECalClient* client = nullptr;
        ECalClientView* view = nullptr;
    };
    std::map<QString, Client> clients; // by source UID
    std::set<QString> madeSources; // made here, not yet opened

    // This runs before the members are destroyed, so the registry is still alive when its handlers
    // are disconnected.
    ~Private()
    {
        for (auto& [uid, c] : clients)
            release(c);
        for (gulong h : registryHandlers)
            g_signal_handler_disconnect(registry.get(), h);
    }

    static void release(Client& c)
    {
        if (c.view) {
            // Disconnected before the view is stopped and let go, so that no late signal reaches a
            // Private that is being destroyed. Matching by function is enough, as this is the one
            // callback connected to the view.
            g_signal_handlers_disconnect_matched(c.view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(&Private::onObjectsChanged), nullptr);
            // A failure to stop is ignored, since the reference is dropped either way.
            GErrorHolder e;
            e_cal_client_view_stop(c.view, e.out());
            g_object_unref(c.view);
        }
        if (c.client)
            g_object_unref(c.client);
        // Leaves both pointers null, so releasing the same entry again does nothing.
        c = {};
    }

    // The list of objects in the signal is not looked at: added, modified and removed events all
    // lead to the same changed() signal, after which listeners have to read again.
    static void onObjectsChanged(ECalClientView*, gpointer, gpointer self)
    {
        static_cast<Private*>(self)->q->scheduleChanged();
    }

    // Serves the added, changed, enabled and disabled signals alike, and so looks at the source's
    // present state instead of at which signal came.
    static void onSourceChanged(ESourceRegistry*, ESource* source, gpointer self)
    {
        auto* d = static_cast<Private*>(self);
        // A removed or disabled calendar's client is let go; it reconnects when used again.
        const QString uid = str(e_source_get_uid(source));
        if (auto it = d->clients.find(uid); it != d->clients.end() && !e_source_get_enabled(source)) {
            release(it->second);
            d->clients.erase(it);
        }
        d->q->scheduleChanged();
    }

    // Drops the client whether or not the source still says it is enabled, unlike
    // onSourceChanged().
    static void onSourceRemoved(ESourceRegistry*, ESource* source, gpointer self)
    {
        auto* d = static_cast<Private*>(self);
        if (auto it = d->clients.find(str(e_source_get_uid(source))); it != d->clients.end()) {
            release(it->second);
            d->clients.erase(it);
        }
        d->q->scheduleChanged();
    }

    // Accepts null, so a failed registry lookup can be passed straight in. A disabled calendar
    // counts as none, which keeps it out of calendars() and makes client() answer
    // CalendarNotFound.
    bool isCalendar(ESource* s) const
    {
        return s && e_source_has_extension(s, E_SOURCE_EXTENSION_CALENDAR) && e_source_get_enabled(s);
    }

    // Names the account a calendar belongs to. The local parent is recognised by its UID, a
    // collection by its backend, and another parent takes its type from the calendar: a calendar
    // under an "ews" collection gets an Exchange source whatever its own backend is.
    CalendarSource sourceOf(ESource* s, CalendarType calendarType) const
    {
        CalendarSource src;
        const QString parentUid = str(e_source_get_parent(s));
        GRef<ESource> parent(parentUid.isEmpty() ? nullptr
                                                 : e_source_registry_ref_source(registry.get(), parentUid.toUtf8().constData()));
        // Without a parent in the registry the calendar stands as its own source, so the
        // identifier and title are still filled.
        if (!parent) {
            src.identifier = str(e_source_get_uid(s));
            src.title = str(e_source_get_display_name(s));
            src.type = sourceTypeFor(calendarType);
            return src;
        }
        src.identifier = parentUid;
        src.title = str(e_source_get_display_name(parent.get()));
        if (parentUid == QLatin1String(kLocalParent))
            src.type = CalendarSourceType::Local;
        else if (const QString collection = backendOf(parent.get(), E_SOURCE_EXTENSION_COLLECTION); !collection.isEmpty())
            src.type = sourceTypeFor(typeForBackend(collection));
        else
            src.type = sourceTypeFor(calendarType);
        return src;
    }

    // Describes a source without opening it. The source must have the calendar extension, which
    // callers make sure of through isCalendar() or by having just saved it as one.
    Calendar calendarOf(ESource* s) const
    {
        Calendar c;
        c.identifier = str(e_source_get_uid(s));
        c.title = str(e_source_get_display_name(s));
        c.type = typeForBackend(backendOf(s, E_SOURCE_EXTENSION_CALENDAR));
        auto* ext = E_SOURCE_SELECTABLE(e_source_get_extension(s, E_SOURCE_EXTENSION_CALENDAR));
        c.color = str(e_source_selectable_get_color(ext)).toLower();
        c.source = sourceOf(s, c.type);
        c.allowsContentModifications = c.type != CalendarType::Birthday && c.type != CalendarType::Subscription;
        // Whether the backend refuses changes is known only from an open client. A calendar not
        // opened yet is judged by its type alone, so the answer can turn from true to false once
        // client() has opened it.
        if (auto it = clients.find(c.identifier); it != clients.end())
            c.allowsContentModifications = c.allowsContentModifications && !e_client_is_readonly(E_CLIENT(it->second.client));
        return c;
    }

    // Answers the open client of a calendar, connecting on first use, or null with the error set.
    // The pointer is borrowed from the clients map: callers must not unref it, and it goes away
    // when the source is disabled or removed.
    ECalClient* client(const QString& uid, Error* error)
    {
        if (auto it = clients.find(uid); it != clients.end())
            return it->second.client;
        GRef<ESource> source(uid.isEmpty() ? nullptr : e_source_registry_ref_source(registry.get(), uid.toUtf8().constData()));
        if (!isCalendar(source.get())) {
            setError(error, calendarError(CalendarNotFound, QStringLiteral("No calendar %1").arg(uid)));
            return nullptr;
        }
        GErrorHolder e;
        EClient* c = e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, nullptr,
                                               e.out());
        // The calendar factory learns of a calendar we just made from the
        // registry's signal, a moment after the registry: until then it
        // knows no such source. Waited for once, for our own new calendars.
        const bool fresh = madeSources.erase(uid) > 0;
        // Goes on only while the answer is that the source is unknown; another error ends the wait
        // at once, and a calendar not made here gets the single try above.
        for (int waited = 0; fresh && !c && isUnknownSource(e.e) && waited < kNewSourceWaitMs;
             waited += kNewSourcePollMs) {
            g_usleep(kNewSourcePollMs * 1000);
            // The next try needs an empty error slot, and the loop condition must see that try's
            // error, not the previous one.
            g_clear_error(e.out());
            c = e_cal_client_connect_sync(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kConnectSeconds, nullptr,
                                          e.out());
        }
        if (!c) {
            setError(error, calendarError(CalendarAccessDenied,
                                          QStringLiteral("The calendar %1 does not open: %2").arg(uid, e.message())));
            return nullptr;
        }
        Client entry;
        entry.client = E_CAL_CLIENT(c);
        GErrorHolder ve;
        // The query "#t" matches every object, so the view reports changes anywhere in the
        // calendar. Without a view the client is still kept and can read and write; only its
        // change signals are lost.
        if (e_cal_client_get_view_sync(entry.client, "#t", &entry.view, nullptr, ve.out()) && entry.view) {
            // By default a view first reports the objects it already holds as added. Without that
            // flag, opening a calendar does not set off changed() for events that were there
            // before.
            e_cal_client_view_set_flags(entry.view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
            for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
                g_signal_connect(entry.view, signal, G_CALLBACK(&Private::onObjectsChanged), this);
            // Started after the handlers are connected, so that no early signal is missed.
            GErrorHolder se;
            e_cal_client_view_start(entry.view, se.out());
        } else {
            qWarning("No change view on calendar %s: %s", qPrintable(uid), qPrintable(ve.message()));
        }
        // From here the map owns both references, and release() gives them back.
        clients.emplace(uid, entry);
        return entry.client;
    }

    // The calendar's stored component of the event, or null.
    ical::ComponentPtr stored(ECalClient* c, const QString& uid)
    {
        ICalComponent* comp = nullptr;
        GErrorHolder e;
        if (!e_cal_client_get_object_sync(c, uid.toUtf8().constData(), nullptr, &comp, nullptr, e.out()) || !comp) {
            // A missing event is an ordinary answer, as for each new event that saveEvent() looks
            // up, so only other failures are logged. The caller gets null in both cases.
            if (e.e && !g_error_matches(e.e, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND))
                qWarning("Calendar event %s not read: %s", qPrintable(uid), qPrintable(e.message()));
            return nullptr;
        }
        // Passing through text gives a separate libical component, which stays valid after the
        // library's own object is released below.
        const QByteArray text = componentText(comp);
        g_object_unref(comp);
        return masterOf(text);
    }

    bool writable(ECalClient* c, const QString& uid, Error* error)
    {
        if (e_client_is_readonly(E_CLIENT(c))) {
            setError(error, calendarError(CalendarReadOnly, QStringLiteral("The calendar %1 cannot be changed").arg(uid)));
            return false;
        }
        return true;
    }
};

CalendarEdsStore::CalendarEdsStore() : d(std::make_unique<Private>())
{
    // The signal callbacks reach the store through q, so it is set here, before open() connects
    // them.
    d->q = this;
}

CalendarEdsStore::~CalendarEdsStore() = default;

std::shared_ptr<CalendarEdsStore> CalendarEdsStore::open(Error* error)
{
    GErrorHolder e;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, e.out());
    if (!registry) {
        setError(error, calendarError(CalendarAccessDenied,
                                      QStringLiteral("The calendar registry does not answer: %1").arg(e.message())));
        return nullptr;
    }
    std::shared_ptr<CalendarEdsStore> store(new CalendarEdsStore());
    Private* d = store->d.get();
    // Takes over the reference from e_source_registry_new_sync(), so there is no unref here.
    d->registry.reset(registry);
    d->registryHandlers = {
        g_signal_connect(registry, "source-added", G_CALLBACK(&Private::onSourceChanged), d),
        g_signal_connect(registry, "source-changed", G_CALLBACK(&Private::onSourceChanged), d),
        g_signal_connect(registry, "source-enabled", G_CALLBACK(&Private::onSourceChanged), d),
        g_signal_connect(registry, "source-disabled", G_CALLBACK(&Private::onSourceChanged), d),
        g_signal_connect(registry, "source-removed", G_CALLBACK(&Private::onSourceRemoved), d),
    };
    return store;
}

// Folds a burst of signals into one changed(): if three events are modified before the event loop
// turns, the first call queues the signal and the other two return at the flag. Since the store is
// the context object, a queued call is dropped if the store is destroyed first.
void CalendarEdsStore::scheduleChanged()
{
    if (m_changedScheduled)
        return;
    m_changedScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal goes out, so a change made by a slot is announced again.
            m_changedScheduled = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

// There is no permission to ask for here; a registry or calendar that does not answer shows up as
// CalendarAccessDenied from open() or client().
CalendarAuthorizationStatus CalendarEdsStore::authorizationStatus() const
{
    return CalendarAuthorizationStatus::Authorized;
}

QList<Calendar> CalendarEdsStore::calendars()
{
    QList<Calendar> r;
    GList* list = e_source_registry_list_sources(d->registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList* i = list; i; i = i->next) {
        auto* s = static_cast<ESource*>(i->data);
        if (d->isCalendar(s))
            r.append(d->calendarOf(s));
    }
    // The list holds a reference to each source, disabled ones included, so both are freed
    // together. The calendars built above hold copies of the text and do not depend on them.
    g_list_free_full(list, g_object_unref);
    return r;
}

// Lists only where a new calendar can be made, not the account of each calendar; it is empty when
// the registry has no local parent.
QList<CalendarSource> CalendarEdsStore::sources()
{
    GRef<ESource> local(e_source_registry_ref_source(d->registry.get(), kLocalParent));
    if (!local)
        return {};
    return {{QString::fromLatin1(kLocalParent), str(e_source_get_display_name(local.get())), CalendarSourceType::Local}};
}

// An empty identifier means a new calendar, otherwise the name and colour of an existing one are
// changed. Both are written at once whatever the commit argument says, and on success the caller's
// calendar is filled anew from the registry.
bool CalendarEdsStore::saveCalendar(Calendar& calendar, bool, Error* error)
{
    GErrorHolder e;
    if (calendar.identifier.isEmpty()) {
        if (calendar.source.identifier != QLatin1String(kLocalParent)) {
            setError(error, calendarError(CalendarSourceNotUsable,
                                          QStringLiteral("No calendar can be made in %1").arg(calendar.source.title)));
            return false;
        }
        // The new source already has a UID of its own but exists only in memory until it is
        // committed below.
        GRef<ESource> scratch(e_source_new(nullptr, nullptr, e.out()));
        if (!scratch) {
            setError(error, calendarError(CalendarWriteFailed, e.message()));
            return false;
        }
        e_source_set_parent(scratch.get(), kLocalParent);
        e_source_set_display_name(scratch.get(), calendar.title.toUtf8().constData());
        // Asking for the extension adds it, and that is what makes this source a calendar.
        auto* ext = e_source_get_extension(scratch.get(), E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(ext), "local");
        if (!calendar.color.isEmpty())
            e_source_selectable_set_color(E_SOURCE_SELECTABLE(ext), calendar.color.toUtf8().constData());
        if (!e_source_registry_commit_source_sync(d->registry.get(), scratch.get(), nullptr, e.out())) {
            setError(error, calendarError(CalendarWriteFailed,
                                          QStringLiteral("The calendar %1 was not made: %2").arg(calendar.title, e.message())));
            return false;
        }
        calendar.identifier = str(e_source_get_uid(scratch.get()));
        // Lets client() know that the calendar factory may not have heard of this calendar yet, so
        // that its first opening waits.
        d->madeSources.insert(calendar.identifier);
    } else {
        GRef<ESource> source(e_source_registry_ref_source(d->registry.get(), calendar.identifier.toUtf8().constData()));
        if (!d->isCalendar(source.get())) {
            setError(error, calendarError(CalendarNotFound, QStringLiteral("No calendar %1").arg(calendar.identifier)));
            return false;
        }
        e_source_set_display_name(source.get(), calendar.title.toUtf8().constData());
        auto* ext = e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR);
        // Null clears the stored colour, so an emptied colour does not leave the old one behind.
        e_source_selectable_set_color(E_SOURCE_SELECTABLE(ext),
                                      calendar.color.isEmpty() ? nullptr : calendar.color.toUtf8().constData());
        if (!e_source_write_sync(source.get(), nullptr, e.out())) {
            setError(error, calendarError(CalendarWriteFailed, e.message()));
            return false;
        }
    }
    // Picks up what the registry settled, such as the type and the source. If the lookup gives
    // nothing, the caller's own values stay and the save still counts as done.
    GRef<ESource> made(e_source_registry_ref_source(d->registry.get(), calendar.identifier.toUtf8().constData()));
    if (made)
        calendar = d->calendarOf(made.get());
    return true;
}

// There is no error to hand back: an empty UID, a calendar that does not open and an event that is
// not there all give an empty result.
std::optional<CalendarEvent> CalendarEdsStore::event(const QString& calendarIdentifier, const QString& uid)
{
    if (uid.isEmpty())
        return std::nullopt;
    ECalClient* c = d->client(calendarIdentifier, nullptr);
    if (!c)
        return std::nullopt;
    ical::ComponentPtr comp = d->stored(c, uid);
    return comp ? ical::eventFromComponent(comp.get(), calendarIdentifier) : std::nullopt;
}

QList<CalendarEvent> CalendarEdsStore::events(const QDateTime& start, const QDateTime& end,
                                              const QStringList& calendarIdentifiers)
{
    QStringList ids = calendarIdentifiers;
    // No identifiers means every enabled calendar.
    if (ids.isEmpty())
        for (const Calendar& c : calendars())
            ids.append(c.identifier);
    QList<CalendarEvent> r;
    const QByteArray query = rangeQuery(start, end);
    for (const QString& id : ids) {
        Error error;
        ECalClient* c = d->client(id, &error);
        // A calendar that does not open, or whose query fails below, is passed over so that the
        // others still answer.
        if (!c)
            continue;
        GSList* objects = nullptr;
        GErrorHolder e;
        if (!e_cal_client_get_object_list_sync(c, query.constData(), &objects, nullptr, e.out())) {
            qWarning("Events of calendar %s not read: %s", qPrintable(id), qPrintable(e.message()));
            continue;
        }
        for (GSList* i = objects; i; i = i->next) {
            ical::ComponentPtr comp = ical::parse(componentText(static_cast<ICalComponent*>(i->data)));
            const auto ev = comp ? ical::eventFromComponent(comp.get(), id) : std::nullopt;
            if (ev && overlaps(*ev, start, end))
                r.append(*ev);
        }
        // Frees the list and the reference to each object; the events were read from parsed
        // copies.
        g_slist_free_full(objects, g_object_unref);
    }
    return r;
}

// Works in a fixed order: check the dates, open the target, find the stored component, write it,
// and only then remove the old copy of a moved event. The identifier and the stored calendar are
// updated in the caller's event.
bool CalendarEdsStore::saveEvent(CalendarEvent& event, bool, Error* error)
{
    // A missing end is let through, and so is an end equal to the start.
    if (!event.startDate.isValid() || (event.endDate.isValid() && event.endDate < event.startDate)) {
        setError(error, calendarError(CalendarInvalidEvent, QStringLiteral("The event has no start, or ends before it starts")));
        return false;
    }
    ECalClient* target = d->client(event.calendarIdentifier, error);
    if (!target || !d->writable(target, event.calendarIdentifier, error))
        return false;
    // Given before the lookups below, which need a UID; a fresh one finds nothing stored, so the
    // event is created.
    if (event.identifier.isEmpty())
        event.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    // A move: written into the target, then taken out of the calendar it was read from.
    ECalClient* from = nullptr;
    ical::ComponentPtr old;
    if (!event.storedCalendarIdentifier.isEmpty() && event.storedCalendarIdentifier != event.calendarIdentifier) {
        from = d->client(event.storedCalendarIdentifier, nullptr);
        old = from ? d->stored(from, event.identifier) : nullptr;
        // If the old calendar does not open or no longer has the event, there is nothing to move,
        // and this becomes a plain save into the target.
        if (!old)
            from = nullptr;
    }
    ical::ComponentPtr comp = d->stored(target, event.identifier);
    // Noted before the old component may be moved in: after that a component is there in a move
    // too, yet the target still needs a create, not a modify.
    const bool exists = comp != nullptr;
    if (!comp)
        comp = std::move(old);
    // The target's component is preferred, then the one from the old calendar, then a new one.
    // Changing a stored component keeps whatever applyEvent() does not touch, which building from
    // the event alone would lose.
    if (comp)
        ical::applyEvent(comp.get(), event);
    else
        comp = ical::newEventComponent(event);

    // The client calls take the GObject wrapper and not the bare libical component, so the text
    // carries it across.
    ICalComponent* icomp = i_cal_component_new_from_string(ical::text(comp.get()).constData());
    if (!icomp) {
        setError(error, calendarError(CalendarWriteFailed, QStringLiteral("The event %1 does not convert").arg(event.identifier)));
        return false;
    }
    // Some backends (Exchange) answer a UID of their own for a new event;
    // the copy left behind by a move is still under the one it was read with.
    const QString readUid = event.identifier;
    GErrorHolder e;
    bool ok;
    if (exists) {
        ok = e_cal_client_modify_object_sync(target, icomp, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, e.out());
    } else {
        gchar* uid = nullptr;
        ok = e_cal_client_create_object_sync(target, icomp, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, e.out());
        // When no UID comes back, the event keeps the one it was sent with.
        if (ok && uid)
            event.identifier = QString::fromUtf8(uid);
        g_free(uid);
    }
    g_object_unref(icomp);
    if (!ok) {
        setError(error, calendarError(CalendarWriteFailed,
                                      QStringLiteral("The event %1 was not saved: %2").arg(event.identifier, e.message())));
        return false;
    }
    if (from) {
        // Made in the new calendar first, so a failure here leaves it twice rather than nowhere.
        GErrorHolder re;
        if (!e_cal_client_remove_object_sync(from, readUid.toUtf8().constData(), nullptr, E_CAL_OBJ_MOD_ALL,
                                             E_CAL_OPERATION_FLAG_NONE, nullptr, re.out())) {
            setError(error, calendarError(CalendarWriteFailed,
                                          QStringLiteral("The event %1 was copied but not removed from %2: %3")
                                              .arg(readUid, event.storedCalendarIdentifier, re.message())));
            // The event does live in the target now. Recording that makes the next save modify it
            // there, where the old value would start the move again.
            event.storedCalendarIdentifier = event.calendarIdentifier;
            return false;
        }
    }
    event.storedCalendarIdentifier = event.calendarIdentifier;
    return true;
}

bool CalendarEdsStore::removeEvent(const CalendarEvent& event, bool, Error* error)
{
    // The stored calendar goes first because calendarIdentifier may already name the target of a
    // move that was not saved.
    const QString id = event.storedCalendarIdentifier.isEmpty() ? event.calendarIdentifier
                                                                : event.storedCalendarIdentifier;
    ECalClient* c = d->client(id, error);
    if (!c || !d->writable(c, id, error))
        return false;
    // Looked up first so that a missing event is reported as CalendarEventNotFound and not as a
    // failed write.
    if (event.identifier.isEmpty() || !d->stored(c, event.identifier)) {
        setError(error, calendarError(CalendarEventNotFound, QStringLiteral("No event %1 in calendar %2").arg(event.identifier, id)));
        return false;
    }
    GErrorHolder e;
    // A null occurrence with E_CAL_OBJ_MOD_ALL removes the whole series, not one of its dates.
    if (!e_cal_client_remove_object_sync(c, event.identifier.toUtf8().constData(), nullptr, E_CAL_OBJ_MOD_ALL,
                                         E_CAL_OPERATION_FLAG_NONE, nullptr, e.out())) {
        setError(error, calendarError(CalendarWriteFailed,
                                      QStringLiteral("The event %1 was not removed: %2").arg(event.identifier, e.message())));
        return false;
    }
    return true;
}

// Nothing is ever pending here, since each save and removal above goes to the calendar before it
// returns.
bool CalendarEdsStore::commit(Error*)
{
    return true;
}

} // namespace qv
