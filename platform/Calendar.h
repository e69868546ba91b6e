#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace qv {

// The kinds of calendars, numbered as the calendar preferences store them
// ("<type>:<title>"): keep the numbers.
enum class CalendarType : int {
    Local = 0,
    CalDAV = 1,
    Exchange = 2,
    Subscription = 3,
    Birthday = 4,
};

// The kinds of places calendars live in (an account, or this computer).
// Numbered as the calendar preferences expect: keep the numbers.
enum class CalendarSourceType : int {
    Local = 0,
    Exchange = 1,
    CalDAV = 2,
    Cloud = 3,
    Subscribed = 4,
    Birthdays = 5,
};

struct CalendarSource
{
    QString identifier; // the store's own name for it
    QString title;
    CalendarSourceType type = CalendarSourceType::Local;

    bool operator==(const CalendarSource&) const = default;
};

// One calendar of a store, as a value: a copy does not follow later changes
// of the store (read the store again after its changed() signal).
struct Calendar
{
    QString identifier; // the store's own name for it; empty: no calendar
    QString title;
    CalendarType type = CalendarType::Local;
    QString color; // "#rrggbb"; empty when the store knows none
    CalendarSource source;
    bool allowsContentModifications = true;

    bool isValid() const { return !identifier.isEmpty(); }
    bool operator==(const Calendar&) const = default;
};

enum class CalendarAlarmKind : int {
    Display = 0,   // shows a reminder
    Audio = 1,     // plays a sound
    Email = 2,     // mails the attendees
    Procedure = 3, // runs something; also every kind this layer does not know
};

// One alarm of an event. relativeOffset is in seconds from the event's start
// (negative: before it). An alarm read from a store keeps its iCalendar text
// (a VALARM); such an alarm is written back exactly as read, so alarms of
// other programs survive our updates. Leave iCalendar empty for a new alarm.
struct CalendarAlarm
{
    CalendarAlarmKind kind = CalendarAlarmKind::Display;
    qint64 relativeOffset = 0;
    QString soundName; // Audio: the sound to play; empty: the default sound
    QByteArray iCalendar;

    static CalendarAlarm display(qint64 relativeOffset) { return {CalendarAlarmKind::Display, relativeOffset, {}, {}}; }
    static CalendarAlarm audio(qint64 relativeOffset, const QString& soundName)
    {
        return {CalendarAlarmKind::Audio, relativeOffset, soundName, {}};
    }
    // Same kind, offset and sound (the stored text is not compared).
    bool sameAlarm(const CalendarAlarm& o) const
    {
        return kind == o.kind && relativeOffset == o.relativeOffset && soundName == o.soundName;
    }
};

// One event, as a value. An event is keyed by its UID within its calendar.
// Recurring events are handled as stored: one event, never expanded into
// occurrences, and occurrences that were changed on their own (iCalendar
// RECURRENCE-ID) are neither listed nor touched.
struct CalendarEvent
{
    // The UID. Empty for a new event: saving gives it one. A new event may
    // bring its own UID; saving then inserts it under that UID, or updates
    // the calendar's event that already has it.
    QString identifier;
    // The calendar the event goes to when saved.
    QString calendarIdentifier;
    // Set by the store: the calendar the event was read from (empty for a
    // new event). Saving with another calendarIdentifier moves the event.
    QString storedCalendarIdentifier;
    QString title;
    QDateTime startDate; // UTC
    QDateTime endDate;   // UTC
    QString url;
    QString location;
    QList<CalendarAlarm> alarms;

    bool isNew() const { return storedCalendarIdentifier.isEmpty(); }
};

} // namespace qv
