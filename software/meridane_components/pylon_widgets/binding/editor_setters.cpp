/*
 * Puts a model's value into a combo box or spin box while the editor's own signals are blocked, so
 * that loading is not taken for an edit.
 */
#include "binding/editor_setters.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace Pylon {

void setCurrentData(QComboBox *comboBox, const QVariant &value, int role)
{
    const QSignalBlocker blocker(comboBox);
    // An invalid value skips the search, since it would compare equal to an item without data for
    // the role.
    const int index = value.isValid() ? comboBox->findData(value, role, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    comboBox->setCurrentIndex(index);
}

void setSpinBoxValue(QSpinBox *spinBox, const QVariant &value)
{
    const QSignalBlocker blocker(spinBox);
    if (value.isValid()) {
        spinBox->setValue(value.toInt());
        return;
    }
    // clear() only empties the text, so the number is first reset to the minimum rather than left
    // from the earlier value.
    spinBox->setValue(spinBox->minimum());
    spinBox->clear();
}

} // namespace Pylon
