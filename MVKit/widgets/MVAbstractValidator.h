#pragma once

#include <QByteArray>
#include <QString>

class MVToolbarItem;
class QAction;
class QObject;

// Validation by naming convention: a control with the action
// "markAsFavoriteAction" is validated by the target's method
// "<prefix>MarkAsFavoriteAction" taking the control and returning bool.
class MVAbstractValidator
{
public:
    MVAbstractValidator() = delete;

    // The target's answer; true when there is no target or it has no such method.
    static bool validateAbstractItem(QObject* item, const QByteArray& action, QObject* target,
                                     const QString& validationSelectorPrefix);
    // prefix + the action with its first character upper-cased.
    static QByteArray validationSelector(const QString& prefix, const QByteArray& action);
};

class MVMenuItemValidator : public MVAbstractValidator
{
public:
    // The menu item's action under the prefix "validate".
    static bool validateMenuItem(QAction* menuItem, QObject* target);
};

class MVToolbarItemValidator : public MVAbstractValidator
{
public:
    // Enables the item's button (prefix "validateToolbarButton") or segmented
    // control (prefix "validateToolbarSegmentedControl") by its target's
    // answer. A button tagged 7007 is left alone and answers false.
    static bool validateToolbarItem(MVToolbarItem* item);
};
