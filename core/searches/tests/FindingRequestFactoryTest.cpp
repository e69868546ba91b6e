// Saved searches turned into Finding requests: whole requests against golden
// XML, the item-filter rules in tables.
#include "SearchTestSupport.h"

#include <core/operations/RZCAffiliateManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCFindingAPIRequestFactory.h>

#include <platform/Assert.h>
#include <testing/TestClock.h>
#include <testing/core/TestAffiliateSource.h>
#include <testing/core/TestAppDelegate.h>
#include <xml-services/schema/Finding.h>

#include <QDir>

using searchtest::loggedBy;
using Factory = RZCFindingAPIRequestFactory;

namespace {

// The name is taken relative to the data folder under QV_TEST_SOURCE_DIR. The bytes are decoded as
// UTF-8 so that a whole request can be compared as one string, which means that a change in
// element order or spacing shows up as a difference too.
QString golden(const char* name)
{
    return QString::fromUtf8(
        searchtest::readFile(QDir(QV_TEST_SOURCE_DIR).filePath(QStringLiteral("data/") + name)));
}

// A new saved search as the store makes it: auctions and buy-it-now,
// all categories, order 0.
RZCSearchRequestPtr storeSearch()
{
    auto search = RZCSearchRequest::searchRequest();
    auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    filter->setIncludeAuctions(true);
    filter->setIncludeBuyItNow(true);
    // This only picks which filter a country code would go out as. Without a country code neither
    // LocatedIn nor AvailableTo is sent, as the first test shows.
    filter->setListedInLocatedInAvailableTo(RZCSearchFilter::kLocatedIn);
    search->setSearchFilter(filter);
    // The factory turns "-1" into an empty category list, the same as an empty or null string.
    search->setCategoryIDString("-1");
    search->setResultOrder(0);
    search->setMaxItemCount(300);
    return search;
}

// One line per item filter: "Name=v1,v2" with " [param=value]".
QStringList filterLines(const QList<std::shared_ptr<EFItemFilter>>& filters)
{
    QStringList lines;
    // The lines keep the order of the filters, so the tests that compare whole lists also pin the
    // order in which the factory adds them.
    for (const auto& f : filters) {
        QStringList values;
        // A filter without a value list prints as "Name=" instead of crashing the test. Dates are
        // formatted here because QVariant's own conversion would add milliseconds, and the tables
        // expect "2026-03-01T13:00:00Z".
        if (f->values())
            for (const QVariant& v : f->values()->items())
                values.append(v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate)
                                                                        : v.toString());
        QString line = f->name() + QLatin1Char('=') + values.join(QLatin1Char(','));
        // The check is for null, not empty, so a parameter that is set to an empty string still
        // prints and can't slip past a comparison.
        if (!f->paramName().isNull())
            line += QStringLiteral(" [%1=%2]").arg(f->paramName(), f->paramValue());
        lines.append(line);
    }
    return lines;
}

// The excluded sellers are handed in directly, so these tables don't depend on the user's
// preferences.
QStringList filterLines(const RZCSearchRequest& search, const QStringList& excluded = {})
{
    return filterLines(Factory::itemFiltersForSearchRequest(search, excluded));
}

// The lines other than the two every store search has.
QStringList extraLines(const RZCSearchRequest& search, const QStringList& excluded = {})
{
    // Only exact matches are removed. If a search changes its listing types, the changed line
    // stays and the comparison fails. A missing line goes unnoticed here, which is why
    // TheStoresNewSearch checks that both are present.
    QStringList lines = filterLines(search, excluded);
    lines.removeAll(QStringLiteral("HideDuplicateItems=true"));
    lines.removeAll(QStringLiteral("ListingType=Auction,AuctionWithBIN,FixedPrice"));
    return lines;
}

// The fixed clock makes end times in the golden files and tables repeatable. The affiliate source
// records the site IDs it is asked for, so a test can tell which site a request was built for and
// how often the source was asked.
class FindingRequestFactory : public qv::test::CoreTest
{
protected:
    qv::test::TestClock clock; // 2026-03-01 12:00 UTC
    qv::test::TestAffiliateSource affiliates;
};

} // namespace

// The baseline for the other tests: a search nobody has edited sends just the two standard
// filters. The affiliate check comes last, after the filters have been built a second time, so a
// single recorded 0 also shows that building filters alone asks for no affiliate.
TEST_F(FindingRequestFactory, TheStoresNewSearch)
{
    const auto search = storeSearch();
    const auto request = Factory::findItemsAdvancedRequestForSearchRequest(*search, {});
    EXPECT_EQ(request->xmlRequest(), golden("findItemsAdvanced-new-search.xml"));
    EXPECT_EQ(filterLines(*search),
              (QStringList{"HideDuplicateItems=true", "ListingType=Auction,AuctionWithBIN,FixedPrice"}));
    // "All categories" is a list that exists but has no entries, so null and empty are checked
    // apart. The ASSERT stops the test before the next line would dereference null.
    ASSERT_TRUE(request->categoryIds());
    EXPECT_TRUE(request->categoryIds()->isEmpty());
    EXPECT_EQ(affiliates.requestedSiteIDs(), QList<qint64>{0});
}

TEST_F(FindingRequestFactory, ASearchWithEveryRule)
{
    const auto search = storeSearch();
    search->setSiteID(77);
    // The "]]" makes the factory split the keywords into separate CDATA sections, as the Keywords
    // table shows in detail.
    search->setQuery("leica ]] m6");
    search->setSearchInDescription(true);
    search->setCategoryIDString("625");
    // One aspect name contains "]]>", which would end a CDATA section early if it were written as
    // it stands. The golden file holds the expected escaping.
    search->setAspectSets(
        {{"Brand", QStringList{"Leica", "Zeiss"}}, {"Film ]]> Format", QStringList{"35 mm"}}});
    search->setMaxDistance(25);
    search->setLocatedPostalCode("10115");
    search->setMaxPrice(250.5);
    search->setMinPrice(20);
    search->conditionFilter()->enableKeys({"isUsed", "isNotWorking"});
    search->setCountryCode("DE");
    search->setMinBidCount(1);
    search->setMaxBidCount(5);
    // Mode 1 asks for items that end no sooner than the given time. With the clock at 12:00 and
    // 7200 seconds, the bound is 14:00 UTC.
    search->setTimeRemainingMode(1);
    search->setSecondsRemaining(7200);
    // The switch comes after the mode and the seconds because turning it on fills in an hour where
    // they are missing, as TimeLeft shows.
    search->setTimeRemainingOnly(true);
    search->setResultOrder(2);
    const auto filter = search->searchFilter();
    filter->changeKeysToEnabled({"featuredOnly", "freeShippingOnly", "getItFastOnly", "localPickupOnly",
                                 "lotsOnly", "topRatedSellerOnly", "worldOfGoodOnly", "paypalOnly",
                                 "includeClassifiedAds", "bestOfferOnly", "charityOnly",
                                 "returnsAcceptedOnly", "excludeImmediatePayment"},
                                true);
    // The search's own seller joins the list passed to the factory below. In the Sellers table the
    // passed names come first and the search's own follow.
    filter->setExcludeSellers(RZCSearchFilter::kExcludeListedSellers);
    filter->setSellers({"alice"});

    const auto request = Factory::findItemsAdvancedRequestForSearchRequest(*search, {"spammer"});
    EXPECT_EQ(request->xmlRequest(), golden("findItemsAdvanced-every-rule.xml"));
    EXPECT_EQ(affiliates.requestedSiteIDs(), QList<qint64>{77});
}

// Sets several things that a completed-items request must leave out, then compares the whole XML,
// so that anything wrongly kept shows up in the golden comparison.
TEST_F(FindingRequestFactory, CompletedItems)
{
    // This factory method takes no list of excluded sellers, unlike the advanced one, so the test
    // puts the name into the preferences.
    provider->preferencesManager()->setExcludedUserIDs({"spammer"});
    const auto search = storeSearch();
    search->setQuery("leica");
    search->setCategoryIDString("625");
    search->setMaxDistance(25);
    search->setLocatedPostalCode("10115");
    search->setTimeRemainingOnly(true);
    search->setAspectSets({{"Brand", QStringList{"Leica"}}});
    // The factory requires this flag for a completed-items request and asserts on it, as the
    // second half of the test shows.
    search->searchFilter()->setCompletedListingsOnly(true);

    const auto request = Factory::findCompletedItemsRequestForSearchRequest(*search);
    // No end-time filter, no affiliate, no sort order, no description
    // search; the proximity filters go with their postal code.
    EXPECT_EQ(request->xmlRequest(), golden("findCompletedItems.xml"));

    search->searchFilter()->setCompletedListingsOnly(false);
    // ADD_FAILURE is reached only if the call returns normally. An exception of another type isn't
    // caught here and makes the test fail by itself.
    try {
        Factory::findCompletedItemsRequestForSearchRequest(*search);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid parameter not satisfying: inRequest.searchFilter.completedListingsOnly");
    }
}

// The text "]]" is taken out of the CDATA section and written bare between two sections, so it can
// never meet a following ">" inside one. "a]]b" becomes a section with "a", then "]]", then a
// section with "b". Characters such as "&" and "<" need no escaping inside a section.
TEST_F(FindingRequestFactory, Keywords)
{
    const struct
    {
        QString query;
        QString keywords;
    } rows[] = {
        {QString(), ""},
        {"", ""},
        {"leica", "<![CDATA[leica]]>"},
        {"a]]b", "<![CDATA[a]]>]]<![CDATA[b]]>"},
        {"a & <b>", "<![CDATA[a & <b>]]>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query.toStdString());
        const auto search = storeSearch();
        search->setQuery(row.query);
        const auto request = Factory::findItemsAdvancedRequestForSearchRequest(*search, {});
        EXPECT_EQ(request->keywords(), row.keywords);
        // Qt treats a null QString as equal to an empty one, so the comparison above would also
        // pass for null. This line makes sure that a search without a query still gives a keywords
        // string that is not null.
        EXPECT_FALSE(request->keywords().isNull());
    }
}

// The two proximity filters go out as a pair, and only when there is both a distance above zero
// and a postal code. Each step changes one of the two and builds the request again from the
// search.
TEST_F(FindingRequestFactory, ProximityNeedsAPostalCode)
{
    const auto search = storeSearch();
    search->setMaxDistance(25);
    EXPECT_TRUE(extraLines(*search).isEmpty());
    EXPECT_TRUE(Factory::findItemsAdvancedRequestForSearchRequest(*search, {})->buyerPostalCode().isNull());
    search->setLocatedPostalCode("10115");
    EXPECT_EQ(extraLines(*search), (QStringList{"LocalSearchOnly=true", "MaxDistance=25"}));
    EXPECT_EQ(Factory::findItemsAdvancedRequestForSearchRequest(*search, {})->buyerPostalCode(), "10115");
    search->setMaxDistance(0);
    EXPECT_TRUE(extraLines(*search).isEmpty());
    // The postal code alone still goes as the buyer's.
    EXPECT_EQ(Factory::findItemsAdvancedRequestForSearchRequest(*search, {})->buyerPostalCode(), "10115");
}

// A null QVariant means no bound. Amounts of 0 and 0.01 count as no bound as well, while 0.02 is
// sent. Values go out with six decimals, so 10.5 becomes "10.500000", and the maximum comes before
// the minimum.
TEST_F(FindingRequestFactory, PriceBounds)
{
    const struct
    {
        QVariant max, min;
        QStringList lines;
    } rows[] = {
        {0.01, QVariant(), {}},
        {0.02, QVariant(), {"MaxPrice=0.020000 [Currency=USD]"}},
        {QVariant(), 0.02, {"MinPrice=0.020000 [Currency=USD]"}},
        {100, 10.5, {"MaxPrice=100.000000 [Currency=USD]", "MinPrice=10.500000 [Currency=USD]"}},
        {0, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.max.toString().toStdString() + " " + row.min.toString().toStdString());
        const auto search = storeSearch();
        search->setMaxPrice(row.max);
        search->setMinPrice(row.min);
        EXPECT_EQ(extraLines(*search), row.lines);
    }
}

TEST_F(FindingRequestFactory, PricesGoInACurrencyOfTheSearchesSite)
{
    // Moved to the German site in the popover.
    const auto moved = storeSearch();
    // The price is entered while the search is still on site 0. Moving it to site 77 changes the
    // currency that is sent but not the amount: 50 stays 50, with no conversion.
    moved->setMaxPrice(50);
    moved->setSiteID(77);
    EXPECT_EQ(extraLines(*moved), QStringList{"MaxPrice=50.000000 [Currency=EUR]"});

    // Read from a file that kept site 0's code beside site 77.
    const auto read = qv::objectCast<RZCSearchRequest>(
        searchtest::keyedRoundTrip(searchtest::raw("RZCSearchRequest", [](qv::Coder& c) {
            // The fields are encoded by hand because the test needs a combination of site and
            // currency code as it may stand in a file, before any setter has had a chance to
            // adjust it.
            c.encodeObject(50.0, "maxPrice");
            c.encodeObject("USD", "customPriceRangeCurrencyCode");
            c.encodeInteger(77, "siteID");
        })));
    ASSERT_TRUE(read);
    // Decoding leaves the stored code alone. The mismatch is resolved only when the factory builds
    // the filter, so the search itself still says USD while the request says EUR.
    EXPECT_EQ(read->priceRangeCurrencyCode(), "USD");
    // Only the price line is picked out, as this search was not made by storeSearch() and its
    // other filters don't matter here.
    EXPECT_EQ(filterLines(*read).filter("MaxPrice"), QStringList{"MaxPrice=50.000000 [Currency=EUR]"});

    // A stored code is kept if the site lists it and replaced by the site's own currency if not,
    // so EUR on site 2 goes out as CAD. For an unknown site there is nothing to check against, and
    // the stored code goes out unchanged.
    const struct
    {
        qint64 site;
        const char* stored;
        const char* sent;
    } rows[] = {
        {2, "USD", "USD"}, // the Canadian site lists both
        {2, "CAD", "CAD"},
        {2, "EUR", "CAD"},
        {999, "XXX", "XXX"}, // a site the table does not know
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.site) + row.stored);
        RZCSearchRequest search(RZCSearchRequest::Empty{});
        loggedBy([&] { search.setSiteID(row.site); });
        // The code is set after the site, so nothing the site setter does can replace the stored
        // code this row is about.
        search.setPriceRangeCurrencyCode(row.stored);
        loggedBy([&] { EXPECT_EQ(Factory::priceFilterCurrencyForSearchRequest(search), row.sent); });
    }
}

TEST_F(FindingRequestFactory, ListingTypesAndConditions)
{
    const auto search = storeSearch();
    const auto filter = search->searchFilter();
    filter->setIncludeAuctions(false);
    filter->setIncludeBuyItNow(false);
    // The listing type is the second line, after HideDuplicateItems. value(1) gives an empty
    // string if the line is missing, so the check fails instead of reading past the end.
    EXPECT_EQ(filterLines(*search).value(1), "ListingType=All");
    filter->setIncludeClassifiedAds(true);
    EXPECT_EQ(filterLines(*search).value(1), "ListingType=Classified");
    // Auctions are still off, yet AuctionWithBIN is sent, because such listings can be bought at
    // once as well.
    filter->setIncludeBuyItNow(true);
    EXPECT_EQ(filterLines(*search).value(1), "ListingType=FixedPrice,AuctionWithBIN,Classified");

    const auto conditions = storeSearch();
    // All conditions, none and no filter object at all mean the same thing, no restriction, so
    // none of the three sends a Condition line.
    conditions->conditionFilter()->enableAll();
    EXPECT_TRUE(extraLines(*conditions).isEmpty());
    conditions->setConditionFilter(std::make_shared<RZCConditionFilter>(0));
    EXPECT_TRUE(extraLines(*conditions).isEmpty());
    conditions->setConditionFilter(nullptr);
    EXPECT_TRUE(extraLines(*conditions).isEmpty());
    // 0x7F sets the lowest seven bits and gives seven condition IDs. It is thus not the state that
    // enableAll() produces, which sends nothing.
    conditions->setConditionFilter(std::make_shared<RZCConditionFilter>(0x7F));
    EXPECT_EQ(extraLines(*conditions), QStringList{"Condition=1000,1500,1750,2000,2500,3000,7000"});
}

TEST_F(FindingRequestFactory, CountryBidsAndCategories)
{
    const auto search = storeSearch();
    search->setCountryCode("DE");
    EXPECT_EQ(extraLines(*search), QStringList{"LocatedIn=DE"});
    // The country stays the same; the mode alone decides under which filter name it is sent.
    search->searchFilter()->setListedInLocatedInAvailableTo(RZCSearchFilter::kAvailableTo);
    EXPECT_EQ(extraLines(*search), QStringList{"AvailableTo=DE"});
    // "ZZ" is dropped without a filter, and so is a minimum of 0 bids. That leaves the maximum as
    // the only extra line.
    search->setCountryCode("ZZ");
    search->setMinBidCount(0);
    search->setMaxBidCount(3);
    EXPECT_EQ(extraLines(*search), QStringList{"MaxBids=3"});

    const std::pair<QString, QStringList> categories[] = {
        {"-1", {}}, {"", {}}, {QString(), {}}, {"625", {"625"}}};
    for (const auto& [category, expected] : categories) {
        SCOPED_TRACE(category.toStdString());
        search->setCategoryIDString(category);
        EXPECT_EQ(Factory::categoriesForSearchRequest(*search), expected);
    }
}

// Listed sellers in mode 2 win over the global exclusions, which are then not sent at all. If
// nobody is listed, mode 2 falls back to the exclusions. Mode 1 sends the global names first, then
// the search's own, and keeps duplicates. Mode 0 ignores the search's own list. When no names are
// left, there is no seller filter.
TEST_F(FindingRequestFactory, Sellers)
{
    const struct
    {
        const char* name;
        qint64 mode;
        QStringList sellers, excluded, lines;
    } rows[] = {
        {"only the listed sellers", 2, {"A", "B"}, {"X"}, {"Seller=A,B"}},
        {"exclude the listed sellers", 1, {"A"}, {"X"}, {"ExcludeSeller=X,A"}},
        {"no de-duplication", 1, {"X"}, {"X"}, {"ExcludeSeller=X,X"}},
        {"global exclusions alone", 0, {"A"}, {"X", "Y"}, {"ExcludeSeller=X,Y"}},
        {"no filter", 0, {}, {}, {}},
        {"only, but nobody listed", 2, {}, {}, {}},
        {"only, but nobody listed, with exclusions", 2, {}, {"X"}, {"ExcludeSeller=X"}},
        {"exclude, nobody listed", 1, {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto search = storeSearch();
        search->searchFilter()->setExcludeSellers(row.mode);
        search->searchFilter()->setSellers(row.sellers);
        EXPECT_EQ(extraLines(*search, row.excluded), row.lines);
    }
}

// Times are counted from the fixed clock at 12:00 UTC. Mode 0 gives an upper bound, so 3600
// seconds mean ending by 13:00. Mode 1 gives a lower bound, so 600 seconds mean ending from 12:10
// on.
TEST_F(FindingRequestFactory, TimeLeft)
{
    const struct
    {
        QVariant mode;
        QVariant seconds;
        QStringList lines;
    } rows[] = {
        {0, 3600, {"EndTimeTo=2026-03-01T13:00:00Z"}},
        {1, 600, {"EndTimeFrom=2026-03-01T12:10:00Z"}},
        {QVariant(), QVariant(), {"EndTimeTo=2026-03-01T13:00:00Z"}}, // the switch sets an hour
        {2, 3600, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode.toString().toStdString());
        const auto search = storeSearch();
        search->setTimeRemainingMode(row.mode);
        search->setSecondsRemaining(row.seconds);
        // Mode and seconds alone send nothing; the switch below has to be on.
        EXPECT_TRUE(extraLines(*search).isEmpty());
        search->setTimeRemainingOnly(true);
        QStringList lines;
        const std::string log = loggedBy([&] { lines = extraLines(*search); });
        EXPECT_EQ(lines, row.lines);
        // Both sides are booleans: the message must be logged exactly when the row expects no
        // filter, so a needless warning fails the test as well as a missing one.
        EXPECT_EQ(log.find("unknown time remaining mode: 2") != std::string::npos, row.lines.isEmpty())
            << log;
    }
}

TEST_F(FindingRequestFactory, WithoutAnInstalledSourceSearchesCarryTheAffiliateManagersRecord)
{
    // Removing the test source puts the affiliate manager back.
    RZCFindingAPIRequestFactory::setAffiliateForSiteID(nullptr);
    // 999 is a site that the currency table doesn't know. It must still get an affiliate record,
    // with the same campaign ID as the others.
    for (const qint64 site : {0, 77, 999}) {
        SCOPED_TRACE(site);
        const auto search = storeSearch();
        search->setSiteID(site);
        const auto request = Factory::findItemsAdvancedRequestForSearchRequest(*search, {});
        ASSERT_TRUE(request->affiliate());
        const auto expected = RZCAffiliateManager::efAffiliateForSiteID(site);
        EXPECT_EQ(request->affiliate()->networkId(), expected->networkId());
        EXPECT_EQ(request->affiliate()->trackingId(), RZCAffiliateManager::affiliateCampaignID());
        EXPECT_TRUE(request->xmlRequest().contains(
            "<trackingId>" + RZCAffiliateManager::affiliateCampaignID() + "</trackingId>"));
    }
    // The test source still exists but is no longer installed, so it must not have been asked.
    EXPECT_TRUE(affiliates.requestedSiteIDs().isEmpty());
}

// The call changes both of its arguments. The container starts with one aspect that has one value,
// while the request asks for two values of that aspect and for a second aspect that the container
// lacks.
TEST_F(FindingRequestFactory, AspectFiltersAgainstAHistogramContainer)
{
    const auto search = storeSearch();
    search->setAspectSets({{"Brand", QStringList{"Leica", "Zeiss"}}, {"Mount", QStringList{"M"}}});
    const auto request = Factory::findItemsAdvancedRequestForSearchRequest(*search, {});
    auto container = EFAspectHistogramContainer::aspectHistogramContainer();
    auto brand = EFAspect::aspect();
    brand->setName("Brand");
    auto leica = EFAspectValueHistogram::aspectValueHistogram();
    leica->setValueName("Leica");
    leica->setCount(7);
    brand->addValueHistogram(leica);
    container->addAspect(brand);

    Factory::addAspectFiltersOfFindItemsAdvancedRequest(*request, *container);
    // The known aspect stays in the request; the unknown one joins the
    // container (at the front) and leaves the request.
    ASSERT_EQ(request->aspectFilters()->count(), 1);
    // Names in the request are wrapped in CDATA, but those in the container are plain. The two
    // must be matched in spite of that, or "Brand" would be added a second time.
    EXPECT_EQ(request->aspectFilters()->objectAt<EFAspectFilter>(0)->aspectName(), "<![CDATA[Brand]]>");
    ASSERT_EQ(container->aspects()->count(), 2);
    const auto mount = container->aspects()->objectAt<EFAspect>(0);
    EXPECT_EQ(mount->name(), "Mount");
    ASSERT_EQ(mount->valueHistograms()->count(), 1);
    EXPECT_EQ(mount->valueHistograms()->objectAt<EFAspectValueHistogram>(0)->valueName(), "M");
    // The existing aspect object is extended in place. The value it already had keeps its count of
    // 7, and the one known only from the request is appended with a count of 0.
    ASSERT_EQ(brand->valueHistograms()->count(), 2);
    EXPECT_EQ(brand->valueHistograms()->objectAt<EFAspectValueHistogram>(0)->count(), 7);
    const auto zeiss = brand->valueHistograms()->objectAt<EFAspectValueHistogram>(1);
    EXPECT_EQ(zeiss->valueName(), "Zeiss");
    EXPECT_EQ(zeiss->count(), 0);
}
