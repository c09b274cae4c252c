#pragma once

#include "pylon_core/text/xml_budget.h"

class QIODevice;
class QXmlStreamReader;

// The bounds of one library file read from outside: device types, manufacturers and firmware
// bundle descriptions.
namespace LibraryFile {

// Real files are some kB with some hundred attributes at most and declare a namespace or two,
// of some tens of characters. Elements of up to 16 attributes are not counted in all: a
// free-pixel type carries two on each pixel, and the largest the model can hold is capped by
// the bytes alone. A file at the bounds costs the reader well under a second.
constexpr Pylon::XmlBudget kBudget{qint64(4) << 20, 4096, 16384, 16, 16, 256};

// Gives `reader` the file in `device` when it keeps within kBudget. Otherwise the reason is
// raised as the reader's error before it has read any of the file, and false is returned.
bool setData(QXmlStreamReader &reader, QIODevice &device);

} // namespace LibraryFile
