#pragma once

#include <QList>
#include <QMap>
#include <QString>

class QSplitter;

// Gives each pane of a split view a minimum length and a priority: the
// dividers stay out of the panes' minimums, and a resize of the split view
// goes to the panes in priority order (the lowest number first). Works on
// plain lengths so the arithmetic is the same for any split view; RZSplitView
// applies it to a QSplitter.
class PrioritySplitViewDelegate
{
public:
    virtual ~PrioritySplitViewDelegate();

    void setMinimumLength(double length, int viewIndex);
    void setPriority(int priority, int viewIndex);
    // 0 for a pane without a minimum.
    double minimumLength(int viewIndex) const;

    // The lowest position of divider d: the origin of pane d plus its minimum.
    // origins/lengths: the panes along the split axis.
    double constrainMinCoordinate(const QList<double>& origins, const QList<double>& lengths, int divider) const;
    // The highest: the end of pane d plus the length of pane d + 1 less its minimum.
    double constrainMaxCoordinate(const QList<double>& origins, const QList<double>& lengths, int divider) const;
    // The panes' new lengths after the split view went from oldLength to
    // newLength along its axis. A shortfall below the sum of the minimums is
    // logged (with `splitViewName` and the axis name) and the panes keep
    // their minimums. A pane without a priority is a programming error.
    QList<double> resizeSubviews(const QList<double>& lengths, double oldLength, double newLength,
                                 const QString& splitViewName = QString(), bool vertical = true) const;
    // Where a divider may go for a proposed position; every divider keeps the
    // proposed one here.
    virtual double constrainSplitPosition(double proposedPosition, int divider, const QList<double>& lengths,
                                          double dividerThickness) const;
    // The panes' lengths for the split view's first layout, given the
    // lengths the priority pass made from the minimums; kept as they are
    // here.
    virtual QList<double> initialLengths(const QList<double>& lengths) const { return lengths; }

private:
    QMap<int, double> m_lengthsByViewIndex;
    QMap<int, int> m_viewIndicesByPriority;
};
