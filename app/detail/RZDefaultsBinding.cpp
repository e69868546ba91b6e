/*
 * Ties a control to one settings key in both directions. Each bind function hands attach() a
 * reader that copies the stored value into the control, then connects a control signal that writes
 * back. The reader lives in a Binding child, which runs it at once and again on every settings
 * change. Signals are blocked during a read and writes are skipped when nothing differs, so the
 * two directions do not chase each other.
 */
#include "RZDefaultsBinding.h"

#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <functional>

namespace {

const char* kKeyProperty = "rzDefaultsKey";

using Reader = std::function<void()>;

// The control's reader lives in a child object, so it goes with the control.
class Binding : public QObject
{
public:
    // Becoming a child of the control ties the lifetimes together, so the control pointer captured
    // by the reader stays usable for as long as the reader can run.
    Binding(QObject* control, Reader reader) : QObject(control), m_reader(std::move(reader))
    {
        setObjectName(QStringLiteral("rzDefaultsBinding"));
        qv::NotificationCenter::defaultCenter().addObserver(this, qv::UserDefaults::DidChangeNotification, nullptr,
                                                            [this](const qv::Notification&) {
                                                                // Another thread's change is read on ours.
                                                                QMetaObject::invokeMethod(
                                                                    this, [this] { read(); }, Qt::AutoConnection);
                                                            });
        read();
    }
    // Unsubscribes before m_reader is destroyed, so no later notification reaches a dead reader.
    ~Binding() override { qv::NotificationCenter::defaultCenter().removeObserver(this); }
    void read()
    {
        // The parent is the bound control. Without the block, showing a stored value would fire
        // the write handler, and other listeners would take it for a user edit.
        const QSignalBlocker block(parent());
        m_reader();
    }

private:
    Reader m_reader;
};

qv::UserDefaults& defaults()
{
    return qv::UserDefaults::standard();
}

void attach(QObject* control, const QString& key, Reader reader)
{
    control->setProperty(kKeyProperty, key);
    // Not a leak: the control owns the new object as its child.
    new Binding(control, std::move(reader));
}

} // namespace

namespace RZDefaultsBinding {

void bindCheckBox(QCheckBox* box, const QString& key)
{
    attach(box, key, [box, key] {
        if (box->isChecked() != defaults().boolForKey(key))
            box->setChecked(defaults().boolForKey(key));
    });
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) {
        // A missing key is written even when its read value equals the new one, so the choice
        // becomes an explicit setting.
        if (defaults().boolForKey(key) != on || !defaults().hasKey(key))
            defaults().setBool(on, key);
    });
}

void bindSpinBox(QSpinBox* box, const QString& key)
{
    attach(box, key, [box, key] {
        if (box->value() != defaults().integerForKey(key))
            box->setValue(int(defaults().integerForKey(key)));
    });
    QObject::connect(box, &QSpinBox::valueChanged, box, [key](int value) {
        if (defaults().integerForKey(key) != value || !defaults().hasKey(key))
            defaults().setInteger(value, key);
    });
}

void bindDoubleSpinBox(QDoubleSpinBox* box, const QString& key)
{
    attach(box, key, [box, key] {
        if (box->value() != defaults().doubleForKey(key))
            box->setValue(defaults().doubleForKey(key));
    });
    QObject::connect(box, &QDoubleSpinBox::valueChanged, box, [key](double value) {
        if (defaults().doubleForKey(key) != value || !defaults().hasKey(key))
            defaults().setDouble(value, key);
    });
}

void bindLineEdit(QLineEdit* edit, const QString& key)
{
    attach(edit, key, [edit, key] {
        if (edit->text() != defaults().stringForKey(key))
            edit->setText(defaults().stringForKey(key));
    });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit, key] {
        // There is no hasKey() test here, so text equal to what the store returns is not written.
        if (defaults().stringForKey(key) != edit->text())
            defaults().setString(edit->text(), key);
    });
}

void bindComboBoxTag(QComboBox* box, const QString& key)
{
    attach(box, key, [box, key] {
        const int index = box->findData(QVariant(defaults().integerForKey(key)));
        if (index >= 0 && index != box->currentIndex())
            box->setCurrentIndex(index);
    });
    // activated reports user choices only, so clearing and refilling the items does not overwrite
    // the setting; call refresh() afterwards to select the stored item again.
    QObject::connect(box, &QComboBox::activated, box, [box, key](int index) {
        const qint64 tag = box->itemData(index).toLongLong();
        if (defaults().integerForKey(key) != tag || !defaults().hasKey(key))
            defaults().setInteger(tag, key);
    });
}

void bindComboBoxText(QComboBox* box, const QString& key)
{
    attach(box, key, [box, key] {
        const int index = box->findText(defaults().stringForKey(key));
        if (index >= 0 && index != box->currentIndex())
            box->setCurrentIndex(index);
    });
    QObject::connect(box, &QComboBox::activated, box, [box, key](int index) {
        if (defaults().stringForKey(key) != box->itemText(index))
            defaults().setString(box->itemText(index), key);
    });
}

void refresh(QObject* control)
{
    // Binding has no Q_OBJECT macro, so dynamic_cast is what tells it apart from the control's
    // other children.
    for (QObject* child : control->children())
        if (auto* binding = dynamic_cast<Binding*>(child))
            binding->read();
}

} // namespace RZDefaultsBinding
