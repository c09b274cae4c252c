#include "input/typed_number.h"

#include <QAbstractSpinBox>
#include <QWidget>

namespace Pylon {

void finishTypedNumber(QWidget *form)
{
    if (!form)
        return;
    // Only the box being edited can hold text it has not taken in: leaving a box takes it in.
    for (QWidget *widget = form->focusWidget(); widget && widget != form; widget = widget->parentWidget())
        if (auto *box = qobject_cast<QAbstractSpinBox *>(widget)) {
            box->interpretText();
            return;
        }
}

} // namespace Pylon
