#pragma once

#include <QString>
#include <memory>

class EBayBestOfferDetailsType;
class EBayCategoryType;
class EBayListingDetailsType;
class EBayPictureDetailsType;
class EBayProductListingDetailsType;
class EBaySellingStatusType;
class EBayShippingDetailsType;
class ESSimpleItemType;

// A Shopping item record seen through the Trading accessors that the item
// writer reads, so one writer serves both services. Each accessor builds a
// new Trading record from the Shopping record's fields on every call; the
// amounts are the Shopping amount records themselves. Everything else the
// writer reads it takes from the Shopping record (record()). Any thread;
// the record is not changed.
class ESSimpleItemTypeRZCAdditions
{
public:
    explicit ESSimpleItemTypeRZCAdditions(const ESSimpleItemType& record) : m_record(record) {}

    const ESSimpleItemType& record() const { return m_record; }

    QString subTitle() const;
    // Quantity sold, bid count, reserve met (YES without the element),
    // current price and minimum to bid.
    std::shared_ptr<EBaySellingStatusType> sellingStatus() const;
    // The current price's currency.
    QString currency() const;
    // End time, view-item URL (the natural-search one), buy-it-now flag.
    std::shared_ptr<EBayListingDetailsType> listingDetails() const;
    // The default shipping cost: the shipping-cost summary's service cost.
    std::shared_ptr<EBayShippingDetailsType> shippingDetails() const;
    // The duration code for the days between start and end.
    QString listingDuration() const;
    std::shared_ptr<EBayCategoryType> primaryCategory() const;
    std::shared_ptr<EBayCategoryType> secondaryCategory() const;
    std::shared_ptr<EBayPictureDetailsType> pictureDetails() const;
    // The product reference ID: the text of the Shopping product ID.
    std::shared_ptr<EBayProductListingDetailsType> productListingDetails() const;
    // A Shopping record has none.
    std::shared_ptr<EBayBestOfferDetailsType> bestOfferDetails() const { return nullptr; }

private:
    const ESSimpleItemType& m_record;
};
