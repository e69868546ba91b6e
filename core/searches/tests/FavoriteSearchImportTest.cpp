// My eBay saved searches read from their web search addresses into the
// imported-search storage.
#include "SearchTestSupport.h"

#include <core/items/RZCResponseDecoder.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSearchStorage.h>

#include <MVKit/MVLog.h>
#include <platform/NotificationCenter.h>
#include <testing/TempHome.h>
#include <trading-records/schema/EBayRecords.h>

#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

using searchtest::loggedBy;

namespace {

// Turns eBay web search addresses into search requests and checks the fields that come out, the
// addresses that give no search, and what reaches the shared storage. An address is parsed by
// parseRequestFromSearchQuery; setOptionsInRequest then lets the sort, postal code and keywords of
// a saved-search entry override it, and processFavoriteSearches goes from a list of entries to
// stored searches. The storage is one shared object for the whole process and is used on the main
// thread, so the fixture empties it around each test. Log text is captured where a refusal has to
// be reported.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The next search starts one character after the last hit, so overlapping hits count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Only name and address are set. Sort, direction, postal code and keywords stay unset until a test
// sets them, so by default the address decides.
std::shared_ptr<EBayMyeBayFavoriteSearchType> favorite(const QString& name, const QString& address)
{
    auto entry = std::make_shared<EBayMyeBayFavoriteSearchType>();
    entry->setSearchName(name);
    entry->setSearchQuery(address);
    return entry;
}

// Clears before and after each test: before, so that leftovers of other tests do not count, and
// after, so that nothing is left for them.
class FavoriteSearchImportTest : public qv::test::HomeTest
{
protected:
    void SetUp() override { storage()->clearAllSearches(); }
    void TearDown() override
    {
        storage()->clearAllSearches();
        // The processor is set through a static call and would outlast the test, so it is taken
        // out here.
        RZCResponseDecoder::setFavoriteSearchProcessor(nullptr);
    }
    static RZCSearchStoragePtr storage() { return RZCSearchStorage::sharedRZCSearchStorage(); }
};

// One address and what the search made from it holds.
struct AddressCase
{
    const char* name;
    const char* address;
    // Gets the parsed search and holds the row's expectations; those run inside the SCOPED_TRACE
    // of the row, so a failure shows its name.
    std::function<void(const RZCSearchRequest&)> check;
};

TEST_F(FavoriteSearchImportTest, AddressesAreReadIntoSearches)
{
    // An untouched search as the yardstick. Rows whose address must change nothing compare with
    // it, so they hold whatever the defaults are.
    const RZCSearchRequestPtr fresh = RZCSearchRequest::searchRequest();
    const AddressCase cases[] = {
        {"category from the shop path", "http://shop.ebay.com/Cameras/625/i.html?_sacat=0&_nkw=leica",
         [](const RZCSearchRequest& s) {
             // The 625 in the path counts although _sacat=0 is also given; the zero must not wipe
             // it out.
             EXPECT_EQ(s.categoryIDString(), "625");
             EXPECT_EQ(s.query(), "leica");
         }},
        {"category from _sacat", "http://www.ebay.com/sch/i.html?_sacat=11700&_nkw=x",
         [](const RZCSearchRequest& s) { EXPECT_EQ(s.categoryIDString(), "11700"); }},
        {"all categories", "http://www.ebay.com/sch/i.html?_sacat=See-All-Categories&_nkw=x",
         [&](const RZCSearchRequest& s) { EXPECT_EQ(s.categoryIDString(), fresh->categoryIDString()); }},
        {"bid counts", "http://www.ebay.com/sch/i.html?_nkw=x&_sabdlo=2&_sabdhi=5",
         [](const RZCSearchRequest& s) {
             EXPECT_EQ(s.minBidCount().toLongLong(), 2);
             EXPECT_EQ(s.maxBidCount().toLongLong(), 5);
         }},
        {"price range of LH_Price", "http://www.ebay.com/sch/i.html?_nkw=x&LH_Price=10@c..20@c&_mPrRngCbx=1",
         [](const RZCSearchRequest& s) {
             // "10@c..20@c" is split into 10 and 20. The address has no currency of its own; the
             // .com host leads to USD.
             EXPECT_DOUBLE_EQ(s.minPrice().toDouble(), 10.0);
             EXPECT_DOUBLE_EQ(s.maxPrice().toDouble(), 20.0);
             EXPECT_EQ(s.priceRangeCurrencyCode(), "USD");
         }},
        {"LH_Price without the range box", "http://www.ebay.com/sch/i.html?_nkw=x&LH_Price=10@c..20@c",
         [](const RZCSearchRequest& s) {
             // The same LH_Price as above, but without _mPrRngCbx=1 the range is not in force, and
             // both bounds must stay unset rather than become 0.
             EXPECT_FALSE(s.minPrice().isValid());
             EXPECT_FALSE(s.maxPrice().isValid());
         }},
        {"_udlo wins over LH_Price", "http://www.ebay.de/sch/i.html?_nkw=x&_udlo=15&LH_Price=10@c..20@c&_mPrRngCbx=1",
         [](const RZCSearchRequest& s) {
             // _udlo replaces only the lower bound: 15 from _udlo, 20 still from LH_Price. The .de
             // host gives EUR and site 77.
             EXPECT_DOUBLE_EQ(s.minPrice().toDouble(), 15.0);
             EXPECT_DOUBLE_EQ(s.maxPrice().toDouble(), 20.0);
             EXPECT_EQ(s.priceRangeCurrencyCode(), "EUR");
             EXPECT_EQ(s.siteID(), 77);
         }},
        {"auctions and buy-it-now both", "http://www.ebay.com/sch/i.html?_nkw=x&LH_Auction=1&LH_BIN=1",
         [&](const RZCSearchRequest& s) {
             // Asking for both kinds limits nothing, so the filter must look like that of a fresh
             // search.
             EXPECT_EQ(s.searchFilter()->includeAuctions(), fresh->searchFilter()->includeAuctions());
             EXPECT_EQ(s.searchFilter()->includeBuyItNow(), fresh->searchFilter()->includeBuyItNow());
         }},
        {"auctions only", "http://www.ebay.com/sch/i.html?_nkw=x&LH_Auction=1",
         [](const RZCSearchRequest& s) { EXPECT_TRUE(s.searchFilter()->includeAuctions()); }},
        {"buy-it-now only", "http://www.ebay.com/sch/i.html?_nkw=x&LH_BIN=1&LH_Auction=0",
         [](const RZCSearchRequest& s) {
             // LH_Auction=0 counts as not set; its mere presence must not turn this into the case
             // with both kinds.
             EXPECT_TRUE(s.searchFilter()->includeBuyItNow());
             EXPECT_FALSE(s.searchFilter()->includeAuctions());
         }},
        {"filters", "http://www.ebay.com/sch/i.html?_nkw=x&LH_FS=1&LH_TitleDesc=1&LH_LPickup=1&LH_ItemCondition=2",
         [](const RZCSearchRequest& s) {
             // Four switches in one address, to show that they do not disturb each other.
             // Condition 2 sets used and leaves new off.
             EXPECT_TRUE(s.searchFilter()->freeShippingOnly());
             EXPECT_TRUE(s.searchFilter()->localPickupOnly());
             EXPECT_TRUE(s.searchInDescription());
             EXPECT_TRUE(s.conditionFilter()->isUsed());
             EXPECT_FALSE(s.conditionFilter()->isNew());
         }},
        {"completed listings by host", "http://completed.shop.ebay.com/i.html?_nkw=x",
         [](const RZCSearchRequest& s) { EXPECT_TRUE(s.searchFilter()->completedListingsOnly()); }},
        {"proximity", "http://www.ebay.com/sch/i.html?_nkw=x&_fpos=SW1A+1AA&_fspt=1&_sadis=25",
         [](const RZCSearchRequest& s) {
             // The plus sign stands for a space in a query value, so SW1A+1AA is read as "SW1A
             // 1AA".
             EXPECT_EQ(s.locatedPostalCode(), "SW1A 1AA");
             EXPECT_EQ(s.maxDistance(), 25);
         }},
        {"the postal-code placeholder", "http://www.ebay.com/sch/i.html?_nkw=x&_fpos=Zip+code&_fspt=1&_sadis=25",
         [](const RZCSearchRequest& s) { EXPECT_TRUE(s.locatedPostalCode().isEmpty()); }},
        {"keywords with + and %2B", "http://www.ebay.com/sch/i.html?_nkw=lamp+shade%2Bbase",
         [](const RZCSearchRequest& s) {
             // The plus must become a space before %2B is decoded to a plus. In the other order
             // both would end as spaces, giving "lamp shade base". With no entry name, the title
             // is taken from the keywords.
             EXPECT_EQ(s.title(), "lamp shade+base");
             EXPECT_EQ(s.query(), "lamp shade+base");
         }},
        {"sort newly listed", "http://www.ebay.com/sch/i.html?_nkw=x&_sop=10",
         [](const RZCSearchRequest& s) { EXPECT_EQ(s.resultOrder(), 1); }},
        {"sort highest total", "http://www.ebay.com/sch/i.html?_nkw=x&_sop=16",
         [](const RZCSearchRequest& s) { EXPECT_EQ(s.resultOrder(), 3); }},
        {"unknown sort", "http://www.ebay.com/sch/i.html?_nkw=x&_sop=99",
         [&](const RZCSearchRequest& s) { EXPECT_EQ(s.resultOrder(), fresh->resultOrder()); }},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RZCSearchRequestPtr search = RZCResponseDecoder::parseRequestFromSearchQuery(QString::fromLatin1(c.address));
        // Stops here on a null search, because the check below dereferences it.
        ASSERT_TRUE(search);
        c.check(*search);
    }
}

TEST_F(FavoriteSearchImportTest, AddressesThatCannotBeTakenOverGiveNoSearch)
{
    struct Row
    {
        const char* address;
        // Whether the refusal has to leave a message in the log.
        bool logged;
    };
    // The first two rows are eBay addresses that cannot be turned into a search, and they are
    // logged. A foreign host, text that is no address and an empty string give null in silence.
    const Row rows[] = {
        {"http://shop.ebay.com/SomeSeller/625/m.html?_nkw=x", true},
        {"http://www.ebay.com/sch/i.html", true},
        {"http://www.example.com/sch/i.html?_nkw=x", false},
        {"not an address", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        RZCSearchRequestPtr search;
        // The search is assigned inside the captured call, so its result and its log text come
        // from the same single parse.
        const std::string log =
            loggedBy([&] { search = RZCResponseDecoder::parseRequestFromSearchQuery(QString::fromLatin1(row.address)); });
        EXPECT_FALSE(search);
        EXPECT_EQ(log.find("Could not parse favorite search query") != std::string::npos, row.logged) << log;
    }
}

TEST_F(FavoriteSearchImportTest, TheEntrysNameWinsAndTheSameAddressIsImportedOnce)
{
    int notices = 0;
    // Kept in a local variable for the length of the test, as the callback writes to the local
    // counter.
    const qv::Observation observation = qv::NotificationCenter::defaultCenter().observe(
        kRZCSearchStorageDidChangeNotification, nullptr, [&](const qv::Notification&) { ++notices; });
    const QString address = "http://www.ebay.com/sch/i.html?_nkw=lamp+shade&_sop=10";
    // Two My eBay answers listing the same saved search.
    RZCResponseDecoder::processFavoriteSearches({favorite("Lamps", address)});
    // "Lamps" comes a second time with the same address and "Mugs" is new, so this call must add
    // one search, not two.
    RZCResponseDecoder::processFavoriteSearches({favorite("Lamps", address), favorite("Mugs", "http://www.ebay.com/sch/i.html?_nkw=mug")});

    const QList<RZCSearchRequestPtr> searches = storage()->allSearches();
    ASSERT_EQ(searches.size(), 2);
    // Three entries were processed, but the repeat neither adds a search nor posts a notice.
    EXPECT_EQ(notices, 2);
    // The title comes from the entry, while the query "lamp shade" still comes from _nkw in the
    // address.
    EXPECT_EQ(searches[0]->title(), "Lamps");
    EXPECT_EQ(searches[0]->query(), "lamp shade");
    // The address is kept unchanged on the search, not rebuilt from the parsed fields.
    EXPECT_EQ(searches[0]->favoriteSearchQueryURL(), address);
    EXPECT_EQ(searches[0]->resultOrder(), 1);
    EXPECT_EQ(searches[1]->title(), "Mugs");
}

TEST_F(FavoriteSearchImportTest, TheEntrysSortAndPostalCodeOverrideTheAddress)
{
    struct Row
    {
        const char* sort;
        const char* direction;
        qint64 order; // -1: the address's order stays, logged
    };
    // Field and direction count only as a pair: PricePlusShipping gives 2 ascending and 3
    // descending, while EndTime is known ascending only and CurrentBid descending only.
    const Row rows[] = {
        {"BestMatch", "Ascending", 6},      {"EndTime", "Ascending", 0},       {"StartDate", "Descending", 1},
        {"PricePlusShipping", "Ascending", 2}, {"PricePlusShipping", "Descending", 3},
        {"CurrentBid", "Descending", 4},    {"Distance", "Ascending", 5},      {"EndTime", "Descending", -1},
        {"CurrentBid", "Ascending", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sort) + "/" + row.direction);
        // The address brings its own order (_sop=10, which is 1) and postal code 10001, so that an
        // override can be told from a value that was there before.
        auto entry = favorite("Named", "http://www.ebay.com/sch/i.html?_nkw=x&_sop=10&_fpos=10001");
        entry->setItemSort(QString::fromLatin1(row.sort));
        entry->setSortOrder(QString::fromLatin1(row.direction));
        entry->setPostalCode("90210");
        entry->setQueryKeywords("own keywords");
        const RZCSearchRequestPtr search = RZCResponseDecoder::parseRequestFromSearchQuery(entry->searchQuery());
        ASSERT_TRUE(search);
        const std::string log = loggedBy([&] { RZCResponseDecoder::setOptionsInRequest(*search, *entry); });
        // For a refused pair the 1 from the address must remain. StartDate descending is also 1,
        // so in that row only the empty log shows that the pair was accepted.
        EXPECT_EQ(search->resultOrder(), row.order < 0 ? 1 : row.order);
        // Exactly one message for a refused pair and none for an accepted one.
        EXPECT_EQ(occurrences(log, "Could not set sort order for"), row.order < 0 ? 1u : 0u) << log;
        EXPECT_EQ(search->locatedPostalCode(), "90210");
        EXPECT_EQ(search->query(), "own keywords");
    }

    // Without both sort fields the address's order and postal code stay.
    auto entry = favorite("Named", "http://www.ebay.com/sch/i.html?_nkw=x&_sop=10&_fpos=10001");
    // With "Ascending" this would give order 6, as in the table. Without a direction it is not
    // applied, and the 1 from the address remains.
    entry->setItemSort("BestMatch");
    // The placeholder text, which must not replace the real 10001 from the address.
    entry->setPostalCode("Zip code");
    const RZCSearchRequestPtr search = RZCResponseDecoder::parseRequestFromSearchQuery(entry->searchQuery());
    ASSERT_TRUE(search);
    RZCResponseDecoder::setOptionsInRequest(*search, *entry);
    EXPECT_EQ(search->resultOrder(), 1);
    EXPECT_EQ(search->locatedPostalCode(), "10001");
}

TEST_F(FavoriteSearchImportTest, TheStorageWorksOnTheMainThreadOnly)
{
    // A null search is a programming error and throws; it is not skipped quietly.
    EXPECT_THROW(storage()->addSearch(nullptr), std::logic_error);
    const RZCSearchRequestPtr search = RZCSearchRequest::searchRequest();
    storage()->addSearch(search);
    // Added twice, deleted once: the storage must be empty afterwards, so the repeat may not leave
    // a second entry behind.
    storage()->addSearch(search);
    storage()->deleteSearch(search);
    EXPECT_TRUE(storage()->allSearches().isEmpty());
    // std::launch::async forces a new thread. A deferred call would run inside get() on the main
    // thread, and nothing would throw.
    auto offMain = std::async(std::launch::async, [&] {
        try {
            storage()->allSearches();
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        // Reached only if nothing was thrown; the empty text then fails the comparison below.
        return std::string();
    });
    EXPECT_EQ(offMain.get(), "Must be on main thread");
}

} // namespace
