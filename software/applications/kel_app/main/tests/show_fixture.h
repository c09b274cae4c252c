#pragma once
// A show database, a library of small fixture types and helpers that place fixtures
// and groups in capture preset 0, for the geometry tests.

#include "show_objects/fixture_library/fixture_library.h"
#include "pylon_core/archive/object_ptr.h"
#include "show_objects/objects/presets/transformations.h"

#include <functional>

#include <QPointF>
#include <QSize>
#include <QVector>
#include <gtest/gtest.h>

namespace ShowObjects {
class Fixture;
}

namespace GeometryTest {

inline FixtureTypeKey key(uint16_t product) { return FixtureTypeKey{0x5A4B, 1, product, 0}; }

// Types of the test library (pitch 10 mm unless said otherwise).
extern const FixtureTypeKey kPanel;       // one Rectangle layer, 4 x 2 pixels
extern const FixtureTypeKey kModular;     // two Rectangle layers, 4 x 2 and 2 x 2 pixels
extern const FixtureTypeKey kFlexible;    // one Flexible layer of 1 x 1
extern const FixtureTypeKey kFlexibleRun; // one Flexible layer of 100 x 1: a run's full length
extern const FixtureTypeKey kFreeCircle;  // one FreePixel layer, circular outline 40 x 20
extern const FixtureTypeKey kFreeSquare;  // one FreePixel layer, rectangular outline 40 x 20
extern const FixtureTypeKey kFreeCross;   // one FreePixel layer: a 3 x 3 cross on its pitch and a stray pixel
extern const FixtureTypeKey kMissing;     // not in the library

struct Placement
{
    QPointF offset;
    int16_t rotation = 0;
    double scale = 1.0;
    uint8_t mirrored = 0;
};

class ShowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a fixture of array 1 and its placement in preset 0.
    void addFixture(uint32_t id, const FixtureTypeKey &type, const QVector<Placement> &layers,
                    uint32_t groupId = 0xFFFFFFFFu, const QVector<QPointF> &flexiblePixels = {}, bool split = false);
    void addGroup(uint32_t id, const QVector<uint32_t> &members, const QPointF &offset, const QPointF &anchor,
                  int16_t rotation);
    // Changes preset 0 and returns the old and the new committed object.
    std::pair<Archive::ObjectPtr, Archive::ObjectPtr> changePreset(
        const std::function<void(ShowObjects::SetupCaptureProperties &)> &change);
    const ShowObjects::Fixture &fixture(uint32_t id) const;

    FixtureLibrary library;
};

} // namespace GeometryTest
