#pragma once

#include <platform/NotificationCenter.h>

#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>
#include <vector>

class QTableView;
class RZItemListModel;

namespace qv {
class Timer;
}

// The item list's table mode: sets the table's columns up, draws selected
// rows as rounded bars, reloads the rows of items that changed (purchase
// updates, read marks, finished detail batches) and every 10 s the rows in
// view, so the time left stays current. Reads everything from the shared
// model when needed.
class RZItemListTableViewController : public QObject
{
    Q_OBJECT
public:
    RZItemListTableViewController(RZItemListModel* model, QTableView* tableView, QObject* parent = nullptr);
    ~RZItemListTableViewController() override;

    // The rows in the table's visible rectangle, partly visible ones included.
    QList<int> visibleRows() const;
    void refreshVisibleRowsTimed();
    void purchaseManagerDidUpdateItem(const qv::Notification& n);
    void handleReadItemsReceived(const qv::Notification& n);
    void operationEnded(const qv::Notification& n);
    // Rows reloaded so far (tests).
    int reloadedRowCount() const { return m_reloaded; }

private:
    void reload(const QList<int>& rows);
    // The short columns as wide as their cells need (their headers elided
    // rather than widening them), so the title keeps the rest.
    void fitShortColumns();

    QPointer<RZItemListModel> m_model;
    QPointer<QTableView> m_tableView;
    qv::Timer* m_timer = nullptr;
    std::vector<qv::Observation> m_observations;
    int m_reloaded = 0;
};

// Draws a selected table row as a grey rounded bar inset by 2.5 points.
class RZTableRowView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
