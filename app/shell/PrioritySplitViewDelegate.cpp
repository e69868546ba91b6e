/*
 * Does the length arithmetic for panes along one axis, without touching a widget. Minimums are
 * kept by pane index, while priorities map the other way, from number to pane index, so that
 * resizeSubviews can walk the panes in the order they give way. The two coordinate limits and the
 * resize read the minimums through minimumLength.
 */
#include "PrioritySplitViewDelegate.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>

#include <cmath>

PrioritySplitViewDelegate::~PrioritySplitViewDelegate() = default;

void PrioritySplitViewDelegate::setMinimumLength(double length, int viewIndex)
{
    m_lengthsByViewIndex.insert(viewIndex, length);
}

void PrioritySplitViewDelegate::setPriority(int priority, int viewIndex)
{
    // The priority is the key: a second pane given the same number replaces the first, which then
    // has none and is missing from the count in resizeSubviews.
    m_viewIndicesByPriority.insert(priority, viewIndex);
}

double PrioritySplitViewDelegate::minimumLength(int viewIndex) const
{
    return m_lengthsByViewIndex.value(viewIndex, 0.0);
}

double PrioritySplitViewDelegate::constrainMinCoordinate(const QList<double>& origins, const QList<double>& lengths,
                                                         int divider) const
{
    Q_UNUSED(lengths);
    if (divider < 0 || divider >= origins.size())
        return 0;
    return origins.at(divider) + minimumLength(divider);
}

double PrioritySplitViewDelegate::constrainMaxCoordinate(const QList<double>& origins, const QList<double>& lengths,
                                                         int divider) const
{
    if (divider < 0 || divider + 1 >= lengths.size())
        return divider >= 0 && divider < lengths.size() ? origins.at(divider) + lengths.at(divider) : 0;
    return origins.at(divider) + lengths.at(divider) + lengths.at(divider + 1) - minimumLength(divider + 1);
}

QList<double> PrioritySplitViewDelegate::resizeSubviews(const QList<double>& lengths, double oldLength,
                                                        double newLength, const QString& splitViewName,
                                                        bool vertical) const
{
    QList<double> result = lengths;
    double delta = newLength - oldLength;
    int counted = 0;
    // QMap iterates its keys in ascending order: the lowest priority first.
    for (auto it = m_viewIndicesByPriority.cbegin(); it != m_viewIndicesByPriority.cend(); ++it) {
        const int index = it.value();
        if (index < 0 || index >= result.size())
            continue;
        const double length = result.at(index);
        const double minimum = minimumLength(index);
        // Growth goes whole to the first valid pane. A shrink does too if the pane keeps its
        // minimum; otherwise the rest is passed on: -100 on a pane of 200 with minimum 150 leaves
        // 150 and carries -50.
        if (delta > 0 || length + delta >= minimum) {
            result[index] = length + delta;
            delta = 0;
        } else if (delta < 0) {
            // For a pane already under its minimum this difference is negative, so raising it adds
            // to what later panes must give up.
            delta += length - minimum;
            result[index] = minimum;
        }
        ++counted;
    }
    if (counted != result.size())
        qv::raiseAssertion(QStringLiteral("Number of valid views in priority list is less than the subview count of "
                                          "split view %1.")
                               .arg(splitViewName));
    // With newLength 400 and -50 left over, the length logged is 450.
    if (std::fabs(delta) >= 0.5)
        MVLog("Split view %@ resized smaller than minimum %@ of %f", splitViewName,
              vertical ? QStringLiteral("width") : QStringLiteral("height"), newLength - delta);
    return result;
}

double PrioritySplitViewDelegate::constrainSplitPosition(double proposedPosition, int divider,
                                                         const QList<double>& lengths, double dividerThickness) const
{
    Q_UNUSED(divider);
    Q_UNUSED(lengths);
    Q_UNUSED(dividerThickness);
    return proposedPosition;
}
