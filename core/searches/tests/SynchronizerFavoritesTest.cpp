// Favourites in the cloud against the fake cloud server.
#include "CloudTestSupport.h"

#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

using namespace cloudtest;
using qv::test::CloudDataSet;
using qv::test::FakeCloudServer;
using qv::test::FakeResponse;

namespace {

// The fixture calls enable() after the base set-up, so a test body can queue work straight away.
// Uploads build their records with favorites() and read the request bodies back through
// bulkSizes(). Downloads put records on the fake server with seed() and check the posted notice.
class SynchronizerFavoritesTest : public CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        enable();
    }

    // Keys count up from 100000, so 250 records carry 100000 to 100249 without a repeat. The tests
    // compare the size of the server's keyed map, and a duplicate key would lower it.
    static QList<RZCSynchablePtr> favorites(int count)
    {
        QList<RZCSynchablePtr> out;
        for (int i = 0; i < count; ++i)
            out.append(std::make_shared<RZCSynchable>(QStringLiteral("%1").arg(100000 + i), qv::now(), false,
                                                      QVariantMap{{"stage", "Active"}, {"meb", false}}));
        return out;
    }
    void seed(int count)
    {
        server.editDataSet(kCloudID, [&](CloudDataSet& data) {
            for (int i = 0; i < count; ++i) {
                // Padding to four digits turns 42 into "K0042", the key that the paging test looks
                // up.
                const QString key = QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0'));
                data.favorites.insert(key, QJsonObject{{"storagekey", key},
                                                       {"uid", key},
                                                       {"ts", "2026-02-01T10:00:00.000000"},
                                                       {"stage", "Won"}});
            }
        });
    }
    // The keys of each bulk request, in order.
    std::vector<int> bulkSizes() const
    {
        std::vector<int> sizes;
        // The body of a bulk request is a bare JSON array of records, so its length is the size of
        // the chunk.
        for (const auto& request : server.requests("PUT favorite/bulk"))
            sizes.push_back(int(request.json.toArray().size()));
        return sizes;
    }
};

TEST_F(SynchronizerFavoritesTest, UploadsGoInChunksOf100)
{
    EXPECT_TRUE(sync->bulkTransferFavoritesToCloud(favorites(250)));
    // The return value says that work was accepted, not that it succeeded, so the server may be
    // inspected only after the queue has drained.
    finishAll();
    EXPECT_EQ(bulkSizes(), (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(server.dataSet(kCloudID).favorites.size(), 250);
}

TEST_F(SynchronizerFavoritesTest, AFailingChunkLeavesTheRestUnsent)
{
    struct Case
    {
        const char* name;
        FakeResponse answer;
        // Whether one of the two log messages looked for below must appear. A 409 stops the upload
        // like the other answers but has to stay silent.
        bool logged;
    };
    const std::vector<Case> cases = {
        {"500", FakeCloudServer::json(500, QJsonObject{}), true},
        {"409", FakeCloudServer::json(409, QJsonObject{}), false},
        {"not JSON", FakeCloudServer::text(200, "fine"), true},
        {"empty", FakeCloudServer::text(200, {}), true},
        {"dropped", FakeResponse::dropped(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same keys are uploaded in each round. Records left from the round before would make
        // the count of 100 below hold even if nothing new had been stored.
        server.editDataSet(kCloudID, [](CloudDataSet& data) { data.favorites.clear(); });
        const qsizetype before = server.requestCount("PUT favorite/bulk");
        // The last two arguments are how many requests get the answer and how many pass untouched
        // first. With 1 and 1 the first chunk is stored and the second fails.
        server.addFault("PUT favorite/bulk", c.answer, 1, 1); // the second chunk
        const std::string log = loggedBy([&] {
            EXPECT_TRUE(sync->bulkTransferFavoritesToCloud(favorites(250)));
            finishAll();
        });
        // Two more requests means that the failed chunk is not sent again and that the last 50
        // records never leave. What the first chunk stored stays, hence 100 favourites on the
        // server.
        EXPECT_EQ(server.requestCount("PUT favorite/bulk"), before + 2);
        EXPECT_EQ(server.dataSet(kCloudID).favorites.size(), 100);
        // Comparing with the flag checks both directions: a missing message fails the noisy cases,
        // and an unexpected one fails the 409 case.
        EXPECT_EQ(log.find("putting favorite synchable") != std::string::npos ||
                      log.find("bulk-PUT") != std::string::npos,
                  c.logged)
            << log;
    }
}

TEST_F(SynchronizerFavoritesTest, TheUploadedRecords)
{
    const QDateTime ends(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    auto timed = std::make_shared<RZCSynchable>(QStringLiteral("123456"), qv::now(), false,
                                                QVariantMap{{"stage", "Won"},
                                                            {"expire", ends},
                                                            {"ebayname", "buyer1"},
                                                            {"meb", true},
                                                            {"title", "A lamp"},
                                                            {"hasTransaction", true}});
    // No timestamp is set here, which the upload of a favourite accepts; the checks on the second
    // record show what is sent in its place.
    auto untimed = std::make_shared<RZCSynchable>();
    untimed->setKey(QStringLiteral("999-1"));
    untimed->setIsDeleted(true);
    EXPECT_TRUE(sync->bulkTransferFavoritesToCloud({timed, untimed}));
    finishAll();
    ASSERT_EQ(server.requestCount("PUT favorite/bulk"), 1);
    EXPECT_EQ(sync->operationQueue().operationCount(), 0);
    const QJsonArray records = server.requests("PUT favorite/bulk")[0].json.toArray();
    ASSERT_EQ(records.size(), 2);
    const QJsonObject first = records[0].toObject();
    // Comparing the whole object also catches a field too many. The dates are written in UTC
    // without a fraction or a zone suffix, and "ts" is the frozen test time that qv::now() gave
    // the record.
    EXPECT_EQ(first, (QJsonObject{{"storagekey", "123456"},
                                  {"uid", "123456"},
                                  {"deld", false},
                                  {"ts", "2026-03-01T12:00:00"},
                                  {"expire", "2026-03-04T05:06:07"},
                                  {"stage", "Won"},
                                  {"ebayname", "buyer1"},
                                  {"meb", true},
                                  {"title", "A lamp"},
                                  {"hasTransaction", true}}));
    const QJsonObject second = records[1].toObject();
    // A record without a timestamp is sent as the distant past rather than as the current time.
    EXPECT_EQ(second.value("ts").toString(), RZCSynchronizer::timestampStringFromDate(RZCDistantPast()));
    EXPECT_EQ(second.value("deld"), QJsonValue(true));
    // A value that the record lacks is left out instead of being sent as null. The time travels as
    // "ts", so the local name "timestamp" must not appear beside it.
    EXPECT_FALSE(second.contains("expire"));
    EXPECT_FALSE(second.contains("timestamp"));
}

TEST_F(SynchronizerFavoritesTest, NothingToUploadOrANullRecord)
{
    EXPECT_FALSE(sync->bulkTransferFavoritesToCloud({}));
    // The null record is caught in the call itself, on the caller's thread. The empty queue
    // afterwards shows that nothing was added before the check.
    EXPECT_THROW(sync->bulkTransferFavoritesToCloud({nullptr}), qv::AssertionFailure);
    EXPECT_EQ(sync->operationQueue().operationCount(), 0);
}

TEST_F(SynchronizerFavoritesTest, TheDownloadGathersEveryPage)
{
    seed(250);
    server.setPageSize(100);
    NoticeRecorder got(kRZCSynchronizerDidGetFavoritesNotification);
    finish(sync->retrieveFavoritesFromCloud());
    // Three pages lead to one notice, posted once the last page is in, so observers do not see a
    // partial map.
    ASSERT_EQ(got.count(), 1u);
    EXPECT_TRUE(got.allOnMainThread());
    EXPECT_EQ(got.last().value("cloudID"), kCloudID);
    const QVariantMap favorites = got.last().value("favorites").toMap();
    EXPECT_EQ(favorites.size(), 250);
    const auto pages = server.requests("GET favorite/");
    ASSERT_EQ(pages.size(), 3);
    // The first request already carries a cursor, "0"; later ones use what the server handed out.
    EXPECT_EQ(pages[0].cursor, "0");
    const QVariantMap record = favorites.value("K0042").toMap();
    // The server's "ts" text arrives as a date under "timestamp", and the original field is
    // removed. The fraction ".000000" must not stop the parsing.
    EXPECT_EQ(record.value("timestamp").toDateTime(), QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(record.contains("ts"));
    EXPECT_EQ(record.value("stage"), "Won");
}

TEST_F(SynchronizerFavoritesTest, RecordsOfAPage)
{
    // Two pages by hand: the second repeats a key and must win.
    server.setCursorMaker([](int) { return QStringLiteral("a+b/c=="); });
    server.addRoute("GET", "favorite/", true, [](qv::test::CloudCall& call) {
        // Of the five entries, A is complete, the second has a "uid" but no "storagekey", B has an
        // unreadable "ts", C has an unreadable "expire", and 5 is no object. A bad entry must not
        // cost the rest of the page.
        if (call.request.cursor == QLatin1String("0"))
            return FakeCloudServer::json(
                200,
                QJsonObject{
                    {"favorites",
                     QJsonArray{
                         QJsonObject{{"storagekey", "A"}, {"stage", "Active"}, {"ts", "2026-02-01T10:00:00"}},
                         QJsonObject{{"uid", "NO-KEY"}, {"stage", "Active"}},
                         QJsonObject{
                             {"storagekey", "B"}, {"ts", "never"}, {"expire", "2026-02-05T00:00:00.000000"}},
                         QJsonObject{{"storagekey", "C"}, {"expire", "whenever"}}, 5}},
                    {"cursor", "a+b/c=="}});
        // The cursor holds a plus sign, a slash and equals signs, which a URL can change if they
        // are not escaped. This answer has no "cursor" field, and that ends the download.
        if (call.request.cursor == QLatin1String("a+b/c=="))
            return FakeCloudServer::json(
                200,
                QJsonObject{{"favorites", QJsonArray{QJsonObject{{"storagekey", "A"}, {"stage", "Won"}}}}});
        return call.reject(QStringLiteral("cursor did not arrive intact: ") + call.request.cursor);
    });
    NoticeRecorder got(kRZCSynchronizerDidGetFavoritesNotification);
    finish(sync->retrieveFavoritesFromCloud());
    ASSERT_EQ(got.count(), 1u);
    const QVariantMap favorites = got.last().value("favorites").toMap();
    EXPECT_EQ(favorites.keys(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(favorites.value("A").toMap().value("stage"), "Won");
    // The later A has no "ts". Getting the distant past, and not the time from the first page,
    // shows that the record was replaced whole and not merged.
    EXPECT_EQ(favorites.value("A").toMap().value("timestamp").toDateTime(), RZCDistantPast());
    EXPECT_EQ(favorites.value("B").toMap().value("timestamp").toDateTime(), RZCDistantPast());
    EXPECT_EQ(favorites.value("B").toMap().value("expire").toDateTime(),
              QDateTime(QDate(2026, 2, 5), QTime(0, 0), Qt::UTC));
    // An unreadable "expire" costs C that one field, not its place in the result.
    EXPECT_FALSE(favorites.value("C").toMap().contains("expire"));
    EXPECT_EQ(server.requests("GET favorite/").size(), 2);
}

TEST_F(SynchronizerFavoritesTest, RetriesAPageThreeTimesAndPostsOnlyAComplete)
{
    seed(150);
    server.setPageSize(100);
    struct Case
    {
        const char* name;
        int failures;        // of the second page, in a row
        FakeResponse answer; // its failing answer
        bool posted;
        size_t sleeps;
    };
    const std::vector<Case> cases = {
        {"two 500s", 2, FakeCloudServer::json(500, QJsonObject{}), true, 2},
        {"three 500s", 3, FakeCloudServer::json(500, QJsonObject{}), true, 3},
        {"four 500s", 4, FakeCloudServer::json(500, QJsonObject{}), false, 3},
        {"dropped four times", 4, FakeResponse::dropped(), false, 3},
        {"an array", 1, FakeCloudServer::json(200, QJsonArray{}), false, 0},
        {"not JSON", 1, FakeCloudServer::text(200, "<html>"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The list of pauses is shared through the fixture and guarded by this mutex; it is
            // emptied so that the count belongs to this case alone.
            std::lock_guard lock(sleepMutex);
            sleeps.clear();
        }
        NoticeRecorder got(kRZCSynchronizerDidGetFavoritesNotification);
        const qsizetype before = server.requestCount("GET favorite/");
        server.addFault("GET favorite/", c.answer, c.failures, 1);
        finish(sync->retrieveFavoritesFromCloud());
        server.clearFaults();
        // A bad status or a dropped connection is worth another attempt. A 200 with an unusable
        // body is final at once, so those cases expect no pause.
        const bool retried = c.answer.status != 200 || c.answer.fault != FakeResponse::Fault::None;
        // One request for the first page, then the failed attempts, of which there can be four,
        // then the good second page if it is reached. Two 500s give 1 + 2 + 1 = 4 requests, four
        // give 1 + 4 + 0 = 5, and the array gives 1 + 1 + 0 = 2.
        EXPECT_EQ(server.requestCount("GET favorite/") - before,
                  1 + qMin(c.failures, retried ? 4 : 1) + (c.posted ? 1 : 0));
        ASSERT_EQ(got.count(), c.posted ? 1u : 0u);
        if (c.posted) {
            EXPECT_EQ(got.last().value("favorites").toMap().size(), 150);
        }
        const std::vector<double> delays = recordedSleeps();
        EXPECT_EQ(delays.size(), c.sleeps);
        for (double d : delays) {
            EXPECT_GE(d, 1.0);
            EXPECT_LE(d, 1.9);
            // A pause is a whole number of tenths of a second between 1.0 and 1.9, so ten times
            // the value must be an integer up to rounding error.
            EXPECT_NEAR(d * 10, std::round(d * 10), 1e-9);
        }
    }
}

TEST_F(SynchronizerFavoritesTest, AnEmptyDataSetPostsAnEmptyResult)
{
    NoticeRecorder got(kRZCSynchronizerDidGetFavoritesNotification);
    finish(sync->retrieveFavoritesFromCloud());
    ASSERT_EQ(got.count(), 1u);
    EXPECT_TRUE(got.last().value("favorites").toMap().isEmpty());
    // A missing entry would also convert to an empty map, so its presence is checked separately.
    EXPECT_TRUE(got.last().contains("favorites"));
}

} // namespace
