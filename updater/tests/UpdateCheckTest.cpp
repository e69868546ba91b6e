/*
 * Tests the update check from the choice of a release up to what the user sees. MVUpdaterChoice is
 * tested alone on lists of releases; the fixture then runs an MVUpdater against a local HTTP
 * server, with alerts, beeps and opened addresses recorded. A test sets up the feed, starts a
 * check, lets waitIdle run until it is over, and then looks at alerts, requests and stored
 * preferences. The bundle and the preferences are reached through static calls, so each test
 * depends on what SetUp put there. The last test checks the folder rules without an updater.
 */
#include "support/UpdaterTestSupport.h"

#include <updater/MVUpdater.h>
#include <updater/MVUpdaterChoice.h>
#include <updater/MVUpdaterPreferencesManager.h>
#include <updater/fileops/MVApplicationFolder.h>

#include <MVKit/MVBundle.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>
#include <testing/TestClock.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using qv::test::FakeHttpServer;
using qv::test::FakeResponse;
using qv::test::FeedRelease;
using Kind = MVUpdaterChoice::Kind;

namespace {

// Without a minimum system the version stays at its default, which the rows below treat as
// fitting.
MVUpdaterReleasePtr rel(const char* version, const char* build, MVOperatingSystemVersion minSystem = {})
{
    auto r = std::make_shared<MVUpdaterRelease>();
    r->versionString = QString::fromLatin1(version);
    r->bundleVersion = QString::fromLatin1(build);
    r->minSystemVersion = minSystem;
    return r;
}

} // namespace

TEST(UpdateChoice, TheWalkOverTheSortedReleases)
{
    MVUpdaterRelease running;
    running.versionString = QStringLiteral("2.1");
    running.bundleVersion = QStringLiteral("345");
    // The releases' minimum versions are held against this value: 12.0.0 fits, while 12.1.0 and
    // 13.0.0 are too new.
    running.minSystemVersion = {12, 0, 0};

    struct Row
    {
        const char* name;
        QList<MVUpdaterReleasePtr> releases;
        // True for a check the user asked for, which disregards the skipped version.
        bool verbose;
        QString skipped;
        Kind kind;
        const char* chosen; // version of the last candidate, "" for none
    };
    // Lists run from newest to oldest and the walk takes the first release that fits: 3.0 needs
    // 13.0.0 and is passed over, 2.2 needs 12.0.0 and is taken. Builds then decide, not version
    // texts: 2.1.1 with build 345 is no newer than the running 345. A release may be set even when
    // the kind is UpToDate, as with 3.0 where none fits, so callers must look at the kind first.
    const Row rows[] = {
        {"newer release", {rel("2.2", "350")}, false, {}, Kind::Newer, "2.2"},
        {"skipped in background", {rel("2.2", "350")}, false, QStringLiteral("2.2"), Kind::Skipped, "2.2"},
        {"skipped but the user asks", {rel("2.2", "350")}, true, QStringLiteral("2.2"), Kind::Newer, "2.2"},
        {"skip of another version", {rel("2.2", "350")}, false, QStringLiteral("2.1.9"), Kind::Newer, "2.2"},
        {"too new for this system: next older",
         {rel("3.0", "400", {13, 0, 0}), rel("2.2", "350", {12, 0, 0})},
         true,
         {},
         Kind::Newer,
         "2.2"},
        {"none fits this system", {rel("3.0", "400", {13, 0, 0})}, true, {}, Kind::UpToDate, "3.0"},
        {"next older is not newer",
         {rel("3.0", "400", {12, 1, 0}), rel("2.0", "300")},
         true,
         {},
         Kind::UpToDate,
         "2.0"},
        {"equal build, other version", {rel("2.1.1", "345")}, true, {}, Kind::UpToDate, "2.1.1"},
        {"older build", {rel("2.0", "300")}, true, {}, Kind::UpToDate, "2.0"},
        {"no version text is passed over", {rel("", "500"), rel("2.2", "350")}, true, {}, Kind::Newer, "2.2"},
        {"empty feed", {}, true, {}, Kind::UpToDate, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MVUpdaterChoice c = MVUpdaterChoice::choose(row.releases, running, row.verbose, row.skipped);
        EXPECT_EQ(c.kind, row.kind);
        // With no release the left side is a null QString, which compares equal to an empty one,
        // so the empty feed needs no case of its own.
        EXPECT_EQ(c.release ? c.release->versionString : QString(), QString::fromLatin1(row.chosen));
    }
}

namespace {

// A check against the fake feed, with a running Quorvane 2.1 (345) in an
// application folder that can be replaced in place.
class UpdateCheckTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        // The server must run before its address is stored below. A failed ASSERT here ends SetUp,
        // and the test body is then not run.
        ASSERT_TRUE(server.start());
        // This hands over the address of a fixture member, so TearDown has to reset it while that
        // member still exists.
        MVUpdaterPreferencesManager::setBundle(&bundle);
        qv::UserDefaults::standard().setString(server.url(QStringLiteral("/feed")).toString(),
                                               MVUpdaterPreferencesManager::kUpdateURL);
        // A signed folder counts as replaceable, so the ordinary update path is open; the test for
        // packaged copies puts /usr here instead.
        updater.environment().applicationFolder = qv::test::makeAppFolder(appRoot.path());
        updater.environment().beep = [this] { ++beeps; };
        // Stands in for the desktop's browser: the address is noted, and true reports it as
        // opened.
        updater.environment().openURL = [this](const QUrl& u) {
            opened << u;
            return true;
        };
    }
    void TearDown() override { MVUpdaterPreferencesManager::setBundle(nullptr); }

    // A delay keeps the check in progress long enough for a test to make a second request
    // meanwhile.
    void serve(const QList<FeedRelease>& releases, int delayMs = 0)
    {
        server.on("GET", "/feed", FakeResponse::text(200, qv::test::feed(releases)).delayed(delayMs));
    }
    // Gives up after 10 seconds and returns false, hence the ASSERT at the callers. When no check
    // is running the condition holds from the start, so it can also follow a call that was meant
    // to do nothing.
    bool waitIdle()
    {
        return qv::test::waitFor([this] { return !updater.updateInProgress(); }, 10000);
    }

    // There is no MVUpdaterURL entry here, so the feed address comes from the user defaults
    // written in SetUp.
    MVBundle bundle{{{QStringLiteral("CFBundleName"), QStringLiteral("Quorvane")},
                     {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                     {QStringLiteral("CFBundleVersion"), QStringLiteral("345")}}};
    // Members are destroyed in reverse order, so the server, the alert recorder and the folder
    // outlive the updater declared after them.
    FakeHttpServer server;
    qv::test::AlertRecorder alerts;
    QTemporaryDir appRoot;
    MVUpdater updater;
    int beeps = 0;
    QList<QUrl> opened;
};

} // namespace

TEST_F(UpdateCheckTest, AUserCheckWithNothingNewerSaysSo)
{
    serve({{QStringLiteral("2.1"), QStringLiteral("345")}});
    updater.checkForUpdates();
    // The call returns before the answer has arrived; the check is already marked as running, and
    // the alert comes later.
    EXPECT_TRUE(updater.updateInProgress());
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].messageText, QStringLiteral("Your Version of Quorvane is up to date."));
    EXPECT_EQ(alerts.panels[0].informativeText,
              QStringLiteral("Quorvane 2.1 (345) is currently the newest version available."));
    EXPECT_EQ(alerts.panels[0].buttonTitles, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(alerts.panels[0].alertStyle, MVInformationalAlertStyle);

    // The version and build travel as "2.1 (345)", with the space and brackets percent-encoded as
    // %20, %28 and %29. Only the start of the query is compared, so further parameters may follow.
    const QByteArray query = server.lastRequest().query;
    EXPECT_TRUE(
        query.startsWith("GZIP=1&APPLICATION=Quorvane&APP_VERSION=2.1%20%28345%29&APP_BUNDLE_VERSION=345"))
        << query.constData();
}

TEST_F(UpdateCheckTest, FailuresSpeakOnlyToAUserCheck)
{
    // The same 503 answer serves both checks, so what differs between them is who asked.
    server.on("GET", "/feed", FakeResponse::text(503, "busy"));
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(alerts.panels.isEmpty());

    updater.checkForUpdates();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].messageText, QStringLiteral("Update Error"));
    EXPECT_EQ(alerts.panels[0].informativeText,
              QStringLiteral(
                  "An error occurred while downloading the update information. Please try again later."));
    EXPECT_EQ(alerts.panels[0].buttonTitles, QStringList{QStringLiteral("Cancel")});

    // No feed address: the same, without a request.
    qv::UserDefaults::standard().removeObjectForKey(MVUpdaterPreferencesManager::kUpdateURL);
    // Forgets the two earlier requests, so the zero below speaks for this call alone.
    server.clearRequests();
    updater.checkForUpdates();
    // Nothing is started without an address, so there is nothing to wait for: the second alert has
    // been recorded by the time the call returns.
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_EQ(alerts.panels.size(), 2);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpdateCheckTest, ASkippedVersionSilencesOnlyBackgroundChecks)
{
    serve({{QStringLiteral("2.2"), QStringLiteral("350")}});
    MVUpdaterPreferencesManager::setUpdaterSkippedReleaseVersion(QStringLiteral("2.2"));
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(alerts.panels.isEmpty());
    EXPECT_EQ(updater.updateAlertController(), nullptr);
    // Skipping silences the announcement, but the release is still remembered as the newest one
    // found.
    ASSERT_TRUE(updater.newestRelease());
    EXPECT_EQ(updater.newestRelease()->versionString, QStringLiteral("2.2"));
}

TEST_F(UpdateCheckTest, AutomaticUpdatingDownloadsWithoutAWindow)
{
    serve({{QStringLiteral("2.2"), QStringLiteral("350")}});
    qv::UserDefaults::standard().setBool(true, MVUpdaterPreferencesManager::kDownloadInBackground);
    // The 404 lets the download begin and then fail, which ends the update without replacing
    // anything and shows whether the failure stays silent.
    server.on("GET", "/Quorvane.zip", FakeResponse::text(404, "not here"));
    updater.checkForUpdatesInBackground();
    // This state passes, so the checks on windows come right after it, while the download is the
    // reason that none is open.
    ASSERT_TRUE(qv::test::waitFor([&] { return updater.isDownloading(); }, 10000));
    EXPECT_EQ(updater.updateAlertController(), nullptr);
    EXPECT_EQ(updater.statusPanelController(), nullptr);
    EXPECT_TRUE(updater.isAutomaticallyUpdating());
    ASSERT_TRUE(waitIdle()); // the download failed, silently
    EXPECT_TRUE(alerts.panels.isEmpty());
}

TEST_F(UpdateCheckTest, AUserRequestDuringABackgroundFetchOnlyBeeps)
{
    // The 400 ms delay holds the first check open while the two calls below are made.
    serve({{QStringLiteral("2.1"), QStringLiteral("345")}}, 400);
    updater.checkForUpdatesInBackground();
    // Waits until the first request has reached the server, so the later calls surely meet a
    // running check.
    ASSERT_TRUE(server.waitForRequests(1));
    updater.checkForUpdates();
    updater.checkForUpdatesInBackground();
    // Two calls came in but one beep: the user's call beeps, the background call is dropped
    // without a sound.
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(alerts.panels.isEmpty());
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(alerts.panels.isEmpty()); // the running check was not the user's
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UpdateCheckTest, ConsentIsAskedOnceAndNoIsKept)
{
    serve({{QStringLiteral("2.1"), QStringLiteral("345")}});
    qv::test::TestClock clock;
    // The second button is "No", as the order of the titles below shows. The answer has to be set
    // before the call that brings up the question.
    alerts.answer(MVAlertSecondButtonReturn);
    updater.eventuallyCheckForUpdatesInBackground();
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].messageText, QStringLiteral("Check for new versions on launch?"));
    EXPECT_EQ(alerts.panels[0].informativeText,
              QStringLiteral("Would you like Quorvane to check for new versions on launch?"));
    EXPECT_EQ(alerts.panels[0].buttonTitles, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    // Compared with a stored false, since an unset preference would mean that the question is
    // still open. No check ran, so no date of a last check may exist either.
    EXPECT_EQ(MVUpdaterPreferencesManager::checkForUpdates(), QVariant(false));
    EXPECT_FALSE(MVUpdaterPreferencesManager::lastVersionCheckDate().isValid());
    EXPECT_FALSE(updater.updateInProgress());

    // Three days is far beyond the twelve hours between checks, so it is the stored "No" that
    // prevents both a check and a second question.
    clock.advance(3 * 86400);
    updater.eventuallyCheckForUpdatesInBackground();
    EXPECT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(server.requestCount(), 0);

    // The user's own check is not affected.
    updater.checkForUpdates();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UpdateCheckTest, BackgroundChecksAreThrottledToTwelveHours)
{
    serve({{QStringLiteral("2.1"), QStringLiteral("345")}});
    qv::test::TestClock clock;
    // The first button is "Yes"; the same call that asks then goes on to check and records the
    // time.
    alerts.answer(MVAlertFirstButtonReturn);
    updater.eventuallyCheckForUpdatesInBackground();
    EXPECT_EQ(MVUpdaterPreferencesManager::checkForUpdates(), QVariant(true));
    EXPECT_EQ(MVUpdaterPreferencesManager::lastVersionCheckDate(), clock.now());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(server.requestCount(), 1);

    struct Row
    {
        const char* name;
        double lastCheckOffset; // seconds from now
        bool checks;
    };
    // The interval is 43200 seconds and counts as over when exactly reached: 43199 waits, 43200
    // checks. Distance counts in both directions, so a clock set back cannot block checks for
    // long: 3600 seconds ahead still waits, while 13 hours ahead, 46800 seconds, checks again.
    const Row rows[] = {
        {"11 h ago", -11 * 3600, false}, {"just under 12 h ago", -43199, false},
        {"12 h ago", -43200, true},      {"a day ago", -86400, true},
        {"an hour ahead", 3600, false},  {"13 h ahead", 13 * 3600, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Offsets are in seconds and addMSecs takes milliseconds: -43199 becomes -43199000.
        const QDateTime last = clock.now().addMSecs(qint64(row.lastCheckOffset * 1000));
        MVUpdaterPreferencesManager::setLastVersionCheckDate(last);
        server.clearRequests();
        updater.eventuallyCheckForUpdatesInBackground();
        // In the rows without a check this returns at once; in the others it waits for the answer
        // before the count is read.
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(server.requestCount(), row.checks ? 1 : 0);
        // A check moves the date to now. A throttled call must leave it as it was, or frequent
        // starts would push the next check ahead forever.
        EXPECT_EQ(MVUpdaterPreferencesManager::lastVersionCheckDate(), row.checks ? clock.now() : last);
        // One second more gives every row its own time, so a date left over from the row before
        // cannot match by chance.
        clock.advance(1);
    }
    EXPECT_EQ(alerts.panels.size(), 1); // asked once
}

TEST_F(UpdateCheckTest, OtherDataAsLastCheckReadsAsNoCheck)
{
    // A value of another type under this key must give an invalid date, the same result as when no
    // check was ever made, and not a wrong date that throttles.
    qv::UserDefaults::standard().setObject(QByteArray("archived"),
                                           MVUpdaterPreferencesManager::kLastVersionCheckDate);
    EXPECT_FALSE(MVUpdaterPreferencesManager::lastVersionCheckDate().isValid());
}

TEST_F(UpdateCheckTest, TheFeedAddressComesFromTheInfoDictionaryFirst)
{
    // The fixture's bundle names no address, so the one from the user defaults is used. The
    // download site is in neither place and comes back empty.
    EXPECT_EQ(MVUpdaterPreferencesManager::updateURL(), server.url(QStringLiteral("/feed")).toString());
    EXPECT_TRUE(MVUpdaterPreferencesManager::updateDownloadWebsiteURL().isEmpty());
    MVBundle withInfo(
        {{QStringLiteral("CFBundleName"), QStringLiteral("Quorvane")},
         {QStringLiteral("MVUpdaterURL"), QStringLiteral("https://feed.example/q")},
         {QStringLiteral("MVUpdaterDownloadWebsiteURL"), QStringLiteral("https://www.example/dl")}});
    // The user default is still set, so the new result shows that the bundle's entry wins.
    MVUpdaterPreferencesManager::setBundle(&withInfo);
    EXPECT_EQ(MVUpdaterPreferencesManager::updateURL(), QStringLiteral("https://feed.example/q"));
    EXPECT_EQ(MVUpdaterPreferencesManager::updateDownloadWebsiteURL(),
              QStringLiteral("https://www.example/dl"));
    // withInfo ends with this test body, so the fixture's bundle goes back in before the pointer
    // to it would dangle.
    MVUpdaterPreferencesManager::setBundle(&bundle);
}

// isTranslocatedURL returns true for a folder that cannot be replaced in place. The signed
// application folder is the one case here that gives false.
TEST_F(UpdateCheckTest, ReplaceableOnlyAsAnApplicationFolderOutsideUsr)
{
    EXPECT_FALSE(MVUpdater::isTranslocatedURL(updater.environment().applicationFolder));
    EXPECT_TRUE(MVUpdater::isTranslocatedURL(appRoot.path()));
    EXPECT_TRUE(MVUpdater::isTranslocatedURL(QString()));
    // The right folder name is not enough: this one is empty.
    QDir().mkpath(appRoot.path() + QStringLiteral("/Other/Quorvane"));
    EXPECT_TRUE(MVUpdater::isTranslocatedURL(appRoot.path() + QStringLiteral("/Other/Quorvane")));
    // Nor are the right contents: the same folder without a signature is refused as well.
    qv::test::AppFolderSpec unsignedSpec;
    unsignedSpec.key.clear();
    EXPECT_TRUE(MVUpdater::isTranslocatedURL(
        qv::test::makeAppFolder(appRoot.path() + QStringLiteral("/u"), unsignedSpec)));
    EXPECT_TRUE(MVUpdater::isTranslocatedURL(QStringLiteral("/usr")));
}

TEST_F(UpdateCheckTest, APackagedCopySaysThePackageManagerUpdatesIt)
{
    serve({{QStringLiteral("2.2"), QStringLiteral("350")}});
    server.on("GET", "/Quorvane.zip", FakeResponse::text(404, "not here"));
    // This puts the running copy into the package manager's folder. The feed still offers a newer
    // build, so the check itself goes as usual and only its outcome differs.
    updater.environment().applicationFolder = QStringLiteral("/usr");

    updater.checkForUpdates();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(alerts.panels[0].messageText, QStringLiteral("Quorvane 2.2 is available."));
    EXPECT_EQ(alerts.panels[0].informativeText,
              QStringLiteral("This copy of Quorvane was installed by the system's package manager; update it there."));
    EXPECT_EQ(alerts.panels[0].buttonTitles, QStringList{QStringLiteral("OK")});
    // The user gets a plain alert with OK in place of the update window, and no web page is
    // opened.
    EXPECT_EQ(updater.updateAlertController(), nullptr);
    EXPECT_TRUE(opened.isEmpty());

    // Automatic updating downloads nothing either, and says nothing.
    qv::UserDefaults::standard().setBool(true, MVUpdaterPreferencesManager::kDownloadInBackground);
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(updater.isDownloading());
    // Still the one alert from the user's check. The second feed offered the same release and led
    // to no new alert.
    EXPECT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(updater.updateAlertController(), nullptr);
    EXPECT_EQ(server.requestCount(), 2); // the two feeds, no download
}

TEST(ApplicationFolder, OnlyUsrIsThePackagesAndOnlyQuorvaneIsReplaceable)
{
    QTemporaryDir root;
    const QString app = qv::test::makeAppFolder(root.path());
    QDir().mkpath(root.path() + QStringLiteral("/usr/bin"));
    struct Row
    {
        QString folder;
        bool packaged;
        bool applicationFolder;
    };
    // The package manager's folder is matched as a whole path: a trailing slash is ignored, but
    // /usr/local and a usr folder elsewhere do not count. For the application folder, bin/.. is
    // resolved first, so it names the same folder as app, while the directory above it is not one.
    // An empty path is neither.
    const Row rows[] = {
        {QStringLiteral("/usr"), true, false},
        {QStringLiteral("/usr/"), true, false},
        {QStringLiteral("/usr/local"), false, false},
        {root.path() + QStringLiteral("/usr"), false, false},
        {app, false, true},
        {app + QStringLiteral("/bin/.."), false, true},
        {root.path(), false, false},
        {QString(), false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder.toStdString());
        EXPECT_EQ(MVApplicationFolder::isPackageManaged(row.folder), row.packaged);
        EXPECT_EQ(MVApplicationFolder::isApplicationFolder(row.folder), row.applicationFolder);
    }
}
