#include "fixture_features/firmware/firmware_bundle_info.h"

#include <tuple>

bool FirmwareVersionOrder::operator()(const Pylon::SoftwareVersion &a, const Pylon::SoftwareVersion &b) const
{
    // A lower kind is newer, so the kind compares the other way round.
    return std::make_tuple(a.major, a.minor, a.patch, uint8_t(b.kind()), a.tagNumber())
        < std::make_tuple(b.major, b.minor, b.patch, uint8_t(a.kind()), b.tagNumber());
}
