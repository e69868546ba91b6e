/*
 * Works out the affiliate values for an eBay site. The partner code is looked up in a table from
 * the core resources, and the Trading and Finding records are then filled with it and the campaign
 * ID. View-item links take another route: their placements are written into the code and do not
 * depend on the table, so a change for one site may have to be made in both places. The only state
 * is that table, loaded on first use and kept afterwards. The overloads that take a table do the
 * actual lookup and can work on any map of the same shape.
 */
#include "RZCAffiliateManager.h"

#include "RZCoreBundle.h"

#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Finding.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLog.h>
#include <platform/PropertyList.h>

#ifndef QUORVANE_AFFILIATE_CAMPAIGN_ID
#error "QUORVANE_AFFILIATE_CAMPAIGN_ID must be set by the build"
#endif
#ifndef QUORVANE_AFFILIATE_PUBLISHER_ID
#error "QUORVANE_AFFILIATE_PUBLISHER_ID must be set by the build"
#endif

namespace {

// Stands in whenever the lookup gives no usable code: no table, no entry for the site, or an entry
// whose code is missing, empty or neither text nor number.
const QString kFallbackPartnerCode = QStringLiteral("9");

// An integer of the table: a number, or a text of digits.
std::optional<qint64> integerValue(const QVariant& v)
{
    // The ok flag separates a real 0 from a failed conversion: "77" gives 77, while "abc" or a
    // missing value gives nullopt and so cannot pass for site 0.
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// One site's part of the view-item link. The form picks the query layout, and vector is set only
// for form 'B', the one layout that reads it. Both pointers refer to string literals, so the
// struct can be copied and returned freely.
struct ViewItemLink
{
    char form; // 'A' or 'B'
    const char* placement;
    const char* vector;
};

// Picks the placement by site. Sites 23 and 123 share one, and a site not listed, such as 0, gets
// the default of form 'A', so there is always a link to build.
ViewItemLink linkForSite(qint64 siteID)
{
    switch (siteID) {
    case 2:
        return {'A', "706-53473-19255-0", nullptr};
    case 3:
        return {'A', "710-53481-19255-0", nullptr};
    case 15:
        return {'A', "705-53470-19255-0", nullptr};
    case 16:
        return {'B', "5221-53469-19255-0", "229473"};
    case 23:
    case 123:
        return {'A', "1553-53471-19255-0", nullptr};
    case 71:
        return {'A', "709-53476-19255-0", nullptr};
    case 77:
        return {'A', "707-53477-19255-0", nullptr};
    case 101:
        return {'A', "724-53478-19255-0", nullptr};
    case 146:
        return {'A', "1346-53482-19255-0", nullptr};
    case 186:
        return {'A', "1185-53479-19255-0", nullptr};
    case 193:
        return {'B', "5222-53480-19255-0", "229536"};
    case 205:
        return {'B', "5282-53468-19255-0", "229543"};
    default:
        return {'A', "711-53200-19255-0", nullptr};
    }
}

} // namespace

std::optional<QVariantMap> RZCAffiliateManager::affiliatesInfoDictionary()
{
    // A local static is initialised once even when several threads arrive together. A failure is
    // kept as well: if the file cannot be found or read on the first call, later calls also get
    // nullopt and nothing is logged again.
    static const std::optional<QVariantMap> table = []() -> std::optional<QVariantMap> {
        const auto bundle = RZCoreBundle();
        const QString path =
            bundle ? bundle->pathForResource(QStringLiteral("affiliate"), QStringLiteral("plist"))
                   : QString();
        if (path.isEmpty()) {
            MVLog("No affiliate table among the core resources: every site gets partner code %@",
                  kFallbackPartnerCode);
            return std::nullopt;
        }
        qv::Error error;
        const QVariant plist = qv::PropertyList::fromFile(path, &error);
        // Checked before toMap(), which would turn a failed read or a list at the root into an
        // empty map without a word in the log.
        if (plist.metaType().id() != QMetaType::QVariantMap) {
            MVLog("The affiliate table cannot be read: %@", error);
            return std::nullopt;
        }
        return plist.toMap();
    }();
    return table;
}

QString RZCAffiliateManager::affiliateCampaignID()
{
    return QStringLiteral(QUORVANE_AFFILIATE_CAMPAIGN_ID);
}

QString RZCAffiliateManager::affiliatePublisherID()
{
    return QStringLiteral(QUORVANE_AFFILIATE_PUBLISHER_ID);
}

QString RZCAffiliateManager::trackingIDForCurrentDevice()
{
    return affiliateCampaignID();
}

QVariantMap RZCAffiliateManager::affiliateInfoForSiteID(qint64 siteID)
{
    // A missing table becomes an empty map, so it ends up on the same path as a site that no entry
    // lists.
    return affiliateInfoForSiteID(siteID, affiliatesInfoDictionary().value_or(QVariantMap()));
}

QVariantMap RZCAffiliateManager::affiliateInfoForSiteID(qint64 siteID, const QVariantMap& table)
{
    // Missing or mistyped keys turn into empty lists and maps, so an incomplete entry is passed
    // over. When two entries list the same site, the earlier one wins.
    for (const QVariant& entry : table.value(QStringLiteral("trackingPartners")).toList()) {
        const QVariantMap partner = entry.toMap();
        for (const QVariant& site : partner.value(QStringLiteral("sites")).toList())
            if (integerValue(site.toMap().value(QStringLiteral("siteID"))) == siteID)
                return partner;
    }
    return QVariantMap();
}

QString RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(qint64 siteID)
{
    return ebayTrackingPartnerCodeForSiteID(siteID, affiliatesInfoDictionary().value_or(QVariantMap()));
}

QString RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(qint64 siteID, const QVariantMap& table)
{
    const QVariant code =
        affiliateInfoForSiteID(siteID, table).value(QStringLiteral("ebayTrackingPartnerCode"));
    // A number is accepted beside text, so an integer 5 gives "5" and an integer 0 gives "0", not
    // the fallback. A list or map gives an empty string and therefore "9".
    const QString text =
        code.metaType().id() == QMetaType::QString || integerValue(code) ? code.toString() : QString();
    return text.isEmpty() ? kFallbackPartnerCode : text;
}

std::shared_ptr<EBayAffiliateTrackingDetailsType>
RZCAffiliateManager::affiliateTrackingForSiteID(qint64 siteID)
{
    auto tracking = EBayAffiliateTrackingDetailsType::affiliateTrackingDetailsType();
    tracking->setTrackingID(trackingIDForCurrentDevice());
    tracking->setTrackingPartnerCode(ebayTrackingPartnerCodeForSiteID(siteID));
    tracking->setApplicationDeviceType(QStringLiteral("Wireless"));
    return tracking;
}

std::shared_ptr<EFAffiliate> RZCAffiliateManager::efAffiliateForSiteID(qint64 siteID)
{
    auto affiliate = EFAffiliate::affiliate();
    affiliate->setNetworkId(ebayTrackingPartnerCodeForSiteID(siteID));
    affiliate->setTrackingId(trackingIDForCurrentDevice());
    return affiliate;
}

bool RZCAffiliateManager::isAffiliateURL(const QString& url)
{
    return url.contains(kRZCAffiliateRedirectHost, Qt::CaseInsensitive);
}

QString RZCAffiliateManager::viewItemURLForSiteID(qint64 siteID, const QString& itemID)
{
    // Both layouts must keep exactly two placeholders, campaign ID first and item ID second,
    // because the final call fills them in that order. The publisher ID is joined into the
    // template itself, so it must not contain a placeholder. Site 77, for example, gets placement
    // 707-53477-19255-0 and the short "type=2" query, while site 16 gets the "icep" query with
    // vector 229473.
    const ViewItemLink link = linkForSite(siteID);
    QString path = QStringLiteral("/rover/1/") + QLatin1String(link.placement);
    if (link.form == 'A')
        path += QStringLiteral("/1?type=2&campid=%@&toolid=10001&item=%@");
    else
        path += QStringLiteral("/1?icep_ff3=2&pub=") + affiliatePublisherID() +
                QStringLiteral("&toolid=10001&campid=%@&ipn=psmain&icep_vectorid=") +
                QLatin1String(link.vector) + QStringLiteral("&kwid=902099&mtid=824&kw=lg&icep_item=%@");
    const QString templ = QStringLiteral("http://") + kRZCAffiliateRedirectHost + path;
    return mvFormat(templ, affiliateCampaignID(), itemID);
}
