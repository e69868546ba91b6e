// Sign-in: the consent address, the navigation decisions, the code exchange
// against the fake OAuth server, GetUser against the fake Trading server,
// and the import of the account into the keychain.
#include <core/items/RZCResponseDecoder.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCAccountMetaData.h>
#include <core/operations/RZCAuthorizeWebViewController.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCPurchasingServices.h>
#include <core/operations/RZCSharedPreferences.h>
#include <core/searches/RZCSavedSearchImport.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <core/searches/RZCSearchStorage.h>
#include <testing/EventLoop.h>
#include <testing/core/AccountsSettled.h>
#include <testing/core/PurchasingDoubles.h>
#include <testing/core/TestAppDelegate.h>
#include <trading-records/MVEbayConnector.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVERGetAuthorizationCodeOperation.h>
#include <xml-services/MVERTokenCredentials.h>

#include <MVKit/MVAlertPanel.h>
#include <platform/Crypto.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>

#include <platform/Assert.h>

#include <QCoreApplication>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace qv::test;
using Action = RZCAuthorizeWebViewController::NavigationAction;

namespace {

// Follows a sign-in from the consent address to the stored account. The accept page's address
// yields a code, the fake OAuth server exchanges it for tokens, GetUser names the user, and the
// delegate's fetch callback imports the account. The window's closing code gives the outcome:
// -1000 for success, -1001 for a rejection or failure. Further tests call the account manager
// directly, for duplicates, the notification subscription and the import of My eBay searches.
// Answers must be registered with the fake server before the navigation that starts the exchange,
// and asynchronous steps must finish before their results are checked.
const QString kHost = QStringLiteral("auth.example.test");

// Lifetimes are in seconds: 7200 is two hours, 47304000 is 547.5 days. The raw strings join into
// one JSON object.
const QByteArray kTokenAnswer = R"({"access_token":"v^1.1#access-new","expires_in":7200,)"
                                R"("refresh_token":"v^1.1#refresh-new","refresh_token_expires_in":47304000,)"
                                R"("token_type":"User Access Token"})";

// Both arguments go into the XML unescaped, so they must not contain markup characters. The import
// later uses the EIASToken to identify the account.
QByteArray getUserAnswer(const QByteArray& eias, const QByteArray& userID)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetUserResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
           "<Ack>Success</Ack><User><EIASToken>" +
           eias + "</EIASToken><UserID>" + userID +
           "</UserID><Email>b@example.test</Email><FeedbackScore>12</FeedbackScore></User></GetUserResponse>";
}

// Sent with HTTP status 200, so the failure shows in the Ack element alone. The LongMessage is the
// text the alert must display.
const QByteArray kGetUserFailure =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetUserResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
    "<Ack>Failure</Ack><Errors><ShortMessage>Invalid token</ShortMessage><LongMessage>The token is invalid."
    "</LongMessage><ErrorCode>931</ErrorCode><SeverityCode>Error</SeverityCode></Errors></GetUserResponse>";

// Records the alert panels and answers them with a chosen button.
class RecordingAlerts
{
public:
    RecordingAlerts()
    {
        // The runner is global and captures this object, so the recorder must stay in place while
        // it is installed; the destructor puts the earlier runner back.
        m_previous = MVSetAlertPanelRunner([this](const MVAlertPanelContent& c, bool*) {
            panels.append(c);
            return answer;
        });
    }
    ~RecordingAlerts() { MVSetAlertPanelRunner(m_previous); }
    QStringList titles() const
    {
        QStringList t;
        for (const auto& p : panels)
            t << p.messageText;
        return t;
    }
    QList<MVAlertPanelContent> panels;
    // Read when a panel is shown, so a test can change the button between two panels.
    qint64 answer = MVAlertFirstButtonReturn;

private:
    MVAlertPanelRunner m_previous;
};

// Fixture with a loaded account manager, a fake window and a recording delegate. The service
// doubles and the alert recorder are members, so they are in place before SetUp runs and remain
// until after TearDown.
class SignInTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        accounts = qv::test::loadedAccountManager();
        provider->setAccountManager(accounts);
        auto& defaults = qv::UserDefaults::standard();
        // The redirect host decides which accept and reject pages count as ours. The two addresses
        // below send the token and Trading requests to the fake server instead of eBay.
        defaults.setString(kHost, kRZCAuthorizeRedirectHostDefaultsKey);
        defaults.setString(server.baseUrl(), kMVERAPIBaseURLDefaultsKey);
        defaults.setString(provider->tradingURL(), kMVEbayAPIURLDefaultsKey);
        window = std::make_shared<FakeAuthorizeWindow>();
        delegate = std::make_shared<RecordingAuthorizeDelegate>();
        window->windowDelegate = delegate;
        // Does the program's part after GetUser: hands the tokens and the user to the import. The
        // window's account is read when the callback runs, so a test may still change it before
        // navigating.
        delegate->onFetch = [this](const auto& credentials, const auto& user) {
            accounts->importOrUpdateAccountWithCredendials(credentials, window->account, user);
        };
    }
    void TearDown() override
    {
        window.reset();
        delegate.reset();
        CoreTest::TearDown();
    }

    // Returns the decision for one navigation. The handler writes to a local, so it must be called
    // before the method under test returns; the optional reveals a missing call, and Allow is then
    // a mere fallback to let the test go on.
    Action decide(const QString& url)
    {
        std::optional<Action> action;
        RZCAuthorizeWebViewController::authorizationActionForNavigationAction(QUrl(url), window,
                                                                              [&](Action a) { action = a; });
        EXPECT_TRUE(action.has_value());
        return action.value_or(Action::Allow);
    }
    // The code goes into the query as given, so the caller must percent-encode it. Passing the
    // three values in one arg call matters: they are filled in together, whereas chained calls
    // would take the %5 of a code such as v%5E1.1 for a further place marker.
    QString acceptURL(const QString& state, const QString& code) const
    {
        return QStringLiteral("https://%1/cb/ebay_auth_accept_url.php?state=%2&code=%3&expires_in=299")
            .arg(kHost, state, code);
    }
    // Prepares a successful token exchange followed by the given GetUser answer. The Trading
    // answer is tied to the path and not to the call name, so another call posted there would
    // receive it too.
    void answerSignIn(const QByteArray& getUser)
    {
        server.on("POST", kMVERTokenPath.toUtf8(), FakeResponse::json(200, kTokenAnswer));
        server.on("POST", kTradingPath, FakeResponse::text(200, getUser, "text/xml"));
    }
    qsizetype requestsTo(const QByteArray& path) const
    {
        // Counts by exact path; a comparison that holds adds 1.
        qsizetype n = 0;
        for (const auto& r : server.requests())
            n += r.path == path;
        return n;
    }

    ScopedPurchasingServices services;
    RecordingAlerts alerts;
    std::shared_ptr<RZCAccountManager> accounts;
    std::shared_ptr<FakeAuthorizeWindow> window;
    std::shared_ptr<RecordingAuthorizeDelegate> delegate;
};

} // namespace

TEST_F(SignInTest, TheConsentAddressByteForByte)
{
    // The state is inserted as it is, with its plus sign and slash, while the scope is
    // percent-encoded.
    EXPECT_EQ(RZCAuthorizeWebViewController::authorizeURLWithState(QStringLiteral("a+b/c")),
              server.baseUrl() +
                  QStringLiteral("/oauth2/authorize?client_id=app-1&redirect_uri=RuName-1&response_type=code"
                                 "&state=a+b/c&prompt=login&scope=https%3A%2F%2Fapi.ebay.com%2Foauth%2Fapi_scope"));
    // Several scopes are joined by a space, which must appear as %20 and not as a plus sign.
    provider->testCredentialsManager()->setValue(
        QStringLiteral("tokenScopes"),
        QVariantList{QStringLiteral("https://api.ebay.com/oauth/api_scope"),
                     QStringLiteral("https://api.ebay.com/oauth/api_scope/buy.offer")});
    EXPECT_TRUE(RZCAuthorizeWebViewController::authorizeURLWithState(QStringLiteral("s")).endsWith(
        QStringLiteral("&scope=https%3A%2F%2Fapi.ebay.com%2Foauth%2Fapi_scope%20https%3A%2F%2Fapi.ebay.com%2Foauth%2F"
                       "api_scope%2Fbuy.offer")));
    // An empty state is a programming error: the accept page could not be matched to this sign-in.
    EXPECT_THROW(RZCAuthorizeWebViewController::authorizeURLWithState(QString()), qv::AssertionFailure);
}

TEST_F(SignInTest, NavigationTable)
{
    // cancels is the number of cancel messages the delegate must get; closed is the window's
    // closing code, left empty when the window must stay open.
    struct Case
    {
        const char* name;
        QString url;
        Action action;
        int cancels;
        std::optional<qint64> closed;
    };
    // The cases use the window's own state, so that a refusal comes from the one thing a row gets
    // wrong.
    const QString state = window->state;
    // The host is checked first: an accept page elsewhere loads like any other page, even with the
    // right state. On our host, an accept page with a wrong state, an error or no code is
    // cancelled, but the window stays open and the delegate hears nothing. The reject page also
    // closes the window with -1001, and its host and path match in any case.
    const QList<Case> cases = {
        {"eBay's own pages", QStringLiteral("https://signin.ebay.com/ws/eBayISAPI.dll?SignIn"), Action::Allow, 0, {}},
        {"other page of our host", QStringLiteral("https://%1/help.html").arg(kHost), Action::Allow, 0, {}},
        {"accept page on another host", QStringLiteral("https://evil.test/ebay_auth_accept_url.php?state=%1&code=c")
                                            .arg(state),
         Action::Allow, 0, {}},
        {"wrong state", acceptURL(QStringLiteral("other"), QStringLiteral("c1")), Action::Cancel, 0, {}},
        {"error parameter", QStringLiteral("https://%1/ebay_auth_accept_url.php?state=%2&error=access_denied")
                                .arg(kHost, state),
         Action::Cancel, 0, {}},
        {"no code", QStringLiteral("https://%1/ebay_auth_accept_url.php?state=%2").arg(kHost, state), Action::Cancel,
         0, {}},
        {"reject page anywhere in the path, any case",
         QStringLiteral("https://AUTH.example.test/a/b/EBAY_AUTH_REJECT_URL.PHP?x=1"), Action::Cancel, 1, -1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window and one delegate, so what the last case recorded is cleared
        // and the delegate is set again.
        delegate->cancels = 0;
        window->closedWithCode.reset();
        window->windowDelegate = delegate;
        window->indicator.clear();
        EXPECT_EQ(decide(c.url), c.action);
        EXPECT_EQ(delegate->cancels, c.cancels);
        EXPECT_EQ(window->closedWithCode, c.closed);
        EXPECT_EQ(delegate->authorizes, 0);
        if (c.action == Action::Cancel) {
            // A cancelled navigation switches the indicator off once, whether or not the window
            // closes.
            EXPECT_EQ(window->indicator, QList<bool>{false});
        }
    }
    // A request would leave asynchronously, so without this time in the event loop a count of zero
    // would prove nothing.
    qv::test::processEventsFor(50);
    EXPECT_EQ(requestsTo(kMVERTokenPath.toUtf8()), 0); // no exchange started
    // A missing window is a programming error, even with an empty address.
    EXPECT_THROW(RZCAuthorizeWebViewController::authorizationActionForNavigationAction(QUrl(), nullptr, [](Action) {}),
                 qv::AssertionFailure);
}

TEST_F(SignInTest, CodeExchangeGetUserAndImport)
{
    answerSignIn(getUserAnswer("eias-new", "buyer7"));
    // Set before the import, because the subscription sent during it must carry subscribe as true;
    // see the last checks of this test.
    RZCPreferencesManager::sharedInstance()->setEnableOutbidNotifications(true);
    // The accept page itself is never loaded: its navigation is cancelled and the code is taken
    // from the address.
    EXPECT_EQ(decide(acceptURL(window->state, QStringLiteral("v%5E1.1%23code"))), Action::Cancel);
    // Counted as soon as the decision is made, before the exchange has been answered.
    EXPECT_EQ(delegate->authorizes, 1);
    // The window closes at the end of the chain, so its closing code shows that both the exchange
    // and GetUser are done.
    ASSERT_TRUE(waitFor([&] { return window->closedWithCode.has_value(); }, 10000));
    EXPECT_EQ(*window->closedWithCode, -1000);

    ASSERT_EQ(requestsTo(kMVERTokenPath.toUtf8()), 1);
    const auto requests = server.requests();
    for (const auto& r : requests) {
        if (r.path == kMVERTokenPath.toUtf8()) {
            EXPECT_TRUE(r.body.contains("grant_type=authorization_code"));
            const QUrlQuery form(QString::fromUtf8(r.body));
            // The code is encoded in the address as v%5E1.1%23code, decoded from there and encoded
            // again for the form. Full decoding makes the comparison one of the plain value,
            // v^1.1#code.
            EXPECT_EQ(form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("v^1.1#code"));
        } else if (r.path == kTradingPath) {
            // GetUser has to use the token from the exchange, as no account exists yet from which
            // one could be taken.
            EXPECT_EQ(r.header("X-EBAY-API-IAF-TOKEN"), QByteArray("v^1.1#access-new"));
            EXPECT_EQ(r.header("X-EBAY-API-CALL-NAME"), QByteArray("GetUser"));
        }
    }
    // The empty ID stands for a sign-in that belongs to no existing account.
    EXPECT_EQ(services.calls->getUserAccountIDs, QStringList{QString()});
    ASSERT_EQ(delegate->fetched.size(), 1);
    EXPECT_EQ(delegate->finishes, 1);
    // The number of switches is left open; the indicator must have been on at some time and be off
    // at the end.
    EXPECT_TRUE(window->indicator.contains(true));
    EXPECT_FALSE(window->indicator.last());

    // As read back from the keychain.
    qv::test::settleAccounts(*accounts);
    const RZCAccountPtr account = accounts->accountWithEIASToken(QStringLiteral("eias-new"));
    ASSERT_NE(account, nullptr);
    // A new account takes its EIAS token as its account ID.
    EXPECT_EQ(account->accountID(), QStringLiteral("eias-new"));
    EXPECT_EQ(account->ebayUserID(), QStringLiteral("buyer7"));
    EXPECT_EQ(account->accessToken(), QStringLiteral("v^1.1#access-new"));
    EXPECT_EQ(account->refreshToken(), QStringLiteral("v^1.1#refresh-new"));
    EXPECT_EQ(account->email(), QStringLiteral("b@example.test"));
    // The first account becomes the default.
    EXPECT_EQ(RZCSharedPreferences()->defaultAccountID(), QStringLiteral("eias-new"));
    ASSERT_FALSE(services.subscriber->calls.isEmpty());
    // The import renews the notification subscription, and the new account's token is already part
    // of it.
    EXPECT_TRUE(services.subscriber->calls.last().subscribe);
    EXPECT_EQ(services.subscriber->calls.last().accessTokens.value(QStringLiteral("eias-new")).toString(),
              QStringLiteral("v^1.1#access-new"));
}

TEST_F(SignInTest, AFailedGetUserClosesAsFailedAndAddsNoAccount)
{
    // The exchange succeeds here and the refusal comes from GetUser, so tokens exist but no user
    // to attach them to.
    answerSignIn(kGetUserFailure);
    decide(acceptURL(window->state, QStringLiteral("c2")));
    ASSERT_TRUE(waitFor([&] { return window->closedWithCode.has_value(); }, 10000));
    EXPECT_EQ(*window->closedWithCode, -1001);
    // The import hangs on the fetch callback, so without a fetch no account can be added.
    EXPECT_TRUE(delegate->fetched.isEmpty());
    EXPECT_TRUE(accounts->accounts().isEmpty());
    ASSERT_FALSE(alerts.panels.isEmpty());
    EXPECT_EQ(alerts.panels.last().messageText, QStringLiteral("eBay Error"));
    EXPECT_EQ(alerts.panels.last().informativeText, QStringLiteral("The token is invalid."));
}

TEST_F(SignInTest, AFailedExchangeIsPresentedAndCancels)
{
    // The token server refuses the code itself, one step earlier than in the test above.
    server.on("POST", kMVERTokenPath.toUtf8(), FakeResponse::json(400, R"({"error":"invalid_grant"})"));
    decide(acceptURL(window->state, QStringLiteral("c3")));
    ASSERT_TRUE(waitFor([&] { return window->closedWithCode.has_value(); }, 10000));
    EXPECT_EQ(*window->closedWithCode, -1001);
    EXPECT_EQ(delegate->cancels, 1);
    // Without an access token GetUser must not be tried.
    EXPECT_TRUE(services.calls->getUserAccountIDs.isEmpty());
    // One failure gives one panel, not a second one for the cancelled sign-in.
    EXPECT_EQ(alerts.panels.size(), 1);
}

TEST_F(SignInTest, ADuplicateIsRenewedAndADeletedAccountComesBack)
{
    // The import is called directly here, without a window, and both calls pass the same user, so
    // the EIAS token identifies the second as a repeat.
    auto user = EBayUserType::userType();
    user->setEIASToken(QStringLiteral("eias-9"));
    user->setUserID(QStringLiteral("buyer9"));
    const auto first = std::make_shared<MVERTokenCredentials>(QStringLiteral("a1"), QDateTime::currentDateTimeUtc().addSecs(7200),
                                                              QStringLiteral("r1"), QDateTime::currentDateTimeUtc().addDays(500));
    ASSERT_NE(accounts->importOrUpdateAccountWithCredendials(first, QString(), user), nullptr);
    EXPECT_TRUE(alerts.panels.isEmpty());
    // Marking leaves a tombstone that is still found by its ID, which the next import must
    // recognise.
    accounts->markAccountAsDeleted(accounts->accountWithID(QStringLiteral("eias-9")));
    ASSERT_TRUE(accounts->accountWithID(QStringLiteral("eias-9"))->deleted());

    const auto second = std::make_shared<MVERTokenCredentials>(QStringLiteral("a2"), QDateTime::currentDateTimeUtc().addSecs(7200),
                                                               QStringLiteral("r2"), QDateTime::currentDateTimeUtc().addDays(500));
    // The empty account ID makes this look like a new sign-in. The match with the tombstone brings
    // the duplicate notice, then the stored account takes over a2 and r2 and loses its deleted
    // mark.
    accounts->importOrUpdateAccountWithCredendials(second, QString(), user);
    ASSERT_EQ(alerts.titles(), QStringList{QStringLiteral("Duplicate Account")});
    EXPECT_EQ(alerts.panels.first().informativeText,
              QStringLiteral("The eBay account for the user buyer9 was authorized multiple times. The duplicate will be "
                             "deleted."));
    qv::test::settleAccounts(*accounts);
    // A second entry beside the tombstone would make this 2. The allAccounts check at the end
    // shows that the account is live again.
    ASSERT_EQ(accounts->accounts().size(), 1);
    const RZCAccountPtr renewed = accounts->accountWithID(QStringLiteral("eias-9"));
    EXPECT_EQ(renewed->accessToken(), QStringLiteral("a2"));
    EXPECT_EQ(renewed->refreshToken(), QStringLiteral("r2"));
    EXPECT_FALSE(renewed->deleted());
    EXPECT_EQ(accounts->allAccounts().size(), 1);
}

TEST_F(SignInTest, SubscriptionFollowsTheSwitches)
{
    // The three accounts cover the ways of being subscribed: by access token, by legacy token, and
    // not at all because the account is deleted.
    auto a = std::make_shared<RZCAccount>(QStringLiteral("id-1"), QStringLiteral("eias-1"));
    a->setEbayUserID(QStringLiteral("u1"));
    a->updateAccessToken(QStringLiteral("at-1"), QDateTime::currentDateTimeUtc().addSecs(7200), QStringLiteral("rt-1"),
                         QDateTime::currentDateTimeUtc().addDays(30));
    auto legacy = std::make_shared<RZCAccount>(QStringLiteral("id-2"), QStringLiteral("eias-2"));
    legacy->setEbayUserID(QStringLiteral("u2"));
    legacy->setToken(QStringLiteral("legacy-2"));
    auto gone = std::make_shared<RZCAccount>(QStringLiteral("id-3"), QStringLiteral("eias-3"));
    gone->setEbayUserID(QStringLiteral("u3"));
    gone->setToken(QStringLiteral("legacy-3"));
    gone->setDeleted(true);
    for (const auto& acc : {a, legacy, gone})
        accounts->addAccount(acc, false);
    const auto prefs = RZCPreferencesManager::sharedInstance();
    struct Case
    {
        bool outbid, won, subscribe;
    };
    // Either switch is enough to subscribe. With both off a call is still made, with subscribe as
    // false.
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
        prefs->setEnableOutbidNotifications(c.outbid);
        prefs->setEnableItemWonNotifications(c.won);
        // Cleared so that the size check shows exactly one call for this update.
        services.subscriber->calls.clear();
        accounts->updateEbayNotificationSubscription();
        ASSERT_EQ(services.subscriber->calls.size(), 1);
        const auto& call = services.subscriber->calls.first();
        EXPECT_EQ(call.subscribe, c.subscribe);
        // The tokens are the same in the three cases, also when unsubscribing. Access tokens are
        // keyed by account ID, legacy tokens are a plain list, and legacy-3 is missing because its
        // account is deleted.
        EXPECT_EQ(call.accessTokens, (QVariantMap{{QStringLiteral("id-1"), QStringLiteral("at-1")}}));
        EXPECT_EQ(call.legacyTokens, QStringList{QStringLiteral("legacy-2")});
    }
}

TEST_F(SignInTest, MyEbaySearchImportSkipsALiveUID)
{
    // The double offers no titles yet.
    accounts->importSearchesFromMyEbay();
    EXPECT_TRUE(alerts.panels.isEmpty()); // no searches, no question

    // A search's UID is the SHA-1 of its title in lower-case hex: 20 bytes make the 40 characters
    // checked below.
    const auto uid = [](const char* title) {
        return QString::fromLatin1(qv::crypto::sha1(QByteArray(title)).toHex());
    };
    // Two titles are offered, and the UID of one is already live, so one import is expected.
    services.searches->titles = {QStringLiteral("Pocket watch"), QStringLiteral("Fountain pen")};
    services.searches->liveUIDs = {uid("Fountain pen")};
    accounts->importSearchesFromMyEbay();
    ASSERT_EQ(alerts.titles(), (QStringList{QStringLiteral("Import Searches?"), QStringLiteral("Searches Imported")}));
    ASSERT_EQ(services.searches->imported.size(), 1);
    EXPECT_EQ(services.searches->imported.first().first, 0);
    EXPECT_EQ(services.searches->imported.first().second, uid("Pocket watch"));
    EXPECT_EQ(services.searches->imported.first().second.size(), 40);
    // Counted once for the import that took place; the earlier call without titles must not have
    // added to it.
    EXPECT_EQ(services.searches->cloudRetrievals, 1);

    alerts.panels.clear();
    alerts.answer = MVAlertSecondButtonReturn; // "Don't Import"
    accounts->importSearchesFromMyEbay();
    // Just the question appears. Declining brings no report, and the one import counted below is
    // the earlier one.
    EXPECT_EQ(alerts.panels.size(), 1);
    EXPECT_EQ(services.searches->imported.size(), 1);
}

TEST_F(SignInTest, AFirstSignInIsOfferedItsMyEbaySearchesOnceTheyArrive)
{
    // The program's own stores behind the import.
    RZCSearchStorage::sharedRZCSearchStorage()->clearAllSearches();
    // A real store takes the place of the double, writing below the test's home directory. The
    // directory is set before the provider hands the store to others.
    auto searchStore = std::make_shared<RZCSearchRequestManager>();
    searchStore->setDocumentsDirectory(home.dataHome());
    provider->setSearchRequestManager(searchStore);
    // From here on an accepted import ends in searchStore by way of this target, so the results
    // can be looked up there.
    RZCPurchasingServices::setSavedSearchImportTarget(
        std::make_shared<RZCSearchRequestManagerImportTarget>());
    const auto uid = [](const char* title) {
        return QString::fromLatin1(qv::crypto::sha1(QByteArray(title)).toHex());
    };
    // Runs what the store's change notices queued.
    const auto settle = [] {
        // More than one pass, because handling one notice may queue another. This also serves
        // where nothing is expected and there is no condition to wait for.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };

    auto user = EBayUserType::userType();
    user->setEIASToken(QStringLiteral("eias-5"));
    user->setUserID(QStringLiteral("buyer5"));
    // The first sign-in adds the account; the later ones renew it.
    const auto signIn = [&](const QString& accountID) {
        const auto credentials = std::make_shared<MVERTokenCredentials>(
            QStringLiteral("a5"), QDateTime::currentDateTimeUtc().addSecs(7200), QStringLiteral("r5"),
            QDateTime::currentDateTimeUtc().addDays(500));
        // A failed assertion leaves the lambda but not the test, which would carry on with its
        // next step.
        ASSERT_NE(accounts->importOrUpdateAccountWithCredendials(credentials, accountID, user), nullptr);
        qv::test::settleAccounts(*accounts);
    };
    // No account ID, so the account is added; the later sign-ins pass eias-5 and renew it.
    signIn(QString());
    // Its My eBay answer has not come yet: nothing to offer.
    EXPECT_TRUE(alerts.panels.isEmpty());

    // Wraps the given searches in a successful My eBay answer and parses it. The searches are
    // inserted as raw XML, and a failed parse would give null, which is checked for the first
    // answer.
    const auto answer = [](const QByteArray& searches) {
        return EBayGetMyeBayBuyingResponseType::requestWithXMLData(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetMyeBayBuyingResponse "
            "xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack><FavoriteSearches>" +
            searches + "</FavoriteSearches></GetMyeBayBuyingResponse>");
    };
    // The keywords become part of a web address, so they must arrive encoded, with a plus sign for
    // a space.
    const auto search = [](const QByteArray& name, const QByteArray& keywords) {
        return "<FavoriteSearch><SearchName>" + name +
               "</SearchName><SearchQuery>https://www.ebay.com/sch/i.html?_nkw=" + keywords +
               "</SearchQuery></FavoriteSearch>";
    };
    const auto first =
        answer(search("Pocket watch", "pocket+watch") + search("Fountain pen", "fountain+pen"));
    ASSERT_TRUE(first);
    // The decoder fills the search storage before it returns, so the size can be checked at once;
    // the question follows later from the event loop.
    RZCResponseDecoder::processGetMyEBayBuyingResponse(first, QStringLiteral("eias-5"),
                                                       QStringLiteral("buyer5"));
    ASSERT_EQ(RZCSearchStorage::sharedRZCSearchStorage()->allSearches().size(), 2);
    // Offered once the answer was read whole, once for both searches.
    ASSERT_TRUE(waitFor([&] { return alerts.panels.size() >= 2; }));
    // Waiting stops at the second panel. Settling then gives a further question, for example one
    // per search, the chance to show up and fail the exact comparison.
    settle();
    ASSERT_EQ(alerts.titles(),
              (QStringList{QStringLiteral("Import Searches?"), QStringLiteral("Searches Imported")}));
    EXPECT_EQ(alerts.panels.last().informativeText, QStringLiteral("2 searches from My eBay were imported."));
    for (const char* title : {"Pocket watch", "Fountain pen"}) {
        SCOPED_TRACE(title);
        // The imported searches are found under the SHA-1 of their titles, as in the test with the
        // double.
        ASSERT_TRUE(searchStore->existsAndIsNotDeletedForSearchRequestID(uid(title)));
        EXPECT_EQ(searchStore->searchRequestForSearchRequestID(uid(title))->title(),
                  QString::fromUtf8(title));
    }

    // Asked once: later answers with more searches ask nothing.
    alerts.panels.clear();
    RZCResponseDecoder::processGetMyEBayBuyingResponse(answer(search("Camera", "leica")),
                                                       QStringLiteral("eias-5"), QStringLiteral("buyer5"));
    // The missing question can be trusted only after queued notices have run.
    settle();
    EXPECT_TRUE(alerts.panels.isEmpty());

    // "Don't Import" at the next sign-in holds until the one after it.
    RZCSearchStorage::sharedRZCSearchStorage()->clearAllSearches();
    // The storage was emptied just before, so this sign-in finds nothing to offer and its question
    // has to wait for the next answer.
    alerts.answer = MVAlertSecondButtonReturn;
    signIn(QStringLiteral("eias-5"));
    EXPECT_TRUE(alerts.panels.isEmpty());
    RZCResponseDecoder::processGetMyEBayBuyingResponse(answer(search("Lens", "lens")),
                                                       QStringLiteral("eias-5"), QStringLiteral("buyer5"));
    // The renewed sign-in has opened the offer again, so Lens brings the question that Camera did
    // not.
    ASSERT_TRUE(waitFor([&] { return !alerts.panels.isEmpty(); }));
    // A further search after the refusal must not ask again; the single title below covers both
    // answers.
    RZCResponseDecoder::processGetMyEBayBuyingResponse(answer(search("Tripod", "tripod")),
                                                       QStringLiteral("eias-5"), QStringLiteral("buyer5"));
    settle();
    EXPECT_EQ(alerts.titles(), QStringList{QStringLiteral("Import Searches?")});
    // Declined searches stay in the search storage but do not reach the request store.
    EXPECT_FALSE(searchStore->existsAndIsNotDeletedForSearchRequestID(uid("Lens")));
    // A sign-in while the store holds searches asks at once, as before.
    alerts.panels.clear();
    // Lens and Tripod are still in the storage, so the question comes during the sign-in, without
    // a new answer from My eBay. It is declined again, which is why no report follows.
    signIn(QStringLiteral("eias-5"));
    EXPECT_EQ(alerts.titles(), QStringList{QStringLiteral("Import Searches?")});
    // The storage is shared by the whole process, so it is emptied for the tests that follow.
    RZCSearchStorage::sharedRZCSearchStorage()->clearAllSearches();
}
