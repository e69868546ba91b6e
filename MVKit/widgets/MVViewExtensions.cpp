/*
 * Searches, measures and rearranges widget trees through parent and child links. The downward
 * searches build on mvSubviews, which returns a list of its own, so callers can reparent widgets
 * while walking it. Removal detaches widgets without deleting them, which leaves their ownership
 * to the caller.
 */
#include "MVViewExtensions.h"

#include <MVKit/MVLog.h>

#include <QLayout>
#include <QVBoxLayout>

QWidget* mvEnclosingViewOfClass(const QWidget* view, const QMetaObject* cls)
{
    for (QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (w->metaObject()->inherits(cls))
            return w;
    return nullptr;
}

QList<QWidget*> mvSubviews(const QWidget* view)
{
    QList<QWidget*> result;
    if (!view)
        return result;
    for (QObject* child : view->children())
        if (child->isWidgetType())
            result << static_cast<QWidget*>(child);
    return result;
}

QWidget* mvFirstSubviewOfClass(const QWidget* view, const QMetaObject* cls)
{
    // Compares meta-object pointers. A subclass without Q_OBJECT reports its base's meta-object
    // and so counts as that base.
    for (QWidget* w : mvSubviews(view))
        if (w->metaObject() == cls)
            return w;
    return nullptr;
}

QWidget* mvFirstSubviewThatIsKindOfClass(const QWidget* view, const QMetaObject* cls)
{
    for (QWidget* w : mvSubviews(view))
        if (w->metaObject()->inherits(cls))
            return w;
    return nullptr;
}

QList<QWidget*> mvAllSubviewsDeep(const QWidget* view)
{
    QList<QWidget*> result;
    for (QWidget* w : mvSubviews(view)) {
        // For children A (holding A1) and B the result is A, A1, B.
        result << w;
        result << mvAllSubviewsDeep(w);
    }
    return result;
}

QWidget* mvTopmostResponderWithClasses(const QWidget* view, const QList<const QMetaObject*>& classes)
{
    QWidget* best = nullptr;
    int bestY = 0;
    for (QWidget* w : mvAllSubviewsDeep(view)) {
        // isHidden tells only of the widget's own hiding, so one inside a hidden parent still
        // qualifies. The window test drops the contents of child dialogs.
        if (w->focusPolicy() == Qt::NoFocus || w->isHidden() || w->window() != view->window())
            continue;
        bool matches = false;
        for (const QMetaObject* cls : classes)
            matches = matches || w->metaObject()->inherits(cls);
        if (!matches)
            continue;
        // Window coordinates grow downwards: the highest has the smallest y.
        const int y = w->mapTo(w->window(), QPoint(0, 0)).y();
        if (!best || y < bestY) {
            best = w;
            bestY = y;
        }
    }
    return best;
}

void mvCenterInSuperviewFrame(QWidget* view)
{
    const QSize outer = view->parentWidget() ? view->parentWidget()->size() : QSize(0, 0);
    // In a parent 100 wide, a view 30 wide goes to x = 35; a view larger than its parent gets
    // negative coordinates.
    view->move((outer.width() - view->width()) / 2, (outer.height() - view->height()) / 2);
    view->update();
}

QSizeF mvAreaOccupiedBySubviews(const QWidget* view)
{
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const QWidget* w : mvSubviews(view)) {
        if (w->isHidden())
            continue;
        const QRect f = w->geometry();
        if (minX < 0.5 || f.x() < minX)
            minX = f.x();
        if (minY < 0.5 || f.y() < minY)
            minY = f.y();
        maxX = std::max(maxX, double(f.x() + f.width()));
        maxY = std::max(maxY, double(f.y() + f.height()));
    }
    return QSizeF(maxX - minX, maxY - minY);
}

void mvFillWithSubview(QWidget* view, QWidget* subview, const QMargins& insets)
{
    // Putting a widget into itself or into its own descendant would make a cycle of parents.
    if (!view || !subview || subview == view || subview->isAncestorOf(view)) {
        MVLog("fillWithSubview: not calling fillWithSubview to prevent crash");
        return;
    }
    QLayout* layout = view->layout();
    if (!layout) {
        layout = new QVBoxLayout(view);
        layout->setSpacing(0);
    }
    // A layout already there is reused: its margins are replaced, its other entries stay and share
    // the space.
    layout->setContentsMargins(insets);
    layout->addWidget(subview);
    subview->show();
}

void mvRemoveConstraintsWithSuperview(QWidget* view)
{
    // The view stays a child of its parent and keeps its geometry; only the layout stops managing
    // it.
    if (QWidget* parent = view ? view->parentWidget() : nullptr)
        if (QLayout* layout = parent->layout())
            layout->removeWidget(view);
}

void mvRemoveAllSubviews(QWidget* view)
{
    for (QWidget* w : mvSubviews(view)) {
        mvRemoveConstraintsWithSuperview(w);
        w->hide();
        w->setParent(nullptr);
    }
    view->update();
}

// Leaves out the explicit layout removal and the repaint request of mvRemoveAllSubviews.
void mvRemoveAllSubviewsWithoutNeedingDisplay(QWidget* view)
{
    for (QWidget* w : mvSubviews(view)) {
        w->hide();
        w->setParent(nullptr);
    }
}
