// The item updater's tables, bids, shipping costs and pictures.
#include "RZCItemUpdater.h"
#include "RZCServiceSlot.h"

#include "ESSimpleItemTypeRZCAdditions.h"
#include "RZCItemFormatters.h"
#include "RZCItemUpdaterServices.h"

#include <MVKit/MVLocalization.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>
#include <trading-records/EBayAmountValue.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <QHash>
#include <QUrl>

namespace {

QString setting(const char* key, const char* builtIn)
{
    const QString value = qv::UserDefaults::standard().stringForKey(QString::fromLatin1(key));
    // An empty setting counts as not set. This matters for the domains searched for with
    // contains(), since an empty string is contained in every URL.
    return value.isEmpty() ? QString::fromLatin1(builtIn) : value;
}

bool addImages(RZCItem& item, const QStringList& urls, bool fromEbayPictureDetails)
{
    const auto pictures = RZCItemUpdaterServices::pictures();
    // With no picture service there is nothing to ask or add to, so the call ends as "nothing
    // added".
    if (!pictures) {
        RZCServiceSlotIsEmpty("RZCItemUpdaterServices::pictures");
        return false;
    }
    // Becomes true with the first picture added; it does not mean that all URLs were taken.
    bool added = false;
    for (const QString& url : urls) {
        // The item is asked again for each URL, after the earlier ones were added, so a URL
        // repeated within the list can be caught as well.
        if (url.isEmpty() || pictures->hasImageWithURL(item, url) || RZCItemUpdater::URLisThumbURL(url))
            continue;
        pictures->addImageObjectWithURLString(item, url, fromEbayPictureDetails);
        added = true;
    }
    return added;
}

// The picture URLs of picture details, a query cut off on our picture domain.
QStringList cleanedPictureURLs(const EBayPictureDetailsType& details)
{
    QStringList urls;
    const MVArrayPtr& list = details.pictureURLs();
    const QString domain = RZCItemUpdater::pictureDomain();
    for (qsizetype i = 0; list && i < list->count(); ++i) {
        QString url = list->stringAt(i);
        const qsizetype query = url.indexOf(u'?');
        // On the picture domain "a.jpg?x=1" becomes "a.jpg", so variants of one picture reach the
        // duplicate check in addImages as the same URL. On other hosts the query stays, as it may
        // be needed to find the picture.
        if (query >= 0 && url.contains(domain))
            url.truncate(query);
        urls.append(url);
    }
    return urls;
}

} // namespace

// --- Selling status and bids ---

void RZCItemUpdater::updateHighBidder(const QString& userID, RZCItem& item)
{
    QV_ASSERT_MAIN_THREAD();
    // An empty ID keeps the high bidder known so far.
    if (userID.isEmpty())
        return;
    // This text is treated as a placeholder, not as a user. The item then holds the localized word
    // itself, so its high bidder ID is not always an ID.
    if (userID == QLatin1String("Invalid Request"))
        item.setHighBidderID(MVLocalizedString(QStringLiteral("Hidden")));
    else
        item.setHighBidderID(userID);
}

void RZCItemUpdater::updateBidCountAndReserveMetForItem(RZCItem& item, const EBaySellingStatusType& status)
{
    QV_ASSERT_MAIN_THREAD();
    // A status with neither a minimum bid nor a bid increment is not used for bidding data: count
    // and reserve flag stay as they are.
    if (!EBayAmountValue::of(status.minimumToBidRecord()).present && !status.bidIncrement())
        return;
    item.setBidCount(status.bidCount());
    // The Ref getter tells a missing flag from a false one. A missing flag counts as reserve met.
    item.setReserveMet(status.reserveMetRef().isValid() ? status.reserveMet() : true);
}

void RZCItemUpdater::updateBidStatusForItem(RZCItem& item, const EBayPlaceOfferResponseType& response)
{
    QV_ASSERT_MAIN_THREAD();
    const auto status = response.sellingStatus();
    if (!status)
        return;
    // Done apart from the count, so the bidder is updated even when the next call finds no bid
    // amounts and changes nothing.
    if (const auto bidder = status->highBidder())
        updateHighBidder(bidder->userID(), item);
    updateBidCountAndReserveMetForItem(item, *status);
}

// --- Codes and tables ---

QString RZCItemUpdater::countryFromCountryCode(const QString& countryCode)
{
    // Null stays null, while a code without a display name comes back unchanged, so there is still
    // something to show.
    if (countryCode.isNull())
        return QString();
    const QString name = RZCCountryDisplayName(countryCode);
    return name.isEmpty() ? countryCode : name;
}

qint32 RZCItemUpdater::shippingTypeForShippingTypeCode(const QString& code, double)
{
    static const QHash<QString, qint32> table = {
        {QStringLiteral("Flat"), RZCShippingSummary::ShippingTypeFlat},
        {QStringLiteral("Calculated"), RZCShippingSummary::ShippingTypeCalculated},
        {QStringLiteral("Freight"), RZCShippingSummary::ShippingTypeFreight},
        {QStringLiteral("Free"), RZCShippingSummary::ShippingTypeFree},
        {QStringLiteral("FlatDomesticCalculatedInternational"),
         RZCShippingSummary::ShippingTypeFlatDomesticCalculatedInternational},
        {QStringLiteral("CalculatedDomesticFlatInternational"),
         RZCShippingSummary::ShippingTypeCalculatedDomesticFlatInternational},
    };
    // Callers use the result as a condition to keep the old type for an unknown code. That relies
    // on ShippingTypeNotSpecified being 0 and on the types in the table not being 0.
    return table.value(code, RZCShippingSummary::ShippingTypeNotSpecified);
}

qint64 RZCItemUpdater::siteIDForSiteCode(const QString& code)
{
    static const QHash<QString, qint64> table = {
        {QStringLiteral("US"), 0},           {QStringLiteral("Canada"), 2},
        {QStringLiteral("UK"), 3},           {QStringLiteral("Australia"), 15},
        {QStringLiteral("Austria"), 16},     {QStringLiteral("Belgium_French"), 23},
        {QStringLiteral("France"), 71},      {QStringLiteral("Germany"), 77},
        {QStringLiteral("Italy"), 101},      {QStringLiteral("Belgium_Dutch"), 123},
        {QStringLiteral("Netherlands"), 146}, {QStringLiteral("Spain"), 186},
        {QStringLiteral("Switzerland"), 193}, {QStringLiteral("eBayMotors"), 100},
        {QStringLiteral("CanadaFrench"), 210}, {QStringLiteral("HongKong"), 201},
        {QStringLiteral("Singapore"), 216},  {QStringLiteral("India"), 203},
        {QStringLiteral("Ireland"), 205},    {QStringLiteral("Malaysia"), 207},
        {QStringLiteral("Philippines"), 211}, {QStringLiteral("Poland"), 212},
        {QStringLiteral("Sweden"), 218},
    };
    // Unknown codes give -1 because 0 is a real site here, the US.
    return table.value(code, -1);
}

// --- Shipping costs ---

void RZCItemUpdater::updateShippingForShippingSummary(const RZCShippingSummaryPtr& summary,
                                                      const ESGetShippingCostsResponseType& response)
{
    QV_ASSERT_TEXT(summary, QStringLiteral("Need inShippingSummary"));
    QV_ASSERT_MAIN_THREAD();
    // The cost summary and the shipping details are handled apart: an answer with only one of them
    // still updates its share.
    if (const auto costs = response.shippingCostSummary()) {
        if (const qint32 type = shippingTypeForShippingTypeCode(costs->shippingType()))
            summary->setType(type);
        const auto cost = EBayAmountValue::of(costs->shippingServiceCost());
        // Unlike the type, the cost, currency and service name are overwritten without a test.
        summary->setCost(cost.contents);
        summary->setCurrency(cost.currencyID);
        summary->setServiceName(costs->shippingServiceName());
        // The flag is only ever switched on here. If it was set before, as for "FreePickup" in a
        // search result, a false in this answer does not take it back.
        if (!summary->offersLocalPickup())
            summary->setOffersLocalPickup(costs->localPickup());
    }
    const auto details = response.shippingDetails();
    if (!details)
        return;
    if (const auto tax = details->salesTax()) {
        summary->setTaxState(tax->salesTaxState());
        // Tells a missing tax amount from an amount of 0: the first keeps the old value, the
        // second is stored. State and percentage are copied either way.
        if (const auto amount = EBayAmountValue::of(tax->salesTaxAmount()); amount.present)
            summary->setTaxAmount(amount.contents);
        summary->setTaxPercent(tax->salesTaxPercent());
    }
    const MVArrayPtr& options = details->shippingServiceOptions();
    // Read after the cost block, so it is the name this answer has just set; without a cost
    // summary, the name from before selects the option.
    const QString serviceName = summary->serviceName();
    for (qsizetype i = 0; options && i < options->count(); ++i) {
        const auto option = options->objectAt<ESShippingServiceOptionType>(i);
        if (!option || option->shippingServiceName() != serviceName)
            continue;
        summary->setShippingTimeMin(option->shippingTimeMin());
        summary->setShippingTimeMax(option->shippingTimeMax());
        // The first option with the name supplies the delivery times and later ones are ignored.
        // If none matches, the earlier times stay.
        break;
    }
}

// --- Pictures ---

QString RZCItemUpdater::pictureDomain()
{
    return setting("RZCPictureDomain", "ebayimg.com");
}

QString RZCItemUpdater::galleryPlusPictureHost()
{
    // This is a full host name, compared for equality in URLisThumbURL, while the two domains are
    // looked for as part of a URL.
    return setting("RZCGalleryPlusPictureHost", "galleryplus.ebayimg.com");
}

QString RZCItemUpdater::staticContentDomain()
{
    return setting("RZCStaticContentDomain", "ebaystatic.com");
}

bool RZCItemUpdater::updateImagesInForItem(const RZCItemPtr& item, const std::shared_ptr<EBayItemType>& record)
{
    QV_ASSERT_MAIN_THREAD();
    const auto details = record ? record->pictureDetails() : nullptr;
    if (!details)
        return false;
    // GetItem and the My eBay lists bring the card's picture here; the
    // Shopping path sets its own before its pictures.
    if (item && !details->galleryURL().isEmpty())
        updateGalleryImageForItem(*item, details->galleryURL());
    // The result covers only the pictures added here. A gallery picture set just above does not
    // make it true.
    return updateImagesForItem(item, cleanedPictureURLs(*details), true);
}

bool RZCItemUpdater::updateImagesInForItem(const RZCItemPtr& item,
                                           const std::shared_ptr<ESSimpleItemType>& record)
{
    QV_ASSERT_MAIN_THREAD();
    if (!record)
        return false;
    // The wrapper gives the Shopping record's pictures in the same type the Trading record uses,
    // so both share cleanedPictureURLs.
    const auto details = ESSimpleItemTypeRZCAdditions(*record).pictureDetails();
    if (!details)
        return false;
    return updateImagesForItem(item, cleanedPictureURLs(*details), true);
}

bool RZCItemUpdater::updateImagesForItem(const RZCItemPtr& item, const QStringList& urls)
{
    // Without a flag the URLs count as coming from picture details; the search result writer uses
    // this form.
    return updateImagesForItem(item, urls, true);
}

bool RZCItemUpdater::updateImagesForItem(const RZCItemPtr& item, const QStringList& urls,
                                         bool fromEbayPictureDetails)
{
    QV_ASSERT_TEXT(item, QStringLiteral("no inItem"));
    QV_ASSERT_MAIN_THREAD();
    return addImages(*item, urls, fromEbayPictureDetails);
}

bool RZCItemUpdater::URLisThumbURL(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    // A relative path or an empty text has no scheme, so it is not a thumb.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = parsed.host().toLower();
    // Both sides are lowered, so the case used in the setting does not matter.
    if (host == galleryPlusPictureHost().toLower())
        return true;
    // Both parts must hold. With the default domain, a picture on its host "thumbs1" is a thumb
    // and one on its host "pics" is not. The slash asks for the domain to end there, with a path
    // after it.
    return host.startsWith(QLatin1String("thumbs")) && url.contains(staticContentDomain() + QLatin1Char('/'));
}

bool RZCItemUpdater::updateGalleryImageForItem(RZCItem& item, const QString& url)
{
    QV_ASSERT_MAIN_THREAD();
    const auto pictures = RZCItemUpdaterServices::pictures();
    // Comes before the URL is looked at, so an empty slot shows up even when there is nothing to
    // set.
    if (!pictures)
        RZCServiceSlotIsEmpty("RZCItemUpdaterServices::pictures");
    // The first non-empty URL wins and is not replaced here, so a caller with a preferred picture
    // has to come first.
    if (!pictures || url.isEmpty() || pictures->hasGalleryImage(item))
        return false;
    pictures->setGalleryImageWithURL(item, url);
    return true;
}
