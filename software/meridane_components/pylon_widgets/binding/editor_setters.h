#pragma once

// Load an editor from a model without echoing a change signal back.

#include <QVariant>
#include <Qt>

class QComboBox;
class QSpinBox;

namespace Pylon {

// Selects the item whose data for the role equals the value exactly; no current item when
// the value is invalid or matches nothing.
void setCurrentData(QComboBox *comboBox, const QVariant &value, int role = Qt::UserRole);

// An invalid value leaves the box without a number (only its prefix and suffix).
void setSpinBoxValue(QSpinBox *spinBox, const QVariant &value);

} // namespace Pylon
