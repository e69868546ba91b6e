/*
 * Checks that the entries put in place by RZInstallDetailEntries lead to the real detail windows:
 * a purchase that asks for sign-in, the main menu's preferences action, and the lookup of purchase
 * panels by item ID. Setup hands the provider a loaded account manager before it installs the
 * entries. The tests share one preferences window controller, so teardown hides its window;
 * otherwise a window left open by one test would satisfy the next test's visibility check.
 */
#include <app/detail/RZPreferencesWindowController.h>
#include <app/detail/RZPurchasingManager.h>
#include <app/shell/RZDetailEntries.h>
#include <app/shell/RZMainMenuController.h>
#include <app/shell/RZRemoteNotificationAdapter.h>
#include <core/operations/RZCAccountManager.h>
#include <testing/core/AccountsSettled.h>
#include <testing/EventLoop.h>
#include <testing/core/TestAppDelegate.h>

#include <gtest/gtest.h>

#include <QMainWindow>

using namespace qv::test;

namespace {

class DetailEntriesTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        provider->setAccountManager(qv::test::loadedAccountManager());
        RZInstallDetailEntries();
    }
    void TearDown() override
    {
        preferences()->window()->hide();
        CoreTest::TearDown();
    }
    static RZPreferencesWindowController* preferences()
    {
        return RZPreferencesWindowController::sharedPreferencesWindowController();
    }
};

} // namespace

TEST_F(DetailEntriesTest, APurchaseThatNeedsASignInOpensThePreferencesOnAccounts)
{
    const RZPurchasingManagerPtr manager = RZPurchasingManager::create();
    manager->wantsSignIn();
    EXPECT_TRUE(preferences()->window()->isVisible());
    // Visibility is checked at once but the pane is polled, which leaves room for the switch to
    // Accounts to finish in the event loop.
    EXPECT_TRUE(waitFor([] {
        return preferences()->currentPane() == preferences()->viewForTag(RZPreferencesWindowController::Accounts);
    }));
}

TEST_F(DetailEntriesTest, TheMenusPreferencesItemOpensThePreferencesWindow)
{
    QMainWindow window;
    RZMainMenuController menus(&window);
    menus.openPreferences(&window);
    EXPECT_TRUE(preferences()->window()->isVisible());
}

TEST_F(DetailEntriesTest, PushesLookForTheRealPurchasePanels)
{
    const auto panels = RZOpenPurchasePanels::installed();
    ASSERT_NE(panels, nullptr);
    EXPECT_EQ(panels->placeBidWindowForItemID(QStringLiteral("404")), nullptr);
    EXPECT_EQ(panels->buyItNowWindowForItemID(QStringLiteral("404")), nullptr);
    panels->refreshPlaceBidPanelForItemID(QStringLiteral("404")); // nothing open: nothing happens
}
