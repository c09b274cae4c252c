#include "appengine/calibration/model/module_calibration.h"

#include <QtGlobal>

#include <algorithm>

namespace Calibration {

namespace {

constexpr uint32_t kMaxCoefficient = 0xFFFF;

uint16_t scaled(uint32_t coefficient, uint32_t percent)
{
    return uint16_t(std::min<uint32_t>(coefficient * percent / 100, kMaxCoefficient));
}

} // namespace

const CalibrationPacket& ModuleCalibration::sourceBank() const
{
    return startingBank == 2 && fieldAdjusted.hasBuffer() ? fieldAdjusted : factory;
}

void ModuleCalibration::applyAdjustment(const CalibrationAdjustment& adjustment, const RgbLevels& layerLevels)
{
    if ((startingBank == 0 && !factory.hasBuffer()) || (startingBank == 2 && !fieldAdjusted.hasBuffer()))
        return;
    const auto key = std::make_pair(uint8_t(adjustment.levelOrRow), uint8_t(adjustment.column));
    switch (adjustment.kind) {
    case CalibrationAdjustment::RedLevel:
        levels.red = adjustment.levelOrRow;
        break;
    case CalibrationAdjustment::GreenLevel:
        levels.green = adjustment.levelOrRow;
        break;
    case CalibrationAdjustment::BlueLevel:
        levels.blue = adjustment.levelOrRow;
        break;
    case CalibrationAdjustment::RelativeScaling:
        matrixAdjustments[key].scale = uint16_t(adjustment.value);
        break;
    case CalibrationAdjustment::AbsoluteOffset:
        matrixAdjustments[key].offset = adjustment.value;
        break;
    case CalibrationAdjustment::MinimumLevel:
        matrixAdjustments[key].minimum = uint16_t(adjustment.value);
        break;
    case CalibrationAdjustment::MaximumLevel:
        matrixAdjustments[key].maximum = uint16_t(adjustment.value);
        break;
    default:
        break;
    }
    working = sourceBank();
    scaleRows(levels);
    scaleRows(layerLevels);
    applyMatrixAdjustments();
    pendingPreview = true;
    unsaved = true;
}

void ModuleCalibration::reset()
{
    working.reset();
    levels = RgbLevels();
    matrixAdjustments.clear();
    pendingPreview = true;
    unsaved = false;
}

void ModuleCalibration::scaleRows(const RgbLevels& rowLevels)
{
    if (rowLevels.isNeutral() || !working.hasBuffer())
        return;
    // Levels are non-negative percentages; a negative one would wrap in unsigned maths.
    const uint32_t percent[3] = {uint32_t(std::max(0, rowLevels.red)), uint32_t(std::max(0, rowLevels.green)),
                                 uint32_t(std::max(0, rowLevels.blue))};
    uint8_t* entries = working.entries();
    const uint32_t count = working.entryCount();
    for (uint32_t e = 0; e < count; ++e) {
        uint8_t* entry = entries + size_t(e) * CalibrationPacket::kEntrySize;
        for (int i = 0; i < 9; ++i) {
            const uint32_t c = uint32_t(entry[2 * i] | entry[2 * i + 1] << 8);
            const uint16_t v = scaled(c, percent[i / 3]);
            entry[2 * i] = uint8_t(v);
            entry[2 * i + 1] = uint8_t(v >> 8);
        }
    }
}

void ModuleCalibration::applyMatrixAdjustments()
{
    if (matrixAdjustments.empty() || !working.hasBuffer())
        return;
    for (const auto& [key, adjustment] : matrixAdjustments) {
        if (key.first >= 3 || key.second >= 3)
            qFatal("Assert: 'row < 3 && col < 3' is FALSE");
    }
    const uint32_t count = working.entryCount();
    for (uint32_t e = 0; e < count; ++e) {
        for (const auto& [key, adjustment] : matrixAdjustments) {
            uint32_t c = scaled(working.matrixElement(e, key.first, key.second), adjustment.scale);
            const int64_t shifted = int64_t(adjustment.offset) + int64_t(c);
            c = uint32_t(std::clamp<int64_t>(shifted, 0, kMaxCoefficient));
            if (c < adjustment.minimum)
                c = adjustment.minimum;
            if (adjustment.maximum < c)
                c = adjustment.maximum;
            working.setMatrixElement(e, key.first, key.second, uint16_t(c));
        }
    }
}

} // namespace Calibration
