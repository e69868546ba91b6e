/*
 * Builds Trading records from one Shopping item record. Each record accessor asks a factory for an
 * empty record, copies over the matching fields and returns it, so the caller gets an object even
 * when the source lacks the part it describes. Nothing is cached: two calls give two separate
 * objects. The source is held by reference and must outlive this object.
 */
#include "ESSimpleItemTypeRZCAdditions.h"

#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <cmath>

QString ESSimpleItemTypeRZCAdditions::subTitle() const
{
    return m_record.subtitle();
}

std::shared_ptr<EBaySellingStatusType> ESSimpleItemTypeRZCAdditions::sellingStatus() const
{
    auto status = EBaySellingStatusType::sellingStatusType();
    status->setQuantitySoldRef(m_record.quantitySoldRef());
    status->setBidCountRef(m_record.bidCountRef());
    status->setReserveMet(m_record.reserveMetRef().isValid() ? m_record.reserveMet() : true);
    status->setCurrentPriceRecord(m_record.currentPrice());
    status->setMinimumToBidRecord(m_record.minimumToBid());
    // The current price is handed over as the record itself, but the converted price is copied
    // into a new amount, contents and currency only. Without one in the source, the status gets
    // none.
    if (const auto converted = m_record.convertedCurrentPrice()) {
        auto amount = EBayAmountType::amountType();
        amount->setContentsRef(converted->contentsRef());
        amount->setCurrencyID(converted->currencyID());
        status->setConvertedCurrentPrice(amount);
    }
    // Only the user ID is carried over to the new user record; with no bidder the field stays
    // unset.
    if (const auto bidder = m_record.highBidder()) {
        auto user = EBayUserType::userType();
        user->setUserID(bidder->userID());
        status->setHighBidder(user);
    }
    return status;
}

QString ESSimpleItemTypeRZCAdditions::currency() const
{
    const auto price = m_record.currentPrice();
    return price ? price->currencyID() : QString();
}

std::shared_ptr<EBayListingDetailsType> ESSimpleItemTypeRZCAdditions::listingDetails() const
{
    auto details = EBayListingDetailsType::listingDetailsType();
    details->setEndTime(m_record.endTime());
    details->setViewItemURL(m_record.viewItemURLForNaturalSearch());
    details->setBuyItNowAvailableRef(m_record.buyItNowAvailableRef());
    return details;
}

std::shared_ptr<EBayShippingDetailsType> ESSimpleItemTypeRZCAdditions::shippingDetails() const
{
    auto details = EBayShippingDetailsType::shippingDetailsType();
    // Without a cost summary the details still go back, just with no default shipping cost.
    if (const auto summary = m_record.shippingCostSummary())
        details->setDefaultShippingCostRecord(summary->shippingServiceCost());
    return details;
}

QString ESSimpleItemTypeRZCAdditions::listingDuration() const
{
    const double seconds = double(m_record.startTime().secsTo(m_record.endTime()));
    // The 0.1 day lifts a listing that runs slightly short of whole days over the boundary before
    // the fraction is cut: 6 days 23 hours is 6.96, plus 0.1 is 7.06, so 7 and "Days_7".
    const auto days = qint64(std::fabs(seconds / 86400 + 0.1));
    static const struct
    {
        qint64 below;
        const char* code;
    } steps[] = {{2, "Days_1"},   {4, "Days_3"},   {6, "Days_5"},   {8, "Days_7"},
                 {11, "Days_10"}, {15, "Days_14"}, {22, "Days_21"}, {31, "Days_30"},
                 {61, "Days_60"}, {91, "Days_90"}};
    // The limits are exclusive and must stay in rising order, since the first match wins: 10 days
    // passes 8 and stops at 11, giving "Days_10". From 91 days on, no step matches.
    for (const auto& step : steps)
        if (days < step.below)
            return QString::fromLatin1(step.code);
    return QStringLiteral("Days_120");
}

std::shared_ptr<EBayCategoryType> ESSimpleItemTypeRZCAdditions::primaryCategory() const
{
    auto category = EBayCategoryType::categoryType();
    category->setCategoryID(m_record.primaryCategoryID());
    return category;
}

std::shared_ptr<EBayCategoryType> ESSimpleItemTypeRZCAdditions::secondaryCategory() const
{
    auto category = EBayCategoryType::categoryType();
    category->setCategoryID(m_record.secondaryCategoryID());
    return category;
}

std::shared_ptr<EBayPictureDetailsType> ESSimpleItemTypeRZCAdditions::pictureDetails() const
{
    auto details = EBayPictureDetailsType::pictureDetailsType();
    details->setPictureURLs(m_record.pictureURLs());
    return details;
}

std::shared_ptr<EBayProductListingDetailsType> ESSimpleItemTypeRZCAdditions::productListingDetails() const
{
    auto details = EBayProductListingDetailsType::productListingDetailsType();
    // No product ID leaves the reference ID unset in the returned details.
    if (const auto product = m_record.productID())
        details->setProductReferenceID(product->contents());
    return details;
}
