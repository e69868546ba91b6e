// The My eBay saved searches of a GetMyeBayBuying answer as temporary saved
// searches: each entry's web search address is read into a search, which
// the account manager's import later copies into the saved-search store.
#include "RZCResponseDecoder.h"

#include <MVKit/MVCollectionExtensions.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVURLExtensions.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSearchStorage.h>
#include <core/searches/RZCSiteDescriptionManager.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVXMLValues.h>

#include <QHash>
#include <QUrl>

namespace {

// Query values are raw texts; these read them as the web site meant them.
bool boolOf(const QVariantMap& query, const QString& key)
{
    // A parameter missing from the query is read as empty text.
    return mvxml::leadingNumber(query.value(key).toString().toUtf8(), MVScalar::Bool).toBool();
}

qint64 integerOf(const QString& text)
{
    return mvxml::leadingNumber(text.toUtf8(), MVScalar::Int64).toLongLong();
}

float floatOf(const QString& text)
{
    return mvxml::leadingNumber(text.toUtf8(), MVScalar::Float).toFloat();
}

// A form value: "+" is a blank, then the percent escapes ("%2B" stays "+").
QString formDecoded(QString text)
{
    // The order matters: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c". Decoding first would turn
    // the escaped plus into a blank as well.
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The web site's "_sop" sort codes and the search's order.
qint64 resultOrderForSortCode(const QString& code, bool* known)
{
    // The values are the same order numbers that the entry's sort name and direction lead to in
    // the second setOptionsInRequest(), so both must change together. Codes "2" and "15" share
    // order 2.
    static const QHash<QString, qint64> table{{QStringLiteral("1"), 0},  {QStringLiteral("10"), 1},
                                              {QStringLiteral("2"), 2},  {QStringLiteral("15"), 2},
                                              {QStringLiteral("16"), 3}, {QStringLiteral("3"), 4},
                                              {QStringLiteral("7"), 5},  {QStringLiteral("12"), 6}};
    const auto it = table.constFind(code);
    *known = it != table.constEnd();
    // An unknown code also returns 0, which is a real order (that of code "1"), so callers must
    // look at known before using the result.
    return *known ? it.value() : 0;
}

QStringList pathComponents(const QString& path)
{
    // Empty parts are dropped, so leading or doubled slashes do not shift the positions that
    // setOptionsInRequest() looks at.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

void RZCResponseDecoder::processFavoriteSearch(const std::shared_ptr<EBayMyeBayFavoriteSearchType>& favoriteSearch)
{
    QV_ASSERT_MAIN_THREAD();
    if (!favoriteSearch)
        return;
    const RZCSearchStoragePtr storage = RZCSearchStorage::sharedRZCSearchStorage();
    const QString address = favoriteSearch->searchQuery();
    // Addresses are compared as exact text. The null test keeps an entry without address from
    // matching a stored search that has no address either.
    for (const RZCSearchRequestPtr& known : storage->allSearches())
        if (!address.isNull() && known->favoriteSearchQueryURL() == address)
            return;
    const RZCSearchRequestPtr search = parseRequestFromSearchQuery(address);
    if (!search)
        return;
    // Runs after the address was parsed, so the entry's own name, keywords, sort and postal code
    // replace those read from the address. It also records the address that the loop above
    // compares with on the next import.
    setOptionsInRequest(*search, *favoriteSearch);
    storage->addSearch(search);
}

std::shared_ptr<RZCSearchRequest> RZCResponseDecoder::parseRequestFromSearchQuery(const QString& searchQuery)
{
    // Tested first so that addresses of other sites are turned away without a log line; only an
    // address on a known site that still fails is logged.
    if (!shouldParseQuery(searchQuery))
        return nullptr;
    const RZCSearchRequestPtr search = RZCSearchRequest::searchRequest();
    // On failure the search may already be partly filled, so it is dropped rather than returned.
    if (!setOptionsInRequest(*search, searchQuery)) {
        MVLog("Could not parse favorite search query %@", searchQuery);
        return nullptr;
    }
    return search;
}

bool RZCResponseDecoder::shouldParseQuery(const QString& searchQuery)
{
    const QUrl url(searchQuery, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().siteIDForHost(url.host()) != kMVNotFound;
}

bool RZCResponseDecoder::setOptionsInRequest(RZCSearchRequest& request, const QString& searchURL)
{
    const QUrl url(searchURL, QUrl::StrictMode);
    // A known host without a query is refused here although shouldParseQuery() accepts it.
    if (!url.isValid() || url.host().isEmpty() || !url.hasQuery())
        return false;
    const auto& sites = RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager();
    const QString host = url.host().toLower();
    const qint64 siteID = sites.siteIDForHost(host);
    if (siteID == kMVNotFound)
        return false;
    const QString domain = RZCSiteDescriptionManager::eBayDomainFromHost(host);
    const QStringList path = pathComponents(url.path());
    const QVariantMap query = MVURL::parsedQuery(url);
    // This reads a missing parameter and an empty one alike as empty text; has() below tells them
    // apart, which the price bounds depend on.
    const auto text = [&query](const char* key) { return query.value(QString::fromLatin1(key)).toString(); };
    const auto has = [&query](const char* key) { return query.contains(QString::fromLatin1(key)); };

    // A filter the request already has is kept and changed in place, so settings the address does
    // not mention survive unless a line below assigns them in every case.
    RZCSearchFilterPtr filter = request.searchFilter();
    if (!filter) {
        filter = std::make_shared<RZCSearchFilter>();
        request.setSearchFilter(filter);
    }
    RZCConditionFilterPtr condition = request.conditionFilter();
    if (!condition) {
        condition = std::make_shared<RZCConditionFilter>();
        request.setConditionFilter(condition);
    }

    if (boolOf(query, QStringLiteral("LH_Complete")) || host == QStringLiteral("completed.shop.%1").arg(domain))
        filter->setCompletedListingsOnly(true);

    // Empty, "See-All-Categories" and "0" all stand for no category. With one of these the shop
    // path below still gets its chance to name one.
    const QString sacat = text("_sacat");
    if (has("_sacat") && !sacat.isEmpty() && sacat != QLatin1String("See-All-Categories") &&
        sacat != QLatin1String("0")) {
        request.setCategoryIDString(sacat);
    } else if (host.endsWith(QStringLiteral("shop.%1").arg(domain)) && path.size() >= 3) {
        // The first component with a positive number wins: "/Cameras/625/i.html" gives category
        // "625". The size test above also makes reading the third component valid.
        for (const QString& component : path) {
            if (integerOf(component) > 0) {
                request.setCategoryIDString(component);
                break;
            }
        }
        // A seller's store page, not a search.
        if (path.at(2) == QLatin1String("m.html"))
            return false;
    }

    // Each bound is settled on its own, "_udlo" and "_udhi" before "LH_Price". With "_udlo=20" and
    // "LH_Price=10..50@c" the range is 20 to 50. A bound that is present but empty stays empty and
    // is not taken from "LH_Price".
    QString lower = has("_udlo") ? text("_udlo") : QString();
    QString upper = has("_udhi") ? text("_udhi") : QString();
    if ((!has("_udlo") || !has("_udhi")) && has("LH_Price")) {
        const QStringList parts = text("LH_Price").remove(QStringLiteral("@c")).split(QStringLiteral(".."));
        if (parts.size() == 2) {
            if (!has("_udlo"))
                lower = parts.at(0);
            if (!has("_udhi"))
                upper = parts.at(1);
        }
    }
    const QVariantList currencies = sites.currenciesForSiteID(siteID);
    // The bounds count only when the range is switched on, at least one has text and the site has
    // a currency, because a price is stored along with the site's first currency code. An open
    // side is left unset.
    if (boolOf(query, QStringLiteral("_mPrRngCbx")) && (!lower.isEmpty() || !upper.isEmpty()) &&
        !currencies.isEmpty()) {
        request.setPriceRangeCurrencyCode(currencies.first().toMap().value(QStringLiteral("CurrencyCode")).toString());
        if (!lower.isEmpty())
            request.setMinPrice(double(floatOf(lower)));
        if (!upper.isEmpty())
            request.setMaxPrice(double(floatOf(upper)));
    }

    const QString itemCondition = text("LH_ItemCondition");
    if (itemCondition == QLatin1String("1"))
        condition->setEnabled(RZCConditionFilter::IsNew, true);
    else if (itemCondition == QLatin1String("2"))
        condition->setEnabled(RZCConditionFilter::IsUsed, true);

    // Both or neither means no restriction, so the filter is touched only when exactly one of them
    // is on.
    const bool auctions = boolOf(query, QStringLiteral("LH_Auction"));
    const bool buyItNow = boolOf(query, QStringLiteral("LH_BIN"));
    if (auctions && !buyItNow)
        filter->setIncludeAuctions(true);
    else if (buyItNow && !auctions)
        filter->setIncludeBuyItNow(true);

    // Assigned in every case, so an address without "LH_FS" switches the option off, unlike the
    // settings above that are only ever switched on.
    filter->setFreeShippingOnly(boolOf(query, QStringLiteral("LH_FS")));
    // The text is tested before the number is read, so a missing bound leaves the bid count alone,
    // while an explicit "0" is taken over as 0.
    if (!text("_sabdlo").isEmpty())
        request.setMinBidCount(integerOf(text("_sabdlo")));
    if (!text("_sabdhi").isEmpty())
        request.setMaxBidCount(integerOf(text("_sabdhi")));
    request.setSearchInDescription(boolOf(query, QStringLiteral("LH_TitleDesc")));

    // Decoding comes before the comparison, since the placeholder arrives as "Zip+code" in the
    // address. Without a usable code the request's postal code is cleared.
    QString postalCode = has("_fpos") ? formDecoded(text("_fpos")) : QString();
    if (postalCode == QLatin1String("Zip code"))
        postalCode = QString();
    request.setLocatedPostalCode(postalCode);
    if (boolOf(query, QStringLiteral("_fspt")) && !text("_fpos").isEmpty() && integerOf(text("_sadis")) > 0)
        request.setMaxDistance(integerOf(text("_sadis")));

    if (!text("LH_LPickup").isEmpty())
        filter->setLocalPickupOnly(true);

    // An unknown or missing code leaves the request's order as it was.
    bool knownSort = false;
    const qint64 order = resultOrderForSortCode(text("_sop"), &knownSort);
    if (knownSort)
        request.setResultOrder(order);

    // Only empty fields are filled, so a request that already has a title or query keeps it.
    // "vintage+lamp" is taken over as "vintage lamp".
    if (!text("_nkw").isEmpty()) {
        const QString keywords = formDecoded(text("_nkw"));
        if (request.title().isEmpty())
            request.setTitle(keywords);
        if (request.query().isEmpty())
            request.setQuery(keywords);
    }

    // Reached only when the address was accepted; the earlier false returns leave the request's
    // site unchanged.
    request.setSiteID(siteID);
    return true;
}

void RZCResponseDecoder::setOptionsInRequest(RZCSearchRequest& request,
                                             const EBayMyeBayFavoriteSearchType& favoriteSearch)
{
    // Empty values in the entry are skipped, which keeps what the address supplied.
    if (!favoriteSearch.searchName().isEmpty())
        request.setTitle(favoriteSearch.searchName());
    if (!favoriteSearch.queryKeywords().isEmpty())
        request.setQuery(favoriteSearch.queryKeywords());
    request.setFavoriteSearchQueryURL(favoriteSearch.searchQuery());

    const QString sort = favoriteSearch.itemSort();
    const QString direction = favoriteSearch.sortOrder();
    if (!sort.isNull() && !direction.isNull()) {
        const bool ascending = direction == QLatin1String("Ascending");
        const bool descending = direction == QLatin1String("Descending");
        // Order 0 is valid, so -1 marks a combination without a counterpart. "BestMatch" and
        // "Distance" ignore the direction, whereas "EndTime" needs "Ascending": with "Descending"
        // it stays at -1, is logged, and the order read from the address remains.
        qint64 order = -1;
        if (sort == QLatin1String("BestMatch"))
            order = 6;
        else if (sort == QLatin1String("EndTime") && ascending)
            order = 0;
        else if (sort == QLatin1String("StartDate") && descending)
            order = 1;
        else if (sort == QLatin1String("PricePlusShipping"))
            order = ascending ? 2 : 3;
        else if (sort == QLatin1String("CurrentBid") && descending)
            order = 4;
        else if (sort == QLatin1String("Distance"))
            order = 5;
        if (order >= 0)
            request.setResultOrder(order);
        else
            MVLog("Could not set sort order for %@/%@", sort, direction);
    }

    const QString postalCode = favoriteSearch.postalCode();
    // The placeholder text is no postal code; skipping it keeps the one read from "_fpos".
    if (!postalCode.isEmpty() && postalCode != QLatin1String("Zip code"))
        request.setLocatedPostalCode(postalCode);
}
