#pragma once

#include <trading-records/schema/EBayRecords.h>

// Builds the one request record of a paged My eBay call page by page and
// decides from each answer whether another page is asked. Page numbers count
// from 1; a list without further pages is excluded from later pages.
class EBayGetMyeBayBuyingPaging
{
public:
    static constexpr qint64 kEndedListsDuration = 60;

    explicit EBayGetMyeBayBuyingPaging(const QString& warningLevel = QString());

    const std::shared_ptr<EBayGetMyeBayBuyingRequestType>& request() const { return m_request; }
    qint64 pageNumber() const { return m_page; }
    // Fills the request for the current page and answers it.
    const std::shared_ptr<EBayGetMyeBayBuyingRequestType>& requestForCurrentPage();
    // Reads the page totals of an answer; answers true, on the next page, when another page is due.
    bool advanceAfterResponse(const EBayGetMyeBayBuyingResponseType& response);

private:
    enum List { Won, Lost, Watch, Bid, BestOffer, ListCount };
    bool wants(List list) const { return m_page == 1 || m_totals[list] >= m_page; }

    std::shared_ptr<EBayGetMyeBayBuyingRequestType> m_request;
    std::shared_ptr<EBayItemListCustomizationType> m_exclusion;
    qint64 m_page = 1;
    qint64 m_totals[ListCount] = {};
};

class EBayGetMyeBaySellingPaging
{
public:
    explicit EBayGetMyeBaySellingPaging(const QString& warningLevel = QString());

    const std::shared_ptr<EBayGetMyeBaySellingRequestType>& request() const { return m_request; }
    qint64 pageNumber() const { return m_page; }
    const std::shared_ptr<EBayGetMyeBaySellingRequestType>& requestForCurrentPage();
    bool advanceAfterResponse(const EBayGetMyeBaySellingResponseType& response);

private:
    enum List { Scheduled, Active, Sold, Unsold, ListCount };
    bool wants(List list) const { return m_page == 1 || m_totals[list] >= m_page; }

    std::shared_ptr<EBayGetMyeBaySellingRequestType> m_request;
    std::shared_ptr<EBayItemListCustomizationType> m_exclusion;
    qint64 m_page = 1;
    qint64 m_totals[ListCount] = {};
};

class EBayGetBestOffersPaging
{
public:
    explicit EBayGetBestOffersPaging(const QString& warningLevel = QString());

    const std::shared_ptr<EBayGetBestOffersRequestType>& request() const { return m_request; }
    // Collects the answer's entries of the seller role; answers true, with the
    // page number raised, while the answer reports more pages.
    bool advanceAfterResponse(const EBayGetBestOffersResponseType& response);
    const QList<std::shared_ptr<EBayItemBestOffersType>>& collected() const { return m_collected; }

private:
    std::shared_ptr<EBayGetBestOffersRequestType> m_request;
    QList<std::shared_ptr<EBayItemBestOffersType>> m_collected;
};
