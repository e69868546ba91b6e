#pragma once

#include <functional>

#include "MVEbayPreferencesManager.h"

#include <platform/DateFormatter.h>

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

// The three preferences the application's subclass may answer differently.
class RZCPreferenceManagerAdditionalProtocol
{
public:
    virtual ~RZCPreferenceManagerAdditionalProtocol();
    virtual bool askBeforeBidding() const = 0;
    virtual qint64 defaultItemCount() const = 0;
    virtual qint64 deleteExpiredWatchedItems() const = 0;
};

class RZCPreferencesManager;
using RZCPreferencesManagerPtr = std::shared_ptr<RZCPreferencesManager>;

// The core settings: read marks, push notifications and their quiet hours,
// calendar events, expired-favourite deletion, postal code and country,
// excluded sellers, cloud-server and picture-cache settings. Like its base
// it keeps no state: every accessor goes to the standard user defaults, on
// any thread. This class is what the core knows as the preferences manager
// protocol; the application subclasses it once more.
class RZCPreferencesManager : public MVEbayPreferencesManager, public RZCPreferenceManagerAdditionalProtocol
{
public:
    // The shared instance (made as an RZCPreferencesManager when none
    // exists); null when a plain MVEbayPreferencesManager was made first.
    static RZCPreferencesManagerPtr sharedInstance();

    // At launch: a stored "deleteExpiredWatchedItems" of 0 becomes 90; an
    // absent key stays absent.
    void validateDefaults();

    // "deleteExpiredWatchedItems", days: -1 immediately, else after that many
    // days; 0 when absent.
    qint64 deleteExpiredWatchedItems() const override;
    void setDeleteExpiredWatchedItems(qint64 days);
    QString defaultPostalCode() const; // "postalCode", null
    void setDefaultPostalCode(const QString& code);
    QString defaultCountryAbb() const; // "countryAbb", "US"
    void setDefaultCountryAbb(const QString& code);
    float imageCacheSize() const; // "imageCacheSize", 0
    void setImageCacheSize(float size);
    bool useLocalGoogleAppEngine() const; // "useLocalGoogleAppEngine", NO
    void setUseLocalGoogleAppEngine(bool value);
    QString googleAppEngineVersion() const; // "googleAppEngineVersion", null
    void setGoogleAppEngineVersion(const QString& version);
    // "localCloudID", null; the application keeps the identity elsewhere.
    virtual QString localCloudID() const;
    virtual void setLocalCloudID(const QString& cloudID);
    // localCloudID() for the window's thread: the completion gets it on the
    // main thread, here at once; the application's keychain copy is read in
    // the background (the keychain may wait on a prompt).
    virtual void readLocalCloudID(std::function<void(const QString&)> completion) const;
    QString debugCloudID() const; // "cloudID", null
    void setDebugCloudID(const QString& cloudID);
    bool askBeforeBidding() const override; // "askBeforeBidding", NO
    void setAskBeforeBidding(bool value);
    // Maximum item count of a saved search: 300 here.
    qint64 defaultItemCount() const override;

    bool enableNotificationSleepTime() const; // "enableNotificationSleepTime", NO
    void setEnableNotificationSleepTime(bool value);
    // Quiet hours as "HH:mm:ss" ("notifSleepStartTime" "22:00:00",
    // "notifSleepEndTime" "08:00:00"). The texts arrive from other
    // computers too: a stored text that does not parse is logged and the
    // default answered; a setter given such a text logs it, stores nothing
    // and answers false.
    QString notificationSleepStartTime() const;
    bool setNotificationSleepStartTime(const QString& time);
    QString notificationSleepEndTime() const;
    bool setNotificationSleepEndTime(const QString& time);
    qint64 notifyItemTimeRemaining() const; // "notifyItemTimeRemaining", 0
    void setNotifyItemTimeRemaining(qint64 value);
    bool usePushNotificationSandbox() const; // "usePushNotificationSandbox", NO
    void setUsePushNotificationSandbox(bool value);
    bool enableWatchedItemEndingNotifications() const; // "enableWatchedItemEndingNotifications", NO
    void setEnableWatchedItemEndingNotifications(bool value);
    bool enableOutbidNotifications() const; // "enableOutbidNotifications", NO
    void setEnableOutbidNotifications(bool value);
    bool enableItemWonNotifications() const; // "enableItemWonNotifications", NO
    void setEnableItemWonNotifications(bool value);
    bool automaticallyMarkItemsAsRead() const; // "automaticallyMarkItemsAsRead", NO
    void setAutomaticallyMarkItemsAsRead(bool value);
    double automaticallyMarkItemsAsReadTimeInterval() const; // seconds, 0
    void setAutomaticallyMarkItemsAsReadTimeInterval(double seconds);
    bool shouldHideReadItems() const; // "shouldHideReadItems", NO
    void setShouldHideReadItems(bool value);
    // "excludedEbayUserIDs": empty when absent (or not a list of texts).
    QStringList excludedUserIDs() const;
    void setExcludedUserIDs(const QStringList& userIDs);
    QString defaultCalendarIdentifier() const; // "defaultCalendarIdentifier", null
    void setDefaultCalendarIdentifier(const QString& identifier);
    QString defaultCalendarAlertSoundName() const; // "defaultCalendarAlertSoundName", null
    void setDefaultCalendarAlertSoundName(const QString& name);
    bool defaultCalendarAlertAddSound() const; // "defaultCalendarAlertAddSound", NO
    void setDefaultCalendarAlertAddSound(bool value);
    bool defaultGenerateCalendarEventAutomatically() const; // "defaultCalendarGenerateEventAutomatically", NO
    void setDefaultGenerateCalendarEventAutomatically(bool value);
    qint64 defaultCalendarAlertTime() const; // "defaultCalendarAlertTime", minutes, 0
    void setDefaultCalendarAlertTime(qint64 minutes);

    // The quiet-hours formatter: "HH:mm:ss", locale "en_US_POSIX". Shared
    // and read-only, so any thread may use it.
    static const qv::DateFormatter& notificationDateFormatter();
    // The 7 deletion choices {"title": localised text, "type": days}, from
    // "Immediately" (-1) to "After 3 Months" (90).
    static QVariantList allowedDeleteExpiredWatchedItemsTypes();
    // The 18 keys the preferences window watches (and the cloud syncs), in order.
    static QStringList defaultKeysToObserveForPreferencesWindowController();

protected:
    // Stores a null text as a removed key.
    void setStringOrRemove(const QString& value, const QString& key);
};
