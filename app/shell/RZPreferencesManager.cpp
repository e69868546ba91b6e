#include "RZPreferencesManager.h"

#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <core/operations/RZCKeychainAccess.h>
#include <platform/Assert.h>
#include <platform/DamagedFiles.h>
#include <platform/PropertyList.h>
#include <platform/StoreFile.h>
#include <platform/UserDefaults.h>

#include <QFileInfo>

namespace {

const QString kMigrationDoneKey = QStringLiteral("migrationFromPreviousRZ2Done");

qint64 migratedAlertMinutes(qint64 code)
{
    switch (code) {
    case 4: return 5;
    case 5: return 15;
    case 6: return 60;
    case 7: return 1440;
    default: return code;
    }
}

qint64 migratedDeleteDays(qint64 tag)
{
    switch (tag) {
    case 1:
    case 2:
    case 3: return 1;
    case 4:
    case 5: return 7;
    default: return 90;
    }
}

} // namespace

RZPreferencesManagerPtr RZPreferencesManager::sharedInstance()
{
    return std::dynamic_pointer_cast<RZPreferencesManager>(sharedInstanceOfClass<RZPreferencesManager>());
}

void RZPreferencesManager::migrateFromPreviousRZ2Version()
{
    bool damaged = false;
    QVariantMap shared = sandboxNonSandboxSharedPrefsDictionary(&damaged);
    if (shared.value(kMigrationDoneKey).toBool())
        return;
    qv::UserDefaults& d = defaults();
    if (damaged) {
        // Only the migration writes the file, so it ran before: running it
        // again would put the previous version's settings over today's. The
        // flag goes into a new file (the damaged one is kept aside).
        shared.insert(kMigrationDoneKey, true);
        writeSandboxNonSandboxSharedPrefsDictionary(shared);
        return;
    }
    bool written = false;
    {
        // The settings it moves are written once, not once per setting, and
        // before the flag that says they were moved.
        const qv::UserDefaults::WriteBatch batch(d);
        const QString calendar = d.stringForKey(QStringLiteral("kRZCalEventStandardCalendarUID"));
        if (!calendar.isEmpty())
            setDefaultCalendarIdentifier(calendar);
        // A user who never set the old alarm keeps the registered one: an
        // absent code is not "no alarm".
        const QString alarmKey = QStringLiteral("kRZCalEventAlarmSettingKey");
        if (d.objectForKey(alarmKey).isValid())
            setDefaultCalendarAlertTime(migratedAlertMinutes(d.integerForKey(alarmKey)));
        setDeleteExpiredWatchedItems(
            migratedDeleteDays(d.integerForKey(QStringLiteral("deleteExpiredAuctionsTag"))));
        setDefaultCalendarAlertAddSound(d.boolForKey(QStringLiteral("kRZCalEventAlarmDoAddSoundKey")));
        const QString sound = d.stringForKey(QStringLiteral("kRZCalEventAlarmSoundNameKey"));
        if (!sound.isEmpty())
            setDefaultCalendarAlertSoundName(sound);
        setDefaultGenerateCalendarEventAutomatically(
            d.boolForKey(QStringLiteral("kRZCalEventGenerateAutomaticallyKey")));
        // The batch's one write, now, so its outcome is known.
        qv::Error error;
        written = d.synchronize(&error);
        if (!written)
            qWarning("Settings not saved: %s", qPrintable(error.localizedDescription()));
    }
    if (!written)
        return;
    shared.insert(kMigrationDoneKey, true);
    // A failed write leaves the flag unset, and so do settings that did not
    // reach the disk: the migration runs again next time.
    writeSandboxNonSandboxSharedPrefsDictionary(shared);
}

bool RZPreferencesManager::showUnreadCountAppBadge() const
{
    return defaults().boolForKey(QStringLiteral("showUnreadCountAppBadge"));
}

qint64 RZPreferencesManager::defaultItemCount() const
{
    const QString key = QStringLiteral("itemPerSearchLimit");
    if (defaults().objectForKey(key).isValid())
        return defaults().integerForKey(key);
    return RZCPreferencesManager::defaultItemCount();
}

QString RZPreferencesManager::localCloudID() const
{
    const QByteArray data = RZCKeychainAccess::entryWithAccountName(kRZCloudIDKeychainAccount, kRZCloudIDKeychainService);
    if (data.isEmpty())
        return {};
    return QString::fromUtf8(data);
}

void RZPreferencesManager::setLocalCloudID(const QString& cloudID)
{
    QV_ASSERT_TEXT(!cloudID.isEmpty(), QStringLiteral("cannot save zero length cloudID"));
    // A failure is logged by the keychain access.
    RZCKeychainAccess::addEntryInBackground(cloudID.toUtf8(), kRZCloudIDKeychainAccount, kRZCloudIDKeychainService);
}

void RZPreferencesManager::readLocalCloudID(std::function<void(const QString&)> completion) const
{
    RZCKeychainAccess::entryWithAccountNameInBackground(
        kRZCloudIDKeychainAccount, kRZCloudIDKeychainService, [completion = std::move(completion)](const QByteArray& data) {
            if (completion)
                completion(data.isEmpty() ? QString() : QString::fromUtf8(data));
        });
}

QString RZPreferencesManager::sandboxNonSandboxSharedPrefsPath() const
{
    return MVPathByAppendingComponent(MVBundle::mainBundle().existingApplicationSupportFolder(), kRZSharedPrefsFileName);
}

QVariantMap RZPreferencesManager::sandboxNonSandboxSharedPrefsDictionary(bool* damaged) const
{
    if (damaged)
        *damaged = false;
    const QString path = sandboxNonSandboxSharedPrefsPath();
    if (!QFileInfo::exists(path))
        return {};
    qv::Error error = qv::storeFileSizeError(path);
    const QVariant value = error ? QVariant() : qv::PropertyList::fromFile(path, &error);
    if (value.metaType().id() == QMetaType::QVariantMap)
        return value.toMap();
    // Kept aside and reported like every other file that cannot be read,
    // so that nothing writes over it unseen.
    qv::setDamagedFileAside(path, error ? error.localizedDescription() : QStringLiteral("no dictionary"));
    if (damaged)
        *damaged = true;
    return {};
}

bool RZPreferencesManager::writeSandboxNonSandboxSharedPrefsDictionary(const QVariantMap& dictionary) const
{
    const QString path = sandboxNonSandboxSharedPrefsPath();
    qv::Error error;
    if (qv::PropertyList::toFile(dictionary, path, qv::PropertyList::Format::Binary, &error))
        return true;
    MVLog("Could not write %@: %@", path, error);
    return false;
}

QString RZPreferencesManager::itemListViewModeIdentifier() const
{
    return defaults().stringForKey(QStringLiteral("listViewModeIdentifier"));
}

void RZPreferencesManager::setItemListViewModeIdentifier(const QString& identifier)
{
    defaults().setString(identifier, QStringLiteral("listViewModeIdentifier"));
}
