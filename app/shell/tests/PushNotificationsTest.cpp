// Pushes in the program: the device token, registration on the private
// session bus, what an active program does (alert, sound, selection), open
// bid and buy-it-now panels first, and the desktop notification of an
// inactive program against a fake notification server.
#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZDesktopNotifications.h>
#include <app/shell/RZRemoteNotificationAdapter.h>

#include <MVKit/MVAlertPanel.h>
#include <core/searches/RZCAppNotifications.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeNotificationServer.h>
#include <testing/PrivateSessionBus.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestAudioPlayer.h>
#include <testing/gui/Screenshot.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Builds a push in the nested form the adapter receives. The type picks the alert's title (1 "Item
// ending", 2 "Outbid", 3 "Item won"), while the text comes from loc-key with its %@ replaced by
// the argument: "Lamp" gives "You were outbid on Lamp". The two are independent, so a payload of
// type 3 still carries the outbid text.
QVariantMap payload(const QString& itemID, int type = 2, const QString& argument = QStringLiteral("Lamp"))
{
    return QVariantMap{
        {QStringLiteral("aps"),
         QVariantMap{{QStringLiteral("alert"), QVariantMap{{QStringLiteral("loc-key"), QStringLiteral("You were outbid on %@")},
                                                           {QStringLiteral("loc-args"), QVariantList{argument}}}},
                     {QStringLiteral("sound"), QStringLiteral("outbid.caf")}}},
        {QStringLiteral("userInfo"), QVariantMap{{QStringLiteral("itemID"), itemID}, {QStringLiteral("type"), type}}}};
}

// The open panels, as windows of the test's own.
class TestPanels : public RZOpenPurchasePanels
{
public:
    // Null means that no bid panel is open for the item. Otherwise the window returned stays a
    // member of this object, so the caller must not delete it. An unset bidItem equals an empty
    // ID, so the tests push non-empty IDs.
    QWidget* placeBidWindowForItemID(const QString& itemID) override
    {
        return itemID == bidItem ? &bidWindow : nullptr;
    }
    void refreshPlaceBidPanelForItemID(const QString& itemID) override { refreshed << itemID; }
    QWidget* buyItNowWindowForItemID(const QString& itemID) override
    {
        return itemID == buyItem ? &buyWindow : nullptr;
    }
    QString bidItem, buyItem;
    // Both start hidden, so a visible window after a push shows that the adapter raised it.
    QWidget bidWindow, buyWindow;
    QStringList refreshed;
};

// Runs one delegate and its push adapter with the alert, the sound player and the active state
// replaced by recorders. The installed callbacks read active and answer at the moment of a push,
// so a test can change them between pushes. The recorded alerts and selections add up over the
// whole test.
class PushNotificationsTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Before anything of ours touches the session bus: it stays the same
        // for the whole process.
        busRunning = PrivateSessionBus::start(&busReason);
        delegate = std::make_shared<RZAppDelegate>();
        delegate->setWindow(&mainWindow);
        pushes = RZRemoteNotificationAdapter::forDelegate(delegate.get());
        // Captures the fixture, not the current value of active. An adapter made later needs this
        // query set again.
        pushes->setApplicationActiveQuery([this] { return active; });
        sounds = std::make_shared<RecordingAudioPlayerFactory>();
        auto notifications = RZCAppNotifications::sharedRZCAppNotifications();
        notifications->setAudioPlayerFactory(sounds);
        notifications->setSoundsFolder(home.path());
        // Creates an empty file under the sound name the payload carries. The temporary QFile
        // closes it at the end of the statement; the content does not matter because the players
        // only record.
        QFile(QDir(home.path()).filePath(QStringLiteral("outbid.caf"))).open(QIODevice::WriteOnly);
        // Answers an alert at once instead of opening a modal panel, which would block the test.
        // The replaced runner is kept for TearDown, since this one points into the fixture and
        // must not outlive it.
        previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content);
            return answer;
        });
        connect();
    }
    void TearDown() override
    {
        // The panels, the alert runner and the audio factory are held outside the fixture, so they
        // are put back here or they would reach into the next test.
        RZOpenPurchasePanels::install(nullptr);
        MVSetAlertPanelRunner(previousRunner);
        RZCAppNotifications::sharedRZCAppNotifications()->setAudioPlayerFactory(nullptr);
        // Released while mainWindow still exists, because the delegate was given its bare address.
        delegate.reset();
        CoreTest::TearDown();
    }
    // Kept apart from SetUp because a replaced adapter starts without connections. Call it once
    // per adapter: a second call on the same one would record each selection twice.
    void connect()
    {
        QObject::connect(pushes, &RZRemoteNotificationAdapter::itemSelected,
                         [this](const QString& itemID, const QString&) { selected << itemID; });
    }

    QWidget mainWindow;
    std::shared_ptr<RZAppDelegate> delegate;
    RZRemoteNotificationAdapter* pushes = nullptr;
    std::shared_ptr<RecordingAudioPlayerFactory> sounds;
    MVAlertPanelRunner previousRunner;
    QList<MVAlertPanelContent> alerts;
    // The first button is "Show", so by default an alert leads to a selection.
    qint64 answer = MVAlertFirstButtonReturn;
    bool active = true;
    QStringList selected;
    // Filled by SetUp and acted on only by REQUIRE_BUS, so a test that does not use the macro goes
    // on without a session bus.
    bool busRunning = false;
    QString busReason;
};

#define REQUIRE_BUS()                                                                                        \
    do {                                                                                                     \
        if (!busRunning)                                                                                     \
            QV_DAEMON_UNAVAILABLE("No session bus for this test: " + busReason.toStdString());             \
    } while (0)

} // namespace

TEST_F(PushNotificationsTest, TheTokenIsKeptAsLowerCaseHexTwoDigitsPerByte)
{
    auto& defaults = qv::UserDefaults::standard();
    // The bytes 0x0A and 0xFF must give "0aff"; without padding the first byte would shrink the
    // text to "aff".
    pushes->applicationDidRegisterForRemoteNotificationsWithDeviceToken(QByteArray::fromHex("0AFF"));
    EXPECT_EQ(defaults.stringForKey(kRZNotificationDeviceTokenKey), QStringLiteral("0aff"));
    // An empty token removes the key instead of storing an empty string, so hasKey alone tells
    // whether there is a token.
    pushes->applicationDidRegisterForRemoteNotificationsWithDeviceToken(QByteArray());
    EXPECT_FALSE(defaults.hasKey(kRZNotificationDeviceTokenKey));
}

TEST_F(PushNotificationsTest, AFailedRegistrationIsShownOnceWithoutAModalAlertAndRemovesTheToken)
{
    auto& defaults = qv::UserDefaults::standard();
    // Finds the box by object name among the top-level widgets, as the test holds no pointer to
    // it. The visibility check leaves out a box that is closed but not yet deleted.
    const auto shownAlerts = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == "pushRegistrationFailedAlert" &&
                                                          box->isVisible())
                boxes << box;
        return boxes;
    };
    const auto fail = [this] {
        pushes->applicationDidFailToRegisterForRemoteNotificationsWithError(
            qv::Error::withDescription(QStringLiteral("test"), 1, QStringLiteral("The bus is gone.")));
    };
    // Stored beforehand so that the removal by the failure can be seen.
    defaults.setString(QStringLiteral("0aff"), kRZNotificationDeviceTokenKey);
    // Returns at once: no nested event loop holds the launch.
    fail();
    EXPECT_FALSE(defaults.hasKey(kRZNotificationDeviceTokenKey));
    // The recorded list covers the modal runner only. It stays empty because the failure is shown
    // in a separate, non-modal message box.
    EXPECT_TRUE(alerts.isEmpty());
    auto boxes = shownAlerts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->text(), QStringLiteral("Notifications are not available"));
    EXPECT_EQ(boxes.first()->informativeText(), QStringLiteral("The bus is gone."));
    EXPECT_FALSE(boxes.first()->isModal());
    qv::test::saveScreenshot(boxes.first(), QStringLiteral("push-registration-failed"));
    // Closed and drained before the next failure, so that a box found afterwards can only be a new
    // one.
    boxes.first()->close();
    qv::test::drainMainThread();

    // The next start fails alike: only the log says so.
    fail();
    EXPECT_TRUE(shownAlerts().isEmpty());
    // After a registration that worked, a new failure is news again.
    pushes->applicationDidRegisterForRemoteNotificationsWithDeviceToken(QByteArray::fromHex("0AFF"));
    fail();
    boxes = shownAlerts();
    EXPECT_EQ(boxes.size(), 1);
    for (QMessageBox* box : boxes)
        box->close();
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(PushNotificationsTest, AnOpenBidPanelIsRaisedAndRefreshedNothingElse)
{
    auto panels = std::make_shared<TestPanels>();
    // buyItem stays unset, so only the bid lookup can match this push.
    panels->bidItem = QStringLiteral("123");
    RZOpenPurchasePanels::install(panels);
    pushes->applicationDidReceiveRemoteNotification(payload(QStringLiteral("123")));
    EXPECT_TRUE(panels->bidWindow.isVisible());
    EXPECT_EQ(panels->refreshed, QStringList{QStringLiteral("123")});
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(sounds->players().isEmpty());
    EXPECT_TRUE(selected.isEmpty());
}

TEST_F(PushNotificationsTest, AnOpenBuyItNowPanelIsOnlyRaised)
{
    auto panels = std::make_shared<TestPanels>();
    panels->buyItem = QStringLiteral("456");
    RZOpenPurchasePanels::install(panels);
    pushes->applicationDidReceiveRemoteNotification(payload(QStringLiteral("456")));
    EXPECT_TRUE(panels->buyWindow.isVisible());
    EXPECT_FALSE(panels->bidWindow.isVisible());
    // Unlike a bid panel, a buy-it-now panel is raised without a refresh.
    EXPECT_TRUE(panels->refreshed.isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(sounds->players().isEmpty());
    EXPECT_TRUE(selected.isEmpty());

    // A push for another item is not held up by it.
    pushes->applicationDidReceiveRemoteNotification(payload(QStringLiteral("789")));
    // Item 789 matches no panel and takes the alert path, where the default answer selects it. The
    // exact list also proves that 456 was not selected.
    EXPECT_EQ(selected, QStringList{QStringLiteral("789")});
}

TEST_F(PushNotificationsTest, WhileActiveAnAlertAndTheSoundCancelSelectsNothingShowSelects)
{
    answer = MVAlertSecondButtonReturn;
    pushes->applicationDidReceiveRemoteNotification(payload(QStringLiteral("123")));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("Outbid"));
    EXPECT_EQ(alerts.first().informativeText, QStringLiteral("You were outbid on Lamp"));
    EXPECT_EQ(alerts.first().buttonTitles, (QStringList{QStringLiteral("Show"), QStringLiteral("Cancel")}));
    EXPECT_EQ(sounds->fileNames(), QStringList{QStringLiteral("outbid.caf")});
    EXPECT_TRUE(selected.isEmpty());

    answer = MVAlertFirstButtonReturn;
    pushes->applicationDidReceiveRemoteNotification(payload(QStringLiteral("123")));
    EXPECT_EQ(selected, QStringList{QStringLiteral("123")});

    // A payload the parser cannot use shows and selects nothing.
    pushes->applicationDidReceiveRemoteNotification(payload(QStringLiteral("123"), 9));
    // Both counts come from the two earlier pushes: two alerts, of which one was answered with
    // "Show". Type 9 adds to neither.
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(selected.size(), 1);
}

TEST_F(PushNotificationsTest, InactiveADesktopNotificationWhoseClickSelectsTheItem)
{
    REQUIRE_BUS();
    FakeNotificationServer server;
    ASSERT_TRUE(server.start());
    // Made on the bus now, so it hears the server's signals.
    delete pushes;
    pushes = RZRemoteNotificationAdapter::forDelegate(delegate.get());
    // The new adapter has neither the active query nor the signal connection of the deleted one.
    // Without these two lines the test could not make it inactive or see its selection.
    pushes->setApplicationActiveQuery([this] { return active; });
    connect();

    active = false;
    pushes->applicationDidReceiveRemoteNotification(payload(QStringLiteral("123"), 3, QStringLiteral("<b>Lamp</b> & co")));
    ASSERT_TRUE(waitFor([&] { return server.notices().size() == 1; }));
    const auto notice = server.notices().first();
    EXPECT_EQ(notice.appName, QStringLiteral("Quorvane"));
    EXPECT_EQ(notice.summary, QStringLiteral("Item won"));
    // The argument's markup must arrive as plain text, since a notification body may be read as
    // markup: "<b>" becomes "&lt;b&gt;" and "&" becomes "&amp;".
    EXPECT_EQ(notice.body, QStringLiteral("You were outbid on &lt;b&gt;Lamp&lt;/b&gt; &amp; co"));
    EXPECT_TRUE(notice.actions.contains(QStringLiteral("default")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(sounds->players().isEmpty());
    EXPECT_TRUE(selected.isEmpty());
    // The server can hold the notice before its reply has reached the adapter. Waiting for the
    // pending entry makes sure the click finds a notice the adapter knows.
    ASSERT_TRUE(waitFor([&] { return pushes->desktopNotifications()->pendingCount() == 1; }));

    server.click(notice.id);
    ASSERT_TRUE(waitFor([&] { return !selected.isEmpty(); }));
    EXPECT_EQ(selected, QStringList{QStringLiteral("123")});
    // Nothing in the test shows this window, so the click must have done it.
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(sounds->players().isEmpty());
}

TEST_F(PushNotificationsTest, RegistrationOnTheBusKeepsItsTokenAndTakesPayloads)
{
    REQUIRE_BUS();
    auto& defaults = qv::UserDefaults::standard();
    pushes->handleRemoteNotificationsForApplicationDidFinishLaunching();
    // Something that must not happen cannot be waited for, so the loop gets a short time in which
    // a premature registration would appear.
    processEventsFor(20);
    EXPECT_FALSE(defaults.hasKey(kRZNotificationDeviceTokenKey)); // idle until the cloud is on

    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSynchronizerDidEnableNotification);
    ASSERT_TRUE(waitFor([&] { return defaults.hasKey(kRZNotificationDeviceTokenKey); }));
    const QString token = defaults.stringForKey(kRZNotificationDeviceTokenKey);
    // 64 hex digits stand for 32 bytes at two digits per byte.
    EXPECT_EQ(token.size(), 64);
    EXPECT_EQ(token, token.toLower());
    // Enabling again must keep the token, not make a new one.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSynchronizerDidEnableNotification);
    processEventsFor(50);
    EXPECT_EQ(defaults.stringForKey(kRZNotificationDeviceTokenKey), token);

    // A payload through the bus method, from a connection of another process's kind.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("qv-push-sender"));
    QDBusMessage call = QDBusMessage::createMethodCall(kRZPushBusService, kRZPushBusPath, kRZPushBusInterface,
                                                       QStringLiteral("DeliverRemoteNotification"));
    call << QString::fromUtf8(
        R"({"aps":{"alert":{"loc-key":"Ending: %@","loc-args":["Lamp"]}},"userInfo":{"itemID":"42","type":1}})");
    // Sent without blocking because the receiver runs on this same thread: a blocking call would
    // keep it from answering.
    QDBusPendingCall pending = other.asyncCall(call);
    // The call is answered before the alert is shown, not once it is closed.
    bool answeredBeforeTheAlert = false;
    // Stands in for an open alert by running the event loop for up to two seconds, and notes
    // whether the reply came in that time. It refers to locals of this test; TearDown puts back
    // the runner saved in SetUp, so this one's return value is not needed.
    MVSetAlertPanelRunner([&](const MVAlertPanelContent& content, bool*) {
        answeredBeforeTheAlert = waitFor([&] { return pending.isFinished(); }, 2000);
        alerts.append(content);
        return answer;
    });
    ASSERT_TRUE(waitFor([&] { return pending.isFinished(); }));
    EXPECT_TRUE(QDBusPendingReply<bool>(pending).value());
    ASSERT_TRUE(waitFor([&] { return !selected.isEmpty(); }));
    EXPECT_EQ(selected, QStringList{QStringLiteral("42")});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("Item ending"));
    EXPECT_TRUE(answeredBeforeTheAlert);

    // A copy of the message keeps the same destination and method; only the argument changes. The
    // text is valid JSON but an array, not an object, and is answered with false.
    QDBusMessage bad = call;
    bad.setArguments({QStringLiteral("[1,2]")});
    QDBusPendingCall refused = other.asyncCall(bad);
    ASSERT_TRUE(waitFor([&] { return refused.isFinished(); }));
    EXPECT_FALSE(QDBusPendingReply<bool>(refused).value());
    QDBusConnection::disconnectFromBus(QStringLiteral("qv-push-sender"));
}

TEST_F(PushNotificationsTest, AStartByAClickHandlesThePayloadOnceTheWindowIsUpAndStillRegisters)
{
    REQUIRE_BUS();
    // The same entry point as a normal start, here with the payload of the clicked notification.
    pushes->handleRemoteNotificationsForApplicationDidFinishLaunching(payload(QStringLiteral("77")));
    EXPECT_TRUE(selected.isEmpty()); // not during the launch
    ASSERT_TRUE(waitFor([&] { return !selected.isEmpty(); }));
    EXPECT_EQ(selected, QStringList{QStringLiteral("77")});
    // No alert comes although active is true: the user has already chosen the item by the click.
    EXPECT_TRUE(alerts.isEmpty());
    // The payload must not replace the wait for the cloud, so enabling it still brings a token.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCSynchronizerDidEnableNotification);
    EXPECT_TRUE(waitFor([] { return qv::UserDefaults::standard().hasKey(kRZNotificationDeviceTokenKey); }));
}
