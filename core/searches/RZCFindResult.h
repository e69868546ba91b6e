#pragma once

#include "RZCFindResultItem.h"

#include <platform/Object.h>

#include <QDateTime>
#include <QString>
#include <memory>
#include <mutex>

class EFAspectHistogramContainer;
class EFBaseFindingServiceResponse;
class EFCategoryHistogramContainer;
class EFConditionHistogramContainer;

class RZCFindResult;
using RZCFindResultPtr = std::shared_ptr<RZCFindResult>;

// One saved search's result: its items in result order, the histograms of
// the whole result, the paging state and the server time of the answer the
// result was built from (which ages it in the cache). The decoder builds one
// per page; the search operation merges the pages into the first one.
//
// Extended only by the operation that made it, on the operation's thread;
// every accessor is indivisible, so the main thread may read at any time.
class RZCFindResult : public qv::Object
{
public:
    RZCFindResult() = default;

    // Merges one page. With removeDuplicates the page items whose ID is
    // already among the result's items are dropped (page order kept); the
    // rest go before the existing items when prepending, else after them.
    // pagesRetrieved becomes the answer's page number; when not prepending,
    // hasMoreResults becomes whether that page differs from the answer's
    // total page count. An answer without paging output counts as page 0 of
    // 0 (no more results). Histograms, total, time and search ID stay those
    // of this result. A null page adds no items.
    void addPageFindResult(const RZCFindResultPtr& page,
                           const std::shared_ptr<EFBaseFindingServiceResponse>& response,
                           bool prependNewItems, bool removeDuplicates);
    void addPageFindResult(const RZCFindResultPtr& page,
                           const std::shared_ptr<EFBaseFindingServiceResponse>& response,
                           bool prependNewItems);

    // The saved search's ID.
    QString requestID() const;
    void setRequestID(const QString& requestID);
    RZCFindResultItemList items() const;
    void setItems(const RZCFindResultItemList& items);
    std::shared_ptr<EFCategoryHistogramContainer> categoryHistogramContainer() const;
    void setCategoryHistogramContainer(const std::shared_ptr<EFCategoryHistogramContainer>& container);
    std::shared_ptr<EFAspectHistogramContainer> aspectHistogramContainer() const;
    void setAspectHistogramContainer(const std::shared_ptr<EFAspectHistogramContainer>& container);
    std::shared_ptr<EFConditionHistogramContainer> conditionHistogramContainer() const;
    void setConditionHistogramContainer(const std::shared_ptr<EFConditionHistogramContainer>& container);
    // The server has further pages.
    bool hasMoreResults() const;
    void setHasMoreResults(bool hasMoreResults);
    // The page number of the last page added.
    qint64 pagesRetrieved() const;
    void setPagesRetrieved(qint64 pagesRetrieved);
    // Matching listings as the server counts them.
    qint64 totalEntriesOnServer() const;
    void setTotalEntriesOnServer(qint64 totalEntriesOnServer);
    // The server's time of the answer; invalid when it sent none.
    QDateTime responseTimestamp() const;
    void setResponseTimestamp(const QDateTime& timestamp);

private:
    mutable std::mutex m_mutex;
    QString m_requestID;
    RZCFindResultItemList m_items;
    std::shared_ptr<EFCategoryHistogramContainer> m_categoryHistogramContainer;
    std::shared_ptr<EFAspectHistogramContainer> m_aspectHistogramContainer;
    std::shared_ptr<EFConditionHistogramContainer> m_conditionHistogramContainer;
    bool m_hasMoreResults = false;
    qint64 m_pagesRetrieved = 0;
    qint64 m_totalEntriesOnServer = 0;
    QDateTime m_responseTimestamp;
};
