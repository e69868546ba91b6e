// A saved search whose Finding call fails, run by the operation manager
// against the fake Finding service: the search's source-list row and the
// item list's cover over the detail pane say why, in eBay's words or the
// transport's.
#include "SourceListTestSupport.h"

#include <app/detail/RZItemDetailServices.h>
#include <app/detail/RZItemDetailViewController.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZItemListServices.h>
#include <app/shell/RZSourceListServices.h>
#include <core/operations/RZCOperationManager.h>
#include <testing/EventLoop.h>
#include <testing/gui/Screenshot.h>
#include <testing/detail/TestItemDetailServices.h>

#include <QImage>
#include <atomic>

using namespace qv::test;

namespace {

// eBay's Finding answer to a refused call (SOAP 1.2, HTTP 500).
const QByteArray kRateLimitAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\"><soapenv:Header/><soapenv:Body>"
    "<findItemsAdvancedResponse xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">"
    "<ack>Failure</ack><errorMessage><error><errorId>10001</errorId><domain>Security</domain>"
    "<severity>Error</severity><category>System</category>"
    "<message>Service call has exceeded the number of times the operation is allowed to be called</message>"
    "<subdomain>RateLimiter</subdomain><parameter name=\"Param1\">findItemsAdvanced</parameter>"
    "<parameter name=\"Param2\">FindingService</parameter></error></errorMessage>"
    "<version>1.13.0</version><timestamp>2026-03-01T12:00:00.000Z</timestamp>"
    "</findItemsAdvancedResponse></soapenv:Body></soapenv:Envelope>";

// The fixture saves one search, "A", and gives one operation manager to both sides, so the row and
// the cover report the same run. It doesn't make the controllers: setting them up starts the
// search, so each test must first tell the fake server what to answer.
class SearchFailureTest : public SourceListTest
{
protected:
    void SetUp() override
    {
        SourceListTest::SetUp();
        store->add("Lenses", "A");
        manager = std::make_shared<RZCOperationManager>();
        // The global setter gets a raw pointer. The fixture owns the object and has to keep it
        // until TearDown sets the pointer back to null.
        itemListServices = std::make_unique<RZCoreItemListServices>(manager);
        RZSetItemListServices(itemListServices.get());
        secondaryView = std::make_unique<RecordingSecondaryView>();
        pane = std::make_unique<RZItemDetailViewController>(std::make_shared<RecordingItemDetailServices>(),
                                                            secondaryView.get());
        // Covers go from the item list to these services, then to this object and on to the pane.
        // Each link but the last is a plain pointer to a fixture member.
        covers.setPane(pane.get());
        itemListServices->setDetailCovers(&covers);
    }
    void TearDown() override
    {
        // Cancel, wait, then drain, in that order: once the operations have finished they post
        // nothing more, so the drain delivers their last calls while both controllers still exist.
        manager->searchOperationQueue().cancelAllOperations();
        manager->searchOperationQueue().waitUntilAllOperationsAreFinished();
        drainMainThread();
        controller.reset();
        itemList.reset();
        RZSetItemListServices(nullptr);
        // The pane was built with a raw pointer to the secondary view, so it goes first.
        pane.reset();
        secondaryView.reset();
        SourceListTest::TearDown();
    }

    // The item list first, so that it hears the source list's first
    // selection, as the launch sets them up.
    void startBoth()
    {
        itemList = std::make_unique<RZItemListController>();
        itemList->setupWithFavoritesManager(favorites, nullptr, reads);
        // The source list works on the manager that the item list's services also hold; this is
        // what lets the item list join a run that the source list started.
        controller = std::make_shared<RZSourceListController>(std::make_shared<RZSourceListCoreOperations>(manager));
        controller->view()->resize(260, 420);
        controller->setupWithFavoritesManager(favorites, store, reads);
    }

    std::shared_ptr<RZCOperationManager> manager;
    std::unique_ptr<RZCoreItemListServices> itemListServices;
    // The pane's view takes its widget; the caller keeps the rest.
    std::unique_ptr<RecordingSecondaryView> secondaryView;
    // Declared after the secondary view, which it points to, because members are destroyed in
    // reverse order.
    std::unique_ptr<RZItemDetailViewController> pane;
    RZItemDetailPaneCovers covers;
    std::unique_ptr<RZItemListController> itemList;
};

// Whether the red of the failure mark appears in the search's row.
bool rowShowsFailureMark(RZSourceListOutlineView* view, const QModelIndex& index, const QString& artifact)
{
    const QImage shot = view->grab().toImage();
    // A failed save is reported, but the scan still runs and gives its answer.
    EXPECT_TRUE(shot.save(artifactFolder() + "/" + artifact));
    // visualRect counts from the viewport, the grabbed image from the view's own corner. Without
    // the mapping the scan would be off by the frame and any header.
    const QRect row(view->viewport()->mapTo(view, view->visualRect(index).topLeft()), view->visualRect(index).size());
    const qreal ratio = shot.devicePixelRatio();
    // The grab is in device pixels. At a ratio of 2, a row at y 30 and 20 high is scanned from y
    // 60, 40 high.
    const QRect scaled(int(row.x() * ratio), int(row.y() * ratio), int(row.width() * ratio), int(row.height() * ratio));
    // QRect's bottom and right are the last pixels inside, hence the <=. The clamping keeps
    // pixelColor within the image when the row is partly out of view; an empty rectangle gives no
    // pass and so false.
    for (int y = std::max(0, scaled.top()); y <= std::min(shot.height() - 1, scaled.bottom()); ++y)
        for (int x = std::max(0, scaled.left()); x <= std::min(shot.width() - 1, scaled.right()); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // One pixel near (204, 51, 51) is enough. The margin of 8 accepts red from 196 to 212
            // and green and blue from 43 to 59, so smoothed edges may count but grey text does
            // not.
            if (std::abs(c.red() - 204) <= 8 && std::abs(c.green() - 51) <= 8 && std::abs(c.blue() - 51) <= 8)
                return true;
        }
    return false;
}

} // namespace

// Both answers are HTTP 500 and differ only in the body. Plain text leaves just the status to
// report, while the envelope's own message is preferred when there is one.
TEST_F(SearchFailureTest, TheRowAndTheCoverSayWhyTheSearchFailed)
{
    const struct
    {
        const char* name;
        FakeResponse answer;
        QString message;
    } rows[] = {
        {"an HTTP error page", FakeResponse::text(500, "Internal Server Error", "text/plain"),
         QStringLiteral("The Finding service answered HTTP 500.")},
        {"eBay's error envelope", FakeResponse::text(500, kRateLimitAnswer, "application/soap+xml"),
         QStringLiteral("Service call has exceeded the number of times the operation is allowed to be called")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The cache is shared and outlives the controllers, so what the first pass left for "A"
        // must not reach the second.
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID("A");
        // The answer has to be in place before startBoth, which sets off the run. The handler
        // refers to row, so the pass may not end with a request still open.
        server.on("POST", kFindingPath.constData(), [&](const FakeRequest&) { return row.answer; });
        startBoth();
        // The cell may not exist yet, and a message alone could come before the end of the run, so
        // all three conditions must hold together.
        ASSERT_TRUE(waitFor(
            [&] { return cell("A") && !cell("A")->failureMessage().isEmpty() && !cell("A")->operationRunning(); },
            10000));
        EXPECT_EQ(cell("A")->failureMessage(), row.message);
        EXPECT_EQ(controller->model()->data(rowOf("A"), RZSourceListModel::FailureMessageRole).toString(),
                  row.message);
        EXPECT_EQ(controller->model()->data(rowOf("A"), Qt::ToolTipRole).toString(), row.message);

        // The cover is set through the item list, not the source list, so it may come later than
        // the row's message and needs its own wait.
        ASSERT_TRUE(waitFor([&] { return itemListServices->lastCover() == RZCoreItemListServices::Cover::SearchFailed; },
                            10000));
        EXPECT_TRUE(pane->isCoverShown());
        EXPECT_EQ(pane->coverText(), QStringLiteral("The search failed: ") + row.message);
        EXPECT_EQ(pane->coverImageName(), QStringLiteral("itemDetail-nothingFound"));

        // The next pass builds both controllers anew. The old ones must have heard the end of
        // their run and be gone by then, or they would take part in the next one.
        manager->searchOperationQueue().waitUntilAllOperationsAreFinished();
        drainMainThread();
        controller.reset();
        itemList.reset();
    }
}

TEST_F(SearchFailureTest, ASuccessfulRunClearsTheRowsFailure)
{
    // The cycle's run, which the item list joins, fails; the next succeeds.
    std::atomic<int> asked{0};
    server.on("POST", kFindingPath.constData(), [&](const FakeRequest&) {
        // The count is raised before it is compared: request 1 sees 1 and fails, request 2 sees 2
        // and succeeds.
        if (++asked <= 1)
            return FakeResponse::text(500, "Internal Server Error", "text/plain");
        return FakeResponse::text(
            200,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\"><soapenv:Header/>"
            "<soapenv:Body><findItemsAdvancedResponse xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">"
            "<ack>Success</ack><version>1.13.0</version><timestamp>2026-03-01T12:00:00.000Z</timestamp>"
            "<searchResult count=\"1\"><item><itemId>120000000001</itemId><title>Kamera Objektiv 50mm</title>"
            "</item></searchResult><paginationOutput><pageNumber>1</pageNumber><entriesPerPage>100</entriesPerPage>"
            "<totalPages>1</totalPages><totalEntries>1</totalEntries></paginationOutput></findItemsAdvancedResponse>"
            "</soapenv:Body></soapenv:Envelope>",
            "application/soap+xml");
    });
    // The same order as startBoth, without its resize, since the outline view is sized on its own
    // below.
    itemList = std::make_unique<RZItemListController>();
    itemList->setupWithFavoritesManager(favorites, nullptr, reads);
    controller = std::make_shared<RZSourceListController>(std::make_shared<RZSourceListCoreOperations>(manager));
    controller->setupWithFavoritesManager(favorites, store, reads);
    // Exactly one request shows that the item list joined the run. A second one would have been
    // answered with success and could have cleared the failure.
    ASSERT_TRUE(waitFor([&] { return asked.load() == 1 && cell("A") && !cell("A")->failureMessage().isEmpty(); },
                        10000));
    manager->searchOperationQueue().waitUntilAllOperationsAreFinished();
    drainMainThread();
    // The message has to outlast the run that caused it, so it is checked again after everything
    // posted has been delivered.
    EXPECT_FALSE(cell("A")->failureMessage().isEmpty());
    RZSourceListOutlineView* view = controller->outlineView();
    view->resize(260, 200);
    view->show();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    processEventsFor(50);
    // Finding the red here also proves that the scan works, which gives the later check for its
    // absence its meaning.
    EXPECT_TRUE(rowShowsFailureMark(view, rowOf("A"), "sourcelist-search-failed.png"));

    controller->startFindingAPIOperationsForSearchRequestIDs(QStringList{QStringLiteral("A")});
    ASSERT_TRUE(waitFor([&] { return cell("A")->failureMessage().isEmpty(); }, 10000));
    // With no failure the role gives an invalid variant, not an empty string.
    EXPECT_FALSE(controller->model()->data(rowOf("A"), RZSourceListModel::FailureMessageRole).isValid());
    processEventsFor(50);
    EXPECT_FALSE(rowShowsFailureMark(view, rowOf("A"), "sourcelist-search-recovered.png"));
}
