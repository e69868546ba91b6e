/*
 * Keeps calendar events in step with the user's favorites and calendar settings. setup() creates
 * the manager, picks the calendar and registers observers; from then on a favorite's change writes
 * or removes its events, and a settings change is compared with the remembered values and may ask
 * the user before acting. The chosen calendar is the shared state: writing, removing and moving
 * all use it, and it stays on the old one until a settings change has been dealt with.
 */
#include "RZCCalendarEventsController.h"
#include "RZCServiceSlot.h"

#include "RZCCalendarFavorites.h"
#include "RZCCalendarIdentifier.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/UserDefaults.h>

#include <QPointer>

namespace {

const QString kGenerateKey = QStringLiteral("defaultCalendarGenerateEventAutomatically");
const QString kIdentifierKey = QStringLiteral("defaultCalendarIdentifier");
const QString kAlertTimeKey = QStringLiteral("defaultCalendarAlertTime");
const QString kAddSoundKey = QStringLiteral("defaultCalendarAlertAddSound");
const QString kSoundNameKey = QStringLiteral("defaultCalendarAlertSoundName");
// The remembered values are keyed with this prefix while the user defaults use the bare key, so
// both forms must be kept apart.
const QString kKeyPathPrefix = QStringLiteral("values.");

// Tries the application delegate's manager, then the shared one, then makes a new one, so callers
// can use the result without a null check.
std::shared_ptr<RZCPreferencesManager> preferences()
{
    if (const auto delegate = RZCAppDelegate())
        if (auto p = delegate->preferencesManager())
            return p;
    if (auto p = RZCPreferencesManager::sharedInstance())
        return p;
    // The preferences keep no state: any instance reads the same settings.
    return std::make_shared<RZCPreferencesManager>();
}

QString L(const char* text)
{
    return MVLocalizedString(QString::fromUtf8(text));
}

} // namespace

RZCCalendarEventsController::RZCCalendarEventsController() = default;

RZCCalendarEventsController::~RZCCalendarEventsController()
{
    // The observers capture this object as a plain pointer, so they must be gone before it is.
    stopObserving();
}

QVariantList RZCCalendarEventsController::allowedAlertTimes()
{
    // Built once, on the first call, so the titles keep the language in force then. The tag is the
    // alert time in minutes, 1440 for a day, with 0 for none.
    static const QVariantList times = [] {
        const std::pair<const char*, int> choices[] = {
            {"No Alert", 0},     {"1 Minute", 1},    {"2 Minutes", 2},   {"3 Minutes", 3},   {"5 Minutes", 5},
            {"10 Minutes", 10}, {"15 Minutes", 15}, {"30 Minutes", 30}, {"1 Hour", 60},     {"1 Day", 1440},
        };
        QVariantList r;
        for (const auto& [title, tag] : choices)
            r.append(QVariantMap{{QStringLiteral("title"), L(title)}, {QStringLiteral("tag"), tag}});
        return r;
    }();
    return times;
}

QStringList RZCCalendarEventsController::defaultKeysToObserve()
{
    // This is also the order in which a check handles changes: the calendar comes before the alert
    // settings, so when both changed, the alerts are rewritten after the calendar was dealt with.
    return {kIdentifierKey, kAlertTimeKey, kAddSoundKey, kSoundNameKey, kGenerateKey};
}

void RZCCalendarEventsController::stopObserving()
{
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void RZCCalendarEventsController::awakeFromNib()
{
    setup();
}

void RZCCalendarEventsController::setupCalendar()
{
    if (!m_calendarManager)
        return;
    // With access already granted the calendar is set before this returns. Otherwise it stays as
    // it was until the user answers.
    if (m_calendarManager->isAccessGranted()) {
        m_calendar = m_calendarManager->calendarWithRZCIdentifier(preferences()->defaultCalendarIdentifier());
        return;
    }
    // The answer can come after the controller is gone; the guarded pointer then reads null and
    // the completion does nothing.
    QPointer<RZCCalendarEventsController> self(this);
    m_calendarManager->requestCalendarAccessWithCompletion([self](bool granted, const qv::Error& error) {
        if (!self || !self->m_calendarManager)
            return;
        if (!granted) {
            MVLog("Calendar access not granted: %@", error.localizedDescription());
            return;
        }
        // The preference is read again here rather than before the request, so a choice made while
        // the question was open counts.
        self->m_calendar = self->m_calendarManager->calendarWithRZCIdentifier(preferences()->defaultCalendarIdentifier());
    });
}

void RZCCalendarEventsController::setup()
{
    m_calendarManager = std::make_shared<RZCCalendarManager>();
    setupCalendar();

    // Set up once: a second call replaces the observations of the first.
    stopObserving();
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, kRZCFavoritesManagerFavoriteDidChangeStage, nullptr,
                       [this](const qv::Notification& n) { favoritesDidUpdate(n); });
    center.addObserver(this, kRZCCalendarsDidChange, nullptr,
                       [this](const qv::Notification& n) { calendarsDidChange(n); });

    const qv::UserDefaults& defaults = qv::UserDefaults::standard();
    for (const QString& key : defaultKeysToObserve()) {
        const QVariant value = defaults.objectForKey(key);
        // These starting values are what the first check compares with, so settings that already
        // existed raise no question. A key without a value is left out and later reads as false, 0
        // or an empty string.
        if (value.isValid())
            m_currentDefaults.insert(kKeyPathPrefix + key, value);
    }
    // Posted on the thread that changed a setting; acted on here, later.
    center.addObserver(this, qv::UserDefaults::DidChangeNotification, nullptr,
                       [this](const qv::Notification&) { schedulePreferencesCheck(); });
}

void RZCCalendarEventsController::schedulePreferencesCheck()
{
    QPointer<RZCCalendarEventsController> self(this);
    // Queued to this object's thread, so the code that changed the setting finishes first and any
    // alert opens here. Several notifications queue several checks; those that find no difference
    // do nothing.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // A check that arrives while one runs (an alert's loop) runs after it.
            if (self->m_checkingPreferences) {
                self->m_checkPreferencesAgain = true;
                return;
            }
            self->m_checkingPreferences = true;
            do {
                // Cleared before the pass, not after it, so a change that arrives during the pass
                // sets it again and leads to another round.
                self->m_checkPreferencesAgain = false;
                for (const QString& key : defaultKeysToObserve()) {
                    // The previous key's handler may have run an alert, and the controller can be
                    // destroyed during its loop, so this is tested before every key.
                    if (!self)
                        return;
                    self->observedValueofUserDefaultsForKeyPathChanged(kKeyPathPrefix + key);
                }
            } while (self && self->m_checkPreferencesAgain);
            if (self)
                self->m_checkingPreferences = false;
        },
        Qt::QueuedConnection);
}

void RZCCalendarEventsController::calendarsDidChange(const qv::Notification&)
{
    // Only drops the cached list; calendars() fetches it again when next asked.
    m_calendars.reset();
}

QList<RZCCalendarListEntry> RZCCalendarEventsController::calendars()
{
    // Fetched once and kept until a change notification clears it. Without a manager nothing is
    // cached, so a call after setup() still gets the real list.
    if (!m_calendars && m_calendarManager)
        m_calendars = m_calendarManager->calendars();
    return m_calendars.value_or(QList<RZCCalendarListEntry>());
}

void RZCCalendarEventsController::favoritesDidUpdate(const qv::Notification& notification)
{
    // Notifications carrying no object, or one of another type, give null here and are ignored
    // below.
    const auto* key = dynamic_cast<const RZCFavoriteStorageKeyObject*>(notification.object.get());
    if (!preferences()->defaultGenerateCalendarEventAutomatically() || !key || key->storageKey().isEmpty())
        return;
    const QString storageKey = key->storageKey();
    if (!m_calendarManager || !m_calendarManager->isAccessGranted())
        MVLog("Could not update or insert event for favorite because access to calendar is not granted");
    const auto favorites = RZCCalendarServices::favorites();
    if (!favorites)
        RZCServiceSlotIsEmpty("RZCCalendarServices::favorites");
    // The events are written with the item ID; a transaction's key carries more.
    const QString itemID = RZCItem::itemIDFromStorageKey(storageKey);
    if (favorites && favorites->isItemWithStorageKeyFavorite(storageKey)) {
        const QList<RZCItemPtr> items = favorites->allFavoriteItems();
        // With no items at all to search, existing events are left alone. Removal for a favorite
        // happens only when there is a list and the item is not in it.
        if (items.isEmpty())
            return;
        for (const RZCItemPtr& item : items) {
            if (item && item->storageKey() == storageKey) {
                updateOrInsertEventWithInfo(item);
                return;
            }
        }
        removeAllFutureEventsForItemID(itemID);
        return;
    }
    removeAllFutureEventsForItemID(itemID);
}

void RZCCalendarEventsController::createDefaultCalendarIfNotExistant()
{
    // Does nothing once a calendar is held, so it can be called before every write.
    if (!m_calendarManager || m_calendar)
        return;
    // An own calendar made before (the preference may name one of another
    // computer) is taken again rather than made twice.
    QString identifier;
    for (const RZCCalendarListEntry& entry : m_calendarManager->calendars()) {
        // The own calendar is recognised by its title, as its identifier may not be known here.
        // Placeholder entries are skipped because they stand for no real calendar.
        if (!entry.isPlaceholder() && entry.title == kRZCQuorvaneCalendarTitle) {
            identifier = entry.rzcIdentifier;
            break;
        }
    }
    if (identifier.isEmpty()) {
        qv::Error error;
        identifier = m_calendarManager->createQuorvaneCalendarWithError(&error);
        // An empty identifier is the sign of failure. The preference and the held calendar are
        // then untouched, so the next write tries again.
        if (identifier.isEmpty()) {
            MVLog("%@ failed: %@", QStringLiteral("createDefaultCalendarIfNotExistant"), error.localizedDescription());
            return;
        }
    }
    m_calendar = m_calendarManager->calendarWithRZCIdentifier(identifier);
    // Our own choice, not the user's: taken as acted on, so it asks nothing.
    m_currentDefaults.insert(kKeyPathPrefix + kIdentifierKey, identifier);
    // Must follow the insert above: the write counts as a settings change, and the check it leads
    // to has to find the same identifier already remembered.
    preferences()->setDefaultCalendarIdentifier(identifier);
}

void RZCCalendarEventsController::updateOrInsertEventWithInfo(const RZCItemPtr& item)
{
    if (!m_calendarManager)
        return;
    const auto prefs = preferences();
    const qint64 alertTime = prefs->defaultCalendarAlertTime();
    // An empty name stands for an alert without sound, so a stored sound name has no effect while
    // the sound option is off.
    const QString sound = prefs->defaultCalendarAlertAddSound() ? prefs->defaultCalendarAlertSoundName() : QString();
    // Has to come before the test below, since it may be what sets the calendar on a first write.
    createDefaultCalendarIfNotExistant();
    if (m_calendar)
        m_calendarManager->updateOrInsertEventWithInfo(item, *m_calendar, alertTime, sound);
    else
        MVLog("Could not access or create the calendar");
}

void RZCCalendarEventsController::removeAllFutureEventsForItemID(const QString& itemID)
{
    // No calendar is created just to remove from it; without one there is nothing to do.
    if (m_calendarManager && m_calendar && !itemID.isEmpty())
        m_calendarManager->removeAllFutureEventsForItemID(itemID, *m_calendar);
}

void RZCCalendarEventsController::updateOrInsertEventsForAllRunningFavorites()
{
    const auto favorites = RZCCalendarServices::favorites();
    if (!favorites) {
        RZCServiceSlotIsEmpty("RZCCalendarServices::favorites");
        return;
    }
    // Covers running favorites only; events of ended ones stay as they are.
    for (const RZCItemPtr& item : favorites->runningFavoritesItems())
        if (item)
            updateOrInsertEventWithInfo(item);
}

void RZCCalendarEventsController::removeEventsForAllRunningFavorites()
{
    const auto favorites = RZCCalendarServices::favorites();
    if (!favorites) {
        RZCServiceSlotIsEmpty("RZCCalendarServices::favorites");
        return;
    }
    for (const RZCItemPtr& item : favorites->runningFavoritesItems())
        if (item)
            removeAllFutureEventsForItemID(item->itemID());
}

void RZCCalendarEventsController::showAlertPanelWithTitle(const QString& title, const QString& message,
                                                          const QString& defaultButton,
                                                          const QString& alternateButton,
                                                          const std::function<void(bool)>& returnBlock)
{
    // Waits for the answer, so the block has run by the time this returns. Only the first button
    // passes true; any other answer counts as a no.
    const qint64 answer = MVRunAlertPanel(title, message, defaultButton, alternateButton, QString());
    if (returnBlock)
        returnBlock(answer == MVAlertFirstButtonReturn);
}

void RZCCalendarEventsController::generateCalendarEventAutomaticallyDefaultDidChange()
{
    // The setting has already changed by now. The question is only about the events of existing
    // favorites, and declining leaves them as they are.
    if (preferences()->defaultGenerateCalendarEventAutomatically()) {
        showAlertPanelWithTitle(L("Create Events?"), L("Do you want to create all calendar events for your active favorites?"),
                                L("Create"), L("Don't Create"), [this](bool create) {
                                    if (create)
                                        updateOrInsertEventsForAllRunningFavorites();
                                });
    } else {
        showAlertPanelWithTitle(L("Delete Events?"), L("Do you want to delete all calendar events for your active favorites?"),
                                L("Delete"), L("Don't Delete"), [this](bool remove) {
                                    if (remove)
                                        removeEventsForAllRunningFavorites();
                                });
    }
}

void RZCCalendarEventsController::defaultCalendarIdentifierDidChange()
{
    // Until this runs, the held calendar is still the old one. It must not run before a move,
    // which needs the old calendar as its source.
    auto chooseNew = [this] {
        if (m_calendarManager)
            m_calendar = m_calendarManager->calendarWithRZCIdentifier(preferences()->defaultCalendarIdentifier());
    };
    // With automatic events off there is no question to ask: the new calendar is simply taken.
    if (!preferences()->defaultGenerateCalendarEventAutomatically()) {
        chooseNew();
        return;
    }
    showAlertPanelWithTitle(L("Move Events?"),
                            L("Do you want to move all calendar events from the old calendar to the newly selected calendar?"),
                            L("Move Events"), L("Don't Move"), [this, chooseNew](bool move) {
                                if (move)
                                    moveEventsForAllRunningFavorites();
                                else
                                    chooseNew();
                            });
}

void RZCCalendarEventsController::moveEventsForAllRunningFavorites()
{
    if (!m_calendarManager)
        return;
    const QString identifier = preferences()->defaultCalendarIdentifier();
    const std::optional<qv::Calendar> target = m_calendarManager->calendarWithRZCIdentifier(identifier);
    // The own calendar is made only when the choice names no calendar (the
    // placeholder): a calendar the user chose is never replaced by it.
    if (!target)
        createDefaultCalendarIfNotExistant();
    if (!target)
        MVLog("Could not get new calendar for identifier %@", identifier);
    // Compares the calendars the identifiers lead to, not the preference strings, so nothing moves
    // when the new choice resolves to the calendar already held.
    const bool same = target && m_calendar && target->identifier == m_calendar->identifier;
    if (same)
        return;
    // Events move only to a calendar that exists.
    if (m_calendar && target) {
        qv::Error error;
        if (!m_calendarManager->moveEventsFromCalendar(*m_calendar, *target, &error))
            MVLog("CalendarManager could not move events to new calendar: %@", error.localizedDescription());
    }
    // Looked up again because creating the own calendar may have changed the preference. The new
    // choice is taken even when the move failed. If it names no calendar, the held one becomes
    // empty, and the next write finds or makes the own calendar.
    m_calendar = m_calendarManager->calendarWithRZCIdentifier(preferences()->defaultCalendarIdentifier());
}

void RZCCalendarEventsController::defaultAlertSettingDidChange()
{
    // The alert is stored in the events themselves, so a new time or sound reaches them only by
    // writing them again.
    updateOrInsertEventsForAllRunningFavorites();
}

void RZCCalendarEventsController::observedValueofUserDefaultsForKeyPathChanged(const QString& keyPath)
{
    // "values.defaultCalendarAlertTime" becomes "defaultCalendarAlertTime" for the defaults, while
    // the remembered value is looked up under the full path. A path without the prefix is used as
    // it is.
    const QString key = keyPath.startsWith(kKeyPathPrefix) ? keyPath.mid(kKeyPathPrefix.size()) : keyPath;
    const QVariant now = qv::UserDefaults::standard().objectForKey(key);
    const QVariant before = m_currentDefaults.value(keyPath);
    // Called before the handler in each branch, so a change is taken as dealt with whatever the
    // user answers, and is not asked about again at the next check.
    auto remember = [&] {
        if (now.isValid())
            m_currentDefaults.insert(keyPath, now);
        else
            m_currentDefaults.remove(keyPath);
    };
    if (keyPath.endsWith(kGenerateKey)) {
        // Compared as booleans, so going from no value to an explicit false is no change and
        // raises no question.
        if (now.toBool() != before.toBool()) {
            remember();
            generateCalendarEventAutomaticallyDefaultDidChange();
        }
    } else if (keyPath.endsWith(kIdentifierKey)) {
        if (now.toString() != before.toString()) {
            // The order matters most here: the handler may store the own calendar's identifier as
            // the remembered value, and remembering afterwards would overwrite it with the older
            // one read above.
            remember();
            defaultCalendarIdentifierDidChange();
        }
    } else if (keyPath.endsWith(kAlertTimeKey)) {
        // Compared as numbers: a missing value equals 0, and the text "5" equals the number 5, so
        // neither causes a rewrite of the events.
        if (now.toLongLong() != before.toLongLong()) {
            remember();
            defaultAlertSettingDidChange();
        }
    } else if (keyPath.endsWith(kAddSoundKey)) {
        if (now.toBool() != before.toBool()) {
            remember();
            defaultAlertSettingDidChange();
        }
    } else if (keyPath.endsWith(kSoundNameKey)) {
        if (now.toString() != before.toString()) {
            remember();
            defaultAlertSettingDidChange();
        }
    }
}
