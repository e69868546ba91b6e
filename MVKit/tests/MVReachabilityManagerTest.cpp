/*
 * Checks how reachability flags become a status and how the manager reports changes, first through
 * a fake handle and then through system handles talking to a local server. A report from the
 * handle updates the manager's status and runs its block at once, while the notification follows
 * from a later turn of the event loop, so the tests wait for posts before counting them. Where
 * timing matters a TestClock holds the platform timers still, while real connections go on through
 * the event loop. The last test covers the iCloud manager, which also posts its result after its
 * check has returned.
 */
#include <MVKit/MVReachabilityManager.h>
#include <MVKit/MViCloudManager.h>

#include <platform/NotificationCenter.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <QNetworkInformation>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

using namespace qv;

namespace {

// A handle whose reports the test sends.
class FakeReachability : public MVNetworkReachability
{
public:
    quint32 flagsNow = 0;
    // Kept so that a test can call it directly. The report then runs on the test's own thread and
    // has been handled when the call returns.
    FlagsCallback callback;
    int scheduled = 0;

    quint32 currentFlags() override { return flagsNow; }
    void schedule(FlagsCallback cb) override
    {
        ++scheduled;
        callback = std::move(cb);
    }
    // Emptying the callback lets a test see that stopping the manager reached the handle.
    void unschedule() override { callback = {}; }
};

// Registers an observer that appends each posted status to the caller's vector. The lambda holds a
// reference to that vector, so the vector must outlive the observation; the tests declare it first
// for that reason. The return value is a copy made before anything was posted, so callers read
// their own vector instead.
std::vector<qint64> collectStatuses(std::vector<qint64>& into, Observation& observation)
{
    observation = NotificationCenter::defaultCenter().observe(
        kMVReachabilityManagerDidChangeNotification, nullptr, [&into](const Notification& n) {
            EXPECT_FALSE(n.object);
            into.push_back(n.userInfo.value(kMVReachabilityManagerStatusKey).toLongLong());
        });
    return into;
}

} // namespace

TEST(MVReachabilityManager, StatusFromFlags)
{
    // Without 0x2 the status is 0 whatever else is set, as 0xFFFFFFFD shows. With 0x2 it is 2,
    // unless 0x4 is set too: then 0x20 or 0x8 is needed to get 2, and adding 0x10 to 0x4 and 0x20
    // brings it back to 0. On its own beside 0x2, 0x10 changes nothing.
    const struct
    {
        quint32 flags;
        MVReachabilityStatus status;
    } cases[] = {
        {0x2, 2},
        {0x2 | 0x4, 0},
        {0x2 | 0x4 | 0x20, 2},
        {0x2 | 0x4 | 0x8, 2},
        {0x2 | 0x4 | 0x20 | 0x10, 0},
        {0x2 | 0x10, 2},
        {0x0, 0},
        {0x4 | 0x20, 0},
        {0xFFFFFFFD, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MVReachabilityStatusForFlags(c.flags), c.status) << std::hex << c.flags;
    // A manager cannot be made without saying what it monitors.
    static_assert(!std::is_default_constructible_v<MVReachabilityManager>);
}

TEST(MVReachabilityManager, HostMonitorIsUnknownUntilItsFirstReportThenPostsEachChange)
{
    std::vector<qint64> posted;
    Observation observation;
    collectStatuses(posted, observation);

    auto handle = std::make_unique<FakeReachability>();
    // The manager takes ownership on the next line, so this pointer is good only as long as the
    // manager lives.
    FakeReachability* fake = handle.get();
    MVReachabilityManager manager(std::move(handle), MVReachabilityAssociationWithName);
    std::vector<qint64> blockStatuses;
    manager.setReachabilityStatusChangeBlock([&](MVReachabilityStatus s) { blockStatuses.push_back(s); });
    int propertyChanges = 0;
    QObject::connect(&manager, &MVReachabilityManager::networkReachabilityStatusChanged, [&] { ++propertyChanges; });

    manager.startMonitoring();
    // Gives a wrongly queued notification time to arrive. The fake's current flags are 0, so
    // reading them at the start would have turned the status from unknown to 0.
    qv::test::processEventsFor(50);
    EXPECT_EQ(manager.networkReachabilityStatus(), MVReachabilityStatusUnknown);
    EXPECT_FALSE(manager.isReachable());
    EXPECT_TRUE(posted.empty()) << "a name monitor waits for the first report";

    fake->callback(0x2);
    // The status and the callback at once, the notification from a later turn.
    EXPECT_EQ(manager.networkReachabilityStatus(), 2);
    EXPECT_TRUE(manager.isReachable());
    EXPECT_TRUE(manager.isReachableViaWiFi());
    EXPECT_FALSE(manager.isReachableViaWWAN());
    EXPECT_EQ(blockStatuses, std::vector<qint64>{2});
    // No event loop has run since the report, so the notification can only be queued at this
    // point.
    EXPECT_TRUE(posted.empty());
    ASSERT_TRUE(qv::test::waitFor([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted, std::vector<qint64>{2});

    fake->callback(0x2 | 0x4);
    ASSERT_TRUE(qv::test::waitFor([&] { return posted.size() == 2; }));
    EXPECT_EQ(posted, (std::vector<qint64>{2, 0}));
    EXPECT_FALSE(manager.isReachable());
    // One signal for unknown to 2 and one for 2 to 0; starting the monitor gave none.
    EXPECT_EQ(propertyChanges, 2);

    // Restarting drops the old registration; after stopping nothing arrives.
    auto stale = fake->callback;
    // Started again without a stop in between, so the handle is scheduled a second time and the
    // copied callback belongs to the earlier registration.
    manager.startMonitoring();
    EXPECT_EQ(fake->scheduled, 2);
    // This would map to status 2 if it were accepted. The status is still 0 at the end, which
    // proves that the old callback is ignored and not merely left unposted.
    stale(0x2);
    manager.stopMonitoring();
    EXPECT_FALSE(fake->callback);
    qv::test::processEventsFor(50);
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(manager.networkReachabilityStatus(), 0);
}

TEST(MVReachabilityManager, AddressMonitorReadsItsFlagsOnceAtStart)
{
    std::vector<qint64> posted;
    Observation observation;
    collectStatuses(posted, observation);
    auto handle = std::make_unique<FakeReachability>();
    handle->flagsNow = 0x2;
    MVReachabilityManager manager(std::move(handle), MVReachabilityAssociationWithAddress);
    // Nothing calls the fake's callback in this test, so the status of 2 has to come from
    // currentFlags. A monitor by name would stay unknown here.
    manager.startMonitoring();
    ASSERT_TRUE(qv::test::waitFor([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted.front(), 2);
    EXPECT_EQ(manager.networkReachabilityStatus(), 2);
}

TEST(MVReachabilityManager, SystemHandleResolvesAndConnects)
{
    // A real listener on a loopback port picked by the system, so the test needs neither a fixed
    // port nor an outside network.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<qint64> posted;
    Observation observation;
    collectStatuses(posted, observation);

    MVReachabilityManager manager(MVNetworkReachability::createWithName(QStringLiteral("localhost"), server.serverPort()));
    // No association was passed along with this handle; the manager gets it from how the handle
    // was created.
    EXPECT_EQ(manager.networkReachabilityAssociation(), MVReachabilityAssociationWithName);
    EXPECT_EQ(manager.networkReachabilityStatus(), MVReachabilityStatusUnknown);
    manager.startMonitoring();
    // The long limit leaves room for a real name lookup and connection; waitFor ends as soon as a
    // status is posted.
    ASSERT_TRUE(qv::test::waitFor([&] { return !posted.empty(); }, 15000));
    EXPECT_EQ(posted.front(), 2);
    EXPECT_TRUE(manager.isReachable());

    // A refused connection: the service is not there.
    const quint16 closedPort = server.serverPort();
    // The port number has to be read before this, because a closed server reports port 0.
    server.close();
    // Asked directly, without scheduling the handle, so the answer comes from a check made inside
    // the call.
    EXPECT_EQ(
        MVNetworkReachability::createWithAddress(QStringLiteral("127.0.0.1"), closedPort)->currentFlags(),
        0u);
    // Under test (and in the demo) only loopback hosts are checked: eBay's
    // web host counts as unreachable, and nothing is looked up.
    EXPECT_EQ(MVNetworkReachability::createWithName(QStringLiteral("www.ebay.com"))->currentFlags(), 0u);
    EXPECT_EQ(MVNetworkReachability::createWithAddress(QStringLiteral("192.0.2.1"))->currentFlags(), 0u);

    EXPECT_EQ(MVReachabilityManager::managerForAddress(QStringLiteral("127.0.0.1"))
                  ->networkReachabilityAssociation(),
              MVReachabilityAssociationWithAddress);
}

// What a handle checks, as the program shows it: the name, or the address,
// and the port (443 unless given).
TEST(MVReachabilityManager, SystemHandleTellsWhatItChecks)
{
    const struct
    {
        const char* name;
        std::unique_ptr<MVNetworkReachability> handle;
        QString host;
        quint16 port;
    } rows[] = {
        {"a name", MVNetworkReachability::createWithName(QStringLiteral("www.ebay.com")), QStringLiteral("www.ebay.com"), 443},
        {"a name and port", MVNetworkReachability::createWithName(QStringLiteral("localhost"), 8443),
         QStringLiteral("localhost"), 8443},
        {"an IPv4 address", MVNetworkReachability::createWithAddress(QStringLiteral("127.0.0.1"), 4001),
         QStringLiteral("127.0.0.1"), 4001},
        {"an IPv6 address", MVNetworkReachability::createWithAddress(QStringLiteral("::1")), QStringLiteral("::1"), 443},
    };
    // Taken by reference because each row owns its handle through a unique_ptr and cannot be
    // copied.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.handle->host(), row.host);
        EXPECT_EQ(row.handle->port(), row.port);
    }
}

// The first answer does not wait for the system's network monitor, which
// loads plugins and GIO: the monitor joins on the platform clock a second
// later (followed, or polled every 30 s where there is none).
TEST(MVReachabilityManager, SystemHandleAnswersAtOnceAndJoinsTheSystemMonitorASecondLater)
{
    // Installed before the manager starts so that its timers land on this clock. The first answer
    // below arrives although the clock has not moved, which shows that it does not depend on the
    // monitor's timer.
    qv::test::TestClock clock;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    std::vector<qint64> posted;
    Observation observation;
    collectStatuses(posted, observation);

    MVReachabilityManager manager(
        MVNetworkReachability::createWithName(QStringLiteral("localhost"), server.serverPort()));
    manager.startMonitoring();
    ASSERT_TRUE(qv::test::waitFor([&] { return !posted.empty(); }, 15000));
    EXPECT_EQ(posted.front(), 2);
    EXPECT_EQ(clock.pendingTimers(), 1) << "the monitor's join";
    EXPECT_DOUBLE_EQ(clock.secondsToNextTimer(), 1.0);

    clock.advance(1);
    // The outcome depends on the machine: instance() is null when no network information backend
    // has been loaded, and then a 30 s poll timer takes the place of the monitor.
    if (QNetworkInformation::instance())
        EXPECT_EQ(clock.pendingTimers(), 0) << "followed, not polled";
    else
        EXPECT_DOUBLE_EQ(clock.secondsToNextTimer(), 30.0) << "polled without a monitor";
    manager.stopMonitoring();
    // Where the handle was polling, this shows that stopping cancels the poll timer as well.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// A check asked for now (the road's probe) takes the poll's way: a host gone
// is reported at once, back again as well; unscheduled, nothing is checked.
TEST(MVReachabilityManager, CheckNowReportsAHostThatWentAndCameBack)
{
    qv::test::TestClock clock;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Kept because the handle goes on checking this port, so the server must later come back on
    // the same one.
    const quint16 port = server.serverPort();
    std::vector<qint64> posted;
    Observation observation;
    collectStatuses(posted, observation);

    MVReachabilityManager manager(MVNetworkReachability::createWithName(QStringLiteral("127.0.0.1"), port));
    manager.startMonitoring();
    // Waiting for the first report keeps the counts below clear: the second post is the loss and
    // the third is the return.
    ASSERT_TRUE(qv::test::waitFor([&] { return posted.size() == 1; }, 15000));
    EXPECT_TRUE(manager.isReachable());

    server.close();
    // The clock is never advanced in this test, so no poll can fall due and the new status can
    // only come from this request.
    manager.networkReachability()->checkNow();
    ASSERT_TRUE(qv::test::waitFor([&] { return posted.size() == 2; }, 15000));
    EXPECT_EQ(posted.back(), MVReachabilityStatusNotReachable);
    EXPECT_FALSE(manager.isReachable());

    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    manager.networkReachability()->checkNow();
    ASSERT_TRUE(qv::test::waitFor([&] { return posted.size() == 3; }, 15000));
    EXPECT_EQ(posted.back(), MVReachabilityStatusReachableViaWiFi);

    manager.stopMonitoring();
    // The server goes away again so that a check, if one were made, would find a change and post a
    // fourth status. With the host still up, silence would prove nothing.
    server.close();
    manager.networkReachability()->checkNow();
    qv::test::processEventsFor(200);
    EXPECT_EQ(posted.size(), 3u) << "no check once unscheduled";
}

// The default store is shared by the whole process, so it is reset before and after each test to
// keep one test's entries from reaching the next.
class MViCloudManagerTest : public qv::test::HomeTest
{
protected:
    void SetUp() override { KeyValueStore::resetDefaultStore(); }
    void TearDown() override { KeyValueStore::resetDefaultStore(); }
};

TEST_F(MViCloudManagerTest, CheckSynchronisesTheStoreAndPostsOnceAfterReturning)
{
    auto store = KeyValueStore::defaultStore();
    // The store has an entry before the manager exists, yet a new manager has no container
    // identifier and reports iCloud as unavailable until the check is made.
    store->setString(QStringLiteral("id-1"), "cloudID");
    auto manager = MViCloudManager::create();
    EXPECT_FALSE(manager->containerIdentifier());
    EXPECT_FALSE(manager->iCloudAvaible());

    int available = 0;
    int unavailable = 0;
    auto a = NotificationCenter::defaultCenter().observe(kMViCloudManagerDidReceiveUbiquityURLNotification,
                                                         manager.get(), [&](const Notification&) { ++available; });
    // Observes any sender, so a failure notice counts even if it does not carry this manager as
    // its object.
    auto b = NotificationCenter::defaultCenter().observe(kMViCloudManagerDidNotReceiveUbiquityURLNotification,
                                                         nullptr, [&](const Notification&) { ++unavailable; });
    manager->checkForiCloudAvailability();
    // The flag is already set when the check returns; only the notification is put off.
    EXPECT_TRUE(manager->iCloudAvaible());
    EXPECT_EQ(available, 0) << "posted from a later turn of the main thread";
    ASSERT_TRUE(qv::test::waitFor([&] { return available > 0; }));
    // Runs the loop a little longer after the first post, since a repeated one would otherwise go
    // unnoticed.
    qv::test::processEventsFor(50);
    EXPECT_EQ(available, 1);
    EXPECT_EQ(unavailable, 0);
    EXPECT_TRUE(QFileInfo::exists(store->filePath()));
}
