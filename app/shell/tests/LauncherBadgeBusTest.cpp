// The launcher badge as a dock or panel sees it: the signals on a session
// bus of the test's own.
#include <app/shell/RZDockTileController.h>
#include <app/shell/RZPreferencesManager.h>

#include <MVKit/MVNSOperation.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/PrivateSessionBus.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <gtest/gtest.h>

namespace {

struct BadgeUpdate
{
    QString uri;
    // Starts at -1, as does the fallback in decoded(), so an update that carries no count cannot
    // pass for a real count of 0.
    qint64 count = -1;
    bool visible = false;
    QStringList keys;
};

// Argument 0 is read as the address and argument 1 as the property map. QList::value() gives an
// invalid QVariant for an absent argument, so a short message decodes to an empty address, count
// -1 and not visible.
BadgeUpdate decoded(const QDBusMessage& message)
{
    BadgeUpdate update;
    const QList<QVariant> args = message.arguments();
    update.uri = args.value(0).toString();
    // An a{sv} arrives as a QDBusArgument unless demarshalled.
    QVariantMap properties;
    if (args.size() > 1 && args.at(1).canConvert<QDBusArgument>())
        args.at(1).value<QDBusArgument>() >> properties;
    else
        properties = args.value(1).toMap();
    // QVariantMap keeps its keys sorted, so the exact comparison with count, count-visible holds
    // whatever order the sender wrote them in.
    update.keys = properties.keys();
    update.count = properties.value(QStringLiteral("count"), -1).toLongLong();
    update.visible = properties.value(QStringLiteral("count-visible")).toBool();
    return update;
}

// Runs the real controller and badge against a recorder on the private bus, with time moved by the
// test clock. A test sets counts, posts a change, advances the clock and reads updates().
struct LauncherBadgeBusTest : ::testing::Test
{
    qv::test::TempHome home;
    qv::test::TestClock clock;
    RZLauncherBadge badge;
    // The controller's callback reads this list when it is called, so a test assigns new numbers
    // here before it posts a change.
    QList<quint64> counts;
    std::unique_ptr<RZDockTileController> controller;
    std::unique_ptr<qv::test::BusSignalRecorder> recorder;

    void SetUp() override
    {
        QV_REQUIRE_PRIVATE_SESSION_BUS();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        // Listening starts before the controller exists, so nothing it sends can be missed.
        recorder = std::make_unique<qv::test::BusSignalRecorder>(QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                                 QStringLiteral("Update"));
        ASSERT_TRUE(recorder->isListening());
        qv::UserDefaults::resetStandard();
        MVEbayPreferencesManager::forgetSharedInstance();
        ASSERT_TRUE(RZPreferencesManager::sharedInstance());
        qv::UserDefaults::standard().setBool(true, QStringLiteral("showUnreadCountAppBadge"));
        controller = std::make_unique<RZDockTileController>([this] { return counts; }, &badge);
        controller->registerNotifications();
    }
    void TearDown() override
    {
        // The controller goes first, while the preferences, the badge and the counts it was given
        // are still there.
        controller.reset();
        MVEbayPreferencesManager::forgetSharedInstance();
    }

    // The updates the bus delivered so far.
    QList<BadgeUpdate> updates()
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(recorder->sync());
        QList<BadgeUpdate> out;
        for (const QDBusMessage& m : recorder->signalsSoFar())
            out.append(decoded(m));
        return out;
    }
    static void changed() { qv::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("RZCReadItemsChanged")); }
    // Posts the end of an operation that was never started; the context text is what differs
    // between the callers.
    static void findingEnded(const QString& contextText)
    {
        auto op = RZCFindingAPIBlockOperation::operationWithEFConnector(nullptr);
        op->setContext(RZCMakeFindingAPIContext(contextText));
        qv::NotificationCenter::defaultCenter().postNotificationName(MVNSNotificationOperation_ended, op);
    }
};

} // namespace

TEST_F(LauncherBadgeBusTest, TheTotalGoesOutOnceHalfASecondAfterABurstOfChanges)
{
    counts = {3, 0, 5};
    // Ten changes within 0.3 s (the last at 0.27 s).
    for (int i = 0; i < 10; ++i) {
        // No step before the first change: ten changes have nine gaps, and 9 x 0.03 s is 0.27 s.
        if (i > 0)
            clock.advance(0.03);
        changed();
    }
    // This is 0.76 s after the first change, so the silence shows that each change starts the half
    // second anew.
    clock.advance(0.49);
    EXPECT_TRUE(updates().isEmpty());
    clock.advance(0.01); // 0.5 s after the last change
    const QList<BadgeUpdate> sent = updates();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].uri, QStringLiteral("application://quorvane.desktop"));
    // 3 + 0 + 5, the sum over the lists.
    EXPECT_EQ(sent[0].count, 8);
    EXPECT_TRUE(sent[0].visible);
    EXPECT_EQ(sent[0].keys, (QStringList{QStringLiteral("count"), QStringLiteral("count-visible")}));
    clock.advance(5.0);
    EXPECT_EQ(updates().size(), 1);
}

TEST_F(LauncherBadgeBusTest, NoUnreadResultsHideTheCount)
{
    // An empty list and a list of zeros both total 0, and each round sends its own update even
    // though the second repeats the first.
    for (const QList<quint64>& now : {QList<quint64>{}, QList<quint64>{0, 0, 0}}) {
        counts = now;
        changed();
        clock.advance(0.5);
    }
    const QList<BadgeUpdate> sent = updates();
    ASSERT_EQ(sent.size(), 2);
    for (const BadgeUpdate& u : sent) {
        EXPECT_EQ(u.count, 0);
        EXPECT_FALSE(u.visible);
    }
    // And at quitting.
    counts = {4};
    changed();
    clock.advance(0.5);
    // The clock is not advanced after this, so the clearing update must go out without the
    // half-second delay.
    controller->clearBadge();
    const QList<BadgeUpdate> after = updates();
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after[2].count, 4);
    EXPECT_EQ(after[3].count, 0);
    EXPECT_FALSE(after[3].visible);
}

TEST_F(LauncherBadgeBusTest, OnlyTheSourceListsFindingRunsRecount)
{
    counts = {2};
    findingEnded(QStringLiteral("RZItemTableDataSource - search: 17"));
    // Twice the usual delay, so an update that was merely pending would have shown up.
    clock.advance(1.0);
    EXPECT_TRUE(updates().isEmpty());
    findingEnded(QStringLiteral("kRZSourceListControllerFindContext"));
    clock.advance(0.5);
    const QList<BadgeUpdate> sent = updates();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].count, 2);
}

TEST_F(LauncherBadgeBusTest, TurningTheSettingOffClearsTheBadgeAtOnce)
{
    counts = {6};
    changed();
    clock.advance(0.5);
    qv::UserDefaults::standard().setBool(false, QStringLiteral("showUnreadCountAppBadge"));
    qv::test::drainMainThread();
    // With the setting off, this change and the full second after it must add nothing: the two
    // updates are the earlier 6 and the hiding 0.
    changed();
    clock.advance(1.0);
    const QList<BadgeUpdate> sent = updates();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].count, 6);
    EXPECT_EQ(sent[1].count, 0);
    EXPECT_FALSE(sent[1].visible);
}
