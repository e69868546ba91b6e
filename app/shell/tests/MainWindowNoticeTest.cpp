// The main window's bar that says why nothing comes: no keys, offline,
// nobody signed in (with the way to sign in), in that order, and nothing
// when all is well; it follows the accounts', the reachability's and the
// keychain settings' notices.
#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZAppDelegate.h>
#include <app/shell/RZMainWindowNotice.h>
#include <app/shell/RZSplitViewController.h>

#include <app/detail/RZPreferencesWindowController.h>
#include <MVKit/MVAlertPanel.h>
#include <core/operations/RZCAccountManager.h>
#include <platform/Keychain.h>
#include <platform/NotificationCenter.h>
#include <platform/OperationQueue.h>
#include <platform/SecretSettings.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/PromptingKeychain.h>
#include <testing/TempHome.h>
#include <testing/gui/Screenshot.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Reason = RZMainWindowNotice::Reason;

struct World
{
    bool credentials = true;
    bool online = true;
    bool signedIn = true;
    int signIns = 0;

    RZMainWindowNotice::Sources sources()
    {
        return {[this] { return credentials; }, [this] { return online; }, [this] { return signedIn; },
                [this] { ++signIns; }};
    }
};

} // namespace

TEST(MainWindowNotice, SaysTheFirstReasonThatHoldsAndHidesWhenAllIsWell)
{
    const struct
    {
        const char* name;
        bool credentials, online, signedIn;
        Reason reason;
        const char* words; // in the text
        bool button;
    } rows[] = {
        {"no keys, whatever else", false, false, false, Reason::NoCredentials, "--set-credentials", false},
        {"no keys: the demo named", false, true, true, Reason::NoCredentials, "quorvane --demo", false},
        {"offline", true, false, false, Reason::Offline, "offline", false},
        {"nobody signed in", true, true, false, Reason::NotSignedIn, "sign in", true},
        {"all is well", true, true, true, Reason::None, "", false},
    };
    World world;
    RZMainWindowNotice notice;
    notice.resize(900, 40);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        world.credentials = row.credentials;
        world.online = row.online;
        world.signedIn = row.signedIn;
        notice.setSources(world.sources());
        EXPECT_EQ(notice.reason(), row.reason);
        EXPECT_EQ(!notice.isHidden(), row.reason != Reason::None);
        EXPECT_TRUE(notice.text().contains(QLatin1String(row.words))) << notice.text().toStdString();
        EXPECT_EQ(!notice.signInButton()->isHidden(), row.button);
    }
}

TEST(MainWindowNotice, TheButtonLeadsToTheSignInAndTheNoticesRefreshTheBar)
{
    World world;
    world.signedIn = false;
    RZMainWindowNotice notice;
    notice.setSources(world.sources());
    ASSERT_EQ(notice.reason(), Reason::NotSignedIn);
    notice.signInButton()->click();
    EXPECT_EQ(world.signIns, 1);

    // Signed in elsewhere (the accounts pane): the bar goes at the notice.
    world.signedIn = true;
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCAccountsDidChangeNotification);
    EXPECT_EQ(notice.reason(), Reason::None);
    EXPECT_TRUE(notice.isHidden());
    world.online = false;
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZNetworkReachabilityChangedNotification, nullptr,
                                                                 {{kRZNetworkReachabilityIsOnlineKey, false}});
    EXPECT_EQ(notice.reason(), Reason::Offline);
    EXPECT_FALSE(notice.isHidden());
}

// The program's own button goes to eBay's sign-in, not to the Accounts pane
// where its Add… would still have to be pressed. Without keys the sign-in
// says why it cannot open; the preferences window stays closed either way.
TEST(MainWindowNotice, TheProgramsSignInButtonGoesStraightToTheSignIn)
{
    qv::test::TempHome home;
    auto delegate = std::make_shared<RZAppDelegate>();
    RZCSetAppDelegate(delegate);
    QStringList alerts;
    const MVAlertPanelRunner previous = MVSetAlertPanelRunner([&](const MVAlertPanelContent& content, bool*) {
        alerts.append(content.messageText);
        return MVAlertFirstButtonReturn;
    });
    RZMainWindowNotice::delegateSources().signIn();
    MVSetAlertPanelRunner(previous);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("No eBay keys")});
    QMainWindow* preferences = RZPreferencesWindowController::sharedPreferencesWindowController()->window();
    EXPECT_FALSE(preferences->isVisible());
    RZPreferencesWindowController::forgetSharedInstance();
    RZCSetAppDelegate(nullptr);
}

TEST(MainWindowNotice, TheWindowShowsTheBarAboveItsPanes)
{
    World world;
    world.credentials = false;
    RZMainWindow window;
    window.notice()->setSources(world.sources());
    window.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.notice()->isVisible());
    EXPECT_LT(window.notice()->mapTo(&window, QPoint(0, 0)).y(), window.splitView()->mapTo(&window, QPoint(0, 0)).y());
    qv::test::saveScreenshot(&window, QStringLiteral("main-window-no-keys"));

    world.credentials = true;
    world.signedIn = false;
    window.notice()->refresh();
    qv::test::saveScreenshot(&window, QStringLiteral("main-window-not-signed-in"));
    EXPECT_TRUE(window.notice()->signInButton()->isVisible());
}

// A keychain still behind its unlock prompt holds neither the window nor a
// wrong notice: no "no keys" and no "sign in" until the keys and accounts
// are in, and the bar looks again when the keys' load ends.
TEST(MainWindowNotice, SaysNothingWhileTheKeychainIsStillReadAndLooksAgainOnceItIsIn)
{
    qv::test::TempHome home;
    auto keyring = std::make_shared<qv::test::PromptingKeychain>();
    qv::setKeychain(keyring);
    qv::OperationQueue queue;
    qv::SecretSettings::load({QStringLiteral("credentialsPrivateKey")}, qv::UserDefaults::standard(), queue);
    ASSERT_TRUE(qv::test::waitFor([&] { return keyring->waiting(); }));
    ASSERT_TRUE(qv::SecretSettings::isLoading());
    auto delegate = std::make_shared<RZAppDelegate>();
    RZCSetAppDelegate(delegate);
    auto accounts = std::make_shared<RZCAccountManager>(); // not loaded yet
    delegate->setAccountManager(accounts);
    const RZMainWindowNotice::Sources sources = RZMainWindowNotice::delegateSources();
    EXPECT_TRUE(sources.hasCredentials()); // answers at once, nothing waits for the keychain
    EXPECT_TRUE(sources.isSignedIn());

    World world;
    RZMainWindowNotice notice;
    notice.setSources(world.sources());
    EXPECT_EQ(notice.reason(), Reason::None);
    world.credentials = false;
    keyring->answer();
    EXPECT_TRUE(qv::test::waitFor([&] { return notice.reason() == Reason::NoCredentials; }));

    delegate->setAccountManager(nullptr);
    RZCSetAppDelegate(nullptr);
    qv::SecretSettings::reset();
}
