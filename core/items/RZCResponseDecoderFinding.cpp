// Finding pages into find results.
#include "RZCItemStorage.h"
#include "RZCItemUpdaterFindingAPI.h"
#include "RZCResponseDecoder.h"

#include <MVKit/MVLog.h>
#include <core/searches/RZCFindResult.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <xml-services/schema/Finding.h>

#include <QSet>

// Turns one Finding answer into a find result: it filters the answer's search items on the calling
// thread, then hops once to the main thread to merge them into the shared item store, and finally
// copies timestamp, histograms and paging. The caller must be off the main thread. A null response
// gives a result that carries just the request ID.
RZCFindResultPtr RZCResponseDecoder::processBaseFindingServiceResponse(
    const std::shared_ptr<EFBaseFindingServiceResponse>& response, const QString& requestID)
{
    // The items are updated on the main thread while this thread waits.
    QV_ASSERT_TEXT(!qv::isMainThread(), QStringLiteral("Must not be on main thread"));
    auto result = std::make_shared<RZCFindResult>();
    result->setRequestID(requestID);
    if (!response)
        return result;

    QList<std::shared_ptr<EFSearchItem>> kept;
    QSet<QString> seen;
    const auto searchResult = response->searchResult();
    const MVArrayPtr list = searchResult ? searchResult->items() : nullptr;
    for (qsizetype i = 0; list && i < list->count(); ++i) {
        auto searchItem = list->objectAt<EFSearchItem>(i);
        // The first entry with a given ID wins and order is kept: IDs A, B, A and an empty one
        // leave A, B.
        if (!searchItem || searchItem->itemId().isEmpty() || seen.contains(searchItem->itemId()))
            continue;
        // Must come before the move below, which leaves searchItem null.
        seen.insert(searchItem->itemId());
        kept.append(std::move(searchItem));
    }

    const auto paging = response->paginationOutput();
    const qint64 page = paging ? paging->pageNumber() : 0;
    QList<RZCItemPtr> items;
    items.reserve(kept.size());
    // The lambda captures locals by reference, so the blocking call (the final true) is what keeps
    // them alive until the items are filled in.
    qv::runOnMainThread(
        [&] {
            const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();
            for (const auto& searchItem : kept)
                items.append(RZCItemUpdaterFindingAPI::updateItem(
                    store->databaseItemWithStorageKey(searchItem->itemId()), searchItem, page));
        },
        true);

    result->setItems(items);
    result->setResponseTimestamp(response->timestamp());
    if (const auto advanced = std::dynamic_pointer_cast<EFFindItemsAdvancedResponse>(response)) {
        result->setAspectHistogramContainer(advanced->aspectHistogramContainer());
        result->setCategoryHistogramContainer(advanced->categoryHistogramContainer());
        result->setConditionHistogramContainer(advanced->conditionHistogramContainer());
    } else if (const auto completed = std::dynamic_pointer_cast<EFFindCompletedItemsResponse>(response)) {
        result->setAspectHistogramContainer(completed->aspectHistogramContainer());
        result->setCategoryHistogramContainer(completed->categoryHistogramContainer());
        result->setConditionHistogramContainer(completed->conditionHistogramContainer());
    } else {
        // An unknown class loses just its histograms; items, timestamp and paging are still
        // delivered.
        MVLog("Unknown class in %@ %@", QStringLiteral("processBaseFindingServiceResponse:requestID:"),
              response->className());
    }
    result->setPagesRetrieved(page);
    // Page 2 of 5 gives true, page 5 of 5 false, and an answer without paging false.
    result->setHasMoreResults(paging && paging->pageNumber() != paging->totalPages());
    result->setTotalEntriesOnServer(paging ? paging->totalEntries() : 0);
    return result;
}
