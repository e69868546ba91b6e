/*
 * Drives paged calls by keeping one request record per object and changing it between sends. In
 * the two My eBay classes the caller takes requestForCurrentPage(), sends it, then hands the
 * answer to advanceAfterResponse(), which stores the page totals that decide both whether to go on
 * and which lists the next request asks for. The best offers class keeps its page number inside
 * the request itself and gathers the matching entries while it advances.
 */
#include "EBayMyeBayPaging.h"

namespace {

const QString kReturnAll = QStringLiteral("ReturnAll");
const QString kEndTime = QStringLiteral("EndTime");
const QString kEndTimeDescending = QStringLiteral("EndTimeDescending");

// A missing result counts as 0 pages, which ends the paging just as a total of 1 does, because
// page numbers start at 1.
qint64 totalPages(const std::shared_ptr<EBayPaginationResultType>& result)
{
    return result ? result->totalNumberOfPages() : 0;
}

template <typename L> qint64 totalPagesOf(const std::shared_ptr<L>& list)
{
    return list ? totalPages(list->paginationResult()) : 0;
}

void setCommon(EBayAbstractRequestType& r, const QString& warningLevel)
{
    r.addDetailLevel(kReturnAll);
    if (!warningLevel.isEmpty())
        r.setWarningLevel(warningLevel);
}

} // namespace

EBayGetMyeBayBuyingPaging::EBayGetMyeBayBuyingPaging(const QString& warningLevel)
    : m_request(EBayGetMyeBayBuyingRequestType::getMyeBayBuyingRequestType()),
      m_exclusion(EBayItemListCustomizationType::exclusion())
{
    setCommon(*m_request, warningLevel);
    // These lists are excluded once here, since requestForCurrentPage() does not touch them.
    const auto selection = EBayMyeBaySelectionType::exclusion();
    m_request->setFavoriteSellers(selection);
    m_request->setSecondChanceOffer(selection);
    m_request->setDeletedFromWonList(m_exclusion);
    m_request->setDeletedFromLostList(m_exclusion);
}

const std::shared_ptr<EBayGetMyeBayBuyingRequestType>& EBayGetMyeBayBuyingPaging::requestForCurrentPage()
{
    // Built anew for each page because the page number is part of it. Both ended lists share this
    // one object, and unwanted lists share m_exclusion, so changing one in place would change the
    // others too.
    const auto ended = EBayItemListCustomizationType::customizationTypeWithDuration(kEndedListsDuration, m_page,
                                                                                  kEndTimeDescending);
    const auto running = EBayItemListCustomizationType::customizationTypeWithDuration(0, m_page, kEndTime);
    m_request->setWonList(wants(Won) ? ended : m_exclusion);
    m_request->setLostList(wants(Lost) ? ended : m_exclusion);
    m_request->setWatchList(wants(Watch) ? running : m_exclusion);
    m_request->setBidList(wants(Bid) ? running : m_exclusion);
    m_request->setBestOfferList(wants(BestOffer) ? running : m_exclusion);
    return m_request;
}

bool EBayGetMyeBayBuyingPaging::advanceAfterResponse(const EBayGetMyeBayBuyingResponseType& response)
{
    m_totals[Won] = totalPagesOf(response.wonList());
    m_totals[Lost] = totalPagesOf(response.lostList());
    m_totals[Watch] = totalPagesOf(response.watchList());
    m_totals[Bid] = totalPagesOf(response.bidList());
    m_totals[BestOffer] = totalPagesOf(response.bestOfferList());
    // One list with pages left is enough to go on. With 3 won pages and 1 watch page, page 1 moves
    // to 2; wants(Won) then holds as 3 >= 2, while wants(Watch) fails as 1 >= 2.
    for (qint64 total : m_totals) {
        if (m_page < total) {
            ++m_page;
            return true;
        }
    }
    return false;
}

EBayGetMyeBaySellingPaging::EBayGetMyeBaySellingPaging(const QString& warningLevel)
    : m_request(EBayGetMyeBaySellingRequestType::getMyeBaySellingRequestType()),
      m_exclusion(EBayItemListCustomizationType::exclusion())
{
    setCommon(*m_request, warningLevel);
    m_request->setBidList(m_exclusion);
    m_request->setDeletedFromSoldList(m_exclusion);
    m_request->setDeletedFromUnsoldList(m_exclusion);
    m_request->setSellingSummary(m_exclusion);
}

const std::shared_ptr<EBayGetMyeBaySellingRequestType>& EBayGetMyeBaySellingPaging::requestForCurrentPage()
{
    const auto ended = EBayItemListCustomizationType::customizationTypeWithDuration(60, m_page, kEndTimeDescending);
    const auto running = EBayItemListCustomizationType::customizationTypeWithDuration(0, m_page, kEndTime);
    running->setSort(QString()); // the running lists go out without a sort
    m_request->setSoldList(wants(Sold) ? ended : m_exclusion);
    m_request->setUnsoldList(wants(Unsold) ? ended : m_exclusion);
    m_request->setScheduledList(wants(Scheduled) ? running : m_exclusion);
    m_request->setActiveList(wants(Active) ? running : m_exclusion);
    return m_request;
}

bool EBayGetMyeBaySellingPaging::advanceAfterResponse(const EBayGetMyeBaySellingResponseType& response)
{
    m_totals[Scheduled] = totalPagesOf(response.scheduledList());
    m_totals[Active] = totalPagesOf(response.activeList());
    m_totals[Sold] = totalPagesOf(response.soldList());
    m_totals[Unsold] = totalPagesOf(response.unsoldList());
    // The totals must be stored before this loop, since the next requestForCurrentPage() reads
    // them through wants(). A list absent from the answer has total 0 and stays out from page 2
    // on.
    for (qint64 total : m_totals) {
        if (m_page < total) {
            ++m_page;
            return true;
        }
    }
    return false;
}

EBayGetBestOffersPaging::EBayGetBestOffersPaging(const QString& warningLevel)
    : m_request(EBayGetBestOffersRequestType::getBestOffersRequestType())
{
    // Page 1 is set here so that request() can be sent before any answer has been read.
    auto pagination = EBayPaginationType::paginationType();
    pagination->setPageNumber(1);
    pagination->setEntriesPerPage(100);
    m_request->setPagination(pagination);
    setCommon(*m_request, warningLevel);
}

bool EBayGetBestOffersPaging::advanceAfterResponse(const EBayGetBestOffersResponseType& response)
{
    const auto array = response.itemBestOffersArray();
    const MVArrayPtr entries = array ? array->itemBestOfferss() : MVArrayPtr();
    for (qsizetype i = 0; entries && i < entries->count(); ++i) {
        const auto entry = entries->objectAt<EBayItemBestOffersType>(i);
        if (entry && entry->role() == QLatin1String("Seller"))
            m_collected.append(entry);
    }
    const auto pagination = m_request->pagination();
    // The page number is raised in the pagination the request holds, so the same request then asks
    // for the next page. With 2 pages in total, 1 < 2 moves on and 2 < 2 stops.
    if (pagination && pagination->pageNumber() < totalPages(response.paginationResult())) {
        pagination->setPageNumber(pagination->pageNumber() + 1);
        return true;
    }
    return false;
}
