#pragma once

// The program's own Qt event types, each obtained once from Qt's free range.

namespace Pylon::EventTypes {

int planViewEnter();
int planViewLeave();
int viewAutoScroll();
int deviceNotification();
int themeChange();
int userPaletteChanged();
int remoteControlAction();
int videoEvent();

} // namespace Pylon::EventTypes
