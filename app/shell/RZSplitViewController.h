#pragma once

#include "PrioritySplitViewDelegate.h"

#include <QPointer>
#include <QSplitter>

#include <QAbstractItemView>
class RZSplitView;

// The main window's configuration of the priority delegate: source list
// (200, priority 2), item list (261, priority 3) and detail pane (500,
// priority 1), so growth goes to the detail pane; the divider between item
// list and detail pane snaps to whole columns of item cards.
class RZSplitViewController : public PrioritySplitViewDelegate
{
public:
    RZSplitViewController();

    // The card grid whose columns divider 1 snaps to.
    void setCollectionView(QAbstractItemView* collectionView);
    QAbstractItemView* collectionView() const { return m_collectionView; }
    // The width of one card column: 1 while the grid is not shown, else the
    // grid's item width, 261 when it has none.
    double collectionViewColumnWidth() const;
    // 0 with overlay scroll bars, else the width of a scroll bar.
    double collectionViewScrollerWidth() const;
    // What else of the item list's width no card column can use: the
    // frames and margins between the pane's edges and the cards, and the
    // pixel the grid keeps free at its right edge.
    double collectionViewFrameWidth() const;
    // The width of n whole card columns of width w, with everything
    // around them.
    double itemListWidthForColumns(int n, double w) const;

    double constrainSplitPosition(double proposedPosition, int divider, const QList<double>& lengths,
                                  double dividerThickness) const override;
    // The snapping itself, for column width w and s, the width beside the
    // columns (scroll bar, frames).
    static double snappedItemListWidth(double proposedWidth, double w, double s);
    // The first layout gives the item list as many whole card columns as
    // fit while the detail pane keeps at least its minimum and stays at
    // least as wide as the item list; the rest goes to the detail pane.
    QList<double> initialLengths(const QList<double>& lengths) const override;

private:
    QPointer<QAbstractItemView> m_collectionView;
};

// A horizontal QSplitter that sizes its panes through a priority delegate
// instead of Qt's proportional resize, and keeps dragged dividers within the
// delegate's limits.
class RZSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit RZSplitView(QWidget* parent = nullptr);

    // Not owned; must outlive the view.
    void setSplitDelegate(PrioritySplitViewDelegate* delegate) { m_delegate = delegate; }
    PrioritySplitViewDelegate* splitDelegate() const { return m_delegate; }

    // The panes' widths along the axis.
    QList<double> paneLengths() const;
    void setPaneLengths(const QList<double>& lengths);
    // Moves divider `divider` (its left edge) to the proposed position, within
    // the delegate's minimum and maximum and through its snapping.
    void moveDivider(int divider, double proposedPosition);
    // Swaps the widget of one pane, keeping the lengths.
    void replacePane(int index, QWidget* widget);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPanes(const QList<double>& lengths);

    PrioritySplitViewDelegate* m_delegate = nullptr;
    QList<double> m_lengths;
};
