#pragma once

#include <platform/CalendarStore.h>

#include <memory>

namespace qv {

// The calendars of Evolution Data Server (those GNOME Calendar and Evolution
// show), through libecal over the session bus.
//
// Calendars are the enabled event calendars of the source registry; their
// type comes from the backend (local, CalDAV and Google, Exchange,
// subscriptions and weather, birthdays), their source is the account or
// place they belong to. New calendars can be made on this computer only
// (the "On This Computer" place), so sources() lists that one place.
// Event changes are signalled for the calendars this store has read or
// written; calendar changes for all of them. Every change is applied at
// once: commit() has nothing left to do. Main thread only: the GLib
// callbacks run on the default main context, which Qt's event loop turns.
//
// Built as a module of its own (quorvane-calendar-eds.so), which
// CalendarStore::create() loads only when a registry runs, so that libecal
// and the libraries under it are not loaded with every start; the registry
// check is the platform library's. Tests link the class in.
class CalendarEdsStore final : public CalendarStore
{
    Q_OBJECT
public:
    // The well-known bus name of the source registry.
    static const char* const RegistryBusName;

    // Does the session bus have a running source registry? Never starts one.
    static bool isRegistryRunning();
    // Connects to the source registry; null (and the error) when it does not answer.
    static std::shared_ptr<CalendarEdsStore> open(Error* error);
    ~CalendarEdsStore() override;

    QString backendName() const override { return QStringLiteral("eds"); }
    CalendarAuthorizationStatus authorizationStatus() const override;
    Error accessError() const override { return {}; }
    QList<Calendar> calendars() override;
    QList<CalendarSource> sources() override;
    bool saveCalendar(Calendar& calendar, bool commit, Error* error) override;
    std::optional<CalendarEvent> event(const QString& calendarIdentifier, const QString& uid) override;
    QList<CalendarEvent> events(const QDateTime& start, const QDateTime& end,
                                const QStringList& calendarIdentifiers = {}) override;
    bool saveEvent(CalendarEvent& event, bool commit, Error* error) override;
    bool removeEvent(const CalendarEvent& event, bool commit, Error* error) override;
    bool commit(Error* error) override;

    struct Private;

private:
    CalendarEdsStore();
    void scheduleChanged();
    friend struct Private;

    std::unique_ptr<Private> d;
    bool m_changedScheduled = false;
};

} // namespace qv
