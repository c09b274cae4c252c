#pragma once

// The two small clipboard records of the setup plan: a flexible fixture's layout (the
// source fixture's id) and a calibration adjustment source (kind and id). Any program can put
// anything under these types, so the readers accept only well-formed records.

#include "show_objects/objects/layout/flexible_fixture_info.h"

#include <QVector>

#include <cstdint>
#include <optional>

class QMimeData;

namespace LayoutClipboard {

extern const char *const kFlexiLayoutMime;
extern const char *const kAdjustmentMime;

// Decimal digits only, no sign or terminator; an id of a fixture the show can hold.
QMimeData *flexiLayoutData(uint32_t fixtureId);
std::optional<uint32_t> readFlexiLayout(const QMimeData *data);

struct AdjustmentSource
{
    int32_t kind = 0; // 1 a fixture, 9 a module
    int32_t id = 0;   // a fixture id, or fixture id x 20 + module
};
// Two big-endian 32-bit integers, exactly.
QMimeData *adjustmentData(int32_t kind, int32_t id);
std::optional<AdjustmentSource> readAdjustment(const QMimeData *data);

// The source's pixels fitted to the target's count: a shorter source goes on with the
// target's own steps, a longer one is cut.
QVector<ShowObjects::PixelData> adaptLayout(const QVector<ShowObjects::PixelData> &source,
                                            const QVector<ShowObjects::PixelData> &target);
// Whether every step between neighbours (whole units) stays within the target's maximum.
bool spacingFits(const QVector<ShowObjects::PixelData> &pixels, double maxSpacing);

} // namespace LayoutClipboard
