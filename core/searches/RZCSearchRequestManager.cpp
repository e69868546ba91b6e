// The saved-search store: the dictionary, its file, adding and removing.
// The cloud's notices are handled in RZCSearchRequestManagerCloud.cpp.
#include "RZCSearchRequestManager.h"

#include "RZCSearchArchiving.h"
#include "RZCSearchManagerSupport.h"
#include "RZCSynchronizer.h"

#include <MVKit/MVLog.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/DamagedFiles.h>
#include <platform/Clock.h>
#include <platform/KeyedArchiver.h>
#include <platform/MainThread.h>
#include <platform/VariantKinds.h>

#include <QDir>
#include <QLocale>

#include <algorithm>

using namespace RZCSearchManagerSupport;

namespace RZCSearchManagerSupport {

// Also serves as the test for a missing key, since looking one up gives an invalid variant. A
// QVariantHash does not count as an entry.
bool isEntry(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

// An entry without the flag counts as not deleted, because an invalid variant converts to false.
bool isDeleted(const QVariantMap& entry)
{
    return entry.value(kRZCSynchronizerKeyDeleted).toBool();
}

// Callers have to allow for null: a deleted entry, for one, has had its search taken out.
RZCSearchRequestPtr searchOf(const QVariantMap& entry)
{
    return qv::objectCast<RZCSearchRequest>(entry.value(kRZCSynchronizerKeySearchReq));
}

// Null while there is no app delegate or it has no cloud client; callers then do the local part of
// their work alone.
RZCSynchronizerPtr synchronizer()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->synchronizer() : nullptr;
}

} // namespace RZCSearchManagerSupport

namespace {

// Falls back to the shared preferences both when there is no app delegate and when the delegate
// has no manager yet.
std::shared_ptr<RZCPreferencesManager> preferences()
{
    if (const RZCAppDelegatePtr delegate = RZCAppDelegate())
        if (auto manager = delegate->preferencesManager())
            return manager;
    return RZCPreferencesManager::sharedInstance();
}

// "###0.00" in the user's locale: its decimal separator, grouping accepted,
// a leading minus for negative amounts.
QVariant parsedPriceText(const QString& text)
{
    // In a German locale "1.234,50" gives 1234.5. A text that spells no number, an empty one
    // included, gives an invalid variant, which the price setters take as no price.
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    return ok ? QVariant(value) : QVariant();
}

} // namespace

// Connects the notices to the store's handlers. The callbacks hold a plain pointer to the store,
// so they must not run once it is gone; the observations are therefore kept in a member.
RZCSearchRequestManager::RZCSearchRequestManager()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const auto on = [this, &center](const QString& name, void (RZCSearchRequestManager::*handler)(const qv::Notification&)) {
        m_observations.push_back(
            center.observe(name, nullptr, [this, handler](const qv::Notification& n) { (this->*handler)(n); }));
    };
    on(kRZCSynchronizerDidGetSearchesNotification, &RZCSearchRequestManager::handleDidGetSearchesNotification);
    on(kRZCSynchronizerDidGetSearchInfoNotification, &RZCSearchRequestManager::didGetSearchInfoNotification);
    on(kRZCSynchronizerDidDeleteSearchesNotification, &RZCSearchRequestManager::didDeleteSearchesNotification);
    on(kRZCSynchronizerDidPushSearchesNotification, &RZCSearchRequestManager::didPushSearchesNotification);
    on(kRZCSearchNeedsSaveNotification, &RZCSearchRequestManager::handleSearchNeedsSaveNotification);
    // postChange() posts this same notice, so the store also hears of the changes it makes itself.
    on(kRZCSynchronizerLocalSearchRequestChanged,
       &RZCSearchRequestManager::handleLocalSearchRequestChangedNotification);
}

// The store's last holder may let it go on another thread; the coalesced
// save's timer then goes on its own.
RZCSearchRequestManager::~RZCSearchRequestManager() = default;

// The check matters because QDir takes an empty path as the working directory, and the file would
// then be looked for and written there.
QString RZCSearchRequestManager::searchRequestsFilepath() const
{
    const QString folder = documentsDirectory();
    QV_ASSERT_TEXT(!folder.isEmpty(), QStringLiteral("documentsDirectory needed for loading or saving"));
    return QDir(folder).filePath(kRZCSearchRequestsFilename);
}

// ------------------------------------------------------------------ file

void RZCSearchRequestManager::loadSearchRequestsFromTheFilesystem()
{
    QV_ASSERT_MAIN_THREAD();
    // Has to come before the load, which turns the archived entries back into search objects.
    RZCRegisterSearchArchiveClasses();
    const QString path = searchRequestsFilepath();
    const qv::StoreFile::Loaded loaded = m_file.load(path, isEntry);
    if (!loaded.damage.isEmpty())
        MVLogError("The saved searches file %@ could not be read (%@); it was moved to %@ and the saved "
                   "searches start empty",
                   path, loaded.damage, loaded.aside);
    // With nothing to read, the empty dictionary counts as saved. The clock is read after the
    // dictionary is set, so that setting it does not look like an edit still to be written.
    if (!loaded.root) {
        setSearchRequestDictionary({});
        m_stampInFile = RZCEditStamp::clock();
        return;
    }
    const QVariant& root = *loaded.root;

    const QVariantMap dictionary = root.toMap();
    // Changes go into a second map, so the loop's iterators over the first stay valid while
    // entries are removed or replaced.
    QVariantMap working = dictionary;
    bool changed = false;
    const QDateTime now = qv::now();
    // Turns a negative interval in seconds into a positive age in milliseconds: -60 would become
    // 60000.
    const qint64 expiryMSecs = -kRZCSynchronizerTimeIntervalFilesystemExpire * 1000;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        if (!isEntry(it.value())) {
            MVLogError("The saved searches file holds a value that is no entry under %@; it is kept as it is",
                       it.key());
            continue;
        }
        QVariantMap entry = it.value().toMap();
        if (isDeleted(entry)) {
            const QVariant time = entry.value(kRZCSynchronizerKeyTimestampDate);
            // A deleted entry goes once its age exceeds the limit; at exactly the limit it stays.
            // One whose date is missing, invalid or of another type cannot be aged and is kept, as
            // is one dated in the future, whose age is negative.
            if (time.metaType() == QMetaType::fromType<QDateTime>() && time.toDateTime().isValid() &&
                time.toDateTime().msecsTo(now) > expiryMSecs) {
                working.remove(it.key());
                changed = true;
                continue;
            }
        }
        const RZCSearchRequestPtr search = searchOf(entry);
        if (!search)
            continue;
        // The count comes from the entry because the search's own archive does not hold it; an
        // entry without one gives 0. This has to happen before the clock is read below, since the
        // unread count is a kept field.
        search->setUnreadCount(entry.value(kRZCSynchronizerKeyUnread).toULongLong());
        if (correctSearchRequest(search)) {
            // A repaired search's entry is dated now, as are entries just added or deleted.
            entry.insert(kRZCSynchronizerKeyTimestampDate, now);
            working.insert(it.key(), entry);
            changed = true;
        }
    }
    setSearchRequestDictionary(changed ? working : dictionary);
    // Removed entries and repaired prices are written back at once, and the save then sets
    // m_stampInFile itself. Otherwise memory matches the file, and reading the clock last covers
    // the stamps raised while loading.
    if (changed)
        saveSearchRequestsToTheFilesystem();
    else
        m_stampInFile = RZCEditStamp::clock();
}

// Writes the whole dictionary, or nothing when the file is already up to date; both count as
// success. False means that the write failed.
bool RZCSearchRequestManager::saveSearchRequestsToTheFilesystem()
{
    QV_ASSERT_MAIN_THREAD();
    // What a pending coalesced save would write goes now.
    m_saveSoon.cancel();
    const QString path = searchRequestsFilepath();
    // Both conditions are needed: without edits the file is still written again if it is no longer
    // as m_file last saw it.
    if (newestEditStamp() <= m_stampInFile && m_file.isAsLastSeen(path))
        return true;
    const QVariantMap dictionary = searchRequestDictionary();
    QVariantMap root;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        // Values that are no entries go back to the file unchanged, as loading kept them; invalid
        // ones are dropped.
        if (!isEntry(it.value())) {
            if (it.value().isValid())
                root.insert(it.key(), it.value());
            continue;
        }
        QVariantMap entry = it.value().toMap();
        const RZCSearchRequestPtr search = searchOf(entry);
        // Catches searches that still carry price texts. It runs before the stamp is read below,
        // so the repair's own edits are covered by this save.
        if (search)
            correctSearchRequest(search);
        // Put in at save time, so the entry in memory may lack the count or hold an older one.
        // Without a search it is 0.
        entry.insert(kRZCSynchronizerKeyUnread, quint64(search ? search->unreadCount() : 0));
        // The entry's own ID wins over the key it was filed under. Should two entries carry the
        // same ID, the later one in key order replaces the earlier.
        const QString uid = entry.value(kRZCSynchronizerKeyUID).toString();
        root.insert(uid.isEmpty() ? it.key() : uid, entry);
    }
    // Read before archiving: whatever changes while the archive is made
    // has a newer stamp and is written by the next save.
    const quint64 stamp = RZCEditStamp::clock();
    qv::Error error;
    // On failure m_stampInFile keeps its old value, so the edits still count as unsaved and the
    // next save tries again.
    if (!m_file.write(root, path, &error)) {
        MVLogError("couldn't save search requests! (%@)", error.description());
        return false;
    }
    m_stampInFile = stamp;
    return true;
}

// The dictionary has a stamp of its own because removing a search takes that search's stamp out of
// the comparison. With 5 for the dictionary and 7 and 3 for two searches the result is 7: a file
// written at 7 is current, one written at 6 is not.
quint64 RZCSearchRequestManager::newestEditStamp() const
{
    quint64 newest = m_dictionaryStamp.stamp();
    const QVariantMap dictionary = searchRequestDictionary();
    for (const QVariant& value : dictionary)
        if (isEntry(value))
            if (const RZCSearchRequestPtr search = searchOf(value.toMap()))
                newest = std::max(newest, search->editStamp());
    return newest;
}

// For changes that may come in quick succession. A direct save cancels the pending one, as it
// writes the same data.
void RZCSearchRequestManager::saveSearchRequestsSoon()
{
    QV_ASSERT_MAIN_THREAD();
    m_saveSoon.request();
}

// Reads the price texts of an older archive again, this time in the user's locale. True means
// there were texts, whether or not they spelled numbers; the load uses this to decide on dating
// the entry and saving.
bool RZCSearchRequestManager::correctSearchRequest(const RZCSearchRequestPtr& searchRequest)
{
    if (!searchRequest)
        return false;
    const QVariantMap texts = searchRequest->archivedPriceTexts();
    if (texts.isEmpty())
        return false;
    // Cleared at once, so a second call finds nothing and cannot overwrite a price the user has
    // edited since.
    searchRequest->clearArchivedPriceTexts();
    for (const QString& key : {QStringLiteral("minPrice"), QStringLiteral("maxPrice")}) {
        if (!texts.contains(key))
            continue;
        // A text the user's locale cannot read sets the price to nothing and so replaces the
        // C-locale reading too.
        const QVariant price = parsedPriceText(texts.value(key).toString());
        if (key == QLatin1String("minPrice"))
            searchRequest->setMinPrice(price);
        else
            searchRequest->setMaxPrice(price);
    }
    return true;
}

// ------------------------------------------------------- adding, removing

RZCSearchRequestPtr RZCSearchRequestManager::addSearchRequestWithUID(const QString& uid)
{
    QV_ASSERT_MAIN_THREAD();
    // Only an entry that is not deleted blocks the ID. A deleted one is replaced by the insert
    // below, so its ID can be used again.
    if (!uid.isEmpty() && existsAndIsNotDeletedForSearchRequestID(uid)) {
        // Re-imports and two imported searches of one title must not
        // replace a search the user has.
        MVLog("A saved search with the ID %@ exists; nothing was added", uid);
        return nullptr;
    }
    const auto prefs = preferences();
    // Begins with the creation defaults; the setters below replace several of them, such as result
    // order 6 by 0. Without a uid the search keeps the ID it was created with.
    const RZCSearchRequestPtr search = RZCSearchRequest::searchRequest();
    // A negative preference is raised to 0 before the cast, because -1 as a quint64 would be
    // 18446744073709551615.
    search->setMaxItemCount(quint64(std::max<qint64>(0, prefs ? prefs->defaultItemCount() : 300)));
    search->setCategoryIDString(QStringLiteral("-1"));
    auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    filter->setIncludeAuctions(true);
    filter->setIncludeBuyItNow(true);
    search->setSearchFilter(filter);
    search->setCountryCode(QStringLiteral("ZZ"));
    // Changing the site also brings in that site's currency values.
    search->setSiteID(prefs ? prefs->defaultSiteID() : 0);
    search->setResultOrder(0);
    if (!uid.isEmpty())
        search->setSearchRequestID(uid);
    // Read after the ID may have been replaced, since it becomes both the dictionary key and the
    // entry's UID.
    const QString id = search->searchRequestID();

    QVariantMap dictionary = searchRequestDictionary();
    dictionary.insert(id, QVariantMap{{kRZCSynchronizerKeySearchReq, qv::objectVariant(search)},
                                      {kRZCSynchronizerKeyTimestampDate, qv::now()},
                                      {kRZCSynchronizerKeyUID, id}});
    // The dictionary is set before the notice goes out, so that an observer looking up the new ID
    // finds the search.
    setSearchRequestDictionary(dictionary);
    postChange({{kRZCSearchRequestUIDsNewKey, QStringList{id}}, {kRZCSearchRequestUIDsAllKey, QStringList{id}}});
    RZCFavoritesServices::analytics()->recordEvent(QStringLiteral("search_added"));
    return search;
}

// Turns the entry into a tombstone instead of removing it: the search goes, while the ID, the
// deleted flag and the date stay until loading finds the entry expired. The same tombstone is
// handed to the cloud client.
void RZCSearchRequestManager::removeSearchRequest(const RZCSearchRequestPtr& searchRequest)
{
    QV_ASSERT_MAIN_THREAD();
    if (!searchRequest)
        return;
    const QString id = searchRequest->searchRequestID();
    QVariantMap dictionary = searchRequestDictionary();
    const QVariant found = dictionary.value(id);
    if (!isEntry(found)) {
        MVLog("No saved search with the ID %@ to remove", id);
        return;
    }
    QVariantMap tombstone = found.toMap();
    // A second removal ends here, without another notice, cloud request or analytics event, and
    // without renewing the date.
    if (isDeleted(tombstone))
        return;
    tombstone.insert(kRZCSynchronizerKeyDeleted, true);
    // The expiry checked on loading counts from this moment, not from the search's last change.
    tombstone.insert(kRZCSynchronizerKeyTimestampDate, qv::now());
    tombstone.insert(kRZCSynchronizerKeyUID, id);
    tombstone.remove(kRZCSynchronizerKeySearchReq);
    dictionary.insert(id, tombstone);
    setSearchRequestDictionary(dictionary);
    postChange({{kRZCSearchRequestUIDsDeletedKey, QStringList{id}}, {kRZCSearchRequestUIDsAllKey, QStringList{id}}});
    if (const RZCSynchronizerPtr sync = synchronizer())
        sync->deleteSearchRequestWithInfoFromCloud(tombstone);
    else
        MVLog("No cloud client: the deletion of saved search %@ stays local", id);
    RZCFavoritesServices::analytics()->recordEvent(QStringLiteral("search_deleted"));
}

// ---------------------------------------------------------------- lists

QList<RZCSearchRequestPtr> RZCSearchRequestManager::unsortedSearchRequests() const
{
    // "Unsorted" means in the order of the dictionary's keys, as a QVariantMap iterates by key.
    // Deleted entries and entries without a readable search are left out.
    QList<RZCSearchRequestPtr> out;
    const QVariantMap dictionary = searchRequestDictionary();
    for (const QVariant& value : dictionary) {
        if (!isEntry(value))
            continue;
        const QVariantMap entry = value.toMap();
        if (isDeleted(entry))
            continue;
        if (const RZCSearchRequestPtr search = searchOf(entry))
            out.append(search);
    }
    return out;
}

QList<RZCSearchRequestPtr> RZCSearchRequestManager::searchRequestsAlphabeticallySorted() const
{
    QList<RZCSearchRequestPtr> out = unsortedSearchRequests();
    // The stable sort keeps searches whose titles differ in case alone in their key order, so the
    // list does not shuffle between calls. The comparison goes by character values, not by the
    // rules of the user's language.
    std::stable_sort(out.begin(), out.end(), [](const RZCSearchRequestPtr& a, const RZCSearchRequestPtr& b) {
        return a->title().compare(b->title(), Qt::CaseInsensitive) < 0;
    });
    return out;
}

// Does not look at the deleted flag; a removed search gives null because its entry no longer holds
// one.
RZCSearchRequestPtr RZCSearchRequestManager::searchRequestForSearchRequestID(const QString& uid) const
{
    const QVariant value = searchRequestDictionary().value(uid);
    return isEntry(value) ? searchOf(value.toMap()) : nullptr;
}

// Looks at the entry alone, so an ID counts as taken even when the entry's search cannot be read.
bool RZCSearchRequestManager::existsAndIsNotDeletedForSearchRequestID(const QString& uid) const
{
    const QVariant value = searchRequestDictionary().value(uid);
    return isEntry(value) && !isDeleted(value.toMap());
}

// Maps a search's ID to its filter's sellers. Searches without a filter or without sellers have no
// key, and the result does not tell whether the sellers are included or excluded.
QVariantMap RZCSearchRequestManager::allExOrIncludedUsersBySearchRequestID() const
{
    QVariantMap out;
    for (const RZCSearchRequestPtr& search : unsortedSearchRequests()) {
        const RZCSearchFilterPtr filter = search->searchFilter();
        if (filter && !filter->sellers().isEmpty())
            out.insert(search->searchRequestID(), filter->sellers());
    }
    return out;
}

// Does nothing without a cloud client.
void RZCSearchRequestManager::retrieveAllSearchRequests()
{
    if (const RZCSynchronizerPtr sync = synchronizer())
        sync->retrieveAllSearchRequestsFromCloud();
}

// Names the store as the sender. weak_from_this() gives null when no shared pointer holds the
// store, where shared_from_this() would throw.
void RZCSearchRequestManager::postChange(const QVariantMap& userInfo)
{
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSynchronizerLocalSearchRequestChanged,
                                                                 weak_from_this().lock(), userInfo);
}
