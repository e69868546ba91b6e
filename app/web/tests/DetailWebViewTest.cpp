// The detail pane's pages in the real web view (Qt WebEngine, offscreen).
#include <app/detail/tests/DetailPaneFixture.h>
#include "WebViewLoads.h"

#include <app/web/RZItemDetailWebView.h>
#include <core/items/RZCImagePathCache.h>
#include <testing/gui/Screenshot.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

using namespace qv::test;

namespace {

// Must run before the first view or profile is made, because the engine reads the variable when it
// starts. It acts only for root, under which Chromium will not run sandboxed, and leaves a value
// set from outside alone.
void allowWebEngineAsRoot()
{
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// True when every pixel has the colour of the first one (or there are none).
bool isBlank(const QImage& image)
{
    // A grab without content counts as blank, so a caller waiting for the first paint keeps
    // waiting.
    if (image.isNull())
        return true;
    // Compares every fourth pixel in both directions with the corner. A mark thinner than four
    // pixels can be missed, which merely makes the wait in saveScreenshotOnceShown longer.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

// Exposes the page's decision for a table of navigations.
class ProbePage : public RZItemDetailWebPage
{
public:
    using RZItemDetailWebPage::RZItemDetailWebPage;
    using RZItemDetailWebPage::acceptNavigationRequest;
};

// Shows a real web view in the pane. The tests drive it through the pane (setItem, the toolbar's
// segments) and read the outcome from the view's address and title, the page's count of refusals
// and the services' list of opened links.
class DetailWebViewTest : public DetailPaneTest
{
protected:
    void SetUp() override
    {
        // Comes first, since engineView() below already starts the web engine.
        allowWebEngineAsRoot();
        DetailPaneTest::SetUp();
        holder = new RZItemDetailWebView(services);
        makePane(holder);
        webView = holder->engineView();
        pane->view()->show();
    }

    bool loadedAfter(const std::function<void()>& load) { return loadSucceededAfter(webView, load); }

    // Keeps a picture of the pane once the web view has painted its page
    // (Chromium paints a moment after the load; a blank grab waits for it).
    void saveScreenshotOnceShown(const QString& name)
    {
        // The result is ignored on purpose: after two seconds the picture is taken whatever the
        // view shows, so a slow paint does not fail the test.
        waitFor([this] { return !isBlank(webView->grab().toImage()); }, 2000);
        saveScreenshotIn(QStringLiteral("detail"), pane->view(), name);
    }
    // The count grows over the page's whole life and is not reset by a load, so a test that wants
    // one click's effect compares it with an earlier value.
    int refused() const { return holder->detailPage()->refusedNavigations(); }

    RZItemDetailWebView* holder = nullptr;
    QWebEngineView* webView = nullptr;
};

// The ID 5150 is what the tests later find as the page's title; the item's own title does not
// appear there.
RZCItemPtr listing(const QString& description)
{
    auto item = makeAuction(QStringLiteral("5150"));
    item->setTitle(QStringLiteral("Quiet page"));
    item->setItemDescription(description);
    return item;
}

} // namespace

// Calls the page's decision directly, so nothing is loaded and no network is needed. All rows but
// one grant an allowance first, which shows that an allowance alone does not let a form, redirect,
// reload or subframe through.
TEST_F(DetailWebViewTest, OnlyThePanesOwnLoadsNavigate)
{
    QList<QUrl> opened;
    // The probe lives on the stack and its profile belongs to webView, so the page is gone before
    // its profile, as Qt requires. The list is declared before the page because the opener writes
    // to it.
    ProbePage opening(new QWebEngineProfile(webView), [&](const QUrl& url) { opened << url; }, webView);
    using Nav = QWebEnginePage::NavigationType;
    struct Case
    {
        const char* name;
        QUrl url;
        Nav type;
        // allowFirst grants one load before the call, accepted is the answer expected from the
        // page, and opens tells whether the address must reach the opener. For the https link
        // these are true, false and true: refused in the pane, yet opened outside.
        bool mainFrame, allowFirst, accepted, opens;
    };
    // The .invalid domain is reserved and never resolves.
    const QUrl web(QStringLiteral("https://example.invalid/item"));
    const QList<Case> cases = {
        {"own load", web, Nav::NavigationTypeTyped, true, true, true, false},
        {"typed without a load of ours", web, Nav::NavigationTypeTyped, true, false, false, false},
        {"form", web, Nav::NavigationTypeFormSubmitted, true, true, false, false},
        {"redirect", web, Nav::NavigationTypeRedirect, true, true, false, false},
        {"reload", web, Nav::NavigationTypeReload, true, true, false, false},
        {"back", web, Nav::NavigationTypeBackForward, true, true, false, false},
        {"other", web, Nav::NavigationTypeOther, true, true, false, false},
        {"subframe", web, Nav::NavigationTypeTyped, false, true, false, false},
        {"https link", web, Nav::NavigationTypeLinkClicked, true, true, false, true},
        {"http link", QUrl(QStringLiteral("http://example.invalid/")), Nav::NavigationTypeLinkClicked, true, true, false, true},
        {"file link", QUrl(QStringLiteral("file:///etc/passwd")), Nav::NavigationTypeLinkClicked, true, true, false, false},
        {"script link", QUrl(QStringLiteral("javascript:alert(1)")), Nav::NavigationTypeLinkClicked, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing left over from the case before.
        (void)opening.acceptNavigationRequest(web, Nav::NavigationTypeTyped, true);
        // Emptied after the call that uses up a leftover allowance, so that the count below
        // belongs to this row alone.
        opened.clear();
        if (c.allowFirst)
            opening.allowOwnLoad();
        EXPECT_EQ(opening.acceptNavigationRequest(c.url, c.type, c.mainFrame), c.accepted);
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
    }
    // An allowed load is used up by its navigation.
    opening.allowOwnLoad();
    // allowOwnLoad sets the count to 1 and does not add to it; the first navigation takes it to 0,
    // so the same request made again is refused.
    EXPECT_TRUE(opening.acceptNavigationRequest(web, Nav::NavigationTypeTyped, true));
    EXPECT_FALSE(opening.acceptNavigationRequest(web, Nav::NavigationTypeTyped, true));
}

// The description tries four ways out: a meta refresh, a changed location, a submitted form and a
// rewritten title.
TEST_F(DetailWebViewTest, OutsideHTMLNeitherRunsNorLeavesThePane)
{
    ASSERT_TRUE(server.isRunning());
    // Both targets answer with pages of their own, so a navigation that got through would finish
    // and show as "away" or "stolen" in the title.
    server.on("GET", "/away", FakeResponse::text(200, "<html><head><title>away</title></head></html>", "text/html"));
    server.on("POST", "/steal", FakeResponse::text(200, "<html><head><title>stolen</title></head></html>", "text/html"));
    const QString away = server.url(QStringLiteral("/away")).toString();
    const QString description =
        QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1\">"
                       "<script>document.title = 'script ran'; location.href = '%1';</script>"
                       "<form id=\"f\" method=\"post\" action=\"%2\"><input name=\"q\" value=\"1\"></form>"
                       "<script>document.getElementById('f').submit();</script>"
                       "<p>Plain words.</p>")
            .arg(away, server.url(QStringLiteral("/steal")).toString());
    ASSERT_TRUE(loadedAfter([&] { pane->setItem(listing(description)); }));
    // Read after the load has finished, as the address that must still stand once the refresh has
    // been refused.
    const QUrl shownURL = webView->url();
    // The meta refresh asks to navigate and is refused; scripts never run.
    EXPECT_TRUE(waitFor([this] { return refused() > 0; }, 5000));
    // A script that ran would have left "script ran" here instead of the item's ID.
    EXPECT_EQ(webView->title(), QStringLiteral("5150"));
    EXPECT_EQ(webView->url(), shownURL);
    // The server's log is checked as well, since a request could go out without the view's address
    // ever changing.
    for (const FakeRequest& request : server.requests())
        EXPECT_FALSE(request.path.startsWith("/away") || request.path.startsWith("/steal")) << request.path.constData();
    saveScreenshotOnceShown(QStringLiteral("tab-description"));
}

// The link is stretched over the whole viewport, so a click in the middle hits it whatever the
// page's layout, fonts or window size.
TEST_F(DetailWebViewTest, AClickedWebLinkGoesToTheBrowser)
{
    const QString description = QStringLiteral(
        "<a href=\"https://example.invalid/listing\" style=\"position:fixed;left:0;top:0;width:100%;height:100%;"
        "display:block\">open</a>");
    ASSERT_TRUE(loadedAfter([&] { pane->setItem(listing(description)); }));
    const QUrl shownURL = webView->url();
    // Qt WebEngine draws and takes input in a child widget, which it sets as the view's focus
    // proxy; a click sent to the view itself would not reach the page.
    QWidget* surface = webView->focusProxy() ? webView->focusProxy() : webView;
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(webView->width() / 2, webView->height() / 2));
    EXPECT_TRUE(waitFor([&] { return !services->openedURLs.isEmpty(); }, 5000));
    // An assertion, because first() on an empty list would crash; it also catches a click that
    // opens the link twice.
    ASSERT_EQ(services->openedURLs.size(), 1);
    EXPECT_EQ(services->openedURLs.first(), QUrl(QStringLiteral("https://example.invalid/listing")));
    // The click was refused as it was handed to the opener.
    EXPECT_EQ(webView->url(), shownURL);
}

TEST_F(DetailWebViewTest, FileAndScriptLinksAreNotOpened)
{
    // Each round loads a new page into the same view and uses the same services, so the opened
    // links are cleared and the refusals counted afresh.
    for (const char* href : {"file:///etc/hostname", "javascript:document.title='x'"}) {
        SCOPED_TRACE(href);
        services->openedURLs.clear();
        const QString description = QStringLiteral(
            "<a href=\"%1\" style=\"position:fixed;left:0;top:0;width:100%;height:100%;display:block\">open</a>")
                                        .arg(QString::fromLatin1(href));
        ASSERT_TRUE(loadedAfter([&] { pane->setItem(listing(description)); }));
        const QUrl shownURL = webView->url();
        QWidget* surface = webView->focusProxy() ? webView->focusProxy() : webView;
        // Taken after the load and before the click, so that a refusal during loading is not
        // mistaken for the click's.
        const int before = refused();
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(webView->width() / 2, webView->height() / 2));
        // A file: link comes back as a refused click; a javascript: link with
        // scripts off asks nothing at all, so for it the limit is the wait.
        waitFor([&] { return refused() > before; }, 700);
        // Checked only after the wait, so a link handed over late would still be noticed.
        EXPECT_TRUE(services->openedURLs.isEmpty());
        EXPECT_EQ(webView->url(), shownURL);
        EXPECT_EQ(webView->title(), QStringLiteral("5150"));
    }
}

// Segment 0 is the Description, shown by setItem; 1 is Details and 2 is Images. Each step waits
// for its load to finish, so the address read at the end belongs to the Images page.
TEST_F(DetailWebViewTest, EachTabLoadsAndTheImagesPageComesFromThePictureFolder)
{
    auto item = listing(QStringLiteral("<p>Described.</p>"));
    ASSERT_TRUE(loadedAfter([&] { pane->setItem(item); }));
    EXPECT_EQ(webView->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled), false);
    EXPECT_EQ(webView->contextMenuPolicy(), Qt::NoContextMenu);
    ASSERT_TRUE(loadedAfter([&] { pane->toolbarController()->setSelectedSegment(1); }));
    saveScreenshotOnceShown(QStringLiteral("tab-details"));
    ASSERT_TRUE(loadedAfter([&] { pane->toolbarController()->setSelectedSegment(2); }));
    // The Images page is a real file inside the picture cache, which lets it show the pictures
    // stored beside it.
    const QString folder = RZCImagePathCache::sharedRZCImagePathCache()->imageCacheDirectoryPath();
    EXPECT_EQ(webView->url(), QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("images-index.html"))));
    saveScreenshotOnceShown(QStringLiteral("tab-images"));
}

TEST_F(DetailWebViewTest, APageOverTheInlineLimitIsServedFromMemoryNotAFile)
{
    // Compares the folders before and after instead of expecting none, since another run may have
    // left some behind.
    const QStringList before = QDir::temp().entryList({QStringLiteral("quorvane-page-*")}, QDir::Dirs);
    const QString big = QStringLiteral("<p>%1</p>").arg(QString(3 * 1024 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(loadedAfter([&] { pane->setItem(listing(big)); }));
    const QUrl url = webView->url();
    EXPECT_FALSE(url.isLocalFile()) << url.toString().toStdString();
    EXPECT_EQ(url.scheme(), QStringLiteral("quorvane-detail"));
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("quorvane-page-*")}, QDir::Dirs), before);
    // The title shows that the large page itself arrived, not an error page at the same address.
    EXPECT_EQ(webView->title(), QStringLiteral("5150"));
}
