// Affiliate tracking per site: partner codes from our table, the two link
// forms, the Trading and Finding tracking records.
#include <core/operations/RZCAffiliateManager.h>

#include <testing/core/TestAppDelegate.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Finding.h>

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

using AffiliateTest = qv::test::CoreTest;

// Builds one partner entry in the shape the lookup reads. The sites are maps rather than plain
// numbers: partner("1", {3, 77}) gives a sites list of two maps, with siteID 3 and siteID 77.
QVariantMap partner(const QString& code, const QList<qint64>& sites)
{
    QVariantList list;
    for (qint64 s : sites)
        list.append(QVariantMap{{"siteID", s}});
    return {{"ebayTrackingPartnerCode", code}, {"sites", list}};
}

} // namespace

// Covers the short link, which ends in the item number, and the longer one with icep parameters.
// The expected links are put together from the campaign ID at run time, so they hold for any ID of
// the right length.
TEST_F(AffiliateTest, ViewItemLinksTakeTheFormOfTheirSite)
{
    const QString campaign = RZCAffiliateManager::affiliateCampaignID();
    ASSERT_EQ(campaign.size(), 10);
    ASSERT_EQ(RZCAffiliateManager::affiliatePublisherID().size(), 10);
    EXPECT_EQ(RZCAffiliateManager::trackingIDForCurrentDevice(), campaign);

    const QString site23 = RZCAffiliateManager::viewItemURLForSiteID(23, "1234567890");
    EXPECT_EQ(site23, "http://rover.ebay.com/rover/1/1553-53471-19255-0/1?type=2&campid=" + campaign +
                          "&toolid=10001&item=1234567890");
    // Sites 23 and 123 share one link, including the number group in the path.
    EXPECT_EQ(RZCAffiliateManager::viewItemURLForSiteID(123, "1234567890"), site23);
    EXPECT_EQ(RZCAffiliateManager::viewItemURLForSiteID(100, "42"),
              "http://rover.ebay.com/rover/1/711-53200-19255-0/1?type=2&campid=" + campaign +
                  "&toolid=10001&item=42");
    // Sites 100 and 0 share a link as well, with a different number group from that of 23.
    EXPECT_EQ(RZCAffiliateManager::viewItemURLForSiteID(100, "42"),
              RZCAffiliateManager::viewItemURLForSiteID(0, "42"));

    // Taken apart with QUrl so that host, path and parameters are compared one by one.
    const QUrl site16(RZCAffiliateManager::viewItemURLForSiteID(16, "777"));
    EXPECT_EQ(site16.scheme(), "http");
    EXPECT_EQ(site16.host(), kRZCAffiliateRedirectHost);
    EXPECT_EQ(site16.path(), "/rover/1/5221-53469-19255-0/1");
    const QUrlQuery query(site16);
    const QList<QPair<QString, QString>> expected = {
        {"icep_ff3", "2"},   {"pub", RZCAffiliateManager::affiliatePublisherID()},
        {"toolid", "10001"}, {"campid", campaign},
        {"ipn", "psmain"},   {"icep_vectorid", "229473"},
        {"kwid", "902099"},  {"mtid", "824"},
        {"kw", "lg"},        {"icep_item", "777"},
    };
    // queryItems() keeps the order of the link, so the order of the parameters is checked along
    // with their values.
    EXPECT_EQ(query.queryItems(), expected);
    // Sites 193 and 205 are only spot-checked, each for a number that differs from site 16.
    EXPECT_TRUE(RZCAffiliateManager::viewItemURLForSiteID(193, "1").contains("icep_vectorid=229536"));
    EXPECT_TRUE(RZCAffiliateManager::viewItemURLForSiteID(205, "1").contains("/5282-53468-19255-0/"));
}

TEST_F(AffiliateTest, AffiliateLinksAreRecognisedInAnyCase)
{
    EXPECT_TRUE(RZCAffiliateManager::isAffiliateURL(RZCAffiliateManager::viewItemURLForSiteID(3, "1")));
    // The rest of the link does not have to be an item link: a path of /rover/1/x is enough on
    // this host.
    EXPECT_TRUE(RZCAffiliateManager::isAffiliateURL("HTTP://ROVER.EBAY.COM/rover/1/x"));
    EXPECT_FALSE(RZCAffiliateManager::isAffiliateURL("https://www.ebay.com/itm/1"));
    EXPECT_FALSE(RZCAffiliateManager::isAffiliateURL(QString()));
}

TEST_F(AffiliateTest, PartnerCodesComeFromTheFirstEntryListingTheSite)
{
    // Site 77 stands in two entries, so only their order decides between "1" and "2". The third
    // entry has text where the list should be and no partner code; the lookup has to get past it
    // without a match.
    const QVariantMap table{{"trackingPartners", QVariantList{partner("1", {3, 77}), partner("2", {77, 16}),
                                                              QVariantMap{{"sites", "not a list"}}}}};
    EXPECT_EQ(RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(3, table), "1");
    EXPECT_EQ(RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(77, table), "1");
    EXPECT_EQ(RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(16, table), "2");
    EXPECT_EQ(RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(0, table), "9");
    // The "9" for an unlisted site belongs to the code lookup alone: the entry lookup returns an
    // empty map, so callers can still tell that nothing was found.
    EXPECT_TRUE(RZCAffiliateManager::affiliateInfoForSiteID(0, table).isEmpty());
    // Without a table every site gets "9".
    EXPECT_EQ(RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(16, QVariantMap()), "9");

    // Our own table is among the core resources.
    const auto ours = RZCAffiliateManager::affiliatesInfoDictionary();
    // Must be an ASSERT, since the optional is dereferenced in the next check.
    ASSERT_TRUE(ours.has_value());
    EXPECT_FALSE(ours->value("trackingPartners").toList().isEmpty());
    EXPECT_FALSE(RZCAffiliateManager::affiliateInfoForSiteID(77).isEmpty());
    EXPECT_EQ(RZCAffiliateManager::ebayTrackingPartnerCodeForSiteID(77), "9");
}

// Both services' records take the same campaign ID and partner code but name them differently: the
// partner code is trackingPartnerCode in the Trading record and networkId in the Finding one.
TEST_F(AffiliateTest, TrackingRecordsCarryTheCampaignAndPartnerCode)
{
    const auto trading = RZCAffiliateManager::affiliateTrackingForSiteID(77);
    ASSERT_NE(trading, nullptr);
    EXPECT_EQ(trading->trackingID(), RZCAffiliateManager::affiliateCampaignID());
    EXPECT_EQ(trading->trackingPartnerCode(), "9");
    EXPECT_EQ(trading->applicationDeviceType(), "Wireless");
    // The user ID is left empty in the Trading record, while the device type is always filled in
    // here.
    EXPECT_TRUE(trading->affiliateUserID().isEmpty());

    const auto finding = RZCAffiliateManager::efAffiliateForSiteID(0);
    ASSERT_NE(finding, nullptr);
    EXPECT_EQ(finding->networkId(), "9");
    EXPECT_EQ(finding->trackingId(), RZCAffiliateManager::affiliateCampaignID());
}
