/*
 * Drives the window that offers a release by clicking its buttons and its web content, with a
 * local HTTP server in place of the real one. Two tests start a check on the updater, which reads
 * the feed and opens the window; the other two build the window directly from a release to see how
 * it treats scripts, links and navigation. Opened URLs and alert panels are recorded instead of
 * shown, so the tests can also check that none appeared. Loading is asynchronous, so steps wait
 * for a condition with a time limit.
 */
#include "../support/UpdaterTestSupport.h"

#include <updater/MVUpdateAlertController.h>
#include <updater/MVUpdater.h>
#include <updater/MVUpdaterPreferencesManager.h>

#include <MVKit/MVBundle.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using qv::test::FakeHttpServer;
using qv::test::FakeResponse;

namespace {

// The engine's view inside the window's notes (made by the web module).
QWebEngineView* releaseEngine(const MVUpdateAlertController& window)
{
    return qobject_cast<QWebEngineView*>(window.releaseWebView()->engineView());
}

class OfferWindowTest : public qv::test::HomeTest
{
protected:
    // The server must run first, because its URL, port included, goes into the preferences and
    // into the feed.
    void SetUp() override
    {
        qv::test::allowWebEngineAsRoot();
        ASSERT_TRUE(server.start());
        MVUpdaterPreferencesManager::setBundle(&bundle);
        qv::UserDefaults::standard().setString(server.url(QStringLiteral("/feed")).toString(),
                                               MVUpdaterPreferencesManager::kUpdateURL);
        // The download hangs until the test ends.
        server.on("GET", "/Q 2.2.zip", FakeResponse::text(200, "zip").delayed(60000));
        server.on("GET", "/Q%202.2.zip", FakeResponse::text(200, "zip").delayed(60000));
        // Version 2.2 build 350 is newer than the 2.1 build 345 of the fixture's bundle, so a
        // check has something to offer.
        server.on("GET", "/feed",
                  FakeResponse::text(
                      200, qv::test::feed(
                               {{QStringLiteral("2.2"),
                                 QStringLiteral("350"),
                                 {},
                                 false,
                                 server.url(QStringLiteral("/Q%202.2.zip")).toString(QUrl::FullyEncoded),
                                 QStringLiteral("<h2>What is new</h2><ul><li>Faster lists</li></ul>")}})));
        updater.environment().applicationFolder = qv::test::makeAppFolder(appRoot.path());
        updater.environment().openURL = [this](const QUrl& u) {
            opened << u;
            return true;
        };
    }
    // Runs before the fixture's members are destroyed, so the bundle is unset while it still
    // exists.
    void TearDown() override { MVUpdaterPreferencesManager::setBundle(nullptr); }

    // Starts a user check and waits until the window is visible. On a timeout the failure is only
    // recorded and null comes back, so callers assert on the pointer before using it.
    MVUpdateAlertController* offer()
    {
        updater.checkForUpdates();
        const bool shown = qv::test::waitFor(
            [this] {
                return updater.updateAlertController() && updater.updateAlertController()->isVisible();
            },
            15000);
        EXPECT_TRUE(shown);
        return shown ? updater.updateAlertController() : nullptr;
    }

    MVBundle bundle{
        {{QStringLiteral("CFBundleName"), QStringLiteral("Quorvane")},
         {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
         {QStringLiteral("CFBundleVersion"), QStringLiteral("345")},
         {QStringLiteral("MVUpdaterDownloadWebsiteURL"), QStringLiteral("https://www.example/download")}}};
    // Members are destroyed in reverse order, so the updater goes while the server, the alert
    // recorder and the temporary folder are still there.
    FakeHttpServer server;
    qv::test::AlertRecorder alerts;
    QTemporaryDir appRoot;
    MVUpdater updater;
    QList<QUrl> opened;
};

bool waitLoaded(MVUpdateAlertController* c)
{
    return qv::test::waitFor([c] { return c->webViewFinishedLoading(); }, 20000);
}

} // namespace

// The three rounds share one updater and build on one another: the skip stored in the second is
// what the third must clear. Button tags are 1 for later, 2 for skip and 0 for install.
TEST_F(OfferWindowTest, TheThreeChoices)
{
    MVUpdateAlertController* window = offer();
    ASSERT_TRUE(window);
    EXPECT_TRUE(updater.verbose());
    EXPECT_EQ(window->titleText(), QStringLiteral("Quorvane 2.2 (350)"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("titleText"))->text(),
              QStringLiteral("Quorvane 2.2 (350)"));
    EXPECT_EQ(window->startUpdateButton()->text(), QStringLiteral("Install Update"));
    ASSERT_TRUE(waitLoaded(window));
    qv::test::processEventsFor(500); // lets the notes paint before the screenshot
    window->grab().save(qv::test::artifactPath(QStringLiteral("offer-window.png")));

    // Later.
    window->buttonWithTag(1)->click();
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(MVUpdaterPreferencesManager::updaterSkippedReleaseVersion().isEmpty());

    // Skip.
    window = offer();
    ASSERT_TRUE(window);
    window->buttonWithTag(2)->click();
    EXPECT_FALSE(updater.updateInProgress());
    // The skip is stored as the version alone, without the build number.
    EXPECT_EQ(MVUpdaterPreferencesManager::updaterSkippedReleaseVersion(), QStringLiteral("2.2"));

    // The user's own check offers the skipped version again; install clears the skip.
    window = offer();
    ASSERT_TRUE(window);
    window->buttonWithTag(0)->click();
    // The server holds its reply back for 60 seconds, which leaves time to inspect the running
    // download and cancel it.
    EXPECT_TRUE(updater.isDownloading());
    ASSERT_TRUE(updater.statusPanelController());
    EXPECT_EQ(updater.statusPanelController()->title(), QStringLiteral("Downloading update..."));
    EXPECT_TRUE(MVUpdaterPreferencesManager::updaterSkippedReleaseVersion().isEmpty());
    EXPECT_TRUE(updater.updateInProgress());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(alerts.panels.isEmpty());

    // A user check while the update runs only brings the panel forward.
    updater.checkForUpdates();
    EXPECT_TRUE(alerts.panels.isEmpty());
    EXPECT_TRUE(updater.statusPanelController()->isVisible());
    updater.statusPanelController()->actionButton()->click(); // Cancel
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_FALSE(updater.isDownloading());
    EXPECT_TRUE(alerts.panels.isEmpty());
}

TEST_F(OfferWindowTest, NotReplaceableInPlaceOpensTheDownloadPage)
{
    // appRoot contains the Quorvane folder but is not one itself, so the window offers a download
    // in place of an install. It has to be set before the check.
    updater.environment().applicationFolder = appRoot.path(); // no application folder
    MVUpdateAlertController* window = offer();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->startUpdateButton()->text(), QStringLiteral("Download Update"));
    window->buttonWithTag(0)->click();
    ASSERT_EQ(opened.size(), 1);
    // The page is the bundle's website URL with the release link as its fragment. arg fills the
    // lowest-numbered marker, %1, so the %25 in the literal stays as it is.
    EXPECT_EQ(
        opened[0].toString(QUrl::FullyEncoded),
        QStringLiteral("https://www.example/download#http://127.0.0.1:%1/Q%25202.2.zip").arg(server.port()));
    EXPECT_FALSE(updater.isDownloading());
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_EQ(server.requestCount(), 1); // the feed only
}

TEST_F(OfferWindowTest, NotesRunNoScriptAndLinksGoToTheBrowser)
{
    auto release = std::make_shared<MVUpdaterRelease>();
    release->title = QStringLiteral("Quorvane 2.2 (350)");
    // The title tells whether the script ran: it stays at notes unless document.title was changed.
    // The link covers the whole view, so a click in the centre hits it.
    release->releaseNotes =
        "<title>notes</title><script>document.title = 'script ran';</script>"
        "<a href='https://www.example/notes' style='position:fixed;left:0;top:0;width:100%;height:100%;"
        "display:block'>details</a>";
    MVUpdateAlertController window(release);
    window.setOpenURLHandler([this](const QUrl& u) {
        opened << u;
        return true;
    });
    window.windowDidLoad();
    window.show();
    ASSERT_TRUE(waitLoaded(&window));
    QWebEnginePage* page = releaseEngine(window)->page();
    EXPECT_EQ(page->title(), QStringLiteral("notes"));
    const QUrl shown = page->url();

    // Mouse input for a web view goes to its focus proxy, the child widget that shows the page; a
    // click sent to the view itself would not reach the link.
    QWidget* surface = releaseEngine(window)->focusProxy();
    ASSERT_TRUE(surface);
    const QPoint centre = surface->rect().center();
    // The click is repeated because a loaded page may not take input yet. More than one URL can
    // therefore be recorded, and only the first is compared.
    ASSERT_TRUE(qv::test::waitFor(
        [&] {
            QTest::mouseClick(surface, Qt::LeftButton, {}, centre);
            return !opened.isEmpty();
        },
        15000));
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://www.example/notes")));
    // Gives a navigation caused by the click time to show up before the URL is compared.
    qv::test::processEventsFor(200);
    EXPECT_EQ(page->url(), shown);
    EXPECT_EQ(page->title(), QStringLiteral("notes"));
}

TEST_F(OfferWindowTest, NothingInTheNotesNavigatesOnItsOwn)
{
    // The target really exists, so a navigation of the main page that got through would change the
    // title to away and raise the request count.
    server.on("GET", "/away", FakeResponse::text(200, "<title>away</title>", "text/html"));
    const QByteArray away = server.url(QStringLiteral("/away")).toString().toUtf8();
    auto release = std::make_shared<MVUpdaterRelease>();
    release->title = QStringLiteral("Quorvane 2.2 (350)");
    release->releaseNotes = "<title>notes</title><meta http-equiv='refresh' content='0;url=" + away +
                            "'>"
                            "<iframe src='" +
                            away + "'></iframe>";
    release->updateConditions = "<p>Free for licensed users.</p>";
    MVUpdateAlertController window(release);
    window.setOpenURLHandler([this](const QUrl& u) {
        opened << u;
        return true;
    });
    window.windowDidLoad();
    window.show();
    ASSERT_TRUE(waitLoaded(&window));
    EXPECT_TRUE(window.updateConditionsWebView()->isVisible());
    qv::test::processEventsFor(1500);
    EXPECT_EQ(releaseEngine(window)->page()->title(), QStringLiteral("notes"));
    EXPECT_TRUE(opened.isEmpty());
    // This test starts no check, so not even the feed is requested, and the count would also
    // reveal an iframe load that leaves the title alone.
    EXPECT_EQ(server.requestCount(), 0);
}
