#pragma once

// Doubles of what the source list reaches through its interfaces: the
// saved-search store and the operation manager's Finding and GetItem calls.

#include <app/shell/RZSourceListServices.h>
#include <core/searches/RZCFindResult.h>
#include <platform/OperationQueue.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

namespace qv::test {

// An in-memory saved-search store: live searches and tombstones by ID,
// sorted by title (case-insensitively, then by ID). Removing a search makes
// a tombstone and posts the change notice with Deleted and All, as the real
// store does. Main thread.
class TestSearchRequestStore : public RZSourceListSearchStore
{
public:
    // A live search with that title and ID; posts nothing.
    RZCSearchRequestPtr add(const QString& title, const QString& searchRequestID);
    // Posts "kRZCSynchronizerLocalSearchRequestChanged" with the lists given
    // (an empty optional leaves the key out).
    static void postChange(const std::optional<QStringList>& added, const std::optional<QStringList>& changed,
                           const std::optional<QStringList>& deleted, const std::optional<QStringList>& all);

    int saves = 0;
    QStringList removed; // IDs, in call order

    QList<RZCSearchRequestPtr> unsortedSearchRequests() const override;
    QList<RZCSearchRequestPtr> searchRequestsAlphabeticallySorted() const override;
    RZCSearchRequestPtr searchRequestForSearchRequestID(const QString& searchRequestID) const override;
    bool existsAndIsNotDeletedForSearchRequestID(const QString& searchRequestID) const override;
    void removeSearchRequest(const RZCSearchRequestPtr& search) override;
    bool saveSearchRequestsToTheFilesystem() override;

private:
    QMap<QString, RZCSearchRequestPtr> m_live;
    QMap<QString, RZCSearchRequestPtr> m_tombstones;
};

// A find result for a search: its items by ID, answered now (so the
// find-result cache keeps it).
RZCFindResultPtr makeFindResult(const QString& searchRequestID, const QStringList& itemIDs);

// Records the operations the source list asks for. By default it makes a
// Finding operation and queues nothing: the test announces it with
// postStarted() and postEnded() on the main thread. With
// setRunsOnQueue(true) it queues each Finding operation on a queue of its
// own, whose block sends one request to the provider's Finding connector (the
// fake server) and makes a result of the <itemId> elements of the answer.
class TestSourceListOperations : public RZSourceListOperations
{
public:
    struct FindingCall
    {
        QString searchRequestID;
        int itemsOnFirstPage = -1;
        RZCFindingAPIContext context;
        RZCFindingAPIBlockOperationPtr operation;
    };
    struct GetItemCall
    {
        QString itemID;
        bool userInitiated = false;
        QString accountID;
    };

    TestSourceListOperations();
    ~TestSourceListOperations() override;

    QList<FindingCall> findingCalls;
    QList<GetItemCall> getItemCalls;
    // The Finding calls' search IDs, in order.
    QStringList findingIDs() const;
    void clear();

    // null: queue nothing and answer null (the sandbox).
    void setQueuesNothing(bool nothing) { m_queuesNothing = nothing; }
    void setRunsOnQueue(bool runs) { m_runsOnQueue = runs; }
    qv::OperationQueue& queue() { return m_queue; }
    // Network requests made on the main thread (must stay 0).
    int requestsOnMainThread() const { return m_requestsOnMainThread->load(); }

    // A Finding operation of that context for the search, not queued.
    static RZCFindingAPIBlockOperationPtr makeOperation(const QString& searchRequestID,
                                                        const RZCFindingAPIContext& context);
    static void postStarted(const RZCFindingAPIBlockOperationPtr& op);
    // Sets the result (null: a failed search) and posts the ended notice.
    static void postEnded(const RZCFindingAPIBlockOperationPtr& op, const RZCFindResultPtr& result);
    static void postCancelled(const RZCFindingAPIBlockOperationPtr& op);

    RZCFindingAPIBlockOperationPtr addFindingAPIOperationWithSearchRequest(
        const RZCSearchRequestPtr& search, int itemsOnFirstPage, const RZCFindingAPIContext& context) override;
    qv::OperationPtr addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                  const QString& accountID) override;

private:
    bool m_queuesNothing = false;
    bool m_runsOnQueue = false;
    std::shared_ptr<std::atomic<int>> m_requestsOnMainThread = std::make_shared<std::atomic<int>>(0);
    qv::OperationQueue m_queue;
};

} // namespace qv::test
