#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>

// One call of a method on an object, made ready before its arguments are
// known: the target and the method are fixed, the arguments are filled in
// one by one, and the call can be made any number of times. Reaches what the
// object's meta-object lists (slots, signals, Q_INVOKABLE methods). Use it on
// the target's thread.
class MVInvocation
{
public:
    // The target's method of that name ("setTitle") or signature
    // ("setTitle(QString)"), with no argument filled in; an invalid
    // invocation when the target is null or has no such method (a name that
    // several overloads share is ambiguous: give the signature).
    static MVInvocation invocationWithTarget(QObject* target, const QByteArray& selector);

    bool isValid() const { return m_method.isValid(); }
    QObject* target() const { return m_target.data(); }
    QByteArray selector() const { return m_method.methodSignature(); }
    int numberOfArguments() const { return int(m_arguments.size()); }

    // Converted to the parameter's type; false when the index is out of
    // range or the value does not convert.
    bool setArgument(const QVariant& value, int index);
    QVariant argument(int index) const;

    // Calls the method directly; false when the invocation is invalid, the
    // target is gone or an argument was never set.
    bool invoke();
    // What the last call returned (invalid for a void method).
    QVariant returnValue() const { return m_returnValue; }

private:
    QPointer<QObject> m_target;
    QMetaMethod m_method;
    QVariantList m_arguments;
    QVariant m_returnValue;
};
