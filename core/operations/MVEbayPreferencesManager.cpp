/*
 * Keeps the eBay settings in the standard user defaults and hands out one shared manager for them.
 * Accessors read or write the store directly, so no setting is cached in this code. Some keys are
 * extended with the current site and mode: changing either makes the same accessor look at a
 * different entry. Set the mode and site before touching the default account or the categories
 * date, or the value lands under the previous key.
 */
#include "MVEbayPreferencesManager.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/NonKeyedArchive.h>
#include <platform/UserDefaults.h>

#include <mutex>

namespace {

const QString kDebugKey = QStringLiteral("debug");
const QString kAlwaysShowIntroKey = QStringLiteral("alwaysShowIntro");
const QString kSandboxKey = QStringLiteral("isRunningInSandbox");
const QString kSiteIDKey = QStringLiteral("siteID");
const QString kDefaultAccountIDKey = QStringLiteral("defaultAccountID");
const QString kCategoriesLastCheckKey = QStringLiteral("categoriesLastCheck");
const QString kCategoriesCheckIntervalKey = QStringLiteral("categoriesCheckInterval");
const QString kWarningLevelHighKey = QStringLiteral("eBayAPIWarningLevelHigh");
const QString kWarningIgnoreListKey = QStringLiteral("ebayWarningCodeIgnoreList");

// Property lists hold arrays as QVariantList.
QVariantList variantList(const QStringList& list)
{
    QVariantList out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

// Guards the g_shared pointer only; the settings themselves are not accessed under this lock by
// the accessors below.
std::mutex g_sharedMutex;
MVEbayPreferencesManagerPtr g_shared;

} // namespace

MVEbayPreferencesManager::~MVEbayPreferencesManager() = default;

MVEbayPreferencesManagerPtr
MVEbayPreferencesManager::sharedInstanceMadeBy(const std::function<MVEbayPreferencesManagerPtr()>& make)
{
    std::lock_guard lock(g_sharedMutex);
    // make runs while the mutex is held, so it must not call sharedInstance() or
    // forgetSharedInstance(), which would lock the same non-recursive mutex again. The first
    // successful maker decides the object for later callers. If make is empty or returns null,
    // g_shared stays null and a later call can try again.
    if (!g_shared && make)
        g_shared = make();
    return g_shared;
}

MVEbayPreferencesManagerPtr MVEbayPreferencesManager::sharedInstance()
{
    return sharedInstanceOfClass<MVEbayPreferencesManager>();
}

void MVEbayPreferencesManager::forgetSharedInstance()
{
    std::lock_guard lock(g_sharedMutex);
    // Drops only this reference. Callers holding the pointer keep the old object alive, and the
    // next call with a maker creates a new one.
    g_shared.reset();
}

qv::UserDefaults& MVEbayPreferencesManager::defaults() const
{
    return qv::UserDefaults::standard();
}

bool MVEbayPreferencesManager::synchronize() const
{
    return defaults().synchronize();
}

QString MVEbayPreferencesManager::modifiedSandboxDefaultsKeyForKey(const QString& key) const
{
    QV_ASSERT_TEXT(!key.isNull(), QStringLiteral("key cannot be nil here"));
    // In sandbox mode "defaultAccountID" becomes "defaultAccountID.sandbox", so each mode
    // remembers its own default account.
    return isRunningInSandbox() ? key + QStringLiteral(".sandbox") : key;
}

QString MVEbayPreferencesManager::modifiedDefaultsKeyForKey(const QString& key) const
{
    QV_ASSERT_TEXT(!key.isNull(), QStringLiteral("key cannot be nil here"));
    // The site comes before the mode: for site 3 in the sandbox, "categoriesLastCheck" becomes
    // "categoriesLastCheck.site3.sandbox". Changing this format would orphan values already
    // stored.
    QString modified = key + QStringLiteral(".site%1").arg(defaultSiteID());
    if (isRunningInSandbox())
        modified += QStringLiteral(".sandbox");
    return modified;
}

bool MVEbayPreferencesManager::shouldLogXMLRequests() const
{
    // The connector factories copy this answer when they build a connector, so a later change of
    // log level reaches only connectors built afterwards.
    return ShouldLog(5);
}

bool MVEbayPreferencesManager::debugModeEnabled() const
{
    return defaults().boolForKey(kDebugKey);
}

bool MVEbayPreferencesManager::alwaysShowIntro() const
{
    return defaults().boolForKey(kAlwaysShowIntroKey);
}

void MVEbayPreferencesManager::setAlwaysShowIntro(bool value)
{
    defaults().setBool(value, kAlwaysShowIntroKey);
}

bool MVEbayPreferencesManager::isRunningInSandbox() const
{
    // This key must stay without a suffix: both key builders call this method, so extending it
    // through them would recurse without end.
    return defaults().boolForKey(kSandboxKey);
}

void MVEbayPreferencesManager::setIsRunningInSandbox(bool value)
{
    defaults().setBool(value, kSandboxKey);
}

qint64 MVEbayPreferencesManager::defaultSiteID() const
{
    return defaults().integerForKey(kSiteIDKey);
}

void MVEbayPreferencesManager::setDefaultSiteID(qint64 siteID)
{
    defaults().setInteger(siteID, kSiteIDKey);
}

QString MVEbayPreferencesManager::defaultSiteIDAsString() const
{
    return QString::number(defaultSiteID());
}

QString MVEbayPreferencesManager::defaultAccountID() const
{
    return defaults().stringForKey(modifiedSandboxDefaultsKeyForKey(kDefaultAccountIDKey));
}

void MVEbayPreferencesManager::setDefaultAccountID(const QString& accountID)
{
    const QString key = modifiedSandboxDefaultsKeyForKey(kDefaultAccountIDKey);
    // Only a null string removes the entry; an empty but non-null string is stored as a value.
    if (accountID.isNull())
        defaults().removeObjectForKey(key);
    else
        defaults().setString(accountID, key);
}

QDateTime MVEbayPreferencesManager::categoriesLastCheckDate() const
{
    const QByteArray data = defaults().dataForKey(modifiedDefaultsKeyForKey(kCategoriesLastCheckKey));
    // No stored data gives an invalid date, which matches the setter: storing an invalid date
    // removes the entry.
    return data.isEmpty() ? QDateTime() : qv::NonKeyedArchive::dateFromArchivedData(data);
}

void MVEbayPreferencesManager::setCategoriesLastCheckDate(const QDateTime& date)
{
    const QString key = modifiedDefaultsKeyForKey(kCategoriesLastCheckKey);
    if (date.isValid())
        defaults().setObject(qv::NonKeyedArchive::archivedDataWithDate(date), key);
    else
        defaults().removeObjectForKey(key);
    // Written out at once in both cases, whether the date was stored or removed.
    synchronize();
}

qint64 MVEbayPreferencesManager::categoriesCheckInterval() const
{
    return defaults().integerForKey(kCategoriesCheckIntervalKey);
}

void MVEbayPreferencesManager::setCategoriesCheckInterval(qint64 interval)
{
    defaults().setInteger(interval, kCategoriesCheckIntervalKey);
}

bool MVEbayPreferencesManager::eBayAPIWarningLevelHigh()
{
    return qv::UserDefaults::standard().boolForKey(kWarningLevelHighKey);
}

bool MVEbayPreferencesManager::warningCodeIsOnIgnoreList(const QString& code)
{
    return qv::UserDefaults::standard().stringArrayForKey(kWarningIgnoreListKey).contains(code);
}

void MVEbayPreferencesManager::addWarningCodeToIgnoreList(const QString& code)
{
    QStringList list = defaults().stringArrayForKey(kWarningIgnoreListKey);
    // A code already listed leaves the stored list untouched and skips the write, so repeated
    // calls add no duplicates.
    if (list.contains(code))
        return;
    list.append(code);
    defaults().setObject(variantList(list), kWarningIgnoreListKey);
    synchronize();
}

void MVEbayPreferencesManager::forgetWarningIgnoreList()
{
    // Stores an empty list instead of removing the key, so warningCodeIsOnIgnoreList() then finds
    // no code in it.
    defaults().setObject(QVariantList(), kWarningIgnoreListKey);
}
