/*
 * Sets up a header-less, single-selection tree and routes right-clicks through a delegate. A
 * context menu event asks menuForEvent, which selects the row under the pointer and then lets the
 * delegate pick a menu of its own, the outline's menu or none. Branch painting asks the same
 * delegate whether a row gets its disclosure area.
 */
#include "RZSourceListOutlineView.h"

#include <QContextMenuEvent>
#include <QHeaderView>

RZSourceListOutlineView::RZSourceListOutlineView(QWidget* parent) : QTreeView(parent)
{
    setIndentation(8);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
}

QMenu* RZSourceListOutlineView::menuForEvent(const QPoint& pos)
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return nullptr;
    // The selection moves before the delegate is asked, so the delegate already sees the clicked
    // row as the selected one. NoUpdate then moves the current index without touching that
    // selection.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (!m_delegate)
        return m_ownMenu;
    const RZSourceListMenuAnswer answer = m_delegate->menuForItem(m_delegate->itemForIndex(index));
    switch (answer.kind) {
    case RZSourceListMenuAnswer::Kind::Menu:
        return answer.menu;
    case RZSourceListMenuAnswer::Kind::None:
        return nullptr;
    case RZSourceListMenuAnswer::Kind::OwnMenu:
        break;
    }
    return m_ownMenu;
}

void RZSourceListOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (m_delegate && !m_delegate->shouldShowOutlineCellForItem(m_delegate->itemForIndex(index)))
        return;
    QTreeView::drawBranches(painter, rect, index);
}

void RZSourceListOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    // Delivered through the viewport: the position is the viewport's.
    QMenu* menu = menuForEvent(event->pos());
    if (menu)
        menu->exec(event->globalPos());
    // Accepted even when no menu was shown, so the event does not travel on to the parent widget.
    event->accept();
}
