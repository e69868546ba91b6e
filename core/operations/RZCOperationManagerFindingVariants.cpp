// Finding searches that nothing in the program starts: a count of a search's
// matches, a search of a fixed number of pages, and the incremental search
// that walks from the last known page back to page 1. They queue on the
// general queue and count themselves like the paged search.
#include "RZCOperationManager.h"

#include "RZCAppDelegate.h"
#include "RZCErrorEnvelope.h"

#include <MVKit/MVLog.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <core/searches/RZCSearchFilter.h>
#include <core/searches/RZCSearchRequest.h>
#include <platform/Assert.h>
#include <platform/DateFormatter.h>
#include <xml-services/MVEFConnector.h>
#include <xml-services/schema/Finding.h>

#include <QSet>

namespace {

bool isSuccess(const std::shared_ptr<EFBaseFindingServiceResponse>& response)
{
    return response && response->ack() == QLatin1String("Success");
}

QStringList idsOf(const RZCFindResultItemList& items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const RZCItemPtr& item : items)
        ids.append(item->itemID());
    return ids;
}

// A block operation with the default Finding connector, or null without one.
RZCFindingAPIBlockOperationPtr makeFindingOperation(const RZCSearchRequestPtr& search,
                                                    const RZCFindingAPIContext& context)
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto connector = delegate ? delegate->defaultEFConnector() : nullptr;
    // A null search is refused here as well, so callers can pass theirs on unchecked and test only
    // the returned operation.
    if (!search || !connector)
        return nullptr;
    auto op = RZCFindingAPIBlockOperation::operationWithEFConnector(connector);
    op->setContext(context);
    op->setSearchRequestID(search->searchRequestID());
    return op;
}

// One run of a Finding block: counted under its context from start to
// finish(), with the request built for the search and the operation's
// connector.
struct FindingRun
{
    FindingRun(RZCOperationManager& manager, const RZCFindingAPIBlockOperationPtr& op, const RZCSearchRequest& search)
        : manager(manager), op(op), search(search), context(op->contextText()), connector(op->efConnector())
    {
        // The count goes up before the request is built, and no destructor lowers it. A block must
        // therefore reach finish() exactly once, which means leaving its loop with break and not
        // with return.
        manager.increaseCountForFindAPIOperationWithContext(context);
        request = manager.findingServiceRequestForRequest(search, *connector, &verb);
    }
    // Sends the request; the answer's error message is kept on the operation.
    std::shared_ptr<EFBaseFindingServiceResponse> send()
    {
        qv::Error error;
        const auto response =
            manager.findingServiceResponseForReceivedData(connector->sendRequest(*request, verb, &error), search);
        // Each send overwrites this, so after a loop the operation holds the error message of the
        // last answer, or null if there was none.
        op->setEfErrorMessage(response ? response->errorMessage() : nullptr);
        return response;
    }
    void finish() { manager.decreaseCountForFindAPIOperationWithContext(context); }

    RZCOperationManager& manager;
    // This and the search are references to the block's argument and to the captured search, so a
    // run must not be kept beyond its block.
    const RZCFindingAPIBlockOperationPtr& op;
    const RZCSearchRequest& search;
    // Copied at the start, so finish() lowers the same entry that the constructor raised.
    const QString context;
    const std::shared_ptr<MVEFConnector> connector;
    QString verb;
    std::shared_ptr<EFBaseFindingServiceRequest> request;
};

} // namespace

// Sends one request with an empty selector list and keeps only the total that the server reports.
// The find result then has a request ID and a total but no items; on failure only the error
// envelope is set.
RZCFindingAPIBlockOperationPtr
RZCOperationManager::addFindingAPICountOperationWithSearchRequest(const RZCSearchRequestPtr& search,
                                                                  const QDateTime& startDate,
                                                                  const RZCFindingAPIContext& context)
{
    auto op = makeFindingOperation(search, context);
    if (!op)
        return nullptr;
    op->setOperationBlock([this, search, startDate](const RZCFindingAPIBlockOperationPtr& self) {
        FindingRun run(*this, self, *search);
        const auto& request = run.request;
        // The concrete type follows the search's filter. Both branches replace the selectors that
        // the run has already set, so this must come before the send. The start date applies only
        // to the advanced request.
        if (const auto advanced = std::dynamic_pointer_cast<EFFindItemsAdvancedRequest>(request)) {
            advanced->setOutputSelectors(std::make_shared<MVArray>());
            if (startDate.isValid()) {
                // Fetched inside the block because the formatter cache belongs to the thread that
                // asks. The key is this method's own, since a shared key could bring back another
                // format.
                const qv::DateFormatter& formatter = dateFormatterWithDateFormat(
                    QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("addFindingAPICountOperationWithSearchRequest"));
                advanced->addItemFilter(EFItemFilter::itemFilterWithName(QStringLiteral("ModTimeFrom"),
                                                                         formatter.stringFromDate(startDate)));
            }
        } else if (const auto completed = std::dynamic_pointer_cast<EFFindCompletedItemsRequest>(request)) {
            completed->setOutputSelectors(std::make_shared<MVArray>());
        }
        const auto response = run.send();
        if (isSuccess(response)) {
            auto result = std::make_shared<RZCFindResult>();
            result->setRequestID(search->searchRequestID());
            const auto paging = response->paginationOutput();
            result->setTotalEntriesOnServer(paging ? paging->totalEntries() : 0);
            self->setFindResult(result);
        } else {
            self->setErrorEnvelope(errorEnvelopeFromFindingAPIResponse(response));
        }
        run.finish();
    });
    addGeneralEbayOperation(op);
    return op;
}

// Reads pages upwards from 1 and merges them into one find result. With maxPages below 1 nothing
// is sent, and the operation ends with neither result nor error. A cancel ends the loop but keeps
// the pages gathered so far.
RZCFindingAPIBlockOperationPtr
RZCOperationManager::addFindingAPIOperationWithSearchRequestMaxPages(const RZCSearchRequestPtr& search,
                                                                     qint64 maxPages,
                                                                     const RZCFindingAPIContext& context)
{
    auto op = makeFindingOperation(search, context);
    if (!op)
        return nullptr;
    op->setOperationBlock([this, search, maxPages](const RZCFindingAPIBlockOperationPtr& self) {
        FindingRun run(*this, self, *search);
        const auto& request = run.request;
        auto pagination = EFPaginationInput::paginationInput();
        request->setPaginationInput(pagination);
        qint64 lastPage = maxPages;
        for (qint64 page = 1; page <= lastPage && !self->isCancelled(); ++page) {
            pagination->setPageNumber(page);
            pagination->setEntriesPerPage(findingAPIPageSize());
            const auto response = run.send();
            if (!isSuccess(response)) {
                self->setFindResult(
                    RZCResponseDecoder::processBaseFindingServiceResponse(nullptr, self->searchRequestID()));
                self->setErrorEnvelope(errorEnvelopeFromFindingAPIResponse(response));
                break;
            }
            // The bound can only shrink. With maxPages 5 and 3 pages on the server, it becomes 3
            // after the first answer and the loop ends after the third request.
            if (const auto paging = response->paginationOutput())
                lastPage = std::min(lastPage, paging->totalPages());
            const auto pageResult =
                RZCResponseDecoder::processBaseFindingServiceResponse(response, self->searchRequestID());
            MVLog("received items for page %d : %@", page, idsOf(pageResult->items()).join(QStringLiteral(", ")));
            if (const auto result = self->findResult())
                result->addPageFindResult(pageResult, response, false, false);
            else
                self->setFindResult(pageResult);
        }
        run.finish();
    });
    addGeneralEbayOperation(op);
    return op;
}

// Collects the items that existingItems lacks. The walk moves to later pages while it meets
// nothing new, and after its first find it only goes down towards page 1. Which existing items
// have expired is settled here, when the operation is queued, not when it runs.
RZCFindingAPIBlockOperationPtr
RZCOperationManager::addReverseFindingAPIOperationWithSearchRequest(const RZCSearchRequestPtr& search,
                                                                    const RZCFindResultItemList& existingItems,
                                                                    const RZCFindingAPIContext& context)
{
    const RZCSearchFilterPtr filter = search ? search->searchFilter() : nullptr;
    QV_ASSERT_TEXT(!(filter && filter->completedListingsOnly()),
                   QStringLiteral("NO == [[inSearchRequest searchFilter] completedListingsOnly]"));
    auto op = makeFindingOperation(search, context);
    if (!op)
        return nullptr;

    RZCFindResultItemList running;
    for (const RZCItemPtr& item : existingItems) {
        if (item && !item->isExpired())
            running.append(item);
    }
    // If the last unexpired item has resultPage() 2, the walk starts at page 3; with no such item
    // it starts at page 1. This relies on the list being in page order.
    const qint64 startPage = running.isEmpty() ? 1 : running.last()->resultPage() + 1;
    MVLog("ReverseFinding: existing items: %@", idsOf(existingItems).join(QStringLiteral(", ")));

    op->setOperationBlock([this, search, existingItems, running,
                           startPage](const RZCFindingAPIBlockOperationPtr& self) {
        FindingRun run(*this, self, *search);
        const auto& request = run.request;
        auto pagination = EFPaginationInput::paginationInput();
        request->setPaginationInput(pagination);

        QSet<QString> known;
        // Expired items count as known although they are left out of running, so one that the
        // server still lists is not taken for new.
        for (const RZCItemPtr& item : existingItems)
            known.insert(item->itemID());
        RZCFindResultItemList found;
        RZCFindResultPtr base;
        // Stays -1 until an answer tells the page count; while it does, the walk does not look
        // past the current page.
        qint64 lastServerPage = -1;
        for (qint64 page = startPage; page >= 1 && !self->isCancelled();) {
            pagination->setPageNumber(page);
            pagination->setEntriesPerPage(findingAPIPageSize());
            const auto response = run.send();
            if (!isSuccess(response)) {
                self->setErrorEnvelope(errorEnvelopeFromFindingAPIResponse(response));
                break;
            }
            if (const auto paging = response->paginationOutput())
                lastServerPage = paging->totalPages();
            const auto pageResult =
                RZCResponseDecoder::processBaseFindingServiceResponse(response, self->searchRequestID());
            // The first good page supplies the final result object. Its request ID, items and
            // retrieved-page count are replaced at the end.
            if (!base)
                base = pageResult;
            const RZCFindResultItemList pageItems = pageResult->items();

            RZCFindResultItemList unique;
            qsizetype lastKnown = -1;
            for (qsizetype i = 0; i < pageItems.size(); ++i) {
                // For a page k1, k2, n1, n2 with the k items known, lastKnown ends at 1 and unique
                // holds n1, n2. The part after index 1 is the same two items, so both are taken.
                if (known.contains(pageItems.at(i)->itemID()))
                    lastKnown = i;
                else
                    unique.append(pageItems.at(i));
            }
            MVLog("ReverseFinding: received unqiue %d items for page %d : %@", unique.size(), page,
                  idsOf(unique).join(QStringLiteral(", ")));
            RZCFindResultItemList taken = unique;
            if (lastKnown >= 0) {
                taken = pageItems.mid(lastKnown + 1);
                MVLog("ReverseFinding: removed %d already known items on page %d", lastKnown + 1, page);
                // The sizes agree only if each new item stands after the last known one. In n1,
                // k1, n2 there are two unique items but only n2 follows k1, so nothing is taken
                // from the page.
                if (taken.size() != unique.size()) {
                    // New items before a known one: the page moved under us.
                    MVLogWrite(QStringLiteral("failed to slice out unknown part of partially known result page"));
                    taken.clear();
                }
            }

            // If page 3 of 4 brings nothing, page 4 is tried, and if that brings nothing either,
            // the walk ends. Once something has been found, an empty page falls through to the
            // step down, so the walk cannot turn upwards again.
            if (taken.isEmpty() && found.isEmpty()) {
                MVLog("ReverseFinding: skipping response page %d", page);
                // Nothing new yet: the new items pushed the known ones to
                // later pages. Looks one page further, as far as the server has.
                if (lastServerPage < 0 || page >= lastServerPage)
                    break;
                ++page;
                continue;
            }
            // Items can shift between pages during the walk. Marking the taken ones as known keeps
            // a later answer from adding them twice.
            for (const RZCItemPtr& item : taken)
                known.insert(item->itemID());
            // Lower pages are read later, so their items go in front to keep the server's order:
            // e, f from page 3 and then c, d from page 2 give c, d, e, f.
            found = taken + found;
            --page;
        }

        // Also reached after a failure or a cancel, so the items found until then are still
        // delivered, beside the error envelope if a page failed. If no page succeeded, the new
        // result holds the unexpired existing items alone.
        RZCFindResultPtr result = base ? base : std::make_shared<RZCFindResult>();
        result->setRequestID(self->searchRequestID());
        result->setItems(running + found);
        result->setPagesRetrieved(startPage);
        self->setFindResult(result);
        run.finish();
    });
    addGeneralEbayOperation(op);
    return op;
}
