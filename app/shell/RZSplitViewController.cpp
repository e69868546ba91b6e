/*
 * Lays out a horizontal splitter from pane lengths kept as doubles, with a delegate deciding how
 * space is shared and where dividers may stop. A resize or a drag reads the current lengths,
 * passes them through the delegate and ends in layoutPanes, which stores them and gives Qt rounded
 * sizes. The controller supplies the minimums and priorities and snaps the divider right of the
 * item list to whole card columns. The first resize differs from later ones: it builds the lengths
 * from the minimums and lets initialLengths adjust them.
 */
#include "RZSplitViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLayout>
#include <QStackedLayout>
#include <QListView>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QStyle>
#include <cmath>

RZSplitViewController::RZSplitViewController()
{
    // The length or priority comes first, the pane index second. initialLengths reads pane 2's
    // minimum back as the limit for the detail pane.
    setMinimumLength(200, 0);
    setPriority(2, 0);
    setMinimumLength(261, 1);
    setPriority(3, 1);
    setMinimumLength(500, 2);
    setPriority(1, 2);
}

void RZSplitViewController::setCollectionView(QAbstractItemView* collectionView)
{
    m_collectionView = collectionView;
}

namespace {

double gridItemWidth(const QAbstractItemView* view)
{
    double width = 0;
    if (auto* list = qobject_cast<const QListView*>(view))
        width = list->gridSize().width();
    // A list view without a grid has an invalid grid size, whose width is -1, so the test is for a
    // positive width and not just for zero.
    return width > 0 ? width : 261.0;
}

} // namespace

double RZSplitViewController::collectionViewColumnWidth() const
{
    // With a column width of 1, a drag snaps to single pixels, which amounts to no visible
    // snapping while the grid is hidden.
    if (!m_collectionView || !m_collectionView->isVisible())
        return 1.0;
    return gridItemWidth(m_collectionView);
}

double RZSplitViewController::collectionViewScrollerWidth() const
{
    const QStyle* style = m_collectionView ? m_collectionView->style() : QApplication::style();
    if (style->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, m_collectionView))
        return 0;
    return style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_collectionView);
}

double RZSplitViewController::collectionViewFrameWidth() const
{
    if (!m_collectionView)
        return 0;
    // A list view in icon mode starts a new row for a card that would reach
    // its last pixel, so n columns need one pixel more than n cards.
    double width = 2 * m_collectionView->frameWidth() + 1;
    // Climbs from the grid to the splitter and adds up what each ancestor takes. With a grid frame
    // of 1 the sum starts at 2 * 1 + 1 = 3; one parent with margins of 8 on both sides makes it
    // 19.
    for (QWidget* w = m_collectionView->parentWidget(); w && !qobject_cast<QSplitter*>(w); w = w->parentWidget()) {
        if (auto* frame = qobject_cast<QFrame*>(w))
            width += 2 * frame->frameWidth();
        // A stacked layout gives its page the whole widget, margins or not.
        const QLayout* layout = w->layout();
        if (layout && !qobject_cast<const QStackedLayout*>(layout))
            width += layout->contentsMargins().left() + layout->contentsMargins().right();
    }
    return width;
}

double RZSplitViewController::itemListWidthForColumns(int n, double w) const
{
    return n * w + collectionViewScrollerWidth() + collectionViewFrameWidth();
}

// Adds columns until the next one would break a limit. With lengths 200, 261 and 1039, cards of
// 261 and 20 pixels beside them, the pool is 1300. Two columns take 542 and leave 758; three would
// take 803 and leave 497, under the minimum of 500, so the result is 200, 542, 758. If not even
// one column fits, the item list keeps the length it came with.
QList<double> RZSplitViewController::initialLengths(const QList<double>& lengths) const
{
    if (lengths.size() != 3 || !m_collectionView)
        return lengths;
    const double pool = lengths.at(1) + lengths.at(2);
    // Taken from the grid directly, because collectionViewColumnWidth answers 1 for a grid that is
    // not visible yet. The width is positive, so each round takes more from the pool and the loop
    // ends.
    const double w = gridItemWidth(m_collectionView);
    double itemList = lengths.at(1);
    for (int n = 1;; ++n) {
        const double width = itemListWidthForColumns(n, w);
        const double detail = pool - width;
        if (detail < minimumLength(2) || detail < width)
            break;
        itemList = std::max(minimumLength(1), width);
    }
    return {lengths.at(0), itemList, pool - itemList};
}

// For w 261 and s 20, a proposal of 600 lies between 542 (two columns) and 803 (three) and becomes
// 542; 700 becomes 803. Anything under 281 becomes 281, so at least one column stays.
double RZSplitViewController::snappedItemListWidth(double p, double w, double s)
{
    if (p < w + s)
        return w + s;
    double n = std::max(1.0, std::ceil((p - s) / w));
    const double upper = n * w + s;
    const double lower = (n - 1) * w + s;
    // The nearer of the two; the larger on a tie.
    return (p - lower) < (upper - p) ? lower : upper;
}

double RZSplitViewController::constrainSplitPosition(double proposedPosition, int divider,
                                                     const QList<double>& lengths, double dividerThickness) const
{
    if (divider != 1 || lengths.isEmpty())
        return proposedPosition;
    // The proposal is measured from the split view's left edge, while snapping works on the item
    // list's own width. The list's left edge is therefore taken off first and added back at the
    // end.
    const double left = lengths.at(0) + dividerThickness;
    const double width = snappedItemListWidth(proposedPosition - left, collectionViewColumnWidth(),
                                              collectionViewScrollerWidth() + collectionViewFrameWidth());
    return left + width;
}

namespace {

// Hands drags to the split view, so they pass its limits and snapping.
class RZSplitHandle : public QSplitterHandle
{
public:
    RZSplitHandle(Qt::Orientation orientation, RZSplitView* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Remembers where inside the handle it was grabbed, so the divider doesn't jump to the
        // pointer on the first move.
        if (event->button() == Qt::LeftButton)
            m_offset = event->position().x();
        QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        auto* view = static_cast<RZSplitView*>(splitter());
        // QSplitter numbers a handle like the pane to its right, and handle 0 is hidden, so handle
        // 1 is divider 0. The cast above holds because RZSplitView::createHandle is what makes
        // these handles.
        const int divider = view->indexOf(this) - 1;
        const double position = view->mapFromGlobal(event->globalPosition()).x() - m_offset;
        view->moveDivider(divider, position);
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    double m_offset = 0;
};

} // namespace

RZSplitView::RZSplitView(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setChildrenCollapsible(false);
    setOpaqueResize(true);
}

QSplitterHandle* RZSplitView::createHandle()
{
    return new RZSplitHandle(orientation(), this);
}

QList<double> RZSplitView::paneLengths() const
{
    // The stored lengths count only while they match the number of panes. Before the first layout,
    // or after a pane was added, Qt's whole-pixel sizes stand in.
    if (m_lengths.size() == count())
        return m_lengths;
    QList<double> lengths;
    for (int size : sizes())
        lengths.append(size);
    return lengths;
}

void RZSplitView::setPaneLengths(const QList<double>& lengths)
{
    layoutPanes(lengths);
}

void RZSplitView::layoutPanes(const QList<double>& lengths)
{
    // The fractions stay in m_lengths and only Qt gets rounded values; otherwise rounding errors
    // would add up over many resizes.
    m_lengths = lengths;
    QList<int> whole;
    for (double length : lengths)
        whole.append(int(std::lround(length)));
    setSizes(whole);
}

void RZSplitView::moveDivider(int divider, double proposedPosition)
{
    QList<double> lengths = paneLengths();
    if (divider < 0 || divider + 1 >= lengths.size())
        return;
    const double thickness = handleWidth();
    QList<double> origins;
    double origin = 0;
    for (double length : lengths) {
        origins.append(origin);
        origin += length + thickness;
    }
    double position = proposedPosition;
    if (m_delegate) {
        position = m_delegate->constrainSplitPosition(position, divider, lengths, thickness);
        // The limits come after the snapping, so they win over a whole column, and the minimum
        // comes last, so it wins over the maximum.
        position = std::min(position, m_delegate->constrainMaxCoordinate(origins, lengths, divider));
        position = std::max(position, m_delegate->constrainMinCoordinate(origins, lengths, divider));
    }
    // What one pane gains its neighbour loses, so the total stays the same. With lengths 200, 542,
    // 758 and a thickness of 1, divider 1 is at 743; moving it to 482 is a change of -261 and
    // gives 281 and 1019.
    const double change = position - (origins.at(divider) + lengths.at(divider));
    lengths[divider] += change;
    lengths[divider + 1] -= change;
    layoutPanes(lengths);
}

void RZSplitView::replacePane(int index, QWidget* widget)
{
    // Before the first layout (a pane put in before the window is shown)
    // there are no lengths to keep: the first resize lays the panes out.
    const bool laidOut = m_lengths.size() == count();
    const QList<double> lengths = paneLengths();
    // The lengths were read before this call because Qt may resize panes during the swap.
    // replaceWidget hands the old widget to the caller, and deleteLater lets it finish an event it
    // may still be handling.
    QWidget* old = replaceWidget(index, widget);
    if (old)
        old->deleteLater();
    if (laidOut && lengths.size() == count())
        layoutPanes(lengths);
}

void RZSplitView::resizeEvent(QResizeEvent* event)
{
    // Qt's own distribution runs first, so the delegate's lengths set below are the ones that
    // remain.
    QSplitter::resizeEvent(event);
    if (!m_delegate || count() == 0)
        return;
    const double dividers = handleWidth() * (count() - 1);
    QList<double> lengths = paneLengths();
    double used = 0;
    for (double length : lengths)
        used += length;
    const double oldLength = used + dividers;
    const double newLength = event->size().width();
    if (m_lengths.size() != count()) {
        // First layout: the panes as Qt sized them, then the priority pass.
        lengths = QList<double>(count(), 0);
        for (int i = 0; i < count(); ++i)
            lengths[i] = m_delegate->minimumLength(i);
        // The minimums plus the dividers act as the old length: 200 + 261 + 500 and two dividers
        // of 1 make 963. resizeSubviews then brings the panes from there to the real width.
        double sum = dividers;
        for (double length : lengths)
            sum += length;
        layoutPanes(m_delegate->initialLengths(m_delegate->resizeSubviews(lengths, sum, newLength, objectName())));
        return;
    }
    layoutPanes(m_delegate->resizeSubviews(lengths, oldLength, newLength, objectName()));
}
