#pragma once

// Writes small shows in the layout of older program versions, as those versions wrote them.
// From version 77 to 131: fixtures of one layer with their single pixel size, and a working
// preset that holds only its set-up part with one-layer placements. Version 69: fixtures
// that carry their own position and rotation, groups that carry their anchor and rotation,
// and a working preset of a DVI video part and a global part. What the file lacks (every
// other singleton and preset) the loading completes.

#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

namespace ShowSessionTest {

struct LegacyPlacement
{
    uint32_t fixtureId;
    QPointF offset;
    int16_t rotation = 0;
    bool fixtureExists = true; // false: a placement left behind by a deleted fixture
    bool grouped = false;      // a member of group 0
};

// Needs the test fixture types in the library and an empty default database, which it
// leaves empty.
void writeLegacyShow(const QString &path, uint16_t version, const std::vector<LegacyPlacement> &placements);

} // namespace ShowSessionTest
