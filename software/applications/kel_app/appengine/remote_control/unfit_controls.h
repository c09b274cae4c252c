#pragma once
// The light controls of the open show whose channels run past their universe: a show saved
// before the patch rule tightened may hold them, and they drive nothing.

#include <QStringList>

class FixtureLibrary;

namespace RemoteControl {

// One line per such control, in the show's order: its target, mode, input and start address.
QStringList controlsThatDoNotFit(const FixtureLibrary& library);

}  // namespace RemoteControl
