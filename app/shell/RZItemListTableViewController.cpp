/*
 * Runs the table view over the shared model: it sets up the columns, fits the short ones to their
 * texts and redraws rows whose content may have changed. Notifications and a timer are turned into
 * row numbers, which pass through reload() to the model. Rows out of view are left out of that
 * work. Model and view are held by QPointer and tested before use, since either may be destroyed
 * before the controller. The row delegate replaces the usual cell highlight with one bar across
 * the row.
 */
#include "RZItemListTableViewController.h"

#include "RZItemListModel.h"
#include "RZItemListServices.h"

#include <MVKit/MVNSOperation.h>
#include <core/items/RZCReadItemManager.h>
#include <platform/Clock.h>

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>
#include <algorithm>

RZItemListTableViewController::RZItemListTableViewController(RZItemListModel* model, QTableView* tableView,
                                                             QObject* parent)
    : QObject(parent), m_model(model), m_tableView(tableView)
{
    tableView->verticalHeader()->hide();
    tableView->setShowGrid(false);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not own its delegate, so the table is also made its parent and deletes it.
    tableView->setItemDelegate(new RZTableRowView(tableView));
    // The title takes the room; the short columns take what their texts need.
    QHeaderView* header = tableView->horizontalHeader();
    // This call sets every section, so it must come before the two exceptions below or it would
    // overwrite them. Those address single sections, which exist only if the table already has its
    // model.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(RZItemListModel::TitleColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(RZItemListModel::ReadImageColumn, QHeaderView::Fixed);
    header->setTextElideMode(Qt::ElideRight);
    // Widths follow new lists, sorting and added rows. dataChanged is not connected, so a changed
    // cell text alone does not move the columns.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { fitShortColumns(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { fitShortColumns(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { fitShortColumns(); });
    // A click on a column's header sorts by it (again: the other way), with
    // the arrow; until then the items keep the order they came in.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Switching sorting on sorts at once by the current indicator, so the indicator has to be
    // cleared to -1 before this line.
    tableView->setSortingEnabled(true);
    tableView->setColumnWidth(RZItemListModel::ReadImageColumn, 28);
    tableView->verticalHeader()->setDefaultSectionSize(24);

    auto& center = qv::NotificationCenter::defaultCenter();
    // The callbacks capture this, so the observations are held in a member and last no longer than
    // the controller.
    m_observations.push_back(center.observe(kRZCPurchaseManagerDidUpdateItemNotification, nullptr,
                                            [this](const qv::Notification& n) { purchaseManagerDidUpdateItem(n); }));
    m_observations.push_back(center.observe(kRZCReadItemsReceivedFromCloudNotifiation, nullptr,
                                            [this](const qv::Notification& n) { handleReadItemsReceived(n); }));
    m_observations.push_back(center.observe(MVNSNotificationOperation_ended, nullptr,
                                            [this](const qv::Notification& n) { operationEnded(n); }));
    m_timer = new qv::Timer(this);
    // In seconds.
    m_timer->setInterval(10);
    connect(m_timer, &qv::Timer::timeout, this, &RZItemListTableViewController::refreshVisibleRowsTimed);
    m_timer->start();
    // The model may have been filled before the signals were connected.
    fitShortColumns();
}

RZItemListTableViewController::~RZItemListTableViewController() = default;

void RZItemListTableViewController::fitShortColumns()
{
    if (!m_tableView || !m_model)
        return;
    QHeaderView* header = m_tableView->horizontalHeader();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (column == RZItemListModel::TitleColumn || column == RZItemListModel::ReadImageColumn)
            continue;
        // What the cells need, with room for the sort arrow; never wider
        // than the header's whole text would make it.
        const int cells = static_cast<const QAbstractItemView*>(m_tableView.data())->sizeHintForColumn(column) + 18;
        // With a minimum of 40 and a header hint of 90, cells of 78 keep 78, cells of 118 are cut
        // to 90 and cells of 28 are raised to 40.
        header->resizeSection(column, std::clamp(cells, header->minimumSectionSize(), header->sectionSizeHint(column)));
    }
}

QList<int> RZItemListTableViewController::visibleRows() const
{
    QList<int> rows;
    if (!m_tableView || !m_model || m_model->rowCount() == 0)
        return rows;
    // rowAt() takes a height within the viewport and answers -1 where no row lies.
    const int top = m_tableView->rowAt(0);
    if (top < 0)
        return rows;
    // The last pixel is height - 1. With a viewport of 240 and rows of 24, a long unscrolled list
    // gives rows 0 to 9; a list of 5 rows has nothing at 239, so its last row, 4, is used.
    int bottom = m_tableView->rowAt(m_tableView->viewport()->height() - 1);
    if (bottom < 0)
        bottom = m_model->rowCount() - 1;
    for (int row = top; row <= bottom; ++row)
        rows.append(row);
    return rows;
}

void RZItemListTableViewController::reload(const QList<int>& rows)
{
    if (!m_model || rows.isEmpty())
        return;
    // Counts every reload, so a row refreshed twice adds 2.
    m_reloaded += int(rows.size());
    m_model->reloadRows(rows);
}

void RZItemListTableViewController::refreshVisibleRowsTimed()
{
    // Nothing while the table is not shown (the card page is up).
    if (!m_tableView || !m_tableView->isVisible())
        return;
    reload(visibleRows());
}

void RZItemListTableViewController::purchaseManagerDidUpdateItem(const qv::Notification& n)
{
    auto updated = std::dynamic_pointer_cast<RZCItem>(n.object);
    if (!updated || !m_model)
        return;
    const int row = m_model->rowOfItem(updated);
    if (row >= 0 && visibleRows().contains(row))
        reload({row});
}

void RZItemListTableViewController::handleReadItemsReceived(const qv::Notification& n)
{
    if (!m_model)
        return;
    // A notice without this entry gives an empty list, and reload() then does nothing.
    const QStringList ids = n.userInfo.value(QStringLiteral("itemIDs")).toStringList();
    QList<int> rows;
    for (int row : visibleRows())
        if (const RZCItemPtr item = m_model->itemAt(row); item && ids.contains(item->itemID()))
            rows.append(row);
    reload(rows);
}

void RZItemListTableViewController::operationEnded(const qv::Notification& n)
{
    QList<RZCItemPtr> batch;
    if (!m_model || !RZItemListServicesInstance().itemsOfFinishedDetailsBatch(n, &batch))
        return;
    QList<int> rows;
    // The batch is searched by pointer: a row matches only if it holds the very object that was
    // downloaded, not another one with the same ID.
    for (int row : visibleRows())
        if (batch.contains(m_model->itemAt(row)))
            rows.append(row);
    reload(rows);
}

void RZTableRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem plain = option;
    if (option.state & QStyle::State_Selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // One bar across the whole row: each cell draws its part of it.
        const QAbstractItemView* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // A cell from 200 to 300 in a viewport 800 wide builds the bar from 2.5 to 797.5 and,
        // through the clip, paints only its own 100. Without a view the bar covers just the cell.
        QRectF row = QRectF(option.rect);
        if (view) {
            row.setLeft(0);
            row.setRight(view->viewport()->width());
        }
        QPainterPath path;
        path.addRoundedRect(row.adjusted(2.5, 2.5, -2.5, -2.5), 8, 8);
        painter->setClipRect(option.rect);
        painter->fillPath(path, QColor(210, 210, 214));
        painter->setPen(QColor(170, 170, 176));
        painter->drawPath(path);
        // Restored before the base class paints, so that the clip, pen and smoothing do not affect
        // the cell's text.
        painter->restore();
        // Cleared on the copy only, so the base class draws neither its own highlight nor a focus
        // frame over the bar.
        plain.state &= ~QStyle::State_Selected;
        plain.state &= ~QStyle::State_HasFocus;
    }
    QStyledItemDelegate::paint(painter, plain, index);
}
