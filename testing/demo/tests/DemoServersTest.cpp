// The demo's servers answer every call of the demo's road with answers the
// program's readers take, and keep what the road changes (bids, the watch
// list); the program binary prints its ports and ends with its parent.
#include <testing/demo/DemoServers.h>

#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Finding.h>
#include <xml-services/schema/Shopping.h>
#include <platform/HttpTransport.h>
#include <core/searches/RZCAppNotifications.h>
#include <testing/EventLoop.h>
#include <testing/PrivateSessionBus.h>

#include <QDBusConnection>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <algorithm>
#include <signal.h>

using namespace qv::demo;

namespace {

// Starts new servers for every fixture test, sends them requests like the program's and checks the
// answers, partly through the schema readers and partly through xmlValues on the raw text. Bids,
// purchases and watches are kept by the servers, so a test calls, then asks again to see the
// effect, and the order of its calls matters. The numbers expected later in a test build on its
// earlier calls. Two tests outside the fixture need a setup of their own: one runs the servers as
// a separate process, the other receives the push on a private session bus.
class DemoServersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without servers.
        ASSERT_TRUE(servers.start(&why)) << why.toStdString();
    }

    // Expects status 200 even for calls the service refuses, because a refusal is told by the Ack
    // in the body. The checks are EXPECT and not ASSERT since ASSERT can only be used in functions
    // that return void.
    qv::HttpResponse post(const QByteArray& path, const QByteArray& headerName, const QByteArray& call,
                          const QByteArray& body)
    {
        qv::HttpRequest request(QUrl(servers.ebayBaseURL() + QString::fromLatin1(path)), "POST");
        request.headers.set(headerName, call);
        request.headers.set("Content-Type", "text/xml");
        request.body = body;
        qv::Error error;
        qv::HttpResponse response = qv::HttpTransport().perform(request, &error);
        EXPECT_FALSE(error) << error.description().toStdString();
        EXPECT_EQ(response.statusCode, 200) << path.constData() << " " << call.constData();
        return response;
    }
    // The call's name goes out twice, in the header and in the root element: GetItem with some
    // inner text becomes a GetItemRequest element around that text.
    QByteArray trading(const QByteArray& call, const QByteArray& inner = {})
    {
        return post(kDemoTradingPath, "X-EBAY-API-CALL-NAME", call,
                    "<?xml version=\"1.0\"?><" + call + "Request xmlns=\"urn:ebay:apis:eBLBaseComponents\">" + inner +
                        "</" + call + "Request>")
            .body;
    }
    // An HTTP error status is not a transport error, so error must stay clear even when the test
    // expects a 404 or a 400. The certificate file matters only for the https address.
    QByteArray get(const QString& url, int expectedStatus = 200, const QString& caFile = {})
    {
        qv::HttpRequest request{QUrl(url)};
        request.caFile = caFile;
        qv::Error error;
        const qv::HttpResponse response = qv::HttpTransport().perform(request, &error);
        EXPECT_FALSE(error) << error.description().toStdString();
        EXPECT_EQ(response.statusCode, expectedStatus) << url.toStdString();
        return response.body;
    }
    // Each call asks the servers again, so the result is a snapshot; after a bid or a watch the
    // test has to call it anew. A body that cannot be read fails the test here and gives null.
    std::shared_ptr<EBayGetMyeBayBuyingResponseType> myEbay()
    {
        qv::Error error;
        auto r = EBayGetMyeBayBuyingResponseType::requestWithXMLData(trading("GetMyeBayBuying"), &error);
        EXPECT_TRUE(r) << error.description().toStdString();
        return r;
    }
    // A list or an array that is absent counts as empty, so the tests can compare sizes without
    // looking for null first.
    static QList<std::shared_ptr<EBayItemType>> items(const std::shared_ptr<EBayPaginatedItemArrayType>& list)
    {
        QList<std::shared_ptr<EBayItemType>> out;
        const auto array = list ? list->itemArray() : nullptr;
        const MVArrayPtr a = array ? array->items() : nullptr;
        for (qsizetype i = 0; a && i < a->count(); ++i)
            out.append(a->objectAt<EBayItemType>(i));
        return out;
    }
    static QStringList ids(const QList<std::shared_ptr<EBayItemType>>& list)
    {
        QStringList out;
        for (const auto& i : list)
            out.append(i->itemID());
        return out;
    }
    // The names come in the order the requests arrived. A cloud request is listed by method and
    // path, as in "GET prefs/official_time".
    QStringList calls() const
    {
        QStringList out;
        for (const QJsonValue& v : servers.requestLog())
            out.append(v[QStringLiteral("call")].toString());
        return out;
    }

    DemoServers servers;
};

TEST_F(DemoServersTest, MyEbayFillsTheSixStagesAsTheRoadExpects)
{
    qv::Error error;
    const auto user = EBayGetUserResponseType::requestWithXMLData(trading("GetUser"), &error);
    ASSERT_TRUE(user && user->user());
    EXPECT_EQ(user->user()->userID(), kDemoUserID);

    const auto buying = myEbay();
    ASSERT_TRUE(buying);
    EXPECT_EQ(buying->ack(), QStringLiteral("Success"));
    const auto watched = items(buying->watchList());
    ASSERT_EQ(watched.size(), 4); // three running, one ended
    int ended = 0;
    // Whether a listing has ended is judged here by its end time against the clock, both in UTC.
    for (const auto& i : watched)
        ended += i->listingDetails()->endTime() < QDateTime::currentDateTimeUtc() ? 1 : 0;
    EXPECT_EQ(ended, 1);
    const auto bids = items(buying->bidList());
    ASSERT_EQ(bids.size(), 2);
    QStringList high;
    for (const auto& i : bids)
        high.append(i->sellingStatus()->highBidder()->userID());
    EXPECT_EQ(high.count(kDemoUserID), 1); // one winning, one outbid
    EXPECT_EQ(items(buying->lostList()).size(), 1);
    // Both levels are checked because the next line reaches through them.
    ASSERT_TRUE(buying->wonList() && buying->wonList()->orderTransactionArray());
    EXPECT_EQ(buying->wonList()->orderTransactionArray()->orderTransactions()->count(), 1);
    // The search saved on the site, which a sign-in offers to import.
    ASSERT_TRUE(buying->favoriteSearches() && buying->favoriteSearches()->favoriteSearchs());
    ASSERT_EQ(buying->favoriteSearches()->favoriteSearchs()->count(), 1);
    const auto saved = buying->favoriteSearches()->favoriteSearchs()->objectAt<EBayMyeBayFavoriteSearchType>(0);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->searchName(), kDemoSavedSearchTitle);
    EXPECT_TRUE(saved->searchQuery().contains(QStringLiteral("_nkw=teapot")));
}

TEST_F(DemoServersTest, TheLampSearchGivesTwentyFourListingsInTwoCurrencies)
{
    const QByteArray body = post(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced",
                                 "<findItemsAdvancedRequest xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">"
                                 "<keywords>vintage lamp</keywords><paginationInput><entriesPerPage>100</entriesPerPage>"
                                 "<pageNumber>1</pageNumber></paginationInput></findItemsAdvancedRequest>")
                                .body;
    qv::Error error;
    const auto found = EFFindItemsAdvancedResponse::requestWithSOAPData(body, &error);
    ASSERT_TRUE(found) << error.description().toStdString();
    ASSERT_TRUE(found->searchResult());
    EXPECT_EQ(found->searchResult()->items()->count(), 24);
    EXPECT_EQ(found->paginationOutput()->totalEntries(), 24);
    // xmlValues gives the text of the elements, not their attributes, so the currencies are looked
    // for in the raw body below.
    const QStringList currencies = xmlValues(body, QStringLiteral("currentPrice"));
    EXPECT_EQ(currencies.size(), 24);
    EXPECT_TRUE(body.contains("currencyId=\"EUR\"") && body.contains("currencyId=\"USD\""));
    EXPECT_TRUE(body.contains("<listingType>FixedPrice</listingType>") && body.contains("<listingType>Auction</listingType>"));

    // Pages of ten: the third holds the last four.
    const QByteArray third = post(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced",
                                  "<keywords>vintage lamp</keywords><entriesPerPage>10</entriesPerPage><pageNumber>3</pageNumber>")
                                 .body;
    // 24 listings in tens make pages of 10, 10 and 4. This request has no root element and no
    // paginationInput, so the server has to find the fields by name wherever they stand.
    EXPECT_EQ(xmlValues(third, QStringLiteral("itemId")).size(), 4);
    // Another search finds nothing, and says so with success.
    const QByteArray none = post(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced",
                                 "<keywords>submarine</keywords>")
                                .body;
    EXPECT_TRUE(none.contains("<ack>Success</ack>"));
    EXPECT_EQ(xmlValues(none, QStringLiteral("itemId")).size(), 0);
    // The program sends its keywords as CDATA; a "]]>" inside comes in two sections.
    const QByteArray wrapped = post(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced",
                                    "<keywords><![CDATA[vintage lamp]]></keywords>")
                                   .body;
    EXPECT_EQ(xmlValues(wrapped, QStringLiteral("itemId")).size(), 24);
    // Three rules in one text: the first section gives "a", the plain "]]" and the second
    // section's ">b &amp;" follow with the entity left as it is, and the "&amp;" outside a section
    // becomes "&".
    EXPECT_EQ(xmlValues("<k><![CDATA[a]]>]]<![CDATA[>b &amp;]]> &amp; c</k>", QStringLiteral("k")),
              QStringList{QStringLiteral("a]]>b &amp; & c")});
}

TEST_F(DemoServersTest, TheLampSearchLeavesOutTheExcludedSellers)
{
    // The request as the program writes it, the filter's values in any case.
    const auto found = [this](const QStringList& excluded) {
        // The request is built by the program's own classes, so the test covers the way they write
        // a filter together with the way the server reads it.
        auto request = EFFindItemsAdvancedRequest::findItemsAdvancedRequest();
        request->setKeywords(QStringLiteral("<![CDATA[vintage lamp]]>"));
        if (!excluded.isEmpty())
            request->addItemFilter(EFItemFilter::itemFilterWithName(QStringLiteral("ExcludeSeller"), excluded));
        // A second filter stands beside the first so that its value could be mistaken for a
        // seller. It does not narrow this search: the list without exclusions still has all 24.
        request->addItemFilter(EFItemFilter::itemFilterWithName(QStringLiteral("ListingType"),
                                                                QStringList{QStringLiteral("FixedPrice")}));
        const QByteArray body =
            post(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced", request->soapRequest().toUtf8()).body;
        return xmlValues(body, QStringLiteral("sellerUserName"));
    };
    const QStringList all = found({});
    ASSERT_EQ(all.size(), 24);
    QStringList sellers = all;
    sellers.removeDuplicates();
    // The rows below use the first three different sellers.
    ASSERT_GE(sellers.size(), 3);
    // The rows take names from the answer itself, so they hold whatever sellers the catalogue has.
    // The last row must leave the list as long as it was.
    const struct
    {
        const char* name;
        QStringList excluded;
    } rows[] = {
        {"one seller", {sellers[0]}},
        {"two sellers, one in other case", {sellers[1], sellers[2].toUpper()}},
        {"a seller the search does not meet", {QStringLiteral("nobody_here")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QStringList left = found(row.excluded);
        // A seller can have several listings, so the number left is counted from the full list. If
        // the excluded seller had 5 of the 24, 19 would have to remain.
        qsizetype expected = 0;
        for (const QString& seller : all)
            expected += row.excluded.contains(seller, Qt::CaseInsensitive) ? 0 : 1;
        EXPECT_EQ(left.size(), expected);
        // The size alone could be right with the wrong listings gone, so the names are checked as
        // well.
        for (const QString& seller : left)
            EXPECT_FALSE(row.excluded.contains(seller, Qt::CaseInsensitive)) << seller.toStdString();
    }
}

TEST_F(DemoServersTest, TheLampSearchComesInTheOrderAsked)
{
    // Asks for one page of ten in the given order and returns the end times as they stand in the
    // answer, without sorting them.
    const auto endTimes = [this](const QByteArray& sortOrder, int page = 1) {
        const QByteArray body =
            post(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced",
                 "<keywords>vintage lamp</keywords><sortOrder>" + sortOrder +
                     "</sortOrder><paginationInput><entriesPerPage>10</entriesPerPage><pageNumber>" +
                     QByteArray::number(page) + "</pageNumber></paginationInput>")
                .body;
        QList<QDateTime> ends;
        for (const QString& end : xmlValues(body, QStringLiteral("endTime")))
            ends.append(QDateTime::fromString(end, Qt::ISODateWithMs));
        return ends;
    };
    // Soonest first across the pages: the pages are cut from the sorted list.
    QList<QDateTime> soonest;
    // Joining the pages before the check matters: if each page were sorted by itself, every page
    // would pass alone but the joined list would not.
    for (int page = 1; page <= 3; ++page)
        soonest += endTimes("EndTimeSoonest", page);
    ASSERT_EQ(soonest.size(), 24);
    EXPECT_TRUE(std::is_sorted(soonest.begin(), soonest.end()));
    // Best match keeps the catalogue's order, which is not by end.
    const QList<QDateTime> best = endTimes("BestMatch");
    // Only the first page is read here; ten end times out of order are enough to show it.
    EXPECT_FALSE(std::is_sorted(best.begin(), best.end()));

    const QByteArray highest = post(kDemoFindingPath, "X-EBAY-SOA-OPERATION-NAME", "findItemsAdvanced",
                                    "<keywords>vintage lamp</keywords><sortOrder>CurrentPriceHighest</sortOrder>")
                                   .body;
    QList<double> prices;
    for (const QString& price : xmlValues(highest, QStringLiteral("currentPrice")))
        prices.append(price.toDouble());
    ASSERT_EQ(prices.size(), 24);
    // Rising when read backwards means falling when read forwards, and equal prices are allowed.
    // The prices are compared as bare numbers although the listings are in two currencies.
    EXPECT_TRUE(std::is_sorted(prices.rbegin(), prices.rend()));
}

TEST_F(DemoServersTest, ItemsComeWithDetailsPicturesAndBidders)
{
    const QByteArray one = trading("GetItem", "<ItemID>320000000001</ItemID>");
    qv::Error error;
    const auto item = EBayGetItemResponseType::requestWithXMLData(one, &error);
    ASSERT_TRUE(item && item->item()) << error.description().toStdString();
    EXPECT_EQ(item->item()->title(), QStringLiteral("Vintage Brass Desk Lamp with Green Glass Shade"));
    EXPECT_TRUE(item->item()->itemDescription().contains(QStringLiteral("estate sale")));
    const QStringList pictures = xmlValues(one, QStringLiteral("PictureURL"));
    ASSERT_EQ(pictures.size(), 3);
    // The address must carry the port of this run, which is known only once the servers have
    // started.
    EXPECT_TRUE(pictures[0].startsWith(servers.ebayBaseURL() + QStringLiteral("/pictures/")));
    // A real picture, not blank.
    const QImage picture = QImage::fromData(get(pictures[0]), "PNG");
    ASSERT_FALSE(picture.isNull());
    // The demo's pictures have the lamp's shade at the first point and the wall's corner at the
    // second, so a picture of one colour fails here.
    EXPECT_NE(picture.pixel(250, 180), picture.pixel(10, 10));
    get(servers.ebayBaseURL() + QStringLiteral("/pictures/..%2Fsecret"), 404);

    const QByteArray many = post(kDemoShoppingPath, "X-EBAY-API-CALL-NAME", "GetMultipleItems",
                                 "<ItemID>320000000002</ItemID><ItemID>320000000006</ItemID><ItemID>999</ItemID>")
                                .body;
    const auto shopped = ESGetMultipleItemsResponseType::requestWithXMLData(many, &error);
    ASSERT_TRUE(shopped) << error.description().toStdString();
    // Three numbers were asked for and 999 is not in the catalogue. The two known items still
    // come, and the Ack tells that one is missing.
    EXPECT_EQ(shopped->items()->count(), 2);
    EXPECT_EQ(shopped->ack(), QStringLiteral("PartialFailure"));

    const QByteArray bidders = trading("GetAllBidders", "<ItemID>320000000001</ItemID>");
    // The demo user is not counted out here; the test on bidding checks that user's own entry.
    EXPECT_EQ(xmlValues(bidders, QStringLiteral("UserID")).size(), 4);
    EXPECT_TRUE(trading("GetItem", "<ItemID>1</ItemID>").contains("<Ack>Failure</Ack>"));
}

TEST_F(DemoServersTest, ABidWinsAndAWatchJoinsTheNextMyEbayAnswer)
{
    // Below the minimum: refused, nothing kept.
    EXPECT_TRUE(trading("PlaceOffer", "<ItemID>320000000001</ItemID><Offer><Action>Bid</Action>"
                                      "<MaxBid currencyID=\"USD\">8.60</MaxBid></Offer>")
                    .contains("<Ack>Failure</Ack>"));
    // The list is read again, since the refusal in the answer alone would not show that the bid
    // was dropped.
    EXPECT_EQ(items(myEbay()->bidList()).size(), 2);

    const QByteArray placed = trading("PlaceOffer", "<ItemID>320000000001</ItemID><Offer><Action>Bid</Action>"
                                                    "<MaxBid currencyID=\"USD\">12.50</MaxBid><Quantity>1</Quantity></Offer>");
    qv::Error error;
    const auto offer = EBayPlaceOfferResponseType::requestWithXMLData(placed, &error);
    ASSERT_TRUE(offer && offer->sellingStatus()) << placed.constData();
    EXPECT_EQ(offer->sellingStatus()->highBidder()->userID(), kDemoUserID);

    const QByteArray watched = trading("AddToWatchList", "<ItemID>320000000003</ItemID>");
    EXPECT_TRUE(watched.contains("<Ack>Success</Ack>"));
    auto buying = myEbay();
    const auto bids = items(buying->bidList());
    // Two bids from the start and the new one make three. Of these the demo user now leads two,
    // the earlier winning one and this one, while the outbid one stays as it was.
    ASSERT_EQ(bids.size(), 3);
    int winning = 0;
    for (const auto& i : bids)
        winning += i->sellingStatus()->highBidder()->userID() == kDemoUserID ? 1 : 0;
    EXPECT_EQ(winning, 2);
    EXPECT_TRUE(ids(items(buying->watchList())).contains(QStringLiteral("320000000003")));
    // Four watched at the start and one added.
    EXPECT_EQ(items(buying->watchList()).size(), 5);
    const QByteArray bidders = trading("GetAllBidders", "<ItemID>320000000001</ItemID>");
    // The bidder is listed once, and there is exactly one high bidder in the whole answer.
    EXPECT_EQ(xmlValues(bidders, QStringLiteral("UserID")).count(kDemoUserID), 1);
    EXPECT_EQ(xmlValues(bidders, QStringLiteral("HighBidder")), QStringList{kDemoUserID});

    // One call takes off two listings, the one just added and one that was watched from the start,
    // so 5 becomes 3.
    trading("RemoveFromWatchList", "<ItemID>320000000003</ItemID><ItemID>310000000001</ItemID>");
    buying = myEbay();
    EXPECT_FALSE(ids(items(buying->watchList())).contains(QStringLiteral("320000000003")));
    EXPECT_EQ(items(buying->watchList()).size(), 3);

    // The log lists the road's calls in order, with the bid's amount.
    const QJsonArray log = servers.requestLog();
    QStringList order = calls();
    // indexOf gives the first entry of each name, and -1 for none; the loop below makes sure that
    // a PlaceOffer with its amount is there.
    EXPECT_EQ(order.indexOf(QStringLiteral("PlaceOffer")) < order.indexOf(QStringLiteral("AddToWatchList")), true);
    bool sawAmount = false;
    for (const QJsonValue& v : log)
        sawAmount |= v[QStringLiteral("call")] == QStringLiteral("PlaceOffer") && v[QStringLiteral("maxBid")] == QStringLiteral("12.50");
    EXPECT_TRUE(sawAmount);
    const QByteArray control = get(servers.ebayBaseURL() + QString::fromLatin1(kDemoRequestsPath));
    // The log was copied before this request, so equal sizes show that asking for the log does not
    // appear in its own answer.
    EXPECT_EQ(QJsonDocument::fromJson(control)[QStringLiteral("requests")].toArray().size(), log.size());
}

TEST_F(DemoServersTest, APurchaseIsWonNotABidAndTheListingsTellTheirVariationsAndBuyItNow)
{
    // The teapot's answers carry its three colours; the Shopping answer
    // only when the request asks for variations.
    qv::Error error;
    const auto teapot = EBayGetItemResponseType::requestWithXMLData(trading("GetItem", "<ItemID>310000000002</ItemID>"), &error);
    ASSERT_TRUE(teapot && teapot->item() && teapot->item()->variations()) << error.description().toStdString();
    // The Trading answer carries the variations without being asked, unlike the Shopping answer
    // below.
    EXPECT_EQ(teapot->item()->variations()->variations()->count(), 3);
    EXPECT_TRUE(teapot->item()->variations()->variationSpecificsSet());
    // Asks for both listings in one call. The checks take index 0 for the teapot and index 1 for
    // the lamp, so the answer has to keep the order of the request.
    const auto shop = [&](const QByteArray& selector) {
        return ESGetMultipleItemsResponseType::requestWithXMLData(
            post(kDemoShoppingPath, "X-EBAY-API-CALL-NAME", "GetMultipleItems",
                 "<ItemID>310000000002</ItemID><ItemID>320000000002</ItemID><IncludeSelector>" + selector +
                     "</IncludeSelector>")
                .body,
            &error);
    };
    const auto full = shop("Details,Description,ShippingCosts,ItemSpecifics,Variations");
    ASSERT_TRUE(full && full->items()->count() == 2) << error.description().toStdString();
    const auto fullTeapot = full->items()->objectAt<ESSimpleItemType>(0);
    ASSERT_TRUE(fullTeapot->variations());
    EXPECT_EQ(fullTeapot->variations()->variations()->count(), 3);
    // The same listing without the Variations selector must come with none at all.
    EXPECT_FALSE(shop("Details,ItemSpecifics,ShippingCosts")->items()->objectAt<ESSimpleItemType>(0)->variations());
    // The auction with a buy-it-now price offers it in both services.
    const auto lamp = full->items()->objectAt<ESSimpleItemType>(1);
    EXPECT_TRUE(lamp->buyItNowAvailable());
    const auto tradingLamp = EBayGetItemResponseType::requestWithXMLData(trading("GetItem", "<ItemID>320000000002</ItemID>"), &error);
    ASSERT_TRUE(tradingLamp && tradingLamp->item() && tradingLamp->item()->listingDetails());
    EXPECT_TRUE(tradingLamp->item()->listingDetails()->buyItNowAvailable());

    // A bid on a fixed-price listing is refused; a purchase is kept.
    EXPECT_TRUE(trading("PlaceOffer", "<ItemID>310000000002</ItemID><Offer><Action>Bid</Action>"
                                      "<MaxBid currencyID=\"EUR\">40.00</MaxBid><Quantity>1</Quantity></Offer>")
                    .contains("<Ack>Failure</Ack>"));
    // Without a colour the listing is not sold; nor more than are left of one.
    EXPECT_TRUE(trading("PlaceOffer", "<ItemID>310000000002</ItemID><Offer><Action>Purchase</Action>"
                                      "<MaxBid currencyID=\"EUR\">32.00</MaxBid><Quantity>1</Quantity></Offer>")
                    .contains("<Ack>Failure</Ack>"));
    // The colour is sent beside the Offer element, not inside it.
    const QByteArray black = "<VariationSpecifics><NameValueList><Name>Color</Name><Value>Black</Value>"
                             "</NameValueList></VariationSpecifics>";
    // There are two black ones. Three are refused, the two bought next use them up, and a further
    // one is then refused, so a refused purchase must not lower the stock.
    EXPECT_TRUE(trading("PlaceOffer", "<ItemID>310000000002</ItemID><Offer><Action>Purchase</Action>"
                                      "<MaxBid currencyID=\"EUR\">32.00</MaxBid><Quantity>3</Quantity></Offer>" + black)
                    .contains("<Ack>Failure</Ack>"));
    const QByteArray bought = trading("PlaceOffer", "<ItemID>310000000002</ItemID><Offer><Action>Purchase</Action>"
                                                    "<MaxBid currencyID=\"EUR\">32.00</MaxBid><Quantity>2</Quantity></Offer>" +
                                                        black);
    const auto offer = EBayPlaceOfferResponseType::requestWithXMLData(bought, &error);
    ASSERT_TRUE(offer) << bought.constData();
    EXPECT_EQ(offer->ack(), QStringLiteral("Success"));
    // The number is worked out from the item ID, so the same value can be expected again in the
    // won list further down.
    EXPECT_EQ(offer->transactionID(), DemoCatalog::purchaseTransactionID(QStringLiteral("310000000002")));
    EXPECT_TRUE(trading("PlaceOffer", "<ItemID>310000000002</ItemID><Offer><Action>Purchase</Action>"
                                      "<MaxBid currencyID=\"EUR\">32.00</MaxBid><Quantity>1</Quantity></Offer>" + black)
                    .contains("<Ack>Failure</Ack>")); // no black one left
    // The next GetItem counts the black ones sold.
    const auto after = EBayGetItemResponseType::requestWithXMLData(trading("GetItem", "<ItemID>310000000002</ItemID>"), &error);
    ASSERT_TRUE(after && after->item() && after->item()->variations());
    // The black one is taken to be the first variation, as the two sold must show up there.
    const auto first = after->item()->variations()->variations()->objectAt<EBayVariationType>(0);
    ASSERT_TRUE(first && first->sellingStatus());
    EXPECT_EQ(first->sellingStatus()->quantitySold(), 2);

    // The next My eBay lists it as won, neither bid on nor watched.
    const auto buying = myEbay();
    EXPECT_FALSE(ids(items(buying->bidList())).contains(QStringLiteral("310000000002")));
    EXPECT_FALSE(ids(items(buying->watchList())).contains(QStringLiteral("310000000002")));
    const MVArrayPtr won = buying->wonList()->orderTransactionArray()->orderTransactions();
    // One was won from the start and the purchase adds the second.
    ASSERT_EQ(won->count(), 2);
    // The purchase is looked for by its item ID, so the test does not depend on the order of the
    // won list.
    std::shared_ptr<EBayTransactionType> transaction;
    for (qsizetype t = 0; t < won->count(); ++t)
        if (const auto candidate = won->objectAt<EBayOrderTransactionType>(t)->transaction();
            candidate && candidate->item() && candidate->item()->itemID() == QStringLiteral("310000000002"))
            transaction = candidate;
    ASSERT_TRUE(transaction);
    EXPECT_EQ(transaction->transactionID(), DemoCatalog::purchaseTransactionID(QStringLiteral("310000000002")));
    EXPECT_EQ(transaction->quantityPurchased(), 2);
    // The item inside the transaction has to tell the same number sold as the variation in
    // GetItem.
    EXPECT_EQ(transaction->item()->sellingStatus()->quantitySold(), 2);
}

TEST_F(DemoServersTest, TheConsentPageLeadsToItsOwnRedirectAndTheCodeBuysTokensOnce)
{
    const QString base = servers.ebayBaseURL();
    const QString page = QString::fromUtf8(
        get(base + QStringLiteral("/oauth2/authorize?client_id=demo&redirect_uri=demo-runame&response_type=code"
                                  "&state=S-1&prompt=login&scope=x")));
    EXPECT_TRUE(page.contains(kDemoUserID));
    // The pattern needs id before href in the page's link, so a change to that order in the page
    // has to be made here too.
    const QRegularExpression link(QStringLiteral("id=\"accept\" href=\"([^\"]+)\""));
    const auto match = link.match(page);
    ASSERT_TRUE(match.hasMatch());
    const QUrl accept(match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
    // The request named its redirect only as "demo-runame", yet the link must lead to the loopback
    // address, with the path for an accepted sign-in.
    EXPECT_EQ(accept.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(accept.path(), QStringLiteral("/ebay_auth_accept_url.php"));
    const QUrlQuery query(accept);
    // The state has to come back unchanged, as a client uses it to match the answer to its own
    // request.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), QStringLiteral("S-1"));
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    ASSERT_FALSE(code.isEmpty());
    EXPECT_TRUE(page.contains(QStringLiteral("/ebay_auth_reject_url.php?state=S-1")));

    // Goes to the transport directly instead of through post, because the callers expect 401 and
    // 400 as well as 200.
    auto exchange = [&](const QByteArray& form, bool authorised = true) {
        qv::HttpRequest request(QUrl(base + QString::fromLatin1(kDemoTokenPath)), "POST");
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        if (authorised)
            request.headers.set("Authorization", "Basic ZGVtbzpkZW1v");
        request.body = form;
        return qv::HttpTransport().perform(request);
    };
    // The code was fully decoded above, so it is escaped again for the form; otherwise a "+" or
    // "&" in it would be read as something else.
    const QByteArray form = "grant_type=authorization_code&code=" + QUrl::toPercentEncoding(code) + "&redirect_uri=demo-runame";
    // This comes before the real exchange on purpose: a request without authorization must not use
    // up the code, since the next line sends the same form and expects 200.
    EXPECT_EQ(exchange(form, false).statusCode, 401);
    const qv::HttpResponse first = exchange(form);
    ASSERT_EQ(first.statusCode, 200);
    const QJsonObject tokens = QJsonDocument::fromJson(first.body).object();
    EXPECT_FALSE(tokens[QStringLiteral("access_token")].toString().isEmpty());
    EXPECT_GT(tokens[QStringLiteral("expires_in")].toInt(), 0);
    EXPECT_GT(tokens[QStringLiteral("refresh_token_expires_in")].toInt(), 0);
    EXPECT_EQ(exchange(form).statusCode, 400); // a code is good once
    // The refresh token must work even though the code it came from is used up, and it must bring
    // a different access token.
    const qv::HttpResponse renewed = exchange(
        "grant_type=refresh_token&refresh_token=" + tokens[QStringLiteral("refresh_token")].toString().toUtf8());
    EXPECT_EQ(renewed.statusCode, 200);
    EXPECT_NE(QJsonDocument::fromJson(renewed.body)[QStringLiteral("access_token")], tokens[QStringLiteral("access_token")]);
}

TEST_F(DemoServersTest, SuggestionsSpeakHttpsWithTheirCertificateAndTheCloudAnswers)
{
    QTemporaryDir dir;
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    QFile f(ca);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(servers.suggestionsCertificate());
    // Closing writes the buffered bytes out, so the transport finds the whole certificate when it
    // opens the file.
    f.close();
    // arg() fills only the lowest-numbered marker, which is %1 for the port. The "%20" looks like
    // a marker too but is left alone and stays an escaped space.
    const QByteArray answer = get(QStringLiteral("https://127.0.0.1:%1/complete/search?output=firefox&q=vintage%20la")
                                      .arg(servers.suggestionsPort()),
                                  200, ca);
    const QJsonArray a = QJsonDocument::fromJson(answer).array();
    // The answer has two parts, the text that was asked for and then the list of suggestions, so
    // the list is at index 1.
    ASSERT_EQ(a.size(), 2);
    EXPECT_TRUE(a[1].toArray().contains(QStringLiteral("vintage lamp")));

    get(QStringLiteral("http://127.0.0.1:%1/prefs/official_time").arg(servers.cloudPort()));
    // The cloud server writes to the same log as the eBay server, so its request is now the last
    // entry.
    EXPECT_EQ(calls().last(), QStringLiteral("GET prefs/official_time"));

    const QJsonObject ports = QJsonDocument::fromJson(servers.portsJSONLine()).object();
    EXPECT_EQ(ports[QStringLiteral("ebay")].toInt(), servers.ebayPort());
    EXPECT_EQ(ports[QStringLiteral("cloud")].toInt(), servers.cloudPort());
    EXPECT_EQ(QByteArray::fromBase64(ports[QStringLiteral("cloudSigningKey")].toString().toLatin1()).size(), 256);
    // The program adds the line end itself, and whoever reads its output splits it at line ends,
    // so the JSON must have none inside.
    EXPECT_FALSE(servers.portsJSONLine().contains('\n'));
}

TEST_F(DemoServersTest, AControlPathDelaysOneCall)
{
    get(servers.ebayBaseURL() + QStringLiteral("/demo/delay?call=GetUser&ms=1500"));
    // Both times are taken from this one start. The call without a delay has to be back before
    // 1500 ms have passed, and after GetUser at least 1500 ms must be gone.
    const QDateTime start = QDateTime::currentDateTimeUtc();
    trading("GetMyeBayBuying");
    EXPECT_LT(start.msecsTo(QDateTime::currentDateTimeUtc()), 1500);
    trading("GetUser");
    EXPECT_GE(start.msecsTo(QDateTime::currentDateTimeUtc()), 1500);
}

// The road takes the demo's network away and brings it back: the watched
// port refuses while eBay goes on answering (a request sent meanwhile is
// still seen), then takes connections again on the same port.
TEST_F(DemoServersTest, AControlPathTakesTheWatchedPortAwayAndBack)
{
    // Kept from the start, so that the test can tell later whether the port came back with the
    // same number.
    const quint16 port = servers.reachabilityPort();
    ASSERT_GT(port, 0);
    EXPECT_NE(port, servers.ebayPort());
    EXPECT_EQ(QJsonDocument::fromJson(servers.portsJSONLine()).object()[QStringLiteral("reachability")].toInt(), port);
    // Every check opens a connection of its own, which closes when the lambda returns. A refused
    // port gives false.
    const auto reaches = [port] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    };
    const auto network = [this](const char* query) {
        return QJsonDocument::fromJson(get(servers.ebayBaseURL() + QStringLiteral("/demo/network?") +
                                           QString::fromLatin1(query)))
            .object();
    };
    EXPECT_TRUE(reaches());
    EXPECT_TRUE(reaches()) << "each check's connection is taken and closed";

    // The default of true makes a missing field fail the test instead of passing as "away".
    EXPECT_FALSE(network("reachable=0")[QStringLiteral("reachable")].toBool(true));
    EXPECT_FALSE(servers.isReachable());
    EXPECT_FALSE(reaches());
    trading("GetUser");
    // The request arrives and is logged while the watched port refuses, so the two ports are
    // independent.
    EXPECT_EQ(calls().last(), QStringLiteral("GetUser"));
    EXPECT_TRUE(network("reachable=0").contains(QStringLiteral("reachable"))) << "twice is still away";

    // Here a missing field reads as false, which again fails the test.
    EXPECT_TRUE(network("reachable=1")[QStringLiteral("reachable")].toBool());
    EXPECT_EQ(servers.reachabilityPort(), port);
    EXPECT_TRUE(reaches());
    get(servers.ebayBaseURL() + QStringLiteral("/demo/network?reachable=maybe"), 400);
    // The value "maybe" is refused with 400 and must leave the port as it was.
    EXPECT_TRUE(reaches());
}

TEST(DemoServersProgram, PrintsItsPortsAndEndsWithItsParent)
{
    // A shell stands in for the program: it starts the servers and is killed.
    QProcess parent;
    // The shell gets the program's path as $0, so the path needs no quoting inside the script. It
    // starts the servers in the background, prints their process ID and stays in wait, which keeps
    // it alive as their parent.
    parent.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("\"$0\" & echo child=$!; wait"), QStringLiteral(QV_DEMO_SERVERS)});
    ASSERT_TRUE(parent.waitForStarted());
    QByteArray out;
    QJsonObject ports;
    // Waits up to 100 rounds of 100 ms. All output so far is split again each round because a line
    // can arrive in pieces, and half a JSON line parses to an empty object, so the loop goes on.
    for (int i = 0; i < 100 && ports.isEmpty(); ++i) {
        parent.waitForReadyRead(100);
        out += parent.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith('{'))
                ports = QJsonDocument::fromJson(line).object();
    }
    ASSERT_FALSE(ports.isEmpty()) << out.constData();
    const QRegularExpression childRe(QStringLiteral("child=(\\d+)"));
    const auto m = childRe.match(QString::fromLatin1(out));
    ASSERT_TRUE(m.hasMatch());
    const pid_t child = m.captured(1).toInt();
    const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(ports[QStringLiteral("ebay")].toInt()).arg(
        QString::fromLatin1(kDemoRequestsPath));
    // Shows that the printed port really serves while the parent is alive; otherwise a program
    // that had already ended would pass the check below.
    EXPECT_EQ(qv::HttpTransport().perform(qv::HttpRequest{QUrl(url)}).statusCode, 200);

    ::kill(pid_t(parent.processId()), SIGKILL);
    // Collects the killed shell, so it does not remain as a zombie.
    parent.waitForFinished();
    bool gone = false;
    // Up to 100 looks 50 ms apart give the servers five seconds, while their own loop looks for a
    // changed parent every 500 ms.
    for (int i = 0; i < 100 && !gone; ++i) {
        // Signal 0 sends nothing and only asks whether the process can be signalled. The servers
        // are the shell's child and not this test's, so they cannot be waited for directly.
        gone = ::kill(child, 0) != 0;
        if (!gone)
            QThread::msleep(50);
    }
    EXPECT_TRUE(gone) << "the servers outlived their parent";
}

} // namespace

TEST_F(DemoServersTest, TheRivalOutbidsTheDemoUserWhereItLeadsFirst)
{
    // The push goes to a bus of the test's own, never to a desktop's program.
    QString reason;
    ASSERT_TRUE(qv::test::PrivateSessionBus::start(&reason)) << reason.toStdString();
    // Goes through the control path, so the HTTP answer is tested along with the change in the
    // catalogue.
    const auto outbid = [this] {
        return QJsonDocument::fromJson(get(servers.ebayBaseURL() + QString::fromLatin1(kDemoOutbidPath))).object();
    };
    const QJsonObject first = outbid();
    EXPECT_EQ(first[QStringLiteral("itemID")].toString(), QStringLiteral("310000000005")); // the winning bid
    EXPECT_EQ(first[QStringLiteral("title")].toString(), QStringLiteral("Mechanical Pocket Watch, Silver"));

    // Both bids are outbid now; the item says who leads, and at what price.
    const auto bids = items(myEbay()->bidList());
    // The number of bids stays at two: being outbid changes who leads, not what the user has bid
    // on.
    ASSERT_EQ(bids.size(), 2);
    for (const auto& i : bids)
        EXPECT_NE(i->sellingStatus()->highBidder()->userID(), kDemoUserID) << i->itemID().toStdString();
    const QByteArray watch = trading("GetItem", "<ItemID>310000000005</ItemID>");
    EXPECT_EQ(xmlValues(watch, QStringLiteral("UserID")).contains(kDemoRivalID), true);
    EXPECT_EQ(xmlValues(watch, QStringLiteral("CurrentPrice")), QStringList{QStringLiteral("61.00")});
    EXPECT_EQ(xmlValues(watch, QStringLiteral("BidCount")), QStringList{QStringLiteral("7")});
    const QByteArray bidders = trading("GetAllBidders", "<ItemID>310000000005</ItemID>");
    // Exactly one high bidder, now the rival.
    EXPECT_EQ(xmlValues(bidders, QStringLiteral("HighBidder")), QStringList{kDemoRivalID});

    // Under the rival's maximum the demo user stays outbid; over it, it leads again.
    EXPECT_TRUE(trading("PlaceOffer", "<ItemID>310000000005</ItemID><Offer><Action>Bid</Action>"
                                      "<MaxBid currencyID=\"USD\">60.00</MaxBid></Offer>")
                    .contains("<Ack>Failure</Ack>"));
    trading("PlaceOffer", "<ItemID>310000000005</ItemID><Offer><Action>Bid</Action>"
                          "<MaxBid currencyID=\"USD\">70.00</MaxBid></Offer>");
    // The user's bid of 70.00 is over the rival's price, so the lead changes back and the rival is
    // no longer named as high bidder.
    EXPECT_EQ(xmlValues(trading("GetAllBidders", "<ItemID>310000000005</ItemID>"), QStringLiteral("HighBidder")),
              QStringList{kDemoUserID});
    // The price rises from the rival's 61.00 to 62.00 only, and not to the 70.00 the user offered
    // at most.
    EXPECT_EQ(xmlValues(trading("GetItem", "<ItemID>310000000005</ItemID>"), QStringLiteral("CurrentPrice")),
              QStringList{QStringLiteral("62.00")});

    // A bid of the user's own on an auction that ends sooner is the next one outbid.
    trading("PlaceOffer", "<ItemID>320000000001</ItemID><Offer><Action>Bid</Action>"
                          "<MaxBid currencyID=\"USD\">12.50</MaxBid></Offer>");
    // The end times are read from the catalogue instead of being written here, so the expected
    // order follows the catalogue when its times change.
    const DemoItem* lamp = servers.catalog().item(QStringLiteral("320000000001"));
    const DemoItem* pocketWatch = servers.catalog().item(QStringLiteral("310000000005"));
    ASSERT_TRUE(lamp && pocketWatch);
    // The user now leads on both listings, and the one with the smaller offset ends first.
    const QString sooner = lamp->endOffset < pocketWatch->endOffset ? lamp->itemID : pocketWatch->itemID;
    EXPECT_EQ(outbid()[QStringLiteral("itemID")].toString(), sooner);
    // This takes the second lead, so the next call finds none.
    outbid();
    // Leading nothing, there is nothing to outbid.
    const QJsonObject none = outbid();
    EXPECT_TRUE(none[QStringLiteral("itemID")].toString().isEmpty());
    // With no item there is also nothing to push, although the private bus is still there.
    EXPECT_FALSE(none[QStringLiteral("pushed")].toBool());
}

namespace {

// Stands in for the program's push method on the bus.
class PushReceiver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.Quorvane.Push")
public slots:
    // The object is registered with ExportScriptableSlots, so without Q_SCRIPTABLE this slot would
    // not be on the bus at all. The name and the single string argument are what the sender calls.
    Q_SCRIPTABLE bool DeliverRemoteNotification(const QString& payloadJSON)
    {
        payloads.append(payloadJSON);
        return true;
    }

public:
    // Filled in order of arrival; the test reads it to see how many pushes came and what they
    // held.
    QStringList payloads;
};

} // namespace

TEST(DemoServersPush, TheOutbidReachesTheProgramThroughItsPushMethod)
{
    QString reason;
    // The private bus has to run before the connection below, which asks for its address.
    ASSERT_TRUE(qv::test::PrivateSessionBus::start(&reason)) << reason.toStdString();
    // A named connection of its own plays the program, apart from the default session connection.
    QDBusConnection program = QDBusConnection::connectToBus(qv::test::PrivateSessionBus::address(), "demo-program");
    ASSERT_TRUE(program.isConnected());
    PushReceiver receiver;
    // The object is registered before the service name is taken, so anyone who finds the name also
    // finds the method behind it.
    ASSERT_TRUE(program.registerObject(QStringLiteral("/com/quorvane/Quorvane/Push"), &receiver,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(program.registerService(QStringLiteral("com.quorvane.Quorvane")));

    DemoServers servers;
    ASSERT_TRUE(servers.start(&reason)) << reason.toStdString();
    const QJsonObject outbid = servers.outbidDemoUser();
    EXPECT_TRUE(outbid[QStringLiteral("pushed")].toBool());
    // The slot runs from this thread's event loop, so the payload may be stored only after
    // outbidDemoUser has returned.
    ASSERT_TRUE(qv::test::waitFor([&] { return !receiver.payloads.isEmpty(); }));
    EXPECT_EQ(receiver.payloads.size(), 1);

    // The program's own reading of it: an outbid on that item.
    const QVariantMap payload = QJsonDocument::fromJson(receiver.payloads.first().toUtf8()).object().toVariantMap();
    // The checks inside the callback would pass unnoticed if it were never called, so this flag is
    // tested afterwards. It also means that the callback has to run before the parse call returns.
    bool called = false;
    RZCAppNotifications::sharedRZCAppNotifications()->parseReceiveRemoteNotification(
        payload, false, [&](const QVariantMap& userInfo, const QString& title, const QString& message) {
            called = true;
            EXPECT_EQ(title, QStringLiteral("Outbid"));
            EXPECT_EQ(message, QStringLiteral("You have been outbid on Mechanical Pocket Watch, Silver"));
            EXPECT_EQ(userInfo.value(QStringLiteral("itemID")).toString(), QStringLiteral("310000000005"));
        });
    EXPECT_TRUE(called);
    // The sound is not among the values the callback gets, so it is read from the payload itself.
    EXPECT_EQ(payload.value(QStringLiteral("aps")).toMap().value(QStringLiteral("sound")).toString(),
              QStringLiteral("Outbid.wav"));
    // The name goes before the object, in the reverse order of the setup, and all of it while
    // receiver still exists.
    program.unregisterService(QStringLiteral("com.quorvane.Quorvane"));
    program.unregisterObject(QStringLiteral("/com/quorvane/Quorvane/Push"));
    QDBusConnection::disconnectFromBus(QStringLiteral("demo-program"));
}

#include "DemoServersTest.moc"
