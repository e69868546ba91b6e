// The Marketing API's operation classes and models.

#include "ApiTableSupport.h"

#include <seller-rest/marketing/schema/MarketingEndpoints.h>

using namespace rest_test;
using qv::rest::Number;
using Client = ERMAApiClient;
using Row = ApiRow<Client>;
using Missing = MissingRow<Client>;

namespace {

// Holds a space and a slash, the two characters that show whether an ID is escaped as a single
// path segment. Left alone, the slash would split the ID into two segments, and the request would
// reach a different route.
const QString kId = QStringLiteral("a b/c");
// kId as it must appear in a request path: the space becomes %20 and the slash %2F, so
// "/ad_campaign/" + kEscapedId + "/end" reads /ad_campaign/a%20b%2Fc/end. Keep it in step with kId
// by hand.
const QByteArray kEscapedId = "a%20b%2Fc";

// Shared setup for the operation tests: a local HTTP server, a configuration pointing at it, a
// client, and the request models the calls send. Most tests build a table of rows and hand it to a
// runner. A row names the case, makes one call with a client c and a result holder g, then gives
// the HTTP method, path with query, body, Accept header, server reply and result class. GoogleTest
// constructs a new fixture for each test, so header or configuration changes made in one test do
// not reach the next.
class MarketingApiTest : public ::testing::Test
{
protected:
    // The server starts first because its base URL goes into the host. ASSERT_TRUE leaves SetUp on
    // failure, and GoogleTest then skips the test body, so no test runs with a null client.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        configuration = std::make_shared<ERMADefaultConfiguration>();
        // The version prefix is part of the host, so operation paths begin after it. The same
        // prefix is passed to runApiTable and written out in the routes that tests register
        // themselves; all of them have to change together.
        configuration->setHost(server.baseUrl() + QStringLiteral("/sell/marketing/v1"));
        configuration->setAccessToken(QStringLiteral("token-1"));
        client = std::make_shared<ERMAApiClient>(configuration);
    }
    // Turns raising back on after each test, so that a body which switched it off cannot affect
    // later tests. GoogleTest calls TearDown even when an assertion has ended SetUp or the test
    // body early.
    void TearDown() override { qv::rest::setAssertionsRaise(true); }

    // Expected Accept header for operations that hand back a typed model.
    const QByteArray json = "application/json";
    // Empty expected Accept, used for calls that set none of their own: those with an error-only
    // handler, and the listing set call.
    const QByteArray none;
    // An invalid QVariant stands for an argument the caller left out. Optional query parameters
    // passed this way must vanish from the URL, while required ones must give an error.
    const QVariant absent;
    // A plain ID that needs no escaping, for rows where escaping is not the point or where a
    // second ID must be told apart from kId.
    const QString c1 = QStringLiteral("C1");
    // The bodies the operations send.
    const std::optional<ERMABulkCreateAdsByInventoryReferenceRequest> bulkByReference = model<
        ERMABulkCreateAdsByInventoryReferenceRequest>(
        R"({"requests":[{"bidPercentage":"5.0","inventoryReferenceId":"i","inventoryReferenceType":"INVENTORY_ITEM"}]})");
    // Bid percentages are JSON strings, here "10.5", and have to go out as strings; the listing
    // rows compare against text with the quotes in place.
    const std::optional<ERMABulkCreateAdRequest> bulkByListing =
        model<ERMABulkCreateAdRequest>(R"({"requests":[{"bidPercentage":"10.5","listingId":"L1"}]})");
    const std::optional<ERMABulkDeleteAdsByInventoryReferenceRequest> bulkDeleteByReference =
        model<ERMABulkDeleteAdsByInventoryReferenceRequest>(
            R"({"requests":[{"inventoryReferenceId":"i","inventoryReferenceType":"INVENTORY_ITEM_GROUP"}]})");
    const std::optional<ERMABulkDeleteAdRequest> bulkDeleteByListing =
        model<ERMABulkDeleteAdRequest>(R"({"requests":[{"listingId":"L1"}]})");
    const std::optional<ERMACreateAdRequest> createAd =
        model<ERMACreateAdRequest>(R"({"bidPercentage":"7.1","listingId":"L2"})");
    const std::optional<ERMACreateAdsByInventoryReferenceRequest> createByReference =
        model<ERMACreateAdsByInventoryReferenceRequest>(R"({"inventoryReferenceId":"i"})");
    const std::optional<ERMADeleteAdsByInventoryReferenceRequest> deleteByReference =
        model<ERMADeleteAdsByInventoryReferenceRequest>(R"({"inventoryReferenceId":"i"})");
    const std::optional<ERMAUpdateBidPercentageRequest> bid =
        model<ERMAUpdateBidPercentageRequest>(R"({"bidPercentage":"3.3"})");
    const std::optional<ERMACloneCampaignRequest> clone =
        model<ERMACloneCampaignRequest>(R"({"campaignName":"Copy","startDate":"2024-04-01T00:00:00Z"})");
    const std::optional<ERMACreateCampaignRequest> createCampaign = model<ERMACreateCampaignRequest>(
        R"({"campaignName":"New","fundingStrategy":{"bidPercentage":"9.0","fundingModel":"COST_PER_SALE"}})");
    const std::optional<ERMAUpdateCampaignIdentificationRequest> identification =
        model<ERMAUpdateCampaignIdentificationRequest>(R"({"campaignName":"Renamed"})");
    const std::optional<ERMACreateReportTask> reportTask =
        model<ERMACreateReportTask>(R"({"reportType":"CAMPAIGN_PERFORMANCE_REPORT","listingIds":["1"]})");
    const std::optional<ERMAItemPriceMarkdown> markdown =
        model<ERMAItemPriceMarkdown>(R"({"name":"Sale","description":"d","applyFreeShipping":true})");
    const std::optional<ERMAItemPromotion> promotion =
        model<ERMAItemPromotion>(R"({"name":"Promo","promotionType":"ORDER_DISCOUNT"})");

    // Members are constructed in this order and destroyed in reverse, after the request models
    // above are set up. The client and configuration pointers are therefore released before the
    // server goes away, and the server before home.
    qv::test::TempHome home;
    FakeHttpServer server;
    // Kept beside the client so that a test can still change the settings after the client was
    // built from them, as AcceptAmongTheDefaults does.
    std::shared_ptr<ERMADefaultConfiguration> configuration;
    std::shared_ptr<ERMAApiClient> client;
};

} // namespace

// Covers the ad calls. The last column follows the handler: into<T> expects the class name of T,
// intoValue expects "NSObject" for an untyped value, and intoError expects nullptr because no
// result is delivered. Argument order differs from path order in places: deleteAdWithAdId(kId, c1)
// takes the ad first, yet its path is /ad_campaign/C1/ad/ followed by the escaped ad ID. Using kId
// for one of the two and a plain ID for the other exposes a swap.
TEST_F(MarketingApiTest, AdOperations)
{
    // The lambdas capture by reference and reach the fixture's members through this, so the rows
    // must be run before the test body returns, as the call at the end does.
    const QList<Row> rows = {
        {"bulk create by reference",
         [&](auto c, auto g) {
             // The expected body is the model's own compact JSON, so this row checks that the
             // model is sent unchanged. Rows with a literal body also pin the keys and values
             // themselves.
             ERMAAdApi(c).bulkCreateAdsByInventoryReferenceWithCampaignId(
                 kId, bulkByReference, into<ERMABulkCreateAdsByInventoryReferenceResponse>(g));
         },
         "POST", "/ad_campaign/" + kEscapedId + "/bulk_create_ads_by_inventory_reference",
         compact(bulkByReference->toJson()), json, R"({"responses":[{"statusCode":201}]})",
         "ERMABulkCreateAdsByInventoryReferenceResponse"},
        {"bulk create by listing",
         [&](auto c, auto g) {
             // The reply wraps its results in a responses array, and the handler receives the
             // wrapper model, not the single entries.
             ERMAAdApi(c).bulkCreateAdsByListingIdWithCampaignId(c1, bulkByListing,
                                                                 into<ERMABulkAdResponse>(g));
         },
         "POST", "/ad_campaign/C1/bulk_create_ads_by_listing_id",
         R"({"requests":[{"bidPercentage":"10.5","listingId":"L1"}]})", json,
         R"({"responses":[{"adId":"A1"}]})", "ERMABulkAdResponse"},
        {"bulk delete by reference",
         [&](auto c, auto g) {
             // Bulk deletion is a POST with a body, not a DELETE, because the items to remove are
             // listed in the request.
             ERMAAdApi(c).bulkDeleteAdsByInventoryReferenceWithCampaignId(
                 c1, bulkDeleteByReference, into<ERMABulkDeleteAdsByInventoryReferenceResponse>(g));
         },
         "POST", "/ad_campaign/C1/bulk_delete_ads_by_inventory_reference",
         compact(bulkDeleteByReference->toJson()), json, R"({"responses":[{"adIds":["A1","A2"]}]})",
         "ERMABulkDeleteAdsByInventoryReferenceResponse"},
        {"bulk delete by listing",
         [&](auto c, auto g) {
             // An empty responses array still has to produce a model of the expected class, not an
             // error or a missing result.
             ERMAAdApi(c).bulkDeleteAdsByListingIdWithCampaignId(c1, bulkDeleteByListing,
                                                                 into<ERMABulkDeleteAdResponse>(g));
         },
         "POST", "/ad_campaign/C1/bulk_delete_ads_by_listing_id", R"({"requests":[{"listingId":"L1"}]})",
         json, R"({"responses":[]})", "ERMABulkDeleteAdResponse"},
        {"bulk bid update by reference",
         [&](auto c, auto g) {
             // Takes the same request model and gives the same response class as the bulk create
             // by reference. The path is what tells the two operations apart, so a mix-up between
             // them would show up there.
             ERMAAdApi(c).bulkUpdateAdsBidByInventoryReferenceWithCampaignId(
                 c1, bulkByReference, into<ERMABulkCreateAdsByInventoryReferenceResponse>(g));
         },
         "POST", "/ad_campaign/C1/bulk_update_ads_bid_by_inventory_reference",
         compact(bulkByReference->toJson()), json, R"({"responses":[]})",
         "ERMABulkCreateAdsByInventoryReferenceResponse"},
        {"bulk bid update by listing",
         [&](auto c, auto g) {
             // Like the update by reference, this shares its request and response types with the
             // matching create call and differs from it in the path.
             ERMAAdApi(c).bulkUpdateAdsBidByListingIdWithCampaignId(c1, bulkByListing,
                                                                    into<ERMABulkAdResponse>(g));
         },
         "POST", "/ad_campaign/C1/bulk_update_ads_bid_by_listing_id", compact(bulkByListing->toJson()), json,
         R"({"responses":[]})", "ERMABulkAdResponse"},
        {"create ad by listing",
         [&](auto c, auto g) { ERMAAdApi(c).createAdByListingIdWithCampaignId(kId, createAd, intoValue(g)); },
         "POST", "/ad_campaign/" + kEscapedId + "/ad", R"({"bidPercentage":"7.1","listingId":"L2"})", json,
         R"({"adId":"A9","href":"h"})", "NSObject"},
        {"create ads by reference",
         [&](auto c, auto g) {
             // The model was parsed from inventoryReferenceId alone, and the body holds just that
             // key: fields that were not set are left out instead of being sent as null.
             ERMAAdApi(c).createAdsByInventoryReferenceWithCampaignId(c1, createByReference,
                                                                      into<ERMAAdReferences>(g));
         },
         "POST", "/ad_campaign/C1/create_ads_by_inventory_reference", R"({"inventoryReferenceId":"i"})", json,
         R"({"ads":[{"adId":"A1","href":"h"}]})", "ERMAAdReferences"},
        {"delete ad",
         [&](auto c, auto g) { ERMAAdApi(c).deleteAdWithAdId(kId, c1, intoError(g)); },
         "DELETE",
         "/ad_campaign/C1/ad/" + kEscapedId,
         {},
         none,
         "{}",
         nullptr},
        {"delete ads by reference",
         [&](auto c, auto g) {
             // The reply mixes a string and a number in adIds. Parsing has to accept both, since
             // the list is not restricted to strings.
             ERMAAdApi(c).deleteAdsByInventoryReferenceWithCampaignId(c1, deleteByReference,
                                                                      into<ERMAAdIds>(g));
         },
         "POST", "/ad_campaign/C1/delete_ads_by_inventory_reference", R"({"inventoryReferenceId":"i"})", json,
         R"({"adIds":["A1",2]})", "ERMAAdIds"},
        {"ad",
         [&](auto c, auto g) { ERMAAdApi(c).getAdWithAdId(QStringLiteral("A1"), kId, into<ERMAAd>(g)); },
         "GET",
         "/ad_campaign/" + kEscapedId + "/ad/A1",
         {},
         json,
         R"({"adId":"A1","bidPercentage":"5.0"})",
         "ERMAAd"},
        {"ads with nothing optional",
         [&](auto c, auto g) {
             // With all three optional arguments absent the path must end at /ad, without a
             // trailing question mark or empty parameters.
             ERMAAdApi(c).getAdsWithCampaignId(c1, absent, absent, absent, into<ERMAAdPagedCollection>(g));
         },
         "GET",
         "/ad_campaign/C1/ad",
         {},
         json,
         R"({"total":0})",
         "ERMAAdPagedCollection"},
        {"ads with every option",
         [&](auto c, auto g) {
             // The arguments map in order to limit, listing_ids and offset. The comma inside the
             // list is escaped, so "L1,L2" travels as L1%2CL2 and remains one parameter value.
             ERMAAdApi(c).getAdsWithCampaignId(c1, 10, QStringLiteral("L1,L2"), 20,
                                               into<ERMAAdPagedCollection>(g));
         },
         "GET",
         "/ad_campaign/C1/ad?limit=10&listing_ids=L1%2CL2&offset=20",
         {},
         json,
         R"({"limit":10,"offset":20})",
         "ERMAAdPagedCollection"},
        {"ads by reference",
         [&](auto c, auto g) {
             // Both reference arguments are sent as query parameters, and the space in "i 1"
             // becomes %20, not a plus sign. The type is required, as the matching row in
             // MissingArguments shows.
             ERMAAdApi(c).getAdsByInventoryReferenceWithCampaignId(
                 c1, QStringLiteral("i 1"), QStringLiteral("INVENTORY_ITEM"), into<ERMAAds>(g));
         },
         "GET",
         "/ad_campaign/C1/"
         "get_ads_by_inventory_reference?inventory_reference_id=i%201&inventory_reference_type=INVENTORY_"
         "ITEM",
         {},
         json,
         R"({"ads":[]})",
         "ERMAAds"},
        {"update bid",
         [&](auto c, auto g) { ERMAAdApi(c).updateBidWithAdId(QStringLiteral("A1"), c1, bid, intoError(g)); },
         "POST", "/ad_campaign/C1/ad/A1/update_bid", R"({"bidPercentage":"3.3"})", none, "{}", nullptr},
    };
    // The prefix repeats the one SetUp put in the host, which is why the paths in the rows start
    // after it.
    runApiTable(server, client, "/sell/marketing/v1", rows);
}

// Covers the campaign calls. Actions without a request model, such as end, pause and resume, are
// expected to send "{}" as their body, whereas GET and DELETE rows expect an empty one. Several
// calls share the /ad_campaign path and are told apart by method, suffix or query.
TEST_F(MarketingApiTest, CampaignOperations)
{
    const QList<Row> rows = {
        {"clone campaign",
         [&](auto c, auto g) { ERMACampaignApi(c).cloneCampaignWithCampaignId(kId, clone, intoValue(g)); },
         "POST", "/ad_campaign/" + kEscapedId + "/clone", compact(clone->toJson()), json,
         R"({"campaignId":"C2"})", "NSObject"},
        {"create campaign",
         [&](auto c, auto g) {
             // The reply is a JSON array, not an object, which shows that the untyped handler
             // passes on whatever JSON value arrives.
             ERMACampaignApi(c).createCampaignWithCreateCampaignRequest(createCampaign, intoValue(g));
         },
         "POST", "/ad_campaign", compact(createCampaign->toJson()), json, R"(["any","json"])", "NSObject"},
        {"delete campaign",
         [&](auto c, auto g) { ERMACampaignApi(c).deleteCampaignWithCampaignId(c1, intoError(g)); },
         "DELETE",
         "/ad_campaign/C1",
         {},
         none,
         "{}",
         nullptr},
        {"end campaign",
         [&](auto c, auto g) { ERMACampaignApi(c).endCampaignWithCampaignId(kId, intoError(g)); }, "POST",
         "/ad_campaign/" + kEscapedId + "/end", "{}", none, "{}", nullptr},
        {"find campaign with nothing",
         [&](auto c, auto g) {
             // All three lookup arguments may be left out here, and the request is still sent with
             // no query. Compare getAdsByInventoryReferenceWithCampaignId, which refuses a missing
             // type.
             ERMACampaignApi(c).findCampaignByAdReferenceWithInventoryReferenceId(absent, absent, absent,
                                                                                  into<ERMACampaigns>(g));
         },
         "GET",
         "/ad_campaign/find_campaign_by_ad_reference",
         {},
         json,
         R"({"campaigns":[]})",
         "ERMACampaigns"},
        {"find campaign by listing",
         [&](auto c, auto g) {
             // The third argument becomes listing_id. Because the first two are absent, the query
             // starts directly with it and has no stray ampersand.
             ERMACampaignApi(c).findCampaignByAdReferenceWithInventoryReferenceId(
                 absent, absent, QStringLiteral("L1"), into<ERMACampaigns>(g));
         },
         "GET",
         "/ad_campaign/find_campaign_by_ad_reference?listing_id=L1",
         {},
         json,
         R"({"campaigns":[{"campaignId":"C1"}]})",
         "ERMACampaigns"},
        {"campaign",
         [&](auto c, auto g) { ERMACampaignApi(c).getCampaignWithCampaignId(kId, into<ERMACampaign>(g)); },
         "GET",
         "/ad_campaign/" + kEscapedId,
         {},
         json,
         R"({"campaignId":"C1","startDate":"2024-03-01T00:00:00.000Z"})",
         "ERMACampaign"},
        {"campaign by name",
         [&](auto c, auto g) {
             // The name travels in the query, not in the path, so a campaign called "Spring sale"
             // gives campaign_name=Spring%20sale.
             ERMACampaignApi(c).getCampaignByNameWithCampaignName(QStringLiteral("Spring sale"),
                                                                  into<ERMACampaign>(g));
         },
         "GET",
         "/ad_campaign/get_campaign_by_name?campaign_name=Spring%20sale",
         {},
         json,
         R"({"campaignName":"Spring sale"})",
         "ERMACampaign"},
        {"campaigns with nothing",
         [&](auto c, auto g) {
             // Six absent filters have to leave the bare collection path.
             ERMACampaignApi(c).getCampaignsWithCampaignName(absent, absent, absent, absent, absent, absent,
                                                             into<ERMACampaignPagedCollection>(g));
         },
         "GET",
         "/ad_campaign",
         {},
         json,
         R"({"total":0})",
         "ERMACampaignPagedCollection"},
        {"campaigns with limit and offset",
         [&](auto c, auto g) {
             // Integers are passed as QVariants and written in decimal. They sit between filters
             // that are absent on both sides, so a shifted argument would appear under the wrong
             // parameter name.
             ERMACampaignApi(c).getCampaignsWithCampaignName(absent, absent, absent, 5, 10, absent,
                                                             into<ERMACampaignPagedCollection>(g));
         },
         "GET",
         "/ad_campaign?limit=5&offset=10",
         {},
         json,
         R"({"limit":5,"offset":10})",
         "ERMACampaignPagedCollection"},
        {"campaigns with every filter",
         [&](auto c, auto g) {
             // The arguments map in order to campaign_name, campaign_status, end_date_range,
             // limit, offset and start_date_range. An offset of 0 must still be sent, since zero
             // is a value and not an absent argument. In the date range the colons become %3A
             // while the dots and hyphens stay as they are.
             ERMACampaignApi(c).getCampaignsWithCampaignName(
                 QStringLiteral("n"), QStringLiteral("RUNNING"),
                 QStringLiteral("2024-01-01T00:00:00Z..2024-02-01T00:00:00Z"), 5, 0, QStringLiteral("x"),
                 into<ERMACampaignPagedCollection>(g));
         },
         "GET",
         "/ad_campaign?campaign_name=n&campaign_status=RUNNING&end_date_range=2024-01-01T00%3A00%3A00Z..2024-"
         "02-01T00%3A00%3A00Z"
         "&limit=5&offset=0&start_date_range=x",
         {},
         json,
         R"({"campaigns":[]})",
         "ERMACampaignPagedCollection"},
        {"pause campaign",
         [&](auto c, auto g) { ERMACampaignApi(c).pauseCampaignWithCampaignId(c1, intoError(g)); }, "POST",
         "/ad_campaign/C1/pause", "{}", none, "{}", nullptr},
        {"resume campaign",
         [&](auto c, auto g) { ERMACampaignApi(c).resumeCampaignWithCampaignId(c1, intoError(g)); }, "POST",
         "/ad_campaign/C1/resume", "{}", none, "{}", nullptr},
        {"update campaign identification",
         [&](auto c, auto g) {
             // The handler takes an error only, so no Accept header is expected and the "{}" reply
             // yields no result object.
             ERMACampaignApi(c).updateCampaignIdentificationWithCampaignId(kId, identification, intoError(g));
         },
         "POST", "/ad_campaign/" + kEscapedId + "/update_campaign_identification",
         R"({"campaignName":"Renamed"})", none, "{}", nullptr},
    };
    runApiTable(server, client, "/sell/marketing/v1", rows);
}

// Covers report tasks, report metadata and the report download. The download differs from the
// rest: it asks for text/tab-separated-values and delivers an untyped value, so a reply body of 12
// is checked as "NSObject" and not as a model class.
TEST_F(MarketingApiTest, AdReportOperations)
{
    const QList<Row> rows = {
        {"create report task",
         [&](auto c, auto g) {
             // The reply carries a body on purpose. This call reports success or failure and
             // nothing else, so the body must not reach the handler, and the result class is
             // nullptr.
             ERMAAdReportTaskApi(c).createReportTaskWithCreateReportTask(reportTask, intoError(g));
         },
         "POST", "/ad_report_task", compact(reportTask->toJson()), none,
         R"({"reportTaskId":"never handed over"})", nullptr},
        {"delete report task",
         [&](auto c, auto g) { ERMAAdReportTaskApi(c).deleteReportTaskWithReportTaskId(kId, intoError(g)); },
         "DELETE",
         "/ad_report_task/" + kEscapedId,
         {},
         none,
         "{}",
         nullptr},
        {"report task",
         [&](auto c, auto g) {
             ERMAAdReportTaskApi(c).getReportTaskWithReportTaskId(c1, into<ERMAReportTask>(g));
         },
         "GET",
         "/ad_report_task/C1",
         {},
         json,
         R"({"reportId":"R1","reportTaskStatus":"SUCCESS"})",
         "ERMAReportTask"},
        {"report tasks with nothing",
         [&](auto c, auto g) {
             // The arguments are limit, offset and statuses. Leaving out all of them gives the
             // path without a query.
             ERMAAdReportTaskApi(c).getReportTasksWithLimit(absent, absent, absent,
                                                            into<ERMAReportTaskPagedCollection>(g));
         },
         "GET",
         "/ad_report_task",
         {},
         json,
         R"({"reportTasks":[]})",
         "ERMAReportTaskPagedCollection"},
        {"report tasks with an offset",
         [&](auto c, auto g) {
             // A parameter in the middle is given while its neighbours are absent, so offset=30
             // must follow the question mark directly.
             ERMAAdReportTaskApi(c).getReportTasksWithLimit(absent, 30, absent,
                                                            into<ERMAReportTaskPagedCollection>(g));
         },
         "GET",
         "/ad_report_task?offset=30",
         {},
         json,
         R"({"offset":30})",
         "ERMAReportTaskPagedCollection"},
        {"report tasks with statuses",
         [&](auto c, auto g) {
             // The statuses are one string with a comma, escaped to SUCCESS%2CFAILED in the same
             // way as the listing IDs of the ads call.
             ERMAAdReportTaskApi(c).getReportTasksWithLimit(1, absent, QStringLiteral("SUCCESS,FAILED"),
                                                            into<ERMAReportTaskPagedCollection>(g));
         },
         "GET",
         "/ad_report_task?limit=1&report_task_statuses=SUCCESS%2CFAILED",
         {},
         json,
         R"({"limit":1})",
         "ERMAReportTaskPagedCollection"},
        {"report metadata",
         [&](auto c, auto g) {
             // The operation has no arguments apart from the handler, so there is nothing to
             // validate and no matching row in MissingArguments.
             ERMAAdReportMetadataApi(c).getReportMetadataWithCompletionHandler(into<ERMAReportMetadatas>(g));
         },
         "GET",
         "/ad_report_metadata",
         {},
         json,
         R"({"reportMetadata":[]})",
         "ERMAReportMetadatas"},
        {"report metadata of a type",
         [&](auto c, auto g) {
             // Here the report type is a path segment, not a query parameter, and it is required:
             // without it the path would be the one that lists all the metadata.
             ERMAAdReportMetadataApi(c).getReportMetadataForReportTypeWithReportType(
                 QStringLiteral("LISTING_PERFORMANCE_REPORT"), into<ERMAReportMetadata>(g));
         },
         "GET",
         "/ad_report_metadata/LISTING_PERFORMANCE_REPORT",
         {},
         json,
         R"({"maxNumberOfMetricsToRequest":8,"metricMetadata":[{"metricKey":"CLICKS"}]})",
         "ERMAReportMetadata"},
        {"report download",
         [&](auto c, auto g) { ERMAAdReportApi(c).getReportWithReportId(kId, intoValue(g)); },
         "GET",
         "/ad_report/" + kEscapedId,
         {},
         "text/tab-separated-values",
         "12",
         "NSObject"},
    };
    runApiTable(server, client, "/sell/marketing/v1", rows);
}

// Covers the markdown calls. Create and update hand back an untyped value, the read gives a typed
// model, and the delete reports an error or nothing.
TEST_F(MarketingApiTest, PriceMarkdownOperations)
{
    const QList<Row> rows = {
        {"create markdown",
         [&](auto c, auto g) {
             ERMAItemPriceMarkdownApi(c).createItemPriceMarkdownPromotionWithItemPriceMarkdown(markdown,
                                                                                               intoValue(g));
         },
         "POST", "/item_price_markdown", R"({"name":"Sale","description":"d","applyFreeShipping":true})",
         json, R"({"promotionId":"P1"})", "NSObject"},
        {"create markdown without a body",
         [&](auto c, auto g) {
             // A missing body is allowed for this call: std::nullopt is sent as "{}" and the
             // request goes out. That is unlike createReportTask, where a missing body stops the
             // call with an error.
             ERMAItemPriceMarkdownApi(c).createItemPriceMarkdownPromotionWithItemPriceMarkdown(std::nullopt,
                                                                                               intoValue(g));
         },
         "POST", "/item_price_markdown", "{}", json, "{}", "NSObject"},
        {"delete markdown",
         [&](auto c, auto g) {
             ERMAItemPriceMarkdownApi(c).deleteItemPriceMarkdownPromotionWithPromotionId(kId, intoError(g));
         },
         "DELETE",
         "/item_price_markdown/" + kEscapedId,
         {},
         none,
         "{}",
         nullptr},
        {"markdown",
         [&](auto c, auto g) {
             // The reply uses the key description, which the model exposes through _description().
             ERMAItemPriceMarkdownApi(c).getItemPriceMarkdownPromotionWithPromotionId(
                 QStringLiteral("P1"), into<ERMAItemPriceMarkdown>(g));
         },
         "GET",
         "/item_price_markdown/P1",
         {},
         json,
         R"({"description":"Half off","priority":"PRIORITY_1"})",
         "ERMAItemPriceMarkdown"},
        {"update markdown",
         [&](auto c, auto g) {
             // An update is a PUT to the promotion's own path with the whole model as its body,
             // while creation is a POST to the collection.
             ERMAItemPriceMarkdownApi(c).updateItemPriceMarkdownPromotionWithPromotionId(kId, markdown,
                                                                                         intoValue(g));
         },
         "PUT", "/item_price_markdown/" + kEscapedId, compact(markdown->toJson()), json, "{}", "NSObject"},
    };
    runApiTable(server, client, "/sell/marketing/v1", rows);
}

// Covers the item promotion calls. Unlike the markdown ones, create and update deliver a typed
// ERMABaseResponse, which can carry warnings along with a successful status.
TEST_F(MarketingApiTest, ItemPromotionOperations)
{
    const QList<Row> rows = {
        {"create promotion",
         [&](auto c, auto g) {
             // The reply has warnings on a successful request. They belong to the result model and
             // must not be turned into an error.
             ERMAItemPromotionApi(c).createItemPromotionWithItemPromotion(promotion,
                                                                          into<ERMABaseResponse>(g));
         },
         "POST", "/item_promotion", R"({"name":"Promo","promotionType":"ORDER_DISCOUNT"})", json,
         R"({"warnings":[{"errorId":1}]})", "ERMABaseResponse"},
        {"delete promotion",
         [&](auto c, auto g) {
             ERMAItemPromotionApi(c).deleteItemPromotionWithPromotionId(QStringLiteral("P1"), intoError(g));
         },
         "DELETE",
         "/item_promotion/P1",
         {},
         none,
         "{}",
         nullptr},
        {"promotion",
         [&](auto c, auto g) {
             ERMAItemPromotionApi(c).getItemPromotionWithPromotionId(kId, into<ERMAItemPromotionResponse>(g));
         },
         "GET",
         "/item_promotion/" + kEscapedId,
         {},
         json,
         R"({"promotionId":"P1","description":"d"})",
         "ERMAItemPromotionResponse"},
        {"update promotion without a body",
         [&](auto c, auto g) {
             // As with the markdown creation, std::nullopt becomes a "{}" body. The promotion ID
             // is still given, because it is part of the path.
             ERMAItemPromotionApi(c).updateItemPromotionWithPromotionId(QStringLiteral("P1"), std::nullopt,
                                                                        into<ERMABaseResponse>(g));
         },
         "PUT", "/item_promotion/P1", "{}", json, "{}", "ERMABaseResponse"},
    };
    runApiTable(server, client, "/sell/marketing/v1", rows);
}

TEST_F(MarketingApiTest, PromotionOperations)
{
    const QList<Row> rows = {
        {"listing set",
         [&](auto c, auto g) {
             // Skips the third and fifth arguments, so limit, q and status must still land under
             // their own names. This call delivers a value but expects no Accept header of its
             // own, unlike the other rows that use intoValue.
             ERMAPromotionApi(c).getListingSetWithPromotionId(kId, 2, absent, QStringLiteral("q w"), absent,
                                                              QStringLiteral("ACTIVE"), intoValue(g));
         },
         "GET",
         "/promotion/" + kEscapedId + "/get_listing_set?limit=2&q=q%20w&status=ACTIVE",
         {},
         none,
         R"({"listings":[{"listingId":"L1"}],"total":1})",
         "NSObject"},
        {"promotions of a marketplace",
         [&](auto c, auto g) {
             // The marketplace is required, though it travels in the query, so it appears even
             // when all the optional filters are absent.
             ERMAPromotionApi(c).getPromotionsWithMarketplaceId(QStringLiteral("EBAY_US"), absent, absent,
                                                                absent, absent, absent, absent,
                                                                into<ERMAPromotionsPagedCollection>(g));
         },
         "GET",
         "/promotion?marketplace_id=EBAY_US",
         {},
         json,
         R"({"promotions":[]})",
         "ERMAPromotionsPagedCollection"},
        {"promotions with every option",
         [&](auto c, auto g) {
             // After the marketplace come limit, offset, status, type, q and sort. The leading
             // hyphen of "-START_DATE" has to survive unescaped.
             ERMAPromotionApi(c).getPromotionsWithMarketplaceId(
                 QStringLiteral("EBAY_US"), 1, 2, QStringLiteral("RUNNING"), QStringLiteral("MARKDOWN_SALE"),
                 QStringLiteral("z"), QStringLiteral("-START_DATE"), into<ERMAPromotionsPagedCollection>(g));
         },
         "GET",
         "/promotion?marketplace_id=EBAY_US&limit=1&offset=2&promotion_status=RUNNING&promotion_type="
         "MARKDOWN_SALE&q=z"
         "&sort=-START_DATE",
         {},
         json,
         R"({"total":0})",
         "ERMAPromotionsPagedCollection"},
        {"pause promotion",
         [&](auto c, auto g) { ERMAPromotionApi(c).pausePromotionWithPromotionId(kId, intoError(g)); },
         "POST", "/promotion/" + kEscapedId + "/pause", "{}", none, R"({"ignored":1})", nullptr},
        {"resume promotion",
         [&](auto c, auto g) { ERMAPromotionApi(c).resumePromotionWithPromotionId(kId, intoError(g)); },
         "POST", "/promotion/" + kEscapedId + "/resume", "{}", none, "{}", nullptr},
    };
    runApiTable(server, client, "/sell/marketing/v1", rows);
}

TEST_F(MarketingApiTest, PromotionReportOperations)
{
    const QList<Row> rows = {
        {"promotion reports",
         [&](auto c, auto g) {
             // The second argument is the limit and the third the offset. With just the 4 given,
             // the query must contain offset=4 and no limit.
             ERMAPromotionReportApi(c).getPromotionReportsWithMarketplaceId(
                 QStringLiteral("EBAY_DE"), absent, 4, absent, absent, absent,
                 into<ERMAPromotionsReportPagedCollection>(g));
         },
         "GET",
         "/promotion_report?marketplace_id=EBAY_DE&offset=4",
         {},
         json,
         R"({"promotionReports":[{"percentageSalesLift":"12.50"}]})",
         "ERMAPromotionsReportPagedCollection"},
        {"summary report",
         [&](auto c, auto g) {
             // The marketplace is the one query parameter given here. The date in the reply is
             // ordinary model data and plays no part in the class check.
             ERMAPromotionSummaryReportApi(c).getPromotionSummaryReportWithMarketplaceId(
                 QStringLiteral("EBAY_DE"), into<ERMASummaryReportResponse>(g));
         },
         "GET",
         "/promotion_summary_report?marketplace_id=EBAY_DE",
         {},
         json,
         R"({"lastUpdated":"2024-03-01T10:00:00.000Z"})",
         "ERMASummaryReportResponse"},
    };
    runApiTable(server, client, "/sell/marketing/v1", rows);
}

// Each call leaves out at least one required argument, and the row gives the expected error domain
// and the name of the argument reported. The domain is specific to the API class that was called.
// When several arguments are missing, the first one checked is the one named, so the order of the
// checks is part of what these rows fix.
TEST_F(MarketingApiTest, MissingArguments)
{
    // Parsed from an empty object, so the request is present but has no fields. It fills the body
    // argument in rows where a different argument is the missing one.
    const auto request = model<ERMACloneCampaignRequest>("{}");
    const auto offers = model<ERMAUpdateBidPercentageRequest>("{}");
    // Hides the fixture member of the same name. These lambdas list their captures by value, and a
    // capture list can name a local variable but not a class member.
    const QVariant absent;
    const QList<Missing> rows = {
        {"clone with neither",
         [](auto c, auto g) {
             // Both arguments are missing and campaignId is reported, so the ID is checked before
             // the request.
             return ERMACampaignApi(c).cloneCampaignWithCampaignId(QVariant(), std::nullopt, intoValue(g));
         },
         "ERMACampaignApiErrorDomain", "campaignId"},
        {"clone with a request and no campaign",
         [request](auto c, auto g) {
             // With the request present the answer is still campaignId, which shows that the error
             // above does not depend on the missing body.
             return ERMACampaignApi(c).cloneCampaignWithCampaignId(QVariant(), request, intoValue(g));
         },
         "ERMACampaignApiErrorDomain", "campaignId"},
        {"clone without a request",
         [](auto c, auto g) {
             // Once the campaign is given, the check moves on to the body. Together the three
             // clone rows cover each way of leaving something out.
             return ERMACampaignApi(c).cloneCampaignWithCampaignId(QStringLiteral("C1"), std::nullopt,
                                                                   intoValue(g));
         },
         "ERMACampaignApiErrorDomain", "cloneCampaignRequest"},
        {"bid update with nothing",
         [](auto c, auto g) {
             // All three arguments are missing, and the ad ID is the one named, matching its place
             // at the front of the parameter list.
             return ERMAAdApi(c).updateBidWithAdId(QVariant(), QVariant(), std::nullopt, intoError(g));
         },
         "ERMAAdApiErrorDomain", "adId"},
        {"bid update without a campaign",
         [offers](auto c, auto g) {
             // The offers variable holds an empty bid update request. With the ad and the body
             // supplied, the campaign is the sole missing argument.
             return ERMAAdApi(c).updateBidWithAdId(QStringLiteral("A1"), QVariant(), offers, intoError(g));
         },
         "ERMAAdApiErrorDomain", "campaignId"},
        {"ads by reference without a type",
         [absent](auto c, auto g) {
             // The two arguments ahead of the type are supplied, so the check has to go as far as
             // the third one.
             return ERMAAdApi(c).getAdsByInventoryReferenceWithCampaignId(
                 QStringLiteral("C1"), QStringLiteral("i"), absent, into<ERMAAds>(g));
         },
         "ERMAAdApiErrorDomain", "inventoryReferenceType"},
        {"report download without an ID",
         [](auto c, auto g) { return ERMAAdReportApi(c).getReportWithReportId(QVariant(), intoValue(g)); },
         "ERMAAdReportApiErrorDomain", "reportId"},
        {"report task without a body",
         [](auto c, auto g) {
             // A report task cannot be created without its description, so std::nullopt is an
             // error here and is not replaced by "{}".
             return ERMAAdReportTaskApi(c).createReportTaskWithCreateReportTask(std::nullopt, intoError(g));
         },
         "ERMAAdReportTaskApiErrorDomain", "createReportTask"},
        {"report metadata without a type",
         [](auto c, auto g) {
             return ERMAAdReportMetadataApi(c).getReportMetadataForReportTypeWithReportType(
                 QVariant(), into<ERMAReportMetadata>(g));
         },
         "ERMAAdReportMetadataApiErrorDomain", "reportType"},
        {"promotions without a marketplace",
         [absent](auto c, auto g) {
             // Giving the limit and offset must not make up for the missing marketplace, even
             // though all of them are query parameters.
             return ERMAPromotionApi(c).getPromotionsWithMarketplaceId(
                 absent, 1, 2, absent, absent, absent, absent, into<ERMAPromotionsPagedCollection>(g));
         },
         "ERMAPromotionApiErrorDomain", "marketplaceId"},
        {"listing set without a promotion",
         [absent](auto c, auto g) {
             // The promotion ID is needed to build the path, so a limit alone is not enough.
             return ERMAPromotionApi(c).getListingSetWithPromotionId(absent, 1, absent, absent, absent,
                                                                     absent, intoValue(g));
         },
         "ERMAPromotionApiErrorDomain", "promotionId"},
        {"markdown update without a promotion",
         [](auto c, auto g) {
             // Both the ID and the body are missing here; the error names the ID.
             return ERMAItemPriceMarkdownApi(c).updateItemPriceMarkdownPromotionWithPromotionId(
                 QVariant(), std::nullopt, intoValue(g));
         },
         "ERMAItemPriceMarkdownApiErrorDomain", "promotionId"},
        {"summary without a marketplace",
         [](auto c, auto g) {
             return ERMAPromotionSummaryReportApi(c).getPromotionSummaryReportWithMarketplaceId(
                 QVariant(), into<ERMASummaryReportResponse>(g));
         },
         "ERMAPromotionSummaryReportApiErrorDomain", "marketplaceId"},
        {"reports without a marketplace",
         [absent](auto c, auto g) {
             // The error carries the domain of the promotion report class, which is distinct from
             // that of the summary report class above, although both name marketplaceId.
             return ERMAPromotionReportApi(c).getPromotionReportsWithMarketplaceId(
                 absent, 1, 1, absent, absent, absent, into<ERMAPromotionsReportPagedCollection>(g));
         },
         "ERMAPromotionReportApiErrorDomain", "marketplaceId"},
    };
    runMissingTable(server, client, rows);
}

TEST_F(MarketingApiTest, DownloadsGiveTheTextOrTheParsedValue)
{
    server.on("GET", "/sell/marketing/v1/ad_report/tsv",
              FakeResponse::text(200, "listing\tclicks\n1\t40\n", "text/tab-separated-values"));
    server.on("GET", "/sell/marketing/v1/ad_report/number", FakeResponse::json(200, "3.5"));
    // The first item is both the last path segment of a route registered above and the report ID
    // passed to the call, so the two must match.
    const std::pair<const char*, QJsonValue> cases[] = {
        {"tsv", QJsonValue(QStringLiteral("listing\tclicks\n1\t40\n"))}, {"number", QJsonValue(3.5)}};
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE(id);
        // Each pass needs a fresh holder, because the wait below ends as soon as calls is above
        // zero; reusing one would let the second pass go on with the first result. The handler
        // works with a shared pointer to it.
        auto got = std::make_shared<Got>();
        ERMAAdReportApi(client).getReportWithReportId(QString::fromLatin1(id), intoValue(got));
        // The reply arrives asynchronously, so nothing can be checked before the handler has run.
        // ASSERT_TRUE ends the test on a timeout instead of comparing values that were not filled
        // in.
        ASSERT_TRUE(qv::test::waitFor([&] { return got->calls > 0; }));
        EXPECT_FALSE(got->error) << got->error.description().toStdString();
        EXPECT_EQ(got->value, expected);
        // The header is the same in both passes: the request asks for tab-separated text whatever
        // type the server then returns.
        EXPECT_EQ(server.lastRequest().header("Accept"), "text/tab-separated-values");
    }
}

// Checks how a default Accept header combines with an operation's own. getCampaign sets
// application/json, which replaces the default; pauseCampaign sets none, so the default text/html
// is sent.
TEST_F(MarketingApiTest, AcceptAmongTheDefaults)
{
    server.on("*", "/sell/marketing/v1/*", FakeResponse::json(200, "{}"));
    // The value comes first and the header name second. The change is made after the client was
    // built, so it has to be picked up when the request is made.
    configuration->setDefaultHeaderValue(QStringLiteral("text/html"), QStringLiteral("Accept"));
    auto got = std::make_shared<Got>();
    ERMACampaignApi(client).getCampaignWithCampaignId(QStringLiteral("C1"), into<ERMACampaign>(got));
    ASSERT_TRUE(qv::test::waitFor([&] { return got->calls > 0; }));
    // Comparing the full list of values catches a request that sends both headers; reading a
    // single value could miss the duplicate.
    EXPECT_EQ(server.lastRequest().headers.values("Accept"), QList<QByteArray>{"application/json"});
    auto paused = std::make_shared<Got>();
    // Runs after the first call has finished, since lastRequest() must refer to this request by
    // the time it is read.
    ERMACampaignApi(client).pauseCampaignWithCampaignId(QStringLiteral("C1"), intoError(paused));
    ASSERT_TRUE(qv::test::waitFor([&] { return paused->calls > 0; }));
    EXPECT_EQ(server.lastRequest().headers.values("Accept"), QList<QByteArray>{"text/html"});
}

// Checks the models without a server or client, hence no fixture. The rules covered are that a
// missing key differs from an empty list, array elements keep their JSON types, dates remain
// strings, and writing a model out gives back what was read.
TEST(MarketingModels, PagesArraysDatesAndDescriptions)
{
    const auto ads = model<ERMAAdPagedCollection>(R"({"limit":10,"offset":0,"total":3,"href":"h"})");
    // A page without the ads key has no list at all, as opposed to an empty one, so callers need
    // to test for a value before using it.
    EXPECT_FALSE(ads->ads().has_value());
    EXPECT_EQ(ads->limit(), Number(qint64(10)));
    EXPECT_EQ(ads->total(), Number(qint64(3)));
    const auto campaigns = model<ERMACampaignPagedCollection>(R"({"limit":1,"offset":2,"total":5})");
    EXPECT_FALSE(campaigns->campaigns().has_value());
    // The absent campaigns list must not appear in the output as null or as an empty array.
    EXPECT_EQ(compact(campaigns->toJson()), R"({"limit":1,"offset":2,"total":5})");

    const auto deleted =
        model<ERMADeleteAdsByInventoryReferenceResponse>(R"({"adIds":["A1",7,null,{"x":1}]})");
    // A string, a number, a null and an object in the same array all have to come back unchanged
    // and in the same order. Nothing is converted or dropped.
    EXPECT_EQ(compact(deleted->toJson()), R"({"adIds":["A1",7,null,{"x":1}]})");
    const auto rule = model<ERMASelectionRule>(
        R"({"brands":["Acme","Zed"],"categoryIds":["123",456],"maxPrice":{"currency":"USD","value":"99.99"}})");
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the list would otherwise split the macro's arguments.
    EXPECT_EQ(rule->brands(), (QJsonArray{QStringLiteral("Acme"), QStringLiteral("Zed")}));
    // 456 stays a number next to the string "123"; category IDs are not converted to one type.
    EXPECT_EQ(rule->categoryIds(), (QJsonArray{QStringLiteral("123"), 456}));
    EXPECT_EQ(rule->maxPrice()->value(), QStringLiteral("99.99"));
    EXPECT_FALSE(rule->minPrice().has_value());

    // The two dates differ in form, one with milliseconds and one without, so any parsing and
    // reformatting on the way through would change at least one of them.
    const char* campaignJson = R"({"campaignId":"C1","endDate":"2024-12-31T23:59:59.000Z",)"
                               R"("fundingStrategy":{"bidPercentage":"10.0","fundingModel":"COST_PER_SALE"},)"
                               R"("startDate":"2024-03-01T00:00:00Z"})";
    const auto campaign = model<ERMACampaign>(campaignJson);
    EXPECT_EQ(campaign->startDate(), QStringLiteral("2024-03-01T00:00:00Z"));
    EXPECT_EQ(campaign->fundingStrategy()->bidPercentage(), QStringLiteral("10.0"));
    // The expected text is parsed and written again by Qt, which brings both sides to the same key
    // order and spacing. What remains to compare is the content.
    EXPECT_EQ(compact(campaign->toJson()),
              QJsonDocument::fromJson(campaignJson).toJson(QJsonDocument::Compact));

    // Nests typed models several levels deep: a discount holds a criterion, the criterion holds
    // rule criteria, and those hold a list of selection rules. The checks below walk that chain to
    // its last field, so a level left unparsed would fail.
    const auto markdown = model<ERMAItemPriceMarkdown>(
        R"({"description":"Half off","selectedInventoryDiscounts":[{"discountBenefit":{"percentageOffItem":"50"},)"
        R"("inventoryCriterion":{"listingIds":["L1"],"ruleCriteria":{"selectionRules":[{"categoryScope":"MARKETPLACE"}]}}}]})");
    EXPECT_EQ(markdown->_description(), QStringLiteral("Half off"));
    const ERMASelectedInventoryDiscount& discount = markdown->selectedInventoryDiscounts()->at(0);
    EXPECT_EQ(discount.discountBenefit()->percentageOffItem(), QStringLiteral("50"));
    EXPECT_EQ(discount.inventoryCriterion()->ruleCriteria()->selectionRules()->at(0).categoryScope(),
              QStringLiteral("MARKETPLACE"));
    // The accessor has a leading underscore but the JSON key does not. Writing out the accessor's
    // name would produce a key that differs from the one that was read.
    EXPECT_TRUE(markdown->toJson().contains(QStringLiteral("description")));
    EXPECT_FALSE(markdown->toJson().contains(QStringLiteral("_description")));
    // Three more models use the same accessor and key pairing. The loop variable serves both as
    // input and as the expected output of the round trip, so it has to be compact JSON already.
    for (const char* json : {R"({"description":"p"})"}) {
        EXPECT_EQ(model<ERMAItemPromotion>(json)->_description(), QStringLiteral("p"));
        EXPECT_EQ(model<ERMAItemPromotionResponse>(json)->_description(), QStringLiteral("p"));
        EXPECT_EQ(model<ERMAPromotionDetail>(json)->_description(), QStringLiteral("p"));
        EXPECT_EQ(compact(model<ERMAPromotionDetail>(json)->toJson()), QByteArray(json));
    }
    // A task without dimensions; metadata with an empty list.
    EXPECT_FALSE(model<ERMAReportTask>(R"({"reportId":"R1"})")->dimensions().has_value());
    // An empty array gives a list that is present with no elements, in contrast to the missing
    // dimensions above, which give no value.
    EXPECT_EQ(model<ERMAReportMetadatas>(R"({"reportMetadata":[]})")->reportMetadata(),
              QList<ERMAReportMetadata>());
}
