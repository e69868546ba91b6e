// The excluded-sellers summary and sheet: what is stored only on OK, the
// placeholder row, and a fresh sheet from the stored list every time.
#include <app/detail/RZExcludedUsersPanelController.h>
#include <app/detail/RZPreferencesWindowController.h>

#include <core/operations/RZCPreferencesManager.h>
#include <testing/EventLoop.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/gui/Screenshot.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// The tests work through the shared preferences window controller and the shared preferences
// manager, so they act on whichever sheet that controller holds at the moment. Each test stores
// its own list of sellers first and does not rely on what an earlier one left behind.
class ExcludedSellersSheetTest : public CoreTest
{
protected:
    static RZPreferencesWindowController* controller()
    {
        return RZPreferencesWindowController::sharedPreferencesWindowController();
    }
    static RZCPreferencesManagerPtr prefs() { return RZCPreferencesManager::sharedInstance(); }
    // The preferences window is shown first because the sheet takes it as its parent. The returned
    // pointer is borrowed: once sheetGone() has returned true it must not be used again.
    static RZExcludedUsersPanelController* open()
    {
        controller()->showWindow(nullptr);
        controller()->showExcludedUsersPanel();
        return controller()->excludedUsersPanelController();
    }
    // Buttons are found by object name. The ASSERT returns from this helper only, so after a
    // missing button the calling test still runs on.
    static void press(RZExcludedUsersPanelController* sheet, const char* name)
    {
        auto* button = sheet->window()->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // The sheet controller goes once its button's click is over.
    static bool sheetGone()
    {
        // Polls the controller's pointer and not the sheet itself, which may already be deleted.
        return waitFor([] { return controller()->excludedUsersPanelController() == nullptr; });
    }
};

} // namespace

TEST_F(ExcludedSellersSheetTest, SummaryForNoneOneAndFive)
{
    const QString prefix = QStringLiteral("List of excluded sellers from results of all searches. ");
    const struct
    {
        int count;
        QString text;
    } cases[] = {{0, prefix + QStringLiteral("Currently there is no sellers excluded.")},
                 {1, prefix + QStringLiteral("Currently there is 1 seller excluded.")},
                 {5, prefix + QStringLiteral("Currently there are 5 sellers excluded.")}};
    controller()->window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        QStringList ids;
        for (int i = 0; i < c.count; ++i)
            ids << QStringLiteral("seller%1").arg(i);
        prefs()->setExcludedUserIDs(ids);
        // The list was stored directly and not through the sheet's OK, so the summary has to be
        // refreshed by hand.
        controller()->updateExcludedUsersTextField();
        EXPECT_EQ(controller()->excludedUsersTextField()->text(), c.text);
    }
}

TEST_F(ExcludedSellersSheetTest, CancelAfterAddingAndRemovingChangesNothing)
{
    prefs()->setExcludedUserIDs({QStringLiteral("a"), QStringLiteral("b")});
    RZExcludedUsersPanelController* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->window()->isVisible());
    EXPECT_EQ(sheet->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->window()->parentWidget(), controller()->window());
    EXPECT_EQ(sheet->rowTexts(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    press(sheet, "addUser");
    // The rows are now a, b and user_name. Removing row 0 drops a stored seller while the new row
    // stays, so Cancel has both kinds of edit to discard.
    sheet->table()->selectRow(0);
    press(sheet, "removeUser");
    EXPECT_EQ(sheet->rowTexts(), (QStringList{QStringLiteral("b"), QStringLiteral("user_name")}));
    saveScreenshot(sheet->window(), QStringLiteral("excluded-sellers-sheet"));
    press(sheet, "doCancel");
    ASSERT_TRUE(sheetGone());
    EXPECT_EQ(prefs()->excludedUserIDs(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(controller()->excludedUsersTextField()->text().endsWith(
        QStringLiteral("Currently there are 2 sellers excluded.")));
}

// The rows before OK are first, user_name and user_name. Only the last one is retyped, so the
// stored list shows the row order, the untouched placeholder kept as an ordinary entry, and the
// spaces around the typed name left untrimmed.
TEST_F(ExcludedSellersSheetTest, OKStoresTheRowsInOrderAndAnUneditedRowAsItsPlaceholder)
{
    prefs()->setExcludedUserIDs({QStringLiteral("first")});
    RZExcludedUsersPanelController* sheet = open();
    press(sheet, "addUser");
    press(sheet, "addUser");
    sheet->table()->item(2, 0)->setText(QStringLiteral(" typed "));
    press(sheet, "doOK");
    ASSERT_TRUE(sheetGone());
    EXPECT_EQ(prefs()->excludedUserIDs(),
              (QStringList{QStringLiteral("first"), QStringLiteral("user_name"), QStringLiteral(" typed ")}));
    EXPECT_TRUE(controller()->excludedUsersTextField()->text().endsWith(
        QStringLiteral("Currently there are 3 sellers excluded.")));
}

TEST_F(ExcludedSellersSheetTest, ReopeningShowsTheStoredListNotTheCancelledEdit)
{
    prefs()->setExcludedUserIDs({QStringLiteral("kept")});
    RZExcludedUsersPanelController* sheet = open();
    press(sheet, "addUser");
    sheet->table()->item(0, 0)->setText(QStringLiteral("changed"));
    press(sheet, "doCancel");
    ASSERT_TRUE(sheetGone());

    // The old pointer went stale when the sheet closed, so it is replaced here. The row must read
    // kept again, which shows that the cancelled text is not carried into the new sheet.
    sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->rowTexts(), QStringList{QStringLiteral("kept")});
    // Closing the sheet's window counts as Cancel.
    sheet->window()->reject();
    ASSERT_TRUE(sheetGone());
    EXPECT_EQ(prefs()->excludedUserIDs(), QStringList{QStringLiteral("kept")});
}
