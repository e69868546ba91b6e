#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>

// Target and action of a control (a button, a tab bar, an action or menu
// item), as the kit's validation convention needs them: the action is the
// name of a method of the target that takes the sender
// ("markAsFavoriteAction"); pressing the control sends it. A control without
// a target sends to the first of its ancestors (or of their toolbar
// delegates) that answers the action.

void mvSetTarget(QObject* control, QObject* target);
QObject* mvTarget(const QObject* control);
void mvSetAction(QObject* control, const QByteArray& action);
QByteArray mvAction(const QObject* control);
inline void mvSetTargetAndAction(QObject* control, QObject* target, const QByteArray& action)
{
    mvSetTarget(control, target);
    mvSetAction(control, action);
}

// An integer tag on any control or item (0 when none was set).
void mvSetTag(QObject* control, qint64 tag);
qint64 mvTag(const QObject* control);
// The first of root and its descendants (depth first) whose tag is `tag`;
// null when none is. Swapped-in controls views find their parts this way.
QObject* mvViewWithTag(QObject* root, qint64 tag);
template <class T>
T* mvViewWithTag(QObject* root, qint64 tag)
{
    return qobject_cast<T*>(mvViewWithTag(root, tag));
}

// The method of target named `name` that can take `argument` (one parameter
// of a class that argument is, or none); invalid when there is none.
QMetaMethod mvMethodAnswering(const QObject* target, const QByteArray& name, const QObject* argument);
inline bool mvRespondsTo(const QObject* target, const QByteArray& name, const QObject* argument)
{
    return target && mvMethodAnswering(target, name, argument).isValid();
}
// Calls the method with the argument; *answer receives a bool result when the
// method returns one. False when the method could not be called.
bool mvInvoke(QObject* target, const QMetaMethod& method, QObject* argument, bool* answer = nullptr);

// Sends the control's action (see above); false when nobody answered it.
bool mvSendAction(QObject* control);
