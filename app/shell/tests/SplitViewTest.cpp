// The main window's priority split view: resizing in priority order, the
// divider limits and the snapping of the item list to whole card columns.
#include "ShellTestSupport.h"

#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZCollectionView.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZItemView.h>
#include <app/shell/RZSplitViewController.h>
#include <platform/Assert.h>
#include <testing/EventLoop.h>

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// Passes the sum of the lengths as the old size and the sum plus `by` as the new one; dividers are
// not counted. {250, 700, 600} with 100 goes from 1550 to 1650. Each call has a controller of its
// own, so no result depends on an earlier one.
QList<double> resized(const QList<double>& lengths, double by)
{
    RZSplitViewController controller;
    double total = 0;
    for (double l : lengths)
        total += l;
    return controller.resizeSubviews(lengths, total, total + by, QStringLiteral("test"));
}

} // namespace

TEST(SplitView, ResizesGoToThePanesInPriorityOrder)
{
    // Growth goes to the detail pane alone.
    EXPECT_EQ(resized({250, 700, 600}, 100), (QList<double>{250, 700, 700}));
    // Shrinking takes the detail pane to 500, then the source list to 200,
    // then the item list.
    EXPECT_EQ(resized({250, 700, 600}, -400), (QList<double>{200, 450, 500}));
    // The detail pane can give up 100 before it reaches 500, so it covers these 80 alone. In the
    // case of -400 it gives its 100, the source list 50 and the item list the remaining 250.
    EXPECT_EQ(resized({250, 700, 600}, -80), (QList<double>{250, 700, 520}));
}

TEST(SplitView, BelowTheSumOfMinimumsEveryPaneKeepsItsMinimum)
{
    // 550 is asked for, but the minimums add up to 200 + 261 + 500 = 961. The panes then take more
    // than the space given and do not shrink further.
    EXPECT_EQ(resized({250, 700, 600}, -1000), (QList<double>{200, 261, 500}));
}

TEST(SplitView, APaneWithoutPriorityIsAProgrammingError)
{
    PrioritySplitViewDelegate delegate;
    // One priority for two panes: the resize has to stop with an assertion instead of leaving a
    // pane out. The last argument only names the split view, and the text checked below contains
    // it.
    delegate.setPriority(1, 0);
    try {
        delegate.resizeSubviews({100, 100}, 200, 300, QStringLiteral("0x1"));
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(),
                  QStringLiteral("Number of valid views in priority list is less than the subview count of split "
                                 "view 0x1."));
    }
}

TEST(SplitView, DividerLimitsKeepBothNeighboursAtTheirMinimums)
{
    RZSplitViewController controller;
    const QList<double> lengths{250, 700, 600};
    // Each origin is the end of the pane before it plus a divider of 1: 250 + 1 = 251, and 251 +
    // 700 + 1 = 952.
    const QList<double> origins{0, 251, 952};
    // A limit is a position of the divider's left edge. Divider 0 may go left to 0 + 200 and right
    // to 950 - 261 = 689. Divider 1 may go left to 251 + 261 = 512; it stands at 951 and can go
    // right by the 100 that the detail pane has to spare, to 1051.
    EXPECT_EQ(controller.constrainMinCoordinate(origins, lengths, 0), 200);
    EXPECT_EQ(controller.constrainMaxCoordinate(origins, lengths, 0), 250 + 700 - 261);
    EXPECT_EQ(controller.constrainMinCoordinate(origins, lengths, 1), 251 + 261);
    EXPECT_EQ(controller.constrainMaxCoordinate(origins, lengths, 1), 951 + 600 - 500);
}

TEST(SplitView, TheItemListSnapsToWholeCardColumns)
{
    struct Case
    {
        // w is the width of one column and s the part of the list that no card can use. The
        // expected width is s plus a whole number of columns, at least one: for 430 with s 15, 415
        // / 200 is about 2.1, so two columns and 415. For 10 the count would be zero and is raised
        // to one, 261 + 15 = 276.
        double proposed, w, s, expected;
    };
    const Case cases[] = {
        {530, 200, 0, 600}, {480, 200, 0, 400}, {150, 200, 0, 200}, {500, 200, 0, 600}, // a tie takes the larger
        {200, 200, 0, 200}, {430, 200, 15, 415}, {10, 261, 15, 276},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RZSplitViewController::snappedItemListWidth(c.proposed, c.w, c.s), c.expected)
            << c.proposed << " w " << c.w << " s " << c.s;
}

TEST(SplitView, DraggingTheDividersInTheWindow)
{
    // Declared before the view, so the view is destroyed first and has its delegate to the end.
    RZSplitViewController controller;
    RZSplitView view;
    view.setSplitDelegate(&controller);
    view.setHandleWidth(1);
    auto* grid = new QListView;
    grid->setViewMode(QListView::IconMode);
    // The controller takes its column width from this grid, so columns here are 200 wide whatever
    // size the real cards have.
    grid->setGridSize(QSize(200, 250));
    controller.setCollectionView(grid);
    view.addWidget(new QWidget);
    view.addWidget(grid);
    view.addWidget(new QWidget);
    view.resize(1400, 600);
    view.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return view.isVisible(); }));
    // First layout: the source list's minimum, as many card columns as
    // leave the detail pane as wide, the rest to the detail pane.
    const double s = controller.collectionViewScrollerWidth() + controller.collectionViewFrameWidth();
    // The two dividers leave 1398, and 1198 after the source list. Two columns leave the detail
    // pane 798 - s, which is wider than the list; three would leave it 598 - s against 600 + s.
    EXPECT_EQ(view.paneLengths(), (QList<double>{200, 400 + s, 1198 - 400 - s}));

    EXPECT_EQ(controller.collectionViewColumnWidth(), 200);
    // The item list starts at 201, after the source list and one divider. 530 without s is 2.65
    // columns, which snaps to three.
    view.moveDivider(1, 201 + 530 + s);
    EXPECT_EQ(view.paneLengths().at(1), 600 + s);

    // Divider 0 keeps 200 on its left and 261 on its right.
    view.moveDivider(0, 50);
    EXPECT_EQ(view.paneLengths().at(0), 200);
    view.moveDivider(0, 5000);
    // The target lies far outside the window, so the minimum decides. It is a fixed 261 and not a
    // multiple of the 200 wide columns.
    EXPECT_EQ(view.paneLengths().at(1), 261);

    // Widening the window by 100 widens only the detail pane.
    const QList<double> before = view.paneLengths();
    view.resize(1500, 600);
    QCoreApplication::processEvents();
    const QList<double> after = view.paneLengths();
    EXPECT_EQ(after.at(0), before.at(0));
    EXPECT_EQ(after.at(1), before.at(1));
    EXPECT_EQ(after.at(2), before.at(2) + 100);
}

TEST(SplitView, ColumnWidthWithoutAShownGridIsOne)
{
    RZSplitViewController controller;
    // With a column width of 1 each whole pixel width is a whole number of columns, so snapping
    // changes nothing: 530 stays 530. A grid that is set but hidden gives the same answer.
    EXPECT_EQ(controller.collectionViewColumnWidth(), 1.0);
    QListView grid;
    controller.setCollectionView(&grid);
    EXPECT_EQ(controller.collectionViewColumnWidth(), 1.0);
    grid.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return grid.isVisible(); }));
    // No grid size was set on this view, and the column width is then 261.
    EXPECT_EQ(controller.collectionViewColumnWidth(), 261.0);
}

namespace {

// Measures the cards where the real window has laid them out, so the split view's arithmetic and
// the grid's own layout have to agree.
class CardColumnsTest : public qv::test::ShellTest
{
protected:
    QList<RZCItemPtr> listings(int count) const
    {
        QList<RZCItemPtr> items;
        for (int i = 0; i < count; ++i)
            items.append(listing(QString::number(5000 + i), 3600 + i));
        return items;
    }
    // The cards of the grid's first row, and the width the row leaves empty
    // at the right of the grid's viewport.
    static int columnsOfFirstRow(const RZCollectionView& grid, int* emptyAtRight)
    {
        const int rows = grid.model()->rowCount();
        int columns = 0;
        int right = 0;
        // Cards that share the top of card 0 form the first row. Its frame is read before the
        // loop, so the grid needs at least one item.
        const int top = grid.frameForItemAtIndex(0).top();
        for (int row = 0; row < rows && grid.frameForItemAtIndex(row).top() == top; ++row) {
            ++columns;
            // right() of a QRect is the last pixel inside it, hence the 1: a card from 0 to 199
            // ends at 200, and a viewport of 215 then has 15 left.
            right = grid.frameForItemAtIndex(row).right() + 1;
        }
        if (emptyAtRight)
            *emptyAtRight = grid.viewport()->width() - right;
        return columns;
    }
};

} // namespace

TEST_F(CardColumnsTest, TheFirstLayoutGivesTheCardsAsManyWholeColumnsAsTheDetailPaneLeaves)
{
    const int w = RZItemView::cardSize().width();
    struct Case
    {
        int windowWidth;
        int columns;
    };
    // The detail pane keeps 500 and at least the item list's width.
    const Case cases[] = {{1024, 1}, {1280, 2}, {1600, 3}, {1920, 3}, {2560, 5}};
    // Dividers aside, 1280 leaves 1080 after the source list. Half of that, 540, is a tighter
    // limit for the item list than 1080 - 500 = 580. At 1024 it is the other way round: 824 - 500
    // = 324 is less than 412.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowWidth);
        // A new window for each width, as only a first layout chooses the columns. A window that
        // is already shown gives added width to the detail pane alone.
        RZMainWindow window;
        window.itemListController()->setItems(listings(40));
        window.resize(c.windowWidth, 800);
        window.show();
        ASSERT_TRUE(qv::test::waitFor([&] { return window.isVisible(); }));
        QCoreApplication::processEvents();
        auto* grid = static_cast<RZCollectionView*>(window.itemListController()->collectionView());
        const QList<double> lengths = window.splitView()->paneLengths();
        const RZSplitViewController& controller = *window.splitViewController();
        EXPECT_EQ(lengths.at(0), 200);
        EXPECT_GE(lengths.at(2), 500);
        EXPECT_GE(lengths.at(2), lengths.at(1));
        int empty = -1;
        // 40 listings are more than the widest row here can hold, so the window's width ends the
        // row and not a lack of cards.
        EXPECT_EQ(columnsOfFirstRow(*grid, &empty), c.columns);
        // Whole columns: nothing beside them but the scroll bar and frames.
        if (c.columns > 1) {
            EXPECT_EQ(lengths.at(1), controller.itemListWidthForColumns(c.columns, w));
        }
        // A single column sits in a list held at its minimum width, so the space beside the card
        // may be larger there.
        EXPECT_LT(empty, c.columns > 1 ? 2 : 261 - w);
        if (c.windowWidth == 1600)
            qv::test::saveScreenshot(&window, QStringLiteral("cards-at-1600"));
    }
}

TEST_F(CardColumnsTest, ADraggedDividerSnapsToWholeColumnsThatTheCardsFill)
{
    const int w = RZItemView::cardSize().width();
    RZMainWindow window;
    window.itemListController()->setItems(listings(40));
    // Dragging is not bound by the first layout's rule that the detail pane be as wide as the
    // list: four columns fit here, though a first layout at 1920 gives three.
    window.resize(1900, 800);
    window.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return window.isVisible(); }));
    QCoreApplication::processEvents();
    RZSplitView* split = window.splitView();
    const RZSplitViewController& controller = *window.splitViewController();
    auto* grid = static_cast<RZCollectionView*>(window.itemListController()->collectionView());
    // moveDivider takes a position in the split view. Adding the item list's left edge turns a
    // proposed list width into one.
    const double left = split->paneLengths().at(0) + split->handleWidth();
    const double beside = controller.collectionViewScrollerWidth() + controller.collectionViewFrameWidth();
    struct Case
    {
        double proposedWidth; // of the item list
        int columns;
    };
    // The nearer whole column; a half column rounds up; the first is never lost.
    const Case cases[] = {{300, 1}, {beside + 1.4 * w, 1}, {beside + 1.5 * w, 2}, {beside + 2.3 * w, 2},
                          {beside + 2.6 * w, 3}, {beside + 4.1 * w, 4}, {beside + 3.9 * w, 4}, {262, 1}};
    // All cases use one window, so each drag starts from the width the last one left. The result
    // must depend on the proposed width alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposedWidth);
        split->moveDivider(1, left + c.proposedWidth);
        QCoreApplication::processEvents();
        const double width = split->paneLengths().at(1);
        int empty = -1;
        EXPECT_EQ(columnsOfFirstRow(*grid, &empty), c.columns);
        if (c.columns > 1) {
            EXPECT_EQ(width, controller.itemListWidthForColumns(c.columns, w));
            EXPECT_LT(empty, 2);
        } else {
            EXPECT_EQ(width, 261); // one column is narrower than the list's minimum
        }
        if (c.columns == 4)
            qv::test::saveScreenshot(&window, QStringLiteral("cards-dragged-to-4-columns"));
    }
}
