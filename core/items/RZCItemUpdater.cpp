// The item writer: its twelve steps, each written once for both record
// families over a view that answers the Trading accessors (the Trading
// record itself, or the Shopping record through its additions).
#include "RZCItemUpdater.h"
#include "RZCServiceSlot.h"

#include "ESSimpleItemTypeRZCAdditions.h"
#include "RZCItemStorage.h"
#include "RZCItemUpdaterServices.h"

#include <MVKit/MVLocalization.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/EBayAmountValue.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <type_traits>

namespace {

// A Trading record with the accessor names of the Shopping additions.
class TradingView
{
public:
    explicit TradingView(const EBayItemType& record) : m_record(record) {}
    const EBayItemType& record() const { return m_record; }
    QString subTitle() const { return m_record.subTitle(); }
    std::shared_ptr<EBaySellingStatusType> sellingStatus() const { return m_record.sellingStatus(); }
    QString currency() const { return m_record.currency(); }
    std::shared_ptr<EBayListingDetailsType> listingDetails() const { return m_record.listingDetails(); }
    std::shared_ptr<EBayShippingDetailsType> shippingDetails() const { return m_record.shippingDetails(); }
    std::shared_ptr<EBayCategoryType> primaryCategory() const { return m_record.primaryCategory(); }
    std::shared_ptr<EBayCategoryType> secondaryCategory() const { return m_record.secondaryCategory(); }
    std::shared_ptr<EBayPictureDetailsType> pictureDetails() const { return m_record.pictureDetails(); }
    std::shared_ptr<EBayProductListingDetailsType> productListingDetails() const
    {
        return m_record.productListingDetails();
    }
    std::shared_ptr<EBayBestOfferDetailsType> bestOfferDetails() const { return m_record.bestOfferDetails(); }

private:
    // Borrowed, not owned. The views in this code are temporaries built from the caller's record
    // and used for one call, so a view kept longer than its record would dangle.
    const EBayItemType& m_record;
};

using ShoppingView = ESSimpleItemTypeRZCAdditions;

// Used with if constexpr, so the branch for the other record family is not instantiated. That lets
// a shared step call accessors or overloads that exist for just one family; with a plain if the
// other family would fail to compile.
template <typename View> constexpr bool isShopping = std::is_same_v<View, ShoppingView>;

QStringList stringsOf(const MVArrayPtr& list)
{
    QStringList result;
    // A null list reads as an empty one, so the callers need a single isEmpty test for a missing
    // element and for an element without entries.
    if (!list)
        return result;
    result.reserve(list->count());
    for (qsizetype i = 0; i < list->count(); ++i)
        result.append(list->stringAt(i));
    return result;
}

// The item is sold by the given user (a name is given and it is the seller).
bool isSoldBy(const RZCItem& item, const QString& username)
{
    return !username.isEmpty() && item.isBeingSoldByUsername(username);
}

// The shared store lists the item in a watched stage.
bool isWatched(const RZCItem& item)
{
    return item.isWatched();
}

// --- Step 2: selling status ---

template <typename View> void sellingStatus(RZCItem& item, const View& view, bool fromWatchlist)
{
    const auto& record = view.record();
    if (const auto status = view.sellingStatus()) {
        // ownFields later copies the sold count into the quantity of a completed listing, so this
        // has to run before it. A watch list record leaves the stored count as it is.
        if (!fromWatchlist)
            item.setQuantitySold(status->quantitySold());
        RZCItemUpdater::updateBidCountAndReserveMetForItem(item, *status);
        // The present flag decides, not the number: an amount that is absent keeps the stored
        // price, while a present amount of 0 is written. The converted price is stored with its
        // own currency because it can differ from the listing's.
        if (const auto converted = EBayAmountValue::of(status->convertedCurrentPrice()); converted.present) {
            item.setConvertedCurrentPrice(float(converted.contents));
            item.setConvertedCurrency(converted.currencyID);
        }
        // The currency of this amount is not taken here; the item's currency comes from the
        // record's own currency field further down.
        if (const auto price = EBayAmountValue::of(status->currentPriceRecord()); price.present)
            item.setCurrentPrice(float(price.contents));
        if (const auto minimum = EBayAmountValue::of(status->minimumToBidRecord()); minimum.present)
            item.setMinimumToBid(float(minimum.contents));
        if (const auto bidder = status->highBidder())
            RZCItemUpdater::updateHighBidder(bidder->userID(), item);
    }
    if (const auto seller = record.seller()) {
        if (!seller->userID().isNull())
            item.setSellerID(seller->userID());
        // A percentage of 0.1 or less counts as not given. With 99.5 stored, a record that says 0
        // leaves 99.5 in place.
        if (seller->positiveFeedbackPercent() > 0.1f)
            item.setSellerPositiveFeedbackPercent(seller->positiveFeedbackPercent());
        if (seller->feedbackScore() > 0)
            item.setSellerFeedback(seller->feedbackScore());
    }
    if (const QString currency = view.currency(); !currency.isEmpty())
        item.setCurrency(currency);
    if (!fromWatchlist) {
        const qint64 quantity = record.quantity();
        // A quantity of 0 is stored as 1, and 5 stays 5. ownFields can still replace the result
        // when the listing is completed.
        item.setQuantity(quantity == 0 ? 1 : quantity);
    }
    if (const auto details = view.listingDetails())
        if (details->endTime().isValid() && !item.endTime().isValid() && !isWatched(item))
            item.setEndTime(details->endTime());
    if (!record.country().isEmpty())
        item.setCountry(RZCItemUpdater::countryFromCountryCode(record.country()));
    if (!record.location().isEmpty())
        item.setLocation(record.location());
    if (!record.postalCode().isEmpty())
        item.setPostalCode(record.postalCode());
}

// --- Step 3: shipping ---

// The cost of the first domestic shipping option (the international ones
// are listed apart), absent without one.
EBayAmountValue firstDomesticShippingCost(const EBayShippingDetailsType& details)
{
    const MVArrayPtr& options = details.shippingServiceOptionss();
    // A null list, an empty list and a null first entry all lead to the absent amount, so the
    // caller has one case to test.
    const auto first = options && !options->isEmpty() ? options->objectAt<EBayShippingServiceOptionsType>(0) : nullptr;
    return first ? EBayAmountValue::of(first->shippingServiceCost()) : EBayAmountValue();
}

template <typename View> void shipping(RZCItem& item, const View& view)
{
    const auto& record = view.record();
    // The setters below write through this shared pointer. The summary is not handed back to the
    // item afterwards, so replacing the pointer instead of changing the object would lose the
    // values.
    const RZCShippingSummaryPtr summary = item.shippingSummary();
    const auto details = view.shippingDetails();
    if (details) {
        // Cost and currency are written as a pair from the same amount, so they cannot come from
        // different options. A Trading record without a default cost whose first domestic option
        // costs 4.99 USD gives 4.99 and USD; a Shopping record without one keeps what the item
        // had.
        if (const auto cost = EBayAmountValue::of(details->defaultShippingCostRecord()); cost.present) {
            item.setDefaultShippingCost(float(cost.contents));
            item.setDefaultShippingCurrency(cost.currencyID);
        } else if constexpr (!isShopping<View>) {
            // GetItem and the My eBay lists name no default cost; their
            // first domestic option is the one eBay shows first.
            if (const auto cost = firstDomesticShippingCost(*details); cost.present) {
                item.setDefaultShippingCost(float(cost.contents));
                item.setDefaultShippingCurrency(cost.currencyID);
            }
        }
    }
    if constexpr (isShopping<View>) {
        // A handling time of 0 is taken as not stated and leaves the stored one.
        if (record.handlingTime() > 0)
            item.setHandlingTime(record.handlingTime());
    }
    if (details)
        if (const QStringList excluded = stringsOf(details->excludeShipToLocations()); !excluded.isEmpty())
            summary->setExcludedShipToLocations(excluded);
    if constexpr (isShopping<View>) {
        if (const auto costs = record.shippingCostSummary()) {
            // Local pickup is sticky: once the summary offers it, a later record cannot take it
            // back. With false stored, the record's value is written whatever it is.
            if (!summary->offersLocalPickup())
                summary->setOffersLocalPickup(costs->localPickup());
            if (!costs->shippingType().isNull()) {
                QV_ASSERT_TEXT(summary, QStringLiteral("Need shippingSummary"));
                // The type code 0 means the text was not recognized, and the condition then fails.
                // "Flat" gives 1 and is stored, while an unknown text keeps the type the summary
                // already has.
                if (const qint32 type = RZCItemUpdater::shippingTypeForShippingTypeCode(costs->shippingType()))
                    summary->setType(type);
            }
        }
        if (const QStringList locations = stringsOf(record.shipToLocationss()); !locations.isEmpty())
            summary->setShipToLocations(locations);
    } else {
        if (details && !details->paymentInstructions().isEmpty()) {
            QV_ASSERT_TEXT(summary, QStringLiteral("Need shippingSummary"));
            summary->setPaymentInstructions(details->paymentInstructions());
        }
        // What the Shopping answer's cost summary said, now from Trading.
        if (details && !details->shippingType().isNull()) {
            QV_ASSERT_TEXT(summary, QStringLiteral("Need shippingSummary"));
            if (const qint32 type = RZCItemUpdater::shippingTypeForShippingTypeCode(details->shippingType()))
                summary->setType(type);
        }
        if (const QStringList locations = stringsOf(record.shipToLocationss()); !locations.isEmpty())
            summary->setShipToLocations(locations);
    }
    // The selling status step writes location and country by the same rules. Both steps can be
    // called on their own, so each fills them; within the full writer the second write repeats the
    // first with the same record.
    if (!record.location().isEmpty())
        item.setLocation(record.location());
    if (!record.country().isEmpty())
        item.setCountry(RZCItemUpdater::countryFromCountryCode(record.country()));
}

// --- Step 4: item specifics (Shopping) ---

void itemSpecifics(RZCItem& item, const ESSimpleItemType& record)
{
    const auto specifics = record.itemSpecifics();
    const MVArrayPtr lists = specifics ? specifics->nameValueLists() : nullptr;
    // A record without specifics keeps the stored ones. This differs from a record that has lists
    // which are all filtered out below.
    if (!lists || lists->isEmpty())
        return;
    QVariantList entries;
    QSet<QString> names;
    for (qsizetype i = 0; i < lists->count(); ++i) {
        const auto list = lists->objectAt<ESNameValueListType>(i);
        if (!list)
            continue;
        QStringList values = stringsOf(list->values());
        // Comparing with an empty string also matches null strings, so blanks go before the join
        // and leave no stray separators: "Red", "" and "Blue" become "Red, Blue".
        values.removeAll(QString());
        const QString value = values.join(QStringLiteral(", "));
        // Blank values, a lone dash and repeated names are dropped, and the first usable entry of
        // a name wins. The name is noted only after this test, so "Color: -" followed by "Color:
        // Red" still yields "Red".
        if (value.isEmpty() || value == QLatin1String("-") || names.contains(list->name()))
            continue;
        names.insert(list->name());
        entries.append(QVariantMap{{kRZCItemSpecificKey_name, list->name()}, {kRZCItemSpecificKey_value, value}});
    }
    // Replaces the whole stored list rather than merging into it, with an empty list when no entry
    // passed the filter.
    item.setSpecifics(entries);
}

// --- Step 7: return policy ---

template <typename View> void returnPolicy(RZCItem& item, const View& view)
{
    const RZCReturnPolicyPtr policy = item.returnPolicy();
    QV_ASSERT_TEXT(policy, QStringLiteral("Need return policy"));
    const auto record = view.record().returnPolicy();
    if (!record)
        return;
    if (!record->policyDescription().isEmpty())
        policy->setPolicyDescription(record->policyDescription());
    // Starts null, which sends a Shopping record straight to returnsAccepted. A Trading record
    // tries returnsAcceptedOption first and falls back only when that is null; an empty but
    // non-null option skips the fallback and ends the step below, keeping the stored text.
    QString accepted;
    if constexpr (!isShopping<View>)
        accepted = record->returnsAcceptedOption();
    if (accepted.isNull())
        accepted = record->returnsAccepted();
    if (accepted.isEmpty())
        return;
    // The policy holds display text, not the code, so other code cannot compare it with
    // "ReturnsAccepted". The two known codes are localized and any other text is stored unchanged.
    if (accepted == QLatin1String("ReturnsNotAccepted"))
        accepted = MVLocalizedString(QStringLiteral("Returns Not Accepted"));
    else if (accepted == QLatin1String("ReturnsAccepted"))
        accepted = MVLocalizedString(QStringLiteral("Returns Accepted"));
    policy->setReturnsAccepted(accepted);
}

// --- Step 8: seller ---

template <typename View> void sellerInfo(RZCItem& item, const View& view)
{
    const auto seller = view.record().seller();
    if (seller) {
        // The same thresholds as in the selling status step, repeated because this step can run
        // alone: small or zero values do not erase feedback figures known from an earlier record.
        if (seller->positiveFeedbackPercent() > 0.1f)
            item.setSellerPositiveFeedbackPercent(seller->positiveFeedbackPercent());
        if (seller->feedbackScore() > 0)
            item.setSellerFeedback(seller->feedbackScore());
        if (seller->registrationDate().isValid())
            item.setSellerRegistrationDate(seller->registrationDate());
        if (!seller->feedbackRatingStar().isNull())
            item.setSellerFeedbackRatingStar(seller->feedbackRatingStar());
    }
    // The two families differ here. A Shopping record decides the flag both ways, and one without
    // a seller sets it to false. A Trading record can only raise it, so a record without seller
    // details does not take the rating away.
    if constexpr (isShopping<View>) {
        item.setTopRatedSeller(seller && seller->topRatedSeller());
    } else {
        if (seller && seller->sellerInfo() && seller->sellerInfo()->topRatedSeller())
            item.setTopRatedSeller(true);
    }
}

// --- Step 10: best offer ---

template <typename View> void bestOffer(RZCItem& item, const View& view, bool fromWatchlist)
{
    const auto details = view.bestOfferDetails();
    if (details) {
        // The amount and its currency are stored together, and a record without an offer leaves
        // both alone.
        if (const auto offer = EBayAmountValue::of(details->bestOffer()); offer.present) {
            item.setBestOfferAmount(float(offer.contents));
            item.setBestOfferCurrencyCode(offer.currencyID);
        }
        if (!details->bestOfferStatus().isNull())
            item.setBestOfferStatus(details->bestOfferStatus());
    }
    // Missing details count as best offer switched off, not as unknown. A watch list record is
    // kept away from this line so that it cannot turn off a flag learned from a fuller answer.
    if (!fromWatchlist)
        item.setBestOfferEnabled(details && details->bestOfferEnabled());
}

// --- Step 11: site ---

template <typename View> void site(RZCItem& item, const View& view)
{
    const QString code = view.record().site();
    // The site is written once; a record that names another site later does not change it.
    // ownFields reads it to build the listing's link, so this step has to come before that one.
    if (code.isEmpty() || !item.site().isEmpty())
        return;
    const qint64 siteID = RZCItemUpdater::siteIDForSiteCode(code);
    // The test admits 0 as a valid site ID and rejects the -1 that stands for a code not in the
    // table. The item keeps the ID as decimal text.
    if (siteID >= 0)
        item.setSite(QString::number(siteID));
}

// --- Variations ---

// The dimensions of a variation listing: {"name", "values"} per named list
// with values, in the answer's order (Trading and Shopping alike).
template <typename NameValueList> QVariantList variationSpecificsOf(const MVArrayPtr& lists)
{
    QVariantList specifics;
    // The list is tested in the loop condition, so a null list gives an empty result without a
    // separate return.
    for (qsizetype i = 0; lists && i < lists->count(); ++i) {
        const auto entry = lists->objectAt<NameValueList>(i);
        if (!entry || entry->name().isNull())
            continue;
        const QStringList values = stringsOf(entry->values());
        if (values.isEmpty())
            continue;
        // The values stay a list here, unlike the joined text of the item specifics, so that a
        // single value of a dimension can still be picked out.
        specifics.append(QVariantMap{{QStringLiteral("name"), entry->name()}, {QStringLiteral("values"), values}});
    }
    return specifics;
}

void variations(RZCItem& item, const EBayItemType& record)
{
    const auto variations = record.variations();
    // Runs for a record without variations too: the null pointer yields an empty list, and that
    // replaces the stored variations. The Shopping overload returns early in that case and keeps
    // them.
    item.setVariations(RZCItemUpdater::variationsArrayFromEBayVariationsType(variations.get()));
    // A GetItem answer is often the first to tell of the variations (the
    // details call may not have come yet): without the dimensions the
    // listing would pass as one without variations and be bought unchosen.
    const auto set = variations ? variations->variationSpecificsSet() : nullptr;
    // The variations are read back after the write above, so dimensions are not put on an item
    // that ended up with none. When the record lacks the dimensions, the stored ones stay.
    if (!set || !set->nameValueLists() || item.variations().isEmpty())
        return;
    const QVariantList specifics = variationSpecificsOf<EBayNameValueListType>(set->nameValueLists());
    if (!specifics.isEmpty())
        item.setVariationSpecifics(specifics);
}

void variations(RZCItem& item, const ESSimpleItemType& record)
{
    const auto set = record.variations();
    if (!set || !set->variations() || set->variations()->isEmpty())
        return;
    RZCVariationList made;
    const MVArrayPtr& list = set->variations();
    for (qsizetype i = 0; i < list->count(); ++i)
        if (const auto variation = list->objectAt<ESVariationType>(i))
            made.append(std::make_shared<RZCVariation>(*variation));
    item.setVariations(made);

    const auto specificsSet = set->variationSpecificsSet();
    // The dimensions are replaced together with the variations, and a record without them clears
    // the old ones. Otherwise dimensions of an earlier answer could stand beside variations they
    // do not describe.
    item.setVariationSpecifics(specificsSet ? variationSpecificsOf<ESNameValueListType>(specificsSet->nameValueLists())
                                            : QVariantList());

    const MVArrayPtr pictures = set->picturess();
    // The picture helper takes a shared pointer while this function has only a reference, so the
    // item is asked for its shared form.
    const RZCItemPtr shared = item.sharedItem();
    for (qsizetype p = 0; pictures && p < pictures->count(); ++p) {
        const auto entry = pictures->objectAt<ESPicturesType>(p);
        // Pictures are tied to a dimension name and one of its values. An entry without a name or
        // without picture sets cannot be matched to a variation and is passed over.
        if (!entry || entry->variationSpecificName().isEmpty() || !entry->variationSpecificPictureSets())
            continue;
        const MVArrayPtr& sets = entry->variationSpecificPictureSets();
        for (qsizetype s = 0; s < sets->count(); ++s) {
            const auto pictureSet = sets->objectAt<ESVariationSpecificPictureSetType>(s);
            if (!pictureSet || pictureSet->variationSpecificValue().isEmpty())
                continue;
            const QStringList urls = stringsOf(pictureSet->pictureURLs());
            if (urls.isEmpty())
                continue;
            // Depends on setVariations having run above. One picture set can serve several
            // variations: with "Color" and "Red", the variations Red/S, Red/M and Red/L all get
            // the same URLs.
            for (const RZCVariationPtr& variation :
                 item.allVariationsMatchingName(entry->variationSpecificName(), pictureSet->variationSpecificValue()))
                variation->setPictureURLs(urls);
            // Outside the inner loop, so it runs once per picture set, and also when no variation
            // matched. The listing's own pictures thus gain the variation pictures as well.
            RZCItemUpdater::updateImagesForItem(shared, urls);
        }
    }
}

// --- Step 12: the listing's own fields ---

QString displayTitleOf(const EBayItemType& record)
{
    // The Trading record answers with an optional. Turning an absent one into a null string gives
    // both overloads the same sign for no title, which is what the isNull test in ownFields looks
    // for.
    return record.displayTitleFromMotorsListing().value_or(QString());
}

QString displayTitleOf(const ESSimpleItemType& record)
{
    return record.displayTitleFromMotorsListing();
}

template <typename View>
void ownFields(RZCItem& item, const View& view, const QString& accountUsername, bool fromWatchlist)
{
    const auto& record = view.record();
    const auto details = view.listingDetails();
    if constexpr (!isShopping<View>) {
        if (fromWatchlist) {
            if (isSoldBy(item, accountUsername))
                item.setWatchCount(record.watchCount());
            if (details && details->startTime().isValid())
                item.setStartTime(details->startTime());
            if (const auto start = EBayAmountValue::of(record.startPrice()); start.present) {
                item.setStartPrice(float(start.contents));
                item.setStartPriceCurrency(start.currencyID);
            }
        }
    }
    // Skipped for watch list records because the Trading overload replaces the variations even
    // with nothing, which would wipe out those loaded from a fuller answer.
    if (!fromWatchlist)
        variations(item, record);
    // The count only grows, and only for the user's own listing: with 120 stored, a record that
    // says 90 changes nothing and one that says 130 is taken.
    if (isSoldBy(item, accountUsername) && item.pageViews() < record.hitCount())
        item.setPageViews(record.hitCount());

    const bool motors = record.isMotorsCarsAndTrucksListing();
    // A motors title, once set, is protected by the item's flag: later records that are not marked
    // as motors do not put the plain title back. A motors record without a display title writes
    // neither the title nor the flag.
    if (motors) {
        if (const QString title = displayTitleOf(record); !title.isNull()) {
            item.setTitle(title);
            item.setIsMotorsCarsAndTrucksListing(true);
        }
    } else if (!item.isMotorsCarsAndTrucksListing()) {
        item.setTitle(record.title());
    }
    if (item.subtitle().isEmpty())
        item.setSubtitle(view.subTitle());
    // Has to come before the link is built below, since that link is made from the item's ID and
    // not from the record's.
    if (record.itemID() != item.itemID())
        item.setItemID(record.itemID());
    if (!record.listingType().isEmpty())
        item.setListingType(RZCItem::listingTypeForEBayListingTypeCode(record.listingType()));
    if (details && details->endTime().isValid() && !item.endTime().isValid() && !isWatched(item))
        item.setEndTime(details->endTime());
    // Uses the sold count stored by the selling status step and overrides the quantity written
    // there: 10 listed and 3 sold gives a quantity of 3, so none are left over. It runs for watch
    // list records too, with whatever sold count the item holds.
    if (const auto status = view.sellingStatus(); status && status->listingStatus() == QLatin1String("Completed"))
        item.setQuantity(item.quantitySold());
    if (const auto status = view.sellingStatus(); status && !status->listingStatus().isEmpty()) {
        // An auction ended early keeps the end time it was first given.
        const QString listing = status->listingStatus();
        // Written in both directions: any other non-empty status, such as "Active", marks the
        // listing as not ended. A missing status leaves the flag alone.
        item.setListingEnded(listing == QLatin1String("Completed") || listing == QLatin1String("Ended"));
    }
    if (details) {
        if (const auto converted = EBayAmountValue::of(details->convertedBuyItNowPrice()); converted.present) {
            item.setConvertedBuyItNowPrice(float(converted.contents));
            // The selling status step writes this same field from the converted current price.
            // When the record has both amounts, the currency written here is the one that stays.
            item.setConvertedCurrency(converted.currencyID);
        }
    }
    if (const auto price = EBayAmountValue::of(record.buyItNowPrice()); price.present)
        item.setBuyItNowPrice(float(price.contents));
    // Must follow the price write above. A record with a price of 25 that says buy it now is not
    // available first stores 25 and then sets it to 0. Without listing details the price is left
    // alone, since nothing was said about availability. Comparing with 0.01 avoids testing a float
    // for exact zero.
    if (!fromWatchlist && details && !details->buyItNowAvailable() && item.buyItNowPrice() > 0.01f)
        item.setBuyItNowPrice(0);
    // A link already stored is kept. Otherwise, without the link service the record's URL is used,
    // which may be null. With it, an affiliate URL from the record is kept off the watch list, and
    // in the other cases a link is built from site and item ID. An item with no site yet passes 0,
    // as empty text converts to 0.
    if (item.viewItemURL().isEmpty()) {
        const QString recordURL = details ? details->viewItemURL() : QString();
        const auto links = RZCItemUpdaterServices::affiliateLinks();
        if (!links)
            RZCServiceSlotIsEmpty("RZCItemUpdaterServices::affiliateLinks");
        if (!links)
            item.setViewItemURL(recordURL);
        else if (!fromWatchlist && !recordURL.isEmpty() && links->isAffiliateURL(recordURL))
            item.setViewItemURL(recordURL);
        else
            item.setViewItemURL(links->viewItemURLForSiteID(item.site().toLongLong(), item.itemID()));
    }
    // Only raises the flag; a record that does not say so cannot switch it off.
    if (record.autoPay())
        item.setAutoPay(true);
    if (const auto product = view.productListingDetails())
        if (!product->productReferenceID().isNull() && item.productID().isEmpty())
            item.setProductID(product->productReferenceID());
}

template <typename View> void categories(RZCItem& item, const View& view)
{
    const auto primary = view.primaryCategory();
    // The secondary category is read only from a record that also names a primary one. An ID of 0
    // means not known yet, and a known ID is not overwritten here.
    if (primary && !primary->categoryID().isEmpty()) {
        if (item.primaryCategoryID() == 0)
            item.setPrimaryCategoryID(primary->categoryID().toLongLong());
        if (item.secondaryCategoryID() == 0) {
            const auto secondary = view.secondaryCategory();
            item.setSecondaryCategoryID(secondary ? secondary->categoryID().toLongLong() : 0);
        }
    }
    // The link is consulted when either ID is still 0, so a listing with just one category comes
    // through here as well. The URL is the record's own, not the one ownFields stored in the item,
    // and is null without listing details.
    if (item.primaryCategoryID() == 0 || item.secondaryCategoryID() == 0) {
        const auto details = view.listingDetails();
        RZCItemUpdater::parseCategoryIDFromItemURL(details ? details->viewItemURL() : QString(), item);
    }
}

template <typename View>
void writeItem(const View& view, RZCItem& item, const QString& accountID, const QString& accountUsername,
               bool fromWatchlist)
{
    const auto& record = view.record();
    // The order carries data through the item. Selling status stores the sold count that ownFields
    // turns into the quantity of a completed listing, and the site step stores the site that
    // ownFields needs for the link. Moving ownFields ahead of either would make it read values
    // from before this record.
    RZCItemUpdater::updateSellingStatusForItem(item, record, fromWatchlist);
    RZCItemUpdater::updateShippingForItem(item, record);
    RZCItemUpdater::updateItemSpecificsForItem(item, record);
    // There is no Shopping overload of this step, so the choice has to be made at compile time.
    if constexpr (!isShopping<View>)
        RZCItemUpdater::updateBiddingDetailsForItem(item, record, accountID);
    RZCItemUpdater::updatePaymentMethodsForItem(item, record);
    RZCItemUpdater::updateReturnPolicyForItem(item, record);
    RZCItemUpdater::updateSellerInfoForItem(item, record);
    RZCItemUpdater::updateDescriptionForItem(item, record);
    RZCItemUpdater::updateBestOfferStatusForItem(item, record, fromWatchlist);
    RZCItemUpdater::updateSiteIDForItem(item, record);
    ownFields(item, view, accountUsername, fromWatchlist);
    RZCItemUpdater::parseCategoryIDsFromEBayItemType(record, item);
    if constexpr (!isShopping<View>) {
        // The Shopping path fills these after the writer; the Trading
        // answers carry them too.
        RZCItemUpdater::updateConditionForItem(item, record);
        RZCItemUpdater::updateConditionDescriptionForItem(item, record);
    }
}

} // namespace

// --- The writer ---

void RZCItemUpdater::moveAttributesFromEBayItemType(const std::shared_ptr<EBayItemType>& record,
                                                    const RZCItemPtr& item, const QString& accountID,
                                                    const QString& accountUsername, bool fromWatchlist)
{
    QV_ASSERT_TEXT(record, QStringLiteral("nil != inItemType"));
    QV_ASSERT_TEXT(item, QStringLiteral("nil != newItem"));
    QV_ASSERT_MAIN_THREAD();
    // The temporary view lives until the end of this full expression, so the reference inside
    // writeItem stays valid for the whole run.
    writeItem(TradingView(*record), *item, accountID, accountUsername, fromWatchlist);
}

void RZCItemUpdater::moveAttributesFromEBayItemType(const std::shared_ptr<ESSimpleItemType>& record,
                                                    const RZCItemPtr& item, const QString& accountID,
                                                    const QString& accountUsername, bool fromWatchlist)
{
    QV_ASSERT_TEXT(record, QStringLiteral("nil != inItemType"));
    QV_ASSERT_TEXT(item, QStringLiteral("nil != newItem"));
    QV_ASSERT_MAIN_THREAD();
    writeItem(ShoppingView(*record), *item, accountID, accountUsername, fromWatchlist);
}

// --- The steps ---

void RZCItemUpdater::updateSellingStatusForItem(RZCItem& item, const EBayItemType& record, bool fromWatchlist)
{
    QV_ASSERT_MAIN_THREAD();
    sellingStatus(item, TradingView(record), fromWatchlist);
}

void RZCItemUpdater::updateSellingStatusForItem(RZCItem& item, const ESSimpleItemType& record, bool fromWatchlist)
{
    QV_ASSERT_MAIN_THREAD();
    sellingStatus(item, ShoppingView(record), fromWatchlist);
}

void RZCItemUpdater::updateShippingForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    shipping(item, TradingView(record));
}

void RZCItemUpdater::updateShippingForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    shipping(item, ShoppingView(record));
}

void RZCItemUpdater::updateItemSpecificsForItem(RZCItem&, const EBayItemType&)
{
    // Does nothing beyond the thread check. The overload exists so that writeItem can call this
    // step for both families without a branch.
    QV_ASSERT_MAIN_THREAD();
}

void RZCItemUpdater::updateItemSpecificsForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    itemSpecifics(item, record);
}

void RZCItemUpdater::updateBiddingDetailsForItem(RZCItem& item, const EBayItemType& record,
                                                 const QString& accountID)
{
    QV_ASSERT_MAIN_THREAD();
    const auto bidding = record.biddingDetails();
    // The maximum bid is stored per account, so without an account ID there is nothing to file it
    // under.
    if (!bidding || accountID.isEmpty())
        return;
    // A present maximum of 0 is ignored too, so it does not replace a bid stored for the account
    // earlier.
    if (const auto maxBid = EBayAmountValue::of(bidding->maxBid()); maxBid.present && maxBid.contents > 0)
        item.setMaximumBid(float(maxBid.contents), accountID);
}

void RZCItemUpdater::updatePaymentMethodsForItem(RZCItem& item, const EBayItemType& record)
{
    // The list is passed on even when it is empty, without the test that most other steps make.
    // This step also has no main thread assertion, unlike its neighbours.
    updatePaymentOptions(stringsOf(record.paymentMethodss()), item);
}

void RZCItemUpdater::updatePaymentMethodsForItem(RZCItem& item, const ESSimpleItemType& record)
{
    updatePaymentOptions(stringsOf(record.paymentMethodss()), item);
}

void RZCItemUpdater::updateReturnPolicyForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    returnPolicy(item, TradingView(record));
}

void RZCItemUpdater::updateReturnPolicyForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    returnPolicy(item, ShoppingView(record));
}

void RZCItemUpdater::updateSellerInfoForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    sellerInfo(item, TradingView(record));
}

void RZCItemUpdater::updateSellerInfoForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    sellerInfo(item, ShoppingView(record));
}

void RZCItemUpdater::updateDescriptionForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    // An empty description is skipped, so a short record does not erase the text taken from a
    // fuller one.
    if (!record.itemDescription().isEmpty())
        item.setItemDescription(record.itemDescription());
}

void RZCItemUpdater::updateDescriptionForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    if (!record.itemDescription().isEmpty())
        item.setItemDescription(record.itemDescription());
}

void RZCItemUpdater::updateBestOfferStatusForItem(RZCItem& item, const EBayItemType& record, bool fromWatchlist)
{
    QV_ASSERT_MAIN_THREAD();
    bestOffer(item, TradingView(record), fromWatchlist);
}

void RZCItemUpdater::updateBestOfferStatusForItem(RZCItem& item, const ESSimpleItemType& record,
                                                  bool fromWatchlist)
{
    QV_ASSERT_MAIN_THREAD();
    bestOffer(item, ShoppingView(record), fromWatchlist);
}

void RZCItemUpdater::updateSiteIDForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    site(item, TradingView(record));
}

void RZCItemUpdater::updateSiteIDForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    site(item, ShoppingView(record));
}

void RZCItemUpdater::updateVariationsForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    // Has no watch list parameter, so the caller decides whether the record is complete enough; a
    // Trading record without variations empties the item's list.
    variations(item, record);
}

void RZCItemUpdater::updateVariationsForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    variations(item, record);
}

RZCVariationList RZCItemUpdater::variationsArrayFromEBayVariationsType(const EBayVariationsType* variations)
{
    RZCVariationList result;
    // Null is an expected argument: the Trading overload of variations passes it for a record
    // without the element and relies on the empty result.
    if (!variations || !variations->variations())
        return result;
    const MVArrayPtr& list = variations->variations();
    for (qsizetype i = 0; i < list->count(); ++i)
        if (const auto variation = list->objectAt<EBayVariationType>(i))
            result.append(std::make_shared<RZCVariation>(*variation));
    return result;
}

void RZCItemUpdater::parseCategoryIDsFromEBayItemType(const EBayItemType& record, RZCItem& item)
{
    QV_ASSERT_MAIN_THREAD();
    categories(item, TradingView(record));
}

void RZCItemUpdater::parseCategoryIDsFromEBayItemType(const ESSimpleItemType& record, RZCItem& item)
{
    QV_ASSERT_MAIN_THREAD();
    categories(item, ShoppingView(record));
}

void RZCItemUpdater::updateConditionForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    // The first name wins: once the item has a condition name, later records do not change it. The
    // condition description follows the same rule.
    if (item.conditionName().isEmpty() && !record.conditionDisplayName().isNull())
        item.setConditionName(record.conditionDisplayName());
}

void RZCItemUpdater::updateConditionForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    if (item.conditionName().isEmpty() && !record.conditionDisplayName().isNull())
        item.setConditionName(record.conditionDisplayName());
}

void RZCItemUpdater::updateConditionDescriptionForItem(RZCItem& item, const EBayItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    if (item.conditionDescription().isEmpty() && !record.conditionDescription().isNull())
        item.setConditionDescription(record.conditionDescription());
}

void RZCItemUpdater::updateConditionDescriptionForItem(RZCItem& item, const ESSimpleItemType& record)
{
    QV_ASSERT_MAIN_THREAD();
    if (item.conditionDescription().isEmpty() && !record.conditionDescription().isNull())
        item.setConditionDescription(record.conditionDescription());
}
