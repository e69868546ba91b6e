#pragma once

#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include "RZSourceListItem.h"

#include <QModelIndex>

// A delegate's answer for a row's context menu: a menu of its own, the
// outline's own menu, or no menu at all.
struct RZSourceListMenuAnswer
{
    enum class Kind
    {
        Menu,    // show `menu` unchanged
        OwnMenu, // nil: the outline view's own menu
        None     // the null object: no menu
    };
    Kind kind = Kind::OwnMenu;
    QMenu* menu = nullptr;
};

class RZSourceListOutlineViewDelegate
{
public:
    virtual ~RZSourceListOutlineViewDelegate() = default;
    virtual RZSourceListItem itemForIndex(const QModelIndex& index) const = 0;
    virtual RZSourceListMenuAnswer menuForItem(const RZSourceListItem& item) = 0;
    // Whether the row shows a disclosure triangle.
    virtual bool shouldShowOutlineCellForItem(const RZSourceListItem& item) const = 0;
};

// The source list's tree: 8 pixels of indentation per level, and a context
// menu per row that the delegate chooses. Main thread.
class RZSourceListOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit RZSourceListOutlineView(QWidget* parent = nullptr);

    void setSourceListDelegate(RZSourceListOutlineViewDelegate* delegate) { m_delegate = delegate; }
    // The outline's own menu (shown for rows whose delegate answers nil).
    QMenu* ownMenu() const { return m_ownMenu; }
    void setOwnMenu(QMenu* menu) { m_ownMenu = menu; }

    // The menu for a right-click at pos (viewport coordinates), or null for
    // none. The row there is selected first; below the last row nothing
    // happens.
    QMenu* menuForEvent(const QPoint& pos);

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RZSourceListOutlineViewDelegate* m_delegate = nullptr;
    QPointer<QMenu> m_ownMenu;
};
