/*
 * Runs a release controller against a fake HTTP server on loopback and checks what its delegate
 * hears. A test registers a response for a path, then a fixture helper builds a controller, starts
 * the fetch and turns the event loop until one of the two callbacks arrives. The recorded outcome
 * is returned by value, so results are read after the controller has gone. The cases cover
 * compressed bodies, failures, refused addresses, early destruction and the size limit.
 */
#include "support/UpdaterTestSupport.h"

#include <updater/MVUpdaterReleaseController.h>

#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>

#include <gtest/gtest.h>

using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

namespace {

// Counts the callbacks instead of keeping a flag, so that a second one shows up. The releases are
// taken inside the callback because the controller does not outlive fetch().
struct Outcome : MVUpdaterReleaseControllerDelegate
{
    int finished = 0, failed = 0;
    qv::Error error;
    QList<MVUpdaterReleasePtr> releases;
    void releaseControllerDidFinishLoading(MVUpdaterReleaseController* c) override
    {
        ++finished;
        releases = c->releases();
    }
    void releaseControllerDidFailToLoadWithError(MVUpdaterReleaseController*, const qv::Error& e) override
    {
        ++failed;
        error = e;
    }
    bool done() const { return finished + failed > 0; }
};

class FeedFetchTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a server that
    // did not start.
    void SetUp() override { ASSERT_TRUE(server.start()); }

    Outcome fetch(const QUrl& url)
    {
        // Declared before the controller and therefore destroyed after it: the delegate pointer
        // stays good for the controller's whole life.
        Outcome outcome;
        MVUpdaterReleaseController controller;
        controller.setDelegate(&outcome);
        controller.fetchReleasesFromURL(url, false);
        EXPECT_TRUE(qv::test::waitFor([&] { return outcome.done(); }, 10000));
        // One callback in total: a success followed by a failure would add up to 2.
        EXPECT_EQ(outcome.finished + outcome.failed, 1);
        return outcome;
    }
    Outcome fetch(const FakeResponse& response)
    {
        // The response is registered under the bare path while the request carries a query. The
        // loops below call this repeatedly and rely on the newest response for the path being
        // served.
        server.on("GET", "/feed", response);
        return fetch(server.url(QStringLiteral("/feed?GZIP=1")));
    }

    FakeHttpServer server;
    // In each pair the first value is read back as versionString and the second as bundleVersion.
    const QByteArray twoReleases = qv::test::feed(
        {{QStringLiteral("2.2"), QStringLiteral("350")}, {QStringLiteral("2.3"), QStringLiteral("360")}});
};

} // namespace

TEST_F(FeedFetchTest, PlainAndCompressedFeedsReadAlike)
{
    // All three bodies go out labelled as gzip, the plain one too, so the content has to decide
    // how many times to inflate: 0, 1 or 2.
    const std::pair<const char*, QByteArray> bodies[] = {
        {"plain", twoReleases},
        {"gzip once", qv::test::gzip(twoReleases)},
        {"gzip twice", qv::test::gzip(qv::test::gzip(twoReleases))},
    };
    for (const auto& [name, body] : bodies) {
        SCOPED_TRACE(name);
        const Outcome o = fetch(FakeResponse::text(200, body, "application/x-gzip"));
        ASSERT_EQ(o.finished, 1);
        // Fatal, because the lines below index into the list.
        ASSERT_EQ(o.releases.size(), 2);
        EXPECT_EQ(o.releases[0]->versionString, QStringLiteral("2.2"));
        EXPECT_EQ(o.releases[1]->bundleVersion, QStringLiteral("360"));
    }
    EXPECT_EQ(server.lastRequest().query, QByteArray("GZIP=1"));
}

TEST_F(FeedFetchTest, FailuresReachTheDelegateWithTheirError)
{
    struct Row
    {
        const char* name;
        FakeResponse response;
        QString description; // empty: any
        // False for the empty body alone: that fetch fails, yet hands over an error that is not
        // valid.
        bool errorExpected;
    };
    // Cut just before the closing tag, so both release elements are still whole.
    const QByteArray malformed = twoReleases.left(twoReleases.indexOf("</Releases>"));
    // The 404 and 500 rows carry a good feed, which shows that the status decides and not the
    // body.
    const Row rows[] = {
        {"empty body", FakeResponse::text(200, ""), QString(), false},
        {"inflates to nothing", FakeResponse::text(200, qv::test::gzip("")),
         QStringLiteral("Could not uncompress data."), true},
        {"broken gzip", FakeResponse::text(200, QByteArray("\x1f\x8b\x08", 3) + "garbage"),
         QStringLiteral("Could not uncompress data."), true},
        {"no release", FakeResponse::text(200, "<Feed><Releases/></Feed>"),
         QStringLiteral("Got no releases from update feed."), true},
        {"not found", FakeResponse::text(404, twoReleases), QString(), true},
        {"server error", FakeResponse::text(500, twoReleases), QString(), true},
        {"dropped", FakeResponse::dropped(), QString(), true},
        {"truncated", FakeResponse::truncated(twoReleases, 40), QString(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome o = fetch(row.response);
        EXPECT_EQ(o.failed, 1);
        EXPECT_EQ(o.error.isValid(), row.errorExpected);
        if (!row.description.isEmpty()) {
            EXPECT_EQ(o.error.localizedDescription(), row.description);
            EXPECT_EQ(o.error.domain(), QStringLiteral("com.tessarine.error.mvkit"));
        }
    }
    // Malformed after two releases: the two are kept.
    const Outcome partial = fetch(FakeResponse::text(200, malformed));
    ASSERT_EQ(partial.finished, 1);
    EXPECT_EQ(partial.releases.size(), 2);
}

TEST_F(FeedFetchTest, OnlyHttpsOrLoopbackIsSpoken)
{
    const Outcome plain = fetch(QUrl(QStringLiteral("http://feed.example.invalid/feed")));
    EXPECT_EQ(plain.failed, 1);
    // The host name can never resolve, so the code tells a refusal from a failed lookup.
    EXPECT_EQ(plain.error.code(), qv::http::UnsupportedURL);

    // A redirect away from loopback to plain http is refused before it is followed.
    server.on("GET", "/moved", FakeResponse::redirect(302, "http://feed.example.invalid/feed"));
    const Outcome moved = fetch(server.url(QStringLiteral("/moved")));
    EXPECT_EQ(moved.failed, 1);
    EXPECT_EQ(moved.error.code(), qv::http::UnsupportedURL);

    // A relative target stays on loopback and is followed.
    server.on("GET", "/here", FakeResponse::redirect(301, "/feed"));
    server.on("GET", "/feed", FakeResponse::text(200, twoReleases));
    EXPECT_EQ(fetch(server.url(QStringLiteral("/here"))).finished, 1);
}

TEST_F(FeedFetchTest, ADestroyedControllerHearsNothing)
{
    server.on("GET", "/feed", FakeResponse::text(200, twoReleases).delayed(300));
    Outcome outcome;
    {
        MVUpdaterReleaseController controller;
        controller.setDelegate(&outcome);
        controller.fetchReleasesFromURL(server.url(QStringLiteral("/feed")), true);
        // The request must have reached the server before the controller goes, otherwise there
        // would be no reply to ignore.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // 700 outlasts the 300 by which the reply is delayed, so a late callback would land in this
    // window.
    qv::test::processEventsFor(700);
    EXPECT_FALSE(outcome.done());
}

TEST_F(FeedFetchTest, AFeedInflatesNoFurtherThanItsLimit)
{
    // A few hundred bytes that inflate, twice, to 64 MiB of zeros; and a feed
    // padded to just the limit.
    const QByteArray bomb = qv::test::gzip(qv::test::gzip(QByteArray(64 << 20, '\0')));
    // One pass of gzip shrinks zeros about a thousandfold, to some 64 KiB; the second pass is what
    // brings them under 4096 bytes.
    ASSERT_LT(bomb.size(), 4 << 10);
    QByteArray padded = twoReleases;
    // Adds limit minus current size in spaces: a feed of 600 bytes would get limit - 600 of them
    // and end at exactly the limit.
    padded.insert(padded.indexOf("<Releases>"),
                  QByteArray(MVUpdaterReleaseController::kMaxFeedSize - twoReleases.size(), ' '));
    ASSERT_EQ(padded.size(), MVUpdaterReleaseController::kMaxFeedSize);

    const Outcome big = fetch(FakeResponse::text(200, bomb, "application/x-gzip"));
    EXPECT_EQ(big.failed, 1);
    EXPECT_EQ(big.error.domain(), qv::http::ErrorDomain);
    EXPECT_EQ(big.error.code(), MVUpdaterReleaseController::kFeedTooLargeError);
    EXPECT_EQ(big.error.localizedDescription(),
              QStringLiteral("The feed is larger than 16 MB when uncompressed."));

    const Outcome fits = fetch(FakeResponse::text(200, qv::test::gzip(padded), "application/x-gzip"));
    // A feed of exactly the limit passes, so the bound is inclusive.
    ASSERT_EQ(fits.finished, 1);
    EXPECT_EQ(fits.releases.size(), 2);
}
