/*
 * Loads the table of eBay sites from a JSON resource, sorts it once by translated name and answers
 * questions by scanning it from the front. Lookups by site ID meet in siteDescriptionWithID(),
 * which logs an unknown ID; valueForSite() turns that into an invalid variant, and the typed
 * getters turn an invalid or wrongly typed value into an empty string, an empty list or false.
 * Global IDs, country codes and hosts are mapped back to site IDs by scans of their own.
 */
#include "RZCSiteDescriptionManager.h"

#include <core/operations/RZCoreBundle.h>

#include <MVKit/MVCollectionExtensions.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/VariantKinds.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

#include <algorithm>

const QString RZCSiteDescriptionManager::kMainDomain = QStringLiteral("ebay.com");
const QString RZCSiteDescriptionManager::kSandboxAuthorizeURL =
    QStringLiteral("https://signin.sandbox.ebay.com/saw-cgi/eBayISAPI.dll");

namespace {

const QString kSiteID = QStringLiteral("SiteID");
const QString kSiteName = QStringLiteral("SiteName");
const QString kGlobalID = QStringLiteral("findingApiGlobalID");
const QString kCurrencies = QStringLiteral("Currencies");
const QString kProximity = QStringLiteral("SupportsProximitySearch");
const QString kMiles = QStringLiteral("UsesMilesInProximitySearch");
const QString kCountry = QStringLiteral("ISOCountryCode");
const QString kAuctionsURL = QStringLiteral("AuctionsURL");
const QString kAuthorizeURL = QStringLiteral("AuthorizeURL");
const QString kSitesTable = QStringLiteral("SitesData");

// The translation serves only to sort the table; siteNameForSiteID() returns the name as the table
// holds it.
QString displayName(const QVariantMap& description)
{
    return MVLocalizedStringFromTable(description.value(kSiteName).toString(), kSitesTable);
}

qint64 siteIDOf(const QVariantMap& description)
{
    return description.value(kSiteID).toLongLong();
}

QString sitesResourcePath()
{
    const auto bundle = RZCoreBundle();
    return bundle ? bundle->pathForResource(QStringLiteral("sites"), QStringLiteral("json")) : QString();
}

} // namespace

const RZCSiteDescriptionManager& RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager()
{
    // Built on the first call and never reloaded: if the resource cannot be read then, the table
    // stays empty until the program exits.
    static const RZCSiteDescriptionManager shared(descriptionsFromFile(sitesResourcePath()));
    return shared;
}

QVariantList RZCSiteDescriptionManager::descriptionsFromFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        MVLogError("The sites resource %@ cannot be read; the site table is empty", path);
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse error leaves a null document, so this one test catches both broken JSON and valid
    // JSON whose top level is an object.
    if (!document.isArray()) {
        MVLogError("The sites resource %@ is not a list of sites (%@); the site table is empty", path,
                   parseError.errorString());
        return {};
    }
    QVariantList out;
    for (const QJsonValue& entry : document.array()) {
        const QVariantMap description = entry.toObject().toVariantMap();
        const QVariant id = description.value(kSiteID);
        // Qt turns a whole JSON number into a LongLong, so 77 passes, while "77" as text, 77.5 or
        // a missing ID drops that entry alone and keeps the rest.
        if (!entry.isObject() || id.metaType().id() != QMetaType::LongLong) {
            MVLogError("The sites resource %@ holds an entry without a site ID: %@", path, entry.toVariant());
            continue;
        }
        out.append(description);
    }
    return out;
}

RZCSiteDescriptionManager::RZCSiteDescriptionManager(const QVariantList& descriptions)
{
    struct Entry
    {
        QString name;
        QVariant description;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(descriptions.size()));
    for (const QVariant& d : descriptions)
        entries.push_back({displayName(d.toMap()), d});
    // The names were translated beforehand, once per entry, so comparing needs no lookup. Equal
    // names keep their incoming order, and the result decides which entry wins when a scan could
    // match several.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    for (Entry& e : entries)
        m_descriptions.append(std::move(e.description));
}

std::optional<QVariantMap> RZCSiteDescriptionManager::siteDescriptionWithID(qint64 siteID) const
{
    for (const QVariant& d : m_descriptions) {
        const QVariantMap description = d.toMap();
        if (siteIDOf(description) == siteID)
            return description;
    }
    MVLogError("couldn't get site description with id %ld", siteID);
    return std::nullopt;
}

QVariant RZCSiteDescriptionManager::valueForSite(qint64 siteID, const QString& key) const
{
    const auto description = siteDescriptionWithID(siteID);
    return description ? description->value(key) : QVariant();
}

QString RZCSiteDescriptionManager::findingApiGlobalIDWithSiteID(qint64 siteID) const
{
    const QVariant v = valueForSite(siteID, kGlobalID);
    return qv::isStringVariant(v) ? v.toString() : QString();
}

std::optional<qint64> RZCSiteDescriptionManager::knownSiteIDForFindingApiGlobalID(const QString& globalID) const
{
    // EBAY-FRCA is looked up as EBAY-ENCA, so both global IDs give the same site ID.
    const QString id = globalID == QLatin1String("EBAY-FRCA") ? QStringLiteral("EBAY-ENCA") : globalID;
    for (const QVariant& d : m_descriptions) {
        const QVariantMap description = d.toMap();
        if (description.value(kGlobalID).toString() == id)
            return siteIDOf(description);
    }
    return std::nullopt;
}

// The fallback 0 is also what siteIDForHost() gives for the main domain, so a caller that must
// notice an unknown global ID needs knownSiteIDForFindingApiGlobalID(), which returns nullopt and
// logs nothing.
qint64 RZCSiteDescriptionManager::siteIDForFindingApiGlobalID(const QString& globalID) const
{
    if (const auto siteID = knownSiteIDForFindingApiGlobalID(globalID))
        return *siteID;
    const QString id = globalID == QLatin1String("EBAY-FRCA") ? QStringLiteral("EBAY-ENCA") : globalID;
    MVLogError("%@ No siteID found for global %@", QStringLiteral("siteIDForFindingApiGlobalID"), id);
    return 0;
}

QVariantList RZCSiteDescriptionManager::currenciesForSiteID(qint64 siteID) const
{
    const QVariant v = valueForSite(siteID, kCurrencies);
    return v.metaType().id() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

bool RZCSiteDescriptionManager::supportsProximitySearchOnSiteWithID(qint64 siteID) const
{
    const QVariant v = valueForSite(siteID, kProximity);
    // QVariant::toBool() reads most non-empty text as true, even "no", so the kind is checked
    // first.
    return qv::isNumberVariant(v) && v.toBool();
}

bool RZCSiteDescriptionManager::usesMilesInProximitySearchOnSiteWithID(qint64 siteID) const
{
    const QVariant v = valueForSite(siteID, kMiles);
    return qv::isNumberVariant(v) && v.toBool();
}

QList<qint64> RZCSiteDescriptionManager::supportedSiteIDs() const
{
    QList<qint64> ids;
    for (const QVariant& d : m_descriptions)
        ids.append(siteIDOf(d.toMap()));
    return ids;
}

QString RZCSiteDescriptionManager::siteNameForSiteID(qint64 siteID) const
{
    const QVariant v = valueForSite(siteID, kSiteName);
    return qv::isStringVariant(v) ? v.toString() : QString();
}

QList<qint64> RZCSiteDescriptionManager::siteIDsForCountryCode(const QString& countryCode) const
{
    QList<qint64> ids;
    for (const QVariant& d : m_descriptions) {
        const QVariantMap description = d.toMap();
        // The comparison respects case, and a country with several sites yields them in name
        // order, not by ID.
        if (description.value(kCountry).toString() == countryCode)
            ids.append(siteIDOf(description));
    }
    return ids;
}

qint64 RZCSiteDescriptionManager::siteIDForCurrentLocale() const
{
    const QList<qint64> ids = siteIDsForCountryCode(QLocale::territoryToCode(QLocale().territory()));
    if (ids.isEmpty())
        return kMVNotFound;
    // min_element() needs a non-empty list to dereference, hence the return above. Of several
    // sites for the country the lowest ID wins: 210 and 2 give 2.
    return *std::min_element(ids.begin(), ids.end());
}

QString RZCSiteDescriptionManager::eBayDomainFromHost(const QString& host)
{
    const QStringList labels = host.toLower().split(QLatin1Char('.'));
    if (labels.size() < 2)
        return {};
    const qsizetype first = labels.indexOf(QStringLiteral("ebay"));
    if (first < 0)
        return {};
    return labels.mid(first).join(QLatin1Char('.'));
}

qint64 RZCSiteDescriptionManager::siteIDForHost(const QString& host) const
{
    const QString domain = eBayDomainFromHost(host);
    if (domain.isNull())
        return kMVNotFound;
    // Answered before the scan, so a site whose auctions URL also lies on the main domain cannot
    // win by its place in the name order.
    if (domain == kMainDomain)
        return 0;
    for (const QVariant& d : m_descriptions) {
        const QVariantMap description = d.toMap();
        const QString siteDomain =
            eBayDomainFromHost(QUrl(description.value(kAuctionsURL).toString()).host());
        if (!siteDomain.isNull() && siteDomain == domain)
            return siteIDOf(description);
    }
    return kMVNotFound;
}

QString RZCSiteDescriptionManager::authorizeURLForSiteID(qint64 siteID, bool isRunningInSandbox) const
{
    // The sandbox has one address for all sites, so the ID is not looked up and an unknown one is
    // not logged.
    if (isRunningInSandbox)
        return kSandboxAuthorizeURL;
    const QVariant v = valueForSite(siteID, kAuthorizeURL);
    return qv::isStringVariant(v) ? v.toString() : QString();
}

// The mapping is fixed here and does not consult the table: 16, 77 and 193 share "de", and an ID
// without a case, known or not, gets "en".
QString RZCSiteDescriptionManager::googleSearchLanguageCodeForSiteID(qint64 siteID)
{
    switch (siteID) {
    case 16:
    case 77:
    case 193:
        return QStringLiteral("de");
    case 23:
    case 71:
    case 210:
        return QStringLiteral("fr");
    case 101:
        return QStringLiteral("it");
    case 123:
    case 146:
        return QStringLiteral("nl");
    case 186:
        return QStringLiteral("es");
    case 203:
        return QStringLiteral("hi");
    case 207:
        return QStringLiteral("ms");
    case 212:
        return QStringLiteral("pl");
    case 218:
        return QStringLiteral("sv");
    default:
        return QStringLiteral("en");
    }
}
