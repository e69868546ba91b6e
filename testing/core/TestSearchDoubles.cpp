#include "TestSearchDoubles.h"

namespace qv::test {

TestMergerItem::TestMergerItem(QString itemID, QString transactionID)
    : m_itemID(std::move(itemID)), m_transactionID(std::move(transactionID))
{
}

std::shared_ptr<TestMergerItem> TestMergerItem::make(const QString& itemID, const QString& transactionID)
{
    return std::make_shared<TestMergerItem>(itemID, transactionID);
}

QString TestMergerItem::storageKey() const
{
    return m_transactionID.isEmpty() ? m_itemID : m_itemID + QLatin1Char('-') + m_transactionID;
}

// The account list keeps the order of first bids; a later bid by the same account only replaces
// its amount.
void TestMergerItem::setMaximumBid(float amount, const QString& accountID)
{
    if (!m_bids.contains(accountID))
        m_bidAccounts.append(accountID);
    m_bids.insert(accountID, amount);
}

QList<TestMergerItemPtr> TestMergerStorage::allItemsWithStage(const QString& stage) const
{
    QList<TestMergerItemPtr> items;
    for (const QString& key : m_stages.value(stage))
        items.append(m_items.value(key));
    return items;
}

TestMergerItemPtr TestMergerStorage::databaseItemWithStorageKey(const QString& storageKey) const
{
    return m_items.value(storageKey);
}

// Adds the key to the stage without taking it out of others, so a key can be in several.
// Watch-list flag and account are overwritten each time.
void TestMergerStorage::storeItem(const TestMergerItemPtr& item, const QString& stage,
                                  const QString& accountID, const QString&, bool fromWatchlist)
{
    const QString key = item->storageKey();
    if (!m_items.contains(key))
        m_items.insert(key, item);
    if (!m_stages[stage].contains(key))
        m_stages[stage].append(key);
    m_fromWatchlist.insert(key, fromWatchlist);
    m_accountIDs.insert(key, accountID);
}

// Leaves the key in the given stage alone. A key that was never stored is listed too, and
// allItemsWithStage() then returns a null pointer for it.
void TestMergerStorage::moveItemsForStorageKey(const QString& storageKey, const QString& stage)
{
    for (auto it = m_stages.begin(); it != m_stages.end(); ++it) {
        if (it.key() != stage)
            it->removeAll(storageKey);
    }
    if (!m_stages[stage].contains(storageKey))
        m_stages[stage].append(storageKey);
}

QStringList TestMergerStorage::stagesOfStorageKey(const QString& storageKey) const
{
    QStringList stages;
    for (auto it = m_stages.begin(); it != m_stages.end(); ++it) {
        if (it->contains(storageKey))
            stages.append(it.key());
    }
    return stages;
}

} // namespace qv::test
