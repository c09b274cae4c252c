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

// One operator change. Kinds 0..2 set the red, green or blue level (levelOrRow in percent);
// 3..6 set the scale, offset, minimum or maximum of coefficient (row, column); any other
// kind only rebuilds the working calibration.
struct CalibrationAdjustment
{
    enum Kind : int32_t {
        RedLevel = 0,
        GreenLevel = 1,
        BlueLevel = 2,
        RelativeScaling = 3,
        AbsoluteOffset = 4,
        MinimumLevel = 5,
        MaximumLevel = 6,
        Rebuild = -1,
    };
    int32_t kind = Rebuild;
    int32_t levelOrRow = 0;
    int32_t column = 0;
    int32_t value = 0;
};

struct ModuleCalibration
{
    // Records the adjustment and rebuilds the working calibration from the source bank;
    // ignored while that bank has not been read.
    void applyAdjustment(const CalibrationAdjustment& adjustment, const RgbLevels& layerLevels);
    void reset();
    void scaleRows(const RgbLevels& levels);
    void applyMatrixAdjustments();
    const CalibrationPacket& sourceBank() const;
    void copySourceIntoWorking();
    // The working calibration becomes the source bank with `first`, then `second` applied
    // as row levels.
    void rebuildLevels(const RgbLevels& first, const RgbLevels& second);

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
