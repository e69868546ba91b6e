// The GetCategoryInfo parent walk, FindProducts with the product page, and
// GetUserProfile, against the fake Shopping server.
#include <core/items/RZCProductStorage.h>
#include <core/operations/RZCOperationManager.h>

#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <testing/EventLoop.h>
#include <testing/TestClock.h>
#include <testing/core/OperationManagerDoubles.h>

#include <gtest/gtest.h>

using qv::test::elementText;
using qv::test::FakeRequest;
using qv::test::FakeResponse;
using qv::test::shoppingAnswer;
using qv::test::shoppingError;
using qv::test::TestCategoryStorage;

namespace {

// Lists the category of each request in the order of the requests, which lets a test compare the
// whole path of a walk, not just its length.
QList<QByteArray> askedCategories(const QList<FakeRequest>& requests)
{
    QList<QByteArray> ids;
    for (const FakeRequest& request : requests)
        ids << elementText(request.body, "CategoryID");
    return ids;
}

// Supplies the category tree that the walk tests climb. A test passes parent links and failing IDs
// to answerCategories, the fake server then answers each step from them, and the recorded requests
// show how far the walk went.
class OperationManagerLookupsTest : public qv::test::OperationManagerTest
{
protected:
    // Answers GetCategoryInfo from a table of category -> parent; a child
    // record comes first, so the walk must pick the record of the asked
    // category. A category without a parent entry gets no record of its own.
    void answerCategories(const QMap<QByteArray, QByteArray>& parentOf, const QSet<QByteArray>& failing)
    {
        // Both tables are captured by value because the handler runs later, for requests sent
        // after answerCategories has returned, when temporaries passed as arguments are gone.
        onShopping("GetCategoryInfo", [parentOf, failing](const FakeRequest& request) {
            const QByteArray id = elementText(request.body, "CategoryID");
            QByteArray body;
            // Failure is tested before the parent table, so an ID found in both fails. One row
            // uses this with category 3, which has parent 0 but never gets to report it.
            if (failing.contains(id)) {
                body = "<Ack>Failure</Ack>" + shoppingError("1.20", "Error", "Temporarily down.");
            } else {
                // For category 5 this makes record 9995 with parent 5. A walk that took the first
                // record would read 5 as the parent of 5 and miss the real one.
                QByteArray records = "<Category><CategoryID>999" + id + "</CategoryID><CategoryParentID>" +
                                     id + "</CategoryParentID></Category>";
                if (parentOf.contains(id))
                    records += "<Category><CategoryID>" + id + "</CategoryID><CategoryParentID>" +
                               parentOf.value(id) + "</CategoryParentID></Category>";
                body = "<Ack>Success</Ack><CategoryArray>" + records + "</CategoryArray>";
            }
            return FakeResponse::text(200, shoppingAnswer("GetCategoryInfo", body), "text/xml");
        });
    }
};

} // namespace

TEST_F(OperationManagerLookupsTest, CategoryWalkStopRules)
{
    struct Row
    {
        const char* label;
        QMap<QByteArray, QByteArray> parentOf;
        QList<qint64> known;
        QSet<QByteArray> failing;
        // When false, the store does not report a saved category as known. The loop row needs
        // this: otherwise the store would recognise 5 on its return and end the walk, and the
        // walk's own loop check would not be exercised.
        bool savingMakesKnown;
        QList<QByteArray> asked;
        QList<qint64> saved;
    };
    // In the first row the walk asks for 5, saves it, moves to its parent 3, saves that and stops
    // at parent 0. An accepted answer is saved before the parent is judged, so 5 is saved even
    // when its parent is -2 or its own record is absent. A failed answer is not saved, but what
    // was saved earlier stays.
    const Row rows[] = {
        {"stops at parent 0", {{"5", "3"}, {"3", "0"}}, {}, {}, true, {"5", "3"}, {5, 3}},
        {"goes on to the root -1", {{"5", "-1"}, {"-1", "0"}}, {}, {}, true, {"5", "-1"}, {5, -1}},
        {"stops at a parent the store knows", {{"5", "3"}}, {3}, {}, true, {"5"}, {5}},
        {"nothing when the store knows the category", {{"5", "3"}}, {5}, {}, true, {}, {}},
        {"a failed answer ends it unsaved", {{"5", "3"}, {"3", "0"}}, {}, {"3"}, true, {"5", "3"}, {5}},
        {"a parent below -1 ends it", {{"5", "-2"}}, {}, {}, true, {"5"}, {5}},
        {"no record of the asked category ends it", {}, {}, {}, true, {"5"}, {5}},
        {"a loop ends it", {{"5", "3"}, {"3", "5"}}, {}, {}, false, {"5", "3"}, {5, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The server keeps its requests for the whole test, so without clearing them a row would
        // also see those of the rows before it.
        server.clearRequests();
        // A new store for each row, since categories saved by one row would otherwise be known in
        // the next and cut its walk short.
        auto storage = std::make_shared<TestCategoryStorage>();
        storage->setSavingMakesKnown(row.savingMakesKnown);
        for (qint64 id : row.known)
            storage->addKnownCategory(id);
        // A start value that differs from 77, so the check at the end fails if the manager never
        // asks for a store.
        qint64 siteAsked = -100;
        // siteAsked is captured by reference and lives for one pass of the loop, so the walk has
        // to finish within its row; waitForOperation below sees to that.
        manager().setCategoryStorageForSite([storage, &siteAsked](qint64 site) -> RZCCategoryStoragePtr {
            siteAsked = site;
            return storage;
        });
        answerCategories(row.parentOf, row.failing);

        const auto op = manager().addGetAllParentCategoriesInfoRequestForCategoryID(5, 77);
        // An operation is returned in every row, even where the store already knows the category.
        // In that case it runs to its end without sending a request.
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->context(), QStringLiteral("RZCGetCategoryInfoContext-77-5"));
        ASSERT_TRUE(waitForOperation(op));

        const auto requests = shoppingRequests("GetCategoryInfo");
        EXPECT_EQ(askedCategories(requests), row.asked);
        for (const FakeRequest& request : requests) {
            EXPECT_EQ(request.header("X-EBAY-API-SITE-ID"), QByteArray("77"));
            EXPECT_EQ(elementText(request.body, "IncludeSelector"), QByteArray("ChildCategories"));
        }
        EXPECT_EQ(storage->savedCategoryIDs(), row.saved);
        for (const auto& saved : storage->saved())
            EXPECT_EQ(saved.siteID, 77);
        EXPECT_EQ(siteAsked, 77);
    }
}

TEST_F(OperationManagerLookupsTest, ASecondWalkOfTheSameCategoryReplacesTheWaitingOne)
{
    // Parent 0 ends each walk after one request, so the number of requests equals the number of
    // walks that ran.
    answerCategories({{"5", "0"}, {"6", "0"}}, {});
    // Categories are kept per site: one shared store would let the walk of 5
    // on site 3 answer the one on site 77, depending on which runs first.
    const auto site77 = std::make_shared<TestCategoryStorage>();
    const auto site3 = std::make_shared<TestCategoryStorage>();
    manager().setCategoryStorageForSite(
        [site77, site3](qint64 site) -> RZCCategoryStoragePtr { return site == 3 ? site3 : site77; });
    // The first walk must still be waiting when its duplicate arrives, otherwise there would be
    // nothing to replace.
    manager().generalEbayOperationQueue().setSuspended(true);
    const auto first = manager().addGetAllParentCategoriesInfoRequestForCategoryID(5, 77);
    const auto otherCategory = manager().addGetAllParentCategoriesInfoRequestForCategoryID(6, 77);
    const auto otherSite = manager().addGetAllParentCategoriesInfoRequestForCategoryID(5, 3);
    const auto second = manager().addGetAllParentCategoriesInfoRequestForCategoryID(5, 77);
    // A walk replaces a waiting one when both site and category agree. 6 on site 77 and 5 on site
    // 3 each share just one of the two with the new walk, so they stay.
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(otherCategory->isCancelled());
    EXPECT_FALSE(otherSite->isCancelled());
    EXPECT_FALSE(second->isCancelled());

    manager().generalEbayOperationQueue().setSuspended(false);
    ASSERT_TRUE(waitForQueuesToEmpty());
    int walksOf5On77 = 0;
    for (const FakeRequest& request : shoppingRequests("GetCategoryInfo")) {
        if (elementText(request.body, "CategoryID") == "5" && request.header("X-EBAY-API-SITE-ID") == "77")
            ++walksOf5On77;
    }
    EXPECT_EQ(walksOf5On77, 1);
    // The three are 5 on site 77, 6 on site 77 and 5 on site 3; the cancelled walk sent nothing.
    EXPECT_EQ(shoppingRequests("GetCategoryInfo").size(), 3);
}

TEST_F(OperationManagerLookupsTest, FindProductsStoresTheFirstCellOfTheProductPageAndAnnouncesIt)
{
    // The first cell has nested markup that must survive, and the second cell must not end up in
    // the stored text.
    server.on(
        "GET", "/product/42",
        FakeResponse::text(200,
                           "<html><body><table><tr><td><p>Great <b>camera</b></p></td><td>second</td></tr>"
                           "</table></body></html>",
                           "text/html"));
    // DetailsURL leads back to the fake server, so the page fetch that follows the Shopping answer
    // is served by the handler registered above.
    onShopping("FindProducts",
               shoppingAnswer("FindProducts", "<Ack>Success</Ack><Product><DetailsURL>" +
                                                  server.url("/product/42").toString().toUtf8() +
                                                  "</DetailsURL></Product>"));
    QString announced;
    bool announcedOnMain = false;
    // The observer is not bound to an object, because the product arrives as the object of the
    // notification. It is declared after the variables it captures by reference, so it is
    // destroyed before them.
    auto observation = qv::NotificationCenter::defaultCenter().observe(
        kRZCProductStorageDidChange, nullptr, [&](const qv::Notification& n) {
            const auto object = std::dynamic_pointer_cast<RZCProductIDObject>(n.object);
            // The question mark stands for an object of another type. Being non-empty it ends the
            // wait below, so the test fails on the comparison instead of on a timeout.
            announced = object ? object->productID() : QStringLiteral("?");
            announcedOnMain = qv::isMainThread();
        });

    const auto op = manager().addFindProductsOperationForProductID(QStringLiteral("42"), 77);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->context(), QStringLiteral("RZCFindProductsRequestContext"));
    ASSERT_TRUE(waitForOperation(op));
    // The end of the operation is not taken as proof that the notification has been delivered, so
    // that is awaited separately before the store is read.
    ASSERT_TRUE(qv::test::waitFor([&] { return !announced.isEmpty(); }));

    EXPECT_EQ(announced, QStringLiteral("42"));
    EXPECT_TRUE(announcedOnMain);
    const auto storage = RZCProductStorage::sharedRZCProductStorage();
    // The stored description is the cell including its own td tags, not just the content between
    // them.
    EXPECT_EQ(storage->descriptionForProductWithID("42", 77),
              QStringLiteral("<td><p>Great <b>camera</b></p></td>"));
    EXPECT_FALSE(storage->hasDescriptionForProductWithID("42", 3)) << "another site is another key";

    const auto requests = shoppingRequests("FindProducts");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("X-EBAY-API-SITE-ID"), QByteArray("77"));
    EXPECT_EQ(elementText(requests[0].body, "ProductID"), QByteArray("42"));
    // Looks at the raw body because elementText gives the text of the element and not its
    // attributes. The closing bracket is left out of the pattern so that further attributes would
    // not break it.
    EXPECT_TRUE(requests[0].body.contains("<ProductID type=\"Reference\"")) << requests[0].body.constData();
    EXPECT_EQ(elementText(requests[0].body, "MaxEntries"), QByteArray("1"));
}

TEST_F(OperationManagerLookupsTest, RepeatedRequestsForTheSameProductFetchItOnce)
{
    server.on("GET", "/product/*",
              FakeResponse::text(200, "<table><tr><td>page</td></tr></table>", "text/html"));
    onShopping("FindProducts", [this](const FakeRequest&) {
        return FakeResponse::text(
            200,
            shoppingAnswer("FindProducts", "<Ack>Success</Ack><Product><DetailsURL>" +
                                               server.url("/product/43").toString().toUtf8() +
                                               "</DetailsURL></Product>"),
            "text/xml");
    });
    const auto storage = RZCProductStorage::sharedRZCProductStorage();
    // Held so that the first look-up is still waiting while the repeats come in.
    manager().generalEbayOperationQueue().setSuspended(true);
    storage->downloadDescriptionForProductWithID("43", 77);
    storage->downloadDescriptionForProductWithID("43", 77);
    EXPECT_EQ(manager().addFindProductsOperationForProductID("43", 77), nullptr) << "one is waiting";
    storage->downloadDescriptionForProductWithID("43", 3); // another site
    // Four requests leave two operations: the first one for site 77 and the one for site 3. The
    // two repeats for site 77 add nothing, whether they come through the store or go straight to
    // the manager.
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 2);

    manager().generalEbayOperationQueue().setSuspended(false);
    ASSERT_TRUE(waitForQueuesToEmpty());
    // Work handed to the main thread can outlast the queues, so it is drained before the stored
    // descriptions are read.
    drainMainThread();
    EXPECT_EQ(shoppingRequests("FindProducts").size(), 2);
    EXPECT_EQ(storage->descriptionForProductWithID("43", 77), QStringLiteral("<td>page</td>"));
    EXPECT_EQ(storage->descriptionForProductWithID("43", 3), QStringLiteral("<td>page</td>"));

    // Held now: no download. Once finished, a look-up may be queued again.
    storage->downloadDescriptionForProductWithID("43", 77);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0);
    manager().generalEbayOperationQueue().setSuspended(true);
    // Asking the manager directly gives an operation although the description is held. It refuses
    // a look-up that is already pending, whereas the check for a held description takes effect in
    // downloadDescriptionForProductWithID.
    const auto again = manager().addFindProductsOperationForProductID("43", 77);
    ASSERT_NE(again, nullptr);
    // A look-up cancelled before it ran does not block the next one.
    again->cancel();
    manager().generalEbayOperationQueue().setSuspended(false);
    // The cancelled operation has to reach its end before the next request, so the queue is
    // released first and the wait comes before the last check.
    ASSERT_TRUE(waitForOperation(again));
    EXPECT_NE(manager().addFindProductsOperationForProductID("43", 77), nullptr);
}

TEST_F(OperationManagerLookupsTest, NoDescriptionFromAFailedLookUpOrAnErrorPage)
{
    // The 404 page has a table cell on purpose: if the status were ignored, "<td>Not found</td>"
    // would be stored as the description.
    server.on("GET", "/product/missing",
              FakeResponse::text(404, "<table><tr><td>Not found</td></tr></table>", "text/html"));
    struct Row
    {
        const char* label;
        QString productID;
        QByteArray answer;
        bool pageAsked;
    };
    const QByteArray missingPage = server.url("/product/missing").toString().toUtf8();
    // The failed answer still carries a product with a URL, so it is the Failure acknowledgement
    // that keeps the page from being fetched. In the third row the lookup succeeds and the page
    // itself fails. Each row has its own product ID because the store is shared and keeps what it
    // holds between rows.
    const Row rows[] = {
        {"failed answer", "50",
         shoppingAnswer("FindProducts", "<Ack>Failure</Ack>" + shoppingError("1.3", "Error", "No product.") +
                                            "<Product><DetailsURL>" + missingPage +
                                            "</DetailsURL></Product>"),
         false},
        {"no product", "51", shoppingAnswer("FindProducts", "<Ack>Success</Ack>"), false},
        {"an error page", "52",
         shoppingAnswer("FindProducts",
                        "<Ack>Success</Ack><Product><DetailsURL>" + missingPage + "</DetailsURL></Product>"),
         true},
        {"not XML", "53", "Service Unavailable", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        server.clearRequests();
        onShopping("FindProducts", row.answer);
        const auto op = manager().addFindProductsOperationForProductID(row.productID, 77);
        ASSERT_TRUE(waitForOperation(op));
        EXPECT_FALSE(
            RZCProductStorage::sharedRZCProductStorage()->hasDescriptionForProductWithID(row.productID, 77));
        bool pageAsked = false;
        // Goes through all requests of the row, as the page is fetched from the same server as the
        // FindProducts call.
        for (const FakeRequest& request : server.requests())
            pageAsked = pageAsked || request.path == "/product/missing";
        EXPECT_EQ(pageAsked, row.pageAsked);
    }
}

TEST_F(OperationManagerLookupsTest, UserProfilesKeepTheUsersThatExistAndThoseWithoutAnswer)
{
    // Created before the request so that the delayed hand-over follows this clock and happens when
    // the test advances it.
    qv::test::TestClock clock;
    // Of the five users, ghost alone gets a proper answer saying the user is invalid. The dropped
    // connection for outage and the 503 page for broken say nothing about the user, so those two
    // must be kept.
    onShopping("GetUserProfile", [](const FakeRequest& request) {
        const QByteArray user = elementText(request.body, "UserID");
        if (user == "outage")
            return FakeResponse::dropped();
        if (user == "broken")
            return FakeResponse::text(503, "<html>down for maintenance</html>", "text/html");
        QByteArray body;
        if (user == "ghost")
            body = "<Ack>Failure</Ack>" + shoppingError("10.26", "Error", "Invalid user.");
        else if (user == "bob")
            body = "<Ack>Warning</Ack>" + shoppingError("10.1", "Warning", "Soon.") +
                   "<User><UserID>bob</UserID></User>";
        else
            body = "<Ack>Success</Ack><User><UserID>" + user + "</UserID></User>";
        return FakeResponse::text(200, shoppingAnswer("GetUserProfile", body), "text/xml");
    });
    int queuedNotices = 0;
    auto observation = qv::NotificationCenter::defaultCenter().observe(
        kRZCOperationQueuedNotification, nullptr, [&](const qv::Notification&) { ++queuedNotices; });

    QStringList kept;
    bool completedOnMain = false;
    int completions = 0;
    const auto op = manager().addGetUserProfileForUserIDs({"alice", "ghost", "bob", "outage", "broken"},
                                                          [&](const QStringList& ids) {
                                                              kept = ids;
                                                              completedOnMain = qv::isMainThread();
                                                              ++completions;
                                                          });
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->context(), QStringLiteral("RZCGetUserProfileRequestContext"));

    // Handed to the queue 0.1 s later on the clock, not before.
    clock.advance(0.05);
    // Halfway through the delay there must be no notice, no queued operation and no request;
    // checking all three rules out a call that bypasses the queue.
    EXPECT_EQ(queuedNotices, 0);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0);
    EXPECT_EQ(server.requestCount(), 0);
    clock.advance(0.05);
    // Checked straight after advance() without a wait, so the hand-over has to happen within that
    // call.
    EXPECT_EQ(queuedNotices, 1);
    ASSERT_TRUE(waitForOperation(op));

    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(completedOnMain);
    // The kept IDs stay in the order they were passed in, with ghost taken out.
    EXPECT_EQ(kept, QStringList({"alice", "bob", "outage", "broken"}));
    // One request per user: neither the failure for ghost nor the lost connection for outage stops
    // the look-ups after it.
    EXPECT_EQ(shoppingRequests("GetUserProfile").size(), 5);
}
