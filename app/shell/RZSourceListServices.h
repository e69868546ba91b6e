#pragma once

#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <platform/Operation.h>

#include <QList>
#include <QString>
#include <memory>

// What the source list uses of the saved-search store. Main thread only.
// RZSourceListCoreSearchStore adapts the core's store to it; tests use
// testing/shell/TestSourceListServices.
class RZSourceListSearchStore
{
public:
    virtual ~RZSourceListSearchStore() = default;
    // The live searches, in no particular order.
    virtual QList<RZCSearchRequestPtr> unsortedSearchRequests() const = 0;
    // The live searches by title.
    virtual QList<RZCSearchRequestPtr> searchRequestsAlphabeticallySorted() const = 0;
    // Null for an unknown ID (a tombstone's search may still be answered).
    virtual RZCSearchRequestPtr searchRequestForSearchRequestID(const QString& searchRequestID) const = 0;
    virtual bool existsAndIsNotDeletedForSearchRequestID(const QString& searchRequestID) const = 0;
    // Turns the search into a tombstone and posts the change notice.
    virtual void removeSearchRequest(const RZCSearchRequestPtr& search) = 0;
    virtual bool saveSearchRequestsToTheFilesystem() = 0;
    // A save that may wait up to a second, so a burst of changes writes once.
    virtual void saveSearchRequestsSoon() { saveSearchRequestsToTheFilesystem(); }
};

// The operations the refresh cycle asks for. Main thread only; the
// operations run on the operation manager's queues and announce themselves
// with the operation notifications.
class RZSourceListOperations
{
public:
    virtual ~RZSourceListOperations() = default;
    // itemsOnFirstPage 0: the search's own page size. Null when nothing was
    // queued (the sandbox queues no search).
    virtual RZCFindingAPIBlockOperationPtr addFindingAPIOperationWithSearchRequest(
        const RZCSearchRequestPtr& search, int itemsOnFirstPage, const RZCFindingAPIContext& context) = 0;
    virtual qv::OperationPtr addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                          const QString& accountID) = 0;
};

class RZCOperationManager;

// The core's saved-search store (the provider's searchRequestManager()) as
// the source list sees it.
class RZSourceListCoreSearchStore : public RZSourceListSearchStore
{
public:
    explicit RZSourceListCoreSearchStore(RZCSearchRequestManagerPtr store) : m_store(std::move(store)) {}
    const RZCSearchRequestManagerPtr& store() const { return m_store; }

    QList<RZCSearchRequestPtr> unsortedSearchRequests() const override;
    QList<RZCSearchRequestPtr> searchRequestsAlphabeticallySorted() const override;
    RZCSearchRequestPtr searchRequestForSearchRequestID(const QString& searchRequestID) const override;
    bool existsAndIsNotDeletedForSearchRequestID(const QString& searchRequestID) const override;
    void removeSearchRequest(const RZCSearchRequestPtr& search) override;
    bool saveSearchRequestsToTheFilesystem() override;
    void saveSearchRequestsSoon() override;

private:
    RZCSearchRequestManagerPtr m_store;
};

// The operation manager's Finding and GetItem calls (null: the shared
// manager, looked up at each call).
class RZSourceListCoreOperations : public RZSourceListOperations
{
public:
    explicit RZSourceListCoreOperations(std::shared_ptr<RZCOperationManager> manager = {})
        : m_manager(std::move(manager))
    {
    }

    RZCFindingAPIBlockOperationPtr addFindingAPIOperationWithSearchRequest(
        const RZCSearchRequestPtr& search, int itemsOnFirstPage, const RZCFindingAPIContext& context) override;
    qv::OperationPtr addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                  const QString& accountID) override;

private:
    std::shared_ptr<RZCOperationManager> manager() const;
    std::shared_ptr<RZCOperationManager> m_manager;
};
