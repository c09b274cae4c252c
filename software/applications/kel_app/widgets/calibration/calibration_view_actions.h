#pragma once
// What the main window does for the fixture adjuster view besides showing its panels: the
// store question on leaving it, the refusal to close while a device request waits, and the
// paste of adjustment data from the clipboard.
#include "appengine/calibration/service/calibration_tweaker.h"

#include "pylon_core/containers/bitvector.h"

class QMimeData;
class QWidget;

namespace CalibrationViewActions {

// With unstored adjustments: asks whether to store them, and stores them on Yes.
void askStoreAdjustments(QWidget* parent, Calibration::CalibrationTweaker& tweaker);

// True, after telling the operator in a box opened without blocking, while a calibration read or
// write waits for a device.
bool refuseCloseWhileBusy(QWidget* parent, Calibration::CalibrationTweaker& tweaker);

// Replays the adjustments of the fixture or module the clipboard names on the targets
// (array 1 fixtures, 9 modules). False, and nothing changed, when the clipboard holds no
// well-formed record, the targets are of another array or none, or the service is busy.
bool pasteAdjustmentData(Calibration::CalibrationTweaker& tweaker, const QMimeData* clipboard, int32_t targetArray,
                         const Pylon::bitvector& targets);

} // namespace CalibrationViewActions
