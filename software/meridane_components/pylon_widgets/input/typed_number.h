#pragma once

class QWidget;

namespace Pylon {

// Takes in the number typed into the box of `form` that holds the focus, as the end of its edit
// would (held to the box's range). A click on a button that takes no focus, or a shortcut, ends
// no edit: a form that reads its boxes when it is confirmed calls this first.
void finishTypedNumber(QWidget *form);

} // namespace Pylon
