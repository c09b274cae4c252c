#pragma once
// The clipboard record of "Copy Adjustment Data": which fixture or module the adjustments
// come from. Only the reference travels; the paste reads the source's current adjustments.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class QMimeData;

namespace Calibration {

struct AdjustmentSource
{
    int32_t array = 0; // 1 fixtures, 9 modules
    int32_t key = -1;  // fixture id, or fixture id x 20 + module index
};

extern const char* const kAdjustmentMimeType; // "application/fixture-adjustment-data"

QByteArray encodeAdjustmentSource(const AdjustmentSource& source);
// Exactly 8 bytes naming a fixture (id below 2000) or a module (key below 40000); anything
// else is no record.
std::optional<AdjustmentSource> decodeAdjustmentSource(const QByteArray& bytes);

// The record as the only format of new mime data, and its reading back.
QMimeData* adjustmentMimeData(const AdjustmentSource& source);
std::optional<AdjustmentSource> adjustmentSourceFrom(const QMimeData* data);

} // namespace Calibration
