#pragma once

#include <core/items/RZCCalendarFavorites.h>
#include <core/items/RZCItem.h>
#include <platform/CalendarStore.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <map>
#include <memory>

// Doubles for the calendar events of favourites: an in-memory calendar
// store and the favourites the calendar follows.

namespace qv::test {

// A calendar store in memory. Calendars, sources and access are what the
// test sets; saving and removing events behave as the real stores do
// (insert or update by UID per calendar, moves, collected changes seen at
// once); every change is counted. Main thread.
class TestCalendarStore final : public qv::CalendarStore
{
    Q_OBJECT
public:
    TestCalendarStore();

    // A calendar as the store lists it (identifier: its title unless given).
    qv::Calendar addCalendar(const QString& title, qv::CalendarType type = qv::CalendarType::Local,
                             bool modifiable = true, const QString& identifier = {});
    void removeCalendar(const QString& identifier);
    void setSources(const QList<qv::CalendarSource>& sources) { m_sources = sources; }
    void setAccessGranted(bool granted) { m_granted = granted; }
    // Saving events fails from now on (CalendarWriteFailed).
    void setFailSaves(bool fail) { m_failSaves = fail; }
    // New events get a UID of the store's own, whatever they bring (as an
    // Exchange calendar does).
    void setAssignsOwnUids(bool own) { m_ownUids = own; }
    // Raises changed(), as the store does after any change.
    void announceChange() { emit changed(); }

    // Every event of a calendar, in the order saved.
    QList<qv::CalendarEvent> allEvents(const QString& calendarIdentifier) const;
    int saves() const { return m_saves; }
    int commits() const { return m_commits; }

    QString backendName() const override { return QStringLiteral("test"); }
    qv::CalendarAuthorizationStatus authorizationStatus() const override;
    qv::Error accessError() const override;
    QList<qv::Calendar> calendars() override;
    QList<qv::CalendarSource> sources() override;
    bool saveCalendar(qv::Calendar& calendar, bool commit, qv::Error* error) override;
    std::optional<qv::CalendarEvent> event(const QString& calendarIdentifier, const QString& uid) override;
    QList<qv::CalendarEvent> events(const QDateTime& start, const QDateTime& end,
                                    const QStringList& calendarIdentifiers = {}) override;
    bool saveEvent(qv::CalendarEvent& event, bool commit, qv::Error* error) override;
    bool removeEvent(const qv::CalendarEvent& event, bool commit, qv::Error* error) override;
    bool commit(qv::Error* error) override;

private:
    QList<qv::Calendar> m_calendars;
    QList<qv::CalendarSource> m_sources;
    std::map<QString, QList<qv::CalendarEvent>> m_events; // by calendar
    bool m_granted = true;
    bool m_failSaves = false;
    bool m_ownUids = false;
    int m_saves = 0;
    int m_commits = 0;
    int m_nextUid = 1;
};

// An item as favourites hold it.
RZCItemPtr makeCalendarItem(const QString& itemID, const QString& title, const QDateTime& endTime,
                            const QString& location = QStringLiteral("Berlin"),
                            const QString& postalCode = QStringLiteral("10115"),
                            const QString& country = QStringLiteral("DE"));

// The favourites the calendar follows: items with a stage that is running
// or not, and removed ones. install() makes one and installs it as
// RZCCalendarServices' favourites; the test takes it out again. Main thread.
class TestCalendarFavorites : public RZCCalendarFavoritesProtocol
{
public:
    static std::shared_ptr<TestCalendarFavorites> install();
    ~TestCalendarFavorites() override;

    // Adds the item (or replaces the one with its storage key).
    void add(const RZCItemPtr& item, bool running = true);
    void setRunning(const QString& storageKey, bool running);
    // The record becomes a tombstone: no favourite, no item.
    void remove(const QString& storageKey);
    // A live record whose item is not (yet) among the favourites' items.
    void addRecordWithoutItem(const QString& storageKey);
    // Posts kRZCFavoritesManagerFavoriteDidChangeStage for the key, as the
    // favourites manager does.
    static void post(const QString& storageKey);

    bool isItemWithStorageKeyFavorite(const QString& storageKey) const override;
    QList<RZCItemPtr> allFavoriteItems() const override;
    QList<RZCItemPtr> runningFavoritesItems() const override;

private:
    struct Entry
    {
        RZCItemPtr item;
        bool running = true;
    };
    std::map<QString, Entry> m_entries; // by storage key
    QStringList m_recordsWithoutItem;
};

} // namespace qv::test
