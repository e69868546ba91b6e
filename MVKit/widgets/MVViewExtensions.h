#pragma once

#include <QList>
#include <QMargins>
#include <QSizeF>
#include <QWidget>

struct QMetaObject;

// View-tree helpers over widgets; a widget's subviews are its direct child
// widgets in creation order.

// The nearest ancestor of that class (or a subclass); the view itself is not considered.
QWidget* mvEnclosingViewOfClass(const QWidget* view, const QMetaObject* cls);
template <typename T> T* mvEnclosingViewOfClass(const QWidget* view)
{
    return static_cast<T*>(mvEnclosingViewOfClass(view, &T::staticMetaObject));
}
// The first direct subview of exactly that class.
QWidget* mvFirstSubviewOfClass(const QWidget* view, const QMetaObject* cls);
// The first direct subview of that class or a subclass.
QWidget* mvFirstSubviewThatIsKindOfClass(const QWidget* view, const QMetaObject* cls);
QList<QWidget*> mvSubviews(const QWidget* view);
// Every descendant, depth first, each subview before its own descendants.
QList<QWidget*> mvAllSubviewsDeep(const QWidget* view);
// Among the descendants that take focus, are not hidden, are in the view's
// window and are of one of the classes: the highest in the window (first wins ties).
QWidget* mvTopmostResponderWithClasses(const QWidget* view, const QList<const QMetaObject*>& classes);

void mvCenterInSuperviewFrame(QWidget* view);
// Width and height of the box around the visible subviews (a minimum of 0
// counts as not set, so subviews at 0 do not anchor the box there).
QSizeF mvAreaOccupiedBySubviews(const QWidget* view);

// Adds the subview so that it fills the view within the insets (a layout of
// the view's own); logs and does nothing when the subview cannot be added.
void mvFillWithSubview(QWidget* view, QWidget* subview, const QMargins& insets = QMargins());
// Takes the view out of its superview's layout.
void mvRemoveConstraintsWithSuperview(QWidget* view);
// The removed subviews lose their parent; whoever holds them keeps them.
void mvRemoveAllSubviews(QWidget* view);
void mvRemoveAllSubviewsWithoutNeedingDisplay(QWidget* view);
