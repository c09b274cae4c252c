#pragma once

// The gamma curves the default wall's emulated devices hold, as the operator tests read the
// wall: the linked gamma curve's first, middle and last point per device (the last point is
// the brightness in 16 bits, the middle one shows the power).

#include "composed_program.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace Operator {

struct CurvePoints
{
    int first = -1;
    int middle = -1;
    int last = -1;
};

// The linked gamma curve each panel of tileUnits() holds, as "first/middle/last", "-" for a
// device that has none.
QStringList linkedGammaCurves(EmulatedDevices &devices);
// Every panel holds a linked gamma curve that `holds` accepts (waiting up to the hang deadline);
// `wanted` says what was waited for.
::testing::AssertionResult allDevicesHold(EmulatedDevices &devices, const std::function<bool(const CurvePoints &)> &holds,
                                          const QString &wanted);
// Every panel holds a linked gamma curve ending at `level`.
::testing::AssertionResult allDevicesAt(EmulatedDevices &devices, int level);

} // namespace Operator
