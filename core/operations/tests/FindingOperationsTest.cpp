// The saved-search Finding operations: requests, paging up to the search's
// maximum, merging, failures, sandbox mode and the running-search counters,
// against a fake Finding (SOAP) server.
#include <core/items/RZCItem.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCError.h>
#include <core/operations/RZCErrorEnvelope.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <core/searches/RZCSearchFilter.h>
#include <core/searches/RZCSearchRequest.h>

#include <MVKit/MVNSOperation.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <testing/core/OperationManagerDoubles.h>
#include <xml-services/schema/Finding.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using qv::test::elementText;
using qv::test::elementTexts;
using qv::test::FakeRequest;
using qv::test::FakeResponse;

namespace {

// One answered page as the fake builds it.
struct FindingPage
{
    // The tests fill this struct by position, so the order of the fields is part of its use.
    QStringList itemIDs;
    qint64 pageNumber = 1;
    qint64 totalPages = 1;
    qint64 totalEntries = 0;
    QByteArray ack = "Success";
    QByteArray errorMessage; // "" for none
};

QStringList messagesOf(const RZCErrorEnvelopePtr& envelope)
{
    QStringList messages;
    for (const RZCErrorPtr& error : envelope->errors())
        messages << error->message();
    return messages;
}

// The call names the response element: "findItemsAdvanced" gives findItemsAdvancedResponse. Texts
// are inserted without escaping, so IDs and messages must not contain markup characters. The
// reported entriesPerPage is the number of items on this page, not the number asked for: a last
// page of 50 says 50 even if 100 were requested.
QByteArray soapAnswer(const QByteArray& call, const FindingPage& page)
{
    QByteArray items;
    for (const QString& id : page.itemIDs)
        items += "<item><itemId>" + id.toUtf8() + "</itemId><title>Item " + id.toUtf8() + "</title></item>";
    QByteArray errors;
    if (!page.errorMessage.isEmpty())
        errors = "<errorMessage><error><errorId>10001</errorId><severity>Error</severity><message>" +
                 page.errorMessage + "</message></error></errorMessage>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\"><soapenv:Header/>"
           "<soapenv:Body><" +
           call + "Response xmlns=\"http://www.ebay.com/marketplace/search/v1/services\"><ack>" + page.ack +
           "</ack>" + errors + "<timestamp>2026-03-01T12:00:00.000Z</timestamp><searchResult count=\"" +
           QByteArray::number(page.itemIDs.size()) + "\">" + items +
           "</searchResult><paginationOutput><pageNumber>" + QByteArray::number(page.pageNumber) +
           "</pageNumber><entriesPerPage>" + QByteArray::number(page.itemIDs.size()) +
           "</entriesPerPage><totalPages>" + QByteArray::number(page.totalPages) +
           "</totalPages><totalEntries>" + QByteArray::number(page.totalEntries) + "</totalEntries>" +
           "</paginationOutput></" + call + "Response></soapenv:Body></soapenv:Envelope>";
}

class FindingOperationsTest : public qv::test::OperationManagerTest
{
protected:
    // How a page is answered: by page number and entries per page.
    using PageSource = std::function<FakeResponse(qint64 page, qint64 perPage, const FakeRequest& request)>;

    void SetUp() override
    {
        OperationManagerTest::SetUp();
        // The page counts in the tests rest on this size: 250 listings make three pages.
        manager().setFindingAPIPageSize(100);
        // The handler is installed once and fetches the current source for each request, so a test
        // can change the answers between two searches without registering again.
        server.on("POST", qv::test::kFindingPath, [this](const FakeRequest& request) {
            PageSource source;
            {
                // The source is copied under the lock and called after it is released, so building
                // an answer does not block setPageSource().
                std::lock_guard lock(m_mutex);
                source = m_source;
            }
            // An absent element reads as an empty text and so as 0, not as a failure.
            const qint64 page = elementText(request.body, "pageNumber").toLongLong();
            const qint64 perPage = elementText(request.body, "entriesPerPage").toLongLong();
            return source(page, perPage, request);
        });
        // No sender is given, so page notices from any search are counted. The counter is a plain
        // int, which is one more reason to insist on the main thread.
        m_pageReceived = qv::NotificationCenter::defaultCenter().observe(
            kRZCFindResultPageReceivedNotification, nullptr, [this](const qv::Notification& n) {
                ++pageNotices;
                EXPECT_TRUE(qv::isMainThread());
                EXPECT_NE(std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(n.object), nullptr);
            });
    }

    void setPageSource(PageSource source)
    {
        std::lock_guard lock(m_mutex);
        m_source = std::move(source);
    }
    // A server with `total` matching listings "1" .. "<total>"; pages in
    // failPages answer the failure.
    void serveListings(qint64 total, QList<qint64> failPages = {}, QByteArray failure = "Failure")
    {
        // The values are captured by copy, because the lambda is stored and runs long after this
        // function has returned.
        setPageSource([total, failPages, failure](qint64 page, qint64 perPage, const FakeRequest& request) {
            // Three values of failure choose a special answer: "dropped", "http500" and "http500
            // with envelope". Any other text becomes the error message of a regular failure
            // envelope sent with status 200.
            if (failPages.contains(page)) {
                if (failure == "dropped")
                    return FakeResponse::dropped();
                if (failure == "http500")
                    return FakeResponse::text(500, "Internal Server Error", "text/plain");
                if (failure == "http500 with envelope") {
                    // eBay's SOAP services answer their failures with 500.
                    FindingPage failed{{}, page, 0, 0, "Failure", "Service call has failed"};
                    return FakeResponse::text(500, soapAnswer(verbOf(request), failed), "text/xml");
                }
                FindingPage failed{{}, page, 0, 0, "Failure", failure};
                return FakeResponse::text(200, soapAnswer(verbOf(request), failed), "text/xml");
            }
            FindingPage answer;
            // Page 3 of 250 listings at 100 per page gives "201" to "250", cut off by the total. A
            // page beyond the end gives no items.
            for (qint64 i = (page - 1) * perPage + 1; i <= std::min(total, page * perPage); ++i)
                answer.itemIDs << QString::number(i);
            answer.pageNumber = page;
            // Rounds up: (250 + 99) / 100 = 3. A page size of 0 would divide by zero and gives 0
            // pages instead.
            answer.totalPages = perPage > 0 ? (total + perPage - 1) / perPage : 0;
            answer.totalEntries = total;
            return FakeResponse::text(200, soapAnswer(verbOf(request), answer), "text/xml");
        });
    }
    // The answer has to use the operation of its request, so the same source serves ordinary and
    // completed-listings searches.
    static QByteArray verbOf(const FakeRequest& request)
    {
        return request.header("X-EBAY-SOA-OPERATION-NAME");
    }

    static RZCSearchRequestPtr makeSearch(quint64 maxItems, bool completed = false)
    {
        auto search = RZCSearchRequest::searchRequest();
        auto filter = std::make_shared<RZCAdvancedSearchFilter>();
        filter->setIncludeAuctions(true);
        filter->setIncludeBuyItNow(true);
        filter->setCompletedListingsOnly(completed);
        search->setSearchFilter(filter);
        search->setQuery(QStringLiteral("lego"));
        search->setCategoryIDString(QStringLiteral("-1"));
        search->setMaxItemCount(maxItems);
        // The request ID and the identifier differ on purpose, so that a test on "search-1" would
        // notice if the other one were passed on.
        search->setSearchRequestID(QStringLiteral("search-1"));
        search->setIdentifier(QStringLiteral("saved-1"));
        search->setSiteID(77);
        return search;
    }

    // Starts a search and waits for its end. With 0 for itemsOnFirstPage there is no short first
    // page. If no operation was created, the null pointer goes back to the test, which decides
    // what that means.
    RZCFindingAPIBlockOperationPtr runSearch(const RZCSearchRequestPtr& search, qint64 itemsOnFirstPage = 0)
    {
        auto op = manager().addFindingAPIOperationWithSearchRequest(search, itemsOnFirstPage, context);
        if (!op)
            return op;
        // The observer needs the operation as sender and can be set up only after it was queued.
        // An end notice sent during the add call itself would be missed, so the count relies on
        // the notice coming later. Assigning to m_ended replaces the observation of an earlier
        // run.
        m_ended = qv::NotificationCenter::defaultCenter().observe(
            MVNSNotificationOperation_ended, op.get(), [this](const qv::Notification&) { ++endedNotices; });
        EXPECT_TRUE(waitForOperation(op));
        return op;
    }

    // Lists page numbers in the order of arrival and keeps repeats, so a page asked for twice
    // shows up twice.
    QList<qint64> requestedPages() const
    {
        QList<qint64> pages;
        for (const FakeRequest& request : server.requests())
            if (request.path.startsWith(qv::test::kFindingPath))
                pages << elementText(request.body, "pageNumber").toLongLong();
        return pages;
    }
    static QStringList idsOf(const RZCFindResultPtr& result)
    {
        QStringList ids;
        for (const auto& item : result->items())
            ids << item->itemID();
        return ids;
    }
    // Both ends are included: numbered(91, 160) gives 70 IDs. If from is greater than to, the list
    // is empty.
    static QStringList numbered(int from, int to)
    {
        QStringList ids;
        for (int i = from; i <= to; ++i)
            ids << QString::number(i);
        return ids;
    }

    // The running-search counters are looked up under this name after the searches.
    const RZCFindingAPIContext context = RZCMakeFindingAPIContext(QStringLiteral("sourceList"));
    int pageNotices = 0;
    int endedNotices = 0;

private:
    // Guards m_source, which the tests set and the request handler reads.
    std::mutex m_mutex;
    PageSource m_source;
    qv::Observation m_pageReceived;
    qv::Observation m_ended;
};

} // namespace

TEST_F(FindingOperationsTest, PagesUntilTheServersTotalOrTheSearchsMaximum)
{
    // A page that the maximum cuts sends no notice. With 150, page 1 is announced, but page 2
    // gives only 50 of its 100 items and is not. With 300, the third page fits exactly, so there
    // are three notices.
    struct Case
    {
        const char* name;
        qint64 onServer;
        quint64 maximum;
        QList<qint64> pages;
        int items;
        int notices;
    } cases[] = {
        {"12 entries: one page", 12, 300, {1}, 12, 1},
        {"maximum 50 below a page of 100: cut, nothing more", 1000, 50, {1}, 50, 0},
        {"maximum 300 of 1000: three pages", 1000, 300, {1, 2, 3}, 300, 3},
        {"250 entries: the last page is short", 250, 1000, {1, 2, 3}, 250, 3},
        {"maximum 150: the second page is cut", 1000, 150, {1, 2}, 150, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request log and the notice counter run on across the cases, so both start afresh in
        // each pass.
        server.clearRequests();
        pageNotices = 0;
        serveListings(c.onServer);
        const auto op = runSearch(makeSearch(c.maximum));
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(requestedPages(), c.pages);
        ASSERT_NE(op->findResult(), nullptr);
        EXPECT_EQ(idsOf(op->findResult()), numbered(1, c.items));
        // The total is what the server reported, not what was kept: with a maximum of 50 it is
        // still 1000.
        EXPECT_EQ(op->findResult()->totalEntriesOnServer(), c.onServer);
        // The saved search's ID, by which its row and the source list know it.
        EXPECT_EQ(op->findResult()->requestID(), QStringLiteral("search-1"));
        EXPECT_EQ(op->searchRequestID(), QStringLiteral("search-1"));
        EXPECT_EQ(op->errorEnvelope(), nullptr);
        EXPECT_EQ(pageNotices, c.notices);
        // A smaller maximum does not shrink the request: even for 50 items a full page is asked
        // for, and the surplus is dropped afterwards.
        for (const FakeRequest& request : server.requests())
            EXPECT_EQ(elementText(request.body, "entriesPerPage"), QByteArray("100"));
    }
    // A finished search lowers its counter to zero but leaves the context's entry in the map.
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(QStringLiteral("sourceList")), 0);
    EXPECT_TRUE(manager().findingAPIOperationsCounts().contains(QStringLiteral("sourceList")));
}

TEST_F(FindingOperationsTest, APageRepeatingEarlierItemsAddsOnlyTheNewOnes)
{
    // The listing moved between the calls: page 2 starts with the last ten
    // items of page 1.
    setPageSource([](qint64 page, qint64, const FakeRequest& request) {
        // Page 2 brings 70 items, of which 91 to 100 are known already, so 100 + 60 = 160 remain,
        // each once and in order.
        FindingPage answer{page == 1 ? numbered(1, 100) : numbered(91, 160), page, 2, 160, "Success", ""};
        return FakeResponse::text(200, soapAnswer(verbOf(request), answer), "text/xml");
    });
    const auto op = runSearch(makeSearch(300));
    ASSERT_NE(op->findResult(), nullptr);
    EXPECT_EQ(idsOf(op->findResult()), numbered(1, 160));
    EXPECT_EQ(requestedPages(), QList<qint64>({1, 2}));
    EXPECT_FALSE(op->findResult()->hasMoreResults());
}

TEST_F(FindingOperationsTest, AFailedThirdPageKeepsTheFirstTwoAndLeavesAnEnvelope)
{
    // The last column says whether a service message is kept on the operation. What matters is
    // that the body is a service envelope, not the HTTP status: the envelope sent with status 500
    // counts, the plain error page does not.
    struct Case
    {
        const char* name;
        QByteArray failure;
        QString message;
        bool serviceMessage;
    } cases[] = {
        {"the service refuses", "Server busy", QStringLiteral("Server busy"), true},
        // Without a service answer the transport's words say why.
        {"the connection drops", "dropped", QStringLiteral("The network connection was lost."), false},
        {"an HTTP error page", "http500", QStringLiteral("The Finding service answered HTTP 500."), false},
        {"an error envelope with status 500", "http500 with envelope", QStringLiteral("Service call has failed"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        serveListings(1000, {3}, c.failure);
        const auto op = runSearch(makeSearch(500));
        // A maximum of 500 would need five pages. The failure of page 3 ends the search: there is
        // no second try and no page 4, and the 200 items from before stay in the result.
        EXPECT_EQ(requestedPages(), QList<qint64>({1, 2, 3}));
        ASSERT_NE(op->findResult(), nullptr);
        EXPECT_EQ(idsOf(op->findResult()), numbered(1, 200));
        ASSERT_NE(op->errorEnvelope(), nullptr);
        EXPECT_TRUE(op->errorEnvelope()->hasError());
        EXPECT_EQ(messagesOf(op->errorEnvelope()), QStringList{c.message});
        EXPECT_EQ(op->efErrorMessage() != nullptr, c.serviceMessage);
    }
    // A failed search must be counted down too, or its context would look busy for good.
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(QStringLiteral("sourceList")), 0);
}

TEST_F(FindingOperationsTest, AShortFirstPageIsFollowedByFullPagesMergedWithoutDuplicates)
{
    serveListings(250);
    // Page numbers depend on the page size: page 2 of 100 begins with item 101, so continuing
    // after a first page of 10 would lose items 11 to 100. The full pages therefore start at 1
    // again, and the ten items already there are merged away. That makes four requests.
    const auto op = runSearch(makeSearch(300), 10);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(elementText(requests[0].body, "entriesPerPage"), QByteArray("10"));
    EXPECT_EQ(requestedPages(), QList<qint64>({1, 1, 2, 3}));
    EXPECT_EQ(idsOf(op->findResult()), numbered(1, 250));
    // The short page is announced like the three full ones.
    EXPECT_EQ(pageNotices, 4);

    // A failed short page: the decoder's empty result and the envelope.
    server.clearRequests();
    serveListings(250, {1}, "Bad keywords");
    const auto failed = runSearch(makeSearch(300), 10);
    // After a failed short page the full pages are not requested at all.
    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_NE(failed->findResult(), nullptr);
    EXPECT_TRUE(failed->findResult()->items().isEmpty());
    ASSERT_NE(failed->errorEnvelope(), nullptr);
    EXPECT_EQ(messagesOf(failed->errorEnvelope()), QStringList{"Bad keywords"});
}

TEST_F(FindingOperationsTest, RequestsCarryTheSitesGlobalIDOrTheCompletedListingsCredentials)
{
    // The selectors are set once on the manager and must appear in both kinds of search below.
    manager().setFindingAPIOutputSelectors({"SellerInfo", "AspectHistogram"});
    serveListings(3);
    runSearch(makeSearch(300));
    FakeRequest request = server.lastRequest();
    EXPECT_EQ(request.header("X-EBAY-SOA-OPERATION-NAME"), QByteArray("findItemsAdvanced"));
    // The global ID follows from site 77, which makeSearch() sets.
    EXPECT_EQ(request.header("X-EBAY-SOA-GLOBAL-ID"), QByteArray("EBAY-DE"));
    EXPECT_TRUE(request.body.contains("<findItemsAdvancedRequest"));
    EXPECT_EQ(elementTexts(request.body, "outputSelector"), QList<QByteArray>({"SellerInfo", "AspectHistogram"}));
    // The ordinary search does not send the developer name; below, the completed-listings search
    // does, together with the certificate name.
    EXPECT_TRUE(request.header("X-EBAY-DEVNAME").isEmpty());

    const auto completed = runSearch(makeSearch(300, true));
    request = server.lastRequest();
    EXPECT_EQ(request.header("X-EBAY-SOA-OPERATION-NAME"), QByteArray("findCompletedItems"));
    EXPECT_TRUE(request.body.contains("<findCompletedItemsRequest"));
    EXPECT_EQ(request.header("X-EBAY-DEVNAME"), QByteArray("dev-1"));
    EXPECT_EQ(request.header("X-EBAY-CERTNAME"), QByteArray("cert-1"));
    // The header itself must be absent. Comparing its value with an empty text would also accept a
    // header sent without content.
    EXPECT_FALSE(request.headers.contains("X-EBAY-SOA-SECURITY-IAFTOKEN"));
    EXPECT_EQ(elementTexts(request.body, "outputSelector"), QList<QByteArray>({"SellerInfo", "AspectHistogram"}));
    EXPECT_EQ(idsOf(completed->findResult()), numbered(1, 3));
}

TEST_F(FindingOperationsTest, InTheSandboxTheSearchEndsAtOnceWithAClearEnvelope)
{
    RZCAppDelegate()->preferencesManager()->setIsRunningInSandbox(true);
    serveListings(12);
    const auto op = runSearch(makeSearch(300));
    // The caller gets an operation even though nothing can be searched, so the refusal reaches it
    // in the same way as any other failure.
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(endedNotices, 1) << "whoever waits for the search hears of its end";
    // There is no result object here, unlike after a failed request, which leaves an empty one.
    // Code that reads the result must allow for null.
    EXPECT_EQ(op->findResult(), nullptr);
    ASSERT_NE(op->errorEnvelope(), nullptr);
    EXPECT_EQ(messagesOf(op->errorEnvelope()),
              QStringList{"Saved searches are not available in the eBay sandbox."});
    // The setting is put back, since the operations look it up through the shared application
    // delegate.
    RZCAppDelegate()->preferencesManager()->setIsRunningInSandbox(false);
}

TEST_F(FindingOperationsTest, ACancelledSearchEndsWithoutAnEnvelopeAndUncounted)
{
    serveListings(1000);
    // Suspending the queue first makes sure that the operation is cancelled before it can start.
    // The queue has to run again before the wait, because the cancelled operation still needs it
    // to finish.
    manager().searchOperationQueue().setSuspended(true);
    auto op = manager().addFindingAPIOperationWithSearchRequest(makeSearch(300), 0, context);
    op->cancel();
    manager().searchOperationQueue().setSuspended(false);
    EXPECT_TRUE(waitForOperation(op));
    EXPECT_EQ(server.requestCount(), 0);
    // Cancelling is not an error, so there is nothing to report to the user.
    EXPECT_EQ(op->errorEnvelope(), nullptr);
    // The search was counted when it was added, so the count must also go down for an operation
    // that never sent a request.
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(QStringLiteral("sourceList")), 0);
}

TEST_F(FindingOperationsTest, CountersPerContext)
{
    const QString a = QStringLiteral("a");
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(a), 0);
    EXPECT_FALSE(manager().hasQueuedFindingAPIOperationWithContext(a));
    // Two increases need two decreases before the context counts as idle. The entry for "b" shows
    // that the contexts do not affect each other.
    manager().increaseCountForFindAPIOperationWithContext(a);
    manager().increaseCountForFindAPIOperationWithContext(a);
    manager().increaseCountForFindAPIOperationWithContext(QStringLiteral("b"));
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(a), 2);
    EXPECT_TRUE(manager().hasQueuedFindingAPIOperationWithContext(a));
    manager().decreaseCountForFindAPIOperationWithContext(a);
    manager().decreaseCountForFindAPIOperationWithContext(a);
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(a), 0);
    EXPECT_FALSE(manager().hasQueuedFindingAPIOperationWithContext(a));
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(QStringLiteral("b")), 1);
    // Context "a" is still listed although its count is back at zero.
    EXPECT_EQ(manager().findingAPIOperationsCounts().keys(), QStringList({"a", "b"}));
}

TEST_F(FindingOperationsTest, TheErrorEnvelopeTakesTheFirstServiceMessage)
{
    // Decodes a response from text without going through the server. The errors are inserted as
    // they are, so they have to be complete XML elements.
    const auto answer = [](const QByteArray& errors) {
        return EFFindItemsAdvancedResponse::requestWithSOAPData(
            "<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\"><soapenv:Body>"
            "<findItemsAdvancedResponse xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">"
            "<ack>Failure</ack>" +
            errors + "</findItemsAdvancedResponse></soapenv:Body></soapenv:Envelope>");
    };
    // With several errors the first message wins. An empty list and a null response lead to the
    // same general text, so the function has to accept null.
    struct Case
    {
        const char* name;
        std::shared_ptr<EFBaseFindingServiceResponse> response;
        QString message;
    } cases[] = {
        {"two errors", answer("<errorMessage><error><message>first</message></error>"
                              "<error><message>second</message></error></errorMessage>"),
         QStringLiteral("first")},
        {"an empty error list", answer("<errorMessage></errorMessage>"), QStringLiteral("A search error occured.")},
        {"no answer", nullptr, QStringLiteral("A search error occured.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto envelope = RZCOperationManager::errorEnvelopeFromFindingAPIResponse(c.response);
        ASSERT_NE(envelope, nullptr);
        EXPECT_EQ(envelope->source(), kRZCErrorSourceEBay);
        // The function does not know which operation failed and leaves that name empty.
        EXPECT_TRUE(envelope->operation().isEmpty());
        EXPECT_EQ(messagesOf(envelope), QStringList{c.message});
    }
}

TEST_F(FindingOperationsTest, TheCountSearchAsksOnceWithTheModificationDate)
{
    serveListings(1000);
    // The time is given in UTC and must appear in the request as "2026-02-27 08:30:05", with a
    // space and without a time zone.
    const QDateTime since(QDate(2026, 2, 27), QTime(8, 30, 5), Qt::UTC);
    const auto op = manager().addFindingAPICountOperationWithSearchRequest(makeSearch(300), since, context);
    ASSERT_NE(op, nullptr);
    ASSERT_TRUE(waitForOperation(op));
    // One request is enough even with 1000 matches, because the total comes with the first answer
    // and no further pages are fetched.
    ASSERT_EQ(server.requestCount(), 1);
    const QByteArray body = server.lastRequest().body;
    EXPECT_TRUE(elementTexts(body, "outputSelector").isEmpty());
    EXPECT_TRUE(body.contains("ModTimeFrom")) << body.toStdString();
    EXPECT_TRUE(elementTexts(body, "value").contains("2026-02-27 08:30:05")) << body.toStdString();
    ASSERT_NE(op->findResult(), nullptr);
    EXPECT_EQ(op->findResult()->totalEntriesOnServer(), 1000);
    // The result gives the number of matches but no items, so it cannot replace the result of a
    // full search.
    EXPECT_TRUE(op->findResult()->items().isEmpty());
    EXPECT_EQ(op->findResult()->requestID(), QStringLiteral("search-1"));
    EXPECT_EQ(manager().countForFindingAPIOperationWithContext(QStringLiteral("sourceList")), 0);
}

TEST_F(FindingOperationsTest, TheFixedPageSearchStopsAtTheServersLastPage)
{
    serveListings(250);
    // Up to five pages are allowed, but 250 listings fill three, so the search stops there. All
    // 250 items are kept although the search's own maximum is 100.
    const auto op = manager().addFindingAPIOperationWithSearchRequestMaxPages(makeSearch(100), 5, context);
    ASSERT_TRUE(waitForOperation(op));
    EXPECT_EQ(requestedPages(), QList<qint64>({1, 2, 3}));
    EXPECT_EQ(idsOf(op->findResult()), numbered(1, 250)) << "the search's maximum does not apply";
    EXPECT_EQ(op->findResult()->totalEntriesOnServer(), 250);

    server.clearRequests();
    serveListings(1000, {2});
    const auto failed = manager().addFindingAPIOperationWithSearchRequestMaxPages(makeSearch(100), 5, context);
    ASSERT_TRUE(waitForOperation(failed));
    EXPECT_EQ(requestedPages(), QList<qint64>({1, 2}));
    // This search keeps all or nothing: when page 2 fails, the items of page 1 are given up as
    // well, whereas the paging search keeps what it has.
    EXPECT_TRUE(failed->findResult()->items().isEmpty());
    EXPECT_NE(failed->errorEnvelope(), nullptr);
}

TEST_F(FindingOperationsTest, TheIncrementalSearchAddsWhatFollowsTheRunningItems)
{
    // With five per page, the 12 listings lie on pages 1 to 5, 6 to 10 and 11 to 12.
    manager().setFindingAPIPageSize(5);
    serveListings(12);
    RZCFindResultItemList existing;
    for (int i = 1; i <= 5; ++i) {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(QString::number(i));
        item->setQuantity(1);
        // The end time is relative to the current time, so item 3 ended a day ago and the others
        // run for another day.
        item->setEndTime(qv::now().addDays(i == 3 ? -1 : 1)); // 3 has ended
        // The known items all come from page 1, which makes page 2 the next one to fetch.
        item->setResultPage(1);
        existing << item;
    }
    const auto op = manager().addReverseFindingAPIOperationWithSearchRequest(makeSearch(300), existing, context);
    ASSERT_TRUE(waitForOperation(op));
    // The page after the known items is fetched first and page 1 again after it. Page 3 is not
    // asked for, so 11 and 12 do not appear.
    EXPECT_EQ(requestedPages(), QList<qint64>({2, 1}));
    // Item 3 has ended and stays out, although the server lists it again on page 1. The other
    // known items keep their place ahead of the new ones and are not doubled.
    EXPECT_EQ(idsOf(op->findResult()), QStringList({"1", "2", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(op->findResult()->pagesRetrieved(), 2);

    // Completed listings have no running items to build on, so such a search is refused by an
    // assertion in the add call itself.
    EXPECT_THROW(manager().addReverseFindingAPIOperationWithSearchRequest(makeSearch(300, true), existing, context),
                 qv::AssertionFailure);
}
