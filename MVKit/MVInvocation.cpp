/*
 * Resolves a method once through the target's meta-object, then collects arguments and calls it.
 * The lookup sizes the argument list with invalid variants, setArgument replaces them with
 * converted values, and invoke refuses to call while one is still invalid. Arguments stay stored
 * after a call, so a repeat needs only the changed ones set.
 */
#include "MVInvocation.h"

#include <QMetaObject>

MVInvocation MVInvocation::invocationWithTarget(QObject* target, const QByteArray& selector)
{
    MVInvocation invocation;
    if (!target || selector.isEmpty())
        return invocation;
    const QMetaObject* meta = target->metaObject();
    if (selector.contains('(')) {
        const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(selector.constData()).constData());
        if (index >= 0)
            invocation.m_method = meta->method(index);
    } else {
        int found = -1;
        for (int i = 0; i < meta->methodCount(); ++i) {
            if (meta->method(i).name() != selector)
                continue;
            // Inherited methods are counted too, and a default argument gives a method a second
            // entry, so such a method also needs its full signature.
            if (found >= 0)
                return MVInvocation(); // overloads: the name alone does not say which
            found = i;
        }
        if (found >= 0)
            invocation.m_method = meta->method(found);
    }
    if (!invocation.m_method.isValid())
        return MVInvocation();
    invocation.m_target = target;
    invocation.m_arguments.resize(invocation.m_method.parameterCount());
    return invocation;
}

bool MVInvocation::setArgument(const QVariant& value, int index)
{
    if (!isValid() || index < 0 || index >= m_arguments.size())
        return false;
    // Converting a copy keeps the earlier argument intact when the conversion fails.
    QVariant converted = value;
    if (!converted.convert(m_method.parameterMetaType(index)))
        return false;
    m_arguments[index] = converted;
    return true;
}

QVariant MVInvocation::argument(int index) const
{
    return index >= 0 && index < m_arguments.size() ? m_arguments.at(index) : QVariant();
}

bool MVInvocation::invoke()
{
    if (!isValid() || !m_target)
        return false;
    QGenericArgument args[10];
    for (qsizetype i = 0; i < m_arguments.size(); ++i) {
        if (!m_arguments.at(i).isValid())
            return false;
        // The argument's own storage: the call reads it in place.
        args[i] = QGenericArgument(m_method.parameterMetaType(int(i)).name(), m_arguments[i].constData());
    }
    // Cleared only once the arguments have passed, so a refused call keeps the previous result and
    // a failed one leaves it invalid.
    m_returnValue = QVariant();
    QVariant result;
    QGenericReturnArgument ret;
    if (m_method.returnMetaType().isValid() && m_method.returnMetaType().id() != QMetaType::Void) {
        // A default-constructed value of the return type provides the storage that the call writes
        // into.
        result = QVariant(m_method.returnMetaType());
        ret = QGenericReturnArgument(m_method.returnMetaType().name(), result.data());
    }
    const bool called = m_method.invoke(m_target.data(), Qt::DirectConnection, ret, args[0], args[1], args[2], args[3],
                                        args[4], args[5], args[6], args[7], args[8], args[9]);
    if (called)
        m_returnValue = result;
    return called;
}
