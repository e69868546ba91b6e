// "Mark All as Read" of a search row in the window: the cards' unread dots,
// the row's count and the launcher badge follow as soon as the marks are made.
#include "WindowControlsTestSupport.h"

#include <app/shell/RZCollectionView.h>
#include <app/shell/RZDockTileController.h>
#include <app/shell/RZItemView.h>
#include <app/shell/RZPreferencesManager.h>
#include <app/shell/RZSourceListCells.h>
#include <core/operations/MVEbayPreferencesManager.h>

using namespace qv::test;

namespace {

// Runs the real command against a window and source list, with a badge that only writes down the
// counts it is given. The fixture turns the badge preference on and clears the cached result of
// search "A" on both sides of each test. The test stores three items under "A" before the source
// list starts, then follows one trigger through cards, row and dock controller. The test's own
// clock decides when the held-back badge update and the fade are over, so the order of its
// advances matters.
class RecordingBadge : public RZLauncherBadge
{
public:
    void setCount(quint64 count) override { counts.append(count); }
    QList<quint64> counts;
};

class MarkAllAsReadTest : public WindowControlsTest
{
protected:
    void SetUp() override
    {
        WindowControlsTest::SetUp();
        // The badge asks the program's own preferences.
        MVEbayPreferencesManager::forgetSharedInstance();
        // Asked for right after the forget, so that the shared object made anew is the
        // application's class.
        ASSERT_NE(RZPreferencesManager::sharedInstance(), nullptr);
        qv::UserDefaults::standard().setBool(true, QStringLiteral("showUnreadCountAppBadge"));
        // The cache is shared by the whole process; a result left under "A" would change the
        // counts.
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(QStringLiteral("A"));
    }
    void TearDown() override
    {
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(QStringLiteral("A"));
        qv::UserDefaults::standard().removeObjectForKey(QStringLiteral("showUnreadCountAppBadge"));
        WindowControlsTest::TearDown();
        MVEbayPreferencesManager::forgetSharedInstance();
    }
    QList<RZItemView*> cards() const
    {
        QList<RZItemView*> shown;
        RZCollectionView* grid = window->itemListController()->collectionView();
        // Stops at the first row without a card, so an empty grid gives an empty list.
        for (int row = 0; grid->cardAt(row); ++row)
            shown.append(grid->cardAt(row));
        return shown;
    }
};

} // namespace

TEST_F(MarkAllAsReadTest, TheDotsTheCountAndTheBadgeFollowAtOnce)
{
    RZCFindResultCache::sharedRZCFindResultCache().setFindResult(
        makeFindResult(QStringLiteral("A"), {QStringLiteral("41"), QStringLiteral("42"), QStringLiteral("43")}),
        QStringLiteral("A"));
    startSourceList(); // shows the first search, "A"
    RZSearchRequestCellView* row = sourceList->searchCellForID(QStringLiteral("A"));
    ASSERT_NE(row, nullptr);
    RecordingBadge badge;
    // The badge is declared before the dock, which keeps its address, and so is destroyed after
    // it.
    RZDockTileController dock([row] { return QList<quint64>{row->unreadCount()}; }, &badge);
    dock.registerNotifications();

    ASSERT_EQ(window->itemListController()->currentlyViewedSearchRequest()->searchRequestID(), QStringLiteral("A"));
    row->udpateUnreadCountTextField();
    ASSERT_EQ(row->unreadCount(), 3u);
    ASSERT_EQ(cards().size(), 3);
    for (RZItemView* card : cards())
        ASSERT_FALSE(card->content().unreadIconHidden) << card->item()->itemID().toStdString();

    ASSERT_TRUE(sourceList->validateMenuItem(sourceList->markAllAsReadAction()));
    sourceList->markAllAsReadAction()->trigger();
    drainMainThread();
    // No wait for the next refresh cycle or read-mark notice.
    for (RZItemView* card : cards())
        EXPECT_TRUE(card->isFadingUnreadMarker()) << card->item()->itemID().toStdString();
    EXPECT_EQ(row->unreadCount(), 0u);
    EXPECT_FALSE(row->showUnreadCount());
    EXPECT_TRUE(dock.isUpdatePending());
    clock.advance(0.5);
    ASSERT_FALSE(badge.counts.isEmpty());
    // Only the last count matters; the dock may have set others before it.
    EXPECT_EQ(badge.counts.last(), 0u);
    clock.advance(0.1); // the dots' fade ends
    for (RZItemView* card : cards())
        EXPECT_EQ(card->content().unreadAlpha, 0.0);
    EXPECT_FALSE(sourceList->validateMenuItem(sourceList->markAllAsReadAction()));

    // Nothing left to mark: no notice goes out.
    badge.counts.clear();
    // Called directly, since the menu item is disabled by now.
    sourceList->markAllItemsAsRead();
    EXPECT_FALSE(dock.isUpdatePending());
}
