/*
 * Builds favourite records and reconciles the favourites with one account's My eBay buying lists.
 * The merge first reduces the lists to one stage and one item per storage key, then updates
 * favourites whose key is listed, creates records for keys it does not know, and lastly turns
 * vanished ones into tombstones. Storage work is not carried out here: it is appended as an
 * ordered list of changes for the caller to apply. Records are reached through shared pointers, so
 * edits to existing favourites show in the map passed in as well as in the returned one.
 */
#include "RZCSynchMerger.h"

#include <platform/Clock.h>

namespace {

const QString kStageActive = QStringLiteral("Active");
const QString kStageExpired = QStringLiteral("Expired");
const QString kStageOutbid = QStringLiteral("Outbid");
const QString kStageWinning = QStringLiteral("Winning");
const QString kStageLost = QStringLiteral("Lost");
const QString kStageWon = QStringLiteral("Won");

// Control and format characters (what a title must not carry into a file
// or the cloud).
QString withoutControlCharacters(const QString& text)
{
    // Works on UTF-16 units. Surrogate halves have their own category and stay, so emoji survive,
    // while a tab or zero-width space is dropped without a replacement: "A\tB" becomes "AB".
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            result.append(c);
    }
    return result;
}

} // namespace

// The order carries meaning: callers insert into maps while walking it, so reordering the stages
// changes which one a key in several lists ends up with.
const QStringList& RZCSynchMerger::myEbayBuyingStages()
{
    static const QStringList stages{kStageActive,  kStageExpired, kStageOutbid,
                                    kStageWinning, kStageLost,    kStageWon};
    return stages;
}

RZCSynchablePtr RZCSynchMerger::favoriteWithItem(const RZCSynchMergerItem* item, const QString& storageKey,
                                                 const QString& stage, const QString& ebayname,
                                                 const QDateTime& timestamp, bool isDeleted, bool isFromMEB)
{
    QV_ASSERT_PARAM(!storageKey.isEmpty(), "storageKey");
    // An empty name passes but a null one does not, so a merge without a user name must hand in an
    // empty string as soon as it meets a new key.
    QV_ASSERT_PARAM(!ebayname.isNull(), "ebayname");
    QV_ASSERT_PARAM(timestamp.isValid(), "timestamp");
    QV_ASSERT_PARAM(!stage.isEmpty(), "stage");
    QVariantMap dictionary{
        {kRZCSynchronizerKeyStorageKey, storageKey},
        {kRZCSynchronizerKeyEbayname, ebayname},
        {kRZCSynchronizerKeyTimestampDate, timestamp},
        {kRZCSynchronizerKeyMyEbayBuying, isFromMEB},
        {kRZCSynchronizerKeyStage, stage},
    };
    if (item && item->endTime.isValid())
        dictionary.insert(kRZCSynchronizerKeyExpireDate, item->endTime);
    // A null title leaves the entry out, whereas an empty one is stored as an empty title.
    if (item && !item->title.isNull())
        dictionary.insert(kRZCSynchronizerKeyTitle, withoutControlCharacters(item->title));
    if (isDeleted)
        dictionary.insert(kRZCSynchronizerKeyDeleted, true);
    return RZCSynchable::synchableWithDictionary(dictionary);
}

// Replaces a record already held under the same key. The caller's map keeps its own entries, since
// the insert goes into a copy.
RZCSynchableMap RZCSynchMerger::addingFavorite(const RZCSynchablePtr& favorite,
                                               const RZCSynchableMap& favorites)
{
    QV_ASSERT_PARAM(favorite, "favorite");
    RZCSynchableMap result = favorites;
    result.insert(favorite->key(), favorite);
    return result;
}

// An unknown key or an existing tombstone changes nothing, so removing twice neither renews the
// deletion time nor hands out a second transfer.
RZCSynchableMap RZCSynchMerger::favoritesByRemovingFavoriteForStorageKey(const QString& storageKey,
                                                                         const RZCSynchableMap& favorites,
                                                                         RZCSynchablePtr& favoriteToTransfer)
{
    const RZCSynchablePtr favorite = favorites.value(storageKey);
    if (favorite && !favorite->isDeleted()) {
        favorite->setIsDeleted(true);
        favorite->setTimestamp(qv::now());
        favoriteToTransfer = favorite;
    }
    return favorites;
}

QMap<QString, QString>
RZCSynchMerger::stageDictionaryFromMyEbayBuyingStorage(const RZCSynchMergerStages& storage)
{
    QMap<QString, QString> result;
    for (const QString& stage : myEbayBuyingStages()) {
        // Insert overwrites, which is how the later stage wins: a key in both Active and Won is
        // first mapped to Active and ends as Won.
        for (const RZCSynchMergerItem& item : storage.value(stage))
            result.insert(item.storageKey, stage);
    }
    return result;
}

QSet<QString> RZCSynchMerger::transactionItemIDsFromMyEbayBuyingStorage(const RZCSynchMergerStages& storage)
{
    QSet<QString> result;
    for (const QString& stage : myEbayBuyingStages()) {
        for (const RZCSynchMergerItem& item : storage.value(stage)) {
            if (item.isItemTransaction)
                result.insert(item.itemID);
        }
    }
    return result;
}

QVariantMap RZCSynchMerger::storageKeyAndStageDictionaryForStorageKey(const QString& storageKey,
                                                                      const QString& stage)
{
    QV_ASSERT_PARAM(!storageKey.isEmpty(), "storageKey");
    QV_ASSERT_PARAM(!stage.isEmpty(), "stage");
    return {{kRZCSynchronizerKeyStorageKey, storageKey}, {kRZCSynchronizerKeyStage, stage}};
}

RZCSynchableMap RZCSynchMerger::mergeFavoritesFromMyEbayBuyingStorage(
    const RZCSynchMergerStages& myEbayBuyingStorage, const RZCSynchableMap& favoriteDictionary,
    const QString& ebayname, QList<RZCSynchablePtr>& favoritesToTransfer,
    QVariantList& storageKeyAndStageDictionariesToBeMovedLater,
    RZCSynchMergerStorageChanges& favoritesStorageChanges)
{
    QV_ASSERT_PARAM(favoritesToTransfer.isEmpty(), "favoritesToTransfer.isEmpty()");

    const QMap<QString, QString> stages = stageDictionaryFromMyEbayBuyingStorage(myEbayBuyingStorage);
    const QSet<QString> transactionIDs = transactionItemIDsFromMyEbayBuyingStorage(myEbayBuyingStorage);
    // The item each key stands for: the one of the stage that wins.
    QHash<QString, RZCSynchMergerItem> items;
    // Must walk the stages in the same order as the stage dictionary, otherwise a key could be
    // paired with the item of a stage that lost.
    for (const QString& stage : myEbayBuyingStages()) {
        for (const RZCSynchMergerItem& item : myEbayBuyingStorage.value(stage))
            items.insert(item.storageKey, item);
    }
    const bool nameGiven = !ebayname.isEmpty();
    // Read once, so the records changed by this merge carry one and the same time.
    const QDateTime now = qv::now();
    RZCSynchableMap result = favoriteDictionary;
    // Starts with every known key and loses those found in the lists; what is left at the end is
    // the candidates for deletion.
    QSet<QString> remaining(favoriteDictionary.keyBegin(), favoriteDictionary.keyEnd());
    QStringList newKeys;

    for (auto it = stages.begin(); it != stages.end(); ++it) {
        const QString& key = it.key();
        const QString& stage = it.value();
        const RZCSynchablePtr favorite = favoriteDictionary.value(key);
        if (!favorite) {
            newKeys.append(key);
            continue;
        }
        const bool fromMyEbay = favorite->payloadValue(kRZCSynchronizerKeyMyEbayBuying).toBool();
        // A favourite already marked and carrying the right name is skipped, so repeating a merge
        // with the same lists does not time and upload it again.
        if (!fromMyEbay ||
            (nameGiven && favorite->payloadValue(kRZCSynchronizerKeyEbayname).toString() != ebayname)) {
            favorite->setPayloadValue(kRZCSynchronizerKeyMyEbayBuying, true);
            if (nameGiven)
                favorite->setPayloadValue(kRZCSynchronizerKeyEbayname, ebayname);
            favorite->setTimestamp(now);
            favoritesToTransfer.append(favorite);
        }
        if (transactionIDs.contains(key))
            favorite->setPayloadValue(kRZCSynchronizerKeyHasTransaction, true);
        // The record's own stage is not changed here. With "Active" in the record and Won in the
        // lists, the pair of key and Won is handed out; for Expired nothing is, though the storage
        // move below is still recorded.
        if (stage != favorite->payloadValue(kRZCSynchronizerKeyStage).toString() && stage != kStageExpired)
            storageKeyAndStageDictionariesToBeMovedLater.append(
                storageKeyAndStageDictionaryForStorageKey(key, stage));
        remaining.remove(key);
        RZCSynchMergerStorageChange move;
        move.kind = RZCSynchMergerStorageChange::Kind::Move;
        move.storageKey = key;
        move.stage = stage;
        favoritesStorageChanges.append(move);
        // Binding to a member of the returned temporary keeps that item alive for the whole loop.
        // The bids follow the move of the same key in the change list, and zero or negative bids
        // are left out so they do not overwrite a stored one.
        for (const auto& [accountID, bid] : items.value(key).maximumBids) {
            if (bid > 0) {
                RZCSynchMergerStorageChange maximumBid;
                maximumBid.kind = RZCSynchMergerStorageChange::Kind::MaximumBid;
                maximumBid.storageKey = key;
                maximumBid.accountID = accountID;
                maximumBid.maximumBid = bid;
                favoritesStorageChanges.append(maximumBid);
            }
        }
    }

    for (const QString& key : std::as_const(newKeys)) {
        const QString stage = stages.value(key);
        const RZCSynchMergerItem item = items.value(key);
        // The distant past: any copy on the server wins over what the lists
        // alone say.
        const RZCSynchablePtr favorite =
            favoriteWithItem(&item, key, stage, ebayname, RZCDistantPast(), false, true);
        result = addingFavorite(favorite, result);
        RZCSynchMergerStorageChange store;
        store.kind = RZCSynchMergerStorageChange::Kind::Store;
        store.storageKey = key;
        store.stage = stage;
        // Set for each new key whatever its stage, matching the My eBay mark given to the record
        // above.
        store.fromWatchlist = true;
        favoritesStorageChanges.append(store);
        favoritesToTransfer.append(favorite);
    }

    // Needs a name to tell whose favourites are missing. With a name and empty lists, every live
    // My eBay favourite of that user becomes a tombstone.
    if (nameGiven) {
        // Walks the original map, so favourites created above are not considered.
        for (auto it = favoriteDictionary.begin(); it != favoriteDictionary.end(); ++it) {
            const RZCSynchablePtr& favorite = it.value();
            if (!favorite || !remaining.contains(it.key()) || favorite->isDeleted())
                continue;
            if (!favorite->payloadValue(kRZCSynchronizerKeyMyEbayBuying).toBool() ||
                favorite->payloadValue(kRZCSynchronizerKeyEbayname).toString() != ebayname)
                continue;
            // The record stays in the returned map as a tombstone, which lets the deletion take
            // part in later merges.
            favorite->setIsDeleted(true);
            favorite->setTimestamp(now);
            favoritesToTransfer.append(favorite);
        }
    }
    return result;
}
