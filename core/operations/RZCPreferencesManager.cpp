/*
 * Maps typed accessors onto keys in the standard user defaults, so values live in that store and
 * not in the object. Most accessors are a plain read or write; the exceptions are texts, where
 * null removes the key, and quiet-hours times, which are parsed both when stored and when read.
 * Defaults are applied on reading and are not written back. validateDefaults() is the one repair
 * step, and it matters before the deletion age is first used. The static functions supply the
 * shared time formatter, the deletion choices and the list of observed keys.
 */
#include "RZCPreferencesManager.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/DateFormatter.h>
#include <platform/UserDefaults.h>

#include <QLocale>
#include <QTimeZone>

namespace {

// These texts are the names under which values are already stored, so changing one makes the saved
// setting look absent. Some differ from their accessor's name: debugCloudID() uses "cloudID" and
// shouldHideReadItems() uses "shouldHideReadItems".
const QString kDeleteExpiredKey = QStringLiteral("deleteExpiredWatchedItems");
const QString kPostalCodeKey = QStringLiteral("postalCode");
const QString kCountryKey = QStringLiteral("countryAbb");
const QString kImageCacheSizeKey = QStringLiteral("imageCacheSize");
const QString kUseLocalAppEngineKey = QStringLiteral("useLocalGoogleAppEngine");
const QString kAppEngineVersionKey = QStringLiteral("googleAppEngineVersion");
const QString kLocalCloudIDKey = QStringLiteral("localCloudID");
const QString kDebugCloudIDKey = QStringLiteral("cloudID");
const QString kAskBeforeBiddingKey = QStringLiteral("askBeforeBidding");
const QString kSleepEnabledKey = QStringLiteral("enableNotificationSleepTime");
const QString kSleepStartKey = QStringLiteral("notifSleepStartTime");
const QString kSleepEndKey = QStringLiteral("notifSleepEndTime");
const QString kNotifyTimeRemainingKey = QStringLiteral("notifyItemTimeRemaining");
const QString kPushSandboxKey = QStringLiteral("usePushNotificationSandbox");
const QString kEndingNotificationsKey = QStringLiteral("enableWatchedItemEndingNotifications");
const QString kOutbidNotificationsKey = QStringLiteral("enableOutbidNotifications");
const QString kWonNotificationsKey = QStringLiteral("enableItemWonNotifications");
const QString kAutoMarkReadKey = QStringLiteral("automaticallyMarkItemsAsRead");
const QString kAutoMarkReadIntervalKey = QStringLiteral("automaticallyMarkItemsAsReadTimeInterval");
const QString kHideReadItemsKey = QStringLiteral("shouldHideReadItems");
const QString kExcludedUserIDsKey = QStringLiteral("excludedEbayUserIDs");
const QString kCalendarIdentifierKey = QStringLiteral("defaultCalendarIdentifier");
const QString kCalendarSoundNameKey = QStringLiteral("defaultCalendarAlertSoundName");
const QString kCalendarAddSoundKey = QStringLiteral("defaultCalendarAlertAddSound");
const QString kCalendarAutomaticKey = QStringLiteral("defaultCalendarGenerateEventAutomatically");
const QString kCalendarAlertTimeKey = QStringLiteral("defaultCalendarAlertTime");

// The pattern both parses the times and appears in the log message, so the two cannot drift apart.
// The defaults below must match it, because they are returned without being parsed.
const QString kQuietHoursPattern = QStringLiteral("HH:mm:ss");
const QString kDefaultSleepStart = QStringLiteral("22:00:00");
const QString kDefaultSleepEnd = QStringLiteral("08:00:00");

// The one test for both directions: what a setter accepts, the getter later accepts too.
bool isQuietHoursTime(const QString& text)
{
    return RZCPreferencesManager::notificationDateFormatter().dateFromString(text).isValid();
}

void logBadQuietHoursTime(const QString& key, const QString& text)
{
    MVLogWrite(mvFormat("Could not generate date from time (format must be '%@'): %@ (%@); using the default",
                        kQuietHoursPattern, text, key));
}

// Tells absent from unreadable: a missing key gives the fallback silently, while a stored "late"
// is logged on every read and stays in the store.
QString quietHoursTime(const qv::UserDefaults& defaults, const QString& key, const QString& fallback)
{
    if (!defaults.hasKey(key))
        return fallback;
    const QString text = defaults.stringForKey(key);
    if (isQuietHoursTime(text))
        return text;
    logBadQuietHoursTime(key, text);
    return fallback;
}

// The check comes before the write, so a rejected text leaves the previous time in force.
bool storeQuietHoursTime(qv::UserDefaults& defaults, const QString& key, const QString& text)
{
    if (!isQuietHoursTime(text)) {
        logBadQuietHoursTime(key, text);
        return false;
    }
    defaults.setString(text, key);
    return true;
}

} // namespace

// The interface's other virtual functions are pure, so this out-of-line definition gives the class
// one home for its virtual table.
RZCPreferenceManagerAdditionalProtocol::~RZCPreferenceManagerAdditionalProtocol() = default;

// The cast gives null when the shared object is of another class, so callers have to allow for a
// null result.
RZCPreferencesManagerPtr RZCPreferencesManager::sharedInstance()
{
    return std::dynamic_pointer_cast<RZCPreferencesManager>(sharedInstanceOfClass<RZCPreferencesManager>());
}

void RZCPreferencesManager::validateDefaults()
{
    // An absent key also reads as 0, so hasKey() is needed to leave it alone. A stored 0 becomes
    // 90, the longest of the offered choices; -1 and 30 pass unchanged.
    if (defaults().hasKey(kDeleteExpiredKey) && defaults().integerForKey(kDeleteExpiredKey) == 0)
        defaults().setInteger(90, kDeleteExpiredKey);
}

void RZCPreferencesManager::setStringOrRemove(const QString& value, const QString& key)
{
    // Null and empty differ here: QString() removes the key, while QString("") is stored as an
    // empty text. A getter with a default therefore returns to it only after null.
    if (value.isNull())
        defaults().removeObjectForKey(key);
    else
        defaults().setString(value, key);
}

// A 0 means that no age was chosen, not "delete at once", which is -1.
qint64 RZCPreferencesManager::deleteExpiredWatchedItems() const
{
    return defaults().integerForKey(kDeleteExpiredKey);
}

// Stores the number unchecked; a 0 written here stays until validateDefaults() runs again.
void RZCPreferencesManager::setDeleteExpiredWatchedItems(qint64 days)
{
    defaults().setInteger(days, kDeleteExpiredKey);
}

QString RZCPreferencesManager::defaultPostalCode() const
{
    return defaults().stringForKey(kPostalCodeKey);
}

void RZCPreferencesManager::setDefaultPostalCode(const QString& code)
{
    setStringOrRemove(code, kPostalCodeKey);
}

QString RZCPreferencesManager::defaultCountryAbb() const
{
    // Tests for the key, not for an empty text, so a stored empty country is returned as it is.
    // Setting null removes the key and brings "US" back.
    return defaults().hasKey(kCountryKey) ? defaults().stringForKey(kCountryKey) : QStringLiteral("US");
}

void RZCPreferencesManager::setDefaultCountryAbb(const QString& code)
{
    setStringOrRemove(code, kCountryKey);
}

float RZCPreferencesManager::imageCacheSize() const
{
    // The store holds a double. Every float fits a double exactly, so widening on write and
    // narrowing here loses nothing.
    return float(defaults().doubleForKey(kImageCacheSizeKey));
}

void RZCPreferencesManager::setImageCacheSize(float size)
{
    defaults().setDouble(double(size), kImageCacheSizeKey);
}

bool RZCPreferencesManager::useLocalGoogleAppEngine() const
{
    return defaults().boolForKey(kUseLocalAppEngineKey);
}

void RZCPreferencesManager::setUseLocalGoogleAppEngine(bool value)
{
    defaults().setBool(value, kUseLocalAppEngineKey);
}

QString RZCPreferencesManager::googleAppEngineVersion() const
{
    return defaults().stringForKey(kAppEngineVersionKey);
}

void RZCPreferencesManager::setGoogleAppEngineVersion(const QString& version)
{
    setStringOrRemove(version, kAppEngineVersionKey);
}

QString RZCPreferencesManager::localCloudID() const
{
    return defaults().stringForKey(kLocalCloudIDKey);
}

void RZCPreferencesManager::setLocalCloudID(const QString& cloudID)
{
    setStringOrRemove(cloudID, kLocalCloudIDKey);
}

// Goes through the virtual localCloudID(), so a subclass that overrides only that getter is still
// honoured. The completion runs on the caller's thread before this returns.
void RZCPreferencesManager::readLocalCloudID(std::function<void(const QString&)> completion) const
{
    // Calling an empty std::function throws, so a missing completion is simply skipped.
    if (completion)
        completion(localCloudID());
}

QString RZCPreferencesManager::debugCloudID() const
{
    return defaults().stringForKey(kDebugCloudIDKey);
}

void RZCPreferencesManager::setDebugCloudID(const QString& cloudID)
{
    setStringOrRemove(cloudID, kDebugCloudIDKey);
}

bool RZCPreferencesManager::askBeforeBidding() const
{
    return defaults().boolForKey(kAskBeforeBiddingKey);
}

void RZCPreferencesManager::setAskBeforeBidding(bool value)
{
    defaults().setBool(value, kAskBeforeBiddingKey);
}

// A constant with no key behind it: no stored setting changes it, only an override in a subclass.
qint64 RZCPreferencesManager::defaultItemCount() const
{
    return 300;
}

bool RZCPreferencesManager::enableNotificationSleepTime() const
{
    return defaults().boolForKey(kSleepEnabledKey);
}

void RZCPreferencesManager::setEnableNotificationSleepTime(bool value)
{
    defaults().setBool(value, kSleepEnabledKey);
}

// The default span runs from 22:00:00 to 08:00:00, ten hours across midnight. Nothing here
// compares start with end, so users of the pair must handle a start that is later than the end.
QString RZCPreferencesManager::notificationSleepStartTime() const
{
    return quietHoursTime(defaults(), kSleepStartKey, kDefaultSleepStart);
}

// False means the text was refused and the earlier time still holds, so a caller showing the new
// text should read the setting again.
bool RZCPreferencesManager::setNotificationSleepStartTime(const QString& time)
{
    return storeQuietHoursTime(defaults(), kSleepStartKey, time);
}

QString RZCPreferencesManager::notificationSleepEndTime() const
{
    return quietHoursTime(defaults(), kSleepEndKey, kDefaultSleepEnd);
}

bool RZCPreferencesManager::setNotificationSleepEndTime(const QString& time)
{
    return storeQuietHoursTime(defaults(), kSleepEndKey, time);
}

qint64 RZCPreferencesManager::notifyItemTimeRemaining() const
{
    return defaults().integerForKey(kNotifyTimeRemainingKey);
}

// Neither range nor sign is checked; the getter returns the same number.
void RZCPreferencesManager::setNotifyItemTimeRemaining(qint64 value)
{
    defaults().setInteger(value, kNotifyTimeRemainingKey);
}

bool RZCPreferencesManager::usePushNotificationSandbox() const
{
    return defaults().boolForKey(kPushSandboxKey);
}

void RZCPreferencesManager::setUsePushNotificationSandbox(bool value)
{
    defaults().setBool(value, kPushSandboxKey);
}

bool RZCPreferencesManager::enableWatchedItemEndingNotifications() const
{
    return defaults().boolForKey(kEndingNotificationsKey);
}

void RZCPreferencesManager::setEnableWatchedItemEndingNotifications(bool value)
{
    defaults().setBool(value, kEndingNotificationsKey);
}

bool RZCPreferencesManager::enableOutbidNotifications() const
{
    return defaults().boolForKey(kOutbidNotificationsKey);
}

void RZCPreferencesManager::setEnableOutbidNotifications(bool value)
{
    defaults().setBool(value, kOutbidNotificationsKey);
}

bool RZCPreferencesManager::enableItemWonNotifications() const
{
    return defaults().boolForKey(kWonNotificationsKey);
}

void RZCPreferencesManager::setEnableItemWonNotifications(bool value)
{
    defaults().setBool(value, kWonNotificationsKey);
}

bool RZCPreferencesManager::automaticallyMarkItemsAsRead() const
{
    return defaults().boolForKey(kAutoMarkReadKey);
}

void RZCPreferencesManager::setAutomaticallyMarkItemsAsRead(bool value)
{
    defaults().setBool(value, kAutoMarkReadKey);
}

// Separate from the on/off setting: neither accessor looks at the other, so an interval can be
// stored while automatic marking is off.
double RZCPreferencesManager::automaticallyMarkItemsAsReadTimeInterval() const
{
    return defaults().doubleForKey(kAutoMarkReadIntervalKey);
}

void RZCPreferencesManager::setAutomaticallyMarkItemsAsReadTimeInterval(double seconds)
{
    defaults().setDouble(seconds, kAutoMarkReadIntervalKey);
}

bool RZCPreferencesManager::shouldHideReadItems() const
{
    return defaults().boolForKey(kHideReadItemsKey);
}

void RZCPreferencesManager::setShouldHideReadItems(bool value)
{
    defaults().setBool(value, kHideReadItemsKey);
}

QStringList RZCPreferencesManager::excludedUserIDs() const
{
    return defaults().stringArrayForKey(kExcludedUserIDsKey);
}

// Order and duplicates are kept. An empty list is stored as an empty list and does not remove the
// key, though excludedUserIDs() reads the same either way.
void RZCPreferencesManager::setExcludedUserIDs(const QStringList& userIDs)
{
    // The store takes a list of variants, so each text is wrapped one by one.
    QVariantList list;
    for (const QString& id : userIDs)
        list.append(id);
    defaults().setObject(list, kExcludedUserIDsKey);
}

QString RZCPreferencesManager::defaultCalendarIdentifier() const
{
    return defaults().stringForKey(kCalendarIdentifierKey);
}

void RZCPreferencesManager::setDefaultCalendarIdentifier(const QString& identifier)
{
    setStringOrRemove(identifier, kCalendarIdentifierKey);
}

QString RZCPreferencesManager::defaultCalendarAlertSoundName() const
{
    return defaults().stringForKey(kCalendarSoundNameKey);
}

void RZCPreferencesManager::setDefaultCalendarAlertSoundName(const QString& name)
{
    setStringOrRemove(name, kCalendarSoundNameKey);
}

bool RZCPreferencesManager::defaultCalendarAlertAddSound() const
{
    return defaults().boolForKey(kCalendarAddSoundKey);
}

void RZCPreferencesManager::setDefaultCalendarAlertAddSound(bool value)
{
    defaults().setBool(value, kCalendarAddSoundKey);
}

bool RZCPreferencesManager::defaultGenerateCalendarEventAutomatically() const
{
    return defaults().boolForKey(kCalendarAutomaticKey);
}

void RZCPreferencesManager::setDefaultGenerateCalendarEventAutomatically(bool value)
{
    defaults().setBool(value, kCalendarAutomaticKey);
}

qint64 RZCPreferencesManager::defaultCalendarAlertTime() const
{
    return defaults().integerForKey(kCalendarAlertTimeKey);
}

// Stored as given, negative values included.
void RZCPreferencesManager::setDefaultCalendarAlertTime(qint64 minutes)
{
    defaults().setInteger(minutes, kCalendarAlertTimeKey);
}

// Built on the first call, and C++ makes that initialisation thread-safe. It reads the file-level
// pattern, so it must not be called while another source file's static objects are being
// initialised.
const qv::DateFormatter& RZCPreferencesManager::notificationDateFormatter()
{
    static const qv::DateFormatter formatter = [] {
        qv::DateFormatter f;
        f.setDateFormat(kQuietHoursPattern);
        // A fixed locale keeps the parsing independent of the user's regional settings.
        f.setLocale(QLocale(QStringLiteral("en_US_POSIX")));
        // UTC has no daylight-saving jumps, so no time of day is missing or doubled. The zone is
        // for checking texts; the stored times carry none.
        f.setTimeZone(QTimeZone::utc());
        return f;
    }();
    return formatter;
}

// The titles are localised once, on the first call, and keep that language until the program ends.
// Callers get a copy of the list, so changing it does not affect later calls.
QVariantList RZCPreferencesManager::allowedDeleteExpiredWatchedItemsTypes()
{
    static const QVariantList choices = [] {
        // The days are what setDeleteExpiredWatchedItems() stores, with months counted as 30 days:
        // two months are 60. No row has 0, the value that stands for an absent setting.
        const std::pair<const char*, qint64> rows[] = {
            {"Immediately", -1},   {"After 1 Day", 1},     {"After 3 Days", 3},    {"After 1 Week", 7},
            {"After 1 Month", 30}, {"After 2 Months", 60}, {"After 3 Months", 90},
        };
        QVariantList list;
        // The titles are plain ASCII, so the Latin-1 conversion is exact, and the English text
        // doubles as the lookup key for the translation.
        for (const auto& [title, days] : rows)
            list.append(QVariantMap{{QStringLiteral("title"), MVLocalizedString(QString::fromLatin1(title))},
                                    {QStringLiteral("type"), days}});
        return list;
    }();
    return choices;
}

// A new setting is not observed until its key is added here. Keys left out include the cloud IDs,
// the image cache size and the App Engine settings.
QStringList RZCPreferencesManager::defaultKeysToObserveForPreferencesWindowController()
{
    return {kEndingNotificationsKey,
            kWonNotificationsKey,
            kOutbidNotificationsKey,
            kSleepEnabledKey,
            kPushSandboxKey,
            kSleepStartKey,
            kSleepEndKey,
            kNotifyTimeRemainingKey,
            kExcludedUserIDsKey,
            kCountryKey,
            kPostalCodeKey,
            kCalendarIdentifierKey,
            kCalendarAlertTimeKey,
            kCalendarAddSoundKey,
            kCalendarSoundNameKey,
            kCalendarAutomaticKey,
            kDeleteExpiredKey,
            kAutoMarkReadIntervalKey};
}
