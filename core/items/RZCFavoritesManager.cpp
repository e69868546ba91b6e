/*
 * Keeps favourites as records in a map by storage key, while the items they refer to live in an
 * item store filed by stage. A change updates the records and the store, then is uploaded where
 * the cloud must learn of it and announced: a notice for the affected key directly, and a general
 * one gathered over 0.1 s. Deleted records can remain in the map, so the queries for live
 * favourites test for them. Stage moves can be collected for 0.3 s and carried out in one pass.
 * Change counts let saving skip a file that is already up to date.
 */
#include "RZCFavoritesManager.h"
#include "RZCServiceSlot.h"

#include "RZCFavoritesServices.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSynchMerger.h>
#include <trading-records/schema/EBayRecords.h>
#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/DamagedFiles.h>
#include <platform/Clock.h>
#include <platform/KeyedArchiver.h>
#include <platform/MainThread.h>

#include <QDir>
#include <algorithm>

namespace {

const QString kEventFavoriteAdded = QStringLiteral("favorite_added");
const QString kEventFavoriteDeleted = QStringLiteral("favorite_deleted");

// The stage a favourite starts in when none is given: won for the key of a transaction, active for
// any other key.
QString defaultStageForKey(const QString& storageKey)
{
    return RZCItemStorage::isStorageKeyTransactionItem(storageKey) ? kRZCItemStageWon : kRZCItemStageActive;
}

// Null while there is no application delegate, so callers must test the result.
std::shared_ptr<RZCAccountManagerProtocol> accountManager()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->accountManager() : nullptr;
}

} // namespace

// The application's preferences (its subclass may answer differently), else
// the shared ones.
RZCPreferencesManagerPtr RZCFavoritesManagerPreferences()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    if (const RZCPreferencesManagerPtr preferences = delegate ? delegate->preferencesManager() : nullptr)
        return preferences;
    return RZCPreferencesManager::sharedInstance();
}

namespace {

} // namespace

RZCFavoritesManager::RZCFavoritesManager() : m_storage(std::make_shared<RZCItemStorage>())
{
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(static_cast<QObject*>(this), MVNSNotificationOperation_ended, nullptr,
                       [this](const qv::Notification& n) { ebayOperationEnded(n.object); });
    center.addObserver(static_cast<QObject*>(this), kRZCSynchronizerDidGetFavoritesNotificationName, nullptr,
                       [this](const qv::Notification& n) { didGetFavoritesNotification(n.userInfo); });
}

RZCFavoritesManager::~RZCFavoritesManager() = default;

// Clears each slot only while this manager occupies it, so another one installed meanwhile stays.
// The calendar slot holds a strong reference, so the manager cannot be destroyed while it is
// installed there; this has to be called first, not left to the destructor. The caller needs its
// own reference, since the slots may hold the last others.
void RZCFavoritesManager::uninstallServices()
{
    if (RZCItemServices::favorites().get() == this)
        RZCItemServices::setFavorites(nullptr);
    if (RZCCalendarServices::favorites().get() == this)
        RZCCalendarServices::setFavorites(nullptr);
}

const QStringList& RZCFavoritesManager::allFavoriteStages()
{
    // This order is also the order of allFavoriteItems(): items of the earlier stages come first.
    static const QStringList stages{kRZCItemStageActive,  kRZCItemStageExpired, kRZCItemStageOutbid,
                                    kRZCItemStageWinning, kRZCItemStageWon,     kRZCItemStageLost};
    return stages;
}

// --- Records ---

void RZCFavoritesManager::setFavoriteDictionary(const QVariantMap& favorites)
{
    // Converts what it can: an unreadable entry is logged and left out without stopping the rest.
    // The overload for records then does the actual replacing.
    RZCSynchableMap records;
    for (auto it = favorites.begin(); it != favorites.end(); ++it) {
        if (const RZCSynchablePtr record = RZCSynchable::fromVariant(it.value()))
            records.insert(it.key(), record);
        else
            MVLog("favourite %@ is neither a record nor a dictionary; left out", it.key());
    }
    setFavoriteDictionary(records);
}

// Replaces the whole map. Null records are dropped, records without a stage get the default one,
// and live records without a stored item get a placeholder. The records are shared with the
// caller's map, not copied, so a stage filled in here shows there too.
void RZCFavoritesManager::setFavoriteDictionary(const RZCSynchableMap& favorites)
{
    QV_ASSERT_MAIN_THREAD();
    // Also the map itself again: its records may have changed in place.
    noteRecordsChanged();
    // Built aside because favorites may be m_favoriteDictionary itself, as
    // handleStageMovingTimer() passes it; the member is replaced only after the loop over it has
    // ended.
    RZCSynchableMap working;
    for (auto it = favorites.begin(); it != favorites.end(); ++it) {
        const QString& key = it.key();
        const RZCSynchablePtr& record = it.value();
        if (!record)
            continue;
        working.insert(key, record);
        if (!record->hasPayloadValue(kRZCSynchronizerKeyStage)) {
            record->setPayloadValue(kRZCSynchronizerKeyStage, defaultStageForKey(key));
            // Sees the favourites as they were before this call.
            checkStageForStorageKey(key);
        }
        // The item queries read the store and not the map, so a live favourite needs an item there
        // to appear. A deleted record gets none, because the placeholder would list it under its
        // stage again.
        if (!record->isDeleted() && !m_storage->databaseItemWithStorageKey(key))
            storePlaceholderFor(key, record);
    }
    m_favoriteDictionary = working;
    sendFavoritesManagerFavoritesDidChangeLater();
}

// Gives a favourite known only by its record an item to show, with the key, the title if the
// record has one, and the record's stage.
void RZCFavoritesManager::storePlaceholderFor(const QString& key, const RZCSynchablePtr& record)
{
    auto placeholder = std::make_shared<RZCItem>();
    placeholder->setStorageKey(key);
    if (record->hasPayloadValue(kRZCSynchronizerKeyTitle))
        placeholder->setTitle(record->payloadValue(kRZCSynchronizerKeyTitle).toString());
    QString stage = record->payloadValue(kRZCSynchronizerKeyStage).toString();
    // A record can hold a stage that is empty; setFavoriteDictionary() fills in only a missing
    // one.
    if (stage.isEmpty())
        stage = kRZCItemStageActive;
    m_storage->storeItem(placeholder, stage, QString(), QString(), true);
}

// --- Adding, removing, moving ---

void RZCFavoritesManager::addFavoriteWithItem(const RZCItemPtr& item, const QString& accountID)
{
    addFavoriteWithItem(item, accountID, QStringLiteral(""));
}

// Stores the item if needed, puts the record into the map, then uploads and announces it. The item
// comes first, so that setFavoriteDictionary() finds it and makes no placeholder for the key.
void RZCFavoritesManager::addFavoriteWithItem(const RZCItemPtr& item, const QString& accountID,
                                              const QString& ebayname)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(item, "item");
    QV_ASSERT_PARAM(!ebayname.isNull(), "ebayname");
    const QString key = item->storageKey();
    const QString stage = defaultStageForKey(key);
    // An item already stored is left as it is, and the account's user name is looked up only when
    // it will be stored with the item.
    if (!m_storage->databaseItemWithStorageKey(key)) {
        const auto accounts = accountManager();
        const QString username = accounts ? accounts->ebayUserIDForAccountID(accountID) : QString();
        // Filed under its own stage at once, so a purchase never shows as running.
        m_storage->storeItem(item, stage, accountID, username, false);
    }
    const RZCSynchablePtr favorite =
        RZCSynchMerger::favoriteWithItem(item, key, stage, ebayname, qv::now(), false, false);
    setFavoriteDictionary(
        RZCSynchMerger::favoritesByAddingFavorite(favorite, item, *m_storage, m_favoriteDictionary));
    upload({favorite});
    // Posted after the map was replaced, so an observer that asks about this key sees the new
    // state.
    postStageChange(key);
    recordEvent(kEventFavoriteAdded);
}

// Makes a favourite from a bare item ID and returns its item for the caller to fill. The result is
// null when the ID already is a live favourite, so callers must test it. Unlike
// addFavoriteWithItem(), it uploads nothing and records no event.
RZCItemPtr RZCFavoritesManager::addFavoriteWithItemID(const QString& itemID)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(!itemID.isEmpty(), "itemID");
    if (isItemWithStorageKeyFavorite(itemID))
        return nullptr;
    const auto favorite = std::make_shared<RZCSynchable>(
        itemID, qv::now(), false, QVariantMap{{kRZCSynchronizerKeyStage, kRZCItemStageActive}});
    auto placeholder = std::make_shared<RZCItem>();
    placeholder->setItemID(itemID);
    const auto preferences = RZCFavoritesManagerPreferences();
    placeholder->setSite(QString::number(preferences ? preferences->defaultSiteID() : 0));
    // The caller fills the returned item with the details: it must be the
    // one the store holds, also where a removed favourite left its item.
    m_storage->insertItemIntoDatabase(placeholder, itemID);
    m_storage->storeItem(placeholder, kRZCItemStageActive, QString(), QString(), false);
    RZCSynchableMap favorites = m_favoriteDictionary;
    // A deleted record passes the test at the top; inserting under the same key replaces it with
    // the live one.
    favorites.insert(itemID, favorite);
    setFavoriteDictionary(favorites);
    postStageChange(itemID);
    return placeholder;
}

// Refreshes the stored item of a live favourite from a downloaded record. It adds nothing: a null
// record, an empty ID, an item that is no favourite and one that is not stored are all ignored.
void RZCFavoritesManager::updateFavoriteItemWithEBayItemType(const std::shared_ptr<EBayItemType>& record,
                                                             const QString& accountID,
                                                             const QString& accountUsername)
{
    QV_ASSERT_MAIN_THREAD();
    const QString itemID = record ? record->itemID() : QString();
    if (itemID.isEmpty() || !isItemWithStorageKeyFavorite(itemID) || !m_storage->databaseItemWithStorageKey(itemID))
        return;
    // No stage: the favourite's stage stays the record's business.
    m_storage->storeEBayItemType(record, QString(), accountID, accountUsername, false);
}

void RZCFavoritesManager::addFavoritesWithSynchables(const QList<RZCSynchablePtr>& synchables)
{
    QV_ASSERT_MAIN_THREAD();
    for (const RZCSynchablePtr& favorite : synchables) {
        QV_ASSERT_PARAM(favorite, "synchable");
        // Required here because setFavoriteDictionary() would otherwise quietly file the record
        // under a default stage.
        QV_ASSERT_TEXT(favorite->hasPayloadValue(kRZCSynchronizerKeyStage),
                       QStringLiteral("synchable must have a stage!"));
        auto placeholder = std::make_shared<RZCItem>();
        placeholder->setItemID(favorite->key());
        if (favorite->hasPayloadValue(kRZCSynchronizerKeyTitle))
            placeholder->setTitle(favorite->payloadValue(kRZCSynchronizerKeyTitle).toString());
        // Each pass builds on the map the pass before it installed, so earlier additions are kept.
        setFavoriteDictionary(RZCSynchMerger::favoritesByAddingFavorite(favorite, placeholder, *m_storage,
                                                                        m_favoriteDictionary));
        postStageChange(favorite->key());
    }
    // One upload for the whole list, after all records are in the map; an empty list sends
    // nothing.
    upload(synchables);
}

// Changes the stage in the record and in the item store at once. Both must agree, since
// allFavoritesWithStage() reads the records while runningFavoritesItems() reads the store. Nothing
// is uploaded here; handleStageMovingTimer() does that for the keys marked for it.
void RZCFavoritesManager::moveFavoriteWithStorageKey(const QString& storageKey, const QString& stage)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(!storageKey.isEmpty(), "storageKey");
    QV_ASSERT_PARAM(!stage.isEmpty(), "stage");
    // Without a record the stored items still move and the notice still goes out.
    if (const RZCSynchablePtr favorite = record(storageKey)) {
        favorite->setPayloadValue(kRZCSynchronizerKeyStage, stage);
        favorite->setTimestamp(qv::now());
        noteRecordsChanged();
    }
    m_storage->moveItemsForStorageKey(storageKey, stage);
    postStageChange(storageKey);
}

// Collects moves so that a burst of them is handled in one pass. The first call starts the timer
// and later ones only add to the map, without extending the wait. Timer and map exist together or
// not at all, which the assertions check.
void RZCFavoritesManager::scheduleMovingFavoriteWithStorageKey(const QString& storageKey, const QString& stage)
{
    QV_ASSERT_MAIN_THREAD();
    QV_ASSERT_PARAM(!storageKey.isEmpty(), "storageKey");
    QV_ASSERT_PARAM(!stage.isEmpty(), "stage");
    if (!m_stageMovingTimer) {
        QV_ASSERT_TEXT(!m_stageForItemIDtoMoveTo,
                       QStringLiteral("there should be no stageForItemIDtoMoveTo when there is no timer"));
        m_stageMovingTimer = qv::Timer::singleShot(0.3, this, [this] { handleStageMovingTimer(); });
        m_stageForItemIDtoMoveTo.emplace();
    }
    QV_ASSERT_TEXT(m_stageForItemIDtoMoveTo.has_value(),
                   QStringLiteral("there should be a stageForItemIDtoMoveTo when there is a timer"));
    // The last stage given for a key wins: "Outbid" and then "Winning" within the 0.3 s make a
    // single move to "Winning".
    m_stageForItemIDtoMoveTo->insert(storageKey, stage);
}

void RZCFavoritesManager::handleStageMovingTimer()
{
    QV_ASSERT_MAIN_THREAD();
    // Copied, and timer and map cleared, before anything moves: each move posts a notification,
    // and a move scheduled in answer to it must start a new timer and not change the map being
    // walked.
    const QMap<QString, QString> pending = m_stageForItemIDtoMoveTo.value_or(QMap<QString, QString>());
    m_stageMovingTimer = nullptr;
    m_stageForItemIDtoMoveTo.reset();
    const double interval = deleteTimeInterval();
    QList<RZCSynchablePtr> uploads;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        moveFavoriteWithStorageKey(it.key(), it.value());
        const RZCSynchablePtr favorite = record(it.key());
        // A negative interval turns the deletion of expired favourites off.
        if (interval >= 0 && favorite)
            deleteExpiredFavorite(favorite, interval);
        // remove() comes first in the condition, so the mark is cleared even when no record exists
        // for the key.
        if (m_uploadAfterMove.remove(it.key()) && favorite)
            uploads.append(favorite);
    }
    upload(uploads);
    // The moves changed records in place. Setting the same map again fills in missing placeholders
    // and schedules the general notice once for all of them.
    setFavoriteDictionary(m_favoriteDictionary);
}

void RZCFavoritesManager::markFavoriteAsHavingTransactionWithItemID(const QString& itemID)
{
    QV_ASSERT_MAIN_THREAD();
    const RZCSynchablePtr favorite = record(itemID);
    // A favourite already marked is left alone, so repeated calls cause no new timestamp and no
    // further upload.
    if (!favorite || favorite->payloadValue(kRZCSynchronizerKeyHasTransaction).toBool())
        return;
    favorite->setPayloadValue(kRZCSynchronizerKeyHasTransaction, true);
    // A change like any other: newer than the cloud's copy, and sent.
    favorite->setTimestamp(qv::now());
    noteRecordsChanged();
    upload({favorite});
}

// Takes the item out of the buying stages and marks the favourite as deleted. The deletion is
// uploaded as a tombstone so that the cloud learns of it. Without a tombstone there is nothing to
// upload or record, but the item has still left the stages and both notices are sent.
void RZCFavoritesManager::removeFavoriteWithStorageKey(const QString& storageKey)
{
    QV_ASSERT_MAIN_THREAD();
    m_storage->removeStorageKeyFromMyEBayBuyingStages(storageKey);
    RZCSynchablePtr tombstone;
    RZCSynchMerger::favoritesByRemovingFavoriteForStorageKey(storageKey, m_favoriteDictionary, tombstone);
    if (tombstone)
        noteRecordsChanged();
    sendFavoritesManagerFavoritesDidChangeLater();
    if (tombstone)
        upload({tombstone});
    postStageChange(storageKey);
    if (tombstone)
        recordEvent(kEventFavoriteDeleted);
}

// Touches the item store only: the favourite's record stays as it is, and nothing is uploaded or
// announced.
void RZCFavoritesManager::removeItemWithStorageKeyFromStorage(const QString& storageKey)
{
    QV_ASSERT_MAIN_THREAD();
    m_storage->removeStorageKeyFromMyEBayBuyingStages(storageKey);
}

// --- The file ---

QString RZCFavoritesManager::favoritesFilepath() const
{
    QV_ASSERT_TEXT(!m_documentsDirectory.isEmpty(),
                   QStringLiteral("documentsDirectory needed for loading or saving"));
    return QDir(m_documentsDirectory).filePath(kRZCFavoritesFilename);
}

// Merges the file's favourites into those already held; where both have a key, the file's record
// wins. The documents directory must be set before.
void RZCFavoritesManager::loadFavouritesFromTheFilesystem()
{
    QV_ASSERT_MAIN_THREAD();
    const QString path = favoritesFilepath();
    const qv::StoreFile::Loaded loaded = m_file.load(path);
    if (!loaded.damage.isEmpty())
        MVLog("The favourites file %@ could not be read (%@); it was moved to %@ and no favourites were "
              "loaded from it",
              path, loaded.damage, loaded.aside);
    // With nothing read, the favourites held so far stay untouched.
    if (!loaded.root)
        return;
    const QVariant& root = *loaded.root;
    RZCSynchableMap working = m_favoriteDictionary;
    // The records then are the file's as they stand when nothing was
    // merged into favourites already held, nothing skipped and nothing
    // completed: the file need not be written again for them.
    bool asInFile = working.isEmpty() && m_changes == m_changesInFile;
    const QVariantMap entries = root.toMap();
    qint64 skipped = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const RZCSynchablePtr favorite = RZCSynchable::fromVariant(it.value());
        if (it.key().isEmpty() || !favorite) {
            ++skipped;
            asInFile = false;
            continue;
        }
        // Such a record differs from the file once it is in use: a missing key or stage is filled
        // in, so the file no longer counts as current.
        if (favorite->key().isEmpty() || favorite->key() != it.key() ||
            !favorite->hasPayloadValue(kRZCSynchronizerKeyStage))
            asInFile = false;
        if (favorite->key().isEmpty())
            favorite->setKey(it.key());
        working.insert(it.key(), favorite);
    }
    if (skipped > 0)
        MVLog("The favourites file %@ held %ld entries that are no favourites; they were skipped", path,
              skipped);
    setFavoriteDictionary(working);
    // Taken after setFavoriteDictionary(), which itself notes a change; taken earlier, the count
    // would be behind and the next save would write the same content again.
    if (asInFile)
        m_changesInFile = m_changes;
}

// Writes all records, the deleted ones included, so that a deletion outlasts a restart. True means
// the file holds the current favourites, whether or not it had to be written.
bool RZCFavoritesManager::saveFavouritesToTheFilesystem()
{
    QV_ASSERT_MAIN_THREAD();
    // This call does the work now, so a save still pending is dropped.
    m_saveSoon.cancel();
    const QString path = favoritesFilepath();
    // Both tests are needed: unchanged records are still written again when the file on disk is no
    // longer the one last seen.
    if (m_changes == m_changesInFile && m_file.isAsLastSeen(path))
        return true;
    // Noted before the content is gathered, so a change made after this point still counts as
    // unsaved.
    const quint64 changes = m_changes;
    QVariantMap root;
    for (auto it = m_favoriteDictionary.begin(); it != m_favoriteDictionary.end(); ++it) {
        if (it.value())
            root.insert(it.key(), it.value()->dictionary());
    }
    qv::Error error;
    if (!m_file.write(root, path, &error)) {
        MVLog("The favourites could not be written to %@: %@", path, error.description());
        // The count for the file stays as it was, so the next save tries again.
        return false;
    }
    m_changesInFile = changes;
    return true;
}

// --- Notices and neighbours ---

void RZCFavoritesManager::sendFavoritesManagerFavoritesDidChangeLater()
{
    // The first call starts the 0.1 s timer and further calls until it fires join it: ten changes
    // in a burst give one notice.
    if (m_needsToSendDidChangeNotification)
        return;
    m_needsToSendDidChangeNotification = true;
    qv::Timer::singleShot(0.1, this, [this] { sendFavoritesManagerFavoritesDidChangeNow(); });
}

void RZCFavoritesManager::sendFavoritesManagerFavoritesDidChangeNow()
{
    // After a direct call has already sent the notice, the timer finds the flag cleared and sends
    // no second one.
    if (!m_needsToSendDidChangeNotification)
        return;
    // Cleared before posting, so an observer that changes favourites in answer gets a new notice
    // scheduled.
    m_needsToSendDidChangeNotification = false;
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCFavoritesManagerFavoritesDidChange,
                                                                 shared_from_this());
}

void RZCFavoritesManager::postStageChange(const QString& storageKey)
{
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCFavoritesManagerFavoriteDidChangeStage, std::make_shared<RZCFavoriteStorageKeyObject>(storageKey));
}

void RZCFavoritesManager::upload(const QList<RZCSynchablePtr>& favorites)
{
    // Returns before looking at the slot, so an empty list never reports a missing synchronizer.
    if (favorites.isEmpty())
        return;
    if (const auto synchronizer = RZCFavoritesServices::synchronizer())
        synchronizer->bulkTransferFavoritesToCloud(favorites);
    else
        RZCServiceSlotIsEmpty("RZCFavoritesServices::synchronizer");
}

void RZCFavoritesManager::recordEvent(const QString& name)
{
    // Analytics are optional: without them the event is dropped silently, while upload() reports
    // its empty slot.
    if (const auto analytics = RZCFavoritesServices::analytics())
        analytics->recordEvent(name);
}

void RZCFavoritesManager::scheduleCheck(const QString& storageKey)
{
    // The key is captured by value because the caller's string may be gone when the timer fires.
    qv::Timer::singleShot(0.1, this, [this, storageKey] { checkStageForStorageKey(storageKey); });
}

void RZCFavoritesManager::scheduleRemoval(const QString& storageKey)
{
    // By value for the same reason as in scheduleCheck().
    qv::Timer::singleShot(0.1, this, [this, storageKey] { removeFavoriteWithStorageKey(storageKey); });
}

// --- Queries ---

QList<RZCItemPtr> RZCFavoritesManager::favoriteItemsForStages(const QStringList& stages) const
{
    // Joins the stages in the order given. An item filed under several of them appears once, at
    // its first place; sameness is judged by the object's address, not by its key.
    QList<RZCItemPtr> result;
    QSet<const RZCItem*> seen;
    for (const QString& stage : stages) {
        for (const RZCItemPtr& item : m_storage->allItemsWithStage(stage)) {
            if (item && !seen.contains(item.get())) {
                seen.insert(item.get());
                result.append(item);
            }
        }
    }
    return result;
}

QList<RZCItemPtr> RZCFavoritesManager::runningFavoritesItems() const
{
    return favoriteItemsForStages({kRZCItemStageActive, kRZCItemStageWinning, kRZCItemStageOutbid});
}

QList<RZCItemPtr> RZCFavoritesManager::allFavoriteItems() const
{
    return favoriteItemsForStages(allFavoriteStages());
}

// Selects by the stage in the records, not by the item store, so it also finds favourites whose
// item is not stored.
QList<RZCSynchablePtr> RZCFavoritesManager::unsortedFavoritesWithStage(const QString& stage) const
{
    QList<RZCSynchablePtr> result;
    for (const RZCSynchablePtr& favorite : m_favoriteDictionary) {
        if (favorite && !favorite->isDeleted() &&
            favorite->payloadValue(kRZCSynchronizerKeyStage).toString() == stage)
            result.append(favorite);
    }
    return result;
}

QList<RZCSynchablePtr> RZCFavoritesManager::unsortedFavorites() const
{
    QList<RZCSynchablePtr> result;
    for (const RZCSynchablePtr& favorite : m_favoriteDictionary) {
        if (favorite && !favorite->isDeleted())
            result.append(favorite);
    }
    return result;
}

// Expiry as seconds since the start of 2001 in UTC: 00:01:30 on that day gives 90. A null record,
// a missing or invalid date, and a value of another type, such as a date kept as text, give 0.
double RZCFavoritesManager::expireDateTimeIntervalSinceReferenceDateForSynchable(const RZCSynchablePtr& synchable)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QVariant expire = synchable ? synchable->payloadValue(kRZCSynchronizerKeyExpireDate) : QVariant();
    const QDateTime date = expire.typeId() == QMetaType::QDateTime ? expire.toDateTime() : QDateTime();
    return date.isValid() ? reference.msecsTo(date) / 1000.0 : 0;
}

QList<RZCSynchablePtr> RZCFavoritesManager::allFavoritesWithStage(const QString& stage) const
{
    QList<RZCSynchablePtr> result = unsortedFavoritesWithStage(stage);
    // Ended favourites are listed latest first, running ones soonest first. One without a date
    // counts as 0, so it comes after the dated ones among the ended and before them among the
    // running.
    const bool ended = RZCItemStorage::isExpiredStage(stage);
    std::stable_sort(result.begin(), result.end(), [ended](const RZCSynchablePtr& a, const RZCSynchablePtr& b) {
        const double ea = expireDateTimeIntervalSinceReferenceDateForSynchable(a);
        const double eb = expireDateTimeIntervalSinceReferenceDateForSynchable(b);
        return ended ? ea > eb : ea < eb;
    });
    return result;
}

QString RZCFavoritesManager::stageForStorageKey(const QString& storageKey) const
{
    const RZCSynchablePtr favorite = record(storageKey);
    // Deleted records are not filtered out here, so a removed favourite can still answer with its
    // stage.
    return favorite ? favorite->payloadValue(kRZCSynchronizerKeyStage).toString() : QString();
}

QList<RZCItemPtr> RZCFavoritesManager::allFavoriteItemsWithStage(const QString& stage)
{
    QV_ASSERT_MAIN_THREAD();
    // A list of its own, so that stage checks in the loop cannot disturb a walk over the map.
    const QList<RZCSynchablePtr> favorites = allFavoritesWithStage(stage);
    QList<RZCItemPtr> result;
    for (const RZCSynchablePtr& favorite : favorites) {
        const QString key = favorite->key();
        checkStageForStorageKey(key);
        RZCItemPtr item = m_storage->databaseItemWithStorageKey(key);
        // No stored item: one is made up from the record's key, title and expiry date. It is
        // returned only and not put into the store.
        if (!item) {
            item = std::make_shared<RZCItem>();
            item->setItemID(RZCItemStorage::itemIDFromStorageKey(key));
            if (favorite->hasPayloadValue(kRZCSynchronizerKeyTitle))
                item->setTitle(favorite->payloadValue(kRZCSynchronizerKeyTitle).toString());
            item->setEndTime(favorite->payloadValue(kRZCSynchronizerKeyExpireDate).toDateTime());
        }
        result.append(item);
    }
    return result;
}

bool RZCFavoritesManager::isItemWithStorageKeyFavorite(const QString& storageKey) const
{
    const RZCSynchablePtr favorite = record(storageKey);
    return favorite && !favorite->isDeleted();
}

bool RZCFavoritesManager::isItemFavorite(const RZCItem& item) const
{
    return isItemWithStorageKeyFavorite(item.storageKey());
}

// Uses the item ID as the storage key, so it finds favourites kept under the bare ID.
bool RZCFavoritesManager::isItemWithItemIDFavorite(const QString& itemID) const
{
    return isItemWithStorageKeyFavorite(itemID);
}

bool RZCFavoritesManager::isItemWithItemIDFavorite(const QString& itemID, QString* fuzzyMatch) const
{
    // An exact match leaves fuzzyMatch untouched; it is set only when another key was found in
    // place of itemID.
    if (isItemWithStorageKeyFavorite(itemID))
        return true;
    if (!fuzzyMatch || itemID.isNull())
        return false;
    const QString prefix = RZCItem::itemIDFromStorageKey(itemID);
    if (isItemWithStorageKeyFavorite(prefix)) {
        *fuzzyMatch = prefix;
        return true;
    }
    for (auto it = m_favoriteDictionary.begin(); it != m_favoriteDictionary.end(); ++it) {
        if (it.key().startsWith(prefix)) {
            *fuzzyMatch = it.key();
            return true;
        }
    }
    return false;
}

bool RZCFavoritesManager::isItemWithKeyFromMyEbayBuying(const QString& storageKey) const
{
    const RZCSynchablePtr favorite = record(storageKey);
    return favorite && favorite->payloadValue(kRZCSynchronizerKeyMyEbayBuying).toBool();
}

bool RZCFavoritesManager::isItemFromMyEbayBuying(const RZCItem& item) const
{
    return isItemWithKeyFromMyEbayBuying(item.storageKey());
}

QString RZCFavoritesManager::ebaynameForItem(const RZCItem& item) const
{
    const RZCSynchablePtr favorite = record(item.storageKey());
    return favorite ? favorite->payloadValue(kRZCSynchronizerKeyEbayname).toString() : QString();
}

// Sets a flag on the record without a new timestamp or an upload, unlike
// markFavoriteAsHavingTransactionWithItemID(). A key without a record is ignored.
void RZCFavoritesManager::setFromMyEbayBuying(bool fromMyEbayBuying, const QString& storageKey)
{
    if (const RZCSynchablePtr favorite = record(storageKey)) {
        favorite->setPayloadValue(kRZCSynchronizerKeyMyEbayBuying, fromMyEbayBuying);
        noteRecordsChanged();
    }
}

void RZCFavoritesManager::setFromMyEbayBuying(bool fromMyEbayBuying, const RZCItem& item)
{
    setFromMyEbayBuying(fromMyEbayBuying, item.storageKey());
}

std::optional<float> RZCFavoritesManager::myHighestBidForFavorite(const RZCItem& item) const
{
    // The bid comes from the stored item, while the item passed in supplies the storage key and
    // the account to ask for. No stored item or no preferred account gives no value, which is
    // different from a bid of 0.
    const RZCItemPtr stored = m_storage->databaseItemWithStorageKey(item.storageKey());
    const QString accountID = item.preferredAccountID();
    if (!stored || accountID.isEmpty())
        return std::nullopt;
    return stored->maximumBidForAccountID(accountID);
}
