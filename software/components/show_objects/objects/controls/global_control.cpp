/*
 * Streams only the start address; the three component values live in memory and begin at 0, not at
 * their defaults.
 */
#include "show_objects/objects/controls/global_control.h"

#include "show_objects/objects/catalogue/show_types.h"

namespace ShowObjects {

int32_t GlobalControl::typeId() const { return GlobalControlType; }

void GlobalControl::read(InStream& in) { in.read(startAddress, QString()); }
void GlobalControl::write(OutStream& out) const { out.write(startAddress, QString()); }

// An index outside 0 to 2 reads as 0, and setComponent ignores it.
uint16_t GlobalControl::component(int index) const
{
    return index >= 0 && index < 3 ? m_live[size_t(index)] : 0;
}

void GlobalControl::setComponent(int index, uint16_t value)
{
    if (index >= 0 && index < 3)
        m_live[size_t(index)] = value;
}

// Full scale for each component: 8 bits for the first two, 16 for the third.
uint16_t GlobalControl::componentDefault(int index) const
{
    switch (index) {
    case 0:
    case 1: return 255;
    case 2: return 65535;
    default: return 0;
    }
}

}  // namespace ShowObjects
