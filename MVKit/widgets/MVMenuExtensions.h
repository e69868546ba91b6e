#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QVariant>

class QAction;
class QComboBox;
class QMenu;
class QObject;

// Menu and pop-up helpers. Items carry target, action and tag as
// MVControlExtensions describes.

// Adds an item at the end with tag, target and indentation level (kept as the
// item's property "mvIndentationLevel"; Qt menus draw no indentation).
QAction* mvAddItem(QMenu* menu, const QString& title, const QByteArray& action, const QKeySequence& keyEquivalent,
                   qint64 tag, QObject* target, int indentationLevel);
// Appends blanks to the title until no item has it, then adds the item.
QAction* mvAddItemWithUniqueTitle(QMenu* menu, const QString& title, const QByteArray& action,
                                  const QKeySequence& keyEquivalent);
QAction* mvLastItem(const QMenu* menu);
// For each action name, removes the first item with that target (none: items
// without a target) and that action; logs a name without such an item.
void mvRemoveItemsWithTarget(QMenu* menu, const QObject* target, const QList<QByteArray>& actions);
void mvRemoveItemsWithActions(QMenu* menu, const QList<QByteArray>& actions);
// Depth first: a submenu is searched before its parent item is compared.
QAction* mvItemWithActionDeep(const QMenu* menu, const QByteArray& action);

// Selects the entry whose data equals the object; none selected when none does.
void mvSelectItemRepresentingObject(QComboBox* popUp, const QVariant& object);
