/*
 * Stands in for the services around favourites. The synchronizer logs each transfer it takes and
 * answers as the test has arranged, the refresh double recognises operations marked beforehand,
 * and the scoped object installs these doubles, along with one for analytics, for its lifetime.
 */
#include "TestFavoritesDoubles.h"

namespace qv::test {

QStringList TestItemsSynchronizer::transferredFavoriteKeys() const
{
    QStringList keys;
    for (const QList<Transfer>& list : bulkTransfers)
        for (const Transfer& transfer : list)
            keys.append(transfer.record->key());
    return keys;
}

bool TestItemsSynchronizer::bulkTransferFavoritesToCloud(const QList<RZCSynchablePtr>& favorites)
{
    QList<Transfer> list;
    for (const RZCSynchablePtr& favorite : favorites)
        list.append({favorite, favorite ? favorite->dictionary() : QVariantMap()});
    // Logged before the answer is chosen, so refused bulk transfers appear too; refused read-item
    // transfers do not.
    bulkTransfers.append(list);
    // Queued answers are used up one per call and override acceptBulk. With false and true queued,
    // the first call fails, the second succeeds and the third follows acceptBulk, which an empty
    // list cannot satisfy.
    if (!bulkAnswers.isEmpty())
        return bulkAnswers.takeFirst();
    return acceptBulk && !favorites.isEmpty();
}

bool TestItemsSynchronizer::transferReadItemsSynchableToCloud(const RZCSynchablePtr& readItems)
{
    if (!acceptReadItems)
        return false;
    readItemTransfers.append({readItems, readItems ? readItems->dictionary() : QVariantMap()});
    return true;
}

void TestItemsSynchronizer::retrieveReadItemsFromCloudOnlyInfos(bool onlyInfos, const QString& storageKey)
{
    readItemRetrievals.append({onlyInfos, storageKey});
}

void TestMyEbayRefresh::markSuccessful(const qv::ObjectPtr& operation, const QString& accountID)
{
    // Keyed by the object's address: only the very same operation is recognised later, not an
    // equal one.
    m_successful.insert(operation.get(), accountID);
}

bool TestMyEbayRefresh::isSuccessfulGetMyEBayBuyingOperation(const qv::ObjectPtr& operation,
                                                             QString* accountID) const
{
    const auto found = m_successful.constFind(operation.get());
    if (found == m_successful.constEnd())
        return false;
    if (accountID)
        *accountID = found.value();
    return true;
}

ScopedFavoritesServices::ScopedFavoritesServices()
{
    RZCFavoritesServices::setSynchronizer(synchronizer);
    RZCFavoritesServices::setMyEbayRefresh(myEbay);
    RZCFavoritesServices::setAnalytics(analytics);
}

ScopedFavoritesServices::~ScopedFavoritesServices()
{
    // Clears the services instead of restoring earlier ones, so after a nested scope ends none are
    // installed.
    RZCFavoritesServices::setSynchronizer(nullptr);
    RZCFavoritesServices::setMyEbayRefresh(nullptr);
    RZCFavoritesServices::setAnalytics(nullptr);
}

} // namespace qv::test
