/*
 * Builds a module's working bank from the bank it started on, with the operator's adjustments on
 * top. An edit is recorded first, then the working bank is made again from its source: module
 * levels, layer levels, matrix adjustments, in that order. Since each rebuild starts from the
 * untouched source, repeated edits replace each other instead of piling up rounding losses.
 */
#include "appengine/calibration/model/module_calibration.h"

#include "appengine/calibration/model/row_scaling.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace Calibration {

const CalibrationPacket& ModuleCalibration::sourceBank() const
{
    // A field adjusted start whose bank holds no buffer falls back to the factory bank.
    return startingBank == 2 && fieldAdjusted.hasBuffer() ? fieldAdjusted : factory;
}

void ModuleCalibration::copySourceIntoWorking()
{
    rebuildLevels(RgbLevels(), RgbLevels());
}

namespace {

std::array<uint32_t, 3> percentages(const RgbLevels& levels)
{
    // Levels are non-negative percentages; a negative one would wrap in unsigned maths.
    return {uint32_t(std::max(0, levels.red)), uint32_t(std::max(0, levels.green)), uint32_t(std::max(0, levels.blue))};
}

} // namespace

void ModuleCalibration::rebuildLevels(const RgbLevels& first, const RgbLevels& second)
{
    const CalibrationPacket& source = sourceBank();
    if (!source.hasBuffer()) {
        // Without a source the working bank ends up without a buffer too, which later steps test
        // before touching entries.
        working = source;
        return;
    }
    // Rebuilt on every edit: keep the buffer when the size has not changed, and write the
    // scaled source straight into it rather than copying it first.
    if (!working.hasBuffer() || working.entryCount() != source.entryCount())
        working.allocate(source.entryCount());
    // Only the entries are scaled; the header is the source's until a store finalises the bank.
    std::memcpy(working.header(), source.header(), CalibrationPacket::kHeaderSize);
    const uint8_t* from = source.entries();
    uint8_t* to = working.entries();
    bool copied = false;
    for (const RgbLevels* levels : {&first, &second}) {
        if (levels->isNeutral())
            continue;
        // The first pass that is not neutral reads the source; a second must read the working
        // entries, or it would overwrite the first one's result.
        scaleEntryRows(copied ? to : from, to, source.entryCount(), percentages(*levels));
        copied = true;
    }
    if (!copied)
        std::memcpy(to, from, size_t(source.entryCount()) * CalibrationPacket::kEntrySize);
}

void ModuleCalibration::applyAdjustment(const CalibrationAdjustment& adjustment, const RgbLevels& layerLevels)
{
    // An edit made before the starting bank is read is dropped, not kept for later.
    if ((startingBank == 0 && !factory.hasBuffer()) || (startingBank == 2 && !fieldAdjusted.hasBuffer()))
        return;
    // Used by the matrix kinds only; for a level kind levelOrRow is a percentage. A row of -1
    // turns into 255 here and is caught by the range check in applyMatrixAdjustments.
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
        // The first edit of a coefficient creates its entry with defaults; later ones change one
        // field and keep the others.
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
    // Each level truncates on its own: the module's first, then the layer's.
    rebuildLevels(levels, layerLevels);
    // Must follow the rebuild, which overwrites all entries; offsets and limits thus act on
    // coefficients already scaled by the levels.
    applyMatrixAdjustments();
    pendingPreview = true;
    unsaved = true;
}

void ModuleCalibration::reset()
{
    working.reset();
    levels = RgbLevels();
    matrixAdjustments.clear();
    // The device may still run the edited preview, so the next RAM store has to send the starting
    // bank in its place.
    pendingPreview = true;
    unsaved = false;
}

void ModuleCalibration::scaleRows(const RgbLevels& rowLevels)
{
    if (rowLevels.isNeutral() || !working.hasBuffer())
        return;
    scaleEntryRows(working.entries(), working.entries(), working.entryCount(), percentages(rowLevels));
}

void ModuleCalibration::applyMatrixAdjustments()
{
    if (matrixAdjustments.empty() || !working.hasBuffer())
        return;
    // All keys are checked before the first coefficient changes.
    for (const auto& [key, adjustment] : matrixAdjustments) {
        if (key.first >= 3 || key.second >= 3)
            qFatal("Assert: 'row < 3 && col < 3' is FALSE");
    }
    // Each map entry touches its own coefficient, so walking one coefficient over all
    // entries gives the same result as walking all coefficients entry by entry.
    const uint32_t count = working.entryCount();
    for (const auto& [key, adjustment] : matrixAdjustments) {
        const int row = int(key.first);
        const int column = int(key.second);
        for (uint32_t e = 0; e < count; ++e) {
            const uint16_t stored = working.matrixElement(e, row, column);
            // 100 % leaves a coefficient as it is: skip the division.
            const uint32_t c = adjustment.scale == 100 ? stored : scaledCoefficient(stored, adjustment.scale);
            // Signed 64-bit keeps a negative sum from wrapping: 1000 with offset -1200 gives -200,
            // clamped to 0, and a minimum of 50 then lifts it to 50.
            int64_t shifted = std::clamp<int64_t>(int64_t(adjustment.offset) + int64_t(c), 0, kMaxCoefficient);
            if (shifted < adjustment.minimum)
                shifted = adjustment.minimum;
            // Applied last, so the maximum wins over a larger minimum.
            if (adjustment.maximum < shifted)
                shifted = adjustment.maximum;
            working.setMatrixElement(e, row, column, uint16_t(shifted));
        }
    }
}

} // namespace Calibration
