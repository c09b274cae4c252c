#pragma once

#include <QSize>

class QLayout;
class QWidget;

namespace Pylon {

// The size below which the widget should not be made, from its minimum size, size hints,
// size policy and maximum size.
QSize smartMinimumSize(const QWidget *widget);

// The widget keeps its place in layouts while hidden.
void retainSizeWhenHidden(QWidget *widget);

// Empties the layout: nested layouts are emptied and destroyed, widgets hidden, detached at
// once and deleted later.
void clearLayout(QLayout *layout);

} // namespace Pylon
