#pragma once

// The X screen's size as the X server itself gives it. Qt keeps a scaled screen's size in
// whole device-independent pixels, so its size times the scale can be a pixel off the screen's.

#include <QSize>

namespace Tessella {

// The size in pixels of the X screen the program runs on (its root window); an invalid size
// off X11 or when the server does not answer.
QSize xScreenPixelSize();

} // namespace Tessella
