/*
 * Links a tool bar item's control to the object that receives its action. targetOf prefers the
 * control's own target and falls back to the tool bar's delegate if that responds to the action.
 * Both control getters and, through the button, the menu form rely on it, while validation goes
 * straight to the delegate.
 */
#include "MVToolbarItem.h"

#include "MVControlExtensions.h"
#include "MVToolbar.h"

#include <QAbstractButton>
#include <QTabBar>

MVToolbarItem::MVToolbarItem(const QString& itemIdentifier, QObject* parent)
    : QWidgetAction(parent), m_identifier(itemIdentifier)
{
}

MVToolbar* MVToolbarItem::toolbar() const
{
    // An action can also sit in menus or other widgets; the cast skips those.
    for (QObject* o : associatedObjects())
        if (auto* bar = qobject_cast<MVToolbar*>(o))
            return bar;
    return nullptr;
}

QObject* MVToolbarItem::targetOf(const QObject* control) const
{
    if (QObject* target = mvTarget(control))
        return target;
    const MVToolbar* bar = toolbar();
    QObject* delegate = bar ? bar->delegate() : nullptr;
    if (mvRespondsTo(delegate, mvAction(control), control))
        return delegate;
    return nullptr;
}

QAbstractButton* MVToolbarItem::getButtonAndTarget(QObject** target) const
{
    QWidget* v = view();
    QAbstractButton* button = qobject_cast<QAbstractButton*>(v);
    if (!button && v) {
        // A failed cast leaves button null, so a search without a match ends with null.
        for (QObject* child : v->children())
            if ((button = qobject_cast<QAbstractButton*>(child)))
                break;
    }
    // Written without a button too, so the caller never reads a stale target.
    if (target)
        *target = button ? targetOf(button) : nullptr;
    return button;
}

QTabBar* MVToolbarItem::getSegmentedControlAndTarget(QObject** target) const
{
    QTabBar* tabs = nullptr;
    if (QWidget* v = view()) {
        for (QObject* child : v->children())
            if ((tabs = qobject_cast<QTabBar*>(child)))
                break;
    }
    if (target)
        *target = tabs ? targetOf(tabs) : nullptr;
    return tabs;
}

void MVToolbarItem::validate()
{
    const MVToolbar* bar = toolbar();
    QObject* delegate = bar ? bar->delegate() : nullptr;
    // The answer is not used: the validator enables the control itself.
    const QMetaMethod method = mvMethodAnswering(delegate, "validateMVToolbarItem", this);
    if (method.isValid())
        mvInvoke(delegate, method, this);
}

QAction* MVToolbarItem::menuFormRepresentation(QObject* parent) const
{
    auto* menuItem = new QAction(label(), parent);
    menuItem->setIcon(icon());
    menuItem->setToolTip(toolTip());
    QObject* target = nullptr;
    // The entry copies the present state; without a button it gets neither target nor action.
    if (const QAbstractButton* button = getButtonAndTarget(&target))
        mvSetTargetAndAction(menuItem, target, mvAction(button));
    return menuItem;
}
