/*
 * Gives any QObject a target, an action name and an integer tag without subclassing it. Target and
 * action live in a child object that is created when either is first set and that also connects
 * the control's press signal to mvSendAction. Sending looks up a method by name through Qt's
 * meta-object system, on the target or else up the chain of parents, and calls it with the control
 * as its argument. The tag is a dynamic property and needs no holder.
 */
#include "MVControlExtensions.h"

#include "MVToolbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <QTabBar>
#include <QVariant>

namespace {

const char* const kTagProperty = "mvTag";

// Holds a control's target and action; a child of the control.
class MVTargetActionHolder : public QObject
{
public:
    // The connection is made once, with the holder, and reads target and action at each press, so
    // both may change later. A control of another kind sends only when mvSendAction is called for
    // it.
    explicit MVTargetActionHolder(QObject* control) : QObject(control)
    {
        setObjectName(QStringLiteral("mvTargetAction"));
        auto send = [control] { mvSendAction(control); };
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::clicked, this, send);
        else if (auto* action = qobject_cast<QAction*>(control))
            connect(action, &QAction::triggered, this, send);
        else if (auto* tabs = qobject_cast<QTabBar*>(control))
            connect(tabs, &QTabBar::tabBarClicked, this, send);
    }

    // Turns null when the target is deleted; the control then sends to its ancestors like one that
    // never had a target.
    QPointer<QObject> target;
    QByteArray action;
};

// Readers pass create = false so that asking for a target or action adds no child to the control.
MVTargetActionHolder* holder(const QObject* control, bool create)
{
    if (!control)
        return nullptr;
    // The holder class has no Q_OBJECT, so qobject_cast could not tell it apart; the name narrows
    // the search and dynamic_cast confirms it.
    for (QObject* child : control->children())
        if (child->objectName() == QLatin1String("mvTargetAction"))
            if (auto* h = dynamic_cast<MVTargetActionHolder*>(child))
                return h;
    return create ? new MVTargetActionHolder(const_cast<QObject*>(control)) : nullptr;
}

bool isKindOf(const QObject* object, QByteArray className)
{
    // Turns a parameter type such as "QAction*" into the class name "QAction". The walk up the
    // superclasses then lets a method that takes a base class accept a subclass.
    className = className.trimmed();
    if (className.endsWith('*'))
        className.chop(1);
    className = className.trimmed();
    for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass())
        if (className == mo->className())
            return true;
    return false;
}

} // namespace

void mvSetTarget(QObject* control, QObject* target)
{
    if (MVTargetActionHolder* h = holder(control, true))
        h->target = target;
}

QObject* mvTarget(const QObject* control)
{
    const MVTargetActionHolder* h = holder(control, false);
    return h ? h->target.data() : nullptr;
}

void mvSetAction(QObject* control, const QByteArray& action)
{
    if (MVTargetActionHolder* h = holder(control, true))
        h->action = action;
}

QByteArray mvAction(const QObject* control)
{
    const MVTargetActionHolder* h = holder(control, false);
    return h ? h->action : QByteArray();
}

void mvSetTag(QObject* control, qint64 tag)
{
    if (control)
        control->setProperty(kTagProperty, tag);
}

qint64 mvTag(const QObject* control)
{
    // An unset property converts to 0, so searching for tag 0 finds the first untagged object,
    // which may be the root itself.
    return control ? control->property(kTagProperty).toLongLong() : 0;
}

QObject* mvViewWithTag(QObject* root, qint64 tag)
{
    if (!root)
        return nullptr;
    if (mvTag(root) == tag)
        return root;
    for (QObject* child : root->children()) {
        if (QObject* found = mvViewWithTag(child, tag))
            return found;
    }
    return nullptr;
}

QMetaMethod mvMethodAnswering(const QObject* target, const QByteArray& name, const QObject* argument)
{
    if (!target || name.isEmpty())
        return QMetaMethod();
    const QMetaObject* mo = target->metaObject();
    // Highest index first: a subclass's method wins over its base's.
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = mo->method(i);
        // Signals are passed over, so an action that shares a signal's name does not emit it. Only
        // methods known to the meta-object, such as slots and Q_INVOKABLE ones, can be found.
        if (m.methodType() == QMetaMethod::Signal || m.name() != name)
            continue;
        // For a QAction argument, name(), name(QAction*) and name(QObject*) all fit, while
        // name(int) is passed over. With a null argument any single pointer parameter fits.
        if (m.parameterCount() == 0)
            return m;
        if (m.parameterCount() == 1 && m.parameterTypeName(0).endsWith('*')
            && (!argument || isKindOf(argument, m.parameterTypeName(0))))
            return m;
    }
    return QMetaMethod();
}

bool mvInvoke(QObject* target, const QMetaMethod& method, QObject* argument, bool* answer)
{
    if (!target || !method.isValid())
        return false;
    bool result = false;
    // invoke refuses a return argument of the wrong type, so one is passed only for bool; other
    // results are dropped.
    const bool returnsBool = method.returnMetaType() == QMetaType::fromType<bool>();
    QGenericReturnArgument ret = returnsBool ? QGenericReturnArgument("bool", &result) : QGenericReturnArgument();
    bool called;
    if (method.parameterCount() == 0) {
        called = method.invoke(target, Qt::DirectConnection, ret);
    } else {
        // invoke compares type names, so the argument goes under the parameter's declared type
        // instead of QObject*. The byte array must outlive the call because only its pointer is
        // passed.
        const QByteArray typeName = method.parameterTypeName(0);
        called = method.invoke(target, Qt::DirectConnection, ret, QGenericArgument(typeName.constData(), &argument));
    }
    // Left untouched when the method returns no bool or was not called, so callers should set
    // their default answer beforehand.
    if (called && returnsBool && answer)
        *answer = result;
    return called;
}

bool mvSendAction(QObject* control)
{
    const QByteArray action = mvAction(control);
    if (action.isEmpty())
        return false;
    // An explicit target is final: if it does not answer, the action is not offered to the
    // ancestors.
    if (QObject* target = mvTarget(control))
        return mvInvoke(target, mvMethodAnswering(target, action, control), control);
    // The nearest ancestor wins, and a toolbar is asked before its delegate. A null delegate
    // yields an invalid method, and the search goes on.
    for (QObject* o = control ? control->parent() : nullptr; o; o = o->parent()) {
        const QMetaMethod m = mvMethodAnswering(o, action, control);
        if (m.isValid())
            return mvInvoke(o, m, control);
        if (auto* toolbar = qobject_cast<MVToolbar*>(o)) {
            QObject* delegate = toolbar->delegate();
            const QMetaMethod dm = mvMethodAnswering(delegate, action, control);
            if (dm.isValid())
                return mvInvoke(delegate, dm, control);
        }
    }
    return false;
}
