#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class EBayAffiliateTrackingDetailsType;
class EFAffiliate;

// The host of eBay's affiliate redirect service, which the view-item links
// lead through.
inline const QString kRZCAffiliateRedirectHost = QStringLiteral("rover.ebay.com");

// The affiliate tracking that bids and purchases, Shopping calls and Finding
// searches carry, and the affiliate view-item links. The partner codes per
// site come from the core resource "affiliate.plist" (read once per
// process): {"trackingPartners": [{"ebayTrackingPartnerCode": text,
// "sites": [{"siteID": integer}, ...]}, ...]}. The campaign and publisher
// IDs are values of the build. Class operations only; any thread.
class RZCAffiliateManager
{
public:
    RZCAffiliateManager() = delete;

    // The affiliate table; none when the file is missing or unreadable.
    static std::optional<QVariantMap> affiliatesInfoDictionary();
    // The campaign ID, which is every device's tracking ID.
    static QString trackingIDForCurrentDevice();
    static QString affiliateCampaignID();
    static QString affiliatePublisherID();

    // The first "trackingPartners" entry listing the site; empty when none.
    static QVariantMap affiliateInfoForSiteID(qint64 siteID);
    static QVariantMap affiliateInfoForSiteID(qint64 siteID, const QVariantMap& table);
    // That entry's "ebayTrackingPartnerCode"; "9" when there is none.
    static QString ebayTrackingPartnerCodeForSiteID(qint64 siteID);
    static QString ebayTrackingPartnerCodeForSiteID(qint64 siteID, const QVariantMap& table);

    // Trading: tracking ID = campaign ID, the site's partner code, device
    // type "Wireless", no affiliate user ID.
    static std::shared_ptr<EBayAffiliateTrackingDetailsType> affiliateTrackingForSiteID(qint64 siteID);
    // Finding: network ID = the site's partner code, tracking ID = campaign ID.
    static std::shared_ptr<EFAffiliate> efAffiliateForSiteID(qint64 siteID);

    // The text names the affiliate redirect host (any case).
    static bool isAffiliateURL(const QString& url);
    // The site's view-item link through the redirect host with the campaign
    // ID and the item ID filled in.
    static QString viewItemURLForSiteID(qint64 siteID, const QString& itemID);
};
