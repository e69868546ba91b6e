// The Negotiation API's operation class and models.

#include "ApiTableSupport.h"

#include <seller-rest/negotiation/schema/NegotiationEndpoints.h>

using namespace rest_test;
using qv::rest::Number;
using Client = ERNGApiClient;
using Row = ApiRow<Client>;
using Missing = MissingRow<Client>;

namespace {

class NegotiationApiTest : public ::testing::Test
{
protected:
    // The server has to start first, since the host is built from its base URL. A failed start is
    // fatal in SetUp, so the test body is then skipped.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        configuration = std::make_shared<ERNGDefaultConfiguration>();
        configuration->setHost(server.baseUrl() + QStringLiteral("/sell/negotiation/v1"));
        configuration->setAccessToken(QStringLiteral("token-1"));
        client = std::make_shared<ERNGApiClient>(configuration);
    }
    // The switch is not part of the fixture, so it is put back to raising here, even after a
    // failed test, and the next test starts from the same state.
    void TearDown() override { qv::rest::setAssertionsRaise(true); }

    // Members are destroyed in reverse order: client and configuration go first, then the server,
    // and the home last.
    qv::test::TempHome home;
    FakeHttpServer server;
    std::shared_ptr<ERNGDefaultConfiguration> configuration;
    std::shared_ptr<ERNGApiClient> client;
};

// One text serves twice: it builds the request model and is the body given in the send offer row.
// The discount is text and the quantity a number, and both have to keep their kind.
const char* kOffersRequest =
    R"({"allowCounterOffer":false,"message":"Deal","offerDuration":{"unit":"DAY","value":2},)"
    R"("offeredItems":[{"listingId":"L1","discountPercentage":"10","quantity":1}]})";

} // namespace

TEST_F(NegotiationApiTest, BothOperations)
{
    const QByteArray json = "application/json";
    // An invalid QVariant stands for an argument that was not given. The first row passes it for
    // limit and offset, and its path has no query.
    const QVariant absent;
    const auto request = model<ERNGCreateOffersRequest>(kOffersRequest);
    // The lambdas take request and absent by reference, which holds because the table runs before
    // this function returns. Each makes one call on a new ERNGOfferApi and routes the result into
    // the shared record g.
    const QList<Row> rows = {
        {"eligible items with only a marketplace",
         [&](auto c, auto g) {
             ERNGOfferApi(c).findEligibleItemsWithXEBAYCMARKETPLACEID(
                 QStringLiteral("EBAY_US"), absent, absent, into<ERNGPagedEligibleItemCollection>(g));
         },
         "GET",
         "/find_eligible_items",
         {},
         json,
         R"({"eligibleItems":[{"listingId":"L1"}],"total":1})",
         "ERNGPagedEligibleItemCollection"},
        {"eligible items with limit and offset",
         [&](auto c, auto g) {
             // An offset of 0 is a given value, not an absent one, so the query reads
             // limit=10&offset=0.
             ERNGOfferApi(c).findEligibleItemsWithXEBAYCMARKETPLACEID(
                 QStringLiteral("EBAY_US"), 10, 0, into<ERNGPagedEligibleItemCollection>(g));
         },
         "GET",
         "/find_eligible_items?limit=10&offset=0",
         {},
         json,
         R"({"limit":10,"offset":0})",
         "ERNGPagedEligibleItemCollection"},
        {"send offer",
         [&](auto c, auto g) {
             ERNGOfferApi(c).sendOfferToInterestedBuyersWithXEBAYCMARKETPLACEID(
                 QStringLiteral("EBAY_US"), request,
                 into<ERNGSendOfferToInterestedBuyersCollectionResponse>(g));
         },
         "POST", "/send_offer_to_interested_buyers", kOffersRequest, json, R"({"offers":[{"offerId":"O1"}]})",
         "ERNGSendOfferToInterestedBuyersCollectionResponse"},
        {"send offer without a request",
         [&](auto c, auto g) {
             // Without a request model the row still gives a body, the empty object {}.
             ERNGOfferApi(c).sendOfferToInterestedBuyersWithXEBAYCMARKETPLACEID(
                 QStringLiteral("EBAY_US"), std::nullopt,
                 into<ERNGSendOfferToInterestedBuyersCollectionResponse>(g));
         },
         "POST", "/send_offer_to_interested_buyers", "{}", json, R"({"offers":[]})",
         "ERNGSendOfferToInterestedBuyersCollectionResponse"},
    };
    // Paths in the rows are relative to this prefix, the same one that SetUp adds to the host.
    runApiTable(server, client, "/sell/negotiation/v1", rows);
}

TEST_F(NegotiationApiTest, TheCallsMarketplaceWinsOverDefaults)
{
    // One wildcard answer covers both operations, the GET as well as the POST; the test looks at
    // the request and not at the result.
    server.on("*", "/sell/negotiation/v1/*", FakeResponse::json(200, "{}"));
    // The marketplace header is given three times: EBAY_DE here, EBAY_GB on the API object and
    // EBAY_US as the call's argument. The value comes first in these setters and the header name
    // second.
    configuration->setDefaultHeaderValue(QStringLiteral("EBAY_DE"),
                                         QStringLiteral("X-EBAY-C-MARKETPLACE-ID"));
    configuration->setDefaultHeaderValue(QStringLiteral("from the configuration"),
                                         QStringLiteral("X-Config"));
    ERNGOfferApi api(client);
    api.setDefaultHeaderValue(QStringLiteral("EBAY_GB"), QStringLiteral("X-EBAY-C-MARKETPLACE-ID"));
    // X-Config and X-Object have no rival value, so they show that both sets of defaults still
    // reach the request when one header is overridden.
    api.setDefaultHeaderValue(QStringLiteral("from the object"), QStringLiteral("X-Object"));
    for (int operation = 0; operation < 2; ++operation) {
        SCOPED_TRACE(operation);
        // Held by shared pointer and made anew for each operation, so the count waited for below
        // starts at zero both times.
        auto got = std::make_shared<Got>();
        if (operation == 0)
            api.findEligibleItemsWithXEBAYCMARKETPLACEID(QStringLiteral("EBAY_US"), QVariant(), QVariant(),
                                                         into<ERNGPagedEligibleItemCollection>(got));
        else
            api.sendOfferToInterestedBuyersWithXEBAYCMARKETPLACEID(
                QStringLiteral("EBAY_US"), std::nullopt,
                into<ERNGSendOfferToInterestedBuyersCollectionResponse>(got));
        // The answer comes in later, so the request may be read only after the handler has run; a
        // timeout ends the test before a stale request is checked.
        ASSERT_TRUE(qv::test::waitFor([&] { return got->calls > 0; }));
        const FakeRequest r = server.lastRequest();
        // values() returns each occurrence of the header. Comparing with a list of one shows that
        // EBAY_US replaced the defaults and was not sent beside them.
        EXPECT_EQ(r.headers.values("X-EBAY-C-MARKETPLACE-ID"), QList<QByteArray>{"EBAY_US"});
        EXPECT_EQ(r.header("X-Config"), "from the configuration");
        EXPECT_EQ(r.header("X-Object"), "from the object");
    }
}

TEST_F(NegotiationApiTest, MissingMarketplace)
{
    const auto request = model<ERNGCreateOffersRequest>(kOffersRequest);
    // The other arguments are filled in, so the marketplace is the one thing missing. Unlike the
    // rows of BothOperations, these lambdas return what the call returned, for the table to look
    // at.
    const QList<Missing> rows = {
        {"eligible items with limit and offset",
         [](auto c, auto g) {
             return ERNGOfferApi(c).findEligibleItemsWithXEBAYCMARKETPLACEID(
                 QVariant(), 10, 20, into<ERNGPagedEligibleItemCollection>(g));
         },
         "ERNGOfferApiErrorDomain", "xEBAYCMARKETPLACEID"},
        {"offer with a request",
         [request](auto c, auto g) {
             // The request is captured by value here, so the lambda keeps its own copy.
             return ERNGOfferApi(c).sendOfferToInterestedBuyersWithXEBAYCMARKETPLACEID(
                 QVariant(), request, into<ERNGSendOfferToInterestedBuyersCollectionResponse>(g));
         },
         "ERNGOfferApiErrorDomain", "xEBAYCMARKETPLACEID"},
    };
    runMissingTable(server, client, rows);
}

TEST(NegotiationModels, OffersAndPages)
{
    const auto response = model<ERNGSendOfferToInterestedBuyersCollectionResponse>(
        R"({"offers":[{"offerId":"O1","buyer":{"maskedUsername":"b***r"},"creationDate":"2024-03-01T10:00:00.000Z",)"
        R"("lastModifiedDate":"2024-03-02T10:00:00Z","offerDuration":{"unit":"DAY","value":2},"allowCounterOffer":true,)"
        R"("offeredItems":[{"listingId":"L1","discountPercentage":"12.5","price":{"currency":"USD","value":"20.00"},"quantity":3}]}]})");
    const ERNGOffer& offer = response->offers()->at(0);
    EXPECT_EQ(offer.buyer()->maskedUsername(), QStringLiteral("b***r"));
    // Dates stay the text that came in: this one keeps its milliseconds and the next one has none,
    // and neither is brought to a common form.
    EXPECT_EQ(offer.creationDate(), QStringLiteral("2024-03-01T10:00:00.000Z"));
    EXPECT_EQ(offer.lastModifiedDate(), QStringLiteral("2024-03-02T10:00:00Z"));
    EXPECT_EQ(offer.offerDuration()->unit(), QStringLiteral("DAY"));
    EXPECT_EQ(offer.offerDuration()->value(), Number(qint64(2)));
    const ERNGOfferedItem& item = offer.offeredItems()->at(0);
    // Amounts are text as well, so "20.00" keeps its trailing zeros, which a number would lose.
    EXPECT_EQ(item.price()->value(), QStringLiteral("20.00"));
    EXPECT_EQ(item.discountPercentage(), QStringLiteral("12.5"));
    EXPECT_EQ(item.quantity(), Number(qint64(3)));
    // The flag is a Boolean on the way out too, not 1 or text.
    EXPECT_EQ(offer.toJson().value(QStringLiteral("allowCounterOffer")), QJsonValue(true));

    const auto page =
        model<ERNGPagedEligibleItemCollection>(R"({"limit":50,"offset":100,"total":120,"next":"n"})");
    // A page without the eligibleItems key leaves the list unset, which differs from an empty
    // list; callers have to test it before use.
    EXPECT_FALSE(page->eligibleItems().has_value());
    EXPECT_EQ(page->limit(), Number(qint64(50)));
    EXPECT_EQ(page->offset(), Number(qint64(100)));
    EXPECT_EQ(page->total(), Number(qint64(120)));
    EXPECT_EQ(page->next(), QStringLiteral("n"));
}
