/*
 * Keeps items in memory, one object per storage key, together with the stages, which are named,
 * ordered lists of those keys. Data comes in through storeAbstractItem, which updates the object
 * already stored or files a new one, then lists its key under the stage. Readers go from a stage's
 * keys to the objects, or from an item ID through a second index to its keys. One lock guards
 * these tables, and methods ending in Locked expect the caller to hold it. The item's questions at
 * the end are answered from the shared store.
 */
#include "RZCItemStorage.h"
#include "RZCServiceSlot.h"

#include "RZCItemUpdater.h"
#include "RZCItemUpdaterServices.h"

#include <platform/SharedInstance.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/schema/EBayRecords.h>

bool RZCItemStorage::Stage::append(const QString& key)
{
    // The set answers membership and the list keeps the order, so both must change together. A key
    // already present is refused and keeps its old place.
    if (members.contains(key))
        return false;
    members.insert(key);
    keys.append(key);
    return true;
}

bool RZCItemStorage::Stage::remove(const QString& key)
{
    // The set decides first, so an absent key costs no walk through the list.
    if (!members.remove(key))
        return false;
    keys.removeOne(key);
    return true;
}

RZCItemStorage::RZCItemStorage() = default;
RZCItemStorage::~RZCItemStorage() = default;

// --- Additions ---

bool RZCItemStorage::isExpiredStage(const QString& stage)
{
    // The names must match whole; a stage name with a suffix added does not count.
    return stage == kRZCItemStageExpired || stage == kRZCItemStageWon || stage == kRZCItemStageLost;
}

bool RZCItemStorage::isStorageKeyTransactionItem(const QString& storageKey)
{
    // One minus sign marks a transaction: "123-456" splits into two parts, while a plain "123"
    // stays one and answers false.
    return storageKey.split(u'-').size() == 2;
}

void RZCItemStorage::removeStorageKeyFromMyEBayBuyingStages(const QString& storageKey)
{
    for (const QString& stage : myEBayBuyingStages()) {
        std::lock_guard lock(m_lock);
        // The lookup uses find because the subscript operator would create a stage that does not
        // exist yet.
        const auto it = m_stages.find(stage);
        if (it != m_stages.end())
            it->remove(storageKey);
    }
}

void RZCItemStorage::moveItemsForStorageKey(const QString& storageKey, const QString& stage)
{
    std::lock_guard lock(m_lock);
    // The target stage must exist before the loop. Its subscript below then inserts nothing while
    // a reference to another stage is in use, which an insertion could leave dangling. The stage
    // therefore exists afterwards even if no key was moved.
    if (!m_stages.contains(stage))
        m_stages.insert(stage, Stage());
    const QStringList names = m_stages.keys();
    for (const QString& name : names) {
        if (name == stage)
            continue;
        Stage& other = m_stages[name];
        // Only a key that another stage lists is moved; one listed nowhere is not added to the
        // target. A key in two other stages leaves both and stands in the target once, because
        // append refuses the second.
        if (!other.members.contains(storageKey))
            continue;
        m_stages[stage].append(storageKey);
        other.remove(storageKey);
    }
}

// --- The store ---

namespace {
qv::SharedInstance<RZCItemStorage>& sharedRZCItemStorageInstance()
{
    // Never destroyed: items may still be read while the program exits.
    static auto* const shared = new qv::SharedInstance<RZCItemStorage>();
    return *shared;
}
} // namespace

RZCItemStoragePtr RZCItemStorage::sharedRZCItemStorage()
{
    return sharedRZCItemStorageInstance().get();
}

void RZCItemStorage::forgetSharedInstance()
{
    sharedRZCItemStorageInstance().forget();
}

QString RZCItemStorage::itemIDFromStorageKey(const QString& storageKey)
{
    // A null key gives no parts and fails the assertion, as does a key with two minus signs.
    // "123-9" and "123" both give "123".
    const QStringList parts = storageKey.isNull() ? QStringList() : storageKey.split(u'-');
    QV_ASSERT_TEXT(!parts.isEmpty() && parts.size() <= 2,
                   QStringLiteral("invalid storage key, it may at most contain one minus sign!"));
    return parts.first();
}

QString RZCItemStorage::storageKeyFromItemID(const QString& itemID, const QString& additionalID)
{
    // The minus sign is the separator, so an additional ID that is empty or contains one would
    // make a key that itemIDFromStorageKey could not take apart again.
    QV_ASSERT_TEXT(!additionalID.isEmpty(), QStringLiteral("[inAdditionalID length]"));
    QV_ASSERT_TEXT(!additionalID.contains(u'-'),
                   QStringLiteral("invalid additional key, it may not contain a minus sign"));
    return itemID + QLatin1Char('-') + additionalID;
}

void RZCItemStorage::insertLocked(const RZCItemPtr& item, const QString& key)
{
    const auto old = m_items.find(key);
    // Only a new key enters the item-ID index. Indexing it again when the object under it is
    // replaced would make allItemsWithItemID return the item twice.
    if (old == m_items.end()) {
        m_keysByItemID[RZCItem::itemIDFromStorageKey(key)].append(key);
    }
    m_items.insert(key, item);
}

void RZCItemStorage::removeItemLocked(const QString& key)
{
    if (!m_items.remove(key))
        return;
    const QString itemID = RZCItem::itemIDFromStorageKey(key);
    const auto it = m_keysByItemID.find(itemID);
    if (it == m_keysByItemID.end())
        return;
    it->removeOne(key);
    // The last key takes its index entry with it, so no empty lists pile up for items that are
    // gone.
    if (it->isEmpty())
        m_keysByItemID.erase(it);
}

void RZCItemStorage::insertItemIntoDatabase(const RZCItemPtr& item, const QString& key)
{
    QV_ASSERT_TEXT(!key.isNull(), QStringLiteral("nil != inKey"));
    QV_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    // A null item means removal. The stages are not touched, so a key may stay listed without an
    // object; itemsOfStageLocked skips such keys.
    if (item)
        insertLocked(item, key);
    else
        removeItemLocked(key);
}

RZCItemPtr RZCItemStorage::databaseItemWithStorageKey(const QString& key) const
{
    QV_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    return m_items.value(key);
}

QList<RZCItemPtr> RZCItemStorage::allItemsWithItemID(const QString& itemID) const
{
    QV_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    QList<RZCItemPtr> result;
    // One item ID can stand for several objects: the plain item under "123" and its transactions
    // under keys such as "123-9".
    for (const QString& key : m_keysByItemID.value(itemID))
        if (const RZCItemPtr item = m_items.value(key))
            result.append(item);
    return result;
}

QList<RZCItemPtr> RZCItemStorage::allItems() const
{
    QV_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    return m_items.values();
}

void RZCItemStorage::storeAbstractItem(const qv::ObjectPtr& object, const QString& stage,
                                       const QString& accountID, const QString& accountUsername,
                                       bool fromWatchlist)
{
    QV_ASSERT_MAIN_THREAD();
    if (!object)
        return;
    const auto record = std::dynamic_pointer_cast<EBayItemType>(object);
    const auto item = std::dynamic_pointer_cast<RZCItem>(object);
    if (!record && !item)
        qv::raiseAssertion(QStringLiteral("Unsupported class %1").arg(object->className()));

    // A record is filed under its plain item ID, an item under its own storage key, which may
    // carry a transaction part.
    const QString key = record ? record->itemID() : item->storageKey();
    if (key.isEmpty()) {
        // Outside data without an ID cannot be filed; nothing else is lost.
        MVLog("not stored, it has no storage key: %@", object->description());
        return;
    }

    // An object already stored under the key is updated in place, so whoever holds it sees the new
    // values. The lookup locks for itself and lets go, and the attribute updates below run before
    // the lock is taken again.
    RZCItemPtr stored = databaseItemWithStorageKey(key);
    if (!stored)
        stored = item ? item : std::make_shared<RZCItem>();
    if (record) {
        RZCItemUpdater::moveAttributesFromEBayItemType(record, stored, accountID, accountUsername,
                                                       fromWatchlist);
        RZCItemUpdater::updateImagesInForItem(stored, record);
    } else if (stored != item) {
        // Reached only when another object already holds the key. An item that was just taken into
        // the store is its own target and needs no copy.
        copyAttributesFromItem(*item, *stored);
    }

    std::lock_guard lock(m_lock);
    // A null stage stores the item without listing it anywhere. Storing again under the same stage
    // keeps the key's position.
    if (!stage.isNull())
        m_stages[stage].append(key);
    insertLocked(stored, key);
}

void RZCItemStorage::storeItems(const QList<RZCItemPtr>& items, const QString& stage, const QString& accountID,
                                const QString& accountUsername, bool fromWatchlist)
{
    for (const RZCItemPtr& item : items)
        storeItem(item, stage, accountID, accountUsername, fromWatchlist);
}

void RZCItemStorage::storeItems(const QList<RZCItemPtr>& items, const QString& stage, const QString& suffix,
                                const QString& accountID, const QString& accountUsername, bool fromWatchlist)
{
    for (const RZCItemPtr& item : items)
        storeItem(item, stage, suffix, accountID, accountUsername, fromWatchlist);
}

void RZCItemStorage::storeItem(const RZCItemPtr& item, const QString& stage, const QString& suffix,
                               const QString& accountID, const QString& accountUsername, bool fromWatchlist)
{
    // Stage and suffix are joined with a dot, so "deals" and "DE" make "deals.DE". An empty suffix
    // leaves the stage as it is, null included.
    const QString name = suffix.isEmpty() ? stage : stage + QLatin1Char('.') + suffix;
    storeAbstractItem(item, name, accountID, accountUsername, fromWatchlist);
}

void RZCItemStorage::storeItem(const RZCItemPtr& item, const QString& stage, const QString& accountID,
                               const QString& accountUsername, bool fromWatchlist)
{
    storeItem(item, stage, QString(), accountID, accountUsername, fromWatchlist);
}

void RZCItemStorage::storeEBayItemTypes(const QList<std::shared_ptr<EBayItemType>>& records,
                                        const QString& stage, const QString& accountID,
                                        const QString& accountUsername, bool fromWatchlist)
{
    for (const auto& record : records)
        storeEBayItemType(record, stage, accountID, accountUsername, fromWatchlist);
}

void RZCItemStorage::storeEBayItemType(const std::shared_ptr<EBayItemType>& record, const QString& stage,
                                       const QString& accountID, const QString& accountUsername,
                                       bool fromWatchlist)
{
    storeAbstractItem(record, stage, accountID, accountUsername, fromWatchlist);
}

QStringList RZCItemStorage::stagesForStorageKey(const QString& storageKey) const
{
    QV_ASSERT_MAIN_THREAD();
    QStringList result;
    if (storageKey.isNull())
        return result;
    std::lock_guard lock(m_lock);
    for (auto it = m_stages.cbegin(); it != m_stages.cend(); ++it)
        if (it->members.contains(storageKey))
            result.append(it.key());
    return result;
}

void RZCItemStorage::clearStageWithPrefix(const QString& prefix, bool deleteItems)
{
    QV_ASSERT_TEXT(!prefix.isNull(), QStringLiteral("nil != inStagePrefix"));
    QV_ASSERT_MAIN_THREAD();
    QStringList names;
    {
        std::lock_guard lock(m_lock);
        // The names are copied first because clearStage erases entries, which must not happen
        // during a walk over the same table. The lock is released again since clearStage takes it
        // itself.
        names = m_stages.keys();
    }
    for (const QString& name : names)
        if (name.startsWith(prefix))
            clearStage(name, deleteItems);
}

QList<RZCItemPtr> RZCItemStorage::allItemsWithStage(const QString& stage, const QString& suffix) const
{
    QV_ASSERT_MAIN_THREAD();
    if (suffix.isEmpty())
        return allItemsWithStage(stage);
    // This one suffix is a request for every stage whose name starts with the given text, not part
    // of a stage name.
    if (suffix != kRZCItemStageAllDealsSuffix)
        return allItemsWithStage(stage + QLatin1Char('.') + suffix);
    QList<RZCItemPtr> result;
    std::lock_guard lock(m_lock);
    for (auto it = m_stages.cbegin(); it != m_stages.cend(); ++it)
        if (it.key().startsWith(stage))
            result.append(itemsOfStageLocked(it.key()));
    return result;
}

QStringList RZCItemStorage::allSuffixesForPrefix(const QString& prefix) const
{
    QV_ASSERT_MAIN_THREAD();
    QStringList result;
    if (prefix.isNull())
        return result;
    std::lock_guard lock(m_lock);
    for (auto it = m_stages.cbegin(); it != m_stages.cend(); ++it)
        if (it.key().startsWith(prefix) && it.key().size() >= prefix.size() + 2)
            result.append(it.key().mid(prefix.size() + 1));
    return result;
}

QList<RZCItemPtr> RZCItemStorage::itemsOfStageLocked(const QString& stage) const
{
    QList<RZCItemPtr> result;
    const auto it = m_stages.constFind(stage);
    if (it == m_stages.cend())
        return result;
    result.reserve(it->keys.size());
    for (const QString& key : it->keys) {
        // A stage may list a key whose object was removed or never set. It is logged and left out,
        // so the result can be shorter than the stage.
        if (const RZCItemPtr item = m_items.value(key))
            result.append(item);
        else
            MVLog("Item with storage key '%@' in stage '%@' but not in storage", key, stage);
    }
    return result;
}

QList<RZCItemPtr> RZCItemStorage::allItemsWithStage(const QString& stage) const
{
    QV_ASSERT_MAIN_THREAD();
    if (stage.isNull())
        return {};
    std::lock_guard lock(m_lock);
    return itemsOfStageLocked(stage);
}

void RZCItemStorage::clearStage(const QString& stage, bool deleteItems)
{
    QV_ASSERT_TEXT(!stage.isNull(), QStringLiteral("nil != inStage"));
    QV_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    const auto it = m_stages.find(stage);
    if (it == m_stages.end())
        return;
    // The copy is needed because erasing destroys the entry, and its keys are still to be walked.
    // With the stage gone from the table, the search below sees only the others.
    const Stage cleared = *it;
    m_stages.erase(it);
    if (!deleteItems)
        return;
    // An item that another stage still lists stays: that stage still shows it.
    for (const QString& key : cleared.keys) {
        bool listedElsewhere = false;
        for (const Stage& other : std::as_const(m_stages))
            if ((listedElsewhere = other.members.contains(key)))
                break;
        if (!listedElsewhere)
            removeItemLocked(key);
    }
}

void RZCItemStorage::copyAttributesFromItem(const RZCItem& source, RZCItem& target)
{
    // Only the deal picture, retail price and savings rate are taken over from an item; the
    // target's other values stay. Empty or zero values in the source do not overwrite what the
    // target has, and the two prices do not depend on the picture service.
    const auto pictures = RZCItemUpdaterServices::pictures();
    if (!pictures)
        RZCServiceSlotIsEmpty("RZCItemUpdaterServices::pictures");
    if (pictures) {
        const QString deal = pictures->dealImageURLString(source);
        if (!deal.isEmpty())
            pictures->setDealImageURLString(target, deal);
    }
    if (source.retailPrice() > 0)
        target.setRetailPrice(source.retailPrice());
    if (source.savingsRate() > 0)
        target.setSavingsRate(source.savingsRate());
}

bool RZCItemStorage::isItemWithStorageKey(const QString& storageKey, const QString& stage) const
{
    QV_ASSERT_TEXT(!storageKey.isNull(), QStringLiteral("nil != inStorageKey"));
    QV_ASSERT_TEXT(!stage.isNull(), QStringLiteral("nil != inStage"));
    QV_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_lock);
    const auto it = m_stages.constFind(stage);
    return it != m_stages.cend() && it->members.contains(storageKey);
}

bool RZCItemStorage::isAnyItemWithItemID(const QString& itemID, const QString& stage) const
{
    QV_ASSERT_TEXT(!itemID.isNull(), QStringLiteral("nil != inItemID"));
    QV_ASSERT_TEXT(!stage.isNull(), QStringLiteral("nil != inStage"));
    // Goes through the stored objects, so a key that a stage lists without an object does not
    // count. A plain item and its transactions are each tested under their own key.
    for (const RZCItemPtr& item : allItemsWithItemID(itemID))
        if (isItemWithStorageKey(item->storageKey(), stage))
            return true;
    return false;
}

QStringList RZCItemStorage::myEBayBuyingStages()
{
    return {kRZCItemStageActive, kRZCItemStageExpired, kRZCItemStageWon,
            kRZCItemStageLost,   kRZCItemStageWinning, kRZCItemStageOutbid};
}

QStringList RZCItemStorage::myEBaySellingStages()
{
    return {kRZCItemStageScheduled, kRZCItemStageRunning, kRZCItemStageSold,
            kRZCItemStageSold + kRZCItemStageProxiedItemSuffix, kRZCItemStageUnsold};
}

void RZCItemStorage::removeItemFromMyEBayBuyingStages(const RZCItemPtr& item)
{
    QV_ASSERT_MAIN_THREAD();
    if (!item)
        return;
    const QString key = item->storageKey();
    std::lock_guard lock(m_lock);
    // The lock is held across the whole loop, so other threads see the item in its old stages or
    // in none of them.
    for (const QString& stage : myEBayBuyingStages()) {
        const auto it = m_stages.find(stage);
        if (it != m_stages.end())
            it->remove(key);
    }
}

void RZCItemStorage::clearMyEBayBuyingStagesDeletingItems(bool deleteItems)
{
    // Stages are cleared one after another. With deletion on, an item listed in both the active
    // and the winning stage survives the first clearing and goes with the second, unless a stage
    // outside this list still holds it.
    for (const QString& stage : myEBayBuyingStages())
        clearStage(stage, deleteItems);
}

void RZCItemStorage::clearMyEBaySellingStagesDeletingItems(bool deleteItems)
{
    for (const QString& stage : myEBaySellingStages())
        clearStage(stage, deleteItems);
}

QHash<QString, RZCItemPtr> RZCItemStorage::items() const
{
    std::lock_guard lock(m_lock);
    // The caller gets a copy of the table, but the items in it are the stored objects themselves.
    return m_items;
}

void RZCItemStorage::setItems(const QHash<QString, RZCItemPtr>& items)
{
    std::lock_guard lock(m_lock);
    m_items.clear();
    m_keysByItemID.clear();
    // Going through insertLocked rebuilds the item-ID index along with the table; null items are
    // dropped. The stages are left alone and are set separately by setItemStageMapping.
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        if (it.value())
            insertLocked(it.value(), it.key());
}

QHash<QString, QStringList> RZCItemStorage::itemStageMapping() const
{
    std::lock_guard lock(m_lock);
    QHash<QString, QStringList> result;
    for (auto it = m_stages.cbegin(); it != m_stages.cend(); ++it)
        result.insert(it.key(), it->keys);
    return result;
}

void RZCItemStorage::setItemStageMapping(const QHash<QString, QStringList>& mapping)
{
    std::lock_guard lock(m_lock);
    m_stages.clear();
    for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
        // The subscript creates the stage even for an empty list, so it survives a save and load
        // through itemStageMapping. Repeated keys collapse to the first, and keys are not checked
        // against the stored items.
        Stage& stage = m_stages[it.key()];
        for (const QString& key : it.value())
            stage.append(key);
    }
}

// --- The item's questions about the shared store ---

bool RZCItem::isWon() const
{
    const QString id = itemID();
    // The search is by item ID, so a won transaction such as "123-9" also makes the plain item
    // "123" count as won.
    return !id.isEmpty() && RZCItemStorage::sharedRZCItemStorage()->isAnyItemWithItemID(id, kRZCItemStageWon);
}

bool RZCItem::isWatched() const
{
    const QString id = itemID();
    if (id.isEmpty())
        return false;
    const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();
    // Here the item ID itself serves as the storage key, so only the plain entry counts: "123-9"
    // in the won stage does not make "123" watched, though isWon would answer true.
    for (const QString& stage : {kRZCItemStageActive, kRZCItemStageExpired, kRZCItemStageWon, kRZCItemStageLost})
        if (store->isItemWithStorageKey(id, stage))
            return true;
    return false;
}

bool RZCItem::transactionForItemExists() const
{
    const QString id = itemID();
    if (id.isEmpty())
        return false;
    // Looks at each stored object with this item ID, whatever stage it is in, and even if it is in
    // none.
    for (const RZCItemPtr& item : RZCItemStorage::sharedRZCItemStorage()->allItemsWithItemID(id))
        if (item->isItemTransaction())
            return true;
    return false;
}
