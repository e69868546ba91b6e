/*
 * Writes one item's event into a calendar without making a second one on later saves. save() asks
 * findEvent() for an existing event, overlays the fields that were set, and calls the store only
 * when something differs. The event's UID is kept afterwards, so the next save finds it directly.
 * Set the fields before calling save(), since the URL and dates also steer the search.
 */
#include "RZCCalendarEventProxy.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>

#include <QCryptographicHash>

namespace {

// How far around the event's times an item's event is looked for by URL.
constexpr qint64 kSearchMarginSeconds = 60;
// A listing runs at most 30 days, so an item's earlier end lies within
// that of its new one.
constexpr qint64 kListingSeconds = 30 * 86400;

// Compares pair by pair, so the same alarms in another order count as different.
bool sameAlarms(const QList<qv::CalendarAlarm>& a, const QList<qv::CalendarAlarm>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!a[i].sameAlarm(b[i]))
            return false;
    return true;
}

} // namespace

RZCCalendarEventProxy::RZCCalendarEventProxy(const qv::CalendarStorePtr& store, const qv::Calendar& calendar,
                                             const QString& itemID)
    : m_eventStore(store), m_itemID(itemID), m_calendar(calendar)
{
    QV_ASSERT_PARAM(store, "store");
    QV_ASSERT_PARAM(calendar.isValid(), "calendar");
    QV_ASSERT_PARAM(!itemID.isEmpty(), "itemID");
}

QString RZCCalendarEventProxy::eventUIDForURL(const QString& url)
{
    // The hash depends on the URL alone, so every run computes the same UID: a fixed prefix and 40
    // hex digits.
    return QStringLiteral("quorvane-") +
           QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
}

std::optional<qv::CalendarEvent> RZCCalendarEventProxy::findEvent() const
{
    if (!m_eventUUID.isEmpty()) {
        if (auto e = m_eventStore->event(m_calendar.identifier, m_eventUUID))
            return e;
        // The event may sit in another calendar than ours; save() then gives it our calendar's
        // identifier.
        if (auto e = m_eventStore->eventWithIdentifier(m_eventUUID))
            return e;
    }
    if (m_url.isEmpty())
        return std::nullopt;
    if (m_startDate.isValid()) {
        // Without an end the start serves as both, so the window runs from 60 s before the start
        // to 60 s after it.
        const QDateTime end = m_endDate.isValid() ? m_endDate : m_startDate;
        const auto near = m_eventStore->events(m_startDate.addSecs(-kSearchMarginSeconds),
                                               end.addSecs(kSearchMarginSeconds), {m_calendar.identifier});
        for (const qv::CalendarEvent& e : near)
            if (e.url == m_url)
                return e;
    }
    // The item's end moved further than the margin: its event still has the
    // UID our URL gives it.
    if (auto e = m_eventStore->event(m_calendar.identifier, eventUIDForURL(m_url)); e && e->url == m_url)
        return e;
    // Unless the calendar gave it a UID of its own (Exchange does): then by
    // its URL, as far around the new times as a listing runs.
    if (m_startDate.isValid()) {
        // For an event on 30 June the window reaches from 31 May to 30 July. The exact URL match
        // keeps other items' events in that wide span out.
        const QDateTime end = m_endDate.isValid() ? m_endDate : m_startDate;
        const auto around = m_eventStore->events(m_startDate.addSecs(-kListingSeconds), end.addSecs(kListingSeconds),
                                                 {m_calendar.identifier});
        for (const qv::CalendarEvent& e : around)
            if (e.url == m_url)
                return e;
    }
    return std::nullopt;
}

bool RZCCalendarEventProxy::save(qv::Error* outError)
{
    QV_ASSERT_TEXT(outError, QStringLiteral("outError needs to be set!"));
    std::optional<qv::CalendarEvent> found = findEvent();
    // A new event counts as changed from the start, so it does not depend on a field differing.
    bool changed = !found;
    qv::CalendarEvent e;
    if (found)
        e = *found;
    else if (!m_url.isEmpty())
        e.identifier = eventUIDForURL(m_url);

    // An unset field means "leave as it is", here and for the dates, URL and location below: an
    // empty title never clears the event's own.
    if (!m_title.isEmpty() && m_title != e.title) {
        e.title = m_title;
        changed = true;
    }
    if (m_startDate.isValid() && m_startDate != e.startDate) {
        e.startDate = m_startDate;
        changed = true;
    }
    if (m_endDate.isValid() && m_endDate != e.endDate) {
        e.endDate = m_endDate;
        changed = true;
    }
    if (m_calendar.isValid() && m_calendar.identifier != e.calendarIdentifier) {
        e.calendarIdentifier = m_calendar.identifier;
        changed = true;
    }

    // Rebuilds the list: alarms of other kinds are kept in order, display and sound alarms are
    // dropped, and ours goes last. With an alert time of 0 none is added, which removes an earlier
    // alert.
    QList<qv::CalendarAlarm> alarms;
    for (const qv::CalendarAlarm& a : e.alarms)
        if (a.kind != qv::CalendarAlarmKind::Display && a.kind != qv::CalendarAlarmKind::Audio)
            alarms.append(a);
    if (m_alertTime > 0) {
        // Minutes become seconds before the start: 15 gives -900.
        const qint64 offset = -m_alertTime * 60;
        alarms.append(m_soundName.isEmpty() ? qv::CalendarAlarm::display(offset)
                                            : qv::CalendarAlarm::audio(offset, m_soundName));
    }
    // Comparing whole lists keeps a repeated save with the same alert from writing to the store.
    if (!sameAlarms(alarms, e.alarms)) {
        e.alarms = alarms;
        changed = true;
    }

    if (!m_url.isEmpty() && m_url != e.url) {
        e.url = m_url;
        changed = true;
    }
    if (!m_location.isEmpty() && m_location != e.location) {
        e.location = m_location;
        changed = true;
    }

    if (changed && !e.calendarIdentifier.isEmpty()) {
        qv::Error error;
        if (!m_eventStore->saveEvent(e, true, &error)) {
            MVLogError("saving calendar event proxy failed: %@", error.localizedDescription());
            *outError = error;
            // Leaves the remembered UID as it was, so a retry searches the same way.
            return false;
        }
    }
    // Also reached when nothing had to be written, so an event found by its URL is found by UID
    // next time.
    m_eventUUID = e.identifier;
    return true;
}
