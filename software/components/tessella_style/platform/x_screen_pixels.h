#pragma once

// The X screen's size as the X server itself gives it. Qt keeps a scaled screen's size in
// whole device-independent pixels, so its size times the scale can be a pixel off the screen's.

#include <QSize>

#include <functional>

namespace Tessella {

// The size in pixels of the X screen the program runs on (its root window); an invalid size
// off X11 or when the server does not answer. Any thread. The server is asked once and again
// only when Qt reports that the screens changed, never on each call: a page that shows the
// size on every show change must not wait on the X server each time.
QSize xScreenPixelSize();

// Starts following the screens' changes, which refresh the size; idempotent. Called where the
// screens are first watched, so that the size is fresh before any other listener of the same
// change asks for it. GUI thread.
void watchXScreenSize();

// The round trip to the X server, replaced by tests (an empty function puts the real one back).
using XScreenQuery = std::function<QSize()>;
void setXScreenQuery(XScreenQuery query);

} // namespace Tessella
