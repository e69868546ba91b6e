/*
 * Test doubles that let a source list run without the real saved-search store and operation
 * manager. The store moves searches between a live map and a tombstone map and announces removals
 * through the notification center. The operations double records each request first, then answers
 * null, hands back an idle operation, or runs it on its own queue. A queued block asks the
 * connector it was given, picks item IDs out of the answer and stores a result built by
 * makeFindResult(). For idle operations the test plays the queue's part by posting the started and
 * ended notices itself.
 */
#include "TestSourceListServices.h"

#include <MVKit/MVNSOperation.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/searches/RZCFindResultItem.h>
#include <platform/Clock.h>
#include <platform/Error.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <xml-services/MVEFConnector.h>

#include <QRegularExpression>
#include <algorithm>

namespace qv::test {

// --- TestSearchRequestStore ---

RZCSearchRequestPtr TestSearchRequestStore::add(const QString& title, const QString& searchRequestID)
{
    auto search = std::make_shared<RZCSearchRequest>();
    search->setTitle(title);
    search->setSearchRequestID(searchRequestID);
    // An ID is in one map at a time, so adding a removed ID again revives it. Adding an ID that is
    // already live replaces the stored object, and holders of the old pointer keep a search the
    // store no longer returns.
    m_tombstones.remove(searchRequestID);
    m_live.insert(searchRequestID, search);
    return search;
}

void TestSearchRequestStore::postChange(const std::optional<QStringList>& added,
                                        const std::optional<QStringList>& changed,
                                        const std::optional<QStringList>& deleted,
                                        const std::optional<QStringList>& all)
{
    // A list that is given but empty still puts its key into the notice; std::nullopt is what
    // leaves a key out.
    QVariantMap info;
    if (added)
        info.insert(kRZCSearchRequestUIDsNewKey, *added);
    if (changed)
        info.insert(kRZCSearchRequestUIDsChangedKey, *changed);
    if (deleted)
        info.insert(kRZCSearchRequestUIDsDeletedKey, *deleted);
    if (all)
        info.insert(kRZCSearchRequestUIDsAllKey, *all);
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSynchronizerLocalSearchRequestChanged, nullptr,
                                                                 info);
}

QList<RZCSearchRequestPtr> TestSearchRequestStore::unsortedSearchRequests() const
{
    return m_live.values();
}

QList<RZCSearchRequestPtr> TestSearchRequestStore::searchRequestsAlphabeticallySorted() const
{
    QList<RZCSearchRequestPtr> sorted = m_live.values();
    std::stable_sort(sorted.begin(), sorted.end(), [](const RZCSearchRequestPtr& a, const RZCSearchRequestPtr& b) {
        // Titles that differ only in case count as equal, so the ID decides: "Lamps" with ID "2"
        // comes after "lamps" with ID "1".
        const int order = a->title().compare(b->title(), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a->searchRequestID() < b->searchRequestID();
    });
    return sorted;
}

RZCSearchRequestPtr TestSearchRequestStore::searchRequestForSearchRequestID(const QString& searchRequestID) const
{
    // A removed search is still found here, through its tombstone, and an unknown ID gives null. A
    // non-null answer therefore doesn't mean the search is live;
    // existsAndIsNotDeletedForSearchRequestID() tells that.
    if (auto live = m_live.value(searchRequestID))
        return live;
    return m_tombstones.value(searchRequestID);
}

bool TestSearchRequestStore::existsAndIsNotDeletedForSearchRequestID(const QString& searchRequestID) const
{
    return m_live.contains(searchRequestID);
}

void TestSearchRequestStore::removeSearchRequest(const RZCSearchRequestPtr& search)
{
    // A null search, or one whose ID isn't live, is ignored, so removing a search twice records
    // and posts once.
    if (!search || !m_live.contains(search->searchRequestID()))
        return;
    const QString id = search->searchRequestID();
    removed.append(id);
    // The move comes before the notice, so an observer that asks the store about this ID already
    // finds it deleted. The stored object becomes the tombstone, even when the caller passed
    // another object with the same ID.
    m_tombstones.insert(id, m_live.take(id));
    postChange(std::nullopt, std::nullopt, QStringList{id}, QStringList{id});
}

bool TestSearchRequestStore::saveSearchRequestsToTheFilesystem()
{
    // Nothing is written; tests read the count to see how often a save was asked for.
    ++saves;
    return true;
}

RZCFindResultPtr makeFindResult(const QString& searchRequestID, const QStringList& itemIDs)
{
    // Items carry nothing but their ID. Repeated IDs give repeated items, and an empty list gives
    // a result without items, not null.
    auto result = std::make_shared<RZCFindResult>();
    result->setRequestID(searchRequestID);
    RZCFindResultItemList items;
    for (const QString& id : itemIDs) {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(id);
        items.append(item);
    }
    result->setItems(items);
    result->setResponseTimestamp(qv::now());
    return result;
}

// --- TestSourceListOperations ---

TestSourceListOperations::TestSourceListOperations() : m_queue(QStringLiteral("test.source-list.finding"))
{
    m_queue.setMaxConcurrentOperationCount(2);
}

TestSourceListOperations::~TestSourceListOperations()
{
    // The wait keeps the queue alive until running blocks have finished. The block checks for no
    // cancellation itself, so this can last as long as its request.
    m_queue.cancelAllOperations();
    m_queue.waitUntilAllOperationsAreFinished();
}

QStringList TestSourceListOperations::findingIDs() const
{
    QStringList ids;
    for (const FindingCall& call : findingCalls)
        ids.append(call.searchRequestID);
    return ids;
}

void TestSourceListOperations::clear()
{
    // Only the records go; the two switches, the queue and the count of main-thread requests stay
    // as they are.
    findingCalls.clear();
    getItemCalls.clear();
}

RZCFindingAPIBlockOperationPtr TestSourceListOperations::makeOperation(const QString& searchRequestID,
                                                                       const RZCFindingAPIContext& context)
{
    auto op = std::make_shared<RZCFindingAPIBlockOperation>();
    op->setSearchRequestID(searchRequestID);
    op->setContext(context);
    return op;
}

void TestSourceListOperations::postStarted(const RZCFindingAPIBlockOperationPtr& op)
{
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_started, op);
}

void TestSourceListOperations::postEnded(const RZCFindingAPIBlockOperationPtr& op, const RZCFindResultPtr& result)
{
    // The result is set first because observers of the notice may read it from the operation.
    op->setFindResult(result);
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, op);
}

void TestSourceListOperations::postCancelled(const RZCFindingAPIBlockOperationPtr& op)
{
    // Cancelling uses the same ended notice as finishing, so the operation must be cancelled
    // before the post for observers to tell the two apart.
    op->cancel();
    qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, op);
}

RZCFindingAPIBlockOperationPtr TestSourceListOperations::addFindingAPIOperationWithSearchRequest(
    const RZCSearchRequestPtr& search, int itemsOnFirstPage, const RZCFindingAPIContext& context)
{
    FindingCall call;
    // A null search is recorded under an empty ID rather than refused.
    call.searchRequestID = search ? search->searchRequestID() : QString();
    call.itemsOnFirstPage = itemsOnFirstPage;
    call.context = context;
    if (!m_queuesNothing)
        call.operation = makeOperation(call.searchRequestID, context);
    findingCalls.append(call);
    // Queuing nothing wins over running on the queue. The record above shares the operation's
    // pointer, so a test can follow the same operation later.
    if (!call.operation || !m_runsOnQueue)
        return call.operation;

    // The connector is looked up here, on the caller's thread, and the block uses what the
    // operation holds. Without a delegate it is null and the block ends with no result.
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    call.operation->setEfConnector(delegate ? delegate->defaultEFConnector() : nullptr);
    // The block captures the shared counter and the ID, not this object, so it depends on none of
    // its members.
    const auto onMain = m_requestsOnMainThread;
    const QString id = call.searchRequestID;
    call.operation->setOperationBlock([onMain, id](const RZCFindingAPIBlockOperationPtr& op) {
        if (qv::isMainThread())
            ++*onMain;
        const auto connector = op->efConnector();
        if (!connector)
            return;
        qv::Error error;
        const QByteArray answer = connector->sendRequestString(
            QStringLiteral("<findItemsAdvancedRequest xmlns=\"http://www.ebay.com/marketplace/search/v1/services\"/>"),
            QStringLiteral("findItemsAdvanced"), &error);
        // An empty answer leaves the operation without a result, while an answer with no matching
        // elements gives a result with no items.
        if (answer.isEmpty())
            return;
        QStringList itemIDs;
        // Built once and shared by the blocks, which may run two at a time. Only bare digits
        // match: "<itemId>123</itemId>" gives "123", but an element with attributes or spaces is
        // passed over.
        static const QRegularExpression itemId(QStringLiteral("<itemId>([0-9]+)</itemId>"));
        for (auto it = itemId.globalMatch(QString::fromUtf8(answer)); it.hasNext();)
            itemIDs.append(it.next().captured(1));
        op->setFindResult(makeFindResult(id, itemIDs));
    });
    m_queue.addOperation(call.operation);
    return call.operation;
}

qv::OperationPtr TestSourceListOperations::addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                                        const QString& accountID)
{
    // The call is recorded and answered with null whatever the switches say.
    getItemCalls.append({itemID, userInitiated, accountID});
    return nullptr;
}

} // namespace qv::test
