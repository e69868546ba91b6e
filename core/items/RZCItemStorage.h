#pragma once

#include "RZCItem.h"

#include <platform/Object.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class EBayItemType;
class RZCItemStorage;
using RZCItemStoragePtr = std::shared_ptr<RZCItemStorage>;

// The stage names. A stage may carry a suffix: "<stage>.<suffix>".
inline const QString kRZCItemStageActive = QStringLiteral("Active");
inline const QString kRZCItemStageExpired = QStringLiteral("Expired");
inline const QString kRZCItemStageWon = QStringLiteral("Won");
inline const QString kRZCItemStageLost = QStringLiteral("Lost");
inline const QString kRZCItemStageWinning = QStringLiteral("Winning");
inline const QString kRZCItemStageOutbid = QStringLiteral("Outbid");
inline const QString kRZCItemStageScheduled = QStringLiteral("Scheduled");
inline const QString kRZCItemStageRunning = QStringLiteral("Running");
inline const QString kRZCItemStageSold = QStringLiteral("Sold");
inline const QString kRZCItemStageUnsold = QStringLiteral("Unsold");
inline const QString kRZCItemStageBestOffer = QStringLiteral("Best Offer");
inline const QString kRZCItemStageDealPrefix = QStringLiteral("Deal");
inline const QString kRZCItemStageAllDealsSuffix = QStringLiteral("*");
inline const QString kRZCItemStageDailyDealsSuffix = QStringLiteral("Daily Deals");
inline const QString kRZCItemStageViewed = QStringLiteral("Viewed");
inline const QString kRZCItemStageProxiedItemSuffix = QStringLiteral("ProxiedItem");

// An in-memory item store: storage key -> item, and named stages, each an
// ordered list of storage keys (a key at most once per stage, possibly in
// several stages; an item may be in none). Nothing of it is written to disk.
//
// The shared store holds the My eBay lists and the GetItem answers; the
// favourites manager owns a private one. Every reading and storing member
// asserts the main thread ("Must be on main thread"); the two stage-moving
// members of the additions do not, and hold the store's lock for their
// work. The state itself is always touched under that lock, so a reader
// never sees a map half changed.
//
// Shared by reference: copying the pointer is copying the store.
class RZCItemStorage : public qv::Object
{
public:
    RZCItemStorage();
    ~RZCItemStorage() override;
    RZCItemStorage(const RZCItemStorage&) = delete;
    RZCItemStorage& operator=(const RZCItemStorage&) = delete;

    // --- Additions ---

    // "Expired", "Won" and "Lost".
    static bool isExpiredStage(const QString& stage);
    // Splitting at "-" gives exactly two parts.
    static bool isStorageKeyTransactionItem(const QString& storageKey);
    // Takes the key out of each buying stage (the item stays stored). Any
    // thread; under the store's lock.
    void removeStorageKeyFromMyEBayBuyingStages(const QString& storageKey);
    // Every stage but the target that lists the key loses it, and the target
    // gains it (once). The target is made when missing; a key in no other
    // stage is not added. Any thread; under the store's lock.
    void moveItemsForStorageKey(const QString& storageKey, const QString& stage);

    // --- The store ---

    // Made on first use; lives for the process.
    static RZCItemStoragePtr sharedRZCItemStorage();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();

    // The part before the "-". Assertion "invalid storage key, it may at
    // most contain one minus sign!" for a null key or one with two "-".
    static QString itemIDFromStorageKey(const QString& storageKey);
    // "<item ID>-<additional ID>". Assertions "[inAdditionalID length]" for
    // an empty additional ID and "invalid additional key, it may not contain
    // a minus sign" for one holding "-".
    static QString storageKeyFromItemID(const QString& itemID, const QString& additionalID);

    // Assertion "nil != inKey" for a null key.
    void insertItemIntoDatabase(const RZCItemPtr& item, const QString& key);
    RZCItemPtr databaseItemWithStorageKey(const QString& key) const;
    // The item and its purchase transactions: every item whose key has that
    // item ID, in no set order.
    QList<RZCItemPtr> allItemsWithItemID(const QString& itemID) const;
    QList<RZCItemPtr> allItems() const;

    // The common store entry. object is a Trading item record (filed under
    // its item ID and copied into the stored item by the item updater, which
    // keeps its identity) or an RZCItem (filed under its storage key; when
    // another object already has the key, only the deal fields are copied
    // onto that one). Any other class: assertion "Unsupported class %@".
    // With a stage the key is appended to it once. The account ID, user
    // name and flag go to the item updater. A record or item without a key
    // (an answer without item ID, a purchase without transaction ID) is
    // skipped with a log line.
    void storeAbstractItem(const qv::ObjectPtr& object, const QString& stage, const QString& accountID,
                           const QString& accountUsername, bool fromWatchlist);
    void storeItems(const QList<RZCItemPtr>& items, const QString& stage, const QString& accountID,
                    const QString& accountUsername, bool fromWatchlist);
    void storeItems(const QList<RZCItemPtr>& items, const QString& stage, const QString& suffix,
                    const QString& accountID, const QString& accountUsername, bool fromWatchlist);
    // A non-empty suffix files the item under "<stage>.<suffix>".
    void storeItem(const RZCItemPtr& item, const QString& stage, const QString& suffix,
                   const QString& accountID, const QString& accountUsername, bool fromWatchlist);
    void storeItem(const RZCItemPtr& item, const QString& stage, const QString& accountID,
                   const QString& accountUsername, bool fromWatchlist);
    void storeEBayItemTypes(const QList<std::shared_ptr<EBayItemType>>& records, const QString& stage,
                            const QString& accountID, const QString& accountUsername, bool fromWatchlist);
    void storeEBayItemType(const std::shared_ptr<EBayItemType>& record, const QString& stage,
                           const QString& accountID, const QString& accountUsername, bool fromWatchlist);

    // The stages listing the key, in stage-name order; empty for a null key.
    QStringList stagesForStorageKey(const QString& storageKey) const;
    // clearStage() for every stage whose name begins with the prefix.
    // Assertion "nil != inStagePrefix" for a null prefix.
    void clearStageWithPrefix(const QString& prefix, bool deleteItems);
    // No suffix: the stage's items. "*": the items of every stage whose name
    // begins with the stage (in stage-name order; an item in two of them
    // twice). Else the items of "<stage>.<suffix>".
    QList<RZCItemPtr> allItemsWithStage(const QString& stage, const QString& suffix) const;
    // Of each stage named "<prefix>.<suffix>", the suffix.
    QStringList allSuffixesForPrefix(const QString& prefix) const;
    // The stage's items in its order; a key whose item is gone is logged
    // ("Item with storage key '%@' in stage '%@' but not in storage") and
    // skipped. Empty for a null or unknown stage.
    QList<RZCItemPtr> allItemsWithStage(const QString& stage) const;
    // Removes the stage. With deletion its items go too, except those that
    // another stage still lists. Assertion "nil != inStage" for a null stage.
    void clearStage(const QString& stage, bool deleteItems);
    // The deal fields: the deal picture when the source has one, the retail
    // price and savings rate when the source's are above 0.
    static void copyAttributesFromItem(const RZCItem& source, RZCItem& target);
    // Assertions "nil != inStorageKey" and "nil != inStage".
    bool isItemWithStorageKey(const QString& storageKey, const QString& stage) const;
    // One of allItemsWithItemID() is in the stage. Assertions "nil !=
    // inItemID" and "nil != inStage".
    bool isAnyItemWithItemID(const QString& itemID, const QString& stage) const;

    // "Active", "Expired", "Won", "Lost", "Winning", "Outbid".
    static QStringList myEBayBuyingStages();
    // "Scheduled", "Running", "Sold", "SoldProxiedItem", "Unsold".
    static QStringList myEBaySellingStages();

    // Takes the item's key out of each buying stage, without the lock.
    void removeItemFromMyEBayBuyingStages(const RZCItemPtr& item);
    void clearMyEBayBuyingStagesDeletingItems(bool deleteItems);
    void clearMyEBaySellingStagesDeletingItems(bool deleteItems);

    // The two maps as copies; the setters replace them whole.
    QHash<QString, RZCItemPtr> items() const;
    void setItems(const QHash<QString, RZCItemPtr>& items);
    QHash<QString, QStringList> itemStageMapping() const;
    void setItemStageMapping(const QHash<QString, QStringList>& mapping);

private:
    // One stage: its keys in order, and the same keys for membership tests.
    struct Stage
    {
        QStringList keys;
        QSet<QString> members;
        bool append(const QString& key);
        bool remove(const QString& key);
    };

    // Under m_lock.
    void insertLocked(const RZCItemPtr& item, const QString& key);
    void removeItemLocked(const QString& key);
    QList<RZCItemPtr> itemsOfStageLocked(const QString& stage) const;

    mutable std::recursive_mutex m_lock;
    QHash<QString, RZCItemPtr> m_items;
    // Item ID -> the keys of m_items with that item ID.
    QHash<QString, QStringList> m_keysByItemID;
    QMap<QString, Stage> m_stages;
};
