// The saved-search model: creation, derived values, ordered prices, the
// site's currency, copies, keyed access and reading while it is edited.
#include "SearchTestSupport.h"

#include <platform/Assert.h>

#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <functional>

namespace {

// Exercises a saved search through its setters and getters, from a fresh object to one shared
// between threads. The helpers turn signals and assertion failures into plain values, so a test
// can compare an emission count or a message text. The price setters finish an exchange of bounds
// in a queued call, so tests that depend on the final bounds must run the main thread's event loop
// before reading them. The threading tests at the end rely on that same queue, and join their
// worker before they touch what it shared with them.
std::string assertionOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const qv::AssertionFailure& e) {
        return e.what();
    }
    return "<no assertion>";
}

// Counts a signal's emissions.
template <typename Signal> std::shared_ptr<int> countOf(RZCSearchRequest& search, Signal signal)
{
    // The counter is shared between the caller and the connected lambda, so it stays valid
    // whichever of them goes first. Passing the search as the context object also ends the
    // connection when the search is destroyed.
    auto count = std::make_shared<int>(0);
    QObject::connect(&search, signal, &search, [count] { ++*count; });
    return count;
}

// A search with nothing that refines it.
RZCSearchRequestPtr unrefinedSearch()
{
    auto search = RZCSearchRequest::searchRequest();
    // A new search starts with location mode 1, which already makes isRefined() true. Mode 0 takes
    // that away, so a test starting here sees only the effect of its own change.
    search->searchFilter()->setListedInLocatedInAvailableTo(0);
    return search;
}

} // namespace

TEST(SearchRequest, CreationDefaults)
{
    const auto search = RZCSearchRequest::searchRequest();
    EXPECT_EQ(search->resultOrder(), 6);
    EXPECT_EQ(search->efSortOrder(), "BestMatch");
    EXPECT_EQ(search->countryCode(), "ZZ");
    // The ID is an upper-case UUID in 8-4-4-4-12 form without braces. Lower-case digits or the
    // braces that QUuid::toString() adds by default would fail the match.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(search->searchRequestID())
                    .hasMatch())
        << search->searchRequestID().toStdString();
    EXPECT_NE(search->searchRequestID(), RZCSearchRequest::searchRequest()->searchRequestID());
    ASSERT_TRUE(search->searchFilter());
    EXPECT_EQ(search->searchFilter()->className(), "RZCSearchFilter");
    EXPECT_EQ(search->searchFilter()->listedInLocatedInAvailableTo(), 1);
    EXPECT_EQ(search->searchFilter()->excludeSellers(), 0);
    ASSERT_TRUE(search->conditionFilter());
    // A hash of 0 means that no condition is enabled; with only IsUsed enabled the hash equals
    // that flag, as the copy test shows.
    EXPECT_EQ(search->conditionFilter()->hash(), 0u);
    EXPECT_TRUE(search->aspectSets().isEmpty());
    // The check is for a null string, which is stricter than an empty one: a QString set to ""
    // would fail here.
    EXPECT_TRUE(search->categoryIDString().isNull());
    EXPECT_EQ(search->siteID(), 0);
    EXPECT_EQ(search->maxItemCount(), 0u);
    // Site 0's one currency.
    EXPECT_EQ(search->priceRangeCurrencyCode(), "USD");
    EXPECT_EQ(search->currencyName(), "US Dollar");
    EXPECT_EQ(search->currencyNames(), QStringList{"US Dollar"});
    EXPECT_FALSE(search->hasMultipleCurrencies());
    // Location mode 1 counts as a refinement.
    EXPECT_TRUE(search->isRefined());
}

TEST(SearchRequest, IsRefined)
{
    // Each row applies one change and gives the expected answer. The minimum price has a strict
    // threshold: 0.01 does not refine the search, 0.011 does. The country refines it when it is
    // "DE", but not when it is null or the default "ZZ". A distance counts only together with a
    // postal code, and a null condition filter must be tolerated.
    const struct
    {
        const char* name;
        std::function<void(RZCSearchRequest&)> set;
        bool refined;
    } rows[] = {
        {"nothing set", [](RZCSearchRequest&) {}, false},
        {"order 0", [](RZCSearchRequest& s) { s.setResultOrder(0); }, true},
        {"a condition",
         [](RZCSearchRequest& s) { s.conditionFilter()->setEnabled(RZCConditionFilter::IsNew, true); }, true},
        {"minimum 0.01", [](RZCSearchRequest& s) { s.setMinPrice(0.01); }, false},
        {"minimum 0.011", [](RZCSearchRequest& s) { s.setMinPrice(0.011); }, true},
        {"maximum 0.02", [](RZCSearchRequest& s) { s.setMaxPrice(0.02); }, true},
        {"filter refined", [](RZCSearchRequest& s) { s.searchFilter()->setLotsOnly(true); }, true},
        {"country DE", [](RZCSearchRequest& s) { s.setCountryCode("DE"); }, true},
        {"no country", [](RZCSearchRequest& s) { s.setCountryCode(QString()); }, false},
        {"distance without postal code", [](RZCSearchRequest& s) { s.setMaxDistance(25); }, false},
        {"distance with postal code",
         [](RZCSearchRequest& s) {
             s.setMaxDistance(25);
             s.setLocatedPostalCode("10115");
         },
         true},
        {"no condition filter", [](RZCSearchRequest& s) { s.setConditionFilter(nullptr); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own search; on a shared one, the first refining row would leave all
        // the later ones refined too.
        const auto search = unrefinedSearch();
        row.set(*search);
        EXPECT_EQ(search->isRefined(), row.refined);
    }
}

TEST(SearchRequest, SortOrders)
{
    // Orders 0 to 8 have names of their own. A number outside that range falls back to the name of
    // order 0, which the rows for 9 and -1 check at both ends.
    const std::pair<qint64, const char*> rows[] = {
        {0, "EndTimeSoonest"},
        {1, "StartTimeNewest"},
        {2, "PricePlusShippingLowest"},
        {3, "PricePlusShippingHighest"},
        {4, "CurrentPriceHighest"},
        {5, "DistanceNearest"},
        {6, "BestMatch"},
        {7, "BidCountFewest"},
        {8, "BidCountMost"},
        {9, "EndTimeSoonest"},
        {-1, "EndTimeSoonest"},
    };
    RZCSearchRequest search;
    for (const auto& [order, name] : rows) {
        SCOPED_TRACE(order);
        search.setResultOrderNumber(order);
        EXPECT_EQ(search.efSortOrder(), name);
    }
}

TEST(SearchRequest, DerivedValues)
{
    RZCSearchRequest search;
    // With no query set, the search counts as one by category. An empty query gives the same
    // answer as a null one; only real text such as "lens" changes it.
    EXPECT_TRUE(search.isFindByCategoryRequest());
    search.setQuery("");
    EXPECT_TRUE(search.isFindByCategoryRequest());
    search.setQuery("lens");
    EXPECT_FALSE(search.isFindByCategoryRequest());
    // Before any total is set, the search reports it as not retrieved and gives a null string
    // instead of "0", so a caller can tell "unknown" from a number.
    EXPECT_FALSE(search.totalEntriesRetrieved());
    EXPECT_TRUE(search.totalEntriesString().isNull());
    const auto changes = countOf(search, &RZCSearchRequest::totalEntriesChanged);
    search.setTotalEntries(1234);
    EXPECT_TRUE(search.totalEntriesRetrieved());
    EXPECT_EQ(search.totalEntriesString(), "1234");
    search.setTotalEntries(1234);
    // The second call passes the same 1234, so the count stays at one emission.
    EXPECT_EQ(*changes, 1);
}

TEST(SearchRequest, PriceBoundsStayOrdered)
{
    RZCSearchRequest search;
    search.setMinPrice(20);
    // Counting starts after the minimum is set and before the maximum crosses it, so both steps of
    // the exchange are included.
    const auto maxChanges = countOf(search, &RZCSearchRequest::maxPriceChanged);
    search.setMaxPrice(10);
    // The minimum follows at once; the maximum takes the old minimum on the
    // next turn of the event loop.
    EXPECT_EQ(search.minPrice().toDouble(), 10);
    // Between the two steps both bounds are 10, so a reader at this moment sees an empty range but
    // never a minimum above the maximum.
    EXPECT_EQ(search.maxPrice().toDouble(), 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(search.minPrice().toDouble(), 10);
    EXPECT_EQ(search.maxPrice().toDouble(), 20);
    // The two emissions are the maximum going to 10 inside the setter and then to 20 in the queued
    // call.
    EXPECT_EQ(*maxChanges, 2);

    // The mirror: a minimum above the maximum.
    search.setMinPrice(30);
    // The bounds were 10 and 20 when the minimum became 30. The maximum rises to 30 at once, and
    // the queued call then gives the minimum the old maximum, 20. The earlier minimum of 10 is
    // gone.
    EXPECT_EQ(search.maxPrice().toDouble(), 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(search.minPrice().toDouble(), 20);
    EXPECT_EQ(search.maxPrice().toDouble(), 30);

    // A maximum of 0 (or none) is no upper bound: nothing is exchanged.
    RZCSearchRequest open;
    // A plain comparison would see 20 above 0 and exchange them. The events are processed before
    // the check so that a wrongly queued exchange would show up.
    open.setMinPrice(20);
    open.setMaxPrice(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(open.minPrice().toDouble(), 20);
    EXPECT_EQ(open.maxPrice().toDouble(), 0);
    open.setMaxPrice(QVariant());
    open.setMinPrice(50);
    QCoreApplication::processEvents();
    // An unset maximum stays an invalid QVariant; it must not turn into 0 or into the new minimum
    // of 50.
    EXPECT_FALSE(open.maxPrice().isValid());
    EXPECT_EQ(open.minPrice().toDouble(), 50);
}

// The crossing prices queue a call, and the inner block destroys the search before the event loop
// can deliver it. The test passes if processing events then runs without a crash, so the queued
// call has to be bound to the lifetime of the search.
TEST(SearchRequest, TheDeferredHalfIsDroppedWithTheSearch)
{
    {
        RZCSearchRequest search;
        search.setMinPrice(20);
        search.setMaxPrice(10);
    }
    // Nothing may touch the destroyed search.
    QCoreApplication::processEvents();
}

TEST(SearchRequest, TimeLeftSwitch)
{
    RZCSearchRequest search;
    // Switching the limit on fills in 3600 seconds when no time has been set. A time already there
    // wins: 60 survives both a repeated switch-on and switching off and on again.
    search.setTimeRemainingOnly(true);
    EXPECT_EQ(search.secondsRemaining().toLongLong(), 3600);
    search.setSecondsRemaining(60);
    search.setTimeRemainingOnly(true);
    EXPECT_EQ(search.secondsRemaining().toLongLong(), 60);
    search.setTimeRemainingOnly(false);
    search.setTimeRemainingOnly(true);
    EXPECT_EQ(search.secondsRemaining().toLongLong(), 60);
}

TEST(SearchRequest, ASiteChangeTakesTheSitesCurrency)
{
    RZCSearchRequest search;
    // Connected before the site changes, so the one expected emission is the step from the default
    // USD to EUR.
    const auto codeChanges = countOf(search, &RZCSearchRequest::priceRangeCurrencyCodeChanged);
    search.setSiteID(77);
    EXPECT_EQ(search.priceRangeCurrencyCode(), "EUR");
    EXPECT_EQ(search.currencyName(), "Euro");
    EXPECT_EQ(search.currencyNames(), QStringList{"Euro"});
    EXPECT_FALSE(search.hasMultipleCurrencies());
    EXPECT_EQ(*codeChanges, 1);

    // A site of two currencies keeps a code it lists...
    RZCSearchRequest fromUS;
    // This search still has the default USD of site 0. Site 2 lists CAD first and USD second, so
    // USD stays although it is not the first.
    fromUS.setSiteID(2);
    EXPECT_TRUE(fromUS.hasMultipleCurrencies());
    EXPECT_EQ(fromUS.priceRangeCurrencyCode(), "USD");
    EXPECT_EQ(fromUS.currencyName(), "US Dollar");
    EXPECT_EQ(fromUS.currencyNames(), (QStringList{"Canadian Dollar", "US Dollar"}));
    EXPECT_EQ(fromUS.currencyCodesForNames(),
              (QVariantMap{{"Canadian Dollar", "CAD"}, {"US Dollar", "USD"}}));
    // ...and takes its first currency for one it does not.
    search.setSiteID(2);
    // The search came from site 77 with EUR, which site 2 does not list, so it falls back to the
    // first entry, CAD, and the currency name follows the code.
    EXPECT_EQ(search.priceRangeCurrencyCode(), "CAD");
    EXPECT_EQ(search.currencyName(), "Canadian Dollar");

    // An unknown site leaves the values as they are.
    std::string log = searchtest::loggedBy([&] { search.setSiteID(999); });
    EXPECT_EQ(search.priceRangeCurrencyCode(), "CAD");
    // Setting the same site again derives nothing.
    search.setPriceRangeCurrencyCode("XXX");
    search.setSiteID(999);
    EXPECT_EQ(search.priceRangeCurrencyCode(), "XXX");
}

TEST(SearchRequest, CopyIsDeepAndKeepsTheID)
{
    auto search = RZCSearchRequest::searchRequest();
    search->setTitle("Leica lenses");
    search->setQuery("leica m");
    search->setAspectSets({{"Brand", QStringList{"Leica", "Zeiss"}}});
    search->setMaxPrice(250.5);
    search->setSiteID(77);
    // The unread count is the one value set here that the copy does not carry over: it starts
    // again at 0, while the running state, the total and the progress are copied.
    search->setUnreadCount(12);
    search->setIsRunning(true);
    search->setTotalEntries(99);
    search->setProgress(0.5f);
    search->searchFilter()->setExcludeSellers(2);
    search->searchFilter()->setSellers({"alice"});
    search->conditionFilter()->setEnabled(RZCConditionFilter::IsUsed, true);

    const auto copy = search->copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), search.get());
    EXPECT_EQ(copy->searchRequestID(), search->searchRequestID());
    EXPECT_EQ(copy->title(), "Leica lenses");
    EXPECT_EQ(copy->query(), "leica m");
    EXPECT_EQ(copy->aspectSets(), search->aspectSets());
    EXPECT_EQ(copy->maxPrice().toDouble(), 250.5);
    EXPECT_EQ(copy->siteID(), 77);
    // The currency code is copied as a stored value, although the names that go with it are left
    // empty below.
    EXPECT_EQ(copy->priceRangeCurrencyCode(), "EUR");
    EXPECT_EQ(copy->unreadCount(), 0u);
    EXPECT_TRUE(copy->isRunning());
    EXPECT_EQ(copy->totalEntries(), 99);
    EXPECT_EQ(copy->progress(), 0.5f);
    // No derived currency values.
    EXPECT_TRUE(copy->currencyNames().isEmpty());
    EXPECT_TRUE(copy->currencyName().isNull());
    // Filters of its own, the search filter read as an advanced one.
    ASSERT_TRUE(copy->searchFilter() && copy->conditionFilter());
    EXPECT_NE(copy->searchFilter().get(), search->searchFilter().get());
    EXPECT_NE(copy->conditionFilter().get(), search->conditionFilter().get());
    EXPECT_EQ(copy->searchFilter()->className(), "RZCAdvancedSearchFilter");
    EXPECT_EQ(copy->searchFilter()->excludeSellers(), 2);
    EXPECT_EQ(copy->searchFilter()->listedInLocatedInAvailableTo(), 1);
    EXPECT_EQ(copy->searchFilter()->sellers(), QStringList{"alice"});
    EXPECT_EQ(copy->conditionFilter()->hash(), RZCConditionFilter::IsUsed);
    // Both filters of the copy are changed and the original's are read again, which would reveal
    // state shared below the filter pointers that the inequality checks above cannot see.
    copy->searchFilter()->setLotsOnly(true);
    copy->conditionFilter()->enableAll();
    EXPECT_FALSE(search->searchFilter()->lotsOnly());
    EXPECT_EQ(search->conditionFilter()->hash(), RZCConditionFilter::IsUsed);

    // A search nobody holds through a shared pointer copies too.
    RZCSearchRequest onStack;
    // copy() therefore must not depend on shared_from_this(), which throws std::bad_weak_ptr for
    // an object that no shared pointer owns.
    onStack.setTitle("stack");
    EXPECT_EQ(onStack.copy()->title(), "stack");
}

TEST(SearchRequest, TakesTheValuesAffectingMatches)
{
    auto imported = RZCSearchRequest::searchRequest();
    imported->setQuery("camera");
    imported->setCategoryIDString("625");
    imported->setSearchInDescription(true);
    imported->setMaxDistance(50);
    imported->setLocatedPostalCode("10115");
    imported->setMinPrice(5);
    imported->setMinBidCount(2);
    imported->setTimeRemainingMode(1);
    imported->setTimeRemainingOnly(true);
    imported->setResultOrder(2);
    imported->setAspectSets({{"Brand", QStringList{"Canon"}}});
    imported->setSiteID(77);
    imported->setTitle("imported");
    imported->setCountryCode("DE");
    imported->setMaxItemCount(50);
    imported->searchFilter()->setFreeShippingOnly(true);

    auto stored = RZCSearchRequest::searchRequest();
    // The ID is saved before the values are taken, to prove afterwards that the stored search
    // keeps its identity.
    const QString id = stored->searchRequestID();
    stored->setTitle("stored");
    stored->takeValuesAffectingMatchesFromRequest(*imported);
    EXPECT_EQ(stored->query(), "camera");
    EXPECT_EQ(stored->categoryIDString(), "625");
    EXPECT_TRUE(stored->searchInDescription());
    EXPECT_EQ(stored->maxDistance(), 50);
    EXPECT_EQ(stored->locatedPostalCode(), "10115");
    EXPECT_EQ(stored->minPrice().toDouble(), 5);
    EXPECT_EQ(stored->minBidCount().toLongLong(), 2);
    EXPECT_EQ(stored->timeRemainingMode().toLongLong(), 1);
    EXPECT_TRUE(stored->timeRemainingOnly());
    // No line sets the seconds directly: the 3600 comes from switching on the time limit.
    EXPECT_EQ(stored->secondsRemaining().toLongLong(), 3600);
    EXPECT_EQ(stored->resultOrder(), 2);
    EXPECT_EQ(stored->aspectSets(), imported->aspectSets());
    EXPECT_EQ(stored->siteID(), 77);
    EXPECT_EQ(stored->priceRangeCurrencyCode(), "EUR");
    EXPECT_TRUE(stored->searchFilter()->freeShippingOnly());
    // The filter's values arrive in a separate object, so later edits to the imported search's
    // filter do not reach the stored one.
    EXPECT_NE(stored->searchFilter().get(), imported->searchFilter().get());
    // Not taken.
    EXPECT_EQ(stored->title(), "stored");
    EXPECT_EQ(stored->searchRequestID(), id);
    EXPECT_EQ(stored->countryCode(), "ZZ");
    EXPECT_EQ(stored->maxItemCount(), 0u);
}

TEST(SearchRequest, KeyedAccess)
{
    RZCSearchRequest search;
    search.setValueForKey(QString("lens"), "title");
    EXPECT_EQ(search.title(), "lens");
    EXPECT_EQ(search.valueForKey("title"), "lens");
    search.setValueForKey(qint64(25), "maxDistance");
    EXPECT_EQ(search.maxDistance(), 25);
    // What "nothing" means depends on the key. For the plain number maxDistance it becomes 0; for
    // the optional maxPrice below it clears the value and leaves an invalid QVariant.
    search.setValueForKey(QVariant(), "maxDistance");
    EXPECT_EQ(search.maxDistance(), 0);
    search.setValueForKey(12.5, "maxPrice");
    EXPECT_EQ(search.maxPrice().toDouble(), 12.5);
    search.setValueForKey(QVariant(), "maxPrice");
    EXPECT_FALSE(search.maxPrice().isValid());
    EXPECT_EQ(search.valueForKey("efSortOrder"), "BestMatch");
    // Filters travel as the shared objects themselves.
    EXPECT_EQ(search.valueForKey("searchFilter").value<RZCSearchFilterPtr>(), search.searchFilter());
    const auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    // The pointer is converted to the base type first, because a QVariant remembers the exact type
    // it was given and RZCSearchFilterPtr is the type the filter is read back as above.
    search.setValueForKey(QVariant::fromValue(RZCSearchFilterPtr(filter)), "searchFilter");
    EXPECT_EQ(search.searchFilter(), filter);
    // Three misuses, each with its own message: no value for a key that needs one, an unknown key,
    // and a key that can be read but not set because its value is derived from the result order.
    EXPECT_EQ(assertionOf([&] { search.setValueForKey(QVariant(), "siteID"); }),
              "RZCSearchRequest: could not set nothing as the value of the key siteID");
    EXPECT_EQ(assertionOf([&] { search.valueForKey("bogus"); }), "RZCSearchRequest has no key bogus");
    EXPECT_EQ(assertionOf([&] { search.setValueForKey(1, "efSortOrder"); }),
              "RZCSearchRequest has no settable key efSortOrder");
}

TEST(SearchRequest, ChangeSignalsOnlyForChanges)
{
    RZCSearchRequest search;
    const auto titles = countOf(search, &RZCSearchRequest::titleChanged);
    const auto filters = countOf(search, &RZCSearchRequest::searchFilterChanged);
    const auto sites = countOf(search, &RZCSearchRequest::siteIDChanged);
    search.setTitle("a");
    search.setTitle("a");
    search.setTitle("b");
    // Setting the filter object already in place emits nothing, while the new object on the next
    // line does. Likewise site 0 is the default and stays silent, and of the titles "a", "a", "b"
    // only the first and last count.
    search.setSearchFilter(search.searchFilter());
    search.setSearchFilter(std::make_shared<RZCAdvancedSearchFilter>());
    search.setSiteID(0);
    search.setSiteID(3);
    EXPECT_EQ(*titles, 2);
    EXPECT_EQ(*filters, 1);
    EXPECT_EQ(*sites, 1);
}

TEST(SearchRequest, AReaderSeesWholeValuesWhileTheSearchIsEdited)
{
    auto search = RZCSearchRequest::searchRequest();
    // Each title is 200 equal characters, so a mixture of the two would match neither.
    const QString a(200, QLatin1Char('a')), b(200, QLatin1Char('b'));
    const QVariantMap aspectsA{{"Brand", QStringList{"A"}}},
        aspectsB{{"Brand", QStringList{"B"}}, {"Colour", QStringList{"Red"}}};
    search->setAspectSets(aspectsA);
    // The reader compares against values read back from the search, not against the inputs, so the
    // check holds whatever form the setter stores them in.
    const QVariantMap normalizedA = search->aspectSets();
    search->setAspectSets(aspectsB);
    const QVariantMap normalizedB = search->aspectSets();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    QThread* reader = QThread::create([&] {
        while (!stop.load()) {
            const QString title = search->title();
            if (title != a && title != b)
                ++torn;
            const QVariantMap aspects = search->aspectSets();
            if (aspects != normalizedA && aspects != normalizedB)
                ++torn;
            // The local shared pointer keeps this filter alive while the main thread replaces it
            // with another.
            const auto filter = search->searchFilter();
            if (!filter)
                ++torn;
        }
    });
    // The title must be one of the two expected values before the reader starts; the initial one
    // would be counted as torn.
    search->setTitle(a);
    reader->start();
    for (int i = 0; i < 2000; ++i) {
        search->setTitle(i % 2 ? a : b);
        search->setAspectSets(i % 2 ? aspectsA : aspectsB);
        search->setSearchFilter(std::make_shared<RZCAdvancedSearchFilter>());
    }
    // The reader uses this function's locals by reference, so it has to be stopped and joined
    // before they go out of scope. Deleting a QThread that is still running would also abort the
    // program.
    stop.store(true);
    reader->wait();
    delete reader;
    EXPECT_EQ(torn.load(), 0);
}

TEST(SearchRequest, TheLastReferenceMayGoOnAnotherThread)
{
    auto search = RZCSearchRequest::searchRequest();
    search->setMinPrice(20);
    search->setMaxPrice(10); // leaves a queued call behind
    bool destroyed = false;
    QObject::connect(search.get(), &QObject::destroyed, [&] { destroyed = true; });
    // Moving the pointer into the lambda leaves the worker with the only reference, so reset()
    // drops the last one there. The lambda is mutable because a captured value is otherwise const.
    QThread* worker = QThread::create([held = std::move(search)]() mutable { held.reset(); });
    worker->start();
    worker->wait();
    delete worker;
    // The worker has finished but the search still exists, since its deletion is only posted to
    // the main thread. processEvents() alone would not carry out such a deferred delete here,
    // hence the explicit sendPostedEvents() call.
    EXPECT_FALSE(destroyed);
    // Deleted on the main thread, its queued call dropped with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(destroyed);
}

TEST(SearchRequest, ASearchReadOnAnotherThreadLivesOnTheMainThread)
{
    RZCSearchRequestPtr read;
    // The archive is prepared on the main thread, but the round trip inside the worker creates the
    // new search there.
    const QVariant archived = qv::objectVariant(RZCSearchRequest::searchRequest());
    QThread* worker = QThread::create(
        [&] { read = qv::objectCast<RZCSearchRequest>(searchtest::keyedRoundTrip(archived)); });
    worker->start();
    worker->wait();
    delete worker;
    ASSERT_TRUE(read);
    // A QObject created on the worker would normally belong to it, and its queued calls would wait
    // for an event loop that never runs. Raising the maximum from 10 to 20 below proves that the
    // main loop delivers them.
    EXPECT_EQ(read->thread(), QCoreApplication::instance()->thread());
    read->setMinPrice(20);
    read->setMaxPrice(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(read->maxPrice().toDouble(), 20);
}
