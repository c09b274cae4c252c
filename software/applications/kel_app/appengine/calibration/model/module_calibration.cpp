#include "appengine/calibration/model/module_calibration.h"

#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <vector>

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

void ModuleCalibration::copySourceIntoWorking()
{
    const CalibrationPacket& source = sourceBank();
    // Rebuilt on every edit: keep the buffer when the size has not changed.
    if (!working.hasBuffer() || working.entryCount() != source.entryCount() || !source.hasBuffer()) {
        working = source;
        return;
    }
    std::memcpy(working.header(), source.header(), CalibrationPacket::kHeaderSize);
    std::memcpy(working.entries(), source.entries(), size_t(source.entryCount()) * CalibrationPacket::kEntrySize);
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
    copySourceIntoWorking();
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
    // Eight entries are 72 coefficients: a block whose row pattern repeats, so the inner
    // loop is plain arithmetic over contiguous values.
    constexpr size_t kBlock = 72;
    uint32_t pattern[kBlock];
    for (size_t i = 0; i < kBlock; ++i)
        pattern[i] = percent[(i % 9) / 3];
    uint8_t* bytes = working.entries();
    const size_t values = size_t(working.entryCount()) * 9;
    const size_t whole = values / kBlock * kBlock;
    uint16_t block[kBlock];
    for (size_t first = 0; first < whole; first += kBlock) {
        std::memcpy(block, bytes + 2 * first, sizeof block);
        for (size_t i = 0; i < kBlock; ++i) {
            const uint32_t c = qFromLittleEndian(block[i]);
            block[i] = qToLittleEndian(uint16_t(std::min<uint32_t>(c * pattern[i] / 100, kMaxCoefficient)));
        }
        std::memcpy(bytes + 2 * first, block, sizeof block);
    }
    for (size_t i = whole; i < values; ++i) {
        const uint16_t c = qFromLittleEndian<uint16_t>(bytes + 2 * i);
        qToLittleEndian<uint16_t>(scaled(c, pattern[i % kBlock]), bytes + 2 * i);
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
    struct Step
    {
        size_t index;
        MatrixAdjustment adjustment;
    };
    std::vector<Step> steps;
    for (const auto& [key, adjustment] : matrixAdjustments)
        steps.push_back({size_t(key.first) * 3 + key.second, adjustment});
    // Each map entry touches its own coefficient, so walking one coefficient over all
    // entries gives the same result as walking all coefficients entry by entry.
    uint8_t* bytes = working.entries();
    const uint32_t count = working.entryCount();
    for (const Step& step : steps) {
        const MatrixAdjustment& adjustment = step.adjustment;
        uint8_t* value = bytes + 2 * step.index;
        for (uint32_t e = 0; e < count; ++e, value += CalibrationPacket::kEntrySize) {
            const uint32_t c = scaled(qFromLittleEndian<uint16_t>(value), adjustment.scale);
            int64_t shifted = std::clamp<int64_t>(int64_t(adjustment.offset) + int64_t(c), 0, kMaxCoefficient);
            if (shifted < adjustment.minimum)
                shifted = adjustment.minimum;
            if (adjustment.maximum < shifted)
                shifted = adjustment.maximum;
            qToLittleEndian<uint16_t>(uint16_t(shifted), value);
        }
    }
}

} // namespace Calibration
