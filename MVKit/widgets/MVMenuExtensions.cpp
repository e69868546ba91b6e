/*
 * Builds, finds and removes menu entries whose target, action name and tag are attached through
 * MVControlExtensions. Entries made here all go through mvAddItem, so the lookups can later
 * compare what mvTarget and mvAction read back. Removal by action name alone is removal with a
 * null target, so it skips entries that have one.
 */
#include "MVMenuExtensions.h"

#include "MVControlExtensions.h"

#include <MVKit/MVLog.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>

QAction* mvAddItem(QMenu* menu, const QString& title, const QByteArray& action, const QKeySequence& keyEquivalent,
                   qint64 tag, QObject* target, int indentationLevel)
{
    QAction* item = menu->addAction(title);
    item->setShortcut(keyEquivalent);
    mvSetTargetAndAction(item, target, action);
    mvSetTag(item, tag);
    item->setProperty("mvIndentationLevel", indentationLevel);
    return item;
}

QAction* mvAddItemWithUniqueTitle(QMenu* menu, const QString& title, const QByteArray& action,
                                  const QKeySequence& keyEquivalent)
{
    const auto hasTitle = [menu](const QString& t) {
        for (const QAction* item : menu->actions())
            if (!item->isSeparator() && item->text() == t)
                return true;
        return false;
    };
    QString unique = title;
    // Titles are compared whole: with "Open" and "Open " present, a new "Open" ends up with two
    // trailing blanks.
    while (hasTitle(unique))
        unique += QLatin1Char(' ');
    return mvAddItem(menu, unique, action, keyEquivalent, 0, nullptr, 0);
}

QAction* mvLastItem(const QMenu* menu)
{
    const QList<QAction*> items = menu->actions();
    return items.isEmpty() ? nullptr : items.last();
}

void mvRemoveItemsWithTarget(QMenu* menu, const QObject* target, const QList<QByteArray>& actions)
{
    // The actions are read again for each name, so a name listed twice removes two matching items.
    for (const QByteArray& name : actions) {
        QAction* found = nullptr;
        for (QAction* item : menu->actions()) {
            if (mvTarget(item) == target && mvAction(item) == name) {
                found = item;
                break;
            }
        }
        if (!found) {
            MVLog("could not find menu item with action: %@", name);
            continue;
        }
        menu->removeAction(found);
        // removeAction only detaches the item. Those made by mvAddItem are children of the menu
        // and are deleted here; an action owned elsewhere survives.
        if (found->parent() == menu)
            delete found;
    }
}

void mvRemoveItemsWithActions(QMenu* menu, const QList<QByteArray>& actions)
{
    mvRemoveItemsWithTarget(menu, nullptr, actions);
}

QAction* mvItemWithActionDeep(const QMenu* menu, const QByteArray& action)
{
    for (QAction* item : menu->actions()) {
        if (const QMenu* sub = item->menu())
            if (QAction* hit = mvItemWithActionDeep(sub, action))
                return hit;
        if (mvAction(item) == action)
            return item;
    }
    return nullptr;
}

void mvSelectItemRepresentingObject(QComboBox* popUp, const QVariant& object)
{
    // findData gives -1 without a match, and index -1 clears the selection.
    popUp->setCurrentIndex(popUp->findData(object));
}
