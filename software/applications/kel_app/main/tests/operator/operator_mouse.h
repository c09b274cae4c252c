#pragma once

// The mouse as the operator tests use it beyond clicks and drags: a turn of the wheel as the
// application delivers one from the window system, a click queued as the window system queues
// one, and where a slider's handle is.

#include <QPoint>

class QSlider;
class QWidget;

namespace Operator {

// One step of the wheel at `at` in `window`: the first widget under the cursor, from the
// innermost out, whose focus policy takes the wheel gets the focus; then the event goes to the
// innermost widget and on to its parents until one accepts it.
void wheelAt(QWidget *window, const QPoint &at, int delta);

// A left click at `at` in `widget` put into the window system's input queue, as a platform plugin
// puts the operator's clicks there: it lands when an event loop that takes user input next runs,
// on whatever lies at that spot of the window then. Returns at once.
void queueClick(QWidget *widget, const QPoint &at);

// The window's close button as the window manager reports a click on it, put into the window
// system's input queue like queueClick. Returns at once.
void queueClose(QWidget *window);

// The centre of a horizontal slider's handle, where a press takes the handle.
QPoint sliderHandleCentre(QSlider *slider);

} // namespace Operator
