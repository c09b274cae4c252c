#pragma once

// The look's font family (embedded Titillium Web) and its fonts by role.

#include <QFont>

namespace Tessella {

enum FontRole {
    Default = 0,
    Control = 1,
    Large = 2,
    SectionTitle = 3,
    SubSectionTitle = 4,
    Heading = 5,
    Note = 6,
    ToolTip = 7,
};

// Registers the embedded font files; done once, at the first font request.
void loadFonts();

// Weight class 0 extra light, 1 light, 2 normal, 3+ demibold; size class 0..4+ is
// 9, 11, 12, 13, 16 pixels at 96 DPI, set as point sizes.
QFont makeFont(int weightClass, int sizeClass);
double fontPointSize(int sizeClass);

// Built once and kept; every unknown role is Default.
const QFont &font(int role);

} // namespace Tessella
