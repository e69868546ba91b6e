// The Accounts pane over the real account manager (in-memory keychain): the
// list, the default account, removal with its subscription update, the
// beeps, the icons, and "Add" without eBay keys.
#include <app/detail/RZPreferencesWindowController.h>

#include <MVKit/MVAlertPanel.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCAccountManager.h>
#include <testing/core/AccountsSettled.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/UserDefaults.h>
#include <testing/core/PurchasingDoubles.h>
#include <testing/core/TestFavoritesDoubles.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/gui/Screenshot.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVERTokenCredentials.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// The item data role the icon test reads the picture's name from. It has to equal the role the
// pane stores the name under, or the test reads something else.
const int kIconNameRole = Qt::UserRole + 2;

// Drives the shared preferences controller over an account manager of its own. Alerts are recorded
// and answered by the fixture instead of a user, and beeps are counted, so a test clicks a button
// and then looks at the alerts, the beeps, the list and the manager.
class AccountsPaneTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        manager = qv::test::loadedAccountManager();
        provider->setAccountManager(manager);
        // The runner reads the answer member when an alert comes up, so a test can change it
        // between two clicks.
        previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content);
            return answer;
        });
        RZPreferencesWindowController::setBeepObserver([this] { ++beeps; });
    }
    void TearDown() override
    {
        // Both hooks capture this fixture, so they have to go before it does; otherwise a later
        // alert or beep would call into a destroyed object.
        RZPreferencesWindowController::setBeepObserver({});
        MVSetAlertPanelRunner(previousRunner);
        CoreTest::TearDown();
    }

    // Saves an account whose access token lasts two hours (7200 seconds) and whose refresh token
    // lasts 30 days, so neither runs out during a test. What comes back is the account the manager
    // holds under the ID once the accounts have settled.
    RZCAccountPtr add(const QString& id, const QString& userID, bool tokenError = false)
    {
        auto account = std::make_shared<RZCAccount>(id, QStringLiteral("eias-") + id);
        account->setEbayUserID(userID);
        account->updateAccessToken(QStringLiteral("at-") + id, QDateTime::currentDateTimeUtc().addSecs(7200),
                                   QStringLiteral("rt-") + id, QDateTime::currentDateTimeUtc().addDays(30));
        account->setTokenError(tokenError);
        EXPECT_TRUE(manager->saveAccount(account));
        qv::test::settleAccounts(*manager);
        return manager->accountWithID(id);
    }
    RZPreferencesWindowController* controller() const
    {
        return RZPreferencesWindowController::sharedPreferencesWindowController();
    }
    QTableWidget* table() const { return controller()->accountsTableView(); }
    QStringList listedUserIDs() const
    {
        QStringList ids;
        for (const auto& a : controller()->accounts())
            ids << a->ebayUserID();
        return ids;
    }
    void click(const char* name) const
    {
        // Buttons are found by object name. The assertion below leaves only this helper: a missing
        // button fails the test, but the test's remaining lines still run.
        auto* button = controller()->window()->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    static QString defaultID() { return RZCPreferencesManager::sharedInstance()->defaultAccountID(); }

    ScopedPurchasingServices services;
    std::shared_ptr<RZCAccountManager> manager;
    MVAlertPanelRunner previousRunner;
    QList<MVAlertPanelContent> alerts;
    // Alerts are answered with their first button unless a test says otherwise.
    qint64 answer = MVAlertFirstButtonReturn;
    int beeps = 0;
};

} // namespace

TEST_F(AccountsPaneTest, OneUserIDTwiceIsListedOnceAsTheLaterAccount)
{
    // The two accounts named bob have different account IDs, so only the user ID makes them
    // duplicates.
    add(QStringLiteral("id-1"), QStringLiteral("bob"));
    add(QStringLiteral("id-2"), QStringLiteral("alice"));
    add(QStringLiteral("id-3"), QStringLiteral("bob"));
    QString laterBob;
    // There is no break, so the last bob in the manager's own order remains. The expectation
    // follows that order instead of assuming it is id-3.
    for (const auto& a : manager->allAccounts())
        if (a->ebayUserID() == QStringLiteral("bob"))
            laterBob = a->accountID();

    // Called for its effect: the list is read afterwards without the window being shown.
    controller()->window();
    // The order is by user ID, not by time of adding: alice was added after the first bob and
    // still comes first.
    EXPECT_EQ(listedUserIDs(), (QStringList{QStringLiteral("alice"), QStringLiteral("bob")}));
    EXPECT_EQ(controller()->accounts().at(1)->accountID(), laterBob);
    EXPECT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(table()->item(1, 0)->text(), QStringLiteral("bob"));
}

TEST_F(AccountsPaneTest, WithoutAStoredDefaultTheFirstByUserIDBecomesIt)
{
    // Added in an order that differs from the expected one, so the first account added is not the
    // first listed.
    add(QStringLiteral("id-z"), QStringLiteral("zed"));
    add(QStringLiteral("id-a"), QStringLiteral("Amy"));
    add(QStringLiteral("id-b"), QStringLiteral("bob"));
    // The stored ID belongs to none of the three accounts, which has to count the same as having
    // no default.
    RZCPreferencesManager::sharedInstance()->setDefaultAccountID(QStringLiteral("gone"));

    controller()->window();
    EXPECT_EQ(listedUserIDs(), (QStringList{QStringLiteral("Amy"), QStringLiteral("bob"), QStringLiteral("zed")}));
    // The preference itself is rewritten to Amy's account ID, so the choice is stored and not
    // merely shown.
    EXPECT_EQ(defaultID(), QStringLiteral("id-a"));
    EXPECT_TRUE(controller()->accounts().at(0)->isDefault());
    EXPECT_FALSE(controller()->accounts().at(2)->isDefault());

    // Make default moves it.
    table()->selectRow(2);
    click("makeDefault");
    EXPECT_EQ(defaultID(), QStringLiteral("id-z"));
    // Both the new and the old default are checked, as exactly one of them may carry the flag
    // after the move.
    EXPECT_TRUE(controller()->accounts().at(2)->isDefault());
    EXPECT_FALSE(controller()->accounts().at(0)->isDefault());
    // The second column marks the default account with a tick.
    EXPECT_EQ(table()->item(2, 1)->text(), QStringLiteral("✓"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(AccountsPaneTest, RemovingAsksCancelKeepsOKRemovesAndUpdatesTheSubscription)
{
    add(QStringLiteral("id-1"), QStringLiteral("alice"));
    add(QStringLiteral("id-2"), QStringLiteral("bob"));
    // Switched on before the removal, so the subscription calls counted below are made under this
    // setting.
    RZCPreferencesManager::sharedInstance()->setEnableOutbidNotifications(true);
    controller()->window();
    table()->selectRow(1);

    // The second button is Cancel, as the order of the titles below shows.
    answer = MVAlertSecondButtonReturn;
    click("removeAccount");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("Do you really want to delete this account?"));
    EXPECT_EQ(alerts.first().informativeText, QStringLiteral("This cannot be undone."));
    EXPECT_EQ(alerts.first().buttonTitles, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    EXPECT_EQ(listedUserIDs().size(), 2);
    // After Cancel nothing may have changed: the account is unmarked, no subscription call went
    // out and the row is still selected.
    EXPECT_FALSE(manager->accountWithID(QStringLiteral("id-2"))->deleted());
    EXPECT_TRUE(services.subscriber->calls.isEmpty());
    EXPECT_EQ(table()->selectedRanges().size(), 1);

    answer = MVAlertFirstButtonReturn;
    click("removeAccount");
    EXPECT_EQ(listedUserIDs(), QStringList{QStringLiteral("alice")});
    // Removal marks the account as deleted. The manager still answers it by ID, while the pane
    // leaves it out of its list.
    EXPECT_TRUE(manager->accountWithID(QStringLiteral("id-2"))->deleted());
    EXPECT_TRUE(table()->selectedRanges().isEmpty()); // the count changed
    // The cloud hears the remaining tokens, without the removed one.
    ASSERT_EQ(services.subscriber->calls.size(), 1);
    EXPECT_TRUE(services.subscriber->calls.first().subscribe);
    // The tokens are keyed by account ID, so the one key left is alice's.
    EXPECT_EQ(services.subscriber->calls.first().accessTokens.keys(), QStringList{QStringLiteral("id-1")});
}

// Three buttons without a row give three beeps, one each. The removal must stop before its
// question, hence no alert.
TEST_F(AccountsPaneTest, WithoutASelectedRowEachActionBeeps)
{
    add(QStringLiteral("id-1"), QStringLiteral("alice"));
    controller()->window();
    // Cleared explicitly, so the test does not depend on whether the pane selects a row by itself
    // when it opens.
    table()->clearSelection();
    click("removeAccount");
    click("makeDefault");
    click("refreshToken");
    EXPECT_EQ(beeps, 3);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(AccountsPaneTest, AClickOnTheEmptyPartKeepsTheSelection)
{
    add(QStringLiteral("id-1"), QStringLiteral("alice"));
    controller()->showWindow(nullptr);
    controller()->selectAccountsToolbarItem();
    // The fixed size leaves room under the single row, so the click at y = 250 lands below it.
    table()->resize(400, 300);
    table()->selectRow(0);
    // The click goes to the viewport because that is the child widget of a Qt item view that
    // receives the mouse events.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(50, 250));
    ASSERT_EQ(table()->selectedRanges().size(), 1);
    EXPECT_EQ(table()->selectedRanges().first().topRow(), 0);
}

// The name is built from a common stem, then "-selected" for the selected row, then "-error" for a
// token error. Two rows and three selection states reach all four combinations.
TEST_F(AccountsPaneTest, FourIconNamesBySelectionAndTokenError)
{
    add(QStringLiteral("id-1"), QStringLiteral("alice"));
    add(QStringLiteral("id-2"), QStringLiteral("bob"), true);
    controller()->showWindow(nullptr);
    controller()->selectAccountsToolbarItem();
    // Reads the name afresh on each call. Both rows are checked after each selection, since the
    // row losing the selection has to change its picture too.
    const auto icon = [this](int row) { return table()->item(row, 0)->data(kIconNameRole).toString(); };
    EXPECT_EQ(icon(0), QStringLiteral("Preferences_AccountIcon"));
    EXPECT_EQ(icon(1), QStringLiteral("Preferences_AccountIcon-error"));
    table()->selectRow(1);
    EXPECT_EQ(icon(0), QStringLiteral("Preferences_AccountIcon"));
    EXPECT_EQ(icon(1), QStringLiteral("Preferences_AccountIcon-selected-error"));
    table()->selectRow(0);
    EXPECT_EQ(icon(0), QStringLiteral("Preferences_AccountIcon-selected"));
    EXPECT_EQ(icon(1), QStringLiteral("Preferences_AccountIcon-error"));
    EXPECT_FALSE(table()->item(0, 0)->icon().isNull()); // the pictures exist
    saveScreenshot(controller()->window(), QStringLiteral("preferences-accounts-with-error"));
}

TEST_F(AccountsPaneTest, AddWithoutEbayKeysSaysSoAndPointsToTheDemo)
{
    provider->testCredentialsManager()->setValue(QStringLiteral("AppID"), QString());
    controller()->window();
    click("addAccount");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().messageText, QStringLiteral("No eBay keys"));
    EXPECT_TRUE(alerts.first().informativeText.contains(QStringLiteral("quorvane --demo")));
    // The list of top-level widgets includes hidden ones, so this also rules out a sign-in window
    // that was made but not shown.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), QStringLiteral("AuthorizeWebView"));
}

TEST_F(AccountsPaneTest, ASignInListsTheAccountAndAsksForItsMyEbayAtOnce)
{
    // Without this the stages stay empty until the next refresh cycle.
    ScopedFavoritesServices favoriteServices;
    // Set before the window is asked for, so the sign-in below works with this manager and the
    // doubles above.
    provider->setFavoritesManager(std::make_shared<RZCFavoritesManager>());
    controller()->window();
    auto user = EBayUserType::userType();
    user->setUserID(QStringLiteral("buyer7"));
    user->setEIASToken(QStringLiteral("eias-new"));
    const auto now = QDateTime::currentDateTimeUtc();
    const auto credentials = std::make_shared<MVERTokenCredentials>(QStringLiteral("at-new"), now.addSecs(7200),
                                                                    QStringLiteral("rt-new"), now.addDays(30));
    // The sign-in's result is handed over directly, with no controller behind it, so no web page
    // is needed.
    controller()->authorizeWebViewController(nullptr, credentials, user);
    ASSERT_EQ(listedUserIDs(), QStringList{QStringLiteral("buyer7")});
    // The account ID is read back from the list, since the sign-in supplied a user ID and a token
    // but no account ID.
    EXPECT_EQ(favoriteServices.myEbay->queued, QStringList{controller()->accounts().first()->accountID()});

    // A sign-in that imported nothing (no user) asks for nothing more.
    controller()->authorizeWebViewController(nullptr, credentials, nullptr);
    // The one entry is still that of the first sign-in; a second would mean the call without a
    // user had queued a request.
    EXPECT_EQ(favoriteServices.myEbay->queued.size(), 1);
}
