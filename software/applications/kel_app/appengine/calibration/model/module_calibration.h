#pragma once
// What the adjuster knows of one LED module of a layer: the two banks read from the device,
// the working calibration built from the operator's adjustments, and whether that working
// calibration still has to reach the RAM bank or the field adjusted bank.
#include "show_objects/fixture_library/calibration_packet.h"

#include <cstdint>
#include <map>
#include <utility>

namespace Calibration {

struct RgbLevels
{
    int32_t red = 100;
    int32_t green = 100;
    int32_t blue = 100;

    bool isNeutral() const { return red == 100 && green == 100 && blue == 100; }
    bool operator==(const RgbLevels& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

struct MatrixAdjustment
{
    uint16_t scale = 100;
    int32_t offset = 0;
    uint16_t minimum = 0;
    uint16_t maximum = 0xFFFF;
};

struct ModuleCalibration
{
    CalibrationPacket factory;
    CalibrationPacket fieldAdjusted;
    CalibrationPacket working;
    int32_t startingBank = 0;
    RgbLevels levels;
    std::map<std::pair<uint8_t, uint8_t>, MatrixAdjustment> matrixAdjustments;
    bool pendingPreview = false;
    bool unsaved = false;
};

} // namespace Calibration
