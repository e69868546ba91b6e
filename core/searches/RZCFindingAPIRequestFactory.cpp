/*
 * Builds Finding requests from a saved search by reading its fields and turning them into
 * categories, item filters and aspect filters. The completed-items request takes over parts of a
 * freshly built findItemsAdvanced request, so a rule changed in the filter builders reaches both.
 * The affiliate source is the only shared state and sits behind a guard, because requests are
 * built on operation threads. A separate function works on a finished request: it merges the
 * aspects asked for into a histogram container and trims the request's aspect filters to match.
 */
#include "RZCFindingAPIRequestFactory.h"

#include "RZCSearchRequest.h"
#include "RZCSiteDescriptionManager.h"

#include <core/operations/RZCAffiliateManager.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/Guarded.h>
#include <platform/VariantSet.h>
#include <xml-services/schema/Finding.h>

namespace {

// The yes/no filters carry this text. A choice that is off is left out of the request, not sent as
// "false".
const QString kTrue = QStringLiteral("true");

// Every search carries our affiliate record of its site unless a test has
// put another source in its place.
qv::Guarded<RZCFindingAPIRequestFactory::AffiliateForSiteID>& affiliateSource()
{
    // Made on the first call, and only once even when several threads arrive together. It starts
    // with the affiliate manager's function, so a request can be built without
    // setAffiliateForSiteID having run.
    static qv::Guarded<RZCFindingAPIRequestFactory::AffiliateForSiteID> source(
        &RZCAffiliateManager::efAffiliateForSiteID);
    return source;
}

// For filters with a single text value. Filters with several values, such as ListingType, are made
// from a list directly.
std::shared_ptr<EFItemFilter> filterWithValue(const char* name, const QString& value)
{
    return EFItemFilter::itemFilterWithName(QString::fromLatin1(name), value);
}

// A price bound is sent from just above one cent; compared as the service's
// single-precision amount.
bool isPriceBound(const QVariant& price)
{
    // The float nearest to 0.01 is about 0.0099999998, so a price of exactly 0.01 is not sent
    // while 0.02 is. An invalid variant, a bound that was not entered, is refused first.
    return price.isValid() && double(price.toFloat()) > 0.01;
}

// By the printf rule for %f the amount has six decimals, so 12.5 is sent as "12.500000".
std::shared_ptr<EFItemFilter> priceFilter(const char* name, const QVariant& price, const QString& currency)
{
    auto filter = filterWithValue(name, mvFormat("%f", price.toDouble()));
    // The currency travels as the filter's one parameter. Without a code the parameter is left
    // out, not sent empty.
    if (!currency.isEmpty()) {
        filter->setParamName(QStringLiteral("Currency"));
        filter->setParamValue(currency);
    }
    return filter;
}

// An empty list gives an empty array, not a null one.
MVArrayPtr arrayOf(const QStringList& values)
{
    auto list = std::make_shared<MVArray>();
    for (const QString& v : values)
        list->append(QVariant(v));
    return list;
}

// Each record is converted to the generated-object base pointer first, so arrays of item filters
// and of aspect filters are filled the same way.
template <typename T> MVArrayPtr arrayOf(const QList<std::shared_ptr<T>>& records)
{
    auto list = std::make_shared<MVArray>();
    for (const auto& r : records)
        list->append(MVGeneratedObjectPtr(r));
    return list;
}

} // namespace

void RZCFindingAPIRequestFactory::setAffiliateForSiteID(AffiliateForSiteID source)
{
    // The test for an empty function comes before the move, and its replacement keeps the stored
    // source callable.
    affiliateSource().set(source ? std::move(source)
                                 : AffiliateForSiteID(&RZCAffiliateManager::efAffiliateForSiteID));
}

QString RZCFindingAPIRequestFactory::priceFilterCurrencyForSearchRequest(const RZCSearchRequest& search)
{
    const QString stored = search.priceRangeCurrencyCode();
    const QVariantList currencies =
        RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().currenciesForSiteID(search.siteID());
    // Must come before the use of first() below, which needs a list that is not empty.
    if (currencies.isEmpty())
        return stored;
    // With a site listing USD and CAD, a stored CAD stays CAD, while a stored GBP falls through
    // the loop and becomes USD, the first one listed.
    for (const QVariant& c : currencies)
        if (c.toMap().value(QStringLiteral("CurrencyCode")).toString() == stored)
            return stored;
    return currencies.first().toMap().value(QStringLiteral("CurrencyCode")).toString();
}

QStringList RZCFindingAPIRequestFactory::categoriesForSearchRequest(const RZCSearchRequest& search)
{
    const QString category = search.categoryIDString();
    if (category.isEmpty() || category == QLatin1String("-1"))
        return {};
    // At most one category is sent. The empty list above ends up as an empty category array in the
    // request.
    return {category};
}

QList<std::shared_ptr<EFItemFilter>>
RZCFindingAPIRequestFactory::itemFiltersForSearchRequest(const RZCSearchRequest& search,
                                                         const QStringList& excludedUserIDs)
{
    // The local pointer keeps this filter alive if the search is given another one meanwhile. A
    // search without a filter is handled like one with a newly made filter, so no line below has
    // to test for null.
    RZCSearchFilterPtr filter = search.searchFilter();
    if (!filter)
        filter = std::make_shared<RZCSearchFilter>();
    QList<std::shared_ptr<EFItemFilter>> out;
    const auto flagFilter = [&](bool on, const char* name, const QString& value = kTrue) {
        if (on)
            out.append(filterWithValue(name, value));
    };

    out.append(filterWithValue("HideDuplicateItems", kTrue));
    flagFilter(filter->featuredOnly(), "FeaturedOnly");
    flagFilter(filter->freeShippingOnly(), "FreeShippingOnly");
    flagFilter(filter->getItFastOnly(), "GetItFastOnly");
    flagFilter(filter->localPickupOnly(), "LocalPickupOnly");
    const qint64 distance = search.maxDistance();
    // Both filters go together and need a centre: a distance of 50 with a postal code sends
    // LocalSearchOnly and MaxDistance 50, without a postal code neither is sent. The postal code
    // itself is set on the request by findItemsAdvancedRequestForSearchRequest.
    if (distance > 0 && !search.locatedPostalCode().isEmpty()) {
        out.append(filterWithValue("LocalSearchOnly", kTrue));
        out.append(filterWithValue("MaxDistance", mvFormat("%ld", distance)));
    }
    flagFilter(filter->lotsOnly(), "LotsOnly");
    flagFilter(filter->topRatedSellerOnly(), "TopRatedSellerOnly");
    flagFilter(filter->worldOfGoodOnly(), "WorldOfGoodOnly");
    flagFilter(filter->paypalOnly(), "PaymentMethod", QStringLiteral("PayPal"));

    // A set: each type once.
    QStringList listingTypes;
    // AuctionWithBIN belongs to two choices. With auctions and Buy It Now both on, the list is
    // Auction, AuctionWithBIN, FixedPrice, without a second AuctionWithBIN.
    const auto addType = [&](const char* type) {
        if (!listingTypes.contains(QLatin1String(type)))
            listingTypes.append(QString::fromLatin1(type));
    };
    if (filter->includeAuctions()) {
        addType("Auction");
        addType("AuctionWithBIN");
    }
    if (filter->includeBuyItNow()) {
        addType("FixedPrice");
        addType("AuctionWithBIN");
    }
    if (filter->includeClassifiedAds())
        addType("Classified");
    // With no item type chosen the search is not narrowed by type, so the ListingType filter is
    // sent with a value in every case.
    if (listingTypes.isEmpty())
        addType("All");
    out.append(EFItemFilter::itemFilterWithName(QStringLiteral("ListingType"), listingTypes));

    const QVariant maxPrice = search.maxPrice();
    const QVariant minPrice = search.minPrice();
    // The currency is looked up once and only when a bound is sent, so the minimum and the maximum
    // carry the same one.
    if (isPriceBound(maxPrice) || isPriceBound(minPrice)) {
        const QString currency = priceFilterCurrencyForSearchRequest(search);
        if (isPriceBound(maxPrice))
            out.append(priceFilter("MaxPrice", maxPrice, currency));
        if (isPriceBound(minPrice))
            out.append(priceFilter("MinPrice", minPrice, currency));
    }

    // A mask of 0 and the mask of all conditions are both taken as no restriction. The filter made
    // from any other mask may still be null and is then skipped.
    if (const auto conditions = search.conditionFilter()) {
        const quint32 mask = conditions->hash();
        if (mask != 0 && mask != RZCConditionFilter::kAllConditions)
            if (auto conditionFilter = conditions->itemFilter())
                out.append(conditionFilter);
    }

    const QString country = search.countryCode();
    // An empty code and "ZZ" send no location filter. The mode only picks the filter's name, and
    // every mode other than kLocatedIn gives AvailableTo.
    if (!country.isEmpty() && country != QLatin1String("ZZ")) {
        const bool locatedIn = filter->listedInLocatedInAvailableTo() == RZCSearchFilter::kLocatedIn;
        out.append(filterWithValue(locatedIn ? "LocatedIn" : "AvailableTo", country));
    }

    // An unset count reads as 0, so 0 means no limit here and in the maximum below.
    const qint64 minBids = search.minBidCount().toLongLong();
    if (minBids > 0)
        out.append(filterWithValue("MinBids", QString::number(minBids)));
    const qint64 maxBids = search.maxBidCount().toLongLong();
    if (maxBids > 0)
        out.append(filterWithValue("MaxBids", QString::number(maxBids)));

    const qint64 sellerMode = filter->excludeSellers();
    const QStringList sellers = filter->sellers();
    // An empty seller list in this mode would leave nothing to ask for, so it goes to the other
    // branch, where only the global exclusions count.
    if (sellerMode == RZCSearchFilter::kOnlyListedSellers && !sellers.isEmpty()) {
        // Only these sellers: the global exclusions cannot add anything.
        out.append(EFItemFilter::itemFilterWithName(QStringLiteral("Seller"), sellers));
    } else {
        // The search's own sellers follow the global ones: global "a" and listed "b" give
        // ExcludeSeller with a, b. Names found in both lists are not merged.
        QStringList excluded = excludedUserIDs;
        if (sellerMode == RZCSearchFilter::kExcludeListedSellers)
            excluded.append(sellers);
        if (!excluded.isEmpty())
            out.append(EFItemFilter::itemFilterWithName(QStringLiteral("ExcludeSeller"), excluded));
    }

    if (search.timeRemainingOnly()) {
        const qint64 mode = search.timeRemainingMode().toLongLong();
        const double seconds = search.secondsRemaining().toDouble();
        // Mode 0 asks for listings ending before the computed moment, mode 1 for those ending
        // after it. Any other mode is logged and adds no filter.
        if (mode == 0 || mode == 1) {
            auto timeFilter = EFItemFilter::itemFilter();
            timeFilter->setName(mode == 0 ? QStringLiteral("EndTimeTo") : QStringLiteral("EndTimeFrom"));
            auto values = std::make_shared<MVArray>();
            // The remaining time becomes a fixed moment when the request is built: 3600 seconds
            // give a time one hour from now. A request that is kept and sent later still holds the
            // old moment.
            values->append(QVariant(qv::now().addMSecs(qint64(seconds * 1000.0))));
            timeFilter->setValues(values);
            out.append(timeFilter);
        } else {
            MVLogError("unknown time remaining mode: %d", mode);
        }
    }
    return out;
}

QList<std::shared_ptr<EFAspectFilter>>
RZCFindingAPIRequestFactory::aspectFiltersForSearchRequest(const RZCSearchRequest& search)
{
    QList<std::shared_ptr<EFAspectFilter>> out;
    // The map is ordered by key, so the filters come out sorted by aspect name. An entry that
    // holds no variant set gives a filter with a name and no values.
    const QVariantMap aspects = search.aspectSets();
    for (auto it = aspects.begin(); it != aspects.end(); ++it) {
        auto filter = EFAspectFilter::aspectFilter();
        filter->setAspectName(cdataString(it.key()));
        const qv::VariantSet values = it.value().value<qv::VariantSet>();
        for (const QVariant& value : values.values())
            filter->addAspectValueName(cdataString(value.toString()));
        out.append(filter);
    }
    return out;
}

std::shared_ptr<EFFindItemsAdvancedRequest>
RZCFindingAPIRequestFactory::findItemsAdvancedRequestForSearchRequest(const RZCSearchRequest& search,
                                                                      const QStringList& excludedUserIDs)
{
    auto request = EFFindItemsAdvancedRequest::findItemsAdvancedRequest();
    // The function is copied into a local, so replacing the source meanwhile does not disturb this
    // call.
    if (const AffiliateForSiteID source = affiliateSource().get())
        request->setAffiliate(source(search.siteID()));
    // Always an element, empty for a search by category only.
    const QString keywords = cdataString(search.query());
    request->setKeywords(keywords.isNull() ? QString(QLatin1String("")) : keywords);
    request->setDescriptionSearch(search.searchInDescription());
    request->setCategoryIds(arrayOf(categoriesForSearchRequest(search)));
    request->setItemFilters(arrayOf(itemFiltersForSearchRequest(search, excludedUserIDs)));
    request->setAspectFilters(arrayOf(aspectFiltersForSearchRequest(search)));
    const QString postalCode = search.locatedPostalCode();
    if (!postalCode.isEmpty())
        request->setBuyerPostalCode(postalCode);
    request->setSortOrder(search.efSortOrder());
    return request;
}

std::shared_ptr<EFFindCompletedItemsRequest>
RZCFindingAPIRequestFactory::findCompletedItemsRequestForSearchRequest(const RZCSearchRequest& search)
{
    const RZCSearchFilterPtr filter = search.searchFilter();
    // Raised both for a search without a filter and for one whose completed-listings flag is off.
    QV_ASSERT_PARAM(filter && filter->completedListingsOnly(),
                    "inRequest.searchFilter.completedListingsOnly");
    // Stays empty when there is no application delegate or no preferences manager; the request is
    // then built without global exclusions.
    QStringList excluded;
    if (const RZCAppDelegatePtr delegate = RZCAppDelegate())
        if (const auto preferences = delegate->preferencesManager())
            excluded = preferences->excludedUserIDs();
    // Built only to take its parts from. Its affiliate, description search and sort order are not
    // carried over.
    const auto advanced = findItemsAdvancedRequestForSearchRequest(search, excluded);

    auto request = EFFindCompletedItemsRequest::findCompletedItemsRequest();
    request->setKeywords(advanced->keywords());
    request->setCategoryIds(advanced->categoryIds());
    auto itemFilters = std::make_shared<MVArray>();
    // The end-time filters are moments counted from now for listings still running, so they are
    // dropped here. The other filters keep their order.
    if (const MVArrayPtr& all = advanced->itemFilters()) {
        for (qsizetype i = 0; i < all->count(); ++i) {
            const auto f = all->objectAt<EFItemFilter>(i);
            if (f && f->name() != QLatin1String("EndTimeFrom") && f->name() != QLatin1String("EndTimeTo"))
                itemFilters->append(MVGeneratedObjectPtr(f));
        }
    }
    request->setItemFilters(itemFilters);
    request->setAspectFilters(advanced->aspectFilters());
    request->setOutputSelectors(advanced->outputSelectors());
    request->setDomainFilters(advanced->domainFilters());
    // The proximity filters mean nothing to the service without the centre.
    request->setBuyerPostalCode(advanced->buyerPostalCode());
    return request;
}

void RZCFindingAPIRequestFactory::addAspectFiltersOfFindItemsAdvancedRequest(
    EFFindItemsAdvancedRequest& request, EFAspectHistogramContainer& container)
{
    const MVArrayPtr filters = request.aspectFilters();
    if (!filters)
        return;
    // Compares names exactly, including upper and lower case, and gives null when nothing matches
    // or the container has no aspects yet.
    const auto aspectNamed = [&](const QString& name) -> std::shared_ptr<EFAspect> {
        if (const MVArrayPtr& aspects = container.aspects())
            for (qsizetype i = 0; i < aspects->count(); ++i)
                if (auto aspect = aspects->objectAt<EFAspect>(i); aspect && aspect->name() == name)
                    return aspect;
        return nullptr;
    };
    auto kept = std::make_shared<MVArray>();
    for (qsizetype i = 0; i < filters->count(); ++i) {
        const auto filter = filters->objectAt<EFAspectFilter>(i);
        if (!filter)
            continue;
        // The filter holds the typed text as CDATA; the container plain text.
        const QString name = stringByUnwrappingCData(filter->aspectName());
        // Suppose the container holds Color and the request filters on Color and Size. The Color
        // filter is kept; Size is added to the container and its filter is left out of the
        // request.
        auto aspect = aspectNamed(name);
        if (aspect) {
            kept->append(MVGeneratedObjectPtr(filter));
        } else {
            aspect = EFAspect::aspect();
            aspect->setName(name);
            container.addAspectToFront(aspect);
        }
        const MVArrayPtr values = filter->aspectValueNames();
        // A filter without a value array still gets its aspect into the container, just without
        // values.
        for (qsizetype v = 0; values && v < values->count(); ++v) {
            const QString valueName = stringByUnwrappingCData(values->stringAt(v));
            bool present = false;
            if (const MVArrayPtr& histograms = aspect->valueHistograms())
                for (qsizetype h = 0; h < histograms->count() && !present; ++h)
                    if (auto histogram = histograms->objectAt<EFAspectValueHistogram>(h))
                        present = histogram->valueName() == valueName;
            // Only a missing value is added, so a count the container already holds is never reset
            // to 0.
            if (!present) {
                auto histogram = EFAspectValueHistogram::aspectValueHistogram();
                histogram->setValueName(valueName);
                histogram->setCount(0);
                aspect->addValueHistogram(histogram);
            }
        }
    }
    request.setAspectFilters(kept);
}
