// The table of the marketplace's sites.
#include "SearchTestSupport.h"

#include <core/operations/RZCoreBundle.h>
#include <core/searches/RZCSiteDescriptionManager.h>

#include <MVKit/MVCollectionExtensions.h>

#include <QLocale>
#include <QTemporaryDir>
#include <QUrl>

using searchtest::loggedBy;

namespace {

// The shared table is built from the program's resource. Tests that need a known order or content
// construct their own manager.
const RZCSiteDescriptionManager& sites()
{
    return RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager();
}

// Fills in just the keys that the sorting test needs. The qint64 makes the ID a LongLong variant,
// the same type that the resource's entries must have.
QVariantMap site(qint64 id, const char* name, const char* globalID, const char* country, const char* web)
{
    return {{"SiteID", id},
            {"SiteName", QString::fromUtf8(name)},
            {"findingApiGlobalID", QString::fromUtf8(globalID)},
            {"ISOCountryCode", QString::fromUtf8(country)},
            {"AuctionsURL", QString::fromUtf8(web)}};
}

// A locale made the default for one test.
class ScopedLocale
{
public:
    explicit ScopedLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~ScopedLocale() { QLocale::setDefault(m_saved); }

private:
    // Initialised before the constructor's body runs, so it takes the default locale from before
    // the change. The destructor can then put that one back.
    QLocale m_saved;
};

} // namespace

TEST(SiteDescriptionManager, TheResourceDescribesEverySiteWithEveryKey)
{
    const QVariantList table = sites().siteDescriptions();
    ASSERT_GE(table.size(), 20);
    QSet<qint64> ids;
    for (const QVariant& entry : table) {
        const QVariantMap d = entry.toMap();
        SCOPED_TRACE(d.value("SiteName").toString().toStdString());
        // Checks the stored type, because toLongLong would also accept a string or a double and
        // hide a wrong entry.
        EXPECT_EQ(d.value("SiteID").metaType().id(), QMetaType::LongLong);
        EXPECT_FALSE(ids.contains(d.value("SiteID").toLongLong()));
        ids.insert(d.value("SiteID").toLongLong());
        for (const char* key :
             {"SiteName", "findingApiGlobalID", "ISOCountryCode", "AuctionsURL", "AuthorizeURL"})
            EXPECT_EQ(d.value(key).metaType().id(), QMetaType::QString) << key;
        for (const char* key : {"SupportsProximitySearch", "UsesMilesInProximitySearch"})
            EXPECT_EQ(d.value(key).metaType().id(), QMetaType::Bool) << key;
        EXPECT_EQ(d.value("ISOCountryCode").toString().size(), 2);
        EXPECT_TRUE(QUrl(d.value("AuctionsURL").toString()).isValid());
        // Each site's own address has to be recognised as a marketplace host. A null domain is the
        // answer for any other host.
        EXPECT_FALSE(
            RZCSiteDescriptionManager::eBayDomainFromHost(QUrl(d.value("AuctionsURL").toString()).host())
                .isNull());
        const QVariantList currencies = d.value("Currencies").toList();
        // Ends the whole test, not just this round of the loop, if a site has no currency.
        ASSERT_FALSE(currencies.isEmpty());
        for (const QVariant& c : currencies) {
            EXPECT_EQ(c.toMap().value("CurrencyCode").toString().size(), 3);
            EXPECT_FALSE(c.toMap().value("CurrencyName").toString().isEmpty());
        }
    }
    for (qint64 id : {0, 2, 3, 15, 16, 71, 77, 100, 101, 186, 210})
        EXPECT_TRUE(ids.contains(id)) << id;
}

TEST(SiteDescriptionManager, LooksUpByID)
{
    EXPECT_EQ(sites().findingApiGlobalIDWithSiteID(77), "EBAY-DE");
    EXPECT_EQ(sites().siteNameForSiteID(3), "United Kingdom");
    EXPECT_TRUE(sites().usesMilesInProximitySearchOnSiteWithID(0));
    EXPECT_FALSE(sites().usesMilesInProximitySearchOnSiteWithID(77));
    // The two proximity flags are independent: site 77 supports the search but does not measure it
    // in miles.
    EXPECT_TRUE(sites().supportsProximitySearchOnSiteWithID(77));
    const QVariantList currencies = sites().currenciesForSiteID(77);
    ASSERT_EQ(currencies.size(), 1);
    EXPECT_EQ(currencies.first().toMap().value("CurrencyCode"), "EUR");
    EXPECT_EQ(sites().authorizeURLForSiteID(77, false), "https://signin.ebay.de/ws/eBayISAPI.dll?SignIn");
    EXPECT_EQ(QUrl(sites().authorizeURLForSiteID(77, true)).path(), "/saw-cgi/eBayISAPI.dll");
    // With true as the second argument the address is the same for sites 77 and 0, whereas with
    // false it is the site's own.
    EXPECT_EQ(sites().authorizeURLForSiteID(77, true), sites().authorizeURLForSiteID(0, true));
}

TEST(SiteDescriptionManager, AnUnknownSiteIsReportedAndAnswersNothing)
{
    // The optional keeps "no such site" apart from a description that is merely empty.
    std::optional<QVariantMap> description;
    const std::string log = loggedBy([&] { description = sites().siteDescriptionWithID(999); });
    EXPECT_FALSE(description.has_value());
    EXPECT_NE(log.find("couldn't get site description with id 999"), std::string::npos) << log;
    // The lookups built on the description answer with null, empty or false for an unknown ID, so
    // callers need no check beforehand.
    EXPECT_TRUE(sites().findingApiGlobalIDWithSiteID(999).isNull());
    EXPECT_TRUE(sites().currenciesForSiteID(999).isEmpty());
    EXPECT_FALSE(sites().usesMilesInProximitySearchOnSiteWithID(999));
    EXPECT_TRUE(sites().authorizeURLForSiteID(999, false).isNull());
}

TEST(SiteDescriptionManager, FindingGlobalIDs)
{
    EXPECT_EQ(sites().siteIDForFindingApiGlobalID("EBAY-DE"), 77);
    EXPECT_EQ(sites().siteIDForFindingApiGlobalID("EBAY-ENCA"), 2);
    // The French-Canadian ID is looked up as the English-Canadian one.
    EXPECT_EQ(sites().siteIDForFindingApiGlobalID("EBAY-FRCA"), 2);
    // Starts at -1 so that the 0 below must come from the call. As 0 is also the ID of the United
    // States site, the log line is what tells an unknown global ID from a real match.
    qint64 unknown = -1;
    const std::string log = loggedBy([&] { unknown = sites().siteIDForFindingApiGlobalID("EBAY-XX"); });
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(searchtest::lineCount(log), 1) << log;
    EXPECT_NE(log.find("siteIDForFindingApiGlobalID No siteID found for global EBAY-XX"), std::string::npos)
        << log;
}

TEST(SiteDescriptionManager, MarketplaceDomainOfAHost)
{
    const struct
    {
        const char* host;
        const char* domain; // nullptr: none
    } rows[] = {
        {"www.ebay.de", "ebay.de"},      {"WWW.EBAY.CO.UK", "ebay.co.uk"},
        {"www.befr.ebay.be", "ebay.be"}, {"cgi.ebay.com", "ebay.com"},
        {"ebay.com", "ebay.com"},        {"ebay", nullptr},
        {"localhost", nullptr},          {"www.example.com", nullptr},
        {"www.notebay.com", nullptr},    {"", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        const QString domain = RZCSiteDescriptionManager::eBayDomainFromHost(QString::fromLatin1(row.host));
        if (row.domain)
            EXPECT_EQ(domain, QString::fromLatin1(row.domain));
        else
            EXPECT_TRUE(domain.isNull()) << domain.toStdString();
    }
}

TEST(SiteDescriptionManager, SiteOfAHost)
{
    const struct
    {
        const char* host;
        qint64 site;
    } rows[] = {
        {"www.ebay.de", 77},
        {"www.ebay.co.uk", 3},
        {"WWW.EBAY.FR", 71},
        // eBay Motors shares the main domain and sorts before the US site:
        // the main domain answers 0 without looking at the table.
        {"pages.ebay.com", 0},
        {"www.ebay.com", 0},
        // Both Canadian sites share ebay.ca; the first in table order wins.
        {"www.cafr.ebay.ca", 2},
        {"www.ebay.co.jp", kMVNotFound},
        {"localhost", kMVNotFound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(sites().siteIDForHost(QString::fromLatin1(row.host)), row.site);
    }
}

TEST(SiteDescriptionManager, SitesFollowTheTranslatedNamesNotTheResourceOrder)
{
    // The resource lists the sites by ID; the table sorts them by name.
    QStringList names;
    for (qint64 id : sites().supportedSiteIDs())
        names.append(sites().siteNameForSiteID(id));
    // Sorted here independently of the manager, so the check holds for whatever names the resource
    // contains.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(sites().supportedSiteIDs().first(), 15); // Australia
    EXPECT_NE(sites().supportedSiteIDs().first(), 0);

    // Given in an order that is neither by ID nor by name. Sorted by the English names, France,
    // Germany and United Kingdom, the IDs become 71, 77, 3.
    const QVariantList table = {site(77, "Germany", "EBAY-DE", "DE", "https://www.ebay.de/"),
                                site(3, "United Kingdom", "EBAY-GB", "GB", "https://www.ebay.co.uk/"),
                                site(71, "France", "EBAY-FR", "FR", "https://www.ebay.fr/")};
    EXPECT_EQ(RZCSiteDescriptionManager(table).supportedSiteIDs(), (QList<qint64>{71, 77, 3}));
    // Must be installed before the next manager is built. France has no row and keeps its name, so
    // the order is "allemagne", "France", "Royaume-Uni", or 77, 71, 3. The small "a" also shows
    // that case is ignored, since by character code "France" would come first.
    const searchtest::TableTranslator french("SitesData",
                                             {{"Germany", "allemagne"}, {"United Kingdom", "Royaume-Uni"}});
    EXPECT_EQ(RZCSiteDescriptionManager(table).supportedSiteIDs(), (QList<qint64>{77, 71, 3}));
}

TEST(SiteDescriptionManager, SitesOfACountryAndOfTheLocale)
{
    // Table order: "Belgium (Dutch)" before "Belgium (French)".
    EXPECT_EQ(sites().siteIDsForCountryCode("BE"), (QList<qint64>{123, 23}));
    // Site 100 comes before 0 because the list follows the sorted names and not the IDs.
    EXPECT_EQ(sites().siteIDsForCountryCode("US"), (QList<qint64>{100, 0}));
    // Unlike host names, country codes are matched with case.
    EXPECT_TRUE(sites().siteIDsForCountryCode("us").isEmpty());
    EXPECT_TRUE(sites().siteIDsForCountryCode("JP").isEmpty());

    // The country alone does not decide. "fr_BE" gives 23 although 123 comes first for Belgium,
    // and "en_US" gives 0 although 100 comes first. "fr_CA" still gives 2, and a country without a
    // site gives kMVNotFound.
    const struct
    {
        const char* locale;
        qint64 site;
    } rows[] = {{"de_DE", 77}, {"fr_BE", 23}, {"en_US", 0}, {"fr_CA", 2}, {"ja_JP", kMVNotFound}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        // Lives for one round, so the earlier default is back before the next row. The shared
        // table is the same throughout, which means the locale is read at each call and not when
        // the table is loaded.
        ScopedLocale locale(row.locale);
        EXPECT_EQ(sites().siteIDForCurrentLocale(), row.site);
    }
}

TEST(SiteDescriptionManager, SuggestionLanguages)
{
    // Several sites can share a language, as 77 and 193 do, and an ID that belongs to no site,
    // here -1, falls back to "en".
    const std::pair<qint64, const char*> rows[] = {{0, "en"},   {210, "fr"}, {77, "de"},
                                                   {193, "de"}, {123, "nl"}, {203, "hi"},
                                                   {218, "sv"}, {3, "en"},   {-1, "en"}};
    for (const auto& [site, code] : rows) {
        SCOPED_TRACE(site);
        EXPECT_EQ(RZCSiteDescriptionManager::googleSearchLanguageCodeForSiteID(site), code);
    }
}

TEST(SiteDescriptionManager, AMissingOrDamagedResourceLeavesTheTableEmpty)
{
    QTemporaryDir dir;
    const QString damaged = dir.filePath("sites.json");
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The closing bracket of the array is missing, so the text is not valid JSON. Even the first
    // entry, complete in itself, must not be salvaged.
    f.write(R"([{"SiteID": 0, "SiteName": "United States"}, "nonsense", {"SiteName": "no id"})");
    f.close();
    for (const QString& path : {dir.filePath("missing.json"), damaged}) {
        SCOPED_TRACE(path.toStdString());
        QVariantList descriptions;
        const std::string log =
            loggedBy([&] { descriptions = RZCSiteDescriptionManager::descriptionsFromFile(path); });
        EXPECT_TRUE(descriptions.isEmpty());
        EXPECT_NE(log.find("site table is empty"), std::string::npos) << log;
        // A manager without sites has to stay usable. Its lookups give their usual answers for
        // "not found": empty lists, kMVNotFound for a host and 0 for a global ID.
        const RZCSiteDescriptionManager empty(descriptions);
        EXPECT_TRUE(empty.supportedSiteIDs().isEmpty());
        EXPECT_TRUE(empty.siteIDsForCountryCode("US").isEmpty());
        EXPECT_EQ(empty.siteIDForHost("www.ebay.de"), kMVNotFound);
        EXPECT_EQ(empty.siteIDForFindingApiGlobalID("EBAY-DE"), 0);
        EXPECT_TRUE(empty.currenciesForSiteID(0).isEmpty());
    }
    // Entries without an integer site ID are left out; the rest is kept.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same three entries, now with the closing bracket. The string is not an object and the
    // last entry has no ID, so one of the three is left.
    f.write(R"([{"SiteID": 0, "SiteName": "United States"}, "nonsense", {"SiteName": "no id"}])");
    f.close();
    QVariantList kept;
    loggedBy([&] { kept = RZCSiteDescriptionManager::descriptionsFromFile(damaged); });
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().toMap().value("SiteName"), "United States");
}
