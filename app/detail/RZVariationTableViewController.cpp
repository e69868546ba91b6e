/*
 * Shows the variations that still have stock in a one-column table and passes the selected one to
 * the delegate. Setting the array filters it and collects the distinct specific names, whose
 * number fixes the line count and height of all rows. The view is built at the first request, so
 * data may be set before or after that; each reload makes new cell widgets.
 */
#include "RZVariationTableViewController.h"

#include "RZVariationTableViewCell.h"

#include <platform/Assert.h>

#include <QFrame>
#include <QHeaderView>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The panel's size, which the popup takes.
constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 260;
} // namespace

RZVariationTableViewController::RZVariationTableViewController(QObject* parent) : QObject(parent) {}

RZVariationTableViewController::~RZVariationTableViewController()
{
    // The frame is created without a parent, so it is deleted here, and its layout and table go
    // with it.
    delete m_view.data();
}

QFrame* RZVariationTableViewController::view()
{
    if (!m_view)
        awakeFromNib();
    return m_view;
}

QTableWidget* RZVariationTableViewController::tableView()
{
    // Called for its effect: it builds the table if there is none yet.
    view();
    return m_tableView;
}

void RZVariationTableViewController::awakeFromNib()
{
    m_view = new QFrame;
    m_view->setObjectName(QStringLiteral("RZVariationTableViewController"));
    m_view->setFrameShape(QFrame::StyledPanel);
    m_view->resize(kPanelWidth, kPanelHeight);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(1, 1, 1, 1);
    m_tableView = new QTableWidget(0, 1, m_view);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_tableView);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RZVariationTableViewController::tableViewSelectionDidChange);
    // Fills the table with variations that were set before the view existed.
    reloadData();
}

void RZVariationTableViewController::setVariationsArray(const RZCVariationList& variations)
{
    // Only the incoming list must not be empty; if all its entries are null or sold out, the table
    // simply has no rows.
    QV_ASSERT_TEXT(!variations.isEmpty(), QStringLiteral("[inVariations count] != 0"));
    RZCVariationList kept;
    QSet<QString> names;
    for (const RZCVariationPtr& variation : variations) {
        if (!variation || variation->quantityLeft() <= 0)
            continue;
        kept.append(variation);
        // The set counts a name once: two variations that both have Color and Size give two keys,
        // not four. Its order is unspecified, so only the number of keys is used for the rows.
        for (const QVariant& specific : variation->specifics())
            names.insert(specific.toMap().value(QStringLiteral("name")).toString());
    }
    m_variations = kept;
    m_specificsKeys = QStringList(names.begin(), names.end());
    reloadData();
}

RZCVariationPtr RZVariationTableViewController::objectValueForRow(int row) const
{
    // A row outside the list gives null, which the callers check.
    return row >= 0 && row < m_variations.size() ? m_variations[row] : nullptr;
}

RZVariationTableViewCell* RZVariationTableViewController::viewForRow(int row) const
{
    const RZCVariationPtr variation = objectValueForRow(row);
    if (!variation)
        return nullptr;
    auto* cell = new RZVariationTableViewCell;
    cell->setObjectName(QStringLiteral("VariationCell"));
    cell->priceLabel()->setText(variation->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1));
    cell->countLeftLabel()->setText(variation->itemsAvailableString());
    const qsizetype lines = m_specificsKeys.size();
    cell->addLabelsWithSpecificsCount(lines);
    const QVariantList specifics = variation->specifics();
    for (qsizetype i = 0; i < specifics.size() && i < lines; ++i) {
        const QVariantMap specific = specifics[i].toMap();
        cell->nameLabelForIndex(i)->setText(specific.value(QStringLiteral("name")).toString());
        cell->valueLabelForIndex(i)->setText(specific.value(QStringLiteral("values")).toStringList().join(u','));
    }
    // Comes after the labels exist, since placing looks them up by tag.
    cell->layoutLabelsWithSpecificsCount(lines);
    return cell;
}

qreal RZVariationTableViewController::heightOfRow(int) const
{
    // The row is ignored because every cell gets the same number of lines.
    return RZVariationTableViewCell::cellHeightForSpecificsCount(m_specificsKeys.size());
}

void RZVariationTableViewController::tableViewSelectionDidChange()
{
    if (!m_tableView)
        return;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // The signal also arrives when a selection is cleared, which is no choice to report.
    if (rows.isEmpty())
        return;
    const RZCVariationPtr variation = objectValueForRow(rows.first().row());
    if (variation && m_variationDelegate)
        m_variationDelegate->variationsTableViewControllerSelectedVariation(variation);
}

void RZVariationTableViewController::reloadData()
{
    if (!m_tableView)
        return;
    // Keeps the delegate from being called while rows are replaced and the selection is cleared.
    const QSignalBlocker quiet(m_tableView->selectionModel());
    m_tableView->clearContents();
    m_tableView->setRowCount(numberOfRowsInTableView());
    for (int row = 0; row < numberOfRowsInTableView(); ++row) {
        // Rounded up as in the cell's own layout, so a height of 77.2 gives 78 in both and the row
        // is not shorter than its cell.
        m_tableView->setRowHeight(row, int(std::ceil(heightOfRow(row))));
        // The table takes ownership of the cell, so viewForRow can create it without a parent.
        m_tableView->setCellWidget(row, 0, viewForRow(row));
    }
    m_tableView->clearSelection();
}
