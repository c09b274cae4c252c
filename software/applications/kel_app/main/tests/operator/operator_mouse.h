#pragma once

// The mouse as the operator tests use it beyond clicks and drags: a turn of the wheel as the
// application delivers one from the window system, and where a slider's handle is.

#include <QPoint>

class QSlider;
class QWidget;

namespace Operator {

// One step of the wheel at `at` in `window`: the first widget under the cursor, from the
// innermost out, whose focus policy takes the wheel gets the focus; then the event goes to the
// innermost widget and on to its parents until one accepts it.
void wheelAt(QWidget *window, const QPoint &at, int delta);

// The centre of a horizontal slider's handle, where a press takes the handle.
QPoint sliderHandleCentre(QSlider *slider);

} // namespace Operator
