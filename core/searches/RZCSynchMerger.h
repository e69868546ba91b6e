#pragma once

#include "RZCSynchable.h"

#include <platform/Assert.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <utility>

// A tombstone older than this (seconds, as a negative interval) is no
// longer uploaded.
inline constexpr qint64 kRZCSynchronizerTimeIntervalUploadExpire = -3627000;
// A remote search tombstone older than this is not taken over.
inline constexpr qint64 kRZCSynchronizerTimeIntervalDownloadExpire = -3630600;

// What the My eBay merge reads of one item of the My eBay lists.
struct RZCSynchMergerItem
{
    QString storageKey;
    QString itemID;
    QDateTime endTime; // invalid when unknown
    QString title;     // null when unknown
    bool isItemTransaction = false;
    // Account ID and maximum bid, in the item's order.
    QList<std::pair<QString, float>> maximumBids;
};

// The My eBay lists as the merge reads them: stage name -> the items of
// that stage. Only the six buying stages are looked at.
using RZCSynchMergerStages = QHash<QString, QList<RZCSynchMergerItem>>;

// One change the My eBay merge makes to the favourites' own item storage,
// in the order it makes them.
struct RZCSynchMergerStorageChange
{
    enum class Kind
    {
        // Store the My eBay item of storageKey at stage (no account, no user
        // name), from the watch list when fromWatchlist.
        Store,
        // Move the storage key to stage.
        Move,
        // When the storage holds the item of storageKey, set its maximum bid
        // for accountID.
        MaximumBid,
    };
    Kind kind = Kind::Move;
    QString storageKey;
    QString stage;
    bool fromWatchlist = false;
    QString accountID;
    float maximumBid = 0;
};
using RZCSynchMergerStorageChanges = QList<RZCSynchMergerStorageChange>;

// The rules that reconcile local and remote copies of the synchronised
// records (saved searches, read marks, favourites) and make the favourites
// follow the My eBay buying lists. Class operations without state, run on
// the caller's thread (the main thread).
//
// Records are compared by time; a record without time compares as the
// distant past (logged), so it loses to any copy that has one. Out-lists
// that a rule requires empty at entry are programming errors otherwise, as
// is a violation of the sort-out's disjointness.
//
// The rules on the item stores exist twice: on plain data (the My eBay lists
// as RZCSynchMergerStages in, the storage changes out), and as templates on
// the stores themselves (any storage with allItemsWithStage(),
// databaseItemWithStorageKey(), storeItem(item, stage, accountID,
// accountUsername, fromWatchlist) and moveItemsForStorageKey(key, stage),
// whose items answer storageKey(), itemID(), endTime(), title(),
// isItemTransaction(), maximumBidAccountIDs(), maximumBidForAccountID() and
// setMaximumBid(amount, accountID)).
class RZCSynchMerger
{
public:
    RZCSynchMerger() = delete;

    // The sort-out every merge starts with: the last writer wins. Push
    // starts as every local key, pull as every remote key. For a key on both
    // sides: both tombstones, or equal times, go nowhere; a newer remote copy is pulled, or, when it is a
    // tombstone, deleted locally (needsDisplayRefresh set); a newer local
    // copy is pushed, or, when it is a tombstone over a live remote copy,
    // deleted remotely. Records failing basic validation are logged and
    // merged all the same. The four lists must be empty at entry; they come
    // out pairwise disjoint, in key order.
    static void sortoutKeysToPush(QStringList& keysToPush, QStringList& keysToPull,
                                  QStringList& keysToBeDeletedRemotely, QStringList& keysToBeDeletedLocally,
                                  const RZCSynchableMap& localContent, const RZCSynchableMap& remoteContent,
                                  bool& needsDisplayRefresh);

    // Saved searches: the search dictionaries map a search ID to its
    // entry ("uid", "timestamp", "deld", "searchreq", "unread", ...; values
    // that are not dictionaries are left out). Returns the new local
    // dictionary. Out: IDs to download one by one (appended), infos to
    // delete on the server (entries without "searchreq"), IDs deleted
    // locally, the "searchreq" values to upload, and whether the display
    // must refresh. Every out-list but the first must be empty at entry.
    // A live local entry without a search is downloaded, never sent as a
    // deletion; a local tombstone is never uploaded as a search, even when
    // it still holds one.
    static QVariantMap searchDictionaryAfterProcessingRemoteSearchDictionary(
        const QVariantMap& remoteSearchDictionary, const QVariantMap& localSearchRequestDictionary,
        QStringList& uidsNeededToPull, QVariantList& searchRequestInfosToBeDeletedRemotely,
        QStringList& uidsDeletedLocally, QVariantList& searchRequestsToBeTransferedToCloud,
        bool& needsDisplayRefresh);
    // The search dictionary with the entry of the info's "uid" copied,
    // marked deleted and given the info's "timestamp"; unchanged when the
    // dictionary holds no such entry.
    static QVariantMap requestDictionaryBySettingDeletedWithDict(const QVariantMap& info,
                                                                 const QVariantMap& searchRequestDict);

    // Read-mark groups. Remote groups whose "exp" lies at most a day
    // in the past are to be added when they carry "ids", else their keys are
    // to be fetched one by one; local groups with "ids" and an "exp" still
    // ahead, not marked "nokey", are to be uploaded (a group without time is
    // given the current time). Deletions play no part. The out-lists are
    // appended to.
    static void mergeReaditemsWithLocalReaditems(const RZCSynchableMap& localReaditems,
                                                 const RZCSynchableMap& remoteReaditems,
                                                 QList<RZCSynchablePtr>& synchablesToAddFromRemote,
                                                 QList<RZCSynchablePtr>& synchablesToBeTransferredToCloud,
                                                 QStringList& keysToBeRetrievedFromCloud);

    // The server keeps whole seconds, so two copies with the same
    // tombstone flag less than 0.999 s apart count as one write: the local
    // copy takes the remote time and the answer is true. Copies that differ
    // in the flag are never aligned (a quick local deletion must reach the
    // server). Both are required.
    static bool favoriteNeededTimestampCorrection(const RZCSynchablePtr& localFavorite,
                                                  const RZCSynchablePtr& remoteFavorite);

    // Favourites from the cloud: remote values are record
    // dictionaries or synchables (anything else is a programming error).
    // Returns the merged favourites; out (appended): the records to upload
    // (tombstones only while younger than 3,627,000 s) and the local records
    // deleted here (the caller's objects, marked deleted, time unchanged).
    static RZCSynchableMap mergeFavoritesFromCloud(const QVariantMap& remoteFavorites,
                                                   const RZCSynchableMap& localFavorites,
                                                   QList<RZCSynchablePtr>& favoritesNeededToPush,
                                                   QList<RZCSynchablePtr>& favoritesNeededToBeDeleted);

    // A favourite record: payload "ebayname", "meb", "stage", and
    // from the item (when one is given) "expire" (its end time, when known)
    // and "title" (without control characters, when known). Storage key,
    // user name (it may be empty), time and stage are required.
    static RZCSynchablePtr favoriteWithItem(const RZCSynchMergerItem* item, const QString& storageKey,
                                            const QString& stage, const QString& ebayname,
                                            const QDateTime& timestamp, bool isDeleted, bool isFromMEB);
    template <class ItemPtr>
    requires requires(const ItemPtr& item) { item->storageKey(); }
    static RZCSynchablePtr favoriteWithItem(const ItemPtr& item, const QString& storageKey,
                                            const QString& stage, const QString& ebayname,
                                            const QDateTime& timestamp, bool isDeleted, bool isFromMEB);

    // Adding a favourite: stores the item in the storage at the favourite's "stage" (no
    // account, no user name, from the watch list when "meb") and returns the
    // favourites with the record under its key. Favourite, item and storage
    // are required.
    template <class ItemPtr, class Storage>
    static RZCSynchableMap favoritesByAddingFavorite(const RZCSynchablePtr& favorite, const ItemPtr& item,
                                                     Storage& storage, const RZCSynchableMap& favorites);

    // Removing a favourite: a live favourite under the key becomes a tombstone timed now
    // (the record in the map changes: it is shared) and is handed out;
    // favoriteToTransfer is left alone otherwise. The map comes back as
    // given.
    static RZCSynchableMap favoritesByRemovingFavoriteForStorageKey(const QString& storageKey,
                                                                    const RZCSynchableMap& favorites,
                                                                    RZCSynchablePtr& favoriteToTransfer);

    // The My eBay stages: storage key -> stage over Active, Expired, Outbid, Winning,
    // Lost, Won in this order (a later stage wins for a key in two).
    static QMap<QString, QString> stageDictionaryFromMyEbayBuyingStorage(const RZCSynchMergerStages& storage);
    template <class Storage>
    static QMap<QString, QString> stageDictionaryFromMyEbayBuyingStorage(const Storage& storage);
    // The item IDs of the purchase transactions among those stages.
    static QSet<QString> transactionItemIDsFromMyEbayBuyingStorage(const RZCSynchMergerStages& storage);
    template <class Storage>
    static QSet<QString> transactionItemIDsFromMyEbayBuyingStorage(const Storage& storage);
    // {"storagekey": key, "stage": stage}; both required.
    static QVariantMap storageKeyAndStageDictionaryForStorageKey(const QString& storageKey,
                                                                 const QString& stage);

    // One account's My eBay lists into the favourites. Existing
    // favourites become "meb" with the given user name (timed now and
    // uploaded where that changes anything), get "hasTransaction" when the
    // lists hold a purchase of them, a stage move (out) when the My eBay
    // stage differs and is not Expired, their stored item moved to the My
    // eBay stage and the positive maximum bids; keys new to the favourites
    // become favourites timed in the distant past (uploaded, stored); "meb"
    // favourites of that user no longer listed become tombstones timed now
    // (uploaded). Without a user name nothing is deleted and no name set.
    // favoritesToTransfer must be empty at entry; the moves and storage
    // changes are appended to.
    static RZCSynchableMap
    mergeFavoritesFromMyEbayBuyingStorage(const RZCSynchMergerStages& myEbayBuyingStorage,
                                          const RZCSynchableMap& favoriteDictionary, const QString& ebayname,
                                          QList<RZCSynchablePtr>& favoritesToTransfer,
                                          QVariantList& storageKeyAndStageDictionariesToBeMovedLater,
                                          RZCSynchMergerStorageChanges& favoritesStorageChanges);
    template <class Storage>
    static RZCSynchableMap
    mergeFavoritesFromMyEbayBuyingStorage(const Storage& myEbayBuyingStorage, Storage& favoritesStorage,
                                          const RZCSynchableMap& favoriteDictionary, const QString& ebayname,
                                          QList<RZCSynchablePtr>& favoritesToTransfer,
                                          QVariantList& storageKeyAndStageDictionariesToBeMovedLater);

    // True when no element of array equals an element of any of arrays.
    static bool makeSureObjectsFromArray(const QStringList& array, const QList<QStringList>& arrays);

    // The six buying stages, in the order in which a later one wins.
    static const QStringList& myEbayBuyingStages();

    // Adapters between the stores and the plain rules.
    template <class Item> static RZCSynchMergerItem mergerItem(const Item& item);
    template <class Storage> static RZCSynchMergerStages mergerStages(const Storage& storage);
    template <class Storage>
    static void applyStorageChanges(const RZCSynchMergerStorageChanges& changes,
                                    const Storage& myEbayBuyingStorage, Storage& favoritesStorage);

private:
    static RZCSynchableMap addingFavorite(const RZCSynchablePtr& favorite, const RZCSynchableMap& favorites);
};

template <class Item> RZCSynchMergerItem RZCSynchMerger::mergerItem(const Item& item)
{
    RZCSynchMergerItem result;
    result.storageKey = item.storageKey();
    result.itemID = item.itemID();
    result.endTime = item.endTime();
    result.title = item.title();
    result.isItemTransaction = item.isItemTransaction();
    for (const QString& accountID : item.maximumBidAccountIDs())
        result.maximumBids.append({accountID, item.maximumBidForAccountID(accountID)});
    return result;
}

template <class Storage> RZCSynchMergerStages RZCSynchMerger::mergerStages(const Storage& storage)
{
    RZCSynchMergerStages stages;
    for (const QString& stage : myEbayBuyingStages()) {
        QList<RZCSynchMergerItem>& items = stages[stage];
        for (const auto& item : storage.allItemsWithStage(stage)) {
            if (item)
                items.append(mergerItem(*item));
        }
    }
    return stages;
}

template <class Storage>
void RZCSynchMerger::applyStorageChanges(const RZCSynchMergerStorageChanges& changes,
                                         const Storage& myEbayBuyingStorage, Storage& favoritesStorage)
{
    for (const RZCSynchMergerStorageChange& change : changes) {
        switch (change.kind) {
        case RZCSynchMergerStorageChange::Kind::Store:
            if (const auto item = myEbayBuyingStorage.databaseItemWithStorageKey(change.storageKey))
                favoritesStorage.storeItem(item, change.stage, QString(), QString(), change.fromWatchlist);
            break;
        case RZCSynchMergerStorageChange::Kind::Move:
            favoritesStorage.moveItemsForStorageKey(change.storageKey, change.stage);
            break;
        case RZCSynchMergerStorageChange::Kind::MaximumBid:
            if (const auto item = favoritesStorage.databaseItemWithStorageKey(change.storageKey))
                item->setMaximumBid(change.maximumBid, change.accountID);
            break;
        }
    }
}

template <class ItemPtr>
requires requires(const ItemPtr& item)
{
    item->storageKey();
}
RZCSynchablePtr RZCSynchMerger::favoriteWithItem(const ItemPtr& item, const QString& storageKey,
                                                 const QString& stage, const QString& ebayname,
                                                 const QDateTime& timestamp, bool isDeleted, bool isFromMEB)
{
    if (!item)
        return favoriteWithItem(nullptr, storageKey, stage, ebayname, timestamp, isDeleted, isFromMEB);
    const RZCSynchMergerItem plain = mergerItem(*item);
    return favoriteWithItem(&plain, storageKey, stage, ebayname, timestamp, isDeleted, isFromMEB);
}

template <class ItemPtr, class Storage>
RZCSynchableMap RZCSynchMerger::favoritesByAddingFavorite(const RZCSynchablePtr& favorite,
                                                          const ItemPtr& item, Storage& storage,
                                                          const RZCSynchableMap& favorites)
{
    const RZCSynchableMap result = addingFavorite(favorite, favorites);
    QV_ASSERT_PARAM(item, "item");
    storage.storeItem(item, favorite->payloadValue(kRZCSynchronizerKeyStage).toString(), QString(), QString(),
                      favorite->payloadValue(kRZCSynchronizerKeyMyEbayBuying).toBool());
    return result;
}

template <class Storage>
QMap<QString, QString> RZCSynchMerger::stageDictionaryFromMyEbayBuyingStorage(const Storage& storage)
{
    return stageDictionaryFromMyEbayBuyingStorage(mergerStages(storage));
}

template <class Storage>
QSet<QString> RZCSynchMerger::transactionItemIDsFromMyEbayBuyingStorage(const Storage& storage)
{
    return transactionItemIDsFromMyEbayBuyingStorage(mergerStages(storage));
}

template <class Storage>
RZCSynchableMap RZCSynchMerger::mergeFavoritesFromMyEbayBuyingStorage(
    const Storage& myEbayBuyingStorage, Storage& favoritesStorage, const RZCSynchableMap& favoriteDictionary,
    const QString& ebayname, QList<RZCSynchablePtr>& favoritesToTransfer,
    QVariantList& storageKeyAndStageDictionariesToBeMovedLater)
{
    RZCSynchMergerStorageChanges changes;
    const RZCSynchableMap result = mergeFavoritesFromMyEbayBuyingStorage(
        mergerStages(myEbayBuyingStorage), favoriteDictionary, ebayname, favoritesToTransfer,
        storageKeyAndStageDictionariesToBeMovedLater, changes);
    applyStorageChanges(changes, myEbayBuyingStorage, favoritesStorage);
    return result;
}
