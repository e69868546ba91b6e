/*
 * Passes the source list's requests on to the core's saved-search store and operation manager
 * without adding logic of its own. The store adapter also works with no store: queries then answer
 * with an empty list, null or false, and changes do nothing. The operations adapter resolves its
 * manager before each call and hands back whatever that manager returns.
 */
#include "RZSourceListServices.h"

#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>

QList<RZCSearchRequestPtr> RZSourceListCoreSearchStore::unsortedSearchRequests() const
{
    return m_store ? m_store->unsortedSearchRequests() : QList<RZCSearchRequestPtr>();
}

QList<RZCSearchRequestPtr> RZSourceListCoreSearchStore::searchRequestsAlphabeticallySorted() const
{
    return m_store ? m_store->searchRequestsAlphabeticallySorted() : QList<RZCSearchRequestPtr>();
}

RZCSearchRequestPtr RZSourceListCoreSearchStore::searchRequestForSearchRequestID(const QString& searchRequestID) const
{
    return m_store ? m_store->searchRequestForSearchRequestID(searchRequestID) : nullptr;
}

bool RZSourceListCoreSearchStore::existsAndIsNotDeletedForSearchRequestID(const QString& searchRequestID) const
{
    return m_store && m_store->existsAndIsNotDeletedForSearchRequestID(searchRequestID);
}

void RZSourceListCoreSearchStore::removeSearchRequest(const RZCSearchRequestPtr& search)
{
    if (m_store)
        m_store->removeSearchRequest(search);
}

bool RZSourceListCoreSearchStore::saveSearchRequestsToTheFilesystem()
{
    // False also stands for a missing store, so a caller can't tell that case from the store's own
    // false.
    return m_store && m_store->saveSearchRequestsToTheFilesystem();
}

void RZSourceListCoreSearchStore::saveSearchRequestsSoon()
{
    // Overrides the interface's default, which saves at once, so that the store's own delayed save
    // is used.
    if (m_store)
        m_store->saveSearchRequestsSoon();
}

std::shared_ptr<RZCOperationManager> RZSourceListCoreOperations::manager() const
{
    // The shared manager is not kept in m_manager, so the next call asks for it again.
    return m_manager ? m_manager : RZCOperationManager::sharedRZCOperationManager();
}

RZCFindingAPIBlockOperationPtr RZSourceListCoreOperations::addFindingAPIOperationWithSearchRequest(
    const RZCSearchRequestPtr& search, int itemsOnFirstPage, const RZCFindingAPIContext& context)
{
    return manager()->addFindingAPIOperationWithSearchRequest(search, itemsOnFirstPage, context);
}

qv::OperationPtr RZSourceListCoreOperations::addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                                          const QString& accountID)
{
    return manager()->addGetItemOperationForItemID(itemID, userInitiated, accountID);
}
