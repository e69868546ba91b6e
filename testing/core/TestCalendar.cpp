/*
 * Keeps calendars, events and favourites in memory so that calendar code can run without a real
 * calendar. Events live in one list per calendar identifier, apart from the list of calendars; a
 * save finds its calendar first and then updates that calendar's list. The access flag set by the
 * test decides whether calendars, sources and events can be read. The favourites half holds items
 * by storage key, and changing them announces nothing: a test calls post() itself when the change
 * should be noticed.
 */
#include "TestCalendar.h"

#include <platform/NotificationCenter.h>

namespace qv::test {

namespace {

qv::Error calendarError(qv::CalendarErrorCode code, const QString& description)
{
    return qv::Error::withDescription(qv::CalendarErrorDomain, code, description);
}

bool overlaps(const qv::CalendarEvent& e, const QDateTime& start, const QDateTime& end)
{
    // An event without duration needs its own test. With a window from 10:00 to 11:00, one that
    // starts and ends at 10:00 counts, while the general test below would drop it because its end
    // is not after 10:00. One at 11:00 does not count, as the window's end is exclusive.
    if (e.endDate <= e.startDate)
        return e.startDate >= start && e.startDate < end;
    return e.startDate < end && e.endDate > start;
}

} // namespace

// --- TestCalendarStore ---

TestCalendarStore::TestCalendarStore()
{
    m_sources = {{QStringLiteral("local"), QStringLiteral("On This Computer"), qv::CalendarSourceType::Local}};
}

qv::Calendar TestCalendarStore::addCalendar(const QString& title, qv::CalendarType type, bool modifiable,
                                            const QString& identifier)
{
    qv::Calendar c;
    c.identifier = identifier.isEmpty() ? title : identifier;
    c.title = title;
    c.type = type;
    c.allowsContentModifications = modifiable;
    // The first source set by the test, or a default-constructed one when there are no sources.
    c.source = m_sources.value(0);
    m_calendars.append(c);
    return c;
}

void TestCalendarStore::removeCalendar(const QString& identifier)
{
    // Both containers must be cleared: events() walks the event lists without looking at the
    // calendars, so a list left behind would still be found.
    m_calendars.removeIf([&](const qv::Calendar& c) { return c.identifier == identifier; });
    m_events.erase(identifier);
}

// Ignores the access flag, so a test can inspect the stored events even while access is refused.
QList<qv::CalendarEvent> TestCalendarStore::allEvents(const QString& calendarIdentifier) const
{
    const auto it = m_events.find(calendarIdentifier);
    return it == m_events.end() ? QList<qv::CalendarEvent>() : it->second;
}

qv::CalendarAuthorizationStatus TestCalendarStore::authorizationStatus() const
{
    return m_granted ? qv::CalendarAuthorizationStatus::Authorized : qv::CalendarAuthorizationStatus::Denied;
}

qv::Error TestCalendarStore::accessError() const
{
    return m_granted ? qv::Error() : calendarError(qv::CalendarAccessDenied, QStringLiteral("refused by the test"));
}

QList<qv::Calendar> TestCalendarStore::calendars()
{
    return m_granted ? m_calendars : QList<qv::Calendar>();
}

QList<qv::CalendarSource> TestCalendarStore::sources()
{
    return m_granted ? m_sources : QList<qv::CalendarSource>();
}

bool TestCalendarStore::saveCalendar(qv::Calendar& calendar, bool, qv::Error* error)
{
    if (!m_granted || calendar.source.identifier.isEmpty()) {
        qv::setError(error, calendarError(qv::CalendarSourceNotUsable, QStringLiteral("no source")));
        return false;
    }
    if (calendar.identifier.isEmpty()) {
        // With two calendars in the list the new one becomes "cal-3". The identifier is written
        // into the caller's calendar too.
        calendar.identifier = QStringLiteral("cal-%1").arg(m_calendars.size() + 1);
        m_calendars.append(calendar);
    } else {
        for (qv::Calendar& c : m_calendars)
            if (c.identifier == calendar.identifier)
                c = calendar;
    }
    return true;
}

std::optional<qv::CalendarEvent> TestCalendarStore::event(const QString& calendarIdentifier, const QString& uid)
{
    if (!m_granted)
        return std::nullopt;
    for (const qv::CalendarEvent& e : allEvents(calendarIdentifier))
        if (e.identifier == uid)
            return e;
    return std::nullopt;
}

// An empty identifier list means all calendars. The result is grouped by calendar in identifier
// order and, within each, in the order saved; it is not sorted by date.
QList<qv::CalendarEvent> TestCalendarStore::events(const QDateTime& start, const QDateTime& end,
                                                   const QStringList& calendarIdentifiers)
{
    QList<qv::CalendarEvent> r;
    if (!m_granted)
        return r;
    for (const auto& [id, list] : m_events) {
        if (!calendarIdentifiers.isEmpty() && !calendarIdentifiers.contains(id))
            continue;
        for (const qv::CalendarEvent& e : list)
            if (overlaps(e, start, end))
                r.append(e);
    }
    return r;
}

// All refusals come before the first change, so a failed check leaves both the caller's event and
// the store as they were. On success the caller's event carries the UID and calendar it was stored
// under.
bool TestCalendarStore::saveEvent(qv::CalendarEvent& event, bool commitNow, qv::Error* error)
{
    if (!m_granted) {
        qv::setError(error, accessError());
        return false;
    }
    if (m_failSaves) {
        qv::setError(error, calendarError(qv::CalendarWriteFailed, QStringLiteral("the test refuses saves")));
        return false;
    }
    const auto calendar = calendarWithIdentifier(event.calendarIdentifier);
    if (!calendar) {
        qv::setError(error, calendarError(qv::CalendarNotFound, QStringLiteral("no calendar")));
        return false;
    }
    if (!calendar->allowsContentModifications) {
        qv::setError(error, calendarError(qv::CalendarReadOnly, QStringLiteral("read-only")));
        return false;
    }
    // Kept because the UID may be replaced below, while a moved event's old copy is still filed
    // under this one.
    const QString readUid = event.identifier;
    const bool moved =
        !event.storedCalendarIdentifier.isEmpty() && event.storedCalendarIdentifier != event.calendarIdentifier;
    // An event without a UID gets one in any case. With own UIDs switched on, a new or moved event
    // loses the UID it brought: the first becomes "test-uid-1", the next "test-uid-2". Saving
    // again in the same calendar keeps the UID.
    if (event.identifier.isEmpty() || (m_ownUids && (event.isNew() || moved)))
        event.identifier = QStringLiteral("test-uid-%1").arg(m_nextUid++);
    // A move from A to B deletes the copy in A here and inserts it into B below; without this the
    // event would exist in both.
    if (moved)
        m_events[event.storedCalendarIdentifier].removeIf(
            [&](const qv::CalendarEvent& e) { return e.identifier == readUid; });
    // Set before the event is copied into the list, so that the stored copy knows its calendar and
    // the next save is not taken for a move.
    event.storedCalendarIdentifier = event.calendarIdentifier;
    QList<qv::CalendarEvent>& list = m_events[event.calendarIdentifier];
    bool replaced = false;
    for (qv::CalendarEvent& e : list) {
        if (e.identifier == event.identifier) {
            e = event;
            replaced = true;
        }
    }
    if (!replaced)
        list.append(event);
    ++m_saves;
    // The change is already visible to readers at this point; without commitNow only the commit
    // count stays behind.
    return !commitNow || commit(error);
}

bool TestCalendarStore::removeEvent(const qv::CalendarEvent& event, bool commitNow, qv::Error* error)
{
    // The calendar the event was stored in takes precedence, since the caller may already have
    // pointed calendarIdentifier at another one.
    const QString id = event.storedCalendarIdentifier.isEmpty() ? event.calendarIdentifier
                                                                : event.storedCalendarIdentifier;
    QList<qv::CalendarEvent>& list = m_events[id];
    if (!list.removeIf([&](const qv::CalendarEvent& e) { return e.identifier == event.identifier; })) {
        qv::setError(error, calendarError(qv::CalendarEventNotFound, QStringLiteral("no event")));
        return false;
    }
    return !commitNow || commit(error);
}

bool TestCalendarStore::commit(qv::Error*)
{
    ++m_commits;
    return true;
}

// --- Favourites ---

RZCItemPtr makeCalendarItem(const QString& itemID, const QString& title, const QDateTime& endTime,
                            const QString& location, const QString& postalCode, const QString& country)
{
    auto item = std::make_shared<RZCItem>();
    item->setItemID(itemID);
    item->setTitle(title);
    item->setEndTime(endTime);
    item->setLocation(location);
    item->setPostalCode(postalCode);
    item->setCountry(country);
    return item;
}

std::shared_ptr<TestCalendarFavorites> TestCalendarFavorites::install()
{
    auto f = std::make_shared<TestCalendarFavorites>();
    RZCCalendarServices::setFavorites(f);
    return f;
}

TestCalendarFavorites::~TestCalendarFavorites() = default;

void TestCalendarFavorites::add(const RZCItemPtr& item, bool running)
{
    m_entries[item->storageKey()] = {item, running};
    // The record now has its item, so the key leaves the list of records without one.
    m_recordsWithoutItem.removeAll(item->storageKey());
}

void TestCalendarFavorites::setRunning(const QString& storageKey, bool running)
{
    // An unknown key is ignored. Indexing the map instead would create an entry with a null item,
    // which allFavoriteItems() would then return.
    if (auto it = m_entries.find(storageKey); it != m_entries.end())
        it->second.running = running;
}

void TestCalendarFavorites::remove(const QString& storageKey)
{
    m_entries.erase(storageKey);
    m_recordsWithoutItem.removeAll(storageKey);
}

void TestCalendarFavorites::addRecordWithoutItem(const QString& storageKey)
{
    m_recordsWithoutItem.append(storageKey);
}

void TestCalendarFavorites::post(const QString& storageKey)
{
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCFavoritesManagerFavoriteDidChangeStage, std::make_shared<RZCFavoriteStorageKeyObject>(storageKey));
}

bool TestCalendarFavorites::isItemWithStorageKeyFavorite(const QString& storageKey) const
{
    // Also true for a record without an item, although allFavoriteItems() does not list it; a test
    // can thus show the state where the two answers differ.
    return m_entries.count(storageKey) || m_recordsWithoutItem.contains(storageKey);
}

QList<RZCItemPtr> TestCalendarFavorites::allFavoriteItems() const
{
    QList<RZCItemPtr> r;
    for (const auto& [key, e] : m_entries)
        r.append(e.item);
    return r;
}

QList<RZCItemPtr> TestCalendarFavorites::runningFavoritesItems() const
{
    QList<RZCItemPtr> r;
    for (const auto& [key, e] : m_entries)
        if (e.running)
            r.append(e.item);
    return r;
}

} // namespace qv::test
