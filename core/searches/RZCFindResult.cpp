/*
 * Holds one search result behind a single mutex and merges further pages into it. A merge changes
 * the items, the page number and the flag for more pages under one hold of the lock. The accessors
 * lock for one value each, so two getters called in a row may see the states before and after a
 * merge.
 */
#include "RZCFindResult.h"

#include <xml-services/schema/Finding.h>

#include <QSet>

void RZCFindResult::addPageFindResult(const RZCFindResultPtr& page,
                                      const std::shared_ptr<EFBaseFindingServiceResponse>& response,
                                      bool prependNewItems, bool removeDuplicates)
{
    // Read before taking our own lock: the page may be this result.
    const RZCFindResultItemList pageItems = page ? page->items() : RZCFindResultItemList();
    // Without a response or its paging output both numbers are 0, which compare as equal below and
    // so end the paging.
    const std::shared_ptr<EFPaginationOutput> paging = response ? response->paginationOutput() : nullptr;
    const qint64 pageNumber = paging ? paging->pageNumber() : 0;
    const qint64 totalPages = paging ? paging->totalPages() : 0;

    std::lock_guard lock(m_mutex);
    RZCFindResultItemList newItems;
    // Example: with items 1, 2, 3 and a page of 3, 4, only 4 is new; appending gives 1, 2, 3, 4
    // and prepending 4, 1, 2, 3. The set is not extended while the page is walked, so page items
    // are compared only with those held before the merge.
    if (removeDuplicates) {
        // A set instead of a search per item: the same answer, in time
        // linear in the result's size.
        QSet<QString> held;
        held.reserve(m_items.size());
        // A null item counts as one with a null ID, here and in the test below, so neither loop
        // dereferences it. The const view keeps the loop from detaching a list that is shared with
        // copies given out by items().
        for (const RZCFindResultItemPtr& item : std::as_const(m_items))
            held.insert(item ? item->itemID() : QString());
        newItems.reserve(pageItems.size());
        for (const RZCFindResultItemPtr& item : pageItems) {
            if (!held.contains(item ? item->itemID() : QString()))
                newItems.append(item);
        }
    } else {
        newItems = pageItems;
    }
    // The page's own order is kept in both cases; only its place relative to the held items
    // differs.
    if (prependNewItems)
        m_items = newItems + m_items;
    else
        m_items += newItems;
    m_pagesRetrieved = pageNumber;
    // Page 2 of 5 leaves more to fetch, page 5 of 5 does not. After prepending the flag keeps its
    // earlier value, although the page number above has changed.
    if (!prependNewItems)
        m_hasMoreResults = pageNumber != totalPages;
}

void RZCFindResult::addPageFindResult(const RZCFindResultPtr& page,
                                      const std::shared_ptr<EFBaseFindingServiceResponse>& response,
                                      bool prependNewItems)
{
    // Keeps page items whose IDs are already held.
    addPageFindResult(page, response, prependNewItems, false);
}

QString RZCFindResult::requestID() const
{
    std::lock_guard lock(m_mutex);
    return m_requestID;
}

void RZCFindResult::setRequestID(const QString& requestID)
{
    std::lock_guard lock(m_mutex);
    m_requestID = requestID;
}

// The list is a snapshot: a later merge does not change the caller's copy. The item objects
// themselves are shared with this result, and this lock does not guard their contents.
RZCFindResultItemList RZCFindResult::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

void RZCFindResult::setItems(const RZCFindResultItemList& items)
{
    std::lock_guard lock(m_mutex);
    m_items = items;
}

// The lock covers the pointer only. A caller's container stays alive after the setter has replaced
// it here, but its contents are shared.
std::shared_ptr<EFCategoryHistogramContainer> RZCFindResult::categoryHistogramContainer() const
{
    std::lock_guard lock(m_mutex);
    return m_categoryHistogramContainer;
}

void RZCFindResult::setCategoryHistogramContainer(
    const std::shared_ptr<EFCategoryHistogramContainer>& container)
{
    std::lock_guard lock(m_mutex);
    m_categoryHistogramContainer = container;
}

std::shared_ptr<EFAspectHistogramContainer> RZCFindResult::aspectHistogramContainer() const
{
    std::lock_guard lock(m_mutex);
    return m_aspectHistogramContainer;
}

void RZCFindResult::setAspectHistogramContainer(const std::shared_ptr<EFAspectHistogramContainer>& container)
{
    std::lock_guard lock(m_mutex);
    m_aspectHistogramContainer = container;
}

std::shared_ptr<EFConditionHistogramContainer> RZCFindResult::conditionHistogramContainer() const
{
    std::lock_guard lock(m_mutex);
    return m_conditionHistogramContainer;
}

void RZCFindResult::setConditionHistogramContainer(
    const std::shared_ptr<EFConditionHistogramContainer>& container)
{
    std::lock_guard lock(m_mutex);
    m_conditionHistogramContainer = container;
}

bool RZCFindResult::hasMoreResults() const
{
    std::lock_guard lock(m_mutex);
    return m_hasMoreResults;
}

// Overrides what a merge worked out, until the next appending merge sets the flag again.
void RZCFindResult::setHasMoreResults(bool hasMoreResults)
{
    std::lock_guard lock(m_mutex);
    m_hasMoreResults = hasMoreResults;
}

qint64 RZCFindResult::pagesRetrieved() const
{
    std::lock_guard lock(m_mutex);
    return m_pagesRetrieved;
}

// The value stands until the next merge, which overwrites it with that answer's page number.
void RZCFindResult::setPagesRetrieved(qint64 pagesRetrieved)
{
    std::lock_guard lock(m_mutex);
    m_pagesRetrieved = pagesRetrieved;
}

qint64 RZCFindResult::totalEntriesOnServer() const
{
    std::lock_guard lock(m_mutex);
    return m_totalEntriesOnServer;
}

void RZCFindResult::setTotalEntriesOnServer(qint64 totalEntriesOnServer)
{
    std::lock_guard lock(m_mutex);
    m_totalEntriesOnServer = totalEntriesOnServer;
}

// RZCFindResultCache calls this while holding its own lock, so code under this mutex must not call
// into the cache.
QDateTime RZCFindResult::responseTimestamp() const
{
    std::lock_guard lock(m_mutex);
    return m_responseTimestamp;
}

void RZCFindResult::setResponseTimestamp(const QDateTime& timestamp)
{
    std::lock_guard lock(m_mutex);
    m_responseTimestamp = timestamp;
}
