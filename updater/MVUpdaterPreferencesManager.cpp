/*
 * Reads and writes the updater's settings in the standard user defaults, and takes the feed and
 * download page addresses from the application's bundle. The bundle is chosen in one place, so
 * setting another one changes the addresses read here too. Dictionary entries that are not text
 * and a check date of another type count as absent and are not converted.
 */
#include "MVUpdaterPreferencesManager.h"

#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <platform/UserDefaults.h>

namespace {

// Not owned: a bundle set here must stay alive until another or nullptr takes its place.
const MVBundle* g_bundle = nullptr;

qv::UserDefaults& defaults()
{
    return qv::UserDefaults::standard();
}

QString infoText(const QString& key)
{
    const QVariant v = MVUpdaterPreferencesManager::bundle().infoDictionary().value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

const MVBundle& MVUpdaterPreferencesManager::bundle()
{
    return g_bundle ? *g_bundle : MVBundle::mainBundle();
}

void MVUpdaterPreferencesManager::setBundle(const MVBundle* b)
{
    g_bundle = b;
}

QVariant MVUpdaterPreferencesManager::checkForUpdates()
{
    const QVariant v = defaults().objectForKey(kShouldCheckForUpdates);
    // Tested before toBool, because an invalid QVariant converts to false and would look like a
    // user who said no.
    if (!v.isValid())
        return {};
    return QVariant(v.toBool());
}

void MVUpdaterPreferencesManager::setCheckForUpdates(const QVariant& value)
{
    // An invalid value is passed on as it is; toBool alone would turn "never asked" into a stored
    // false.
    defaults().setObject(value.isValid() ? QVariant(value.toBool()) : QVariant(), kShouldCheckForUpdates);
}

QString MVUpdaterPreferencesManager::updateURL()
{
    const QString fromInfo = infoText(kInfoUpdaterURL);
    if (!fromInfo.isEmpty())
        return fromInfo;
    // Logged on each call that has to fall back, not just the first.
    MVLogWrite(
        QStringLiteral("Did not find MVUpdater URL in bundle, will fall back to preferences (please add the "
                       "%1 key to your info plist of the host application)")
            .arg(kInfoUpdaterURL));
    return defaults().stringForKey(kUpdateURL);
}

QString MVUpdaterPreferencesManager::updateDownloadWebsiteURL()
{
    const QString fromInfo = infoText(kInfoDownloadWebsiteURL);
    if (!fromInfo.isEmpty())
        return fromInfo;
    MVLogWrite(
        QStringLiteral("Did not find MVUpdater download website URL in bundle, please add the %1 key to "
                       "your info plist of the host application")
            .arg(kInfoDownloadWebsiteURL));
    return QString();
}

bool MVUpdaterPreferencesManager::shouldIncludeSystemInformationForUpdates()
{
    return defaults().boolForKey(kShouldIncludeSystemInformation);
}

bool MVUpdaterPreferencesManager::updaterDownloadInBackground()
{
    return defaults().boolForKey(kDownloadInBackground);
}

QString MVUpdaterPreferencesManager::updaterSkippedReleaseVersion()
{
    return defaults().stringForKey(kSkippedReleaseVersion);
}

void MVUpdaterPreferencesManager::setUpdaterSkippedReleaseVersion(const QString& version)
{
    if (version.isEmpty())
        defaults().removeObjectForKey(kSkippedReleaseVersion);
    else
        defaults().setString(version, kSkippedReleaseVersion);
}

QDateTime MVUpdaterPreferencesManager::lastVersionCheckDate()
{
    const QVariant v = defaults().objectForKey(kLastVersionCheckDate);
    // Text is turned down here even if toDateTime could parse it.
    if (v.typeId() != QMetaType::QDateTime)
        return {};
    return v.toDateTime();
}

void MVUpdaterPreferencesManager::setLastVersionCheckDate(const QDateTime& date)
{
    // Converted to UTC so that the stored moment does not depend on the local time zone.
    defaults().setObject(date.isValid() ? QVariant(date.toUTC()) : QVariant(), kLastVersionCheckDate);
}
