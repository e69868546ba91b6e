/*
 * Copies one search result into an item, on the main thread. updateItem picks or creates the
 * target and hands it to copyAttributesFromEFSearchItem, which sets the plain fields itself and
 * passes each sub-record, which may be null, to its own helper. Several fields are written only
 * when the record has a value, so a sparse record does not wipe what the item already holds.
 * Pictures and shipping codes go through RZCItemUpdater, and the site number comes from the table
 * in RZCItemUpdaterServices.
 */
#include "RZCItemUpdaterFindingAPI.h"

#include "RZCItemUpdater.h"
#include "RZCItemUpdaterServices.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <xml-services/schema/Finding.h>

#include <QHash>

namespace {

QStringList stringsOf(const MVArrayPtr& list)
{
    // A null list gives an empty result, so callers can treat a missing list and an empty one
    // alike.
    QStringList result;
    for (qsizetype i = 0; list && i < list->count(); ++i)
        result.append(list->stringAt(i));
    return result;
}

// The gallery picture: the large picture, else the first "Large" gallery
// entry, else the gallery URL.
QString galleryURLOf(const EFSearchItem& searchItem)
{
    // Tests for null, not for empty: a large picture that is present but empty ends the search
    // here, and updateGalleryImageForItem then turns the empty URL away.
    if (!searchItem.pictureURLLarge().isNull())
        return searchItem.pictureURLLarge();
    if (const auto container = searchItem.galleryInfoContainer()) {
        const MVArrayPtr& urls = container->galleryURLs();
        for (qsizetype i = 0; urls && i < urls->count(); ++i) {
            const auto entry = urls->objectAt<EFGalleryURL>(i);
            if (entry && entry->gallerySize() == QLatin1String("Large"))
                return entry->contents();
        }
    }
    // This may be null too, which the caller takes as no gallery picture and leaves the item's own
    // alone.
    return searchItem.galleryURL();
}

} // namespace

qint64 EFSellingStatusRZCAdditions::sellingStateEnum(const EFSellingStatus& status)
{
    // Built once, on the first call. The language guards the initialisation of a local static and
    // the table is only read afterwards, which is what lets calls come from any thread.
    static const QHash<QString, qint64> table = {
        {QStringLiteral("Active"), RZCItem::SellingStateActive},
        {QStringLiteral("Canceled"), RZCItem::SellingStateCancelled},
        {QStringLiteral("Ended"), RZCItem::SellingStateEnded},
        {QStringLiteral("EndedWithSales"), RZCItem::SellingStateEndedWithSales},
        {QStringLiteral("EndedWithoutSales"), RZCItem::SellingStateEndedWithoutSales},
    };
    // The match is exact and case-sensitive, so "active" falls through to the warning and the
    // unknown state.
    const auto it = table.constFind(status.sellingState());
    if (it != table.cend())
        return it.value();
    MVLog("WARNING: unknown selling state: %@", status.sellingState());
    return RZCItem::SellingStateUnknown;
}

RZCItemPtr RZCItemUpdaterFindingAPI::updateItem(const RZCItemPtr& item,
                                                const std::shared_ptr<EFSearchItem>& searchItem,
                                                qint64 resultPage)
{
    QV_ASSERT_MAIN_THREAD();
    // A given item is changed in place, so other holders of the pointer see the new values.
    const RZCItemPtr target = item ? item : std::make_shared<RZCItem>();
    copyAttributesFromEFSearchItem(searchItem, target);
    // Set here and not in the copy, so a direct call of copyAttributesFromEFSearchItem leaves the
    // page number as it was.
    target->setResultPage(resultPage);
    return target;
}

void RZCItemUpdaterFindingAPI::copyAttributesFromEFSearchItem(const std::shared_ptr<EFSearchItem>& searchItem,
                                                              const RZCItemPtr& item)
{
    // Both pointers are dereferenced below, so neither may be null.
    QV_ASSERT_TEXT(searchItem, QStringLiteral("no inSearchItem"));
    QV_ASSERT_TEXT(item, QStringLiteral("no newItem"));
    QV_ASSERT_MAIN_THREAD();
    const EFSearchItem& record = *searchItem;
    RZCItem& target = *item;
    // An empty title keeps the old one, and an equal title is not set again.
    if (!record.title().isEmpty() && record.title() != target.title())
        target.setTitle(record.title());
    // Subtitle and item ID are passed on without a test, so a record with no subtitle hands its
    // empty value to the item.
    target.setSubtitle(record.subtitle());
    target.setItemID(record.itemId());
    // Pictures are added to those the item has, not put in their place; URLs already present are
    // skipped further down.
    if (const QStringList urls = stringsOf(record.galleryPlusPictureURLs()); !urls.isEmpty())
        RZCItemUpdater::updateImagesForItem(item, urls);
    if (const QString gallery = galleryURLOf(record); !gallery.isNull())
        RZCItemUpdater::updateGalleryImageForItem(target, gallery);
    // Here the test is on the item, not on the record: a link that is already set stays.
    if (target.viewItemURL().isEmpty())
        target.setViewItemURL(record.viewItemURL());
    if (!record.country().isEmpty())
        target.setCountry(record.country());
    if (!record.location().isEmpty())
        target.setLocation(record.location());
    if (!record.postalCode().isEmpty())
        target.setPostalCode(record.postalCode());
    // The helpers get raw pointers that hold for the call only, so they must not keep them. Each
    // one checks for null itself.
    updateSellingStatusForItem(target, record.sellingStatus().get());
    updateSellerInfoForItem(target, record.sellerInfo().get());
    updateShippingForItem(target, record.shippingInfo().get());
    updateConditionForItem(target, record.condition().get());
    updatePaymentMethodsForItem(target, record);
    updateListingInfoForItem(target, record.listingInfo().get());
    parseCategoryIDsFromEFSearchItem(record, target);
    // Needs the item ID set above, because the message for an unknown global ID names the item.
    updateSiteIDForItem(target, record);
}

// A null status still has two effects: the state becomes unknown and a quantity of 0 becomes 1.
// Bids, prices and currencies then keep their old values.
void RZCItemUpdaterFindingAPI::updateSellingStatusForItem(RZCItem& item, const EFSellingStatus* status)
{
    QV_ASSERT_MAIN_THREAD();
    item.setSellingState(status ? EFSellingStatusRZCAdditions::sellingStateEnum(*status)
                                : RZCItem::SellingStateUnknown);
    if (status) {
        item.setBidCount(status->bidCount());
        if (const auto price = status->currentPrice()) {
            // Compared as stored: 0.10 passes, 0.09 does not.
            if (double(float(price->contents())) > 0.1)
                item.setCurrentPrice(float(price->contents()));
            // Has to come before the converted price is looked at, which is compared with the
            // item's currency.
            if (!price->currencyId().isEmpty())
                item.setCurrency(price->currencyId());
        }
        // Only the plain "Ended" text takes the sold count as quantity: 3 sold gives 3, while 0
        // sold gives 0 and is raised to 1 just below.
        if (status->sellingState() == QLatin1String("Ended"))
            item.setQuantity(item.quantitySold());
    }
    if (item.quantity() == 0)
        item.setQuantity(1);
    // A converted price is kept only if its currency differs from the item's. With a price in GBP
    // and a converted one in USD it is stored; with USD for both it is skipped.
    if (status)
        if (const auto converted = status->convertedCurrentPrice();
            converted && converted->currencyId() != item.currency()) {
            item.setConvertedCurrentPrice(float(converted->contents()));
            item.setConvertedCurrency(converted->currencyId());
        }
}

void RZCItemUpdaterFindingAPI::updateSellerInfoForItem(RZCItem& item, const EFSellerInfo* sellerInfo)
{
    QV_ASSERT_MAIN_THREAD();
    if (!sellerInfo)
        return;
    if (!sellerInfo->sellerUserName().isEmpty())
        item.setSellerID(sellerInfo->sellerUserName());
    // A value of 0.1 or less counts as not given: 98.5 is stored, 0 leaves the old percentage.
    if (sellerInfo->positiveFeedbackPercent() > 0.1)
        item.setSellerPositiveFeedbackPercent(float(sellerInfo->positiveFeedbackPercent()));
    if (sellerInfo->feedbackScore() > 0)
        item.setSellerFeedback(sellerInfo->feedbackScore());
    // These two have no such test, so seller info that is present overwrites them, even with
    // false.
    item.setTopRatedSeller(sellerInfo->topRatedSeller());
    item.setSellerFeedbackRatingStar(sellerInfo->feedbackRatingStar());
}

void RZCItemUpdaterFindingAPI::updateShippingForItem(RZCItem& item, const EFShippingInfo* shippingInfo)
{
    QV_ASSERT_MAIN_THREAD();
    if (!shippingInfo)
        return;
    // The presence of the cost record decides, not its amount, so a cost of 0 is copied too.
    if (const auto cost = shippingInfo->shippingServiceCost()) {
        item.setDefaultShippingCost(float(cost->contents()));
        item.setDefaultShippingCurrency(cost->currencyId());
    }
    if (shippingInfo->handlingTime() > 0)
        item.setHandlingTime(shippingInfo->handlingTime());
    const RZCShippingSummaryPtr summary = item.shippingSummary();
    if (const QString type = shippingInfo->shippingType(); !type.isNull()) {
        QV_ASSERT_TEXT(summary, QStringLiteral("Need shippingSummary"));
        // "FreePickup" has no entry in the shared code table, so it is handled first, as flat
        // shipping plus the pickup flag.
        if (type == QLatin1String("FreePickup")) {
            summary->setType(RZCShippingSummary::ShippingTypeFlat);
            summary->setOffersLocalPickup(true);
        } else if (const qint32 code = RZCItemUpdater::shippingTypeForShippingTypeCode(type)) {
            summary->setType(code);
        }
    }
    if (const QStringList locations = stringsOf(shippingInfo->shipToLocationss()); !locations.isEmpty())
        summary->setShipToLocations(locations);
}

void RZCItemUpdaterFindingAPI::updateSiteIDForItem(RZCItem& item, const EFSearchItem& searchItem)
{
    QV_ASSERT_MAIN_THREAD();
    const QString globalID = searchItem.globalId();
    // A site set earlier wins; later search results do not move the item.
    if (globalID.isEmpty() || !item.site().isEmpty())
        return;
    const auto table = RZCItemUpdaterServices::siteTable();
    const std::optional<qint64> siteID = table ? table->siteIDForFindingApiGlobalID(globalID) : std::nullopt;
    if (!siteID) {
        // Filing it under a guessed site would show the wrong marketplace.
        MVLog("the site of global ID %@ is not known; item %@ keeps no site", globalID, item.itemID());
        return;
    }
    // The optional was tested above, not its number, so site 0, the US in siteIDForSiteCode, gets
    // here. It is stored as "0", which is not empty and so counts as a known site next time.
    item.setSite(QString::number(*siteID));
}

void RZCItemUpdaterFindingAPI::updateConditionForItem(RZCItem& item, const EFCondition* condition)
{
    QV_ASSERT_MAIN_THREAD();
    // A missing name keeps the old condition; a present but empty one replaces it.
    if (condition && !condition->conditionDisplayName().isNull())
        item.setConditionName(condition->conditionDisplayName());
}

void RZCItemUpdaterFindingAPI::updatePaymentMethodsForItem(RZCItem& item, const EFSearchItem& searchItem)
{
    QV_ASSERT_MAIN_THREAD();
    updatePaymentOptions(stringsOf(searchItem.paymentMethods()), item);
}

void RZCItemUpdaterFindingAPI::updateListingInfoForItem(RZCItem& item, const EFListingInfo* listingInfo)
{
    QV_ASSERT_MAIN_THREAD();
    if (!listingInfo)
        return;
    if (!listingInfo->listingType().isEmpty())
        item.setListingType(RZCItem::listingTypeForEBayListingTypeCode(listingInfo->listingType()));
    // An invalid date, such as one the record does not have, leaves the stored time alone.
    if (listingInfo->endTime().isValid())
        item.setEndTime(listingInfo->endTime());
    if (listingInfo->startTime().isValid())
        item.setStartTime(listingInfo->startTime());
    const auto price = listingInfo->buyItNowPrice();
    // Needs both the flag and an amount. With the flag false and 25.00 in the record, 0 is stored,
    // which also clears a price from an earlier copy.
    item.setBuyItNowPrice(listingInfo->buyItNowAvailable() && price ? float(price->contents()) : 0.0f);
    // Compared with the currency of the price beside it, not with the item's. Without such a
    // price, any named currency counts as different.
    if (const auto converted = listingInfo->convertedBuyItNowPrice();
        converted && converted->currencyId() != (price ? price->currencyId() : QString())) {
        item.setConvertedBuyItNowPrice(float(converted->contents()));
        // updateSellingStatusForItem writes this same field. This step runs later in the copy, so
        // its currency wins when both apply.
        item.setConvertedCurrency(converted->currencyId());
    }
    item.setBestOfferEnabled(listingInfo->bestOfferEnabled());
}

void RZCItemUpdaterFindingAPI::parseCategoryIDsFromEFSearchItem(const EFSearchItem& searchItem, RZCItem& item)
{
    QV_ASSERT_MAIN_THREAD();
    const auto primary = searchItem.primaryCategory();
    if (primary && !primary->categoryId().isEmpty()) {
        // 0 stands for no category, so a category the item already has is kept.
        if (item.primaryCategoryID() == 0)
            item.setPrimaryCategoryID(primary->categoryId().toLongLong());
        if (item.secondaryCategoryID() == 0) {
            const auto secondary = searchItem.secondaryCategory();
            // toLongLong gives 0 for text that is not a number, so an unreadable ID ends up as no
            // category, like a missing one.
            item.setSecondaryCategoryID(secondary ? secondary->categoryId().toLongLong() : 0);
        }
    } else if (item.primaryCategoryID() == 0 || item.secondaryCategoryID() == 0) {
        // Reached only when the record names no primary category and at least one of the item's
        // two is still 0.
        parseCategoryIDFromItemURL(searchItem.viewItemURL(), item);
    }
}
