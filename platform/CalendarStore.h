#pragma once

#include "Calendar.h"
#include "Error.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

inline const QString CalendarErrorDomain = QStringLiteral("com.quorvane.calendar");

enum CalendarErrorCode : int {
    CalendarAccessDenied = 1,   // the store cannot be reached
    CalendarNotFound = 2,       // no calendar with that identifier
    CalendarReadOnly = 3,       // the calendar allows no changes
    CalendarEventNotFound = 4,  // no event with that UID in the calendar
    CalendarInvalidEvent = 5,   // no start, or an end before the start
    CalendarWriteFailed = 6,    // the backend refused or failed the write
    CalendarSourceNotUsable = 7 // no calendar can be made in that source
};

enum class CalendarAuthorizationStatus : int {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

// The user's calendars and their events, over one of two backends:
// - Evolution Data Server (the calendars GNOME Calendar and Evolution show),
//   where the session bus has a running source registry;
// - otherwise a folder of iCalendar files, one calendar per file
//   (~/.local/share/Quorvane/Calendars/<name>.ics), that desktop calendars
//   can subscribe to.
//
// Main thread only; the store's signals arrive there. Nothing here asks the
// user: access is granted when the backend can be reached.
//
// Changes are saved with commit = true at once, or collected (commit =
// false) until commit(). The folder backend writes each touched file once,
// at commit; Evolution Data Server applies every change at once, so there
// commit() only reports success. Reads see collected changes.
class CalendarStore : public QObject
{
    Q_OBJECT
public:
    ~CalendarStore() override;

    // The store of this session: Evolution Data Server when its source
    // registry runs on the session bus and answers, else the calendar folder
    // of the data folder. The factory installed with setFactory() wins.
    static std::shared_ptr<CalendarStore> create();
    // The desktop's calendars (Evolution Data Server) through the calendar
    // module, whether or not create() would choose them; null, with the
    // reason in error, when the module cannot be loaded or the server refuses.
    static std::shared_ptr<CalendarStore> openDesktopStore(Error* error);
    // Installs the function create() uses instead (tests: a store in their
    // temporary home); an empty function restores the rule above.
    static void setFactory(std::function<std::shared_ptr<CalendarStore>()> factory);

    // "eds" or "folder".
    virtual QString backendName() const = 0;

    virtual CalendarAuthorizationStatus authorizationStatus() const = 0;
    bool isAccessGranted() const { return authorizationStatus() == CalendarAuthorizationStatus::Authorized; }
    // Answers whether access is granted, on the main thread, on a later pass
    // of its event loop (never inside this call). The error says why not.
    void requestAccess(std::function<void(bool granted, const Error& error)> completion);
    // Why access is not granted; no error while it is.
    virtual Error accessError() const = 0;

    // Every event calendar of the store, in the store's order; none without access.
    virtual QList<Calendar> calendars() = 0;
    std::optional<Calendar> calendarWithIdentifier(const QString& identifier);
    // The places a new calendar can be made in.
    virtual QList<CalendarSource> sources() = 0;
    // Makes a new calendar (calendar.identifier empty; the store fills it in)
    // in calendar.source with its title and colour, or changes the title and
    // colour of an existing one.
    virtual bool saveCalendar(Calendar& calendar, bool commit, Error* error) = 0;

    // QObject's event handler stays visible beside the calendar's events.
    using QObject::event;
    // The event with the UID in that calendar.
    virtual std::optional<CalendarEvent> event(const QString& calendarIdentifier, const QString& uid) = 0;
    // The event with the UID in any calendar (the first found).
    std::optional<CalendarEvent> eventWithIdentifier(const QString& uid);
    // The events that overlap [start, end) (an event without length: whose
    // start lies in it), in the given calendars (none: every calendar).
    virtual QList<CalendarEvent> events(const QDateTime& start, const QDateTime& end,
                                        const QStringList& calendarIdentifiers = {}) = 0;
    // Inserts or updates the event in event.calendarIdentifier (moving it
    // there when it was read from another calendar) and fills in its UID and
    // storedCalendarIdentifier. Fields this layer does not know (a
    // description, attendees, other programs' properties) are kept.
    virtual bool saveEvent(CalendarEvent& event, bool commit, Error* error) = 0;
    // Removes the event (found by UID in the calendar it was read from, else
    // in calendarIdentifier). Removing an event that is gone already fails
    // with CalendarEventNotFound.
    virtual bool removeEvent(const CalendarEvent& event, bool commit, Error* error) = 0;
    // Writes the collected changes.
    virtual bool commit(Error* error) = 0;

signals:
    // Something in the store changed: a calendar was added, removed or
    // changed, or an event changed (also through another program). Our own
    // changes may raise it too.
    void changed();

protected:
    explicit CalendarStore(QObject* parent = nullptr);
};

using CalendarStorePtr = std::shared_ptr<CalendarStore>;

} // namespace qv
