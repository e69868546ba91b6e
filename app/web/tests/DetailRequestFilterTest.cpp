// What the detail pane's pages may fetch: the rule alone, then the real web
// view counted on loopback listeners.
#include <app/detail/tests/DetailPaneFixture.h>
#include "WebViewLoads.h"

#include <app/web/RZItemDetailRequestFilter.h>
#include <app/web/RZItemDetailWebView.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <algorithm>
#include <unistd.h>

using namespace qv::test;
using Type = QWebEngineUrlRequestInfo::ResourceType;

TEST(DetailRequestFilter, OnlyOwnResourcesFolderFilesAndPublicImagesPass)
{
    // The allowed ports are static and outlive a test, so the table starts from a known set
    // holding 8123 alone.
    RZItemDetailRequestFilter::forgetLoopbackServers();
    RZItemDetailRequestFilter::allowLoopbackServer(8123);
    // No slash at the end: AuctionImagesOther starts with the same text and must still fail, so
    // comparing bare prefixes would not do. The row with ../../../ climbs from AuctionImages to
    // /home/u and ends at /home/u/.ssh/id_rsa, outside the folder although its text starts inside
    // it.
    const QString folder = QStringLiteral("/home/u/.cache/Quorvane/AuctionImages");
    struct Case
    {
        const char* url;
        Type type;
        bool passes;
    } cases[] = {
        {"qrc:/quorvane/web/detail.css", Type::ResourceTypeStylesheet, true},
        {"data:image/png;base64,AAAA", Type::ResourceTypeImage, true},
        {"quorvane-detail:/page-1.html", Type::ResourceTypeMainFrame, true},
        {"https://i.ebayimg.com/images/g/abc/s-l1600.jpg", Type::ResourceTypeImage, true},
        {"http://pics.example.com/a.png", Type::ResourceTypeImage, true},
        {"http://93.184.216.34/a.png", Type::ResourceTypeImage, true},
        {"https://fonts.example.com/a.css", Type::ResourceTypeStylesheet, false},
        {"https://fonts.example.com/a.woff", Type::ResourceTypeFontResource, false},
        {"https://cdn.example.com/a.js", Type::ResourceTypeScript, false},
        {"https://cdn.example.com/a.mp4", Type::ResourceTypeMedia, false},
        {"https://cdn.example.com/next", Type::ResourceTypePrefetch, false},
        {"https://cdn.example.com/ping", Type::ResourceTypePing, false},
        {"https://cdn.example.com/frame", Type::ResourceTypeSubFrame, false},
        {"https://cdn.example.com/page", Type::ResourceTypeMainFrame, false},
        {"wss://cdn.example.com/socket", Type::ResourceTypeWebSocket, false},
        {"ftp://cdn.example.com/a.png", Type::ResourceTypeImage, false},
        {"http://localhost/a.png", Type::ResourceTypeImage, false},
        {"http://LOCALHOST./a.png", Type::ResourceTypeImage, false},
        {"http://printer.localhost/a.png", Type::ResourceTypeImage, false},
        {"http://127.0.0.1/a.png", Type::ResourceTypeImage, false},
        {"http://127.8.9.10:8123/a.png", Type::ResourceTypeImage, false},
        {"http://0.0.0.0/a.png", Type::ResourceTypeImage, false},
        {"http://10.0.0.1/a.png", Type::ResourceTypeImage, false},
        {"http://172.16.5.4/a.png", Type::ResourceTypeImage, false},
        {"http://172.31.255.255/a.png", Type::ResourceTypeImage, false},
        {"http://172.32.0.1/a.png", Type::ResourceTypeImage, true},
        {"http://192.168.1.1/a.png", Type::ResourceTypeImage, false},
        {"http://169.254.169.254/a.png", Type::ResourceTypeImage, false},
        {"http://100.64.0.1/a.png", Type::ResourceTypeImage, false},
        {"http://224.0.0.251/a.png", Type::ResourceTypeImage, false},
        {"http://255.255.255.255/a.png", Type::ResourceTypeImage, false},
        {"http://[::1]/a.png", Type::ResourceTypeImage, false},
        {"http://[::]/a.png", Type::ResourceTypeImage, false},
        {"http://[fe80::1]/a.png", Type::ResourceTypeImage, false},
        {"http://[fd00::1]/a.png", Type::ResourceTypeImage, false},
        {"http://[ff02::1]/a.png", Type::ResourceTypeImage, false},
        {"http://[::ffff:192.168.0.1]/a.png", Type::ResourceTypeImage, false},
        {"http://[2001:db8::1]/a.png", Type::ResourceTypeImage, true},
        // The program's own loopback server, by its port only, and images only.
        {"http://127.0.0.1:8123/a.png", Type::ResourceTypeImage, true},
        {"http://127.0.0.1:8124/a.png", Type::ResourceTypeImage, false},
        {"http://127.0.0.1:8123/a.css", Type::ResourceTypeStylesheet, false},
        {"http://localhost:8123/a.png", Type::ResourceTypeImage, false},
        // Files: inside the page's folder only.
        {"file:///home/u/.cache/Quorvane/AuctionImages/1.jpg", Type::ResourceTypeImage, true},
        {"file:///home/u/.cache/Quorvane/AuctionImages/../../../.ssh/id_rsa", Type::ResourceTypeImage, false},
        {"file:///home/u/.cache/Quorvane/AuctionImagesOther/1.jpg", Type::ResourceTypeImage, false},
        {"file:///usr/share/pixmaps/debian-logo.png", Type::ResourceTypeImage, false},
    };
    for (const Case& c : cases) {
        // Without the trace a failure would show two booleans and not the address they belong to.
        // The expectation does not stop the loop, so one run reports every wrong row.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(RZItemDetailRequestFilter::allows(QUrl(QString::fromLatin1(c.url)), c.type, folder), c.passes);
    }
    // Without a folder no file passes.
    EXPECT_FALSE(RZItemDetailRequestFilter::allows(
        QUrl(QStringLiteral("file:///home/u/.cache/Quorvane/AuctionImages/1.jpg")), Type::ResourceTypeImage, {}));
    // Takes port 8123 back out of the static set, so that later tests in the same process do not
    // inherit it.
    RZItemDetailRequestFilter::forgetLoopbackServers();
}

namespace {

// Returns the picture unencoded; the callers save it as PNG, which is lossless, so the exact
// colour that showsColour looks for survives.
QImage solidPng(QRgb colour)
{
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Looks at every third pixel in both directions, so a patch of 3 by 3 pixels or more is found
// wherever it lies. The mask drops the alpha byte, which may differ between a grab and qRgb. An
// empty image has no rows and answers false.
bool showsColour(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

// Puts the real web view into a pane, next to two loopback servers that differ only in the
// filter's eyes: the listener's port is allowed, the stranger's is not. A request that slips
// through is therefore counted by a server and does not just vanish.
class DetailRequestsTest : public DetailPaneTest
{
protected:
    void SetUp() override
    {
        // Chromium refuses to start as root with its sandbox on. The variable has to be set before
        // the first view starts the engine; a value already in the environment is kept.
        if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        DetailPaneTest::SetUp();
        // A failed assertion here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(listener.start());
        ASSERT_TRUE(stranger.start());
        // The test's own listener is widened; the stranger stands for a
        // local service the page must not reach.
        RZItemDetailRequestFilter::allowLoopbackServer(listener.port());
        holder = new RZItemDetailWebView(services);
        makePane(holder);
        // Asking for the view creates the engine now, not at the first load, so webView is valid
        // before a test starts loading and the same pointer serves for watching, grabbing and
        // reading the title.
        webView = holder->engineView();
        pane->view()->show();
    }
    void TearDown() override
    {
        // The listener's port was added to static state and must go, or a later test could reach
        // whatever server gets that port next.
        RZItemDetailRequestFilter::forgetLoopbackServers();
        DetailPaneTest::TearDown();
    }
    // Takes the load as a function, not as something already started, so that the helper can be
    // watching the view when the load begins.
    bool loadedAfter(const std::function<void()>& load) { return loadSucceededAfter(webView, load); }
    // The pages carry the item ID as their title, not "Quiet page", which is why the tests compare
    // webView->title() with "5150".
    RZCItemPtr listing(const QString& description)
    {
        auto item = makeAuction(QStringLiteral("5150"));
        item->setTitle(QStringLiteral("Quiet page"));
        item->setItemDescription(description);
        return item;
    }
    // Counts what the request filter refused, which is separate from the navigations the page
    // itself refuses.
    int refused() { return holder->requestFilter()->refusedCount(); }

    FakeHttpServer listener;
    FakeHttpServer stranger;
    RZItemDetailWebView* holder = nullptr;
    QWebEngineView* webView = nullptr;
};

} // namespace

// One description asks for every kind of resource at once. The proof has two sides: the filter's
// count shows that requests were made and refused, and the servers' logs show that only the
// picture got out.
TEST_F(DetailRequestsTest, ADescriptionFetchesItsPicturesAndNothingElse)
{
    QByteArray png;
    {
        // The buffer writes straight into png; the block ends its life before the bytes are handed
        // to the servers.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        solidPng(qRgb(200, 30, 30)).save(&buffer, "PNG");
    }
    // The wildcard answers every other path with success, so a leaked request shows up as an extra
    // path in the log. The picture needs its own route, since "x" is no image and the colour check
    // at the end would fail.
    listener.on("GET", "/*", FakeResponse::text(200, "x"));
    listener.on("GET", "/picture.png", FakeResponse::text(200, png, "image/png"));
    // The stranger serves a valid picture too, so nothing but the filter stands between the page
    // and a shown image.
    stranger.on("GET", "/*", FakeResponse::text(200, png, "image/png"));
    const QString l = listener.baseUrl();
    const QString s = stranger.baseUrl();
    const QString local = QStringLiteral("http://localhost:%1").arg(listener.port());
    // The four arguments go in with a single arg call, which fills all places in one pass: %1 the
    // listener, %2 the stranger, %3 localhost, %4 the stranger's port for the IPv6 address.
    const QString description =
        QStringLiteral(
            "<link rel=\"stylesheet\" href=\"%1/style.css\">"
            "<link rel=\"preload\" as=\"style\" href=\"%1/preload.css\">"
            "<link rel=\"prefetch\" href=\"%1/prefetch.bin\">"
            "<style>@import url(%1/import.css); @font-face { font-family: seller; src: url(%1/font.woff); }"
            " p { font-family: seller; }</style>"
            "<p>Words in the seller's font.</p>"
            "<img src=\"%1/picture.png\">"
            "<img src=\"%2/stranger.png\">"
            "<img src=\"%3/localhost.png\">"
            "<img src=\"http://10.255.255.1/private.png\">"
            "<img src=\"http://[::1]:%4/v6.png\">"
            "<video src=\"%1/video.mp4\" autoplay></video><audio src=\"%1/audio.mp3\" autoplay></audio>"
            "<iframe src=\"%1/frame.html\"></iframe>"
            "<object data=\"%1/object.bin\"></object>"
            "<script src=\"%1/script.js\"></script>")
            .arg(l, s, local, QString::number(stranger.port()));
    ASSERT_TRUE(loadedAfter([&] { pane->setItem(listing(description)); }));
    // The picture's request reaching the listener shows that the filter lets something through;
    // without this, a page that fetched nothing would satisfy the checks on the servers.
    ASSERT_TRUE(listener.waitForRequests(1, 10000));
    // Stylesheet, import, font or preload, media, frame, object, the
    // stranger's, localhost's, the private and the IPv6 loopback picture.
    EXPECT_TRUE(waitFor([&] { return refused() >= 8; }, 10000)) << refused();
    // Read only after the refusals have been waited for, so the other resources have had their
    // chance to arrive.
    QStringList paths;
    for (const FakeRequest& r : listener.requests())
        paths << QString::fromLatin1(r.path);
    // Joined into one string, a failure prints every path that came through, and a second fetch of
    // the picture would fail as well.
    EXPECT_EQ(paths.join(QLatin1Char(' ')).toStdString(), "/picture.png");
    EXPECT_EQ(stranger.requestCount(), 0);
    // The picture that passed is shown.
    EXPECT_TRUE(waitFor([&] { return showsColour(webView->grab().toImage(), qRgb(200, 30, 30)); }, 5000));
}

// Three times 1024 * 1024 letters make 3,145,728 characters, well over kLargestInlinePage
// (2,096,128), so the page cannot go inline and has to come from the pane's scheme.
TEST_F(DetailRequestsTest, ALargeDescriptionComesFromThePanesSchemeAndShowsNoLocalFile)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("local.png"));
    ASSERT_TRUE(solidPng(qRgb(20, 40, 220)).save(picture, "PNG"));
    // Names the picture twice: as a file address, and as a bare path that resolves against the
    // page's own address and so stays within the pane's scheme.
    const QString big = QStringLiteral("<img src=\"%1\"><img src=\"%2\"><p>%3</p>")
                            .arg(QUrl::fromLocalFile(picture).toString(), picture,
                                 QString(3 * 1024 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(loadedAfter([&] { pane->setItem(listing(big)); }));
    // Kept for the comparison with the second page's address below.
    const QUrl url = webView->url();
    EXPECT_EQ(url.scheme(), QString::fromLatin1(RZItemDetailRequestFilter::PageScheme)) << url.toString().toStdString();
    EXPECT_EQ(webView->title(), QStringLiteral("5150"));
    // The page painted, and never the local picture.
    EXPECT_TRUE(waitFor([&] { return showsColour(webView->grab().toImage(), qRgb(255, 255, 255)); }, 5000));
    // Here the wait is meant to run out: it gives the blue picture 1.5 seconds to turn up. It
    // comes after the check for white, since a view that had not painted yet would show no blue
    // either.
    EXPECT_FALSE(waitFor([&] { return showsColour(webView->grab().toImage(), qRgb(20, 40, 220)); }, 1500));

    // A second large page gets an address of its own and replaces the first.
    const QString other = QStringLiteral("<p>%1</p>").arg(QString(3 * 1024 * 1024, QLatin1Char('y')));
    auto second = listing(other);
    // The new ID becomes the page's title, which tells the second page from the first.
    second->setItemID(QStringLiteral("5151"));
    ASSERT_TRUE(loadedAfter([&] { pane->setItem(second); }));
    EXPECT_NE(webView->url(), url);
    EXPECT_EQ(webView->title(), QStringLiteral("5151"));
}
