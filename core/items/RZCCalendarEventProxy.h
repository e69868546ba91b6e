#pragma once

#include <platform/CalendarStore.h>

#include <QDateTime>
#include <QString>

// One item's event: finds it in the calendar (or makes it) and writes the
// fields set here. Main thread.
class RZCCalendarEventProxy
{
public:
    // All three required ("Invalid parameter not satisfying: ...").
    RZCCalendarEventProxy(const qv::CalendarStorePtr& store, const qv::Calendar& calendar, const QString& itemID);
    // A proxy needs its store, calendar and item: use the constructor above.
    RZCCalendarEventProxy() = delete;

    // The UID every item's event is made with: derived from the event's URL,
    // so the item's event is found again however far its end time moved.
    static QString eventUIDForURL(const QString& url);

    // Finds the event: the store's event with eventUUID when that is set;
    // else, in the calendar, the first event overlapping start - 60 s to
    // end + 60 s whose URL is ours; else the calendar's event with the UID
    // our URL gives (the item's event after its end moved by any amount);
    // else, for a calendar that gave the event a UID of its own, the first
    // event with our URL within 30 days of start and end. Without one a new
    // event with that UID is made. Then writes title,
    // start, end, calendar, alarms (other programs' mail and procedure
    // alarms kept; one display alarm, or a sound alarm with soundName,
    // alertTime minutes before the start when alertTime > 0), URL and
    // location where they differ, and saves when something changed.
    // outError is required ("outError needs to be set!"); a failed save
    // fills it and answers false. eventUUID is the event's UID afterwards.
    bool save(qv::Error* outError);

    qv::CalendarStorePtr eventStore() const { return m_eventStore; }
    void setEventStore(const qv::CalendarStorePtr& store) { m_eventStore = store; }
    QString itemID() const { return m_itemID; }
    void setItemID(const QString& itemID) { m_itemID = itemID; }
    QString eventUUID() const { return m_eventUUID; }
    void setEventUUID(const QString& uuid) { m_eventUUID = uuid; }
    qv::Calendar calendar() const { return m_calendar; }
    void setCalendar(const qv::Calendar& calendar) { m_calendar = calendar; }
    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    QDateTime startDate() const { return m_startDate; }
    void setStartDate(const QDateTime& date) { m_startDate = date; }
    QDateTime endDate() const { return m_endDate; }
    void setEndDate(const QDateTime& date) { m_endDate = date; }
    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    QString location() const { return m_location; }
    void setLocation(const QString& location) { m_location = location; }
    qint64 alertTime() const { return m_alertTime; }
    void setAlertTime(qint64 minutes) { m_alertTime = minutes; }
    QString soundName() const { return m_soundName; }
    void setSoundName(const QString& name) { m_soundName = name; }

private:
    std::optional<qv::CalendarEvent> findEvent() const;

    qv::CalendarStorePtr m_eventStore;
    QString m_itemID;
    QString m_eventUUID;
    qv::Calendar m_calendar;
    QString m_title;
    QDateTime m_startDate;
    QDateTime m_endDate;
    QString m_url;
    QString m_location;
    qint64 m_alertTime = 0;
    QString m_soundName;
};
