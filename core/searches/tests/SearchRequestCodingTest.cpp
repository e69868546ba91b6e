// The coding of a saved search: keys, order and kinds in both archives,
// reading defaults, and archives whose values are of the wrong kind.
#include "SearchTestSupport.h"

#include <platform/VariantSet.h>
#include <testing/TempHome.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <limits>
#include <map>
#include <set>

using searchtest::jsonRoundTrip;
using searchtest::keyedRoundTrip;
using searchtest::loggedBy;
using searchtest::raw;

namespace {

using Calls = std::vector<std::pair<std::string, std::string>>;

// Every coded field set.
RZCSearchRequestPtr filledSearch()
{
    // The coding tests share this search, so a field added to the coding needs a value here as
    // well. Left empty, it would be recorded as "absent" instead of "object", and the round trip
    // would compare nothing but defaults.
    auto search = RZCSearchRequest::searchRequest();
    search->setQuery("leica m");
    search->setSearchRequestID("7D2C1E64-5C34-4E0B-9B8F-2D5E0A1B3C4D");
    search->setCategoryIDString("625");
    search->setSearchInDescription(true);
    search->setLastSelectedAuctionIDs({"110011", "220022"});
    search->setMaxDistance(25);
    search->setLocatedPostalCode("10115");
    // A fractional and a whole price are used together, so the two values enter with different
    // number types. The comparison helper therefore converts them to double.
    search->setMaxPrice(250.5);
    search->setMinPrice(10);
    // The aspect values go in as lists, yet they are archived as sets, which the keyed and the
    // JSON test check from the outside.
    search->setAspectSets({{"Brand", QStringList{"Leica", "Zeiss"}}, {"Mount", QStringList{"M"}}});
    auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    filter->setIncludeAuctions(true);
    filter->setIncludeBuyItNow(true);
    // Seller mode 2 and location mode 1 together with both item types give the packed word
    // 0x30C00, the number that the archive tests look for.
    filter->setExcludeSellers(2);
    filter->setListedInLocatedInAvailableTo(1);
    filter->setSellers({"alice", "bob"});
    filter->setListedInGlobalID("EBAY-DE");
    search->setSearchFilter(filter);
    search->setResultOrder(2);
    search->setConditionFilter(std::make_shared<RZCConditionFilter>(0x21));
    search->setMinBidCount(1);
    search->setMaxBidCount(9);
    search->setCountryCode("DE");
    search->setTimeRemainingMode(1);
    search->setSecondsRemaining(7200);
    search->setTimeRemainingOnly(true);
    search->setTitle("Leica lenses");
    search->setIdentifier("ident-1");
    search->setFavoriteSearchQueryURL("https://www.ebay.de/sch/i.html?_nkw=leica");
    search->setSiteID(77);
    search->setMaxItemCount(300);
    // Nested on purpose, a list of maps with a text and a number, so the archives have to carry
    // more than a flat dictionary.
    search->setCachedAspects({{"Brand", QVariantList{QVariantMap{{"valueName", "Leica"}, {"count", 12}}}}});
    return search;
}

// The assertions in here return from this helper alone, so a caller continues after a fatal
// failure. The written search must have a condition filter, since its pointer is used without a
// check.
void expectSameCodedValues(const RZCSearchRequest& read, const RZCSearchRequest& written)
{
    EXPECT_EQ(read.query(), written.query());
    EXPECT_EQ(read.searchRequestID(), written.searchRequestID());
    EXPECT_EQ(read.categoryIDString(), written.categoryIDString());
    EXPECT_EQ(read.searchInDescription(), written.searchInDescription());
    EXPECT_EQ(read.lastSelectedAuctionIDs(), written.lastSelectedAuctionIDs());
    EXPECT_EQ(read.maxDistance(), written.maxDistance());
    EXPECT_EQ(read.locatedPostalCode(), written.locatedPostalCode());
    EXPECT_EQ(read.maxPrice().toDouble(), written.maxPrice().toDouble());
    EXPECT_EQ(read.minPrice().toDouble(), written.minPrice().toDouble());
    EXPECT_EQ(read.priceRangeCurrencyCode(), written.priceRangeCurrencyCode());
    EXPECT_EQ(read.aspectSets(), written.aspectSets());
    ASSERT_TRUE(read.searchFilter());
    // The search hands out its filter as the base class, but the seller site and the packed word
    // are compared on the advanced one. The cast also proves that both sides hold that class.
    const auto filter = std::dynamic_pointer_cast<RZCAdvancedSearchFilter>(read.searchFilter());
    const auto writtenFilter = std::dynamic_pointer_cast<RZCAdvancedSearchFilter>(written.searchFilter());
    ASSERT_TRUE(filter && writtenFilter);
    EXPECT_EQ(filter->bools(), writtenFilter->bools());
    EXPECT_EQ(filter->sellers(), writtenFilter->sellers());
    EXPECT_EQ(filter->listedInGlobalID(), writtenFilter->listedInGlobalID());
    EXPECT_EQ(read.resultOrder(), written.resultOrder());
    ASSERT_TRUE(read.conditionFilter());
    EXPECT_EQ(read.conditionFilter()->hash(), written.conditionFilter()->hash());
    // The optional numbers are variants whose inner type may differ between written and read, so
    // they are compared as 64-bit values.
    EXPECT_EQ(read.minBidCount().toLongLong(), written.minBidCount().toLongLong());
    EXPECT_EQ(read.maxBidCount().toLongLong(), written.maxBidCount().toLongLong());
    EXPECT_EQ(read.countryCode(), written.countryCode());
    EXPECT_EQ(read.timeRemainingMode().toLongLong(), written.timeRemainingMode().toLongLong());
    EXPECT_EQ(read.secondsRemaining().toLongLong(), written.secondsRemaining().toLongLong());
    EXPECT_EQ(read.timeRemainingOnly(), written.timeRemainingOnly());
    EXPECT_EQ(read.title(), written.title());
    EXPECT_EQ(read.identifier(), written.identifier());
    EXPECT_EQ(read.favoriteSearchQueryURL(), written.favoriteSearchQueryURL());
    EXPECT_EQ(read.siteID(), written.siteID());
    EXPECT_EQ(read.maxItemCount(), written.maxItemCount());
    // As JSON text the nested values are compared by content: a count of 12 prints alike whether
    // it is held as int or as a 64-bit number.
    EXPECT_EQ(QJsonDocument::fromVariant(read.cachedAspects()).toJson(),
              QJsonDocument::fromVariant(written.cachedAspects()).toJson());
}

// plist_t is a void pointer, so the owning pointer needs its own deleter. plist_free() releases
// the whole tree, which is why just the root is owned and the nodes taken from it are borrowed.
struct PlistFree
{
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Maps the keys of a dictionary to its nodes. The nodes still belong to the tree, so the map may
// be used only while the root is alive; the key texts are copied and don't depend on it.
std::map<std::string, plist_t> entriesOf(plist_t dict)
{
    std::map<std::string, plist_t> out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    // The end of the dictionary shows as a missing key, not as a return value, so the loop leaves
    // from the middle.
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key)
            break;
        out[key] = value;
        // libplist hands over an allocated copy of the key. The map has made its own string by
        // now, so this one can be released.
        free(key);
    }
    // The iterator is an allocation of its own and isn't released along with the tree.
    free(it);
    return out;
}

// Follows a reference in a keyed archive: objects sit in one flat array, and a UID node holds an
// index into it. The result is a borrowed node of the same tree.
plist_t objectAt(plist_t objects, plist_t uidNode)
{
    uint64_t uid = 0;
    plist_get_uid_val(uidNode, &uid);
    return plist_array_get_item(objects, uint32_t(uid));
}

// An object refers to its class description by UID, and that description carries the name, so two
// steps are needed. A missing name gives an empty string, which then fails the comparison instead
// of crashing.
std::string className(plist_t objects, plist_t object)
{
    plist_t cls = objectAt(objects, plist_dict_get_item(object, "$class"));
    char* name = nullptr;
    plist_get_string_val(plist_dict_get_item(cls, "$classname"), &name);
    std::string out = name ? name : "";
    free(name);
    return out;
}

} // namespace

TEST(SearchRequestCoding, KeysInOrderWithTheirKinds)
{
    // The calls are compared as a sequence, so a changed order fails as much as a changed key.
    // "bool" and "integer" stand for values written directly, "object" for those that go through
    // encodeObject.
    const Calls all = {
        {"query", "object"},
        {"searchRequestID", "object"},
        {"categoryIDString", "object"},
        {"searchInDescription", "bool"},
        {"lastSelectedAuctionIDs", "object"},
        {"maxDistance", "integer"},
        {"locatedPostalCode", "object"},
        {"maxPrice", "object"},
        {"minPrice", "object"},
        {"customPriceRangeCurrencyCode", "object"},
        {"aspectSets", "object"},
        {"searchFilter", "object"},
        {"resultOrder", "integer"},
        {"conditionFilter", "object"},
        {"minBidCount", "object"},
        {"maxBidCount", "object"},
        {"countryCode", "object"},
        {"timeRemainingMode", "object"},
        {"secondsRemaining", "object"},
        {"timeRemainingOnly", "bool"},
        {"title", "object"},
        {"identifier", "object"},
        {"favoriteSearchQueryURL", "object"},
        {"siteID", "integer"},
        {"maxItemCount", "integer"},
        {"cachedAspects", "object"},
    };
    searchtest::RecordingCoder filled;
    filledSearch()->encodeWithCoder(filled);
    EXPECT_EQ(filled.calls, all);

    // A new search writes the same keys, its empty values as absent.
    searchtest::RecordingCoder fresh;
    RZCSearchRequest().encodeWithCoder(fresh);
    // The expectation for a new search is derived from the full list, so the order stays tied to
    // one place. For example, "title" turns into "absent", while "siteID" stays "integer", because
    // plain numbers and booleans are written even at their defaults.
    Calls expected = all;
    // The keys excepted in the condition already hold a value in a new search, so they remain
    // objects.
    for (auto& [key, kind] : expected)
        if (kind == "object" && key != "searchRequestID" && key != "aspectSets" && key != "searchFilter" &&
            key != "conditionFilter" && key != "countryCode" && key != "customPriceRangeCurrencyCode")
            kind = "absent";
    EXPECT_EQ(fresh.calls, expected);
}

// Reads the archive with an independent parser, so an error that the archiver and the unarchiver
// have in common can't hide as it could in a round trip.
TEST(SearchRequestCoding, TheKeyedFileAsLibplistReadsIt)
{
    qv::test::TempHome home;
    const QString path = home.path() + "/SavedSearch.data";
    ASSERT_TRUE(qv::KeyedArchiver::archiveRootObjectToFile(qv::objectVariant(filledSearch()), path));
    const QByteArray data = searchtest::readFile(path);
    plist_t parsed = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
    // The tree is owned before the first assertion, so an early return from the test still
    // releases it.
    const Plist root(parsed);
    ASSERT_TRUE(root);
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    // The "$top" entry holds no object itself but a reference under "root", which has to be looked
    // up in the object array.
    plist_t search = objectAt(objects, plist_dict_get_item(plist_dict_get_item(root.get(), "$top"), "root"));
    // The steps below read this node as a dictionary, so the test must stop here if it is
    // something else.
    ASSERT_EQ(plist_get_node_type(search), PLIST_DICT);
    EXPECT_EQ(className(objects, search), "RZCSearchRequest");

    // Booleans and integers are stored inline in the object's dictionary, whereas objects appear
    // as UID references. Even the prices and bid counts are references, since they are optional
    // and coded as number objects.
    const std::map<std::string, plist_type> kinds = {
        {"query", PLIST_UID},
        {"searchRequestID", PLIST_UID},
        {"categoryIDString", PLIST_UID},
        {"searchInDescription", PLIST_BOOLEAN},
        {"lastSelectedAuctionIDs", PLIST_UID},
        {"maxDistance", PLIST_UINT},
        {"locatedPostalCode", PLIST_UID},
        {"maxPrice", PLIST_UID},
        {"minPrice", PLIST_UID},
        {"customPriceRangeCurrencyCode", PLIST_UID},
        {"aspectSets", PLIST_UID},
        {"searchFilter", PLIST_UID},
        {"resultOrder", PLIST_UINT},
        {"conditionFilter", PLIST_UID},
        {"minBidCount", PLIST_UID},
        {"maxBidCount", PLIST_UID},
        {"countryCode", PLIST_UID},
        {"timeRemainingMode", PLIST_UID},
        {"secondsRemaining", PLIST_UID},
        {"timeRemainingOnly", PLIST_BOOLEAN},
        {"title", PLIST_UID},
        {"identifier", PLIST_UID},
        {"favoriteSearchQueryURL", PLIST_UID},
        {"siteID", PLIST_UINT},
        {"maxItemCount", PLIST_UINT},
        {"cachedAspects", PLIST_UID},
        {"$class", PLIST_UID},
    };
    const auto entries = entriesOf(search);
    // Equal sizes together with the lookup of each expected key rule out extra entries. Without
    // the size check an unexpected key would pass unnoticed.
    ASSERT_EQ(entries.size(), kinds.size());
    for (const auto& [key, kind] : kinds) {
        SCOPED_TRACE(key);
        // Must be fatal, because at() throws for a missing key.
        ASSERT_TRUE(entries.count(key));
        EXPECT_EQ(plist_get_node_type(entries.at(key)), kind);
    }
    uint64_t distance = 0;
    plist_get_uint_val(entries.at("maxDistance"), &distance);
    EXPECT_EQ(distance, 25u);

    // The filter: the packed word as a number object, the sellers as text,
    // and its class chain.
    plist_t filter = objectAt(objects, entries.at("searchFilter"));
    EXPECT_EQ(className(objects, filter), "RZCAdvancedSearchFilter");
    const auto filterEntries = entriesOf(filter);
    EXPECT_EQ(filterEntries.size(), 4u); // bools, sellers, listedInGlobalID, $class
    uint64_t bools = 0;
    // Unlike the distance above, the word is a number object, so its entry is a reference and has
    // to be resolved before the number can be read.
    plist_get_uint_val(objectAt(objects, filterEntries.at("bools")), &bools);
    EXPECT_EQ(bools, 0x30C00u);
    char* sellers = nullptr;
    plist_get_string_val(objectAt(objects, filterEntries.at("sellers")), &sellers);
    // The list of two sellers has become one text joined with a space, the same form that the
    // reading side splits again.
    EXPECT_STREQ(sellers, "alice bob");
    free(sellers);
    plist_t classes =
        plist_dict_get_item(objectAt(objects, plist_dict_get_item(filter, "$class")), "$classes");
    // The chain runs from the object's own class towards its bases, so index 1 is the direct base.
    // The fatal check on the size protects that access.
    ASSERT_EQ(plist_array_get_size(classes), 3u);
    char* base = nullptr;
    plist_get_string_val(plist_array_get_item(classes, 1), &base);
    EXPECT_STREQ(base, "RZCSearchFilter");
    free(base);
    // The aspect values are sets.
    plist_t aspects = objectAt(objects, entries.at("aspectSets"));
    EXPECT_EQ(className(objects, aspects), "NSDictionary");
    // A keyed dictionary keeps its values in the "NS.objects" array, again as references. Index 0
    // is enough here, since both aspects were given in the same form.
    plist_t firstSet = objectAt(objects, plist_array_get_item(plist_dict_get_item(aspects, "NS.objects"), 0));
    EXPECT_EQ(className(objects, firstSet), "NSSet");
}

// The JSON form puts the kind of an object value into its key, such as _str_, _num_ or _arr_, and
// uses the class name for coded objects. Booleans and integers written directly keep the bare key.
TEST(SearchRequestCoding, TheJSONText)
{
    const QJsonObject root =
        QJsonDocument::fromJson(MVJSONArchiver::archivedDataWithRootObject(qv::objectVariant(filledSearch())))
            .object();
    ASSERT_TRUE(root.value("_RZCSearchRequest_root").isObject());
    const QJsonObject search = root.value("_RZCSearchRequest_root").toObject();
    // Compared as a set because QJsonObject doesn't keep the order of insertion; the order of the
    // calls is covered by the recording coder.
    const std::set<QString> expected = {
        "_str_query",
        "_str_searchRequestID",
        "_str_categoryIDString",
        "searchInDescription",
        "_arr_lastSelectedAuctionIDs",
        "maxDistance",
        "_str_locatedPostalCode",
        "_num_maxPrice",
        "_num_minPrice",
        "_str_customPriceRangeCurrencyCode",
        "_dict_aspectSets",
        "_RZCAdvancedSearchFilter_searchFilter",
        "resultOrder",
        "_RZCConditionFilter_conditionFilter",
        "_num_minBidCount",
        "_num_maxBidCount",
        "_str_countryCode",
        "_num_timeRemainingMode",
        "_num_secondsRemaining",
        "timeRemainingOnly",
        "_str_title",
        "_str_identifier",
        "_str_favoriteSearchQueryURL",
        "siteID",
        "maxItemCount",
        "_dict_cachedAspects",
    };
    const QStringList keys = search.keys();
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()), expected);
    EXPECT_TRUE(search.value("searchInDescription").isBool());
    EXPECT_EQ(search.value("maxDistance").toInteger(), 25);
    EXPECT_EQ(search.value("siteID").toInteger(), 77);
    EXPECT_EQ(search.value("_num_maxPrice").toDouble(), 250.5);
    // The prefix also applies inside a dictionary, and it is what lets the reader tell a set from
    // a list, a difference JSON itself doesn't have.
    EXPECT_TRUE(search.value("_dict_aspectSets").toObject().value("_set_Brand").isObject());
    const QJsonObject filter = search.value("_RZCAdvancedSearchFilter_searchFilter").toObject();
    // The same packed word as in the keyed file, as a JSON number: 0x30C00 is 199680.
    EXPECT_EQ(filter.value("_num_bools").toInteger(), 0x30C00);
    EXPECT_EQ(filter.value("_str_sellers").toString(), "alice bob");
    EXPECT_EQ(search.value("_RZCConditionFilter_conditionFilter").toObject().value("_num_hash").toInteger(),
              0x21);
}

TEST(SearchRequestCoding, RoundTripsThroughBothArchives)
{
    const auto written = filledSearch();
    for (const auto& [name, read] : {std::pair{"keyed", keyedRoundTrip(qv::objectVariant(written))},
                                     std::pair{"json", jsonRoundTrip(qv::objectVariant(written))}}) {
        SCOPED_TRACE(name);
        const auto search = qv::objectCast<RZCSearchRequest>(read);
        // Fatal, since the search is dereferenced in the next step.
        ASSERT_TRUE(search);
        expectSameCodedValues(*search, *written);
        // The unread count and the currency names are not among the coded keys, so a search that
        // was read back starts with zero and an empty list.
        EXPECT_EQ(search->unreadCount(), 0u);
        EXPECT_TRUE(search->currencyNames().isEmpty());
    }
}

// Reading doesn't begin with the defaults of a new search. A key missing from the archive leaves
// the field empty, apart from the ID and the filter, which a search needs.
TEST(SearchRequestCoding, ReadingStartsFromAnEmptySearch)
{
    const auto read =
        qv::objectCast<RZCSearchRequest>(keyedRoundTrip(raw("RZCSearchRequest", [](qv::Coder& c) {
            c.encodeObject("only a title", "title");
            c.encodeInteger(6, "resultOrder");
        })));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), "only a title");
    // No ID was stored, so one is generated; 36 is the length of a UUID text with its four hyphens
    // and no braces.
    EXPECT_EQ(read->searchRequestID().size(), 36);
    EXPECT_TRUE(read->aspectSets().isEmpty());
    ASSERT_TRUE(read->searchFilter());
    EXPECT_EQ(read->searchFilter()->className(), "RZCSearchFilter");
    // A new search has location mode 1, as the registration test shows, so the 0 proves that the
    // new search's filter was not taken over.
    EXPECT_EQ(read->searchFilter()->listedInLocatedInAvailableTo(), 0);
    // Null here, although a new search writes a condition filter. Code that uses a search read
    // from an archive has to check this pointer.
    EXPECT_FALSE(read->conditionFilter());
    EXPECT_TRUE(read->countryCode().isNull());
    EXPECT_TRUE(read->priceRangeCurrencyCode().isNull());
    EXPECT_EQ(read->siteID(), 0);
    // No country counts as any country.
    EXPECT_FALSE(read->isRefined());
}

// A wrong kind must cost no more than the one field: the value is dropped, the log names its key,
// and the rest of the search is still read.
TEST(SearchRequestCoding, ValuesOfTheWrongKindReadAsAbsent)
{
    // This test calls the unarchiver directly, and that reads registered classes only, so the
    // registration has to come first.
    RZCRegisterSearchArchiveClasses();
    // The prefixes state a kind that doesn't fit the field, for instance a number for the title.
    // The ID and the site are correct and show that reading goes on around the bad entries.
    const QByteArray blob = R"({"_RZCSearchRequest_root": {
        "_str_searchRequestID": "ID-1",
        "_arr_aspectSets": {"_str_000000": "Brand"},
        "_num_title": 5,
        "_str_searchFilter": "not a filter",
        "_str_conditionFilter": "not a filter",
        "_str_maxPrice": "12.50",
        "_str_minPrice": "cheap",
        "_str_lastSelectedAuctionIDs": "110011",
        "_num_countryCode": 49,
        "_dict_cachedAspects": {"_str_Brand": "Leica", "_arr_Mount": {"_dict_000000": {"_str_valueName": "M"}}},
        "siteID": 77
    }})";
    RZCSearchRequestPtr search;
    const std::string log = loggedBy(
        [&] { search = qv::objectCast<RZCSearchRequest>(MVJSONUnarchiver::unarchiveObjectWithData(blob)); });
    ASSERT_TRUE(search);
    EXPECT_EQ(search->searchRequestID(), "ID-1");
    EXPECT_TRUE(search->aspectSets().isEmpty());
    EXPECT_TRUE(search->title().isNull());
    ASSERT_TRUE(search->searchFilter());
    // A filter of the wrong kind is treated like a missing one, so the search gets an empty plain
    // filter and not a null pointer.
    EXPECT_EQ(search->searchFilter()->className(), "RZCSearchFilter");
    EXPECT_FALSE(search->conditionFilter());
    EXPECT_EQ(search->maxPrice().toDouble(), 12.5); // text prices of older files
    // Text is accepted as a price only if it is a number: "12.50" became 12.5 above, while "cheap"
    // leaves the price unset rather than at 0.
    EXPECT_FALSE(search->minPrice().isValid());
    EXPECT_TRUE(search->lastSelectedAuctionIDs().isEmpty());
    EXPECT_TRUE(search->countryCode().isNull());
    // Cached aspects are checked entry by entry: the text under Brand is dropped, and the list
    // under Mount survives.
    EXPECT_EQ(search->cachedAspects().keys(), QStringList{"Mount"});
    EXPECT_EQ(search->siteID(), 77);
    // The maximum price is left out of this list because its text was converted; the keys listed
    // here had a value refused.
    for (const char* key :
         {"\"aspectSets\"", "\"title\"", "\"searchFilter\"", "\"conditionFilter\"", "\"minPrice\"",
          "\"lastSelectedAuctionIDs\"", "\"countryCode\"", "cachedAspects entry Brand"})
        EXPECT_NE(log.find(key), std::string::npos) << key << "\n" << log;

    // The search saves again, in both forms.
    EXPECT_FALSE(MVJSONArchiver::archivedDataWithRootObject(qv::objectVariant(search)).isEmpty());
    // Dropping the bad values must leave nothing behind that the archivers can't write.
    EXPECT_FALSE(qv::KeyedArchiver::archivedDataWithRootObject(qv::objectVariant(search)).isEmpty());
}

// Three kinds of damage in one dictionary: a set with a number in it loses just the number, a list
// becomes a set and so loses its duplicate, and a bare text removes the whole entry.
TEST(SearchRequestCoding, AspectValuesKeepOnlyTexts)
{
    const auto read =
        qv::objectCast<RZCSearchRequest>(keyedRoundTrip(raw("RZCSearchRequest", [](qv::Coder& c) {
            c.encodeObject(QVariantMap{{"Brand", qv::variantSet({QString("Leica"), qint64(7)})},
                                       {"Mount", QVariantList{QString("M"), QString("M")}},
                                       {"Broken", QString("text")}},
                           "aspectSets");
        })));
    ASSERT_TRUE(read);
    const QVariantMap aspects = read->aspectSets();
    EXPECT_EQ(aspects.keys(), (QStringList{"Brand", "Mount"}));
    EXPECT_EQ(aspects.value("Brand").value<qv::VariantSet>(), qv::VariantSet({QString("Leica")}));
    EXPECT_EQ(aspects.value("Mount").value<qv::VariantSet>(), qv::VariantSet({QString("M")}));
}

// The distance has to fit into a non-negative 32-bit number. A value outside that range becomes 0
// and is not clamped to the nearest limit, so 2147483648 doesn't turn into 2147483647.
TEST(SearchRequestCoding, DistanceIsReadAsSixtyFourBitsWithinTheServicesRange)
{
    const struct
    {
        qint64 stored;
        qint64 read;
    } rows[] = {
        {25, 25},
        {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max()},
        {qint64(std::numeric_limits<qint32>::max()) + 1, 0},
        {qint64(1) << 32 | 25, 0}, // read as 32 bits it would have been 25
        {-1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        // A local copy that the encoding lambda captures by value, so the lambda doesn't depend on
        // the row.
        const qint64 stored = row.stored;
        RZCSearchRequestPtr read;
        const std::string log = loggedBy([&] {
            read = qv::objectCast<RZCSearchRequest>(keyedRoundTrip(
                raw("RZCSearchRequest", [stored](qv::Coder& c) { c.encodeInt64(stored, "maxDistance"); })));
        });
        ASSERT_TRUE(read);
        EXPECT_EQ(read->maxDistance(), row.read);
        // Ties the log to the result in both directions: a replaced value must be reported, and a
        // value read unchanged must not be.
        EXPECT_EQ(log.find("out of range") != std::string::npos, row.read != row.stored) << log;
    }
}

TEST(SearchRequestCoding, TheRegistrationFunction)
{
    RZCSearchRequest unused; // links the classes' sources
    RZCRegisterSearchArchiveClasses();
    // The second call shows that registering twice does no harm, which matters because several
    // callers may register without knowing of each other.
    RZCRegisterSearchArchiveClasses();
    for (const char* name :
         {"RZCSearchRequest", "RZCSearchFilter", "RZCAdvancedSearchFilter", "RZCConditionFilter"}) {
        // Both unarchivers keep their own list of classes, so each name has to be present in both.
        SCOPED_TRACE(name);
        EXPECT_TRUE(qv::KeyedUnarchiver::isClassRegistered(name));
        EXPECT_TRUE(MVJSONUnarchiver::isClassRegistered(name));
    }
    // Other classes stay off the cloud's allow-list.
    EXPECT_FALSE(MVJSONUnarchiver::isClassRegistered("RZCError"));
    EXPECT_FALSE(MVJSONUnarchiver::isClassRegistered("RZCSearchRequestManager"));

    // A search whose keyed archive holds a plain filter reads an advanced one.
    auto search = RZCSearchRequest::searchRequest();
    const auto read = qv::objectCast<RZCSearchRequest>(keyedRoundTrip(qv::objectVariant(search)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->searchFilter()->className(), "RZCAdvancedSearchFilter");
    // The location mode of the new search, 1, has to survive the change of class, and with it the
    // packed word the mode is part of.
    EXPECT_EQ(read->searchFilter()->listedInLocatedInAvailableTo(), 1);
    const auto viaJSON = qv::objectCast<RZCSearchRequest>(jsonRoundTrip(qv::objectVariant(search)));
    ASSERT_TRUE(viaJSON);
    // The change of class belongs to the keyed archive alone: through JSON the same search keeps
    // its plain filter.
    EXPECT_EQ(viaJSON->searchFilter()->className(), "RZCSearchFilter");
}
