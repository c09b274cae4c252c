#pragma once

// How a top-level widget loses and regains the window manager's frame on this platform: the
// frameless hint ORed into the flags Qt has already completed, so the button hints stay.

class QWidget;

namespace Tessella {

// The widget becomes a frameless top-level window with a native window of its own.
// False (and nothing changed) for a widget that cannot be a window.
bool makeFrameless(QWidget *widget);
// Gives the window manager's frame back.
void restoreFrame(QWidget *widget);
// Called by the program entry before the application object exists: the native window forced
// on a top-level widget is not extended to its sibling widgets.
void setDontCreateNativeSiblings();
// Makes Qt's idea of a shown top-level window's place the window system's own. A frameless
// window that the window manager placed can be known to Qt at a place it never was (the
// manager's notices of its frame race Qt's own), and a dialog centred over it would open
// there instead.
void syncPlaceWithWindowSystem(QWidget *window);

} // namespace Tessella
