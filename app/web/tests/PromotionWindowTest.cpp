// The promotion window: its modal run ends by either button and by the
// window's close button; only "App Store" opens the store; links go to the
// browser; without a page there is no window.
#include <app/detail/RZBrowser.h>
#include <app/web/RZCrossPromoteWindowController.h>

#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>
#include <testing/gui/Screenshot.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv::test;

namespace {

// run() recognises the loaded page by its title, and the link test finds its target by the id
// "more", so both must stay as they are used below.
const QByteArray kPage = R"(<!doctype html><html><head><title>On your phone</title></head><body>
<h1>Quorvane for your phone</h1><a id="more" href="https://example.invalid/more">More</a></body></html>)";

// Serves the promotion page from a loopback server and records what would go to the browser, so no
// test opens a real one.
class PromotionWindowTest : public HomeTest
{
protected:
    void SetUp() override
    {
        if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        HomeTest::SetUp();
        ASSERT_TRUE(server.start());
        server.on("GET", "/promo", FakeResponse::text(200, kPage, "text/html"));
        auto& defaults = qv::UserDefaults::standard();
        defaults.setString(server.url(QStringLiteral("/promo")).toString(), kRZCrossPromotePageURLKey);
        defaults.setString(QStringLiteral("https://store.example.invalid/app/quorvane"), kRZCrossPromoteStoreURLKey);
        // The opener is shared by the whole process and this one captures the fixture, so the
        // previous one is kept and put back in TearDown.
        previous = RZSetBrowserOpener([this](const QUrl& url) { opened << url; });
    }
    void TearDown() override
    {
        // The observer refers to a local variable of run(), which is gone by now.
        RZCrossPromoteWindowController::setShownObserver({});
        RZSetBrowserOpener(previous);
        HomeTest::TearDown();
    }
    // Runs the window; step acts on it once its page has loaded.
    bool run(std::function<void(RZCrossPromoteWindowController*)> step)
    {
        bool shown = false;
        // The modal run blocks its caller, so the observer is the only place from which a test can
        // act on the window. Each step has to end the run, or the call below would not return.
        RZCrossPromoteWindowController::setShownObserver([&shown, step](RZCrossPromoteWindowController* c) {
            shown = true;
            waitFor([c] { return c->webView()->title() == QStringLiteral("On your phone"); }, 20000);
            step(c);
        });
        RZCrossPromoteWindowController::runCrossPromoteSheetForWindow(nullptr);
        return shown;
    }
    // The name must be the object name of a button in the window, as the result of findChild is
    // used unchecked.
    static void press(RZCrossPromoteWindowController* c, const char* name)
    {
        c->window()->findChild<QAbstractButton*>(QString::fromLatin1(name))->click();
    }

    FakeHttpServer server;
    RZBrowserOpener previous;
    QList<QUrl> opened;
};

} // namespace

// Also checks from inside the run that the window is application-modal.
TEST_F(PromotionWindowTest, CloseEndsTheRunAndOpensNothing)
{
    ASSERT_TRUE(run([](RZCrossPromoteWindowController* c) {
        EXPECT_EQ(c->window()->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(c->isRunning());
        processEventsFor(500); // a frame of the page
        saveScreenshot(c->window(), QStringLiteral("promotion-window"));
        press(c, "cancelAction");
    }));
    EXPECT_TRUE(opened.isEmpty());
}

// The exact comparison rules out a second opening as well as a wrong address.
TEST_F(PromotionWindowTest, AppStoreEndsTheRunAndOpensTheStore)
{
    ASSERT_TRUE(run([](RZCrossPromoteWindowController* c) { press(c, "appStoreAction"); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://store.example.invalid/app/quorvane"))});
}

TEST_F(PromotionWindowTest, TheWindowsCloseButtonEndsTheRunToo)
{
    // close() sends the same close event as the button in the title bar, without needing a window
    // manager.
    ASSERT_TRUE(run([](RZCrossPromoteWindowController* c) { c->window()->close(); }));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(PromotionWindowTest, ALinkOpensInTheBrowserAndThePageStays)
{
    ASSERT_TRUE(run([this](RZCrossPromoteWindowController* c) {
        // runJavaScript returns before the click has happened, so the opener is waited for. The
        // link opens without ending the run, hence the press on the close button afterwards.
        c->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('more').click()"));
        waitFor([this] { return !opened.isEmpty(); }, 5000);
        EXPECT_EQ(c->webView()->url().path(), QStringLiteral("/promo"));
        press(c, "cancelAction");
    }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/more"))});
}

TEST_F(PromotionWindowTest, WithoutAPageThereIsNoWindow)
{
    // Undoes the setting made in SetUp; the store's address stays, so the missing page alone
    // decides.
    qv::UserDefaults::standard().removeObjectForKey(kRZCrossPromotePageURLKey);
    // The step should not run here; it presses the button so that a window appearing after all
    // would fail the test and not hang it.
    EXPECT_FALSE(run([](RZCrossPromoteWindowController* c) { press(c, "cancelAction"); }));
    // The list includes hidden windows, so one that was made but not shown is found too.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QStringLiteral("RZCrossPromoteWindowController"));
}
