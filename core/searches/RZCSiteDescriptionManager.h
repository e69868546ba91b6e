#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// The marketplace's national sites, each a description with the keys
// "SiteID" (integer), "SiteName" (untranslated name), "findingApiGlobalID",
// "Currencies" (list of {"CurrencyCode", "CurrencyName"}),
// "SupportsProximitySearch", "UsesMilesInProximitySearch" (Booleans),
// "ISOCountryCode", "AuctionsURL" and "AuthorizeURL". Every conversion of a
// site ID goes through here.
//
// The table is read once from the core resource "sites.json" and sorted by
// display name (the "SitesData" translation of "SiteName", compared without
// case); every list the manager answers follows that order. It never changes
// afterwards, so every member is safe on any thread. A missing or unreadable
// resource leaves the table empty (logged).
class RZCSiteDescriptionManager
{
public:
    // The process's table, loaded on first use.
    static const RZCSiteDescriptionManager& sharedRZCSiteDescriptionManager();

    // A table of the given descriptions (in any order; sorted here). The
    // shared instance is made this way from the resource.
    explicit RZCSiteDescriptionManager(const QVariantList& descriptions);
    // The descriptions of a "sites" file: a JSON list of objects. Empty (and
    // logged) when the file is missing or not such a list; entries that are
    // not objects with an integer "SiteID" are left out.
    static QVariantList descriptionsFromFile(const QString& path);

    RZCSiteDescriptionManager(const RZCSiteDescriptionManager&) = delete;
    RZCSiteDescriptionManager& operator=(const RZCSiteDescriptionManager&) = delete;

    const QVariantList& siteDescriptions() const { return m_descriptions; }

    // The first description with that "SiteID"; none for a site that is not
    // in the table (logged "couldn't get site description with id %ld").
    // Every getter below that takes a site ID reads through it and answers
    // nothing, false or an empty list for such a site.
    std::optional<QVariantMap> siteDescriptionWithID(qint64 siteID) const;
    QString findingApiGlobalIDWithSiteID(qint64 siteID) const;
    // "EBAY-FRCA" is looked up as "EBAY-ENCA"; 0 (logged) when unknown.
    qint64 siteIDForFindingApiGlobalID(const QString& globalID) const;
    // The same lookup, with none (and no log line) for an unknown ID.
    std::optional<qint64> knownSiteIDForFindingApiGlobalID(const QString& globalID) const;
    QVariantList currenciesForSiteID(qint64 siteID) const;
    bool supportsProximitySearchOnSiteWithID(qint64 siteID) const;
    bool usesMilesInProximitySearchOnSiteWithID(qint64 siteID) const;
    QList<qint64> supportedSiteIDs() const;
    QString siteNameForSiteID(qint64 siteID) const;
    // The sites whose "ISOCountryCode" equals the code exactly.
    QList<qint64> siteIDsForCountryCode(const QString& countryCode) const;
    // The site of the current locale's country: the smallest site ID when
    // the country has several, kMVNotFound when it has none.
    qint64 siteIDForCurrentLocale() const;
    // The host's marketplace domain, lower case, from its "ebay" label on
    // ("www.befr.ebay.be" -> "ebay.be"); a null text for a host of one label
    // or without such a label.
    static QString eBayDomainFromHost(const QString& host);
    // The site whose web address has the host's marketplace domain; 0 for
    // the main domain (several sites share it), kMVNotFound when none has.
    qint64 siteIDForHost(const QString& host) const;
    // The sign-in page: the sandbox's fixed one in sandbox mode, else the
    // site's "AuthorizeURL".
    QString authorizeURLForSiteID(qint64 siteID, bool isRunningInSandbox) const;

    // The language of the web search-suggestion query for a site ("en" for
    // a site without one of its own).
    static QString googleSearchLanguageCodeForSiteID(qint64 siteID);

    // The marketplace's main domain and the sandbox sign-in page.
    static const QString kMainDomain;
    static const QString kSandboxAuthorizeURL;

private:
    QVariant valueForSite(qint64 siteID, const QString& key) const;

    QVariantList m_descriptions;
};
