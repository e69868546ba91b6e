// What the Details page shows of a listing that only the Trading service
// describes today: the GetItem answer's condition, shipping and ship-to
// locations, and why the batched details of the retired Shopping service
// did not come.
#include "DetailPaneFixture.h"

#include <app/detail/RZItemDetailToolbarController.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemServices.h>
#include <core/items/RZCItemUpdaterServices.h>
#include <core/operations/RZCPurchasingServices.h>

#include <QFile>

using namespace qv::test;

namespace {

// A file that cannot be opened fails the test through EXPECT_TRUE, but the function still returns,
// then with empty bytes. ASSERT_TRUE is not possible here, since it needs a function that returns
// void.
QByteArray tradingAnswer(const QString& name)
{
    QFile file(QStringLiteral(QV_TEST_SOURCE_DIR "/../../../core/operations/tests/data/ebay-answers/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

} // namespace

// The item starts with nothing but its ID, so the condition, shipping cost, ship-to text and
// picture checked below have to come in through the refresh that showing it in the pane sets off.
TEST_F(DetailPaneTest, TheGetItemAnswersConditionShippingAndShipToReachTheDetailsPage)
{
    // The items the answers make get their links, as the launch installs them.
    RZCItemUpdaterServices::setAffiliateLinks(std::make_shared<RZCAffiliateManagerLinks>());
    // The pane's manager refreshes the item over the shared manager's own
    // Trading calls, as the launch installs them.
    const auto previousCalls = RZCPurchasingServices::tradingCalls();
    // These two are saved only to be put back right after the install call, so whatever it does to
    // them is undone and the test runs with the new Trading calls alone.
    const auto previousWatchList = RZCItemServices::watchListOperations();
    const auto previousRefresh = RZCFavoritesServices::myEbayRefresh();
    qv::test::installOperationManagerServices(RZCOperationManager::sharedRZCOperationManager(), true);
    RZCItemServices::setWatchListOperations(previousWatchList);
    RZCFavoritesServices::setMyEbayRefresh(previousRefresh);
    // The items' own pictures, as the launch installs them.
    const auto previousPictures = RZCItemUpdaterServices::pictures();
    RZCItemUpdaterServices::setPictures(RZCItemUpdaterServices::itemsOwnPictures());
    // The destructor puts the earlier services back on every way out, including the early return
    // of a failed ASSERT, so later tests in the same process do not inherit this test's calls and
    // pictures.
    struct Restore
    {
        std::shared_ptr<RZCPurchasingTradingCalls> calls;
        std::shared_ptr<RZCItemPicturesProtocol> pictures;
        ~Restore()
        {
            RZCPurchasingServices::setTradingCalls(calls);
            RZCItemUpdaterServices::setPictures(pictures);
        }
    } restore{previousCalls, previousPictures};

    // The answer has to be in place before setItem, which starts the refresh.
    trading->answerXML("GetItem", tradingAnswer(QStringLiteral("GetItem-auction-running.xml")));
    makePane();
    auto item = std::make_shared<RZCItem>();
    item->setItemID(QStringLiteral("120000000001"));
    pane->setItem(item);
    // The condition name doubles as the sign that the answer has been applied. This is an ASSERT
    // because the checks below mean nothing without it; the drain then lets work already queued on
    // the main thread finish before the page is read.
    ASSERT_TRUE(waitFor([&] { return item->conditionName() == QStringLiteral("Gebraucht"); }, 10000));
    drainMainThread();

    // No shipping-cost answer for the user's postcode: the listing's own.
    EXPECT_EQ(item->shippingString(), item->humanReadableDefaultShippingCost());
    // The decimal sign may be a point or a comma, so both spellings of the amount pass.
    EXPECT_TRUE(item->shippingString().contains(QStringLiteral("7.50")) ||
                item->shippingString().contains(QStringLiteral("7,50")))
        << item->shippingString().toStdString();
    const QString html = pane->detailsHTML();
    EXPECT_TRUE(html.contains(QStringLiteral("<td>Gebraucht</td>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(item->shippingString().toHtmlEscaped())) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("Not known yet"))) << html.toStdString();
    const QString shipTo = item->shippingSummary()->humanReadableShipToLocations();
    // An empty text would let the next check pass on an empty table cell, so it is ruled out
    // first.
    ASSERT_FALSE(shipTo.isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral("<th>Ships to</th><td>") + shipTo.toHtmlEscaped() + "</td>"))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("Details could not be loaded")));
    // The card's picture comes with the same answer.
    ASSERT_NE(item->galleryImage(), nullptr);
    EXPECT_EQ(item->galleryImage()->url(),
              QStringLiteral("https://i.ebayimg.com/00/s/MTIwMFgxNjAw/z/AbCdAAOSwXyZ1/$_1.JPG?set_id=880000500F"));
}

TEST_F(DetailPaneTest, TheDetailsPageSaysWhyTheBatchedDetailsDidNotCome)
{
    // The two rows fail at different levels: the first in the HTTP status, the second with status
    // 200 and a Failure inside the XML.
    const struct
    {
        const char* name;
        FakeResponse answer;
        QString message; // empty: whatever the connection check says
    } rows[] = {
        {"an HTTP error page", FakeResponse::text(500, "Service Unavailable", "text/plain"), QString()},
        {"eBay's error envelope",
         FakeResponse::text(200,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            "<GetMultipleItemsResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                            "<Timestamp>2026-03-01T12:00:00.000Z</Timestamp><Ack>Failure</Ack><Errors>"
                            "<ShortMessage>Unsupported API call.</ShortMessage>"
                            "<LongMessage>The API call GetMultipleItems is not supported.</LongMessage>"
                            "<ErrorCode>2</ErrorCode><SeverityCode>Error</SeverityCode>"
                            "<ErrorClassification>RequestError</ErrorClassification></Errors>"
                            "<Build>E1199_CORE_APILW2_19110890_R1</Build><Version>1199</Version>"
                            "</GetMultipleItemsResponse>",
                            "text/xml"),
         QStringLiteral("The API call GetMultipleItems is not supported.")},
    };
    // Keeps the item IDs distinct: the first pass uses 55000 and, as n has already been raised,
    // 56001; the second uses 55001 and 56002.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.on("POST", kShoppingPath, row.answer);
        makePane();
        auto item = makeAuction(QStringLiteral("5500") + QString::number(n++));
        pane->setItem(item);
        ASSERT_TRUE(waitFor([&] { return !pane->detailsFailureMessage().isEmpty(); }, 10000));
        // The first row leaves the wording open and only needs some message to appear.
        if (!row.message.isEmpty()) {
            EXPECT_EQ(pane->detailsFailureMessage(), row.message);
        }
        const QString html = pane->detailsHTML();
        // Compared with the pane's own message, so the check also holds for the row without a
        // fixed text. The page carries it HTML-escaped.
        EXPECT_TRUE(html.contains(QStringLiteral("Details could not be loaded: ") +
                                  pane->detailsFailureMessage().toHtmlEscaped()))
            << html.toStdString();

        // Another item starts without the note.
        pane->setItem(makeAuction(QStringLiteral("5600") + QString::number(n)));
        // Checked at once, without waiting, because the server still holds the failing answer for
        // any further request.
        EXPECT_TRUE(pane->detailsFailureMessage().isEmpty());
        drainMainThread();
    }
}
