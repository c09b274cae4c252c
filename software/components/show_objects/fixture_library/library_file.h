#pragma once

#include "pylon_core/text/xml_budget.h"

class QIODevice;
class QXmlStreamReader;

// The bounds of one library file read from outside: device types, manufacturers and firmware
// bundle descriptions.
namespace LibraryFile {

// Real files are some kB with some hundred attributes at most; a free-pixel type of thousands
// of pixels stays within both bounds, while a file at them costs the reader well under a second.
constexpr Pylon::XmlBudget kBudget{qint64(4) << 20, 4096, 16384};

// Gives `reader` the file in `device` when it keeps within kBudget. Otherwise the reason is
// raised as the reader's error before it has read any of the file, and false is returned.
bool setData(QXmlStreamReader &reader, QIODevice &device);

} // namespace LibraryFile
