// The search filters, the condition filter and the country list.
#include "SearchTestSupport.h"

#include <core/searches/RZCConditionFilter.h>
#include <core/searches/RZCCountryCodeManager.h>
#include <core/searches/RZCSearchFilter.h>

#include <platform/Assert.h>
#include <xml-services/schema/Finding.h>

#include <QLocale>

using searchtest::jsonRoundTrip;
using searchtest::keyedRoundTrip;
using searchtest::loggedBy;
using searchtest::raw;

namespace {

// A null filter and a filter with a null value list both come back as an empty list, so an empty
// result doesn't tell which of the two it was. Where the filter itself must exist, the pointer has
// to be asserted separately, as the 0x60 case of the condition filter does.
QStringList valuesOf(const std::shared_ptr<EFItemFilter>& filter)
{
    QStringList out;
    if (filter && filter->values())
        for (qsizetype i = 0; i < filter->values()->count(); ++i)
            out.append(filter->values()->stringAt(i));
    return out;
}

// The result doubles as a test of the class: a variant that holds a plain filter gives a null
// pointer, which the JSON case further down relies on.
RZCAdvancedSearchFilterPtr asAdvanced(const QVariant& v)
{
    return qv::objectCast<RZCAdvancedSearchFilter>(v);
}

// Runs fn and turns a failed assertion into text that EXPECT_EQ can compare. Only
// qv::AssertionFailure is caught, so an exception of an unrelated type leaves the helper and fails
// the test.
std::string assertionOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const qv::AssertionFailure& e) {
        // The text is copied into the returned string while the exception is still alive; a bare
        // pointer from what() would dangle once the handler ends.
        return e.what();
    }
    // With this marker a missing assertion shows up as a readable mismatch against the expected
    // message.
    return "<no assertion>";
}

} // namespace

// Flags and modes share one packed word. Both archives must bring back the same word and also the
// same values unpacked from it, since a shifted field could go unnoticed if the word alone were
// compared.
TEST(SearchFilter, PackedWordRoundTrip)
{
    auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    filter->setIncludeAuctions(true);
    filter->setIncludeBuyItNow(true);
    filter->setExcludeSellers(RZCSearchFilter::kOnlyListedSellers);
    filter->setListedInLocatedInAvailableTo(RZCSearchFilter::kLocatedIn);
    // The two item type flags make up 0xC00 and the two modes together 0x30000, which add up to
    // 0x30C00.
    EXPECT_EQ(filter->bools(), 0x30C00u);

    // Both round trips are finished before the first pass, because the braces build the complete
    // list first. The trace name then tells which archive a failure belongs to.
    for (const auto& [name, copy] : {std::pair{"keyed", keyedRoundTrip(qv::objectVariant(filter))},
                                     std::pair{"json", jsonRoundTrip(qv::objectVariant(filter))}}) {
        SCOPED_TRACE(name);
        const auto read = asAdvanced(copy);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->bools(), 0x30C00u);
        EXPECT_TRUE(read->includeAuctions());
        EXPECT_TRUE(read->includeBuyItNow());
        EXPECT_FALSE(read->includeClassifiedAds());
        EXPECT_EQ(read->excludeSellers(), 2);
        EXPECT_EQ(read->listedInLocatedInAvailableTo(), 1);
        // The mode bits sit in the same word as the flags, so this checks that no "only" key picks
        // up a bit that belongs to a mode.
        EXPECT_TRUE(read->enabledOnlyKeys().isEmpty());
    }
}

TEST(SearchFilter, EveryFlagHasItsOwnBit)
{
    // The completed listings key is appended by hand because allOnlyKeys() leaves it out, which
    // the display name test confirms.
    for (const QString& key : RZCSearchFilter::allOnlyKeys() + RZCSearchFilter::allItemTypeKeys() +
                                  QStringList{"completedListingsOnly"}) {
        SCOPED_TRACE(key.toStdString());
        // A new filter for each key starts with an empty word, so after one flag is set the whole
        // word must equal that flag's own mask.
        auto filter = std::make_shared<RZCAdvancedSearchFilter>();
        filter->setValueForKey(true, key);
        EXPECT_EQ(filter->bools(), RZCSearchFilter::flagForKey(key));
        const auto read = asAdvanced(keyedRoundTrip(qv::objectVariant(filter)));
        ASSERT_TRUE(read);
        // Asking for the complete key list, not just for the key under test, catches two keys that
        // share a bit: the second name would then appear in the result.
        EXPECT_EQ(read->enabledKeysFromKeys(RZCSearchFilter::allOnlyKeys() +
                                            RZCSearchFilter::allItemTypeKeys() +
                                            QStringList{"completedListingsOnly"}),
                  QStringList{key});
    }
}

TEST(SearchFilter, WorldOfGoodFromTheFormerBit)
{
    // Bit 14 set, bit 7 clear, as an older version wrote it.
    const auto read = asAdvanced(keyedRoundTrip(raw("RZCAdvancedSearchFilter", [](qv::Coder& c) {
        // The word is 0x4000, stored as a number object under the key that the filter itself
        // writes.
        c.encodeObject(QVariant::fromValue(quint64(1u << 14)), "bools");
    })));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->worldOfGoodOnly());
    // The former bit is moved, not merely copied: had 0x4000 stayed set beside the present flag,
    // the word would differ from the bare mask.
    EXPECT_EQ(read->bools(), RZCSearchFilter::WorldOfGoodOnly);
}

// When an archive has no "bools" entry, the number under "hash" supplies the packed word. It uses
// the same layout, so 0x30C00 again yields both item types, seller mode 2 and location mode 1,
// with the two extra flags beside them.
TEST(SearchFilter, HashWithoutBoolsGivesFlagsAndModes)
{
    const auto read = asAdvanced(keyedRoundTrip(raw("RZCAdvancedSearchFilter", [](qv::Coder& c) {
        c.encodeObject(QVariant::fromValue(
                           quint64(0x30C00 | RZCSearchFilter::PaypalOnly | RZCSearchFilter::CharityOnly)),
                       "hash");
        // The sellers are archived as one text with spaces between the names, and reading splits
        // it into a list.
        c.encodeObject("seller1 seller2", "sellers");
        c.encodeObject("EBAY-DE", "listedInGlobalID");
    })));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->includeAuctions());
    EXPECT_TRUE(read->includeBuyItNow());
    EXPECT_TRUE(read->paypalOnly());
    EXPECT_TRUE(read->charityOnly());
    EXPECT_EQ(read->excludeSellers(), 2);
    EXPECT_EQ(read->listedInLocatedInAvailableTo(), 1);
    EXPECT_EQ(read->sellers(), (QStringList{"seller1", "seller2"}));
    EXPECT_EQ(read->listedInGlobalID(), "EBAY-DE");
}

// Reading a plain filter as an advanced one must not lose what the plain class holds: its modes,
// its sellers and its flags.
TEST(SearchFilter, APlainFilterKeepsItsModesAndSellersWhenReadAsAdvanced)
{
    auto plain = std::make_shared<RZCSearchFilter>();
    plain->setExcludeSellers(RZCSearchFilter::kOnlyListedSellers);
    plain->setListedInLocatedInAvailableTo(RZCSearchFilter::kLocatedIn);
    plain->setSellers({"alice", "bob"});
    plain->setFreeShippingOnly(true);
    plain->setIncludeAuctions(true);

    // A copy and a keyed archive both read it as an advanced filter.
    for (const auto& [name, copy] : {std::pair{"copy", qv::objectVariant(plain->copy())},
                                     std::pair{"keyed", keyedRoundTrip(qv::objectVariant(plain))}}) {
        SCOPED_TRACE(name);
        const auto read = asAdvanced(copy);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->excludeSellers(), 2);
        EXPECT_EQ(read->listedInLocatedInAvailableTo(), 1);
        EXPECT_EQ(read->sellers(), (QStringList{"alice", "bob"}));
        EXPECT_TRUE(read->freeShippingOnly());
        EXPECT_TRUE(read->includeAuctions());
        // The exact word is compared so that the change of class can't set an extra bit. Seller
        // mode 2 and location mode 1 contribute 0x30000, and the two flags are added to it.
        EXPECT_EQ(read->bools(),
                  0x30000u | RZCSearchFilter::FreeShippingOnly | RZCSearchFilter::IncludeAuctions);
    }
    // The cloud's archive has no such rule: the filter stays plain.
    const auto viaJSON = qv::objectCast<RZCSearchFilter>(jsonRoundTrip(qv::objectVariant(plain)));
    ASSERT_TRUE(viaJSON);
    EXPECT_EQ(viaJSON->className(), "RZCSearchFilter");
    // The cast to the advanced class gives null here, so code that receives filters from the JSON
    // archive can't count on the advanced type.
    EXPECT_FALSE(asAdvanced(qv::objectVariant(viaJSON)));
    EXPECT_EQ(viaJSON->excludeSellers(), 2);
    EXPECT_EQ(viaJSON->sellers(), (QStringList{"alice", "bob"}));
}

TEST(SearchFilter, TheCopyIsIndependent)
{
    auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    filter->setSellers({"a"});
    filter->setBestOfferOnly(true);
    const auto copy = filter->copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), filter.get());
    // The change is made on the copy and then looked for in the original. It covers both the
    // seller list and the packed word, because either could be shared by mistake.
    copy->setSellers({"b"});
    copy->setFlag(RZCSearchFilter::BestOfferOnly, false);
    EXPECT_EQ(filter->sellers(), QStringList{"a"});
    EXPECT_TRUE(filter->bestOfferOnly());
}

// Text is split at spaces and empty pieces are dropped, so "alice  bob " gives two names in spite
// of the double and the trailing space. Empty, blank and null text give an empty list.
TEST(SearchFilter, SellersAsText)
{
    const struct
    {
        const char* text;
        QStringList sellers;
    } rows[] = {
        {"alice  bob ", {"alice", "bob"}}, {"alice", {"alice"}}, {"", {}}, {"   ", {}}, {nullptr, {}},
    };
    for (const auto& row : rows) {
        // A null row needs a substitute here, since the trace message is built from the text.
        SCOPED_TRACE(row.text ? row.text : "(null)");
        RZCAdvancedSearchFilter filter;
        // Starting with a seller shows that the setter replaces the list: even null text must
        // clear "old" and not leave it in place.
        filter.setSellers({"old"});
        filter.setIncludedSellersString(row.text ? QString::fromLatin1(row.text) : QString());
        EXPECT_EQ(filter.sellers(), row.sellers);
    }
    RZCAdvancedSearchFilter filter;
    EXPECT_EQ(filter.includedSellersString(), "");
    filter.setSellers({"alice", "bob"});
    EXPECT_EQ(filter.includedSellersString(), "alice bob");
}

// Tells which settings count as narrowing a search. Auctions and BuyItNow don't, while classified
// ads do, so the three item types are not treated alike.
TEST(SearchFilter, IsRefined)
{
    const struct
    {
        const char* name;
        std::function<void(RZCSearchFilter&)> set;
        bool refined;
    } rows[] = {
        {"item types only",
         [](RZCSearchFilter& f) { f.setIncludeAuctions(true), f.setIncludeBuyItNow(true); }, false},
        {"classified ads", [](RZCSearchFilter& f) { f.setIncludeClassifiedAds(true); }, true},
        {"paypal", [](RZCSearchFilter& f) { f.setPaypalOnly(true); }, true},
        {"completed", [](RZCSearchFilter& f) { f.setCompletedListingsOnly(true); }, true},
        {"seller mode 1", [](RZCSearchFilter& f) { f.setExcludeSellers(1); }, true},
        {"location mode 1", [](RZCSearchFilter& f) { f.setListedInLocatedInAvailableTo(1); }, true},
        {"mode with high bits only", [](RZCSearchFilter& f) { f.setExcludeSellers(4); }, false},
        {"advanced flags",
         [](RZCSearchFilter& f) {
             // These four flags are set by key through the base class reference, and isRefined()
             // leaves them out although they are stored in the filter.
             f.setValueForKey(true, "bestOfferOnly");
             f.setValueForKey(true, "charityOnly");
             f.setValueForKey(true, "returnsAcceptedOnly");
             f.setValueForKey(true, "excludeImmediatePayment");
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows receive a base class reference, but the object is an advanced filter, so the
        // keys of the last row have a flag to set. On a plain filter they would be refused.
        RZCAdvancedSearchFilter filter;
        row.set(filter);
        EXPECT_EQ(filter.isRefined(), row.refined);
    }
}

// Keys of different groups can be enabled in one call; enabledItemTypeKeys() and enabledOnlyKeys()
// then sort them out again. Modes are reached through the same keyed access, but as numbers and
// not as booleans.
TEST(SearchFilter, KeyedAccess)
{
    RZCAdvancedSearchFilter filter;
    filter.changeKeysToEnabled({"lotsOnly", "includeAuctions", "charityOnly"}, true);
    EXPECT_TRUE(filter.lotsOnly());
    EXPECT_EQ(filter.valueForKey("charityOnly"), QVariant(true));
    filter.setValueForKey(qint64(2), "excludeSellers");
    EXPECT_EQ(filter.valueForKey("excludeSellers").toLongLong(), 2);
    EXPECT_EQ(filter.enabledItemTypeKeys(), QStringList{"includeAuctions"});
    EXPECT_EQ(filter.enabledOnlyKeys(), (QStringList{"lotsOnly", "charityOnly"}));
    // An unknown key is a programming error and asserts. The message carries the class name of the
    // object, here the advanced one.
    EXPECT_EQ(assertionOf([&] { filter.valueForKey("bogus"); }), "RZCAdvancedSearchFilter has no key bogus");

    // A plain filter has no advanced flags: they read NO and stay NO.
    RZCSearchFilter plain;
    // Here the key is known but the class lacks the flag, so the filter logs and ignores the value
    // instead of asserting.
    std::string log = loggedBy([&] { plain.setValueForKey(true, "bestOfferOnly"); });
    EXPECT_EQ(plain.valueForKey("bestOfferOnly"), QVariant(false));
    EXPECT_NE(log.find("RZCSearchFilter has no flag"), std::string::npos) << log;
}

TEST(SearchFilter, DisplayNames)
{
    EXPECT_EQ(RZCSearchFilter::displayNameForSearchFilterKey("paypalOnly"), "PayPal Only");
    EXPECT_EQ(RZCSearchFilter::displayNameForSearchFilterKey("includeBuyItNow"), "BuyItNow");
    EXPECT_EQ(RZCSearchFilter::displayNameForSearchFilterKey("excludeImmediatePayment"),
              "Exclude Immediate Payment");
    // Display names are more lenient than valueForKey(): an unknown key gives this text and no
    // assertion.
    EXPECT_EQ(RZCSearchFilter::displayNameForSearchFilterKey("bogus"), "error!");
    EXPECT_EQ(RZCConditionFilter::displayNameForConditionKey("isNotWorking"), "For parts or not working");
    EXPECT_EQ(RZCConditionFilter::displayNameForConditionKey("isNewOther"), "New (Other)");
    EXPECT_EQ(RZCConditionFilter::displayNameForConditionKey("bogus"), "error!");
    EXPECT_EQ(RZCSearchFilter::allOnlyKeys().size(), 12);
    EXPECT_FALSE(RZCSearchFilter::allOnlyKeys().contains("completedListingsOnly"));
}

TEST(SearchFilter, Summaries)
{
    RZCAdvancedSearchFilter filter;
    // No item type: the summary turns all three on.
    EXPECT_EQ(filter.shortLocalizedItemTypeDescription(), "All Item Types");
    // Asking for the description has a side effect, so this check must follow it: the empty filter
    // now has its three item types enabled. The steps below build on that state by turning types
    // off one at a time.
    EXPECT_EQ(filter.enabledItemTypeKeys(), RZCSearchFilter::allItemTypeKeys());
    filter.setIncludeClassifiedAds(false);
    // Two of three types are left, so the summary counts them; with one left, it switches to that
    // type's name.
    EXPECT_EQ(filter.shortLocalizedItemTypeDescription(), "2 Item Types");
    filter.setIncludeBuyItNow(false);
    EXPECT_EQ(filter.shortLocalizedItemTypeDescription(), "Auctions");

    // The "only" keys are summed up by the same scheme but have their own text for an empty
    // selection, and here nothing is turned on.
    EXPECT_EQ(filter.shortLocalizedOnlyDescription(), "No Filters");
    filter.setFeaturedOnly(true);
    EXPECT_EQ(filter.shortLocalizedOnlyDescription(), "Featured Only");
    // Featured is still enabled from the step before, so these two keys bring the count to three.
    filter.changeKeysToEnabled({"lotsOnly", "charityOnly"}, true);
    EXPECT_EQ(filter.shortLocalizedOnlyDescription(), "3 Filters");
    // Enabling the complete list still gives a count, unlike the item types, which get a text of
    // their own when complete.
    filter.changeKeysToEnabled(RZCSearchFilter::allOnlyKeys(), true);
    EXPECT_EQ(filter.shortLocalizedOnlyDescription(), "12 Filters");

    RZCConditionFilter conditions;
    EXPECT_EQ(conditions.shortLocalizedDescription(), "All Conditions");
    // As with the item types, the summary has changed the filter: it started with no condition and
    // now has the eight low bits set.
    EXPECT_EQ(conditions.hash(), 0xFFu);
    RZCConditionFilter used(RZCConditionFilter::IsUsed);
    EXPECT_EQ(used.shortLocalizedDescription(), "Used");
    // 0x61 is 0110 0001 in binary, so bits 0, 5 and 6 are set and three conditions are counted.
    RZCConditionFilter three(0x61);
    EXPECT_EQ(three.shortLocalizedDescription(), "3 Conditions");

    // The general form's checks are programming errors.
    EXPECT_EQ(
        assertionOf([] { RZCSearchFilter::shortLocalizedDescriptionForEnabledKeys({}, {}, "a", "%d", "n"); }),
        "method needs at least one possible key!");
    // The key list is not empty this time, so the first check passes and the null text for a
    // complete selection trips the next one.
    EXPECT_EQ(assertionOf([] {
                  RZCSearchFilter::shortLocalizedDescriptionForEnabledKeys({}, {"lotsOnly"}, QString(), "%d",
                                                                           "n");
              }),
              "Invalid parameter not satisfying: allKeysSelectedLocalizedString");
}

TEST(ConditionFilter, BitmaskAndFindingFilter)
{
    RZCConditionFilter filter;
    filter.enableKeys({"isUsed", "isNotWorking"});
    // The two conditions give 0x60 together, and the item filter below translates them into two
    // values of the finding service.
    EXPECT_EQ(filter.hash(), 0x60u);
    EXPECT_TRUE(filter.isRefined());
    const auto itemFilter = filter.itemFilter();
    ASSERT_TRUE(itemFilter);
    EXPECT_EQ(itemFilter->name(), "Condition");
    EXPECT_EQ(valuesOf(itemFilter), (QStringList{"3000", "7000"}));

    filter.enableAll();
    EXPECT_EQ(filter.hash(), 0xFFu);
    // With the full mask the values come out in a fixed order, and the last one is a word and not
    // a number, so the values have to stay texts.
    EXPECT_EQ(valuesOf(filter.itemFilter()),
              (QStringList{"1000", "1500", "1750", "2000", "2500", "3000", "7000", "Unspecified"}));
    EXPECT_EQ(filter.enabledKeys(), RZCConditionFilter::allKeys());

    // Without a condition there is no item filter at all, rather than one with an empty value
    // list. A caller must check the pointer before using it.
    EXPECT_FALSE(RZCConditionFilter().itemFilter());
    EXPECT_FALSE(RZCConditionFilter().isRefined());
    // Equality goes by the mask: two separate objects with 0x21 are equal, while 0x20 differs from
    // them in bit 0.
    EXPECT_TRUE(RZCConditionFilter(0x21) == RZCConditionFilter(0x21));
    EXPECT_FALSE(RZCConditionFilter(0x21) == RZCConditionFilter(0x20));
}

TEST(ConditionFilter, CodingAndCopy)
{
    // 0x8A sets bits 1, 3 and 7, so the highest of the eight bits has to survive too.
    auto filter = std::make_shared<RZCConditionFilter>(0x8A);
    for (const auto& [name, copy] : {std::pair{"keyed", keyedRoundTrip(qv::objectVariant(filter))},
                                     std::pair{"json", jsonRoundTrip(qv::objectVariant(filter))},
                                     std::pair{"copy", qv::objectVariant(filter->copy())}}) {
        SCOPED_TRACE(name);
        const auto read = qv::objectCast<RZCConditionFilter>(copy);
        ASSERT_TRUE(read);
        EXPECT_NE(read.get(), filter.get());
        EXPECT_EQ(read->hash(), 0x8Au);
    }
    // Only the low eight bits count; a "hash" that is no number reads as 0.
    const auto wide =
        qv::objectCast<RZCConditionFilter>(keyedRoundTrip(raw("RZCConditionFilter", [](qv::Coder& c) {
            c.encodeObject(QVariant::fromValue(quint64(0x1F01)), "hash");
        })));
    ASSERT_TRUE(wide);
    // 0x1F01 keeps its low byte 0x01, and the bits above are dropped without affecting it.
    EXPECT_EQ(wide->hash(), 0x01u);
    std::shared_ptr<RZCConditionFilter> text;
    const std::string log = loggedBy([&] {
        text = qv::objectCast<RZCConditionFilter>(
            keyedRoundTrip(raw("RZCConditionFilter", [](qv::Coder& c) { c.encodeObject("255", "hash"); })));
    });
    ASSERT_TRUE(text);
    // The text "255" is not converted, although it looks like a number; conversion would have
    // given 0xFF. The log has to name the key so that the bad value can be found.
    EXPECT_EQ(text->hash(), 0u);
    EXPECT_NE(log.find("\"hash\""), std::string::npos) << log;
}

TEST(CountryCodeManager, LocalisedNamesWithoutTheLeftOutCountries)
{
    // A default-constructed QLocale takes over the current default, so this keeps the process-wide
    // setting for later. Other tests in the same process would otherwise run under the locale set
    // here.
    const QLocale saved;
    QLocale::setDefault(QLocale("en_US"));
    const QVariantMap countries = RZCCountryCodeManager::countryCodeDictionary();
    // A lower bound and not an exact count, because the names come from locale data outside this
    // test.
    EXPECT_GT(countries.size(), 200);
    // The dictionary maps localised names to codes, so the excluded codes have to be looked for
    // among the values and not the keys.
    const QVariantList codes = countries.values();
    for (const QString& code : RZCCountryCodeManager::unknownCountryCodes())
        EXPECT_FALSE(codes.contains(code)) << code.toStdString();
    EXPECT_FALSE(codes.contains("AQ"));
    EXPECT_FALSE(codes.contains("GS"));
    EXPECT_EQ(RZCCountryCodeManager::unknownCountryCodes().size(), 23);
    EXPECT_EQ(countries.value("Germany"), "DE");
    EXPECT_EQ(countries.value("United States"), "US");

    QLocale::setDefault(QLocale("de_DE"));
    const QVariantMap german = RZCCountryCodeManager::countryCodeDictionary();
    // The default is restored right after the last call that depends on it; the checks below use
    // the finished map.
    QLocale::setDefault(saved);
    EXPECT_EQ(german.value("Deutschland"), "DE");
    EXPECT_EQ(german.value("Frankreich"), "FR");
    // The names follow the locale at the time of the call, so the English name must be gone from
    // the German map.
    EXPECT_FALSE(german.contains("Germany"));

    QVariantMap dictionary{{"Antarctica", "AQ"}, {"Germany", "DE"}, {"Jersey", "JE"}};
    // Removal goes by the code, not by the name, and changes the map in place: AQ and JE go, DE
    // stays.
    RZCCountryCodeManager::removeUnknownCountriesFromMutableDict(dictionary);
    EXPECT_EQ(dictionary, (QVariantMap{{"Germany", "DE"}}));
}
