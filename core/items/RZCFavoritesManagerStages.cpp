// The favourites' stage checks against fresh eBay answers, the deletion of
// expired favourites, and the merges of the My eBay lists and of the cloud.
#include "RZCFavoritesManager.h"
#include "RZCServiceSlot.h"
#include "RZCFavoritesServices.h"

#include <MVKit/MVLog.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCOperationItem.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>
#include <core/searches/RZCSynchMerger.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <trading-records/schema/EBayRecords.h>

#include <typeinfo>

namespace {

// The context of the item-detail retriever's GetMultipleItems calls, and of
// the GetItem calls.
const QString kGetMultipleItemsContext = QStringLiteral("kRZCItemDetailsRetrieverGetMultipleItemsContext");
const QString kGetItemOperationContext = QStringLiteral("RZCGetItemOperation");

// Uploads of one cloud merge go in slices of this size.
constexpr qsizetype kCloudUploadBatch = 20;

// Gives an invalid date when the key is absent or holds another type, such as text, so callers
// must test isValid() before comparing or adding to it.
QDateTime payloadDate(const RZCSynchablePtr& favorite, const QString& key)
{
    const QVariant value = favorite->payloadValue(key);
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// The two stages of a bid on a listing that still runs. They alone can end as Won or Lost in
// updatedStage; another stage there ends as Expired.
bool isRunningBidStage(const QString& stage)
{
    return stage == kRZCItemStageOutbid || stage == kRZCItemStageWinning;
}

} // namespace

// --- Operation ends ---

void RZCFavoritesManager::ebayOperationEnded(const qv::ObjectPtr& operation)
{
    QV_ASSERT_MAIN_THREAD();
    // A Shopping operation is a generic eBay operation too: test it first.
    if (const auto shopping = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(operation)) {
        // A Shopping operation with another context does not stop here; it falls through to the
        // generic tests below.
        if (shopping->context() == kGetMultipleItemsContext) {
            // Failed or not: what the items show now is worth a check.
            const RZCOperationItemList items =
                RZCOperationItemListFromVariant(shopping->userInfo().value(kRZCOperationUserInfoItemsKey));
            // The bare item ID serves as the storage key. Checks are scheduled instead of run
            // here, so a long answer does not check its items one after another inside this call.
            for (const RZCOperationItemPtr& item : items) {
                if (item && !item->itemID().isEmpty())
                    scheduleCheck(item->itemID());
            }
            return;
        }
    }
    const auto generic = std::dynamic_pointer_cast<RZCGenericEbayOperation>(operation);
    if (!generic)
        return;
    const RZCErrorEnvelopePtr envelope = generic->errorEnvelope();
    // From here on a failed operation is ignored, unlike the GetMultipleItems branch above, which
    // schedules its checks whatever the outcome.
    if (envelope && envelope->hasError())
        return;
    const auto& ended = *generic;
    // The exact class is compared, through a reference so that typeid sees the object's real type.
    // A subclass of the block operation therefore goes on to the My eBay test below, where a
    // dynamic cast would have caught it here.
    if (typeid(ended) == typeid(RZCTradingAPIBlockOperation)) {
        const auto trading = std::static_pointer_cast<RZCTradingAPIBlockOperation>(generic);
        if (trading->context() == kGetItemOperationContext)
            handleGetItemSucceededOperation(operation);
        // A plain block operation with a different context ends here too and is never offered to
        // the My eBay refresh.
        return;
    }
    // Filled in by the refresh service when it recognises the operation; read only after it
    // answered true.
    QString accountID;
    const auto refresh = RZCFavoritesServices::myEbayRefresh();
    if (!refresh)
        RZCServiceSlotIsEmpty("RZCFavoritesServices::myEbayRefresh");
    if (refresh && refresh->isSuccessfulGetMyEBayBuyingOperation(operation, &accountID))
        handleGetMyEbayBuyingOperationEndedForAccountID(accountID);
}

// Walks from operation to response to item, and a wrong type or a null at one step leaves the item
// ID empty, which ends the call without a check. An ID that has no record is ignored as well.
void RZCFavoritesManager::handleGetItemSucceededOperation(const qv::ObjectPtr& operation)
{
    const auto trading = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(operation);
    const auto response =
        trading ? std::dynamic_pointer_cast<EBayGetItemResponseType>(trading->response()) : nullptr;
    const auto item = response ? response->item() : nullptr;
    const QString itemID = item ? item->itemID() : QString();
    if (!itemID.isEmpty() && m_favoriteDictionary.contains(itemID))
        scheduleCheck(itemID);
}

// --- The stage check ---

void RZCFavoritesManager::checkStageForStorageKey(const QString& storageKey)
{
    QV_ASSERT_MAIN_THREAD();
    const RZCSynchablePtr favorite = record(storageKey);
    if (!favorite)
        return;
    // Read once, so the sold-out test, the new timestamps and the time left are all measured from
    // the same instant.
    const QDateTime now = qv::now();
    QDateTime expire = payloadDate(favorite, kRZCSynchronizerKeyExpireDate);
    const RZCItemPtr item = m_storage->databaseItemWithStorageKey(storageKey);
    const QString highBidder = item ? item->highBidderID() : QString();
    // Two empty values mean different things below: no high bidder means nobody is known to lead,
    // while a high bidder without an account means somebody else leads.
    const QString highBidderAccount =
        item && !highBidder.isEmpty() ? item->accountIDForHighBidderID(highBidder) : QString();
    const bool transaction = RZCItemStorage::isStorageKeyTransactionItem(storageKey);
    bool changed = false;

    // The favourite belongs to the account that is winning it.
    if (!highBidder.isEmpty() && !highBidderAccount.isEmpty() &&
        favorite->payloadValue(kRZCSynchronizerKeyEbayname).toString() != highBidder) {
        // For example, a record under one of the user's names moves to the other name once that
        // one is the high bidder. The account must be known, so a stranger's name is never written
        // here.
        favorite->setPayloadValue(kRZCSynchronizerKeyEbayname, highBidder);
        favorite->setTimestamp(now);
        changed = true;
        noteRecordsChanged();
    }

    const QDateTime endTime = item ? item->endTime() : QDateTime();
    if (endTime.isValid()) {
        // Sold out (a fixed-price listing with nothing left): ended a moment
        // ago, whatever the listing's end says.
        if (!transaction && item->isSoldOut() && expire.isValid() && expire > now) {
            // Five seconds in the past makes the time left -5000 ms, so the ended branch below is
            // taken in this same check. The test for an end still ahead keeps later checks from
            // moving the end again.
            expire = now.addSecs(-5);
            favorite->setPayloadValue(kRZCSynchronizerKeyExpireDate, expire);
            item->setEndTime(expire);
            noteRecordsChanged();
        }
        // Read again because the sold-out step may have rewritten the item's end, while endTime
        // still holds the old one. After that step both ends agree and the block below is skipped;
        // comparing with endTime would bring the listing's original end back.
        const QDateTime current = item->endTime();
        // Differences of up to a second are tolerated: ends 400 ms apart leave the record alone,
        // ends 2 s apart replace its date and renew its timestamp.
        if (!expire.isValid() || qAbs(expire.msecsTo(current)) > 1000) {
            expire = endTime;
            favorite->setPayloadValue(kRZCSynchronizerKeyExpireDate, endTime);
            favorite->setTimestamp(now);
            changed = true;
            noteRecordsChanged();
        }
    }

    const QString oldStage = favorite->payloadValue(kRZCSynchronizerKeyStage).toString();
    // Without a valid end the time left is 0, which matches neither branch below, so time alone
    // never changes the stage of such a record.
    const qint64 msecsLeft = expire.isValid() ? now.msecsTo(expire) : 0;
    QString stage = oldStage;
    // A favourite already in an ended stage skips this call, which matters because updatedStage
    // also queues My eBay refreshes.
    if (msecsLeft < 0 && !RZCItemStorage::isExpiredStage(oldStage)) {
        stage = updatedStage(oldStage, item, highBidder, highBidderAccount);
    } else if (msecsLeft > 0) {
        // An Expired favourite whose end now lies ahead becomes Active again. Outbid and Winning
        // follow the current high bidder, and keep their stage when none is known; an Active
        // favourite is not turned into a bid stage here.
        if (oldStage == kRZCItemStageExpired)
            stage = kRZCItemStageActive;
        else if (isRunningBidStage(oldStage) && !highBidder.isEmpty())
            stage = highBidderAccount.isEmpty() ? kRZCItemStageOutbid : kRZCItemStageWinning;
    }
    if (transaction)
        stage = kRZCItemStageWon;
    // A purchase is won, whoever the listing names as its last buyer or
    // bidder: it never becomes an outbid or a loss.
    const bool bought = favorite->payloadValue(kRZCSynchronizerKeyHasTransaction).toBool();
    // Runs after the bid logic so that it has the last word: a bought item that was Outbid and
    // ended with a stranger leading comes out as Lost above and is turned into Won here.
    if (bought && (stage == kRZCItemStageOutbid || stage == kRZCItemStageLost))
        stage = kRZCItemStageWon;

    if (bought && endTime.isValid() &&
        stage == kRZCItemStageExpired) {
        // Reached, for example, by a bought favourite that was Active when its listing ended. It
        // leaves the list instead of moving to Expired.
        scheduleRemoval(storageKey);
        // Returns before the move and the upload below, so no stage move is queued for a record
        // about to be removed.
        return;
    }
    if (stage == oldStage) {
        // A negative interval means that nothing is to be deleted; the check then goes on to the
        // upload below.
        const double interval = deleteTimeInterval();
        if (interval >= 0) {
            // The changed record keeps its new time for the next cloud merge.
            deleteExpiredFavorite(favorite, interval);
            return;
        }
    } else {
        // Joins the delayed batch, so the record still holds its old stage when this method
        // returns.
        scheduleMovingFavoriteWithStorageKey(storageKey, stage);
    }
    if (changed) {
        // Sent once the move is applied, so the cloud gets the new stage.
        if (stage != oldStage)
            m_uploadAfterMove.insert(storageKey);
        else
            upload({favorite});
    }
}

// A known high bidder decides: one of the user's accounts gives Won, a stranger gives Lost. With
// no bidder known the last stage stands in for the result, so Winning becomes Won and Outbid
// becomes Lost.
QString RZCFavoritesManager::updatedStage(const QString& stage, const RZCItemPtr& item,
                                          const QString& highBidderID, const QString& highestBidderAccountID)
{
    if (!isRunningBidStage(stage))
        return kRZCItemStageExpired;
    QString result;
    if (!highBidderID.isEmpty())
        result = highestBidderAccountID.isEmpty() ? kRZCItemStageLost : kRZCItemStageWon;
    else
        result = stage == kRZCItemStageOutbid ? kRZCItemStageLost : kRZCItemStageWon;
    // The My eBay lists then show the purchase or the loss.
    if (!highestBidderAccountID.isEmpty()) {
        // With a winning account known, one refresh is enough.
        retrieveFavoritesFromMyEbayForAccountID(highestBidderAccountID);
    } else if (item) {
        // Otherwise each account with a maximum bid on the item is refreshed, since any of them
        // may list the loss. Without an item there are no bids to go by and nothing is queued.
        for (const QString& accountID : item->maximumBidAccountIDs())
            retrieveFavoritesFromMyEbayForAccountID(accountID);
    }
    return result;
}

// --- Expiry deletion ---

double RZCFavoritesManager::deleteTimeInterval()
{
    const auto preferences = RZCFavoritesManagerPreferences();
    if (!preferences)
        return -1;
    const qint64 days = preferences->deleteExpiredWatchedItems();
    // In seconds: 7 days give 604800, and 0 days give 0, so an expired favourite may go at the
    // first check after its end.
    return days == -1 ? 120.0 : double(days) * 86400.0;
}

void RZCFavoritesManager::deleteExpiredFavorite(const RZCSynchablePtr& favorite, double deleteTimeInterval)
{
    // Tombstones are already removed, and favourites in stages such as Won or Lost are kept
    // however old they are.
    if (!favorite || favorite->isDeleted() ||
        favorite->payloadValue(kRZCSynchronizerKeyStage).toString() != kRZCItemStageExpired)
        return;
    const RZCItemPtr item = m_storage->databaseItemWithStorageKey(favorite->key());
    const QDateTime expire = payloadDate(favorite, kRZCSynchronizerKeyExpireDate);
    // The item must know its end as well as the record, so a favourite whose item has no end time
    // yet is kept.
    if (!item || !item->endTime().isValid() || !expire.isValid())
        return;
    // With 120 s, a favourite that ended at 12:00:00 is removed by a check made after 12:02:00.
    // The removal is scheduled, so the record is still there when this returns.
    if (expire.addMSecs(qint64(deleteTimeInterval * 1000)) < qv::now())
        scheduleRemoval(favorite->key());
}

void RZCFavoritesManager::deleteExpiredFavorites()
{
    const double interval = deleteTimeInterval();
    if (interval < 0)
        return;
    // The loop walks a copy, so a change to the manager's own map cannot disturb it.
    const RZCSynchableMap favorites = m_favoriteDictionary;
    for (const RZCSynchablePtr& favorite : favorites)
        deleteExpiredFavorite(favorite, interval);
}

// --- The My eBay merge ---

void RZCFavoritesManager::handleGetMyEbayBuyingOperationEndedForAccountID(const QString& accountID)
{
    QV_ASSERT_MAIN_THREAD();
    const RZCItemStoragePtr shared = RZCItemStorage::sharedRZCItemStorage();
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto accounts = delegate ? delegate->accountManager() : nullptr;
    QString ebayname = accounts ? accounts->ebayUserIDForAccountID(accountID) : QString();
    if (ebayname.isNull())
        ebayname = QStringLiteral(""); // an unknown account: nothing is deleted, no name set

    // Brings the private store up to date before the merge, which is given both stores. The shared
    // store holds the lists just fetched, the private one the favourites' own items.
    for (const RZCItemPtr& listed : shared->allItems()) {
        if (!listed)
            continue;
        const QString key = listed->storageKey();
        RZCItemPtr stored = m_storage->databaseItemWithStorageKey(key);
        const RZCSynchablePtr favorite = record(key);
        if (listed->isItemTransaction() && (!stored || !stored->isItemTransaction())) {
            // The purchase replaces whatever stood for it (a placeholder).
            if (stored)
                m_storage->insertItemIntoDatabase(listed, key);
            m_storage->storeItem(listed, stageForStorageKey(key), accountID, ebayname, true);
            // The steps below must see the purchase, not the item it replaced.
            stored = listed;
        }
        // Neither an item nor a record exists yet, so this listing is new to the favourites.
        if (!stored && !favorite)
            listed->setQuantity(1);
        // The high bidder is copied only for a favourite that belongs to this account, so one
        // account's list does not overwrite the bidder of another account's favourite. An empty
        // bidder never erases a known one.
        if (stored && favorite &&
            favorite->payloadValue(kRZCSynchronizerKeyEbayname).toString() == ebayname &&
            !listed->highBidderID().isEmpty())
            stored->setHighBidderID(listed->highBidderID());
    }

    // Also with empty lists: the account's favourites from them must go.
    QList<RZCSynchablePtr> uploads;
    QVariantList moves;
    // Returns the new record map and fills two lists: records to upload and stage moves, each move
    // a map with a storage key and a stage.
    const RZCSynchableMap merged = RZCSynchMerger::mergeFavoritesFromMyEbayBuyingStorage(
        *shared, *m_storage, m_favoriteDictionary, ebayname, uploads, moves);
    // Set before the moves are queued, so that they find the merged records, new ones included.
    setFavoriteDictionary(merged);
    upload(uploads);
    for (const QVariant& move : std::as_const(moves)) {
        const QVariantMap entry = move.toMap();
        scheduleMovingFavoriteWithStorageKey(entry.value(kRZCSynchronizerKeyStorageKey).toString(),
                                             entry.value(kRZCSynchronizerKeyStage).toString());
    }
    // Must follow the merge, which reads these lists; cleared earlier, they would look empty and
    // the account's favourites from them would go.
    shared->clearMyEBayBuyingStagesDeletingItems(true);

    deleteExpiredFavorites();
    saveFavouritesToTheFilesystem();
    // Asked for last, after the merge and the save, so the cloud's answer meets records that
    // already reflect this My eBay list.
    if (const auto synchronizer = RZCFavoritesServices::synchronizer())
        synchronizer->retrieveFavoritesFromCloud();
    else
        RZCServiceSlotIsEmpty("RZCFavoritesServices::synchronizer");
}

// --- The cloud merge ---

void RZCFavoritesManager::didGetFavoritesNotification(const QVariantMap& userInfo)
{
    QV_ASSERT_MAIN_THREAD();
    // What the server sent is outside data: only records and dictionaries merge.
    QVariantMap remote;
    // A missing or mistyped entry gives an empty map, and the merge below then runs with nothing
    // from the cloud.
    const QVariantMap favorites = userInfo.value(QStringLiteral("favorites")).toMap();
    for (auto it = favorites.begin(); it != favorites.end(); ++it) {
        // The conversion serves as a test here; the merge receives the value as it came.
        if (RZCSynchable::fromVariant(it.value()))
            remote.insert(it.key(), it.value());
        else
            MVLog("cloud favourite %@ is no record; ignored", it.key());
    }
    QList<RZCSynchablePtr> pushes;
    QList<RZCSynchablePtr> deletions;
    const RZCSynchableMap merged =
        RZCSynchMerger::mergeFavoritesFromCloud(remote, m_favoriteDictionary, pushes, deletions);
    setFavoriteDictionary(merged);

    const auto synchronizer = RZCFavoritesServices::synchronizer();
    if (!synchronizer && !pushes.isEmpty())
        RZCServiceSlotIsEmpty("RZCFavoritesServices::synchronizer");
    // 45 records go as 20, 20 and 5. A slice leaves the list only once the synchroniser accepts
    // it, and a refusal ends the loop without trying the rest.
    while (!pushes.isEmpty()) {
        const QList<RZCSynchablePtr> batch = pushes.mid(0, kCloudUploadBatch);
        if (!synchronizer || !synchronizer->bulkTransferFavoritesToCloud(batch))
            break;
        pushes.remove(0, batch.size());
    }
    // Done after the merged map is set, because the removal looks up the record by its key there.
    for (const RZCSynchablePtr& favorite : std::as_const(deletions)) {
        if (favorite)
            removeFavoriteWithStorageKey(favorite->key());
    }
}

// --- My eBay refreshes ---

void RZCFavoritesManager::retrieveFavoritesForAllAccounts()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto accounts = delegate ? delegate->accountManager() : nullptr;
    const auto refresh = RZCFavoritesServices::myEbayRefresh();
    if (!refresh)
        RZCServiceSlotIsEmpty("RZCFavoritesServices::myEbayRefresh");
    if (!accounts || !refresh)
        return;
    for (const RZCAccountPtr& account : accounts->allAccounts()) {
        // Accounts that are not valid are passed over without a notice.
        if (account && account->isValid())
            refresh->addGetMyEBayBuyingOperationForAccountID(account->accountID());
    }
}

void RZCFavoritesManager::retrieveFavoritesFromMyEbayForAccountID(const QString& accountID)
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto accounts = delegate ? delegate->accountManager() : nullptr;
    const auto refresh = RZCFavoritesServices::myEbayRefresh();
    if (!refresh)
        RZCServiceSlotIsEmpty("RZCFavoritesServices::myEbayRefresh");
    // An unknown account ID gives no account and so no refresh, which lets updatedStage pass on
    // IDs stored with an item without checking them first.
    const RZCAccountPtr account = accounts ? accounts->accountWithID(accountID) : nullptr;
    if (refresh && account && account->isValid())
        refresh->addGetMyEBayBuyingOperationForAccountID(account->accountID());
}
