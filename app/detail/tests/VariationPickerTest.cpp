/*
 * Fills the variation picker with small hand-made variations and checks the rows, labels, heights
 * and clicks that result. setVariationsArray filters the list and builds the table, so a row
 * number counts the variations that are left, not those passed in. The tests then reach the cells
 * through the table, or take a separate cell from viewForRow to lay it out at a chosen width.
 * Clicks go through the real viewport and come back as SKUs in the Chooser.
 */
#include <app/detail/RZVariationTableViewCell.h>
#include <app/detail/RZVariationTableViewController.h>

#include <MVKit/widgets/MVControlExtensions.h>
#include <app/resources/RZResources.h>
#include <platform/Assert.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>
#include <testing/gui/Screenshot.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>

namespace {

// The number on offer is quantity less sold, so 5 and 1 give 4 left. Each specific becomes a map
// with a "name" and a list of "values", which is the shape setSpecifics is given here.
RZCVariationPtr variation(const QString& sku, qint64 quantity, qint64 sold, float price,
                          const QList<std::pair<QString, QStringList>>& specifics)
{
    auto v = std::make_shared<RZCVariation>();
    v->setSku(sku);
    v->setQuantity(quantity);
    v->setQuantitySold(sold);
    v->setPrice(price);
    v->setCurrencyCode(QStringLiteral("USD"));
    QVariantList list;
    for (const auto& [name, values] : specifics)
        list.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("values"), values}});
    v->setSpecifics(list);
    return v;
}

// Keeps the SKUs in order of arrival, so a test sees a repeated or unwanted call as well as a
// wrong choice.
struct Chooser : RZVariationsTableViewControllerDelegate {
    QStringList chosen;
    void variationsTableViewControllerSelectedVariation(const RZCVariationPtr& v) override { chosen << v->sku(); }
};

class VariationPickerTest : public qv::test::HomeTest
{
protected:
    RZVariationTableViewController picker;
    Chooser chooser;

    // Null when the row has no cell of this class, so a row past the end must not be dereferenced.
    RZVariationTableViewCell* cell(int row) { return qobject_cast<RZVariationTableViewCell*>(picker.tableView()->cellWidget(row, 0)); }
    QStringList skus() const
    {
        QStringList out;
        for (const RZCVariationPtr& v : picker.variations())
            out << v->sku();
        return out;
    }
    void clickAt(const QPoint& at)
    {
        // The table's viewport, not the table itself, receives the mouse, and visualRect() gives
        // its positions in viewport coordinates.
        QWidget* viewport = picker.tableView()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST_F(VariationPickerTest, SoldOutVariationsAreLeftOutAndTheOthersKeepTheirOrder)
{
    // What is left is S 3, M 2 - 2 = 0, L 5 - 1 = 4, XL 0 and XXL 1. M and XL drop out, so L moves
    // from index 2 to row 1.
    picker.setVariationsArray({
        variation("S", 3, 0, 10, {{"Size", {"S"}}}),
        variation("M", 2, 2, 10, {{"Size", {"M"}}}),
        variation("L", 5, 1, 12, {{"Size", {"L"}}}),
        variation("XL", 0, 0, 12, {{"Size", {"XL"}}}),
        variation("XXL", 1, 0, 14, {{"Size", {"XXL"}}}),
    });
    EXPECT_EQ(skus(), QStringList({"S", "L", "XXL"}));
    EXPECT_EQ(picker.numberOfRowsInTableView(), 3);
    EXPECT_EQ(picker.tableView()->rowCount(), 3);
    EXPECT_EQ(picker.objectValueForRow(1)->sku(), QStringLiteral("L"));
    EXPECT_EQ(cell(1)->priceLabel()->text(), picker.variations()[1]->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1));
    EXPECT_TRUE(cell(1)->priceLabel()->text().contains(QStringLiteral("12.00")));
    EXPECT_EQ(cell(1)->countLeftLabel()->text(), QStringLiteral("4 available"));
}

TEST_F(VariationPickerTest, AllSoldOutGivesAnEmptyTableAndNoneIsAProgrammingError)
{
    // A list whose variations are all sold out is valid input and gives no rows, while a list that
    // is empty from the start breaks the precondition and asserts.
    picker.setVariationsArray({variation("S", 1, 1, 10, {})});
    EXPECT_EQ(picker.tableView()->rowCount(), 0);
    try {
        picker.setVariationsArray({});
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("[inVariations count] != 0"));
    }
}

TEST_F(VariationPickerTest, EveryRowHasALineForEachSpecificNameAndTheSameHeight)
{
    // The names are gathered over the whole list, so "red" gets a line for Size too although it
    // has none. This is what keeps the rows equally high.
    picker.setVariationsArray({
        variation("red", 2, 0, 9.5f, {{"Colour", {"Red"}}}),
        variation("blue-m", 2, 0, 9.5f, {{"Colour", {"Blue"}}, {"Size", {"M", "L"}}}),
        variation("blue-s", 2, 0, 9.5f, {{"Colour", {"Blue"}}, {"Size", {"S"}}}),
    });
    QStringList keys = picker.specificsKeys();
    // Sorted so that this check does not depend on the order of the keys; the label checks further
    // down do expect Colour before Size.
    keys.sort();
    EXPECT_EQ(keys, QStringList({"Colour", "Size"}));

    const QFont price = RZVariationTableViewCell::priceFont();
    // One price line and two specifics lines, with four gaps of 8: above the price, below it,
    // between the two lines and under the last one.
    const qreal expected = RZVariationTableViewCell::lineHeightForFont(&price) + 8 * 4 +
                           2 * RZVariationTableViewCell::lineHeight();
    EXPECT_DOUBLE_EQ(RZVariationTableViewCell::cellHeightForSpecificsCount(2), expected);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_DOUBLE_EQ(picker.heightOfRow(row), expected);
        // Table rows have whole-pixel heights, so the height is rounded up; rounding down could
        // cut into the bottom gap.
        EXPECT_EQ(picker.tableView()->rowHeight(row), int(std::ceil(expected)));
        // The lines are found by their tags.
        EXPECT_NE(mvViewWithTag(cell(row), 1001), nullptr);
        // Tags count up with the line index from 0, so 1001 and 2001 belong to the second line and
        // 1002 would belong to a third.
        EXPECT_NE(mvViewWithTag(cell(row), 2001), nullptr);
        EXPECT_EQ(mvViewWithTag(cell(row), 1002), nullptr);
    }
    EXPECT_EQ(cell(0)->nameLabelForIndex(0)->text(), QStringLiteral("Colour"));
    EXPECT_EQ(cell(0)->valueLabelForIndex(0)->text(), QStringLiteral("Red"));
    EXPECT_TRUE(cell(0)->nameLabelForIndex(1)->text().isEmpty());
    EXPECT_TRUE(cell(0)->valueLabelForIndex(1)->text().isEmpty());
    // Several values of one name share a line, joined by a comma without a space.
    EXPECT_EQ(cell(1)->valueLabelForIndex(1)->text(), QStringLiteral("M,L"));

    // Price row on top, then the lines one below the other, the last 8 points above the bottom.
    RZVariationTableViewCell* c = cell(1);
    EXPECT_EQ(c->height(), int(std::ceil(expected)));
    EXPECT_EQ(c->priceLabel()->y(), 8);
    const QRect line0 = c->nameLabelForIndex(0)->geometry(), line1 = c->nameLabelForIndex(1)->geometry();
    EXPECT_LT(c->priceLabel()->geometry().bottom(), line0.top());
    // Widget positions are whole pixels while the line height is fractional, hence the tolerance
    // of 1.
    EXPECT_NEAR(line1.top() - line0.top(), RZVariationTableViewCell::lineHeight() + 8, 1);
    EXPECT_NEAR(expected - (line1.top() + RZVariationTableViewCell::lineHeight()), 8, 1);

    picker.view()->resize(360, 300);
    picker.view()->show();
    qv::test::saveScreenshot(picker.view(), QStringLiteral("variation-picker"));
}

TEST_F(VariationPickerTest, FieldsAreStyledAndCutAtTheRightEnd)
{
    picker.setVariationsArray({variation(
        "long", 2, 0, 9.5f,
        {{"A very long specific name that will never fit", {"A very long value that will never fit either"}}})});
    // The caller owns the cell that viewForRow returns. It is apart from the table's own cells, so
    // the table does not resize it.
    std::unique_ptr<RZVariationTableViewCell> own(picker.viewForRow(0));
    RZVariationTableViewCell* c = own.get();
    c->resize(300, c->height());
    // Laid out again because the width has just changed; the positions checked below belong to a
    // cell 300 wide.
    c->layoutLabelsWithSpecificsCount(1);
    RZVariationLineField* name = c->nameLabelForIndex(0);
    RZVariationLineField* value = c->valueLabelForIndex(0);
    EXPECT_EQ(name->width(), 120);
    EXPECT_EQ(value->x(), 126);
    // The name is right-aligned and loses its beginning, so its end stays next to the value. The
    // value loses its end instead. 0x2026 is the ellipsis character.
    EXPECT_EQ(name->elideMode(), Qt::ElideLeft);
    EXPECT_TRUE(name->displayedText().startsWith(QChar(0x2026)));
    EXPECT_TRUE(name->displayedText().endsWith(QStringLiteral("fit")));
    EXPECT_EQ(value->elideMode(), Qt::ElideRight);
    EXPECT_TRUE(value->displayedText().startsWith(QStringLiteral("A ")));
    EXPECT_TRUE(value->displayedText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(name->alignment() & Qt::AlignRight);
    EXPECT_EQ(name->palette().color(QPalette::WindowText), RZNamedColor(QStringLiteral("variationNameTextColor")));
    EXPECT_TRUE(value->font().bold());
    EXPECT_FALSE(name->font().bold());
    EXPECT_TRUE(c->priceLabel()->font().bold());
}

TEST_F(VariationPickerTest, ElevenLeftReadMoreThanTenUnlessExactQuantitiesAreOn)
{
    // 11 is the first count above the limit in the text.
    const RZCVariationList list{variation("many", 11, 0, 5, {})};
    picker.setVariationsArray(list);
    EXPECT_EQ(cell(0)->countLeftLabel()->text(), QStringLiteral("More than 10 available"));
    qv::UserDefaults::standard().setBool(true, "showExactQuantity");
    // The same list is set again so that the labels are rebuilt with the setting now on.
    picker.setVariationsArray(list);
    EXPECT_EQ(cell(0)->countLeftLabel()->text(), QStringLiteral("11 available"));
}

TEST_F(VariationPickerTest, ChoosingARowTellsTheDelegateAndAnEmptyAreaClickNothing)
{
    picker.setVariationsArray({variation("a", 1, 0, 5, {{"Size", {"S"}}}), variation("b", 1, 0, 6, {{"Size", {"M"}}})});
    picker.setVariationDelegate(&chooser);
    QFrame* view = picker.view();
    // A height of 400 leaves free space under the two rows, which the click near the bottom edge
    // needs.
    view->resize(320, 400);
    view->show();
    QTableWidget* table = picker.tableView();
    const QRect second = table->visualRect(table->model()->index(1, 0));
    clickAt(second.center());
    EXPECT_EQ(chooser.chosen, QStringList({"b"}));

    clickAt(QPoint(20, table->viewport()->height() - 5)); // below the rows
    EXPECT_EQ(chooser.chosen, QStringList({"b"}));

    // Clearing changes the selection without choosing a row, so it must not reach the delegate.
    table->clearSelection();
    EXPECT_EQ(chooser.chosen, QStringList({"b"}));
    picker.setVariationDelegate(nullptr);
    // This click hits a real row, so it shows that choosing without a delegate is harmless.
    clickAt(table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_EQ(chooser.chosen, QStringList({"b"}));
}

TEST_F(VariationPickerTest, RefillingReplacesTheLines)
{
    picker.setVariationsArray({variation("a", 1, 0, 5, {{"Size", {"S"}}, {"Colour", {"Red"}}})});
    RZVariationTableViewCell* c = cell(0);
    // The cell had two lines and is now asked for one. The second must be gone at once, the first
    // comes back blank, and the price label keeps its text.
    c->addLabelsWithSpecificsCount(1);
    EXPECT_EQ(mvViewWithTag(c, 1001), nullptr);
    EXPECT_NE(mvViewWithTag(c, 1000), nullptr);
    EXPECT_TRUE(c->nameLabelForIndex(0)->text().isEmpty());
    EXPECT_TRUE(c->priceLabel()->text().contains(QStringLiteral("5.00")));
}
