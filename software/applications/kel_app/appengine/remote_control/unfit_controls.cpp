/*
 * Walks the colour controls in the archive and describes each one whose channels do not fit its
 * universe. Fit is decided by controlFitsItsUniverse from footprints based on the given library,
 * and the target's name and number come from the same key that sorts targets.
 */
#include "remote_control/unfit_controls.h"

#include "remote_control/target_sort_key.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/control_universe.h"

#include "pylon_core/archive/archive.h"

#include <QCoreApplication>

#include <climits>

namespace RemoteControl {

using namespace ShowObjects;

QStringList controlsThatDoNotFit(const FixtureLibrary& library)
{
    const DmxFootprintCalculator footprints(library);
    QStringList lines;
    for (Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID)); it.next();) {
        const ColourControl& control = *it.current();
        if (controlFitsItsUniverse(control, footprints))
            continue;
        const TargetSortKey target = targetSortKey(control);
        // INT_MAX stands for a target without a number, such as a group, which is shown by name
        // alone. Fixture 12 named F0 becomes "Fixture 12 F0"; trimming drops the space left by an
        // empty name.
        const QString name = target.number == INT_MAX
            ? target.name
            : QCoreApplication::translate("RemoteControl", "Fixture %1 %2").arg(target.number).arg(target.name).trimmed();
        lines << QCoreApplication::translate("RemoteControl", "%1: %2 on %3 at address %4")
                     .arg(name, Control::Colour::modeDisplayText(control.modeKind),
                          Control::Universe::toString(uint32_t(control.inputProtocol), control.inputUniverse))
                     .arg(control.startAddress);
    }
    return lines;
}

}  // namespace RemoteControl
