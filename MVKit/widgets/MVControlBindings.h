#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// Bindings: a control property (the binding's name, e.g. "currentIndex")
// kept equal to a property of another object, both ways, through their
// change signals. The key path is a property name, or names joined by "."
// through properties that hold objects (resolved when binding).

struct MVBindingInfo
{
    QPointer<QObject> observedObject;
    QString observedKeyPath;
    QVariantMap options;

    bool isValid() const { return observedObject && !observedKeyPath.isEmpty(); }
};

// Binds (replacing an earlier binding of that name) and reads the value now.
void mvBind(QObject* control, const QByteArray& binding, const MVBindingInfo& info);
void mvUnbind(QObject* control, const QByteArray& binding);
// The binding's information; invalid when the binding is not in use.
MVBindingInfo mvInfoForBinding(const QObject* control, const QByteArray& binding);
// Removes the binding and binds it again, so the control re-reads the value.
void mvUpdateBinding(QObject* control, const QByteArray& binding);
// The same, only when the binding exists.
void mvUpdateBindingIfInUse(QObject* control, const QByteArray& binding);
