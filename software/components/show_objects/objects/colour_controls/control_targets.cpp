/*
 * Works out which fixtures a colour control drives, which modes they allow and how many DMX
 * channels the control takes up. ControlTargetLayout reduces a fixture or group to one template
 * with pixel counts per layer, while ControlTargetSummary gathers the distinct fixture types and
 * derives the offered modes from them. DmxFootprintCalculator turns a mode, a start address and a
 * segment count or layout into a channel count, which controlFitsItsUniverse then judges. A
 * missing fixture, group or template gives an empty layout, and a count that needs that layout
 * comes back empty.
 */
#include "show_objects/objects/colour_controls/control_targets.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/show_lookup.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <algorithm>
#include <cmath>

namespace ShowObjects {

using namespace Control::Colour;

namespace {

// Visits the set bits one by one and has no early exit, so a callback that wants to stop must
// ignore the remaining calls itself.
template <typename F>
void forEachBit(const Pylon::bitvector& bits, F f)
{
    for (uint64_t b = bits.findFromWord(0); b != Pylon::bitvector::none; b = bits.findNext(b))
        f(uint32_t(b));
}

// Counts above the 32-bit range are capped at UINT32_MAX, since a plain cast would wrap them to a
// small number.
QVector<uint32_t> toUInt32(const QVector<uint64_t>& counts)
{
    QVector<uint32_t> out;
    for (uint64_t c : counts)
        out.push_back(uint32_t(std::min<uint64_t>(c, UINT32_MAX)));
    return out;
}

// Empty when the fixture is missing or when resolving its type throws std::out_of_range; other
// exceptions pass through to the caller.
std::optional<ExactFixtureType> exactTypeOf(uint32_t fixtureId, const FixtureLibrary& library)
{
    Archive::ObjectPtr holder;
    const Fixture* fixture = ShowLookup::fixture(fixtureId, holder);
    if (!fixture)
        return std::nullopt;
    try {
        return fixture->exactType(&library);
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

}  // namespace

ControlTargetLayout ControlTargetLayout::forFixture(uint32_t fixtureId, const FixtureLibrary& library)
{
    Archive::ObjectPtr holder;
    const Fixture* fixture = ShowLookup::fixture(fixtureId, holder);
    if (!fixture)
        return {};
    const FixtureTemplate* t = library.findTemplate(fixture->fixTypeKey);
    if (!t)
        return {};
    return {t, fixture->layerPixelCounts(&library)};
}

// Takes the largest count layer by layer, so the layout covers the biggest fixture: {100, 50} and
// {80, 60} give {100, 60}. One fixture that cannot be resolved, or one of another type, empties
// the whole result; an empty set gives an empty layout too.
ControlTargetLayout ControlTargetLayout::forFixtureSet(const Pylon::bitvector& fixtures, const FixtureLibrary& library)
{
    ControlTargetLayout layout;
    bool failed = false;
    forEachBit(fixtures, [&](uint32_t id) {
        if (failed)
            return;
        const ControlTargetLayout one = forFixture(id, library);
        if (one.isEmpty() || (layout.fixtureTemplate && one.fixtureTemplate->typeKey != layout.fixtureTemplate->typeKey)) {
            failed = true;
            return;
        }
        if (!layout.fixtureTemplate) {
            layout = one;
            return;
        }
        // Only layers that both lists have are compared, so the first fixture decides how many
        // layers the result has.
        for (int i = 0; i < layout.pixelCounts.size() && i < one.pixelCounts.size(); ++i)
            layout.pixelCounts[i] = std::max(layout.pixelCounts[i], one.pixelCounts[i]);
    });
    return failed ? ControlTargetLayout() : layout;
}

ControlTargetLayout ControlTargetLayout::forControl(const ColourControl& control, const FixtureLibrary& library)
{
    if (control.controlledArray == FIXTURE_ARRAY_ID)
        return forFixture(control.controlledObject, library);
    if (control.controlledArray == GROUP_ARRAY_ID) {
        Archive::ObjectPtr holder;
        const Group* group = ShowLookup::group(control.controlledObject, holder);
        return group ? forFixtureSet(group->fixtureIds, library) : ControlTargetLayout();
    }
    return {};
}

// Describes a type with no object in the show behind it: targetArray stays -1 and ids stays empty.
ControlTargetSummary ControlTargetSummary::fromExactType(const ExactFixtureType& type)
{
    ControlTargetSummary s;
    s.types.insert(type);
    return s;
}

ControlTargetSummary ControlTargetSummary::fromControl(const ColourControl& control, const FixtureLibrary& library)
{
    if (control.controlledArray == FIXTURE_ARRAY_ID) {
        Pylon::bitvector one(MAX_N_FIXTURE_OBJECTS);
        one.set(control.controlledObject);
        return fromFixtures(one, library);
    }
    if (control.controlledArray == GROUP_ARRAY_ID)
        return fromGroups({control.controlledObject}, library);
    return {};
}

ControlTargetSummary ControlTargetSummary::fromFixtures(const Pylon::bitvector& fixtures, const FixtureLibrary& library)
{
    ControlTargetSummary s;
    s.targetArray = FIXTURE_ARRAY_ID;
    // Ids in fixture-number order; fixtures without a number follow by id.
    std::vector<std::pair<double, uint32_t>> ordered;
    const auto dir = Archive::objectCast<FixtureDirectory>(Archive::getContextObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    forEachBit(fixtures, [&](uint32_t id) {
        // Adding an id to 1e300 is lost in double precision, so fixtures without a number all tie
        // here, and the sort falls back on the second member of the pair, the id.
        double number = 1e300 + id;
        if (dir) {
            const auto it = dir->reverseMap.find(int32_t(id));
            if (it != dir->reverseMap.end())
                number = it->second;
        }
        ordered.emplace_back(number, id);
        // A fixture whose type cannot be resolved still appears in ids, so types may be empty
        // while ids is not.
        if (const auto type = exactTypeOf(id, library))
            s.types.insert(*type);
    });
    std::sort(ordered.begin(), ordered.end());
    for (const auto& entry : ordered)
        s.ids.push_back(int32_t(entry.second));
    return s;
}

ControlTargetSummary ControlTargetSummary::fromGroups(const std::set<uint32_t>& groups, const FixtureLibrary& library)
{
    ControlTargetSummary s;
    s.targetArray = GROUP_ARRAY_ID;
    for (uint32_t groupId : groups) {
        // The id is listed before the lookup, so a missing group stays among the targets and
        // merely adds no types.
        s.ids.push_back(int32_t(groupId));
        Archive::ObjectPtr holder;
        const Group* group = ShowLookup::group(groupId, holder);
        if (!group)
            continue;
        forEachBit(group->fixtureIds, [&](uint32_t id) {
            if (const auto type = exactTypeOf(id, library))
                s.types.insert(*type);
        });
    }
    return s;
}

// Templates are matched by typeKey, not by pointer. The result is null when there are no types,
// when one has no template or when two keys differ.
const FixtureTemplate* ControlTargetSummary::commonTemplate() const
{
    const FixtureTemplate* common = nullptr;
    for (const ExactFixtureType& t : types) {
        if (!t.fixtureTemplate)
            return nullptr;
        if (common && common->typeKey != t.fixtureTemplate->typeKey)
            return nullptr;
        common = t.fixtureTemplate;
    }
    return common;
}

bool ControlTargetSummary::hasDmxModes() const
{
    const FixtureTemplate* t = commonTemplate();
    return t && t->hasDmxModes();
}

// Comparing neighbours is enough: if no neighbouring pair differs, all the lists are equal. The
// pointer previous only marks that a first list has been seen.
bool ControlTargetSummary::sizesDiffer() const
{
    const QVector<uint64_t>* previous = nullptr;
    QVector<uint64_t> last;
    for (const ExactFixtureType& t : types) {
        QVector<uint64_t> counts = t.layerPixelCounts();
        if (previous && counts != last)
            return true;
        last = counts;
        previous = &last;
    }
    return false;
}

// The result grows to the longest layer list, and layers added by resize start at 0, so {100} and
// {80, 60} give {100, 60}.
QVector<uint64_t> ControlTargetSummary::maxLayerPixels() const
{
    QVector<uint64_t> out;
    for (const ExactFixtureType& t : types) {
        const QVector<uint64_t> counts = t.layerPixelCounts();
        if (out.size() < counts.size())
            out.resize(counts.size());
        for (int i = 0; i < counts.size(); ++i)
            out[i] = std::max(out[i], counts[i]);
    }
    return out;
}

std::set<uint64_t> ControlTargetSummary::distinctPixelCounts() const
{
    std::set<uint64_t> out;
    for (const ExactFixtureType& t : types)
        for (uint64_t c : t.layerPixelCounts())
            out.insert(c);
    return out;
}

bool ControlTargetSummary::allSupportPixelModes() const
{
    // std::all_of is true for an empty range, so without this check a summary with no types would
    // be offered the pixel modes.
    if (types.empty())
        return false;
    return std::all_of(types.begin(), types.end(), [](const ExactFixtureType& t) {
        return t.isValid() && t.fixtureTemplate && t.fixtureTemplate->supportsBuiltInPixelModes();
    });
}

// With no known type only Intensity is offered. A shared template with its own DMX modes offers
// just those, and a mix in which some type has DMX modes offers nothing, because a mode value has
// meaning only within its own template. Otherwise the three basic kinds are offered, plus the
// pixel kinds if every type supports them.
std::set<ExactMode> ControlTargetSummary::offeredModes() const
{
    if (types.empty())
        return {ExactMode::of(Intensity)};
    if (const FixtureTemplate* common = commonTemplate()) {
        if (common->hasDmxModes()) {
            std::set<ExactMode> modes;
            for (const DmxMode& m : common->dmxModes.modes)
                modes.insert(ExactMode::dmx(m.value));
            return modes;
        }
    }
    for (const ExactFixtureType& t : types)
        if (t.fixtureTemplate && t.fixtureTemplate->hasDmxModes())
            return {};
    std::set<ExactMode> modes{ExactMode::of(Intensity), ExactMode::of(Rgb), ExactMode::of(Basic)};
    if (allSupportPixelModes()) {
        modes.insert(ExactMode::of(PixelMap));
        modes.insert(ExactMode::of(Hybrid));
    }
    return modes;
}

// The boundary rule is read once, here, and stays 0 when the show has no project properties; a
// later change to them needs a new calculator. The library is held by reference and must outlive
// this object.
DmxFootprintCalculator::DmxFootprintCalculator(const FixtureLibrary& library) : m_rule(0), m_library(library)
{
    const auto project = Archive::objectCast<ProjectProperties>(Archive::getContextObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
    if (project)
        m_rule = project->dmxUniverseBoundaryBehaviour;
}

// Counts the channels of n segments of three, starting at address a. Rule 0 packs them without
// gaps. Any other rule keeps a segment from straddling two universes, so the unused channels at
// the end of a universe count too. From address 1, 171 segments take 515 channels: 170 fit, the
// first universe counts as its full 512, and the last segment adds 3.
uint32_t DmxFootprintCalculator::boundaryChannelCount(uint32_t a, uint64_t n) const
{
    const uint64_t all = 3 * n;
    if (m_rule == 0)
        return uint32_t(std::min<uint64_t>(all, UINT32_MAX));
    // Channels left in the universe, counting the start address itself; zero or less when the
    // start lies past 512.
    const int64_t c = 513 - int64_t(a);
    const int64_t fit = c > 0 ? c / 3 : 0;
    const int64_t d = std::max<int64_t>(0, int64_t(n) - fit);
    const uint64_t first = uint64_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(all), c)));
    // A later universe holds 170 whole segments (510 channels) and leaves 2 unused, which are
    // added for each full 170.
    const uint64_t rest = d > 0 ? uint64_t(3 * d + 2 * (d / 170)) : 0;
    return uint32_t(std::min<uint64_t>(first + rest, UINT32_MAX));
}

// Rule 1 takes the value as the segment count. Otherwise the value is pixels per segment and the
// division rounds up, so 10 pixels at 4 each give (10 + 3) / 4 = 3 segments, the last one partly
// filled.
std::optional<uint64_t> DmxFootprintCalculator::segmentsFor(uint8_t rule, uint16_t value, uint64_t pixels)
{
    if (rule == 1)
        return value;
    if (value == 0)
        return std::nullopt;
    return (pixels + value - 1) / value;
}

std::optional<uint32_t> DmxFootprintCalculator::forControl(const ColourControl& control) const
{
    return forKind(control.modeKind, control);
}

// Differs from forControl only for a fixture's own DMX mode, where the channels are counted from
// this one fixture's pixels and not from the largest counts in the group.
std::optional<uint32_t> DmxFootprintCalculator::forControlFixture(const ColourControl& control, uint32_t fixtureId) const
{
    if (!control.controlsFixture(fixtureId))
        return std::nullopt;
    if (control.modeKind == FixtureDmxMode) {
        const ControlTargetLayout layout = ControlTargetLayout::forFixture(fixtureId, m_library);
        return forTemplateMode(control.dmxModeValue, layout.fixtureTemplate, layout.pixelCounts);
    }
    return forKind(control.modeKind, control);
}

// The fixed kinds ignore the start address. The segmented kinds depend on it, because the boundary
// rule decides where segments may lie.
std::optional<uint32_t> DmxFootprintCalculator::forKind(uint8_t kind, const ColourControl& control) const
{
    const uint32_t a = control.startAddress;
    switch (kind) {
    case Intensity: return 1;
    case Rgb: return 3;
    case Basic: return 5;
    // Qualified because ShowObjects also has a class named GlobalControl, which would make the
    // bare name ambiguous wherever both are visible.
    case Control::Colour::GlobalControl: return 4;
    case FixtureDmxMode: {
        const ControlTargetLayout layout = ControlTargetLayout::forControl(control, m_library);
        return forTemplateMode(control.dmxModeValue, layout.fixtureTemplate, layout.pixelCounts);
    }
    case Hybrid: {
        // Three channels come before the segments, so 509 is the last start that leaves the first
        // segment address, a + 3, within 512.
        if (a < 1 || a > 509)
            return std::nullopt;
        if (control.segmentRule == 1)
            return boundaryChannelCount(a + 3, control.segmentValue) + 3;
        const auto segmented = segmentedFromFixture(control, a + 3);
        return segmented ? std::optional<uint32_t>(*segmented + 3) : std::nullopt;
    }
    case PixelMap:
        if (a < 1 || a > 512)
            return std::nullopt;
        if (control.segmentRule == 1)
            return boundaryChannelCount(a, control.segmentValue);
        return segmentedFromFixture(control, a);
    default: return std::nullopt;
    }
}

std::optional<uint32_t> DmxFootprintCalculator::segmentedFromFixture(const ColourControl& control, uint32_t first) const
{
    const std::optional<uint64_t> pixels = control.drivenPixelCount(&m_library);
    if (!pixels)
        return std::nullopt;
    // Rule 1 has been handled by the callers in forKind, so the value is pixels per segment here.
    const auto segments = segmentsFor(0, control.segmentValue, *pixels);
    if (!segments)
        return std::nullopt;
    return boundaryChannelCount(first, *segments);
}

// Same range and arithmetic as the Hybrid case of forKind, for a segment count known without a
// control: 10 segments from address 1 take 30 + 3 = 33 channels.
std::optional<uint32_t> DmxFootprintCalculator::hybridForAddress(uint32_t a, uint64_t segments) const
{
    if (a < 1 || a > 509)
        return std::nullopt;
    return boundaryChannelCount(a + 3, segments) + 3;
}

std::optional<uint32_t> DmxFootprintCalculator::hybridForAddress(uint32_t a, uint8_t rule, uint16_t value, uint64_t pixels) const
{
    const auto segments = segmentsFor(rule, value, pixels);
    return segments ? hybridForAddress(a, *segments) : std::nullopt;
}

std::optional<uint32_t> DmxFootprintCalculator::pixelMapForAddress(uint32_t a, uint64_t segments) const
{
    if (a < 1 || a > 512)
        return std::nullopt;
    return boundaryChannelCount(a, segments);
}

std::optional<uint32_t> DmxFootprintCalculator::pixelMapForAddress(uint32_t a, uint8_t rule, uint16_t value, uint64_t pixels) const
{
    const auto segments = segmentsFor(rule, value, pixels);
    return segments ? pixelMapForAddress(a, *segments) : std::nullopt;
}

std::optional<uint32_t> DmxFootprintCalculator::forTemplateMode(uint8_t value, const FixtureTemplate* t,
                                                                const QVector<uint64_t>& pixelCounts) const
{
    // A layout that could not be resolved arrives here as a null template, so callers need not
    // check for it themselves.
    if (!t || pixelCounts.isEmpty())
        return std::nullopt;
    const auto mode = t->dmxMode(value);
    if (!mode)
        return std::nullopt;
    return mode->channelCount(toUInt32(pixelCounts));
}

std::optional<uint32_t> DmxFootprintCalculator::forFixtureMode(uint8_t value, uint32_t fixtureId) const
{
    const ControlTargetLayout layout = ControlTargetLayout::forFixture(fixtureId, m_library);
    return forTemplateMode(value, layout.fixtureTemplate, layout.pixelCounts);
}

// A group of mixed fixture types has no common layout and so gets no count; otherwise the largest
// count per layer applies.
std::optional<uint32_t> DmxFootprintCalculator::forGroupMode(uint8_t value, uint32_t groupId) const
{
    Archive::ObjectPtr holder;
    const Group* group = ShowLookup::group(groupId, holder);
    if (!group)
        return std::nullopt;
    const ControlTargetLayout layout = ControlTargetLayout::forFixtureSet(group->fixtureIds, m_library);
    return forTemplateMode(value, layout.fixtureTemplate, layout.pixelCounts);
}

bool controlFitsItsUniverse(const ColourControl& control, const DmxFootprintCalculator& footprints)
{
    const uint8_t kind = control.modeKind;
    // The remaining kinds, among them the fixture's own DMX mode, pass without a check.
    if (kind != Intensity && kind != Rgb && kind != Basic && kind != Hybrid && kind != PixelMap)
        return true;
    const uint32_t start = control.startAddress;
    if (start < 1)
        return false;
    const std::optional<uint32_t> channels = footprints.forControl(control);
    // Only the segmented kinds can get here, as the fixed kinds always have a count. For PixelMap,
    // 510 is the last start that leaves room for one whole segment; for Hybrid, 509 is the last
    // start forKind accepts.
    if (!channels)
        return start <= (kind == Hybrid ? 509u : 510u);
    return dmxPatchFits(start, kind, uint32_t(control.inputProtocol), *channels, true);
}

// The 2 removes the one-based origin of both the start and the offset, giving a zero-based channel
// index. Universe 1, start 510, offset 5 gives index 513, which is universe 2, address 2.
std::pair<uint32_t, uint32_t> dmxChannelAddress(uint32_t universe, uint32_t start, uint32_t offset)
{
    const int64_t index = int64_t(offset) + int64_t(start) - 2;
    return {uint32_t(int64_t(universe) + (index >> 9)), uint32_t((index & 511) + 1)};
}

// Finds the universe of the last channel, so count should be at least 1. From universe 1, address
// 1, 512 channels end in universe 1 (1023 >> 9) and 513 end in universe 2 (1024 >> 9).
uint32_t dmxEndUniverse(uint32_t universe, uint32_t start, uint32_t count)
{
    return uint32_t((int64_t(count) + int64_t(universe) * 512 + int64_t(start) - 2) >> 9);
}

}  // namespace ShowObjects
