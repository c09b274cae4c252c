#pragma once

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QPointF>
#include <QSize>
#include <QVector>
#include <cstdint>
#include <optional>

class FixtureTemplate;
class FixtureLibrary;

#include "pylon_core/archive/object_ptr.h"

// What plan geometry reads of a fixture of array 1: its type, its group, its own layer
// sizes and the pixel positions of a flexible layout. The show object model installs the
// reader that fills it from its fixture class (setPlacedFixtureReader); geometry never
// depends on the class itself.
struct PlacedFixture
{
    static constexpr uint32_t kNoGroup = 0xFFFFFFFFu;

    int32_t id = -1;
    FixtureTypeKey typeKey;
    uint32_t groupId = kNoGroup;
    QVector<QSize> pixelSize;          // own size of each layer; empty: the template's sizes
    QVector<QPointF> flexiblePixels;   // positions of a flexible layout, mm

    bool isGrouped() const { return groupId != kNoGroup; }
    // Own sizes when there are any, else the template's layer count, 0 without template.
    int layerCount(const FixtureTemplate *fixtureTemplate) const;
    // The fixture's pixel size of a layer; the template's size where it has none of its own.
    QSize layerPixelSize(int layer, const FixtureTemplate *fixtureTemplate) const;
};

using PlacedFixtureReader = std::optional<PlacedFixture> (*)(const Archive::ObjectBase &object);

// Installs the reader (null removes it); returns the previous one.
PlacedFixtureReader setPlacedFixtureReader(PlacedFixtureReader reader);
// The placement data of an archive object; none when it is no fixture or no reader is set.
std::optional<PlacedFixture> readPlacedFixture(const Archive::ObjectBase *object);

// Placement of a fixture's layer in a capture preset (array 5), as the calling thread's
// change context sees it. A fixture without a list in the preset, or a layer past its
// list, has the neutral placement: offset (0, 0), rotation 0, scale 1, not mirrored.
QPointF presetLayerOffset(const PlacedFixture &fixture, uint32_t presetId, int layer, bool addGroupOffset);
uint16_t presetLayerRotation(const PlacedFixture &fixture, uint32_t presetId, int layer);
double presetLayerScaleFactor(const PlacedFixture &fixture, uint32_t presetId, int layer);
uint8_t presetLayerMirrored(const PlacedFixture &fixture, uint32_t presetId, int layer);

// An object of the open show, committed or as the calling thread's context sees it;
// empty when no show database exists or the slot is free.
Archive::ObjectPtr showObject(uint32_t arrayId, int64_t objectId, bool contextView);
