// The demo's answers through the core's own decoders: My eBay fills the six
// stages as the road expects, the lamp search gives 24 results, and a bid
// and a watch move the stages in the next My eBay answer.
#include <testing/demo/DemoServers.h>

#include <core/items/RZCItemStorage.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/searches/RZCFindResult.h>
#include <platform/HttpTransport.h>
#include <testing/EventLoop.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestItemServices.h>
#include <testing/core/TestItemUpdaterServices.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVERGetAuthorizationCodeOperation.h>
#include <xml-services/schema/Finding.h>
#include <platform/OperationQueue.h>
#include <platform/UserDefaults.h>

#include <QRegularExpression>
#include <QUrlQuery>

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

using namespace qv::demo;

namespace {

// Sends requests to running demo servers, hands the raw answers to the core's decoders and checks
// what arrives in the shared item store, in a find result or in token credentials. The item store
// is a singleton that outlives the fixture, so it is emptied before and after each test. The stage
// test compares My eBay before and after a bid and a watch, the search test decodes on a worker
// thread, and the consent test carries a code from the page through two token operations.
class DemoCoreRoadTest : public qv::test::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        ASSERT_TRUE(servers.start());
        // The account's identifier is the one refreshMyEbay passes to the decoder, so the two must
        // stay the same.
        provider->addAccount(qv::test::TestAccount::oauth("acc-demo", "demo_buyer", "demo-token"));
        clearStore();
    }
    void TearDown() override
    {
        clearStore();
        CoreTest::TearDown();
    }
    static void clearStore()
    {
        // The items and their stages are kept apart, so both have to be emptied.
        RZCItemStorage::sharedRZCItemStorage()->setItems({});
        RZCItemStorage::sharedRZCItemStorage()->setItemStageMapping({});
    }
    // Gives back only the body. A failed request is not reported here but shows up when the
    // decoder cannot read the answer.
    QByteArray call(const QByteArray& path, const QByteArray& header, const QByteArray& name, const QByteArray& body)
    {
        qv::HttpRequest request(QUrl(servers.ebayBaseURL() + QString::fromLatin1(path)), "POST");
        request.headers.set(header, name);
        request.body = body;
        return qv::HttpTransport().perform(request).body;
    }
    void refreshMyEbay()
    {
        // Emptying the store first means that the stages counted afterwards come from this one
        // answer and not from a merge with the last.
        clearStore();
        const auto answer = EBayGetMyeBayBuyingResponseType::requestWithXMLData(
            call(kDemoTradingPath, "X-EBAY-API-CALL-NAME", "GetMyeBayBuying", "<GetMyeBayBuyingRequest/>"));
        // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
        ASSERT_TRUE(answer);
        RZCResponseDecoder::processGetMyEBayBuyingResponse(answer, QStringLiteral("acc-demo"), kDemoUserID);
    }
    static QMap<QString, int> stageCounts()
    {
        QMap<QString, int> counts;
        const auto mapping = RZCItemStorage::sharedRZCItemStorage()->itemStageMapping();
        // Each of the six stages gets an entry, 0 when it is empty, so comparing whole maps also
        // catches an item that landed in the wrong stage.
        for (const QString& stage : {kRZCItemStageOutbid, kRZCItemStageWinning, kRZCItemStageActive,
                                     kRZCItemStageWon, kRZCItemStageLost, kRZCItemStageExpired})
            counts.insert(stage, int(mapping.value(stage).size()));
        return counts;
    }

    qv::test::ScopedItemServices itemServices;
    qv::test::ScopedItemUpdaterServices updaterServices;
    DemoServers servers;
};

TEST_F(DemoCoreRoadTest, TheStagesFillAndMoveWithABidAndAWatch)
{
    refreshMyEbay();
    const QMap<QString, int> before{{kRZCItemStageOutbid, 1}, {kRZCItemStageWinning, 1}, {kRZCItemStageActive, 3},
                                    {kRZCItemStageWon, 1},    {kRZCItemStageLost, 1},    {kRZCItemStageExpired, 1}};
    EXPECT_EQ(stageCounts(), before);

    call(kDemoTradingPath, "X-EBAY-API-CALL-NAME", "PlaceOffer",
         "<ItemID>320000000001</ItemID><Offer><Action>Bid</Action><MaxBid currencyID=\"USD\">12.50</MaxBid></Offer>");
    call(kDemoTradingPath, "X-EBAY-API-CALL-NAME", "AddToWatchList", "<ItemID>320000000003</ItemID>");
    refreshMyEbay();
    // The bid adds a winning item and the watch an active one. Outbid stays at 1, so the bid is a
    // new entry and not the outbid item changing sides.
    QMap<QString, int> after = before;
    after[kRZCItemStageWinning] = 2;
    after[kRZCItemStageActive] = 4;
    EXPECT_EQ(stageCounts(), after);
}

TEST_F(DemoCoreRoadTest, TheLampSearchDecodesToTwentyFourItems)
{
    const auto page = EFFindItemsAdvancedResponse::requestWithSOAPData(
        call(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced",
             "<findItemsAdvancedRequest><keywords>vintage lamp</keywords></findItemsAdvancedRequest>"));
    ASSERT_TRUE(page);
    std::shared_ptr<RZCFindResult> result;
    // The worker sets done after result, and the test reads result only after wait(), so result
    // needs no lock.
    std::atomic<bool> done = false;
    QThread* worker = QThread::create([&] {
        result = RZCResponseDecoder::processBaseFindingServiceResponse(page, QStringLiteral("demo-search"));
        done = true;
    });
    worker->start();
    EXPECT_TRUE(qv::test::waitFor([&] { return done.load(); }));
    // The thread must have ended before it is deleted, as Qt aborts when a running QThread is
    // destroyed.
    worker->wait();
    delete worker;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->items().size(), 24);
}

TEST_F(DemoCoreRoadTest, TheConsentPagesCodeBuysTokensThroughTheProgramsTokenClient)
{
    // The token client takes its base address from this setting, so it has to be in place before
    // the operations run.
    qv::UserDefaults::standard().setString(servers.ebayBaseURL(), kMVERAPIBaseURLDefaultsKey);
    qv::HttpRequest page(QUrl(servers.ebayBaseURL() +
                              QStringLiteral("/oauth2/authorize?client_id=QuorvaneDemo&redirect_uri=Quorvane_Demo-RuName"
                                             "&response_type=code&state=S-9&prompt=login&scope=x")));
    const QString html = QString::fromUtf8(qv::HttpTransport().perform(page).body);
    const auto link = QRegularExpression(QStringLiteral("id=\"accept\" href=\"([^\"]+)\"")).match(html);
    ASSERT_TRUE(link.hasMatch());
    // The link stands in HTML, where & is written as &amp;. Undoing that first lets the query
    // split into its fields.
    const QUrl accept(link.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    // Full decoding turns percent escapes back into characters, so the client gets the code itself
    // and not its form in an address.
    const QString code = QUrlQuery(accept).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);

    qv::OperationQueue queue{"demo-oauth"};
    const auto exchange = MVERGetAuthorizationCodeOperation::operationWithCode(
        code, false, QStringLiteral("QuorvaneDemo"), QStringLiteral("demo-cert"), QStringLiteral("Quorvane_Demo-RuName"));
    queue.addOperation(exchange);
    ASSERT_TRUE(qv::test::waitFor([&] { return exchange->isFinished(); }, 10000));
    ASSERT_TRUE(exchange->tokenCredentials()) << exchange->error().description().toStdString();
    EXPECT_FALSE(exchange->tokenCredentials()->accessToken().isEmpty());
    EXPECT_FALSE(exchange->tokenCredentials()->refreshToken().isEmpty());

    const auto renewal = MVERGetAuthorizationCodeOperation::operationWithRefreshToken(
        exchange->tokenCredentials()->refreshToken(), QStringLiteral("x"), false, QStringLiteral("QuorvaneDemo"),
        QStringLiteral("demo-cert"));
    queue.addOperation(renewal);
    ASSERT_TRUE(qv::test::waitFor([&] { return renewal->isFinished(); }, 10000));
    ASSERT_TRUE(renewal->tokenCredentials()) << renewal->error().description().toStdString();
    // The renewal must bring a new access token, not repeat the first.
    EXPECT_NE(renewal->tokenCredentials()->accessToken(), exchange->tokenCredentials()->accessToken());
}

} // namespace
