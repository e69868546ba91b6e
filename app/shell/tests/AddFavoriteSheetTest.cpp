// The sheet that adds a favourite by its item ID, against the fake eBay
// server through the shared operation manager.
#include <app/shell/RZAddFavoriteWindowController.h>
#include <app/shell/RZItemCardDispatcher.h>
#include <app/shell/RZItemView.h>

#include <MVKit/MVAlertPanel.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCItemStorage.h>
#include <core/items/RZCItemUpdaterServices.h>
#include <core/operations/RZCAccount.h>
#include <testing/EventLoop.h>
#include <testing/core/OperationManagerDoubles.h>
#include <testing/core/TestFavoritesDoubles.h>

#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <condition_variable>
#include <mutex>

using namespace qv::test;

namespace {

// An auction at 12.50 USD with two bids. The card test reads these same values back as the price
// and as "2 Bids", so change both together.
QByteArray getItemAnswer(const QByteArray& itemID)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
           "<Ack>Success</Ack><Item><Currency>USD</Currency><ItemID>" +
           itemID +
           "</ItemID><ListingType>Chinese</ListingType><Quantity>1</Quantity><Title>Pocket watch</Title>"
           "<ListingDetails><EndTime>2030-03-01T12:30:00.000Z</EndTime></ListingDetails>"
           "<SellingStatus><BidCount>2</BidCount><BidIncrement currencyID=\"USD\">0.50</BidIncrement>"
           "<CurrentPrice currencyID=\"USD\">12.50</CurrentPrice><MinimumToBid currencyID=\"USD\">13.00</MinimumToBid>"
           "<QuantitySold>0</QuantitySold></SellingStatus></Item></GetItemResponse>";
}

// The message fills both the short and the long text, so the expected alert is the same whichever
// of them is shown.
QByteArray getItemFailure(const QByteArray& message)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
           "<Ack>Failure</Ack><Errors><ShortMessage>" +
           message + "</ShortMessage><LongMessage>" + message +
           "</LongMessage><ErrorCode>17</ErrorCode><SeverityCode>Error</SeverityCode></Errors></GetItemResponse>";
}

// Opens the sheet on a visible parent before each test. Trading requests can be held inside the
// fake server, which lets a test look at the sheet between its request and the answer.
class AddFavoriteSheetTest : public OperationManagerTest
{
protected:
    void SetUp() override
    {
        OperationManagerTest::SetUp();
        const QString folder = home.dataHome() + QStringLiteral("/Quorvane");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The favourites live in the test's temporary home. The provider gets the same manager
        // that the tests query, so what the sheet adds shows up in isFavorite().
        favorites = std::make_shared<RZCFavoritesManager>();
        favorites->setDocumentsDirectory(folder);
        provider->setFavoritesManager(favorites);
        // The fetched listing's link goes through the program's affiliate links.
        RZCItemUpdaterServices::setAffiliateLinks(std::make_shared<RZCAffiliateManagerLinks>());
        // Alerts are recorded as "title | text" and answered with 1000 at once, so no panel waits
        // for a click. The former runner is kept for TearDown.
        m_previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content.messageText + QStringLiteral(" | ") + content.informativeText);
            return qint64(1000);
        });
        server.on("POST", kTradingPath, [this](const FakeRequest&) {
            {
                // The call is counted before the wait, so waitForTradingCall() returns while the
                // answer is still held. The wait gives the mutex up, which lets release() take it.
                std::unique_lock lock(m_mutex);
                ++m_tradingCalls;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_hold; });
            }
            // The member is read only when the answer is built, so a test that wants another
            // answer sets it before it adds the item.
            return FakeResponse::text(200, tradingAnswer, "text/xml");
        });
        parent.show();
        sheet = new RZAddFavoriteWindowController(&parent);
        sheet->open();
    }
    void TearDown() override
    {
        // Comes first: a server handler still waiting in the hold needs to return before the mutex
        // and condition it uses go away with the fixture.
        release();
        delete sheet;
        MVSetAlertPanelRunner(m_previousRunner);
        OperationManagerTest::TearDown();
        RZCItemUpdaterServices::setAffiliateLinks(nullptr);
        provider->setFavoritesManager(nullptr);
        favorites.reset();
    }

    // An account decides the route: with one the sheet asks by GetItem, without one by
    // GetMultipleItems.
    void signIn()
    {
        provider->addAccount(
            TestAccount::oauthWithRecord(QStringLiteral("acc-1"), QStringLiteral("buyer1"), QStringLiteral("token-1")));
    }
    // Call it before add(); a request that has already passed the wait is not held any more.
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    // Waits in real time, at most five seconds, without running the main thread's events. The
    // count is not reset, so this tells only of the first call in a test.
    bool waitForTradingCall()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_tradingCalls > 0; });
    }
    // Goes through the button as a user would. Qt ignores click() on a disabled button, so an
    // empty ID would start nothing here.
    void add(const QString& itemID)
    {
        sheet->itemIDField()->setText(itemID);
        sheet->okButton()->click();
    }
    // The flag alone may fall before work queued for the main thread has run, so that is drained
    // too before the caller checks. The result says whether the flag fell in time.
    bool waitForIdle()
    {
        const bool idle = waitFor([&] { return !sheet->addingItemID(); });
        drainMainThread();
        return idle;
    }
    // Looks at the Active stage only. A placeholder still without its details counts as a
    // favourite here.
    bool isFavorite(const QString& itemID) const
    {
        for (const RZCItemPtr& item : favorites->allFavoriteItemsWithStage(kRZCItemStageActive))
            if (item->itemID() == itemID)
                return true;
        return false;
    }

    ScopedFavoritesServices cloud;
    std::shared_ptr<RZCFavoritesManager> favorites;
    QMainWindow parent;
    RZAddFavoriteWindowController* sheet = nullptr;
    QStringList alerts;
    QByteArray tradingAnswer = getItemAnswer("110022003300");

private:
    MVAlertPanelRunner m_previousRunner;
    // Guards the two fields below, which the server's handler and the test both use.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold = false;
    int m_tradingCalls = 0;
};

} // namespace

TEST_F(AddFavoriteSheetTest, AnEmptyIDCannotBeAdded)
{
    EXPECT_FALSE(sheet->canAddItemID());
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    // Called directly because the disabled button would swallow a click; this checks that the
    // method itself turns an empty ID down.
    sheet->doOK();
    EXPECT_FALSE(sheet->addingItemID());
    EXPECT_TRUE(favorites->allFavoriteItemsWithStage(kRZCItemStageActive).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
    // The spaces around the ID are dropped: " 12 " becomes "12", which is enough to enable the
    // button.
    sheet->itemIDField()->setText(QStringLiteral(" 12 "));
    EXPECT_TRUE(sheet->canAddItemID());
    EXPECT_EQ(sheet->itemID(), QStringLiteral("12"));
    EXPECT_TRUE(sheet->okButton()->isEnabled());
}

TEST_F(AddFavoriteSheetTest, SignedInTheSheetFetchesWithGetItemAndSuccessEndsItWithOne)
{
    signIn();
    add(QStringLiteral("110022003300"));
    // Checked straight after the click, before waitForIdle() runs the events that bring the answer
    // in.
    EXPECT_TRUE(sheet->addingItemID());
    EXPECT_FALSE(sheet->okButton()->isEnabled());
    EXPECT_TRUE(isFavorite(QStringLiteral("110022003300"))) << "the placeholder at once";
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(sheet->result(), 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(isFavorite(QStringLiteral("110022003300")));
    EXPECT_TRUE(alerts.isEmpty());
    // The signed-in route asks by GetItem alone, with no second request to the Shopping API.
    EXPECT_TRUE(shoppingRequests("GetMultipleItems").isEmpty());
}

TEST_F(AddFavoriteSheetTest, TheNewFavouritesCardFillsAsSoonAsTheItemsAnswerArrives)
{
    signIn();
    // Without the hold the answer could arrive before the card is built, and the checks for an
    // empty card would depend on timing.
    hold();
    add(QStringLiteral("110022003300"));
    ASSERT_TRUE(waitForTradingCall());
    const QList<RZCItemPtr> listed = favorites->allFavoriteItemsWithStage(kRZCItemStageActive);
    ASSERT_EQ(listed.size(), 1);
    // The Active stage's card for the placeholder: no title, price or time yet.
    RZItemCardDispatcher dispatcher;
    RZItemView card(&dispatcher);
    card.setRepresentedObject(listed.first());
    EXPECT_TRUE(card.item()->title().isEmpty());
    EXPECT_TRUE(card.content().priceHidden);
    EXPECT_TRUE(card.content().remainingTimeHidden);
    int repaints = 0;
    // Connected after the item is set, so the card's first filling is not counted, only changes
    // from here on.
    QObject::connect(&card, &RZItemView::changed, [&] { ++repaints; });

    release();
    ASSERT_TRUE(waitForIdle());
    EXPECT_GT(repaints, 0) << "the grid is asked to draw the card again";
    EXPECT_EQ(card.item()->title(), QStringLiteral("Pocket watch"));
    EXPECT_FALSE(card.content().priceHidden);
    // Fixes the sign in front and the amount at the end; what stands between them is left open.
    EXPECT_TRUE(card.content().priceText.startsWith(QLatin1Char('$')) &&
                card.content().priceText.endsWith(QStringLiteral("12.50")))
        << card.content().priceText.toStdString();
    EXPECT_EQ(card.content().priceDescriptionText, QStringLiteral("2 Bids"));
    EXPECT_FALSE(card.content().remainingTimeHidden);
    EXPECT_FALSE(card.content().remainingTimeText.isEmpty());
}

TEST_F(AddFavoriteSheetTest, SignedOutTheSheetFetchesWithGetMultipleItemsInItsContext)
{
    onShopping("GetMultipleItems",
               shoppingAnswer("GetMultipleItems", "<Ack>Success</Ack><Item><ItemID>555</ItemID></Item>"));
    add(QStringLiteral("555"));
    // The operation's type shows which route was taken: the cast gives null for anything but a
    // Shopping API operation.
    const auto op = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(sheet->runningOperation());
    ASSERT_TRUE(op);
    EXPECT_EQ(op->context(), kRZAddFavoriteWindowControllerContext);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(shoppingRequests("GetMultipleItems").size(), 1);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(sheet->result(), 1);
    EXPECT_TRUE(isFavorite(QStringLiteral("555")));
}

TEST_F(AddFavoriteSheetTest, AFailedFetchAlertsTakesThePlaceholderBackAndAllowsARetry)
{
    struct Case
    {
        const char* name;
        FakeResponse answer;
        // Null where the answer carries no error text of its own; then only the fixed beginning of
        // the alert is checked.
        const char* message;
    } cases[] = {
        {"an eBay error", FakeResponse::text(200, shoppingAnswer("GetMultipleItems", "<Ack>Failure</Ack>" +
                                                                     shoppingError("10.12", "Error", "Invalid item ID.")),
                                             "text/xml"),
         "Invalid item ID."},
        {"a dropped connection", FakeResponse::dropped(), nullptr},
        {"a failure without an error text", FakeResponse::text(200, shoppingAnswer("GetMultipleItems", "<Ack>Failure</Ack>"), "text/xml"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        onShopping("GetMultipleItems", [answer = c.answer](const FakeRequest&) { return answer; });
        add(QStringLiteral("777"));
        ASSERT_TRUE(waitForIdle());
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().startsWith(
            QStringLiteral("Adding Favorite Failed | Could not get details for the eBay Item ID: ")));
        if (c.message) {
            EXPECT_TRUE(alerts.first().endsWith(QString::fromLatin1(c.message))) << alerts.first().toStdString();
        }
        // The next round depends on this too: with 777 still a favourite, the sheet would end at
        // once instead of fetching.
        EXPECT_FALSE(isFavorite(QStringLiteral("777")));
        EXPECT_TRUE(sheet->isVisible()) << "the sheet stays for another try";
        EXPECT_TRUE(sheet->okButton()->isEnabled());
    }
    onShopping("GetMultipleItems",
               shoppingAnswer("GetMultipleItems", "<Ack>Success</Ack><Item><ItemID>777</ItemID></Item>"));
    // The field still holds 777 from the last failed round, so the button alone starts the retry.
    sheet->okButton()->click();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(sheet->result(), 1);
    EXPECT_TRUE(isFavorite(QStringLiteral("777")));
}

TEST_F(AddFavoriteSheetTest, AGetItemErrorAlertsWithItsMessage)
{
    signIn();
    tradingAnswer = getItemFailure("Item not found.");
    add(QStringLiteral("110022003300"));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), QStringLiteral("Adding Favorite Failed | Could not get details for the eBay Item ID: "
                                             "Item not found."));
    EXPECT_FALSE(isFavorite(QStringLiteral("110022003300")));
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(AddFavoriteSheetTest, CancelStopsTheFetchAndRemovesOnlyItsOwnPlaceholder)
{
    signIn();
    hold();
    add(QStringLiteral("110022003300"));
    ASSERT_TRUE(waitForTradingCall());
    // Keeps the operation alive past the cancel, so its end can still be awaited below.
    const auto op = sheet->runningOperation();
    ASSERT_TRUE(op);
    sheet->cancelButton()->click();
    EXPECT_TRUE(op->isCancelled());
    EXPECT_EQ(sheet->result(), 0);
    EXPECT_FALSE(isFavorite(QStringLiteral("110022003300")));
    release();
    // The operation has to finish and its queued work has to run first; otherwise the next check
    // would pass merely because the late answer had not come yet.
    ASSERT_TRUE(waitFor([&] { return op->isFinished(); }));
    drainMainThread();
    EXPECT_FALSE(isFavorite(QStringLiteral("110022003300"))) << "a late answer adds nothing back";
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(AddFavoriteSheetTest, AnIDThatIsAFavoriteAlreadyEndsAtOnceAndCancelLeavesIt)
{
    // Added before the sheet acts, so the sheet finds it there: it ends with 1 and no request
    // leaves.
    ASSERT_TRUE(favorites->addFavoriteWithItemID(QStringLiteral("888")));
    add(QStringLiteral("888"));
    EXPECT_EQ(sheet->result(), 1);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(isFavorite(QStringLiteral("888")));

    // The first sheet has already ended with 1, so cancelling needs a new one. TearDown deletes
    // only the fixture's sheet, hence the delete at the end.
    auto* second = new RZAddFavoriteWindowController(&parent);
    second->open();
    second->itemIDField()->setText(QStringLiteral("888"));
    second->doCancel();
    EXPECT_EQ(second->result(), 0);
    EXPECT_TRUE(isFavorite(QStringLiteral("888"))) << "an older favourite is never removed";
    delete second;
}
