#pragma once

#include <QString>
#include <cstdint>

namespace Pylon {

// Text of a duration for the time display: hours, minutes and seconds, then either a
// fraction of a second (detail = decimal places, 1 to 3) or, with frames, the frame
// number within the second (detail = frame rate). Compact leaves out leading zero parts.
QString formatDuration(int32_t milliseconds, uint32_t detail, bool frames, bool compact);

} // namespace Pylon
