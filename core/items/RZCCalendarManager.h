#pragma once

#include "RZCItem.h"

#include <platform/CalendarStore.h>
#include <platform/Object.h>

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Posted on the default notification centre, object the calendar manager,
// when the set of the store's calendars changed.
inline const QString kRZCCalendarsDidChange = QStringLiteral("RZCCalendarsDidChange");

// The setting that holds the host (and path) of item pages in event URLs
// and in the choice of events to move: "https://" + it + "/" + item ID.
inline const QString kRZCCalendarViewItemHostKey = QStringLiteral("calendarViewItemHost");
inline const QString kRZCCalendarDefaultViewItemHost = QStringLiteral("www.ebay.com/itm");

// One entry of the calendar list: a calendar, or the placeholder that stands
// for the own calendar until it exists.
struct RZCCalendarListEntry
{
    QString title;
    QString rzcIdentifier;
    std::optional<qv::Calendar> calendar; // none: the placeholder

    bool isPlaceholder() const { return !calendar.has_value(); }
};

// The calendar store as the events of favourites use it: access, the list of
// calendars with the placeholder, identifiers, the own calendar, and writing,
// removing and moving items' events. Main thread; make it with make_shared
// (it posts itself as a notification's object).
class RZCCalendarManager : public QObject, public qv::Object
{
    Q_OBJECT
public:
    // A new store of the session (qv::CalendarStore::create()) unless one is given.
    explicit RZCCalendarManager(const qv::CalendarStorePtr& store = {});
    ~RZCCalendarManager() override;

    static QString calendarsDidChangeNotificationName() { return kRZCCalendarsDidChange; }

    qv::CalendarStorePtr eventStore() const { return m_eventStore; }
    // The cached calendars of the store; none until calendars() filled it
    // and again after the set of calendars changed.
    std::optional<QList<qv::Calendar>> allCalendars() const { return m_allCalendars; }
    void setAllCalendars(const std::optional<QList<qv::Calendar>>& calendars) { m_allCalendars = calendars; }

    bool isAccessGranted() const;
    // The answer arrives on the main thread, on a later pass of its loop.
    void requestCalendarAccessWithCompletion(std::function<void(bool granted, const qv::Error& error)> completion);

    // The calendars that allow changes, with the placeholder while none of
    // them is titled "Quorvane"; that one (or the placeholder) first, the
    // others by title, ignoring case.
    QList<RZCCalendarListEntry> calendars();
    // The first source of the store of that type.
    std::optional<qv::CalendarSource> sourceForType(qv::CalendarSourceType type);
    // Splits "<type>:<title>" at the first ':' (the type is the integer value
    // of what comes before it, 0 for no number). All three required; false
    // without ':'.
    static bool getType(qint64* type, QString* title, const QString& identifier);
    // The first listed calendar of that type and title; none for a missing
    // or unparseable identifier (the placeholder's among them).
    std::optional<qv::Calendar> calendarWithRZCIdentifier(const QString& identifier);
    // Makes the green "Quorvane" calendar (in a cloud source, else CalDAV,
    // else Exchange, else the store's first source) and answers its
    // identifier; empty and the error when it was not made.
    QString createQuorvaneCalendarWithError(qv::Error* error);
    // "https://" + the view-item host + "/" + item ID (required, not empty).
    QString urlForItemID(const QString& itemID) const;
    static QString viewItemHost();

    // Writes the item's event from its item ID, title, end time and
    // location text: it starts at the end time and lasts 900 s, with an
    // alarm alertTime minutes before (none for 0), with the sound when one is
    // named. Nothing for an item without end time. Item and calendar required.
    void updateOrInsertEventWithInfo(const RZCItemPtr& item, const qv::Calendar& calendar, qint64 alertTime,
                                     const QString& soundName);
    // Removes the item's events that start in the coming 30 days.
    void removeAllFutureEventsForItemID(const QString& itemID, const qv::Calendar& calendar);
    // Moves the events of items that start in the coming 30 days.
    bool moveEventsFromCalendar(const qv::Calendar& from, const qv::Calendar& to, qv::Error* error);
    // The store changed: when its set of calendars differs from the cached
    // one, posts "RZCCalendarsDidChange" and drops the cache.
    void eventStoreChanged();

private:
    qv::CalendarStorePtr m_eventStore;
    std::optional<QList<qv::Calendar>> m_allCalendars;
};

using RZCCalendarManagerPtr = std::shared_ptr<RZCCalendarManager>;
