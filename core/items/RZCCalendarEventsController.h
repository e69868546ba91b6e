#pragma once

#include "RZCCalendarManager.h"
#include "RZCItem.h"

#include <platform/NotificationCenter.h>

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

// Keeps the calendar events of favourites in step with the favourites and
// with the calendar preferences: one event per running favourite, at the
// end of its listing, in the chosen calendar (or the own "Quorvane"
// calendar, made on first need). The application makes one at start-up and
// calls awakeFromNib(); the preferences window lists calendars().
//
// Main thread. The favourites come from RZCCalendarServices::favorites(),
// the preferences from the application's preferences manager. Preference
// changes are acted on in a later pass of the event loop, so a change made
// while acting on one (the own calendar's identifier) is seen in turn.
class RZCCalendarEventsController : public QObject
{
    Q_OBJECT
public:
    RZCCalendarEventsController();
    // Stops all observation.
    ~RZCCalendarEventsController() override;

    // The ten alarm choices {"title": localised text, "tag": minutes}, from
    // "No Alert" (0) to "1 Day" (1440).
    static QVariantList allowedAlertTimes();
    // The five calendar preferences, in the order they are acted on.
    static QStringList defaultKeysToObserve();

    // Picks calendar() from the preference "defaultCalendarIdentifier",
    // asking for access first when it is not granted.
    void setupCalendar();
    // Makes the manager, picks the calendar, observes favourites, calendars
    // and the five preferences.
    void setup();
    // After the application made the controller: setup().
    void awakeFromNib();

    void calendarsDidChange(const qv::Notification& notification);
    // A favourite was added, moved or removed (its storage key the object).
    void favoritesDidUpdate(const qv::Notification& notification);

    // The cached calendar list for the preferences (the manager's), made on
    // first use and dropped when the calendars change.
    QList<RZCCalendarListEntry> calendars();
    void setCalendars(const std::optional<QList<RZCCalendarListEntry>>& calendars) { m_calendars = calendars; }

    // Makes the own calendar when no calendar is chosen, and chooses it.
    void createDefaultCalendarIfNotExistant();
    void updateOrInsertEventWithInfo(const RZCItemPtr& item);
    void removeAllFutureEventsForItemID(const QString& itemID);
    void updateOrInsertEventsForAllRunningFavorites();
    void removeEventsForAllRunningFavorites();
    // A modal alert through the alert runner; returnBlock gets true for the
    // first (default) button.
    void showAlertPanelWithTitle(const QString& title, const QString& message, const QString& defaultButton,
                                 const QString& alternateButton, const std::function<void(bool)>& returnBlock);
    void generateCalendarEventAutomaticallyDefaultDidChange();
    void moveEventsForAllRunningFavorites();
    void defaultCalendarIdentifierDidChange();
    void defaultAlertSettingDidChange();
    // keyPath: "values." + a preference key.
    void observedValueofUserDefaultsForKeyPathChanged(const QString& keyPath);

    RZCCalendarManagerPtr calendarManager() const { return m_calendarManager; }
    void setCalendarManager(const RZCCalendarManagerPtr& manager) { m_calendarManager = manager; }
    std::optional<qv::Calendar> calendar() const { return m_calendar; }
    void setCalendar(const std::optional<qv::Calendar>& calendar) { m_calendar = calendar; }
    QVariantMap currentDefaults() const { return m_currentDefaults; }
    void setCurrentDefaults(const QVariantMap& defaults) { m_currentDefaults = defaults; }

private:
    void stopObserving();
    void schedulePreferencesCheck();

    RZCCalendarManagerPtr m_calendarManager;
    std::optional<qv::Calendar> m_calendar;
    std::optional<QList<RZCCalendarListEntry>> m_calendars;
    QVariantMap m_currentDefaults;
    bool m_checkingPreferences = false;
    bool m_checkPreferencesAgain = false;
};
