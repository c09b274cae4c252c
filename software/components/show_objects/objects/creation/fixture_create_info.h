#pragma once
// The record from which a fixture is created (plan drops, layout wizard, MVR
// import, the plan clipboard). Only the fields the fixture side touches; the
// import and export code owns the rest of the record.

#include "show_objects/objects/layout/flexible_fixture_info.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QPointF>
#include <QSize>
#include <QUuid>
#include <QVector>
#include <cfloat>
#include <limits>

class FixtureTemplate;
class QDataStream;

namespace ShowObjects {

struct FlexibleLayoutParams {
    int32_t layout = 0;
    bool isCustom = false;
    double pixelSpacing = std::numeric_limits<double>::infinity();
    int32_t pixelCount = 0;
    bool zzStartHorizontal = true;
    uint32_t zzStartPosition = 0;
    uint32_t zzHorizontalRepeat = 0xFFFFFFFF;
    uint32_t zzVerticalRepeat = 0xFFFFFFFF;
    double zzHorizontalSpacing = DBL_MAX;
    double zzVerticalSpacing = DBL_MAX;
    QVector<PixelData> customPixels;
    // The dots turned off, by index, of a generated layout (a custom layout's pixels carry
    // their own flag).
    QVector<uint32_t> dotsOff;

    static FlexibleLayoutParams fromInfo(const FlexibleFixtureInfo& info);
    FlexibleFixtureInfo toInfo() const;
    bool operator==(const FlexibleLayoutParams& o) const;
};

struct LayerCreateRecord {
    QSize size;
    QPointF offset;
    int32_t rotation = 0;
    uint8_t mirrored = 0;
    double scaleFactor = 1.0;
    uint16_t intensity = 0xFFFF, red = 0xFFFF, green = 0xFFFF, blue = 0xFFFF;
    bool operator==(const LayerCreateRecord& o) const
    {
        return size == o.size && offset == o.offset && rotation == o.rotation && mirrored == o.mirrored
            && scaleFactor == o.scaleFactor && intensity == o.intensity && red == o.red && green == o.green && blue == o.blue;
    }
};

struct FixtureCreateInfo {
    FixtureTypeKey typeKey;
    double fixtureNumber = 0;
    bool split = false;
    QUuid uuid;
    bool hasUuid = false;
    FlexibleLayoutParams flexible;
    QVector<LayerCreateRecord> layers;

    static FixtureCreateInfo fromTemplate(const FixtureTemplate& t);
    QVector<QSize> layerSizes() const;
    // Every other layer takes the place beside layer `reference` (its offset and rotation) in
    // which the fixture's layers cover one outline (FixtureTemplate::layerPlacementFrom).
    void placeLayersBeside(int reference, const FixtureTemplate& t, double showPitch);
    // The clipboard form; the UUID and the plan position are not carried.
    void writeTo(QDataStream& out) const;
    // Assigns every field it reads and appends layers and pixels; the caller
    // passes a fresh record. Counts are bounded by what the stream still holds.
    // Every dot reads as on: the form has no room for the flag.
    void readFrom(QDataStream& in);
    // The dots turned off, written apart from the record above so that a reader of that
    // record alone can pass over them: a count, then the dots' indices.
    void writeDotsOff(QDataStream& out) const;
    // Turns off the dots read; an index past the record's dots is damage.
    void readDotsOff(QDataStream& in);
};

}  // namespace ShowObjects
