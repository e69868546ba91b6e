// The sign-in window with a real web view on a fake consent page served by
// the loopback server; the accept and reject pages live on the redirect host
// setting, here "localhost". The code exchange and GetUser go to the same
// fake server.
#include <app/web/RZAuthorizeWebViewController.h>
#include <app/detail/RZBrowser.h>
#include <app/detail/RZPreferencesWindowController.h>
#include <app/web/RZWebProfileGuard.h>

#include <MVKit/MVAlertPanel.h>
#include <core/operations/RZCAccountManager.h>
#include <testing/core/AccountsSettled.h>
#include <core/operations/RZCAuthorizeWebViewController.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/core/PurchasingDoubles.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/gui/Screenshot.h>
#include <trading-records/MVEbayConnector.h>
#include <xml-services/MVERGetAuthorizationCodeOperation.h>

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv::test;

namespace {

// Records the page requests of a profile; refuses those to a path it names.
class RecordingInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    RecordingInterceptor(QStringList* seen, QString refusedPath, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), m_seen(seen), m_refused(std::move(refusedPath))
    {
    }
    // The path is noted before the decision, so a refused request still shows up in the list. The
    // comparison is exact and leaves out the query: "/oauth2/authorize?state=x" is refused when
    // the named path is "/oauth2/authorize".
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // Called on the main thread since Qt 6.
        m_seen->append(info.requestUrl().path());
        if (info.requestUrl().path() == m_refused)
            info.block(true);
    }

private:
    QStringList* m_seen;
    QString m_refused;
};

// The consent page: its two buttons lead to the accept and reject pages with
// the state it was given; a third link is on plain http elsewhere, a fourth
// wants a window of its own.
QByteArray consentPage(quint16 port)
{
    // The text is a template whose PORT is filled in last. The script copies the state out of the
    // page's own address, so the links carry back whatever the window sent. The code is
    // percent-encoded because a bare # would start a fragment and cut it short: v%5E1.1%23code
    // decodes to v^1.1#code.
    return QByteArray(R"(<!doctype html><html><head><title>Sign in to eBay</title></head><body>
<h1>Grant access</h1>
<a id="accept" href="#">I agree</a> <a id="reject" href="#">No thanks</a>
<a id="plain" href="http://example.invalid/">elsewhere</a>
<a id="popup" href="https://example.invalid/help" target="_blank">help</a>
<script>
const state = new URLSearchParams(location.search).get('state');
const base = 'http://localhost:PORT/cb/';
document.getElementById('accept').href = base + 'ebay_auth_accept_url.php?state=' + state + '&code=v%5E1.1%23code';
document.getElementById('reject').href = base + 'ebay_auth_reject_url.php?state=' + state;
</script></body></html>)")
        .replace("PORT", QByteArray::number(port));
}

// Lifetimes are in seconds: 7200 is two hours, 47304000 is 547.5 days. The accept test expects to
// find this access token on the imported account.
const QByteArray kTokenAnswer = R"({"access_token":"v^1.1#access-new","expires_in":7200,)"
                                R"("refresh_token":"v^1.1#refresh-new","refresh_token_expires_in":47304000,)"
                                R"("token_type":"User Access Token"})";

// The accept test looks the new account up by this EIASToken, and the sign-in tests check the
// UserID, so a change here has to be made there too.
const QByteArray kGetUserAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetUserResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
    "<Ack>Success</Ack><User><EIASToken>eias-new</EIASToken><UserID>buyer7</UserID></User></GetUserResponse>";

// Points the sign-in at the fake server, and replaces alerts and the browser with recorders, so no
// test waits for a person or leaves the machine. Tests start a window with open(), then either
// drive it with waitFor or run its modal loop through runModalWith.
class SignInWindowTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // Chromium will not start as root with its sandbox on. This has to be set before the first
        // web view starts the engine, and a value already in the environment is kept.
        if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        CoreTest::SetUp();
        accounts = qv::test::loadedAccountManager();
        provider->setAccountManager(accounts);
        auto& defaults = qv::UserDefaults::standard();
        // The value comes first and the key second in these calls. The host has to match the one
        // in the consent page's links, or the accept and reject pages would not be recognised.
        defaults.setString(QStringLiteral("localhost"), kRZCAuthorizeRedirectHostDefaultsKey);
        defaults.setString(server.baseUrl(), kMVERAPIBaseURLDefaultsKey);
        defaults.setString(provider->tradingURL(), kMVEbayAPIURLDefaultsKey);
        // These are the answers for an undisturbed sign-in. A test that needs a slow page
        // registers the same route again before it opens the window; the GetUser answer is left to
        // the tests that get that far.
        server.on("GET", "/oauth2/authorize", FakeResponse::text(200, consentPage(server.port()), "text/html"));
        server.on("POST", kMVERTokenPath.toUtf8(), FakeResponse::json(200, kTokenAnswer));
        // Answers each alert with its first button at once, since a real panel would block the
        // test, and keeps the text so a test can check that none came up.
        previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& c, bool*) {
            alerts << c.messageText;
            return MVAlertFirstButtonReturn;
        });
        previousOpener = RZSetBrowserOpener([this](const QUrl& url) { opened << url; });
        delegate = std::make_shared<RecordingAuthorizeDelegate>();
    }
    void TearDown() override
    {
        // Windows go first, while the recorders are still in place and the base fixture's services
        // still exist. The earlier runner and opener are then put back for later tests.
        for (const auto& c : controllers)
            c->releaseWindow();
        MVSetAlertPanelRunner(previousRunner);
        RZSetBrowserOpener(previousOpener);
        CoreTest::TearDown();
    }

    std::shared_ptr<RZAuthorizeWebViewController> open(const QString& accountID = {})
    {
        // The list shares ownership, so TearDown can release the window even after a failed
        // assertion has ended the test early.
        auto c = std::make_shared<RZAuthorizeWebViewController>(accountID, delegate);
        controllers << c;
        c->showWindow();
        return c;
    }
    static bool loaded(const std::shared_ptr<RZAuthorizeWebViewController>& c)
    {
        // Both conditions are needed, since the title can arrive while the page is still loading.
        // Gives false after 20 seconds.
        return waitFor([&] { return c->window()->windowTitle() == QStringLiteral("Sign in to eBay") && !c->isSpinning(); },
                       20000);
    }
    static void clickLink(const std::shared_ptr<RZAuthorizeWebViewController>& c, const char* id)
    {
        // The script runs asynchronously in the page, so this returns before the click has had any
        // effect; callers have to wait for the result.
        c->webview()->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    }
    qsizetype requestsTo(const QByteArray& path) const
    {
        qsizetype n = 0;
        // Adds one for each exact match, as the comparison is evaluated before the addition.
        for (const auto& r : server.requests())
            n += r.path == path;
        return n;
    }
    // Runs the modal loop; step runs inside it once the page is there.
    int runModalWith(const std::shared_ptr<RZAuthorizeWebViewController>& c,
                     std::function<void()> step)
    {
        // The zero timer fires on the first turn of the event loop, which is the one runModal
        // starts. If the page does not load, closing the window ends that loop, so the test fails
        // on its code instead of hanging.
        QTimer::singleShot(0, c.get(), [c, step] {
            if (loaded(c))
                step();
            else
                c->window()->close();
        });
        return c->runModal();
    }

    ScopedPurchasingServices services;
    std::shared_ptr<RZCAccountManager> accounts;
    std::shared_ptr<RecordingAuthorizeDelegate> delegate;
    MVAlertPanelRunner previousRunner;
    RZBrowserOpener previousOpener;
    QStringList alerts;
    QList<QUrl> opened;
    QList<std::shared_ptr<RZAuthorizeWebViewController>> controllers;
};

} // namespace

TEST_F(SignInWindowTest, TheConsentPageLoadsWithTheStateTheTitleFollowsAndTheSpinnerTurnsMeanwhile)
{
    // Replaces the fixture's prompt answer before the window opens. The 1.5 second hold gives the
    // test time to catch the spinner turning.
    server.on("GET", "/oauth2/authorize",
              FakeResponse::text(200, consentPage(server.port()), "text/html").delayed(1500));
    const auto c = open();
    EXPECT_EQ(c->window()->objectName(), QStringLiteral("AuthorizeWebView"));
    EXPECT_EQ(c->webview()->objectName(), QStringLiteral("webview"));
    EXPECT_EQ(c->window()->windowModality(), Qt::ApplicationModal);
    // The length of a UUID written without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(c->urlStateID().size(), 36);
    // While the server holds the page the window keeps handling events.
    ASSERT_TRUE(waitFor([&] { return c->isSpinning(); }, 10000));
    // A timer can only fire if the event loop runs, so the tick shows that loading does not block
    // the window.
    bool ticked = false;
    QTimer::singleShot(10, [&] { ticked = true; });
    ASSERT_TRUE(waitFor([&] { return ticked; }, 1000));
    EXPECT_TRUE(c->isSpinning());
    ASSERT_TRUE(loaded(c));
    EXPECT_FALSE(c->isSpinning());

    const auto requests = server.requests();
    // Stops here when nothing arrived, because first() on an empty list is not allowed.
    ASSERT_FALSE(requests.isEmpty());
    const QUrlQuery query(QString::fromUtf8(requests.first().query));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("state")), c->urlStateID());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    processEventsFor(500); // a frame of the page
    saveScreenshot(c->window(), QStringLiteral("sign-in-consent-page"));
}

TEST_F(SignInWindowTest, AWrongStateStartsNoExchange)
{
    const auto c = open();
    ASSERT_TRUE(loaded(c));
    // The address is the real accept page with a code, and differs from a good answer in its state
    // alone.
    c->webview()->page()->runJavaScript(
        QStringLiteral("location.href = 'http://localhost:%1/cb/ebay_auth_accept_url.php?state=forged&code=c9'")
            .arg(server.port()));
    // There is no event to wait for when nothing should happen, so the page gets a fixed half
    // second to do wrong.
    processEventsFor(500);
    EXPECT_EQ(requestsTo(kMVERTokenPath.toUtf8()), 0);
    // A forged answer does not count as a cancel either: the window stays open on the consent page
    // and the user can still go on.
    EXPECT_EQ(delegate->cancels, 0);
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_FALSE(c->isSpinning());
    EXPECT_EQ(c->webview()->url().path(), QStringLiteral("/oauth2/authorize"));
}

TEST_F(SignInWindowTest, RejectCancelsAndEndsWithMinus1001)
{
    const auto c = open();
    // The click leads to the reject page, which has to end the modal loop by itself; the step does
    // nothing more.
    const int code = runModalWith(c, [c] { clickLink(c, "reject"); });
    EXPECT_EQ(code, -1001);
    EXPECT_EQ(delegate->cancels, 1);
    EXPECT_FALSE(c->window()->isVisible());
    EXPECT_EQ(requestsTo(kMVERTokenPath.toUtf8()), 0);
}

TEST_F(SignInWindowTest, AcceptExchangesTheCodeCallsGetUserImportsAndEndsWithMinus1000)
{
    // GetUser is held: the window stays responsive and its spinner turns.
    server.on("POST", kTradingPath, FakeResponse::text(200, kGetUserAnswer, "text/xml").delayed(1000));
    // The account is stored by this callback, not by the window. Without it the lookup by
    // EIASToken below would find nothing.
    delegate->onFetch = [this](const auto& credentials, const auto& user) {
        accounts->importOrUpdateAccountWithCredendials(credentials, QString(), user);
    };
    const auto c = open();
    bool heldGetUser = false;
    int ticks = 0;
    // Locals can be captured by reference because the call returns after the modal loop has ended.
    const int code = runModalWith(c, [&, c] {
        clickLink(c, "accept");
        // Lives as long as the step, whose waits run the event loop and so let it fire.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        // While the server holds GetUser the window goes on handling events.
        heldGetUser = waitFor([&] { return requestsTo(kTradingPath) == 1; }, 10000) && c->window()->isVisible();
        // Waits for three more ticks: with 5 so far, the wait ends at 8, about 60 ms later and
        // well inside the one-second hold.
        const int before = ticks;
        waitFor([&] { return ticks > before + 2; }, 2000);
    });
    EXPECT_EQ(code, -1000);
    EXPECT_TRUE(heldGetUser);
    EXPECT_GT(ticks, 2);
    EXPECT_EQ(delegate->cancels, 0);
    EXPECT_EQ(delegate->authorizes, 1);
    ASSERT_EQ(delegate->fetched.size(), 1);
    EXPECT_EQ(requestsTo(kTradingPath), 1);
    const auto account = accounts->accountWithEIASToken(QStringLiteral("eias-new"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->ebayUserID(), QStringLiteral("buyer7"));
    // Shows that the token from the exchange, not the code from the accept link, reached the
    // account.
    EXPECT_EQ(account->accessToken(), QStringLiteral("v^1.1#access-new"));
    EXPECT_FALSE(c->isSpinning());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QStringLiteral(", ")).toStdString();
}

TEST_F(SignInWindowTest, ThePreferencesWindowAddsTheAccountThroughTheWholeSignIn)
{
    server.on("POST", kTradingPath, FakeResponse::text(200, kGetUserAnswer, "text/xml"));
    auto* prefs = RZPreferencesWindowController::sharedPreferencesWindowController();
    prefs->window();
    // Looks for the dialog by name, as the demo does, without blocking: it
    // may be asked while the web view is still being made.
    QTimer poll;
    // addAccount blocks until the sign-in ends, so the click has to come from a timer that is
    // already running when it is called.
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QStringLiteral("AuthorizeWebView") || !w->isVisible())
                continue;
            auto* view = w->findChild<QWebEngineView*>(QStringLiteral("webview"));
            auto* spinner = w->findChild<QProgressBar*>(QStringLiteral("progressSpinner"));
            // A progress bar with a maximum of 0 shows the busy state, so 1 means that loading is
            // over. The title then tells the consent page from a blank one.
            if (view && spinner && spinner->maximum() == 1 && view->title() == QStringLiteral("Sign in to eBay")) {
                // Stopped before the click so that later ticks do not click again.
                poll.stop();
                view->page()->runJavaScript(QStringLiteral("document.getElementById('accept').click()"));
            }
        }
    });
    poll.start();
    prefs->addAccount(); // returns when the sign-in is over
    qv::test::settleAccounts(*accounts);
    // Ends the test on a wrong count, before first() is used.
    ASSERT_EQ(prefs->accounts().size(), 1);
    EXPECT_EQ(prefs->accounts().first()->ebayUserID(), QStringLiteral("buyer7"));
    EXPECT_TRUE(prefs->accounts().first()->isDefault());
}

TEST_F(SignInWindowTest, ClosingTheWindowCancelsOnce)
{
    const auto c = open();
    const int code = runModalWith(c, [c] { c->window()->close(); });
    EXPECT_EQ(code, -1001);
    EXPECT_EQ(delegate->cancels, 1);
    // The core closing later finds nothing more to report.
    c->closeWindowAndStopModalWithCode(-1000);
    // The window has already reported its cancel, so neither a late stop with another code nor a
    // second close may raise the count.
    c->window()->close();
    EXPECT_EQ(delegate->cancels, 1);
}

TEST_F(SignInWindowTest, PlainHttpElsewhereAndNewWindowsAreRefused)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {{"https://signin.ebay.com/authorize", true}, {"http://127.0.0.1:8080/x", true},
                 {"http://localhost/x", true},                {"http://[::1]/x", true},
                 {"http://signin.ebay.com/authorize", false}, {"http://10.0.0.1/", false},
                 {"file:///etc/passwd", false},               {"javascript:alert(1)", false},
                 {"data:text/html,hi", false},                {"about:blank", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(RZAuthorizeWebViewController::isAllowedPageURL(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }

    const auto c = open();
    ASSERT_TRUE(loaded(c));
    // Counted before the clicks, so a window opened for the popup link would show as a difference.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    clickLink(c, "plain");
    clickLink(c, "popup");
    processEventsFor(800);
    EXPECT_EQ(c->webview()->url().path(), QStringLiteral("/oauth2/authorize"));
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
    // An empty list passes too: the test does not require the browser to open, just that nothing
    // else is handed to it.
    for (const QUrl& url : opened)
        EXPECT_EQ(url.host(), QStringLiteral("example.invalid")); // only ever the browser
}

TEST_F(SignInWindowTest, TheInstalledGuardHasTheWindowsOwnProfileBeforeThePageLoads)
{
    // The demo's guard: pages of that profile reach only what it lets through.
    QList<QWebEngineProfile*> guarded;
    QStringList seen;
    // Has to be installed before open(), because the guard is given the profile while the window
    // is being made.
    const RZWebProfileGuard previous = RZSetWebProfileGuard([&](QWebEngineProfile* profile) {
        guarded << profile;
        profile->setUrlRequestInterceptor(
            new RecordingInterceptor(&seen, QStringLiteral("/oauth2/authorize"), profile));
    });
    const auto c = open();
    // Put back before the first assertion, so that a failure cannot leave a guard with references
    // to this test's locals in place.
    RZSetWebProfileGuard(previous);
    ASSERT_EQ(guarded.size(), 1);
    EXPECT_EQ(guarded.first(), c->webview()->page()->profile());
    // A private, off-the-record profile keeps the sign-in's cookies off the disk and apart from
    // other web views.
    EXPECT_NE(guarded.first(), QWebEngineProfile::defaultProfile());
    EXPECT_TRUE(guarded.first()->isOffTheRecord());
    // The path is recorded even though the request is blocked, so this shows that the page was
    // asked for; the server's count of 0 then shows that the guard stopped it.
    EXPECT_TRUE(waitFor([&] { return seen.contains(QStringLiteral("/oauth2/authorize")); }, 20000));
    processEventsFor(300);
    EXPECT_EQ(requestsTo("/oauth2/authorize"), 0); // refused before it left the page
    EXPECT_NE(c->window()->windowTitle(), QStringLiteral("Sign in to eBay"));
}
