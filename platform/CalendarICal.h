#pragma once

#include "Calendar.h"

#include <libical/ical.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

// iCalendar (RFC 5545) through libical, shared by the two calendar backends:
// events to and from VEVENT components, calendars to and from VCALENDAR
// files. Not for use outside the calendar store.
namespace qv::ical {

struct ComponentDeleter
{
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Parses iCalendar text; null when it holds no component.
ComponentPtr parse(const QByteArray& text);
// The component as iCalendar text (CRLF line ends, folded).
QByteArray text(icalcomponent* component);

// The event of a VEVENT; none for an occurrence changed on its own
// (RECURRENCE-ID) and for a component without UID or start. Times in a zone
// the file does not define are read through libical's zone table; a time
// without zone counts as local time, a date as local midnight.
std::optional<CalendarEvent> eventFromComponent(icalcomponent* vevent, const QString& calendarIdentifier);
// The UID of a component; empty without one.
QString uid(icalcomponent* component);
// Is the component an occurrence changed on its own?
bool isDetachedOccurrence(icalcomponent* component);

// A new VEVENT with the event's fields.
ComponentPtr newEventComponent(const CalendarEvent& event);
// Writes the event's fields into an existing VEVENT: UID, SUMMARY, DTSTART,
// DTEND (in UTC), URL, LOCATION and the alarms; stamps DTSTAMP and
// LAST-MODIFIED with now; leaves every other property alone.
void applyEvent(icalcomponent* vevent, const CalendarEvent& event);

// A new calendar file: VERSION, PRODID, the name and the colour.
ComponentPtr newCalendarComponent(const QString& title, const QString& color);
// X-WR-CALNAME (empty without one) and X-APPLE-CALENDAR-COLOR ("#rrggbb" or empty).
QString calendarName(icalcomponent* vcalendar);
QString calendarColor(icalcomponent* vcalendar);
void setCalendarNameAndColor(icalcomponent* vcalendar, const QString& title, const QString& color);

// "YYYYMMDDTHHMMSSZ" of a moment.
QByteArray utcText(const QDateTime& moment);

} // namespace qv::ical
