// The item table: its texts, markers and styling through the model's roles,
// the row reloads, and a screenshot for a reviewer.
#include "ShellTestSupport.h"

#include <app/resources/RZResources.h>
#include <app/shell/RZCItemRZAdditions.h>
#include <app/shell/RZItemListModel.h>
#include <app/shell/RZItemListTableViewController.h>
#include <testing/EventLoop.h>

#include <MVKit/MVNSOperation.h>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

using namespace qv::test;

namespace {

// Tests on this fixture read the model's roles directly, with no view in between.
class ItemTableTest : public ShellTest
{
protected:
    // The whole list is replaced by this one item, so row 0 is the item asked about and nothing
    // left by an earlier call can be read instead. As the list is set afresh, a change made to an
    // item between two calls is picked up by the next one.
    QVariant cell(const RZCItemPtr& item, int column, int role)
    {
        model.setItems({item});
        return model.data(model.index(0, column), role);
    }
    RZItemListModel model;
};

TEST_F(ItemTableTest, TheTimeLeftTurnsToTheWarningColourInTheLastHour)
{
    // 59 minutes is 3540 s and 61 minutes is 3660 s, so the two cases lie a minute either side of
    // the hour. The behaviour at exactly 3600 s is left open.
    EXPECT_EQ(cell(listing("1", 59 * 60), RZItemListModel::TimeLeftColumn, Qt::ForegroundRole).value<QColor>(),
              RZNamedColor(QStringLiteral("expiredItemTextColor")));
    // An invalid variant means the model names no colour at all, and a view then falls back to its
    // palette.
    EXPECT_FALSE(cell(listing("2", 61 * 60), RZItemListModel::TimeLeftColumn, Qt::ForegroundRole).isValid());
    // Other columns never take it.
    EXPECT_FALSE(cell(listing("3", 59 * 60), RZItemListModel::TitleColumn, Qt::ForegroundRole).isValid());
}

TEST_F(ItemTableTest, EndedListingsAreStruckThroughAndNotColoured)
{
    // A negative time left puts the end in the past, here by a minute.
    const auto ended = listing("1", -60);
    for (int column : {int(RZItemListModel::TitleColumn), int(RZItemListModel::BidCountColumn),
                       int(RZItemListModel::TimeLeftColumn)}) {
        EXPECT_TRUE(cell(ended, column, Qt::FontRole).value<QFont>().strikeOut()) << column;
        // An end 60 s ago is also less than an hour away by plain arithmetic, so this checks that
        // the ended state wins over the warning colour, above all in the time column.
        EXPECT_FALSE(cell(ended, column, Qt::ForegroundRole).isValid()) << column;
    }
    // A running listing gets no font, not a font with the strike-out turned off.
    EXPECT_FALSE(cell(listing("2", 600), RZItemListModel::TitleColumn, Qt::FontRole).isValid());
}

TEST_F(ItemTableTest, TextsOfTheColumns)
{
    // No bids and no Buy It Now price are given here: both cells are expected to be blank, not "0"
    // or a zero amount.
    auto none = listing("1", 3600, 3.0f, 0);
    EXPECT_EQ(cell(none, RZItemListModel::BidCountColumn, Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(cell(listing("2", 3600, 3.0f, 12), RZItemListModel::BidCountColumn, Qt::DisplayRole).toString(),
              QStringLiteral("12"));
    EXPECT_EQ(cell(none, RZItemListModel::BinPriceColumn, Qt::DisplayRole).toString(), QString());
    // Prices with their currency: dollars and euros stand side by side.
    none->setCurrency(QStringLiteral("EUR"));
    EXPECT_EQ(cell(none, RZItemListModel::CurrentPriceColumn, Qt::DisplayRole).toString(),
              none->humanReadableCurrentPriceWithCurrencyString());
    EXPECT_TRUE(cell(none, RZItemListModel::CurrentPriceColumn, Qt::DisplayRole).toString().contains(QStringLiteral("3.00")));
    // Together with the check before it, this asks for the digits plus something more, so a bare
    // amount without its currency fails. Which sign is used, and on which side, is left to the
    // item's own formatting.
    EXPECT_NE(cell(none, RZItemListModel::CurrentPriceColumn, Qt::DisplayRole).toString(), QStringLiteral("3.00"));
    EXPECT_EQ(cell(none, RZItemListModel::TitleColumn, Qt::DisplayRole).toString(), QStringLiteral("Listing 1"));

    auto fixed = listing("3", 3600, 19.5f);
    fixed->setListingType(7);
    fixed->setBuyItNowPrice(19.5f);
    // Both prices are 19.5, so the blank cell doesn't come from a missing amount: for this listing
    // type the price shows in the Buy It Now column instead.
    EXPECT_EQ(cell(fixed, RZItemListModel::CurrentPriceColumn, Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(cell(fixed, RZItemListModel::BinPriceColumn, Qt::DisplayRole).toString(),
              fixed->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1));
    EXPECT_TRUE(cell(fixed, RZItemListModel::BinPriceColumn, Qt::DisplayRole).toString().contains(QStringLiteral("19.50")));
    // Numbers line up on the right, the title on the left.
    const auto alignment = [&](int column) {
        // The mask drops the vertical bits, so right-aligned and vertically centred still compares
        // equal to AlignRight.
        return cell(fixed, column, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
    };
    for (int column : {int(RZItemListModel::BidCountColumn), int(RZItemListModel::CurrentPriceColumn),
                       int(RZItemListModel::BinPriceColumn), int(RZItemListModel::TimeLeftColumn)})
        EXPECT_EQ(alignment(column), Qt::AlignRight) << column;
    EXPECT_NE(alignment(RZItemListModel::TitleColumn), Qt::AlignRight);
}

TEST_F(ItemTableTest, AColumnSortsItsItemsAndTheOrderHoldsForNewItemsAndTheSelection)
{
    // Each key ranks the three differently when ascending: time left gives 2, 3, 1, price gives 1,
    // 3, 2 and bids give 2, 1, 3. A sort by the wrong column therefore shows up.
    const auto a = listing("1", 7200, 9.0f, 3), b = listing("2", 600, 30.0f, 0), c = listing("3", 3600, 12.0f, 7);
    model.setItems({a, b, c});
    // A selection model without a view follows its rows through persistent indexes. It stays on
    // the item only if sorting moves those indexes along; a model reset would clear it.
    QItemSelectionModel selection(&model);
    // The Rows flag takes in every column, which selectedRows() needs before it counts the row.
    selection.select(model.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto order = [&] {
        QStringList ids;
        for (const RZCItemPtr& item : model.items())
            ids << item->itemID();
        return ids;
    };
    // The cases run one after another on the same model, so each starts from the order the
    // previous one left. The last can pass only if the model still knows the order the items came
    // in.
    const struct
    {
        int column;
        Qt::SortOrder sort;
        QStringList ids;
    } rows[] = {
        {RZItemListModel::TimeLeftColumn, Qt::AscendingOrder, {"2", "3", "1"}},
        {RZItemListModel::TimeLeftColumn, Qt::DescendingOrder, {"1", "3", "2"}},
        {RZItemListModel::CurrentPriceColumn, Qt::AscendingOrder, {"1", "3", "2"}},
        {RZItemListModel::BidCountColumn, Qt::DescendingOrder, {"3", "1", "2"}},
        {-1, Qt::AscendingOrder, {"1", "2", "3"}}, // back to the order they came in
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.column);
        model.sort(row.column, row.sort);
        EXPECT_EQ(order(), row.ids);
        // The selection stays on its item.
        ASSERT_EQ(selection.selectedRows().size(), 1);
        // The size was asserted just before, so first() is never called on an empty list.
        EXPECT_EQ(model.itemAt(selection.selectedRows().first().row()), a);
    }
    // New results come in the chosen order.
    model.sort(RZItemListModel::TimeLeftColumn, Qt::AscendingOrder);
    // This item comes last in the new list but has the least time left. With no further sort call,
    // setItems itself must apply the chosen order: 60, 600, 3600, 7200 s gives 4, 2, 3, 1.
    const auto d = listing("4", 60, 1.0f, 0);
    model.setItems({a, b, c, d});
    EXPECT_EQ(order(), (QStringList{"4", "2", "3", "1"}));
}

TEST_F(ItemTableTest, TheMarkerColumn)
{
    const auto unread = listing("1", 3600);
    // The name role tells which marker is meant without comparing pixels; the decoration check
    // that follows makes sure that an image really comes with it.
    EXPECT_EQ(cell(unread, RZItemListModel::ReadImageColumn, RZItemListModel::MarkerNameRole).toString(),
              QStringLiteral("itemTable-unread"));
    EXPECT_FALSE(cell(unread, RZItemListModel::ReadImageColumn, Qt::DecorationRole).value<QImage>().isNull());
    readItems->markItemAsRead(*unread);
    EXPECT_EQ(cell(unread, RZItemListModel::ReadImageColumn, RZItemListModel::MarkerNameRole).toString(), QString());
    // An empty variant also converts to a null image, so the model may return either.
    EXPECT_TRUE(cell(unread, RZItemListModel::ReadImageColumn, Qt::DecorationRole).value<QImage>().isNull());

    const struct
    {
        const char* stage;
        const char* image;
    } stages[] = {{"Won", "itemTable_FavoritePositive"}, {"Outbid", "itemTable_FavoriteNegative"},
                  {"Active", "itemTable_FavoriteActive"}, {"Expired", "itemTable_FavoriteNeutral"}};
    // Every stage gets an item with its own ID, 50 to 53, so the favourite and read state of one
    // case can't leak into the next.
    int n = 0;
    for (const auto& s : stages) {
        auto favourite = listing(QString::number(50 + n++), 3600);
        makeFavorite(favourite, QString::fromLatin1(s.stage));
        EXPECT_EQ(cell(favourite, RZItemListModel::ReadImageColumn, RZItemListModel::MarkerNameRole).toString(),
                  QString::fromLatin1(s.image));
        // The marker must be the same before and after: a favourite's stage takes precedence over
        // the read state, which on its own would blank the cell.
        readItems->markItemAsRead(*favourite); // read or not
        EXPECT_EQ(cell(favourite, RZItemListModel::ReadImageColumn, RZItemListModel::MarkerNameRole).toString(),
                  QString::fromLatin1(s.image));
    }
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, RZItemListModel::ColumnIdentifierRole).toString(),
              QStringLiteral("readImage"));
    EXPECT_EQ(model.headerData(RZItemListModel::TimeLeftColumn, Qt::Horizontal, RZItemListModel::ColumnIdentifierRole)
                  .toString(),
              QStringLiteral("timeLeft"));
    // Rows beyond the list are not styled.
    EXPECT_FALSE(model.data(model.index(5, 1), Qt::DisplayRole).isValid());
}

// Fixture with a real table and its controller. The list is far longer than the table is high, so
// there are rows both in view and out of it.
class TableReloadTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        table.setModel(&model);
        controller = std::make_unique<RZItemListTableViewController>(&model, &table);
        // Row i has ID 100 + i, so row 0 is "100" and row 79 is "179"; the tests rely on this to
        // pick rows in view or out of it.
        for (int i = 0; i < 80; ++i)
            items.append(listing(QString::number(100 + i), 1800 + 60 * i, 4.0f + i, i % 4));
        model.setItems(items);
        table.resize(640, 300);
        table.show();
        // The window must be up before a test starts, as the timed reload skips a hidden table. A
        // failed assertion here keeps the test body from running, but TearDown still runs.
        ASSERT_TRUE(qv::test::waitFor([&] { return table.isVisible(); }));
    }
    void TearDown() override
    {
        // The controller holds pointers to the model and the table, so it goes first, while both
        // are alive and before the base fixture is taken down.
        controller.reset();
        ShellTest::TearDown();
    }
    RZItemListModel model;
    QTableView table;
    std::unique_ptr<RZItemListTableViewController> controller;
    QList<RZCItemPtr> items;
};

TEST_F(TableReloadTest, VisibleRowsAreReloadedEveryTenSeconds)
{
    const QList<int> rows = controller->visibleRows();
    ASSERT_FALSE(rows.isEmpty());
    // Some rows must be out of view, or reloading the visible ones would look the same as
    // reloading all 80.
    ASSERT_LT(rows.size(), items.size());
    // The test moves the clock by hand, so 9.9 s and then 0.1 s reach the interval without any
    // real waiting.
    clock.advance(9.9);
    EXPECT_EQ(controller->reloadedRowCount(), 0);
    clock.advance(0.1);
    EXPECT_EQ(controller->reloadedRowCount(), rows.size());
    // Not while the table is hidden.
    table.hide();
    clock.advance(10);
    // The count adds up over the controller's life, so an unchanged total means that these ten
    // seconds reloaded nothing.
    EXPECT_EQ(controller->reloadedRowCount(), rows.size());
}

TEST_F(TableReloadTest, ReadMarksAndDetailBatchesReloadOnlyVisibleRows)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // "100" is the first row and in view, "179" is the last and far below, so two changed IDs give
    // one reload. The count is read straight after posting, so the controller has to react within
    // the post.
    center.postNotificationName(QStringLiteral("RZCReadItemsChanged"), nullptr,
                                {{QStringLiteral("itemIDs"), QStringList{"100", "179"}}});
    EXPECT_EQ(controller->reloadedRowCount(), 1);
    // A batch of which nothing is in view reloads nothing.
    center.postNotificationName(MVNSNotificationOperation_ended, nullptr,
                                {{QStringLiteral("detailsBatch"), true},
                                 {QStringLiteral("items"), QVariantList{qv::objectVariant(items.last())}}});
    EXPECT_EQ(controller->reloadedRowCount(), 1);
    center.postNotificationName(MVNSNotificationOperation_ended, nullptr,
                                {{QStringLiteral("detailsBatch"), true},
                                 {QStringLiteral("items"), QVariantList{qv::objectVariant(items.at(1))}}});
    EXPECT_EQ(controller->reloadedRowCount(), 2);
    // This notification carries the item as its object, not in a list in the user info.
    center.postNotificationName(QStringLiteral("RZCPurchaseManagerDidUpdateItem"), items.at(2));
    EXPECT_EQ(controller->reloadedRowCount(), 3);
}

TEST_F(TableReloadTest, ScreenshotOfTheTable)
{
    QList<RZCItemPtr> shown;
    // The rows cover the looks side by side: either side of the last hour, ended, Buy It Now with
    // and without a current price, two favourite stages, and one already read.
    shown.append(listing("900", 59 * 60, 23.0f, 5));
    shown.append(listing("901", 61 * 60, 8.5f, 0));
    shown.append(listing("902", -600, 41.0f, 9));
    auto fixed = listing("903", 86400, 12.99f);
    fixed->setListingType(7);
    fixed->setBuyItNowPrice(12.99f);
    shown.append(fixed);
    auto bin = listing("904", 7200, 30, 2);
    bin->setBuyItNowPrice(55);
    shown.append(bin);
    auto won = listing("905", -3600, 77, 12);
    makeFavorite(won, QStringLiteral("Won"));
    shown.append(won);
    auto outbid = listing("906", 1200, 19, 6);
    makeFavorite(outbid, QStringLiteral("Outbid"));
    shown.append(outbid);
    auto read = listing("907", 5000, 3, 1);
    readItems->markItemAsRead(*read);
    shown.append(read);
    model.setItems(shown);
    table.resize(720, 260);
    table.sortByColumn(RZItemListModel::TimeLeftColumn, Qt::AscendingOrder);
    // Neither the fixture nor this test turns the indicator on, so it has to come from the
    // controller's setup of the table.
    EXPECT_TRUE(table.horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), int(RZItemListModel::TimeLeftColumn));
    // The title takes the room the short columns leave.
    EXPECT_GT(table.columnWidth(RZItemListModel::TitleColumn), table.columnWidth(RZItemListModel::BidCountColumn));
    // Row 4 is counted in the sorted order, so the selection comes after the sort.
    table.selectRow(4);
    // Pending layout and paint work is done before the picture is taken.
    QCoreApplication::processEvents();
    const QImage shot = table.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotFolder() + QStringLiteral("/table.png")));
}

} // namespace

// The title takes what the short columns leave, in the list's usual width
// and a narrow one: they keep what their texts need, no more.
TEST_F(TableReloadTest, TheTitleTakesTheWidthTheOtherColumnsLeave)
{
    // A long title and a wide price pull against each other for space; they sit in the first row,
    // so they are in view.
    items.first()->setTitle(QStringLiteral("Vintage Banker's Desk Lamp with Green Glass Shade, Brass Base, Working"));
    items.first()->setBuyItNowPrice(1249.0f);
    // The same items are set again so that the table sees the changed texts.
    model.setItems(items);
    QHeaderView* header = table.horizontalHeader();
    for (int width : {520, 760}) {
        SCOPED_TRACE(width);
        table.resize(width, 300);
        // The frame, row header and scroll bar make the viewport narrower than the table, so this
        // holds once the new width has reached it.
        ASSERT_TRUE(qv::test::waitFor([&] { return table.viewport()->width() < width; }));
        drainMainThread();
        int others = 0;
        QStringList widths;
        for (int column = 0; column < model.columnCount(); ++column) {
            // The widths are collected only for the failure messages.
            widths << QString::number(header->sectionSize(column));
            if (column != RZItemListModel::TitleColumn)
                others += header->sectionSize(column);
        }
        const int title = header->sectionSize(RZItemListModel::TitleColumn);
        // The columns together must fill the viewport, give or take a pixel.
        EXPECT_GE(title + others, table.viewport()->width() - 1) << widths.join(u' ').toStdString();
        // At least two fifths go to the title: 200 of a 500 pixel viewport.
        EXPECT_GE(title, table.viewport()->width() * 2 / 5) << widths.join(u' ').toStdString();
        // Each short column shows its widest cell whole.
        for (int column = RZItemListModel::BidCountColumn; column < model.columnCount(); ++column)
            EXPECT_GE(header->sectionSize(column), static_cast<const QAbstractItemView&>(table).sizeHintForColumn(column))
                << column;
    }
    qv::test::saveScreenshot(&table, QStringLiteral("item-table-title-width"));
}
