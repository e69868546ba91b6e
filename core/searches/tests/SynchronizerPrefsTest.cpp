// Preferences, official time, devices and the marketplace-notification
// subscription against the fake cloud server.
#include "CloudTestSupport.h"

#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVBundle.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <testing/core/TestAppDelegate.h>
#include <xml-services/MVGenericEbayConnector.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>

using namespace cloudtest;
using qv::test::CloudDataSet;
using qv::test::FakeCloudServer;
using qv::test::FakeResponse;

namespace {

// The manager is a shared instance, so switch values outlive a single case. Tests that depend on
// them set all three first.
std::shared_ptr<RZCPreferencesManager> prefs()
{
    return RZCPreferencesManager::sharedInstance();
}

// The order ending, outbid, won is also the order in which switches() returns them and in which an
// upload lists "endtime", "outbid" and "itemwon".
void setSwitches(bool ending, bool outbid, bool won)
{
    prefs()->setEnableWatchedItemEndingNotifications(ending);
    prefs()->setEnableOutbidNotifications(outbid);
    prefs()->setEnableItemWonNotifications(won);
}

std::vector<bool> switches()
{
    return {prefs()->enableWatchedItemEndingNotifications(), prefs()->enableOutbidNotifications(),
            prefs()->enableItemWonNotifications()};
}

// Preference tests follow one cycle: set the switches, let the synchronizer download or upload,
// then compare the switches, the notices and the recorded PUT bodies. The synchronizer is enabled
// and online from the start, so a test that needs another state changes it itself.
class SynchronizerPrefsTest : public CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        enable();
    }
    // The index counts the uploads the server has recorded since the test began, from 0. An upload
    // that did not happen gives a JSON null, which equals no array, so a comparison fails instead
    // of reading past the end.
    QJsonValue uploadedNotifTypes(qsizetype index = 0) const
    {
        const auto uploads = server.requests("PUT prefs/");
        return index < uploads.size() ? uploads.at(index).json.toObject().value("notiftypes") : QJsonValue();
    }
};

TEST_F(SynchronizerPrefsTest, ADownloadSetsThePushSwitchesThenUploadsOnce)
{
    struct Case
    {
        const char* name;
        QJsonObject record;
        std::vector<bool> before;
        std::vector<bool> after;
    };
    // The downloaded list is complete: a switch it does not name is turned off, so "outbid" alone
    // turns {true, false, true} into {false, true, false}. If "notiftypes" is absent or is not a
    // list, the switches keep their values.
    const std::vector<Case> cases = {
        {"outbid only", {{"notiftypes", QJsonArray{"outbid"}}}, {true, false, true}, {false, true, false}},
        {"all three", {{"notiftypes", QJsonArray{"itemwon", "endtime", "outbid"}}}, {false, false, false},
         {true, true, true}},
        {"no notiftypes", {{"lang", "de"}}, {true, false, true}, {true, false, true}},
        {"notiftypes not a list", {{"notiftypes", "outbid"}}, {false, false, true}, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSwitches(c.before[0], c.before[1], c.before[2]);
        server.editDataSet(kCloudID, [&](CloudDataSet& data) { data.prefs = c.record; });
        const qsizetype uploadsBefore = server.requestCount("PUT prefs/");
        NoticeRecorder remote(kRZCCloudPreferencesChangedRemotelyNotification);
        finish(sync->retrieveUserPrefs());
        // The operation waited for above is the download alone. The upload that follows it is
        // queued separately, so the queue has to drain before the PUT is counted.
        finishAll();
        EXPECT_EQ(switches(), c.after);
        EXPECT_EQ(remote.count(), 1u);
        EXPECT_TRUE(remote.allOnMainThread());
        // One upload follows even where the download changed no switch. The check must stop the
        // test on failure because the new upload is read by its index below.
        ASSERT_EQ(server.requestCount("PUT prefs/"), uploadsBefore + 1);
        // The server ends up with the merged state.
        QJsonArray expected;
        // The array is compared with its order, which is fixed by the switches and not by the
        // download: "itemwon", "endtime", "outbid" goes back as "endtime", "outbid", "itemwon".
        if (c.after[0])
            expected.append("endtime");
        if (c.after[1])
            expected.append("outbid");
        if (c.after[2])
            expected.append("itemwon");
        // With indices from 0, the number of earlier uploads is the index of the new one.
        EXPECT_EQ(uploadedNotifTypes(uploadsBefore), QJsonValue(expected));
    }
}

TEST_F(SynchronizerPrefsTest, AFailedDownloadWritesPostsAndUploadsNothing)
{
    struct Case
    {
        const char* name;
        FakeResponse answer;
    };
    // The 500 carries a perfectly usable list, so it is the status that must rule it out. The
    // second answer breaks off in the middle of a string, and the third is valid JSON of the wrong
    // kind.
    const std::vector<Case> cases = {
        {"status 500", FakeCloudServer::json(500, QJsonObject{{"notiftypes", QJsonArray{"outbid"}}})},
        {"not JSON", FakeCloudServer::text(200, "{\"notiftypes\": [\"outb")},
        {"a list", FakeCloudServer::json(200, QJsonArray{"outbid"})},
        {"empty", FakeCloudServer::text(200, "")},
        {"dropped", [] {
             FakeResponse r;
             r.fault = FakeResponse::Fault::Drop;
             return r;
         }()},
    };
    // The opposite of what "outbid" alone would set, so an answer applied by mistake would flip
    // all three switches. Setting them once is enough because no case may change them.
    setSwitches(true, false, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.addFault("GET prefs/", c.answer);
        NoticeRecorder remote(kRZCCloudPreferencesChangedRemotelyNotification);
        finish(sync->retrieveUserPrefs());
        finishAll();
        EXPECT_EQ(switches(), (std::vector<bool>{true, false, true}));
        EXPECT_EQ(remote.count(), 0u);
        // The count covers the cases so far, not just this one. An upload after a failed download
        // would replace the server's record with local values that were never merged.
        EXPECT_EQ(server.requestCount("PUT prefs/"), 0);
    }
}

TEST_F(SynchronizerPrefsTest, TheUploadCarriesTheSwitchesAndTheSyncedSettings)
{
    setSwitches(false, false, false);
    finish(sync->transferUserPrefs());
    // With everything off, an empty list is sent instead of no list. A download leaves the
    // switches alone when the field is missing, so leaving it out could not pass on "all off".
    EXPECT_EQ(uploadedNotifTypes(), QJsonValue(QJsonArray()));
    const QJsonObject record = server.requests("PUT prefs/").at(0).json.toObject();
    EXPECT_TRUE(record.contains("lang") || record.contains("tzname")) << "no settings beside notiftypes";

    setSwitches(true, false, true);
    NoticeRecorder none(kRZCCloudPreferencesChangedRemotelyNotification);
    // Posting the local-change notice is enough to start an upload; transferUserPrefs() is not
    // called for this one.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCCloudPreferencesChangedLocallyNotification);
    finishAll();
    EXPECT_EQ(uploadedNotifTypes(1), QJsonValue(QJsonArray{"endtime", "itemwon"}));
    EXPECT_EQ(server.dataSet(kCloudID).prefs.value("notiftypes"), QJsonValue(QJsonArray{"endtime", "itemwon"}));

    const std::string log = loggedBy([&] {
        // The status is 200, so it is the body that marks the upload as failed, and the log must
        // quote it.
        server.addFault("PUT prefs/", FakeCloudServer::text(200, "NOPE"));
        finish(sync->transferUserPrefs());
    });
    EXPECT_NE(log.find("transfer Prefs got invalid return NOPE"), std::string::npos) << log;
}

TEST_F(SynchronizerPrefsTest, DisabledOrOfflineNothingIsQueued)
{
    sync->setEnabled(false);
    EXPECT_FALSE(sync->retrieveUserPrefs());
    EXPECT_FALSE(sync->transferUserPrefs());
    EXPECT_FALSE(sync->getRegisteredDeviceCount());
    EXPECT_FALSE(sync->addNotificationID("ab12"));
    // The arguments are ones that would be accepted otherwise, so it is the disabled state that
    // refuses them and not an empty token list.
    EXPECT_FALSE(sync->subscribeToEbayNotificationsWithAccessTokens({}, {"legacy"}));
    sync->setEnabled(true);
    // Enabled again but offline: each of the two conditions has to be enough on its own to refuse
    // the work.
    sync->setWeAreOnline(false);
    EXPECT_FALSE(sync->retrieveUserPrefs());
    EXPECT_FALSE(sync->getRegisteredDeviceCount());
    EXPECT_FALSE(sync->unsubscribeFromEbayNotificationsWithAccessTokens({}, {"legacy"}));
    finishAll();
    // No request of any kind was made, so switching the synchronizer off and on again sends
    // nothing by itself either.
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- official time ----

TEST_F(SynchronizerPrefsTest, TheOfficialTimeArrivesOnlyOnlineAndOnlyWhenReadable)
{
    NoticeRecorder official(kRZCSynchronizerGotOfficialTimeNotification);
    sync->setEnabled(false); // not needed for the official time
    sync->getOfficialTime();
    finishAll();
    // The notice is posted on the main thread and may come after the queue has drained, so it is
    // waited for separately.
    ASSERT_TRUE(official.waitFor(1));
    EXPECT_TRUE(official.allOnMainThread());
    EXPECT_EQ(official.last().value("officialTime").toDateTime(), qv::now());
    EXPECT_EQ(official.last().value("localTime").toDateTime(), qv::now());
    // The time is asked for without a cloud ID, which fits with its working while synchronization
    // is disabled.
    EXPECT_TRUE(server.requests("GET prefs/official_time").at(0).cloudID.isEmpty());

    // A word, a well-formed text with a thirteenth month, and bytes that are not valid UTF-8. They
    // arrive with status 200, so the parsing has to reject them.
    for (const QByteArray& bad : {QByteArray("soon"), QByteArray("2026-13-01T00:00:00"), QByteArray("\xff\xfe")}) {
        SCOPED_TRACE(bad.toStdString());
        server.addFault("GET prefs/official_time", FakeCloudServer::text(200, bad));
        sync->getOfficialTime();
        finishAll();
    }
    EXPECT_EQ(official.count(), 1u);

    sync->setWeAreOnline(false);
    sync->getOfficialTime();
    finishAll();
    // One good answer and three unreadable ones make 4 requests; the offline call adds none.
    EXPECT_EQ(server.requestCount("GET prefs/official_time"), 4);
    EXPECT_EQ(official.count(), 1u);
}

// ---- devices ----

TEST_F(SynchronizerPrefsTest, TheDeviceCountIsAskedAtMostEvery120Seconds)
{
    EXPECT_TRUE(sync->getRegisteredDeviceCount());
    // After 60 s the second call is refused. Another 61 s make 121 s since the first one, and the
    // third call passes.
    clock.advance(60);
    EXPECT_FALSE(sync->getRegisteredDeviceCount());
    finishAll();
    EXPECT_EQ(server.requestCount("GET prefs/device_count"), 1);
    clock.advance(61);
    EXPECT_TRUE(sync->getRegisteredDeviceCount());
    finishAll();
    EXPECT_EQ(server.requestCount("GET prefs/device_count"), 2);
}

TEST_F(SynchronizerPrefsTest, ACountThatChangesReArmsThePoll)
{
    // Two devices mean a poll every 120 s. When the count falls to one, the timer must be armed
    // again with the longer interval.
    server.editDataSet(kCloudID, [](CloudDataSet& data) { data.deviceIDs = {"aa", "bb"}; });
    sync->startTimestampTimer();
    finish(sync->getRegisteredDeviceCount());
    EXPECT_EQ(sync->registeredDeviceCount(), 2);
    EXPECT_EQ(sync->timestampRetrievalTimeInterval(), 120);

    // The poll's own count at 120 s finds one device: 600 s from then on.
    server.editDataSet(kCloudID, [](CloudDataSet& data) { data.deviceIDs = {"aa"}; });
    clock.advance(120);
    // The poll is started by the timer and not by this test, so there is no operation to wait on.
    // The request itself is awaited first, and then the rest of the queue.
    ASSERT_TRUE(server.waitForRequests("GET prefs/device_count", 2));
    finishAll();
    EXPECT_EQ(sync->registeredDeviceCount(), 1);
    EXPECT_TRUE(sync->isTimestampTimerActive());
    EXPECT_EQ(server.requestCount("GET searchreq/timestamp"), 1);
    // The 600 s run from the poll at 120 s. After 599 s nothing may have been sent, and one second
    // more brings the second timestamp request, at 720 s on the test clock.
    clock.advance(599);
    finishAll();
    EXPECT_EQ(server.requestCount("GET searchreq/timestamp"), 1);
    clock.advance(1);
    EXPECT_TRUE(server.waitForRequests("GET searchreq/timestamp", 2));
    finishAll();
}

TEST_F(SynchronizerPrefsTest, ACountThatIsNoNumberCountsZero)
{
    struct Case
    {
        QByteArray answer;
        qint64 count;
    };
    // The cases build on one another. "3 devices" is read up to its first non-digit and gives 3;
    // the empty answer then leaves that 3 in place, while "-" sets the count to 0. Reordering them
    // would change what the empty answer must give.
    for (const Case& c : {Case{"abc", 0}, Case{"3 devices", 3}, Case{"", 3}, Case{"-", 0}}) {
        SCOPED_TRACE(c.answer.toStdString());
        server.addFault("GET prefs/device_count", FakeCloudServer::text(200, c.answer));
        finish(sync->getRegisteredDeviceCount());
        EXPECT_EQ(sync->registeredDeviceCount(), c.count);
        // Without this step the next call would fall inside the 120 s limit and be refused, and
        // its answer would stay unused.
        clock.advance(120);
    }
    EXPECT_FALSE(sync->economizeSynchronization());
}

TEST_F(SynchronizerPrefsTest, TheDeviceRecordAndItsRemoval)
{
    finish(sync->addNotificationID("0a1b2c3d"));
    const QList<QJsonObject> devices = server.dataSet(kCloudID).devices;
    ASSERT_EQ(devices.size(), 1);
    // The version, system and host name are taken from the running machine, so the comparison
    // holds on whichever one runs the test.
    EXPECT_EQ(devices.at(0), (QJsonObject{{"notifid", "0a1b2c3d"},
                                          {"rztvers", MVBundle::mainBundle().bundleVersion()},
                                          {"osvers", QSysInfo::prettyProductName()},
                                          {"model", "Mac"},
                                          {"os", "OSX"},
                                          {"device_name", QSysInfo::machineHostName()}}));
    EXPECT_EQ(server.dataSet(kCloudID).deviceIDs, QStringList{"0a1b2c3d"});

    finish(sync->removeNotificationID("0a1b2c3d"));
    ASSERT_EQ(server.requestCount("PUT prefs/removedeviceid"), 1);
    EXPECT_EQ(server.requests("PUT prefs/removedeviceid").at(0).json, QJsonValue(QJsonObject{{"notifid", "0a1b2c3d"}}));
    EXPECT_TRUE(server.dataSet(kCloudID).deviceIDs.isEmpty());

    // A device without an ID is a caller's mistake and trips an assertion, unlike the disabled and
    // offline states, which merely return nothing.
    EXPECT_THROW(sync->addNotificationID(QString()), qv::AssertionFailure);
}

// ---- subscription ----

// Refreshes every token but that of the accounts it is told to fail.
class RefreshingDelegate : public MVEbayConnectorDelegate
{
public:
    explicit RefreshingDelegate(QStringList failing) : m_failing(std::move(failing)) {}
    bool refreshAccessTokenForEbayAccount(const QString& accountID, QDateTime* expirationDate, QString* accessToken,
                                          qv::Error* error) override
    {
        // Refreshes may run on another thread than the test that reads the list through asked(),
        // so both take the lock.
        std::lock_guard lock(m_mutex);
        // Recorded before the outcome is decided, so a refused account shows up in asked() too.
        m_asked.append(accountID);
        if (m_failing.contains(accountID)) {
            *error = qv::Error::withDescription("test", 1, "refresh refused");
            return false;
        }
        *accessToken = accountID + "-fresh";
        *expirationDate = qv::now().addSecs(7200);
        return true;
    }
    QStringList asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    mutable std::mutex m_mutex;
    const QStringList m_failing;
    QStringList m_asked;
};

// Adds two accounts whose tokens run out in 100 s, and a delegate that refreshes A1 and refuses
// A2. Subscribing therefore has to ask the delegate before it sends a token, and both outcomes can
// be seen in one request.
class SynchronizerSubscriptionTest : public SynchronizerPrefsTest
{
protected:
    void SetUp() override
    {
        SynchronizerPrefsTest::SetUp();
        // The base set-up has to come first, because the app delegate is built with the address of
        // the server.
        provider = std::make_shared<qv::test::TestAppDelegate>(server.baseUrl());
        // Both expire soon, so both are refreshed; A2's refresh fails.
        provider->addAccount(qv::test::TestAccount::oauth("A1", "buyer1", "tok-A1-secret", qv::now().addSecs(100)));
        provider->addAccount(qv::test::TestAccount::oauth("A2", "buyer2", "tok-A2-secret", qv::now().addSecs(100)));
        provider->setConnectorDelegate(refresher);
        installed = std::make_unique<qv::test::ScopedAppDelegate>(provider);
    }
    void TearDown() override
    {
        // Operations still running may need the accounts and their delegate, so the queue is
        // drained first. The app delegate is uninstalled last, after the base class has finished
        // its own clean-up.
        finishAll();
        SynchronizerPrefsTest::TearDown();
        installed.reset();
    }

    std::shared_ptr<RefreshingDelegate> refresher = std::make_shared<RefreshingDelegate>(QStringList{"A2"});
    std::shared_ptr<qv::test::TestAppDelegate> provider;
    std::unique_ptr<qv::test::ScopedAppDelegate> installed;
};

TEST_F(SynchronizerSubscriptionTest, OnlyCheckedTokensAreSent)
{
    struct Case
    {
        const char* name;
        QMap<QString, QString> accessTokens;
        QStringList legacy;
        QJsonValue body; // undefined: no request
    };
    // A token whose refresh fails, or whose account is unknown, is dropped, while legacy tokens go
    // out without such a check. A list that ends up empty is missing from the body, and if both
    // are empty there is no request. For A1 the token handed in is sent, not "A1-fresh".
    const std::vector<Case> cases = {
        {"one refresh fails", {{"A1", "tok-A1-secret"}, {"A2", "tok-A2-secret"}}, {},
         QJsonObject{{"accessTokens", QJsonArray{"tok-A1-secret"}}}},
        {"with legacy tokens", {{"A2", "tok-A2-secret"}}, {"L1", "L2"}, QJsonObject{{"tokens", QJsonArray{"L1", "L2"}}}},
        {"unknown account", {{"A9", "tok-A9"}}, {"L1"}, QJsonObject{{"tokens", QJsonArray{"L1"}}}},
        {"none left", {{"A2", "tok-A2-secret"}}, {}, QJsonValue(QJsonValue::Undefined)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requestCount("POST ebaynotifications/subscribe");
        finish(sync->subscribeToEbayNotificationsWithAccessTokens(c.accessTokens, c.legacy));
        finishAll();
        if (c.body.isUndefined()) {
            EXPECT_EQ(server.requestCount("POST ebaynotifications/subscribe"), before);
        } else {
            ASSERT_EQ(server.requestCount("POST ebaynotifications/subscribe"), before + 1);
            EXPECT_EQ(server.requests("POST ebaynotifications/subscribe").last().json, c.body);
        }
    }
    // Shows that the outcomes above came from real refresh attempts and that A2 was not left out
    // for some other reason.
    EXPECT_TRUE(refresher->asked().contains("A1"));
    EXPECT_TRUE(refresher->asked().contains("A2"));
    EXPECT_FALSE(sync->subscribeToEbayNotificationsWithAccessTokens({}, {}));
}

TEST_F(SynchronizerSubscriptionTest, SubscribingWaitsForThePreferencesUploadUnsubscribingDoesNot)
{
    // The upload is recognised by its context text, "transfer Prefs". Changing that text in the
    // synchronizer would make this search find nothing.
    const auto dependsOnPrefsUpload = [](const MVNSOperationPtr& op) {
        for (const qv::OperationPtr& dep : op->dependencies()) {
            const auto block = std::dynamic_pointer_cast<MVNSBlockOperation>(dep);
            if (block && block->context().toString() == "transfer Prefs")
                return true;
        }
        return false;
    };
    // While the queue is suspended, nothing can start or finish, so the dependencies can be
    // examined as they were set up.
    sync->operationQueue().setSuspended(true);
    const MVNSOperationPtr subscribe = sync->subscribeToEbayNotificationsWithAccessTokens({{"A1", "tok-A1-secret"}}, {});
    const MVNSOperationPtr unsubscribe =
        sync->unsubscribeFromEbayNotificationsWithAccessTokens({{"A1", "tok-A1-secret"}}, {});
    ASSERT_TRUE(subscribe && unsubscribe);
    EXPECT_TRUE(dependsOnPrefsUpload(subscribe));
    EXPECT_FALSE(dependsOnPrefsUpload(unsubscribe));
    EXPECT_TRUE(unsubscribe->dependencies().empty());
    sync->operationQueue().setSuspended(false);
    finishAll();
    EXPECT_EQ(server.requestCount("PUT prefs/"), 2);
    const QList<qv::test::CloudRequest> all = server.requests();
    // The first upload and the last subscription are kept. Without a subscription its index would
    // stay -1 and the comparison below would fail, so a missing request cannot pass as the right
    // order.
    qsizetype firstUpload = -1, subscription = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).route == "PUT prefs/" && firstUpload < 0)
            firstUpload = i;
        if (all.at(i).route == "POST ebaynotifications/subscribe")
            subscription = i;
    }
    EXPECT_LT(firstUpload, subscription);
    EXPECT_EQ(server.dataSet(kCloudID).unsubscriptions.size(), 1);
}

TEST_F(SynchronizerSubscriptionTest, NoTokenReachesATrafficLog)
{
    // The setting is shared by the whole process, so it is removed again right after the logged
    // part. Otherwise later tests would run with traffic logging on.
    qv::UserDefaults::standard().setInteger(9, "logLevel");
    const std::string log = loggedBy([&] {
        finish(sync->subscribeToEbayNotificationsWithAccessTokens({{"A1", "tok-A1-secret"}}, {"legacy-secret"}));
        finishAll();
    });
    qv::UserDefaults::standard().removeObjectForKey("logLevel");
    // Must hold for the next three checks to mean anything: an empty log would contain no token
    // either.
    EXPECT_NE(log.find("ebaynotifications/subscribe"), std::string::npos) << "the traffic log is on";
    EXPECT_EQ(log.find("tok-A1-secret"), std::string::npos) << log;
    EXPECT_EQ(log.find("A1-fresh"), std::string::npos) << log;
    EXPECT_EQ(log.find("legacy-secret"), std::string::npos) << log;
}

} // namespace
