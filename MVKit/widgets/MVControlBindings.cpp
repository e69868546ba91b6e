/*
 * Keeps a property of a control equal to a property of another object by hanging a small holder
 * object on the control for each binding name. The holder finds the object at the end of the key
 * path, connects the change signals it can find and copies the value across in whichever direction
 * a signal came from. The free functions keep no table of their own: they look the holder up among
 * the control's children by its object name, so a control and its bindings share one lifetime.
 */
#include "MVControlBindings.h"

#include <platform/Assert.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaProperty>

namespace {

// The object name is the lookup key: "currentIndex" gives "mvBinding:currentIndex". Creating and
// finding a holder must both go through here.
QString holderName(const QByteArray& binding)
{
    return QStringLiteral("mvBinding:") + QString::fromUtf8(binding);
}

} // namespace

// One binding; a child of the control, so it goes with it.
class MVBindingHolder : public QObject
{
    Q_OBJECT

public:
    MVBindingHolder(QObject* control, const QByteArray& binding, const MVBindingInfo& info)
        : QObject(control), m_control(control), m_binding(binding), m_info(info)
    {
        setObjectName(holderName(binding));
        // Walk the key path to the object that holds the last property.
        const QStringList parts = info.observedKeyPath.split(QLatin1Char('.'));
        // For the path "a.b.title" the loop reads "a" and then "b", and "title" stays behind as
        // the key; a single name skips the loop. A step that holds no object makes the owner null,
        // and then both slots do nothing.
        QObject* owner = info.observedObject;
        for (qsizetype i = 0; owner && i + 1 < parts.size(); ++i)
            owner = owner->property(parts.at(i).toUtf8().constData()).value<QObject*>();
        m_owner = owner;
        m_key = parts.last().toUtf8();

        // The notify signal is known only at run time, so connecting to it takes a QMetaMethod for
        // the slot as well.
        const QMetaMethod modelChanged = metaObject()->method(metaObject()->indexOfSlot("modelChanged()"));
        const QMetaMethod controlChanged = metaObject()->method(metaObject()->indexOfSlot("controlChanged()"));
        if (m_owner) {
            // Without a notify signal the control still gets the value below, but follows later
            // changes only through mvUpdateBinding.
            const int index = m_owner->metaObject()->indexOfProperty(m_key.constData());
            if (index >= 0 && m_owner->metaObject()->property(index).hasNotifySignal())
                connect(m_owner, m_owner->metaObject()->property(index).notifySignal(), this, modelChanged);
        }
        // Only what the user does goes back to the model: a pop-up that
        // rebuilds its entries must not write its interim selection.
        if (auto* popUp = qobject_cast<QComboBox*>(control))
            connect(popUp, &QComboBox::activated, this, &MVBindingHolder::controlChanged);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::clicked, this, &MVBindingHolder::controlChanged);
        else if (auto* field = qobject_cast<QLineEdit*>(control))
            connect(field, &QLineEdit::textEdited, this, &MVBindingHolder::controlChanged);
        else if (const int controlIndex = control->metaObject()->indexOfProperty(binding.constData());
                 controlIndex >= 0 && control->metaObject()->property(controlIndex).hasNotifySignal())
            connect(control, control->metaObject()->property(controlIndex).notifySignal(), this, controlChanged);
        // The first copy runs from model to control, so on binding the model's value wins.
        modelChanged.invoke(this, Qt::DirectConnection);
    }

    MVBindingInfo info() const { return m_info; }

public slots:
    void modelChanged()
    {
        // Setting one side can emit its change signal and come straight back through the other
        // slot; m_busy drops that echo. The pointers turn null when either object is destroyed.
        if (m_busy || !m_owner || !m_control)
            return;
        m_busy = true;
        m_control->setProperty(m_binding.constData(), m_owner->property(m_key.constData()));
        m_busy = false;
    }
    void controlChanged()
    {
        if (m_busy || !m_owner || !m_control)
            return;
        m_busy = true;
        m_owner->setProperty(m_key.constData(), m_control->property(m_binding.constData()));
        m_busy = false;
    }

private:
    QPointer<QObject> m_control;
    QByteArray m_binding;
    // Kept as it was given, so that mvUpdateBinding can walk the path again from its start.
    MVBindingInfo m_info;
    QPointer<QObject> m_owner;
    QByteArray m_key;
    bool m_busy = false;
};

namespace {

MVBindingHolder* holderFor(const QObject* control, const QByteArray& binding)
{
    if (!control)
        return nullptr;
    // Direct children only, so a binding of the same name on a nested control is not mistaken for
    // this one.
    return control->findChild<MVBindingHolder*>(holderName(binding), Qt::FindDirectChildrenOnly);
}

} // namespace

void mvBind(QObject* control, const QByteArray& binding, const MVBindingInfo& info)
{
    QV_ASSERT_PARAM(0 < binding.length(), "0 < [inBinding length]");
    // Unbinding first leaves at most one holder per name. It also means that invalid info simply
    // removes the old binding.
    mvUnbind(control, binding);
    if (control && info.isValid())
        new MVBindingHolder(control, binding, info);
}

void mvUnbind(QObject* control, const QByteArray& binding)
{
    // Deleting the holder ends its connections; with no such binding this deletes null, which does
    // nothing.
    delete holderFor(control, binding);
}

MVBindingInfo mvInfoForBinding(const QObject* control, const QByteArray& binding)
{
    const MVBindingHolder* holder = holderFor(control, binding);
    return holder ? holder->info() : MVBindingInfo();
}

void mvUpdateBinding(QObject* control, const QByteArray& binding)
{
    QV_ASSERT_PARAM(0 < binding.length(), "0 < [inBinding length]");
    // Copied before the holder that stores it is deleted. Binding again resolves the key path
    // anew, so a replaced object in the middle of the path is picked up here.
    const MVBindingInfo info = mvInfoForBinding(control, binding);
    mvUnbind(control, binding);
    mvBind(control, binding, info);
}

void mvUpdateBindingIfInUse(QObject* control, const QByteArray& binding)
{
    QV_ASSERT_PARAM(0 < binding.length(), "0 < [inBinding length]");
    if (holderFor(control, binding))
        mvUpdateBinding(control, binding);
}

#include "MVControlBindings.moc"
