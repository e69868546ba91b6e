// The cloud client's frame: cloud IDs, enabling, the server address, signing,
// queueing and the change poll, against the fake cloud server.
#include "CloudTestSupport.h"

#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

using namespace cloudtest;
using qv::test::FakeCloudServer;
using qv::test::FakeResponse;

namespace {

// Nothing is enabled here. Each test either calls enable() itself or builds fresh synchronizers,
// since many of them are about the disabled state.
class SynchronizerTest : public CloudTest
{
};

TEST_F(SynchronizerTest, CloudIDRule)
{
    struct Case
    {
        QString cloudID;
        bool accepted;
    };
    // An ID has 5 to 99 characters out of ASCII letters, digits, dot, hyphen and underscore.
    // Lengths 5 and 99 pass while 4 and 100 fail, and an accented letter is refused even though it
    // is a letter.
    const std::vector<Case> cases = {
        {QString(5, QLatin1Char('a')), true},
        {QString(99, QLatin1Char('Z')), true},
        {QStringLiteral("0123456789.-_abcXYZ"), true},
        {QString(4, QLatin1Char('a')), false},
        {QString(100, QLatin1Char('a')), false},
        {QStringLiteral("ab cd!"), false},
        {QStringLiteral("abcde/"), false},
        {QStringLiteral("abcdé"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cloudID.toStdString());
        EXPECT_EQ(RZCSynchronizer::isValidCloudID(c.cloudID), c.accepted);
        // A new object for each case, because a refused ID leaves the previously accepted one in
        // use and would blur the check of usedCloudID().
        auto fresh = std::make_shared<RZCSynchronizer>();
        fresh->setCloudID(c.cloudID);
        fresh->setEnabled(true);
        EXPECT_EQ(fresh->enabled(), c.accepted);
        // The two getters differ: cloudID() returns what was set, even when it breaks the rule,
        // and usedCloudID() only an ID that was accepted.
        EXPECT_EQ(fresh->usedCloudID(), c.accepted ? c.cloudID : QString());
        EXPECT_EQ(fresh->cloudID(), c.cloudID);
    }
}

TEST_F(SynchronizerTest, ChangingTheCloudIDKeepsTheEnabledStateAndABadOneDisables)
{
    enable();
    // No second setEnabled() is needed when one valid ID replaces another.
    sync->setCloudID(QStringLiteral("OTHER-ID-2"));
    EXPECT_TRUE(sync->enabled());
    EXPECT_EQ(sync->usedCloudID(), "OTHER-ID-2");
    // A bad ID disables and leaves the last good one in use.
    sync->setCloudID(QStringLiteral("ab cd!"));
    EXPECT_FALSE(sync->enabled());
    EXPECT_EQ(sync->usedCloudID(), "OTHER-ID-2");
    // Enabling works again although cloudID() still holds the bad value, because the decision
    // rests on the ID in use.
    sync->setEnabled(true);
    EXPECT_TRUE(sync->enabled());
    // An empty ID disables too.
    sync->setCloudID(QString());
    EXPECT_FALSE(sync->enabled());
}

TEST_F(SynchronizerTest, EnablingNeedsACloudID)
{
    const std::string log = loggedBy([&] { sync->setEnabled(true); });
    EXPECT_FALSE(sync->enabled());
    EXPECT_NE(log.find("WARNING! tried to enable synchronizer without valid cloud id!"), std::string::npos);
}

TEST_F(SynchronizerTest, DisabledOrOfflineQueuesNothingAndLogsTheSkip)
{
    struct Case
    {
        const char* name;
        bool enabled;
        bool online;
    };
    // One condition fails at a time, which shows that being enabled and being online are both
    // required.
    for (const Case& c : {Case{"disabled", false, true}, Case{"offline", true, false}}) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<RZCSynchronizer>();
        if (c.enabled) {
            // The ID has to be set before enabling, which is refused without one.
            fresh->setCloudID(kCloudID);
            fresh->setEnabled(true);
        }
        fresh->setWeAreOnline(c.online);
        const auto favorite = std::make_shared<RZCSynchable>(QStringLiteral("123"), qv::now(), false);
        // A false result means that nothing was queued. The calls cover downloads, a bulk
        // transfer, a single transfer and a deletion, as each has to make this check.
        const std::string log = loggedBy([&] {
            EXPECT_FALSE(fresh->retrieveFavoritesFromCloud());
            EXPECT_FALSE(fresh->bulkTransferFavoritesToCloud({favorite}));
            EXPECT_FALSE(fresh->retrieveSearchRequestInfosFromCloud());
            EXPECT_FALSE(fresh->retrieveReadItemsFromCloudOnlyInfos(false, QString()));
            EXPECT_FALSE(fresh->transferReadItemsSynchableToCloud(favorite));
            EXPECT_FALSE(fresh->deleteSearchRequestWithInfoFromCloud({{"uid", "S1"}, {"deld", true}}));
        });
        EXPECT_EQ(fresh->operationQueue().operationCount(), 0);
        // The log names both flags, so the disabled case reads "enabled: NO; online: YES".
        const std::string expected = std::string("Will skip retrieve Favorites: enabled: ") +
                                     (c.enabled ? "YES" : "NO") + "; online: " + (c.online ? "YES" : "NO");
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        EXPECT_NE(log.find("Will skip transferReadItems 123"), std::string::npos) << log;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SynchronizerTest, DuplicateContextsAreRefusedWhileTheFirstWaits)
{
    enable();
    // The suspended queue keeps the first operation waiting. If it ran, it could be finished
    // before the second call, and then there would be no duplicate to refuse.
    sync->operationQueue().setSuspended(true);
    const auto group = std::make_shared<RZCSynchable>(QStringLiteral("G1"), qv::now(), false,
                                                      QVariantMap{{"exp", qv::now()}, {"ids", "1_"}});
    std::string log;
    // An operation is recognized by its context text, which includes the uid where there is one.
    // The deletions of S1 and S2 therefore stand side by side, and only the second deletion of S1
    // is refused.
    log = loggedBy([&] {
        EXPECT_TRUE(sync->retrieveFavoritesFromCloud());
        EXPECT_FALSE(sync->retrieveFavoritesFromCloud());
        EXPECT_TRUE(sync->deleteSearchRequestWithInfoFromCloud({{"uid", "S1"}, {"deld", true}}));
        EXPECT_FALSE(sync->deleteSearchRequestWithInfoFromCloud({{"uid", "S1"}, {"deld", true}}));
        EXPECT_TRUE(sync->deleteSearchRequestWithInfoFromCloud({{"uid", "S2"}, {"deld", true}}));
        EXPECT_TRUE(sync->transferReadItemsSynchableToCloud(group));
        EXPECT_FALSE(sync->transferReadItemsSynchableToCloud(group));
        EXPECT_TRUE(sync->retrieveReadItemsFromCloudOnlyInfos(false, "G1"));
        EXPECT_FALSE(sync->retrieveReadItemsFromCloudOnlyInfos(false, "G1"));
        // Not refused: downloads of searches.
        EXPECT_TRUE(sync->retrieveAllSearchRequestsFromCloud());
        EXPECT_TRUE(sync->retrieveAllSearchRequestsFromCloud());
    });
    for (const char* context :
         {"retrieve Favorites", "delete SearchRequest S1", "transferReadItems G1", "retrieve Readitem G1"}) {
        SCOPED_TRACE(context);
        EXPECT_NE(log.find(std::string("Will not add operation, operation with context ") + context +
                           " already scheduled"),
                  std::string::npos);
    }
    // One favorites download, two deletions, one read-item transfer, one read-item download and
    // two search downloads make seven; the refused calls add nothing.
    EXPECT_EQ(sync->operationQueue().operationCount(), 7);
    // Only the transfer of G1 counts here, not the download of the same group.
    EXPECT_EQ(sync->countOfTransferReadItemsOperations(), 1);
    // The queue has to run again before finishAll() can drain it.
    sync->operationQueue().setSuspended(false);
    finishAll();
    EXPECT_EQ(sync->countOfTransferReadItemsOperations(), 0);
    // Once the first has run, the same context queues again.
    EXPECT_TRUE(sync->retrieveFavoritesFromCloud());
    finishAll();
}

TEST_F(SynchronizerTest, TheServerAddressFollowsTheSettings)
{
    struct Case
    {
        const char* name;
        bool local;
        QString version;
        QVariant port;
        QString expected;
    };
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    // Both hosts are set for all the cases, so the choice between them comes from the preferences
    // alone.
    defaults.setString("cloud.example.org", kRZCCloudServerHostDefaultsKey);
    defaults.setString("deploy.example.org", kRZCCloudServerDeploymentHostDefaultsKey);
    const std::vector<Case> cases = {
        {"local, default port", true, QString(), QVariant(), "http://127.0.0.1:8080/"},
        {"local, set port", true, "v7", 9123, "http://127.0.0.1:9123/"},
        {"version", false, "v7", QVariant(), "https://v7-dot-deploy.example.org/"},
        {"default", false, QString(), QVariant(), "https://cloud.example.org/"},
    };
    const auto prefs = RZCPreferencesManager::sharedInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->setUseLocalGoogleAppEngine(c.local);
        prefs->setGoogleAppEngineVersion(c.version);
        defaults.setObject(c.port, kRZCLocalCloudServerPortDefaultsKey);
        // A synchronizer is built after the settings of the case are written, so it starts from
        // them and not from those of an earlier case.
        EXPECT_EQ(RZCSynchronizer().connector().baseURL().toString(), c.expected);
        EXPECT_EQ(RZCSynchronizer().connector().apiVersion(), -1);
    }
}

TEST_F(SynchronizerTest, SignatureVectors)
{
    // Key of the tests, "ABCDE-12345", 2026-03-01 12:00:00 UTC (the test
    // clock's start); digests computed independently.
    clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    struct Case
    {
        QString path;
        QByteArray body;
        QByteArray digest;
    };
    // The cases vary path and body, with and without a query string. Any change to what is signed,
    // or to its order or encoding, breaks these digests, and the server would have to change with
    // it.
    const std::vector<Case> cases = {
        {"searchreq/timestamp",
         {},
         "o1okvB0+Cye++21MSHFqU7FlPOC4L8u0M1mn8k6O7I26Dfsu1D3rzSOthPcIQ7Jr2kKVPrLV89sFFZC/TnmhhA=="},
        {"favorite/?cursor=0",
         {},
         "zyMnatLxE7k8w5hfzAq1yokxPtJHmX1AQbhr+3FuDykZQb+fbryz/m7qWoquh+Fnhu+X+nFMywzhXwoIQ0N8TA=="},
        {"prefs/", "{\"a\":1}",
         "LaAnJUK72oQvNBfO2zE+gk9mSCqzVyrchqDbwpwv42je/MMCM46Rsfw9eB+2+kGs2qD5W+GiahWbuY2m3JZRww=="},
        {"searchreq/ABC-Def_9", "{\"uid\":\"ABC-Def_9\"}",
         "3BlDm6++hxwRR8xTL0e5bh7xfhtInlKPsyv9VXCOKm/eB08IVVpFfHiDSPy/jdflemmQPCj/ZddLq/lZbyYYaA=="},
    };
    // The digests hold for this cloud ID only.
    enable(QStringLiteral("ABCDE-12345"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The input has just the cloud ID; the call adds the date and the digest, which makes the
        // three fields counted below.
        const qv::HttpHeaders fields =
            sync->prepareHeaderFields(sync->headerFieldsWithCouldIDOnly(), c.path, c.body);
        EXPECT_EQ(fields.value("X-Cloud-Id"), "ABCDE-12345");
        EXPECT_EQ(fields.value("X-API-Date"), "2026-03-01T12:00:00");
        EXPECT_EQ(fields.value("X-API-Digest"), c.digest);
        EXPECT_EQ(fields.size(), 3);
    }
}

TEST_F(SynchronizerTest, ASignedGetGoesWithoutBodyAndPassesTheServersChecks)
{
    enable();
    quint64 status = 0;
    qv::Error error;
    // This call blocks and returns the answer itself. It does not go through the operation queue,
    // so there is nothing to finish().
    const QByteArray data = sync->sendConnectorGetRequestForPath(
        "searchreq/timestamp", sync->headerFieldsWithCouldIDOnly(), &status, &error);
    EXPECT_EQ(status, 200u);
    EXPECT_FALSE(error.isValid());
    EXPECT_FALSE(data.isEmpty());
    const auto requests = server.requests("GET searchreq/timestamp");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].raw.body.isEmpty());
    // With no body there is no content type to declare.
    EXPECT_FALSE(requests[0].raw.headers.contains("Content-Type"));
    EXPECT_FALSE(requests[0].raw.headers.contains("X-API-Version"));
}

TEST_F(SynchronizerTest, AnswersAndErrorsOfTheSendCalls)
{
    enable();
    // Faults on the same route are used up in order, one per request: the first PUT gets the 500,
    // the second the 503, and the third reaches the real handler and gets a 200.
    server.addFault("PUT searchreq/{}", FakeCloudServer::json(500, QJsonObject{{"why", "busy"}}));
    server.addFault("PUT searchreq/{}", FakeCloudServer::text(503, {}));
    const QVariantMap body{{"uid", "S1"}, {"blob", "{}"}, {"ts", "2026-03-01T12:00:00"}};
    struct Case
    {
        const char* name;
        quint64 status;
        bool hasBody;
    };
    for (const Case& c :
         {Case{"500 with body", 500, true}, Case{"503 empty", 503, false}, Case{"200", 200, true}}) {
        SCOPED_TRACE(c.name);
        QVariant answer;
        qv::Error jsonError;
        qv::Error error;
        quint64 status = 0;
        // The answer's raw bytes are returned even for an error status, so a caller can still read
        // the reason in the body of a 500.
        const QByteArray data =
            sync->sendAuthorizedRequestForPath("searchreq/S1", "PUT", sync->headerFieldsWithCouldIDOnly(),
                                               body, &answer, &jsonError, &error, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(!data.isEmpty(), c.hasBody);
        // The two errors are separate. Any status here other than 200 sets the request error, with
        // the status as its code, while the JSON error stays unset even for the empty 503, which
        // merely leaves the answer invalid.
        EXPECT_EQ(error.isValid(), c.status != 200);
        if (error.isValid()) {
            EXPECT_EQ(error.domain(), MVAppEngineConnector::ErrorDomain);
            EXPECT_EQ(error.code(), qint64(c.status));
        }
        EXPECT_FALSE(jsonError.isValid());
        EXPECT_EQ(answer.isValid(), c.hasBody);
    }
    // A refused connection: no answer, the status untouched.
    server.stop();
    // Starts at zero because a call that gets no answer does not write the status; a caller must
    // initialize it and look at the error as well.
    quint64 status = 0;
    qv::Error error;
    EXPECT_TRUE(
        sync->sendConnectorGetRequestForPath("prefs/", sync->headerFieldsWithCouldIDOnly(), &status, &error)
            .isEmpty());
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(error.isValid());
}

TEST_F(SynchronizerTest, DatesOfTheProtocol)
{
    struct Case
    {
        QString text;
        QDateTime expected;
    };
    const QDateTime second(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
    // The fraction has six digits or is missing altogether; two digits are refused, as is a space
    // in place of the "T". Of .789123 only 789 ms remain, since QDateTime counts in milliseconds.
    const std::vector<Case> cases = {
        {"2026-02-03T04:05:06.789123", second.addMSecs(789)},
        {"2026-02-03T04:05:06", second},
        {"2026-02-03T04:05:06.78", QDateTime()},
        {"2026-02-03 04:05:06.000000", QDateTime()},
        {"2026-13-03T04:05:06.000000", QDateTime()},
        {"yesterday", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QDateTime parsed = RZCSynchronizer::dateFromPythonIsoDateTime(c.text);
        EXPECT_EQ(parsed.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(parsed, c.expected);
        }
    }
    // The input is 05:05:06.999 at one hour ahead of UTC. It is converted to UTC and the fraction
    // is cut off, not rounded up to 04:05:07.
    EXPECT_EQ(RZCSynchronizer::timestampStringFromDate(second.addMSecs(999).toOffsetFromUtc(3600)),
              "2026-02-03T04:05:06");
}

TEST_F(SynchronizerTest, PollIntervalsFollowTheDeviceCount)
{
    struct Case
    {
        qint64 devices;
        double poll;
        double readMarks;
    };
    // Only a count of exactly one stretches the intervals, from 120 to 600 seconds for the poll
    // and from 60 to 300 for read marks. Zero is treated like several devices.
    for (const Case& c : {Case{0, 120, 60}, Case{1, 600, 300}, Case{2, 120, 60}, Case{5, 120, 60}}) {
        SCOPED_TRACE(c.devices);
        sync->setRegisteredDeviceCount(c.devices);
        EXPECT_EQ(sync->economizeSynchronization(), c.devices == 1);
        EXPECT_EQ(sync->timestampRetrievalTimeInterval(), c.poll);
        EXPECT_EQ(sync->readItemPushDelayTimeInterval(), c.readMarks);
    }
}

// The three downloads a change of the server's time brings.
const QStringList kChangeDownloads = {"GET searchreq/info", "GET favorite/", "GET readitems/info"};

// Polling needs an enabled synchronizer, so unlike the plain fixture this one enables it for each
// test.
class SynchronizerPollTest : public CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        enable();
    }
    // One poll; true when it ran the three downloads.
    bool pollRanDownloads()
    {
        // The server's counts add up over the whole test, so a poll is judged by the increase.
        const qsizetype before = server.requestCount("GET searchreq/info");
        NoticeRecorder notices(kRZCSynchronizerDidGetTimestampNotification);
        finish(sync->retrieveTimestampFromCloud());
        // finish() covers the poll alone. The downloads are queued as its result, and without this
        // wait the count below could be read too early.
        finishAll();
        const bool ran = server.requestCount("GET searchreq/info") > before;
        // The notice and the downloads go together: one notice when the time changed, none when it
        // did not or when the poll failed.
        EXPECT_EQ(notices.count(), ran ? 1u : 0u);
        return ran;
    }
    QDateTime serverTime = QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
};

TEST_F(SynchronizerPollTest, OnlyAChangeOfMoreThanASecondRunsTheDownloads)
{
    // Has to be in place before the first poll, whose result becomes the time that later polls are
    // compared with.
    server.setChangeTime(kCloudID, serverTime);
    NoticeRecorder timestamps(kRZCSynchronizerDidGetTimestampNotification);
    ASSERT_TRUE(pollRanDownloads()); // the first poll always differs from the distant past
    for (const QString& route : kChangeDownloads) {
        EXPECT_EQ(server.requestCount(route), 1) << route.toStdString();
    }
    ASSERT_EQ(timestamps.count(), 1u);
    EXPECT_EQ(timestamps.last().value("cloudID"), kCloudID);
    EXPECT_EQ(timestamps.last().value("timestamp").toDateTime(), serverTime);
    EXPECT_TRUE(timestamps.allOnMainThread());

    struct Step
    {
        const char* name;
        double offset; // of the server's change time from the time last seen
        std::optional<FakeResponse> fault;
        bool downloads;
    };
    // The difference counts in both directions and must exceed one second. Starting from 08:00:00,
    // the step of 1.5 s moves the last time to 08:00:01.5 and the step of -1.5 s moves it back.
    // The 500 has a readable time in its body, which must be ignored because of the status.
    const std::vector<Step> steps = {
        {"unchanged", 0, std::nullopt, false},
        {"0.5 s", 0.5, std::nullopt, false},
        {"-0.9 s", -0.9, std::nullopt, false},
        {"1.5 s", 1.5, std::nullopt, true},
        {"-1.5 s", -1.5, std::nullopt, true},
        {"500", 10, FakeCloudServer::json(500, QJsonObject{{"ts", "2030-01-01T00:00:00.000000"}}), false},
        {"no answer", 10, FakeResponse::dropped(), false},
        {"unreadable ts", 10, FakeCloudServer::json(200, QJsonObject{{"ts", "soon"}}), false},
        {"not JSON", 10, FakeCloudServer::text(200, "<html>"), false},
        // Failures changed nothing: the same time as before is no change.
        {"after the failures", 0, std::nullopt, false},
    };
    QDateTime last = serverTime;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const QDateTime time = last.addMSecs(qint64(s.offset * 1000));
        // In the failure steps the server's time is also 10 s off, so a poll that somehow got past
        // the fault would show up as a change.
        server.setChangeTime(kCloudID, time);
        if (s.fault)
            server.addFault("GET searchreq/timestamp", *s.fault);
        EXPECT_EQ(pollRanDownloads(), s.downloads);
        if (s.downloads)
            last = time;
        // The last time moves only together with the downloads. A shift of half a second is not
        // stored, so small shifts add up until they pass the second.
        EXPECT_EQ(sync->lastTimestamp(), last);
    }
}

TEST_F(SynchronizerPollTest, TheTimerPollsAtTheIntervalOfTheDeviceCount)
{
    sync->startTimestampTimer();
    EXPECT_TRUE(sync->isTimestampTimerActive());
    // No device count was set, so the interval is 120 s: nothing at 119, and one poll with the
    // next second.
    clock.advance(119);
    finishAll();
    EXPECT_EQ(server.requestCount("GET searchreq/timestamp"), 0);
    clock.advance(1);
    // A poll started by the timer gives the test no operation to wait for, so the test waits for
    // the request to arrive at the server.
    EXPECT_TRUE(server.waitForRequests("GET searchreq/timestamp", 1));
    finishAll();

    sync->setRegisteredDeviceCount(1);
    sync->startTimestampTimer(); // re-armed: the new interval applies at once
    clock.advance(599);
    finishAll();
    EXPECT_EQ(server.requestCount("GET searchreq/timestamp"), 1);
    clock.advance(1);
    EXPECT_TRUE(server.waitForRequests("GET searchreq/timestamp", 2));
    finishAll();

    sync->stopTimestampTimer();
    EXPECT_FALSE(sync->isTimestampTimerActive());
    // Twice the interval of 600 s, so a timer that was still running would have polled.
    clock.advance(1200);
    finishAll();
    EXPECT_EQ(server.requestCount("GET searchreq/timestamp"), 2);
}

TEST_F(SynchronizerTest, StartUpAsksForEverythingAndAnnouncesIt)
{
    NoticeRecorder enabled(kRZCSynchronizerDidEnableNotification);
    sync->enableWithCloudID(kCloudID);
    EXPECT_TRUE(sync->isStartedUp());
    EXPECT_TRUE(sync->isTimestampTimerActive());
    ASSERT_EQ(enabled.count(), 1u);
    // The synchronizer is the sender of the notice, which lets listeners tell instances apart.
    EXPECT_EQ(enabled.notices()[0].object, sync);
    finishAll();
    // Start-up fetches the read items in full through "all". The "info" route belongs to the later
    // polls and must stay unused here.
    for (const char* route : {"GET favorite/", "GET searchreq/info", "GET readitems/all"}) {
        EXPECT_EQ(server.requestCount(route), 1) << route;
    }
    EXPECT_EQ(server.requestCount("GET readitems/info"), 0);
}

TEST_F(SynchronizerTest, GoingOfflineCancelsAndStopsTheTimerAndOnlinePollsAtOnce)
{
    sync->enableWithCloudID(kCloudID);
    finishAll();
    // Holds the download in the queue, so that it is still waiting when the connection goes away.
    sync->operationQueue().setSuspended(true);
    sync->retrieveAllSearchRequestsFromCloud();
    sync->setWeAreOnline(false);
    EXPECT_FALSE(sync->isTimestampTimerActive());
    // The queue must run again for the zero below to mean anything: the download was cancelled,
    // not just held back.
    sync->operationQueue().setSuspended(false);
    finishAll();
    EXPECT_EQ(server.requestCount("GET searchreq/"), 0);

    sync->setWeAreOnline(true);
    EXPECT_TRUE(sync->isTimestampTimerActive());
    finishAll();
    // The clock has not moved, so this poll comes from going online and not from the timer.
    EXPECT_EQ(server.requestCount("GET searchreq/timestamp"), 1);
}

// ---- the cloud ID's sources ----

TEST_F(SynchronizerTest, AStoredCloudIDEnablesAndBecomesTheLocalOne)
{
    store->setString(QStringLiteral("STORED-ID-1"), "cloudID");
    // With a valid ID in the store there is no wait; it is taken at once and copied to the local
    // preferences.
    sync->iCloudBecameAvailable({});
    EXPECT_TRUE(sync->enabled());
    EXPECT_EQ(sync->usedCloudID(), "STORED-ID-1");
    EXPECT_EQ(RZCPreferencesManager::sharedInstance()->localCloudID(), "STORED-ID-1");
    finishAll();
}

TEST_F(SynchronizerTest, WithoutAStoredCloudIDOneIsMadeAfter30Seconds)
{
    struct Case
    {
        const char* name;
        QString stored;
    };
    // A stored ID that breaks the rule is treated like a missing one, apart from the log line.
    for (const Case& c : {Case{"absent", QString()}, Case{"breaking the rule", "ab cd!"}}) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<RZCSynchronizer>();
        fresh->setKeyValueStore(store);
        // Written in each pass, because the first pass leaves the ID it made in the shared store.
        store->setString(c.stored, "cloudID");
        std::string log = loggedBy([&] { fresh->iCloudBecameAvailable({}); });
        EXPECT_FALSE(fresh->enabled());
        if (!c.stored.isEmpty()) {
            EXPECT_NE(log.find("breaks the cloud-ID rule"), std::string::npos);
        }
        // The wait gives an ID from another computer time to arrive. Still disabled after 29 s,
        // the synchronizer makes its own with the next second.
        clock.advance(29);
        EXPECT_FALSE(fresh->enabled());
        clock.advance(1);
        EXPECT_TRUE(fresh->enabled());
        const QString made = fresh->usedCloudID();
        // 36 characters lie well within the permitted 5 to 99.
        EXPECT_EQ(made.size(), 36);
        EXPECT_TRUE(RZCSynchronizer::isValidCloudID(made));
        EXPECT_EQ(made, made.toUpper());
        // The new ID goes to both places: the store, and the local preferences for use without the
        // store.
        EXPECT_EQ(store->stringForKey("cloudID"), made);
        EXPECT_EQ(RZCPreferencesManager::sharedInstance()->localCloudID(), made);
        fresh->operationQueue().waitUntilAllOperationsAreFinished();
        // Going offline stops this object's timer, so moving the clock in the next pass does not
        // make it poll.
        fresh->setWeAreOnline(false);
    }
}

TEST_F(SynchronizerTest, AnIDArrivingFromAnotherComputerWinsOverMakingOne)
{
    // The store is still empty, so this starts the 30-second wait.
    sync->iCloudBecameAvailable({});
    store->setString(QStringLiteral("FROM-ELSEWHERE"), "cloudID");
    sync->handleUbiquitousKeyValueStoreDidChangeExternallyNotification({});
    EXPECT_EQ(sync->usedCloudID(), "FROM-ELSEWHERE");
    // Goes past the end of the wait. If making an ID were still pending, it would now replace the
    // one that arrived, both in use and in the store.
    clock.advance(31);
    EXPECT_EQ(sync->usedCloudID(), "FROM-ELSEWHERE");
    EXPECT_EQ(store->stringForKey("cloudID"), "FROM-ELSEWHERE");
    finishAll();
}

TEST_F(SynchronizerTest, WithoutTheStoreTheLocalCloudIDIsUsedOrMade)
{
    const auto prefs = RZCPreferencesManager::sharedInstance();
    prefs->setLocalCloudID(QStringLiteral("LOCAL-ID-77"));
    // Without the store there is nothing to wait for, so the local ID is used without moving the
    // clock.
    sync->iCloudDidNotBecameAvailable({});
    EXPECT_EQ(sync->usedCloudID(), "LOCAL-ID-77");
    finishAll();

    // An empty local ID and one that breaks the rule, here by its space, both lead to a new ID at
    // once, which is written back to the preferences.
    for (const QString& local : {QString(), QStringLiteral("no good")}) {
        SCOPED_TRACE(local.toStdString());
        prefs->setLocalCloudID(local);
        auto fresh = std::make_shared<RZCSynchronizer>();
        fresh->iCloudDidNotBecameAvailable({});
        EXPECT_EQ(fresh->usedCloudID().size(), 36);
        EXPECT_EQ(prefs->localCloudID(), fresh->usedCloudID());
        fresh->setWeAreOnline(false);
    }
}

} // namespace
