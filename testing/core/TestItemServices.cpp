/*
 * Doubles for the item's watch-list and favourites services. The watch-list double only appends
 * each add or remove call to a list the test can read, while the favourites double answers from
 * records the test sets by storage key. ScopedItemServices registers both on construction and
 * passes null on destruction. Each double guards its data with a mutex that is not recursive, so a
 * method that calls record() must not hold the lock itself.
 */
#include "TestItemServices.h"

#include <core/items/RZCItem.h>

namespace qv::test {

void TestWatchListOperations::startAddToWatchListOperationForAccountID(const QString& accountID,
                                                                       const QStringList& itemIDs)
{
    std::lock_guard lock(m_mutex);
    m_calls.append({true, accountID, itemIDs});
}

void TestWatchListOperations::startRemoveFromWatchListOperationForAccountID(const QString& accountID,
                                                                            const QStringList& itemIDs)
{
    std::lock_guard lock(m_mutex);
    m_calls.append({false, accountID, itemIDs});
}

QList<TestWatchListOperations::Call> TestWatchListOperations::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void TestItemFavorites::setRecord(const QString& storageKey, const Record& record)
{
    std::lock_guard lock(m_mutex);
    m_records.insert(storageKey, record);
}

TestItemFavorites::Record TestItemFavorites::record(const QString& storageKey) const
{
    std::lock_guard lock(m_mutex);
    return m_records.value(storageKey);
}

// A record marked deleted counts as no favourite, just like a missing one, though record() still
// returns it.
bool TestItemFavorites::isItemFavorite(const RZCItem& item) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_records.constFind(item.storageKey());
    return found != m_records.constEnd() && !found->deleted;
}

bool TestItemFavorites::isItemFromMyEbayBuying(const RZCItem& item) const
{
    return record(item.storageKey()).fromMyEbayBuying;
}

QString TestItemFavorites::ebaynameForItem(const RZCItem& item) const
{
    return record(item.storageKey()).ebayname;
}

// Changes existing records only; an unknown item is ignored and gets no record.
void TestItemFavorites::setFromMyEbayBuying(bool fromMyEbayBuying, const RZCItem& item)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_records.find(item.storageKey());
    if (found != m_records.end())
        found->fromMyEbayBuying = fromMyEbayBuying;
}

ScopedItemServices::ScopedItemServices()
{
    RZCItemServices::setWatchListOperations(watchList);
    RZCItemServices::setFavorites(favorites);
}

ScopedItemServices::~ScopedItemServices()
{
    RZCItemServices::setWatchListOperations(nullptr);
    RZCItemServices::setFavorites(nullptr);
}

} // namespace qv::test
