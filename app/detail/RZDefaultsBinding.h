#pragma once

#include <QString>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QObject;
class QSpinBox;

// Controls kept equal to one user-defaults key: the control shows the stored
// value when bound and whenever the settings change anywhere; a user edit
// writes it. A control whose value already equals the stored one is left
// alone (no write, no signal). Main thread.
namespace RZDefaultsBinding {

void bindCheckBox(QCheckBox* box, const QString& key);
void bindSpinBox(QSpinBox* box, const QString& key);
void bindDoubleSpinBox(QDoubleSpinBox* box, const QString& key);
// Written when editing finished.
void bindLineEdit(QLineEdit* edit, const QString& key);
// The stored integer is the selected item's data (its tag); an unknown tag
// leaves the selection as it is.
void bindComboBoxTag(QComboBox* box, const QString& key);
// The stored text is the selected item's text.
void bindComboBoxText(QComboBox* box, const QString& key);
// Shows the stored value again (after the items were rebuilt).
void refresh(QObject* control);

} // namespace RZDefaultsBinding
