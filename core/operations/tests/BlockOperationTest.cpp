// The Trading and Shopping block operations run through the test provider's
// connectors against the fake server, reporting on the main thread.
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>

#include <MVKit/MVNSOperation.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <platform/OperationQueue.h>
#include <testing/EventLoop.h>
#include <testing/core/TestAppDelegate.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVESConnector.h>
#include <xml-services/schema/Shopping.h>

#include <gtest/gtest.h>

#include <atomic>

using qv::test::FakeResponse;

namespace {

// Acknowledged with a warning and still carrying the user. It starts with an XML declaration, so
// it passes the raw check, and its one error entry then ends up in the envelope.
const QByteArray kGetUserWarning =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetUserResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
    "<Ack>Warning</Ack><Errors><LongMessage>Soon outdated</LongMessage><ErrorCode>21919</ErrorCode>"
    "<SeverityCode>Warning</SeverityCode></Errors><User><UserID>buyer1</UserID></User></GetUserResponse>";

// A partial failure: one error of severity Error next to one usable item. The code "10.12" is
// compared as text, not as a number.
const QByteArray kGetMultipleItemsPartial =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetMultipleItemsResponse "
    "xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
    "<Ack>PartialFailure</Ack><Errors><LongMessage>Item 2 ended</LongMessage><ErrorCode>10.12</ErrorCode>"
    "<SeverityCode>Error</SeverityCode></Errors><Item><ItemID>1</ItemID></Item></GetMultipleItemsResponse>";

// The GetUser call as the operations make it.
void runGetUser(const RZCTradingAPIBlockOperationPtr& op)
{
    // The steps run in a fixed order: send, check the raw bytes, parse, check the parsed response,
    // store it. A transport error is not examined here but passed to the raw check, which turns it
    // into an envelope.
    auto request = EBayGetUserRequestType::getUserRequestType();
    qv::Error transportError;
    const QByteArray data =
        op->connector()->sendRequestWithToken(*request, QStringLiteral("GetUser"), &transportError);
    // Leaving here keeps the operation's response null, and the envelope set by the raw check is
    // the only trace of the failure.
    if (!op->validateReceivedXMLData(data, transportError))
        return;
    const auto response = EBayGetUserResponseType::requestWithXMLData(data);
    // The result is not used: the response is stored either way, and whatever the check found can
    // be read from the operation's envelope.
    op->validateResponse(response, false);
    op->setResponse(response);
}

// Records, on the main thread, what happened to one operation.
class Journal
{
public:
    // Create the journal before the operation is queued, or the started notification can be
    // missed. The handlers capture this, so a journal must stay where it was built.
    explicit Journal(const MVNSOperationPtr& op)
    {
        for (const QString& name : {MVNSNotificationOperation_started, MVNSNotificationOperation_ended}) {
            // Observing with op.get() as the sender keeps two journals in one test from recording
            // each other's operations.
            m_observations.push_back(qv::NotificationCenter::defaultCenter().observe(
                name, op.get(), [this](const qv::Notification& n) {
                    entries << (n.name == MVNSNotificationOperation_ended ? "ended" : "started");
                    // Sticky: one notification off the main thread is enough to leave the flag
                    // set, whatever follows.
                    offMain = offMain || !qv::isMainThread();
                    // Overwritten by each notification, so after the end it holds what the ended
                    // notification carried.
                    userInfo = n.userInfo;
                }));
        }
    }
    // Public so that a test can add its own marks, such as "completed", and check their place
    // among the notifications in a single list.
    QStringList entries;
    bool offMain = false;
    QVariantMap userInfo;

private:
    // Declared after the fields the handlers write to, and therefore destroyed before them.
    std::vector<qv::Observation> m_observations;
};

// Everything queued for the main thread before this call has run.
void drainMainThread()
{
    // Tests that expect nothing to happen call this before looking, so that a stray notification
    // or completion still waiting in the queue would have shown up by then.
    bool done = false;
    qv::runOnMainThread([&] { done = true; }, false);
    ASSERT_TRUE(qv::test::waitFor([&] { return done; }));
}

using BlockOperationTest = qv::test::CoreTest;

} // namespace

// Follows one legacy-token call from queue to ended notification: which thread each part runs on,
// in what order, and what is left on the operation and on the server.
TEST_F(BlockOperationTest, TradingCallCompletesOnTheMainThreadBeforeTheEndedNotification)
{
    provider->addAccount(qv::test::TestAccount::legacy("acc-1", "buyer1", "legacy-TOKEN"));
    server.on("POST", qv::test::kTradingPath, FakeResponse::text(200, kGetUserWarning, "text/xml"));

    auto op =
        RZCTradingAPIBlockOperation::operationWithConnector(provider->ebayConnectorForAccountID("acc-1"));
    ASSERT_NE(op->connector(), nullptr);
    op->setContext(QStringLiteral("getUserForTest"));
    op->setAccountID(QStringLiteral("acc-1"));
    op->setAccountUsername(QStringLiteral("buyer1"));
    op->setUserInfo({{QStringLiteral("accountID"), QStringLiteral("acc-1")}});
    // Atomic because the block writes it on a worker and the test reads it on the main thread.
    // completedOnMain below can be a plain bool, as its writer is expected on the main thread.
    std::atomic<bool> blockOffMain{false};
    // The operation arrives as an argument. Capturing op by value instead would make the operation
    // own itself through its own block until the block is dropped.
    op->setOperationBlock([&](const RZCTradingAPIBlockOperationPtr& self) {
        blockOffMain = !qv::isMainThread();
        runGetUser(self);
    });
    Journal journal(op);
    bool completedOnMain = false;
    op->setMainThreadCompletionBlock([&](const MVNSOperationPtr& finished) {
        completedOnMain = qv::isMainThread();
        auto self = std::static_pointer_cast<RZCTradingAPIBlockOperation>(finished);
        // Everything the block set is there when the completion runs.
        EXPECT_NE(self->response(), nullptr);
        journal.entries << "completed";
    });

    EXPECT_TRUE(op->indeterminate());
    EXPECT_EQ(op->name(), QStringLiteral("GenericEbayOperation"));
    qv::OperationQueue queue;
    queue.addOperation(op);
    // "ended" is the last of the three entries, so once it is there the whole order can be
    // compared.
    ASSERT_TRUE(qv::test::waitFor([&] { return journal.entries.contains("ended"); }));

    EXPECT_EQ(journal.entries, QStringList({"started", "completed", "ended"}));
    EXPECT_TRUE(blockOffMain.load());
    EXPECT_TRUE(completedOnMain);
    EXPECT_FALSE(journal.offMain);
    EXPECT_EQ(journal.userInfo.value("accountID").toString(), QStringLiteral("acc-1"));
    // Dropping the block also releases whatever it captured, even while the operation itself lives
    // on.
    EXPECT_EQ(op->operationBlock(), nullptr); // dropped after its run

    // An accepted warning leaves its envelope, without an error.
    ASSERT_NE(op->response(), nullptr);
    EXPECT_EQ(op->response()->ack(), QStringLiteral("Warning"));
    ASSERT_NE(op->errorEnvelope(), nullptr);
    // An envelope can exist without an error: its one entry has warning severity, so hasError() is
    // false while a lookup by code still finds it.
    EXPECT_FALSE(op->errorEnvelope()->hasError());
    EXPECT_TRUE(op->errorEnvelope()->hasErrorWithCode(QStringLiteral("21919")));

    // The legacy token went in the body; the call name in its header.
    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("X-EBAY-API-CALL-NAME"), QByteArray("GetUser"));
    EXPECT_EQ(request.header("X-EBAY-API-DEV-NAME"), QByteArray("dev-1"));
    EXPECT_TRUE(request.body.contains("<eBayAuthToken>legacy-TOKEN</eBayAuthToken>"))
        << request.body.constData();
    EXPECT_TRUE(request.header("X-EBAY-API-IAF-TOKEN").isEmpty());
}

// Covers cancelling before the operation is queued and cancelling while it waits. In both cases
// the operation must finish silently: no block, no completion, no notification, no request.
TEST_F(BlockOperationTest, CancelledBeforeItStartsPostsNothingAndRunsNothing)
{
    std::atomic<bool> ran{false};
    // A null connector will do, as the block must never run.
    auto trading = RZCTradingAPIBlockOperation::operationWithConnector(nullptr);
    trading->setOperationBlock([&](const RZCTradingAPIBlockOperationPtr&) { ran = true; });
    auto shopping = RZCShoppingAPIBlockOperation::operationWithESConnector(provider->defaultESConnector());
    shopping->setOperationBlock([&](const RZCShoppingAPIBlockOperationPtr&) { ran = true; });
    bool completed = false;
    for (const MVNSOperationPtr& op : {MVNSOperationPtr(trading), MVNSOperationPtr(shopping)})
        op->setMainThreadCompletionBlock([&](const MVNSOperationPtr&) { completed = true; });
    Journal tradingJournal(trading), shoppingJournal(shopping);

    qv::OperationQueue queue;
    // Suspending the queue guarantees that neither operation can start before its cancel call.
    queue.setSuspended(true);
    trading->cancel();
    queue.addOperation(trading);
    queue.addOperation(shopping);
    shopping->cancel(); // while it waits
    queue.setSuspended(false);
    // A cancelled operation still has to pass through the running queue to become finished, which
    // is why the queue is resumed first.
    ASSERT_TRUE(qv::test::waitFor([&] { return trading->isFinished() && shopping->isFinished(); }));
    queue.waitUntilAllOperationsAreFinished();
    // The order matters: first the queue empties, then the main thread works off what the
    // operations may have posted. Only after both do the checks for absence mean anything.
    drainMainThread();

    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(completed);
    EXPECT_TRUE(tradingJournal.entries.isEmpty());
    EXPECT_TRUE(shoppingJournal.entries.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

// A partial failure of GetMultipleItems counts as accepted, yet its error stays readable in the
// envelope.
TEST_F(BlockOperationTest, ShoppingCallAcceptsAPartialFailureOfGetMultipleItems)
{
    server.on("POST", qv::test::kShoppingPath, FakeResponse::text(200, kGetMultipleItemsPartial, "text/xml"));
    auto op = RZCShoppingAPIBlockOperation::operationWithESConnector(provider->defaultESConnector());
    EXPECT_EQ(op->name(), QStringLiteral("RZCShoppingAPIOperation"));
    // The inherited Trading connector stays null for a Shopping operation; the block has to go
    // through esConnector().
    EXPECT_EQ(op->connector(), nullptr);
    op->setContext(QStringLiteral("details"));
    std::atomic<bool> accepted{false};
    op->setOperationBlock([&](const RZCShoppingAPIBlockOperationPtr& self) {
        auto request = ESGetMultipleItemsRequestType::getMultipleItemsRequestType();
        request->addItemID(QStringLiteral("1"));
        request->addItemID(QStringLiteral("2"));
        qv::Error transportError;
        const QByteArray data =
            self->esConnector()->sendRequest(*request, QStringLiteral("GetMultipleItems"), &transportError);
        // Returning here leaves accepted false, so a rejected raw answer also fails the test.
        if (!self->validateReceivedXMLData(data, transportError))
            return;
        const auto response = ESGetMultipleItemsResponseType::requestWithXMLData(data);
        // True even though the answer's error has severity Error, because item 1 was delivered and
        // only item 2 failed.
        accepted = self->validateESResponse(response, false);
        self->setResponse(response);
    });
    Journal journal(op);
    qv::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(qv::test::waitFor([&] { return journal.entries.contains("ended"); }));

    EXPECT_TRUE(accepted.load());
    ASSERT_NE(op->errorEnvelope(), nullptr);
    EXPECT_EQ(op->errorEnvelope()->errors().size(), 1);
    EXPECT_EQ(op->errorEnvelope()->firstError()->code(), QStringLiteral("10.12"));
    EXPECT_EQ(op->errorEnvelope()->operation(), QStringLiteral("RZCShoppingAPIOperation"));
    // Without an account the connector names the application.
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("X-EBAY-API-APP-ID"), QByteArray("app-1"));
    EXPECT_EQ(request.header("X-EBAY-API-CALL-NAME"), QByteArray("GetMultipleItems"));
}

// The server drops the connection, so there is no answer to parse and the raw check builds the
// envelope from the transport error.
TEST_F(BlockOperationTest, ATransportFailureLeavesASystemEnvelope)
{
    provider->addAccount(qv::test::TestAccount::legacy("acc-1", "buyer1", "legacy-TOKEN"));
    server.on("POST", qv::test::kTradingPath, FakeResponse::dropped());
    auto op =
        RZCTradingAPIBlockOperation::operationWithConnector(provider->ebayConnectorForAccountID(QString()));
    op->setOperationBlock(&runGetUser);
    Journal journal(op);
    qv::OperationQueue queue;
    queue.addOperation(op);
    ASSERT_TRUE(qv::test::waitFor([&] { return journal.entries.contains("ended"); }));

    // runGetUser returned before it could store a response.
    EXPECT_EQ(op->response(), nullptr);
    const RZCErrorEnvelopePtr envelope = op->errorEnvelope();
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->source(), kRZCErrorSourceSystem);
    ASSERT_EQ(envelope->errors().size(), 1);
    EXPECT_EQ(envelope->firstError()->code(), kRZCEbayOperationCode_internal);
    // The wording comes from the transport layer, so the test only requires that there is some.
    EXPECT_FALSE(envelope->firstError()->message().isEmpty());
}
