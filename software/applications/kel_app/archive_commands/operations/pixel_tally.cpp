/*
 * Counts pixels for one fixture and sums them over all fixtures into `totalPixelCount`.
 */
#include "archive_commands/operations/pixel_tally.h"

#include "main/fixture_geometry.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include "pylon_core/archive/archive.h"

#include <algorithm>

using ShowObjects::Fixture;

namespace PixelTally {

uint64_t ofFixture(const Fixture& fixture)
{
    // A fixture with its own pixel list is counted by it alone; its type and layers are not looked
    // at.
    if (!fixture.flexiFixInfo.pixels.isEmpty())
        return uint64_t(fixture.flexiFixInfo.pixels.size());
    const FixtureTemplate* type = FixtureLibrary::instance().findTemplate(fixture.fixTypeKey);
    if (!type) {
        uint64_t sum = 0;
        for (const uint64_t n : fixture.layerPixelCounts())
            sum += n;
        return sum;
    }
    uint64_t sum = 0;
    for (int layer = 0; layer < type->numLayers(); ++layer) {
        if (type->layerShape(layer) == FixtureTemplate::Shape_FREE_PIXEL) {
            sum += uint64_t(type->layerPixelSet(layer).pixels.size());
            continue;
        }
        // Negative sizes count as 0 before the cast, as uint64_t(-1) would be a huge number; a 10
        // by 4 layer adds 40.
        const QSize size = fixtureLayerPixelSize(fixture, layer, type);
        sum += uint64_t(std::max(0, size.width())) * uint64_t(std::max(0, size.height()));
    }
    return sum;
}

void recount()
{
    uint64_t sum = 0;
    // With no database open the tally becomes 0 instead of keeping the last show's number.
    if (Archive::defaultDatabaseId() >= 0) {
        for (Archive::ArrayIterator<Fixture> it(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID)); it.next();)
            sum += ofFixture(*it.current());
    }
    ShowObjects::totalPixelCount() = sum;
}

} // namespace PixelTally
