/*
 * Translates between libical component trees and the plain event, alarm and calendar values, with
 * all times as UTC moments. Reading goes through eventFromComponent(), which settles start and end
 * first because alarm offsets are counted from them. Writing goes through applyEvent(), which
 * edits a component in place and replaces only what CalendarEvent carries, so other properties
 * survive. A ComponentPtr owns a component until release() hands it to a parent. Raw pointers are
 * borrowed from a tree and must not outlive it.
 */
#include "CalendarICal.h"

#include "Clock.h"

#include <QRegularExpression>

namespace qv::ical {

namespace {

QString str(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

// X- property values are written as they are: keep them on one line.
QByteArray oneLine(const QString& s)
{
    QString r = s;
    r.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return r.toUtf8();
}

void removeAll(icalcomponent* c, icalproperty_kind kind)
{
    for (icalproperty* p = icalcomponent_get_first_property(c, kind); p;) {
        // Fetched before the removal, because p is freed and the walk could not go on from it.
        icalproperty* next = icalcomponent_get_next_property(c, kind);
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
        p = next;
    }
}

// Names are compared without regard to case, and the first match wins.
icalproperty* xProperty(icalcomponent* c, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        if (const char* n = icalproperty_get_x_name(p); n && qstricmp(n, name) == 0)
            return p;
    }
    return nullptr;
}

void setXProperty(icalcomponent* c, const char* name, const QString& value)
{
    // Removes every property of that name, duplicates included, since xProperty() would otherwise
    // go on finding an old one first. An empty value then leaves none at all.
    while (icalproperty* p = xProperty(c, name)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
    if (value.isEmpty())
        return;
    icalproperty* p = icalproperty_new_x(oneLine(value).constData());
    icalproperty_set_x_name(p, name);
    icalcomponent_add_property(c, p);
}

// Time zone definitions sit at the top of a calendar, so zoneOf() climbs there from an event or an
// alarm.
icalcomponent* rootOf(icalcomponent* c)
{
    while (icalcomponent* parent = icalcomponent_get_parent(c))
        c = parent;
    return c;
}

// The zone a time property names, or null (UTC, floating, date, unknown zone).
icaltimezone* zoneOf(icalproperty* prop, icalcomponent* owner)
{
    icalparameter* tzid = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    if (!tzid)
        return nullptr;
    const char* id = icalparameter_get_tzid(tzid);
    if (!id)
        return nullptr;
    // The calendar's own definition comes first, as a file may define a zone under a name of its
    // choosing. Then the identifier is tried as a plain zone name such as Europe/Paris, and last
    // in libical's own identifier form.
    if (icaltimezone* z = icalcomponent_get_timezone(rootOf(owner), id))
        return z;
    if (icaltimezone* z = icaltimezone_get_builtin_timezone(id))
        return z;
    return icaltimezone_get_builtin_timezone_from_tzid(id);
}

// Gives an invalid QDateTime for a null or impossible time, which callers test with isValid().
QDateTime toDateTime(icaltimetype t, icaltimezone* zone)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return {};
    const QDate date(t.year, t.month, t.day);
    // A date without a time means midnight on this computer's clock, so the UTC moment depends on
    // the local zone: at UTC+2 it is 22:00 of the day before.
    if (t.is_date)
        return QDateTime(date, QTime(0, 0), Qt::LocalTime).toUTC();
    // A time marked as UTC overrides the zone passed in.
    if (icaltime_is_utc(t))
        zone = icaltimezone_get_utc_timezone();
    if (zone)
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(t, zone)), Qt::UTC);
    // With no zone known, the time is read as local wall-clock time.
    return QDateTime(date, QTime(t.hour, t.minute, t.second), Qt::LocalTime).toUTC();
}

icaltimetype fromDateTime(const QDateTime& moment)
{
    return icaltime_from_timet_with_zone(time_t(moment.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

// isDate is written only when there is a DTSTART, so the caller must set it beforehand.
QDateTime startOf(icalcomponent* vevent, bool* isDate = nullptr)
{
    icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
    if (!p)
        return {};
    const icaltimetype t = icalproperty_get_dtstart(p);
    if (isDate)
        *isDate = t.is_date;
    return toDateTime(t, zoneOf(p, vevent));
}

// A valid DTEND wins and DURATION comes next. A start at 09:00 with a duration of 90 minutes adds
// 5400 seconds and ends at 10:30. An unusable DTEND falls through to the later rules.
QDateTime endOf(icalcomponent* vevent, const QDateTime& start, bool startIsDate)
{
    if (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY)) {
        const QDateTime end = toDateTime(icalproperty_get_dtend(p), zoneOf(p, vevent));
        if (end.isValid())
            return end;
    }
    if (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY))
        return start.addSecs(icaldurationtype_as_int(icalproperty_get_duration(p)));
    // Without end or duration a day-long event lasts its day, a timed one no time.
    return startIsDate ? start.addDays(1) : start;
}

CalendarAlarm alarmFromComponent(icalcomponent* valarm, const QDateTime& start, const QDateTime& end)
{
    CalendarAlarm a;
    // The starting value also stands for an alarm without an action or with one not listed below.
    a.kind = CalendarAlarmKind::Procedure;
    if (icalproperty* p = icalcomponent_get_first_property(valarm, ICAL_ACTION_PROPERTY)) {
        switch (icalproperty_get_action(p)) {
        case ICAL_ACTION_DISPLAY:
            a.kind = CalendarAlarmKind::Display;
            break;
        case ICAL_ACTION_AUDIO:
            a.kind = CalendarAlarmKind::Audio;
            break;
        case ICAL_ACTION_EMAIL:
            a.kind = CalendarAlarmKind::Email;
            break;
        default:
            break;
        }
    }
    if (icalproperty* p = icalcomponent_get_first_property(valarm, ICAL_TRIGGER_PROPERTY)) {
        const icaltriggertype tr = icalproperty_get_trigger(p);
        // A trigger holds either a fixed moment or a duration. A fixed moment becomes an offset:
        // 08:30 for an event at 09:00 gives -1800.
        if (!icaltime_is_null_time(tr.time)) {
            const QDateTime at = toDateTime(tr.time, zoneOf(p, valarm));
            a.relativeOffset = at.isValid() && start.isValid() ? start.secsTo(at) : 0;
        } else {
            a.relativeOffset = icaldurationtype_as_int(tr.duration);
            icalparameter* rel = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
            // An offset counted from the end is shifted to count from the start. Fifteen minutes
            // before the end of a one-hour event is -900 + 3600 = 2700 seconds.
            if (rel && icalparameter_get_related(rel) == ICAL_RELATED_END && start.isValid() && end.isValid())
                a.relativeOffset += start.secsTo(end);
        }
    }
    if (a.kind == CalendarAlarmKind::Audio) {
        if (icalproperty* p = icalcomponent_get_first_property(valarm, ICAL_ATTACH_PROPERTY)) {
            icalattach* attach = icalproperty_get_attach(p);
            if (attach && icalattach_get_is_url(attach))
                a.soundName = str(icalattach_get_url(attach));
        }
    }
    // The whole text is kept, so alarmComponent() can write back details that have no field here.
    a.iCalendar = text(valarm);
    return a;
}

ComponentPtr newAlarmComponent(const CalendarAlarm& a, const QString& eventTitle)
{
    ComponentPtr c(icalcomponent_new(ICAL_VALARM_COMPONENT));
    icalproperty_action action = ICAL_ACTION_DISPLAY;
    if (a.kind == CalendarAlarmKind::Audio)
        action = ICAL_ACTION_AUDIO;
    else if (a.kind == CalendarAlarmKind::Email)
        action = ICAL_ACTION_EMAIL;
    else if (a.kind == CalendarAlarmKind::Procedure)
        action = ICAL_ACTION_PROCEDURE;
    icalcomponent_add_property(c.get(), icalproperty_new_action(action));
    icaltriggertype tr;
    // The null time marks the trigger as relative, so libical uses the duration: -900 is written
    // as fifteen minutes before the start.
    tr.time = icaltime_null_time();
    tr.duration = icaldurationtype_from_int(int(a.relativeOffset));
    icalcomponent_add_property(c.get(), icalproperty_new_trigger(tr));
    if (a.kind == CalendarAlarmKind::Display || a.kind == CalendarAlarmKind::Email) {
        // A display alarm must have a text to show.
        const QString description = eventTitle.isEmpty() ? QStringLiteral("Reminder") : eventTitle;
        icalcomponent_add_property(c.get(), icalproperty_new_description(utf8(description).constData()));
    }
    if (a.kind == CalendarAlarmKind::Audio && !a.soundName.isEmpty()) {
        icalattach* attach = icalattach_new_from_url(utf8(a.soundName).constData());
        icalcomponent_add_property(c.get(), icalproperty_new_attach(attach));
        // The property holds its own reference to the attachment, so ours is given up here;
        // otherwise it would leak.
        icalattach_unref(attach);
    }
    return c;
}

// The alarm's stored text when it still says what the alarm says; else a new one.
ComponentPtr alarmComponent(const CalendarAlarm& a, const CalendarEvent& event)
{
    if (!a.iCalendar.isEmpty()) {
        ComponentPtr stored = parse(a.iCalendar);
        // The stored text is read again against the event's present times. Take an alarm fixed at
        // 08:30 for an event at 09:00, offset -1800. If the event moves to 10:00, the text now
        // reads as -5400, so a new relative alarm is made and rings at 09:30.
        if (stored && icalcomponent_isa(stored.get()) == ICAL_VALARM_COMPONENT &&
            alarmFromComponent(stored.get(), event.startDate, event.endDate).sameAlarm(a))
            return stored;
    }
    return newAlarmComponent(a, event.title);
}

void replaceTime(icalcomponent* c, icalproperty_kind kind, icalproperty* fresh)
{
    removeAll(c, kind);
    icalcomponent_add_property(c, fresh);
}

// make is the libical constructor for the property kind and must match it. An empty value removes
// the property instead of writing an empty one.
void setText(icalcomponent* c, icalproperty_kind kind, const QString& value,
             icalproperty* (*make)(const char*))
{
    removeAll(c, kind);
    if (!value.isEmpty())
        icalcomponent_add_property(c, make(utf8(value).constData()));
}

} // namespace

// The result can be any kind of component, so callers check the kind where it matters. Blank input
// gives null without asking libical.
ComponentPtr parse(const QByteArray& data)
{
    if (data.trimmed().isEmpty())
        return nullptr;
    return ComponentPtr(icalparser_parse_string(data.constData()));
}

QByteArray text(icalcomponent* component)
{
    char* s = icalcomponent_as_ical_string_r(component);
    const QByteArray r(s);
    // The _r form returns a buffer that belongs to the caller, so it is copied and then freed.
    icalmemory_free_buffer(s);
    return r;
}

QString uid(icalcomponent* component)
{
    return str(icalcomponent_get_uid(component));
}

bool isDetachedOccurrence(icalcomponent* component)
{
    return icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// Accepts null, so a failed lookup can be passed straight in. Without a UID or a usable start
// there is no event, since one could be neither addressed nor placed in time.
std::optional<CalendarEvent> eventFromComponent(icalcomponent* vevent, const QString& calendarIdentifier)
{
    if (!vevent || icalcomponent_isa(vevent) != ICAL_VEVENT_COMPONENT || isDetachedOccurrence(vevent))
        return std::nullopt;
    CalendarEvent e;
    e.identifier = uid(vevent);
    bool isDate = false;
    e.startDate = startOf(vevent, &isDate);
    if (e.identifier.isEmpty() || !e.startDate.isValid())
        return std::nullopt;
    e.endDate = endOf(vevent, e.startDate, isDate);
    e.calendarIdentifier = calendarIdentifier;
    e.storedCalendarIdentifier = calendarIdentifier;
    e.title = str(icalcomponent_get_summary(vevent));
    e.location = str(icalcomponent_get_location(vevent));
    if (icalproperty* p = icalcomponent_get_first_property(vevent, ICAL_URL_PROPERTY))
        e.url = str(icalproperty_get_url(p));
    for (icalcomponent* a = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT))
        e.alarms.append(alarmFromComponent(a, e.startDate, e.endDate));
    return e;
}

// CREATED is set only here, so later updates through applyEvent() keep the original creation time.
ComponentPtr newEventComponent(const CalendarEvent& event)
{
    ComponentPtr c(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    icalcomponent_add_property(c.get(), icalproperty_new_created(fromDateTime(qv::now())));
    applyEvent(c.get(), event);
    return c;
}

// Can be repeated on the same component, because each property and the alarms are removed before
// they are added. The caller sets the identifier first, as an empty one would strip the UID.
void applyEvent(icalcomponent* vevent, const CalendarEvent& event)
{
    setText(vevent, ICAL_UID_PROPERTY, event.identifier, icalproperty_new_uid);
    setText(vevent, ICAL_SUMMARY_PROPERTY, event.title, icalproperty_new_summary);
    replaceTime(vevent, ICAL_DTSTART_PROPERTY, icalproperty_new_dtstart(fromDateTime(event.startDate)));
    // iCalendar allows DTEND or DURATION in an event, not both, and DTEND is written below.
    removeAll(vevent, ICAL_DURATION_PROPERTY);
    // Without a valid end the event is written with no length.
    const QDateTime end = event.endDate.isValid() ? event.endDate : event.startDate;
    replaceTime(vevent, ICAL_DTEND_PROPERTY, icalproperty_new_dtend(fromDateTime(end)));
    setText(vevent, ICAL_URL_PROPERTY, event.url, icalproperty_new_url);
    setText(vevent, ICAL_LOCATION_PROPERTY, event.location, icalproperty_new_location);
    const icaltimetype stamp = fromDateTime(qv::now());
    replaceTime(vevent, ICAL_DTSTAMP_PROPERTY, icalproperty_new_dtstamp(stamp));
    replaceTime(vevent, ICAL_LASTMODIFIED_PROPERTY, icalproperty_new_lastmodified(stamp));

    // All old alarms go, so an alarm missing from event.alarms is deleted. Those kept come back
    // from the text they carry.
    for (icalcomponent* a = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); a;) {
        icalcomponent* next = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT);
        icalcomponent_remove_component(vevent, a);
        icalcomponent_free(a);
        a = next;
    }
    for (const CalendarAlarm& alarm : event.alarms)
        icalcomponent_add_component(vevent, alarmComponent(alarm, event).release());
}

// Version and product identifier are required in every iCalendar file. The tree belongs to the
// caller and has no events yet.
ComponentPtr newCalendarComponent(const QString& title, const QString& color)
{
    ComponentPtr c(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(c.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(c.get(), icalproperty_new_prodid("-//Quorvane//Quorvane Calendar//EN"));
    icalcomponent_add_property(c.get(), icalproperty_new_calscale("GREGORIAN"));
    setCalendarNameAndColor(c.get(), title, color);
    return c;
}

QString calendarName(icalcomponent* vcalendar)
{
    icalproperty* p = xProperty(vcalendar, "X-WR-CALNAME");
    return p ? str(icalproperty_get_x(p)) : QString();
}

QString calendarColor(icalcomponent* vcalendar)
{
    icalproperty* p = xProperty(vcalendar, "X-APPLE-CALENDAR-COLOR");
    const QString c = p ? str(icalproperty_get_x(p)).trimmed() : QString();
    // "#rrggbb", also when written with an alpha part.
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$"));
    // The first seven characters are the hash and six digits, so "#FF8800CC" gives "#ff8800".
    // Anything else, such as a colour name, counts as no colour.
    return hex.match(c).hasMatch() ? c.left(7).toLower() : QString();
}

// Both are always set together, so passing an empty colour removes the one stored.
void setCalendarNameAndColor(icalcomponent* vcalendar, const QString& title, const QString& color)
{
    setXProperty(vcalendar, "X-WR-CALNAME", title);
    setXProperty(vcalendar, "X-APPLE-CALENDAR-COLOR", color);
}

QByteArray utcText(const QDateTime& moment)
{
    // The Z is a literal that claims UTC, so the conversion must come first: 14:30 at UTC+2 ends
    // in T123000Z.
    return moment.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

} // namespace qv::ical
