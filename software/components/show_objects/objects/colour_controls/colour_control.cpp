/*
 * Models a patch that ties a DMX input position (protocol, universe, start address) to one fixture
 * or group and a mode. The target gives the driven fixtures and their pixel count, from which
 * segments can be derived; mode and target together give the footprint, which settles the last
 * universe and whether the patch fits. These results are worked out again on each call. The free
 * functions check patches, convert older mode numbers and pick component values out of received
 * bytes.
 */
#include "show_objects/objects/colour_controls/colour_control.h"

#include "show_objects/objects/stream_support/checks.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/colour_controls/show_lookup.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include "show_objects/fixture_library/fixture_library.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace ShowObjects {

namespace Control {
namespace Colour {

bool ExactMode::operator<(const ExactMode& o) const
{
    if (kind != o.kind)
        return kind < o.kind;
    if (hasDmxModeValue != o.hasDmxModeValue)
        return !hasDmxModeValue;  // absent before present
    // The value counts only when present: mode() passes dmxModeValue along for other kinds too,
    // and two such modes must rank as equal whatever is left in it.
    return hasDmxModeValue && dmxModeValue < o.dmxModeValue;
}

QString modeDisplayText(uint8_t kind)
{
    switch (kind) {
    case Intensity: return QStringLiteral("T6 - Intensity");
    case Rgb: return QStringLiteral("T6 - RGB");
    case Basic: return QStringLiteral("T6 - Basic");
    case Control::Colour::GlobalControl: return QStringLiteral("T6 - Global Control");
    case Hybrid: return QStringLiteral("T6 - Hybrid");
    case PixelMap: return QStringLiteral("T6 - Pixel Map");
    default: return QString();
    }
}

QStringList modeChannelTexts(uint8_t kind, uint32_t segments)
{
    QStringList out;
    // Used by Hybrid and PixelMap. Hybrid with 2 segments gives 3 + 2 * 3 = 9 texts; PixelMap with
    // 0 segments gives none.
    const auto segmentChannels = [&](QStringList& list) {
        for (uint32_t s = 1; s <= segments; ++s)
            list << QStringLiteral("Segment %1 Red").arg(s) << QStringLiteral("Segment %1 Green").arg(s)
                 << QStringLiteral("Segment %1 Blue").arg(s);
    };
    switch (kind) {
    case Intensity: out << QStringLiteral("Channel 1: Intensity"); break;
    case Rgb: out << QStringLiteral("Channel 1: Red") << QStringLiteral("Channel 2: Green") << QStringLiteral("Channel 3: Blue"); break;
    case Basic:
        out << QStringLiteral("Channel 1: Intensity Coarse") << QStringLiteral("Channel 2: Intensity Fine")
            << QStringLiteral("Channel 3: Red") << QStringLiteral("Channel 4: Green") << QStringLiteral("Channel 5: Blue");
        break;
    case Control::Colour::GlobalControl:
        out << QStringLiteral("Channel 1: Freeze/Blackout/Test Pattern") << QStringLiteral("Channel 2: Preset Recall")
            << QStringLiteral("Channel 3: Colour Temperature Coarse") << QStringLiteral("Channel 4: Colour Temperature Fine");
        break;
    case Hybrid:
        out << QStringLiteral("Intensity Coarse") << QStringLiteral("Intensity Fine") << QStringLiteral("T6 Switch");
        segmentChannels(out);
        break;
    case PixelMap: segmentChannels(out); break;
    default: break;
    }
    return out;
}

}  // namespace Colour
}  // namespace Control

using namespace Control::Colour;

ColourControl::ColourControl(int32_t protocol, uint16_t universe, uint16_t address, uint32_t array, uint32_t object,
                             uint8_t kind, uint8_t modeValue, uint8_t rule, uint16_t value, bool flip)
    : inputProtocol(protocol), inputUniverse(universe), startAddress(address), controlledArray(array),
      controlledObject(object), modeKind(kind), dmxModeValue(modeValue), segmentRule(rule), segmentValue(value),
      pixelFlip(flip)
{
}

int32_t ColourControl::typeId() const { return ColourControlType; }

ExactMode ColourControl::mode() const { return {modeKind, dmxModeValue, modeKind == FixtureDmxMode}; }

void ColourControl::setMode(uint8_t kind, std::optional<uint8_t> value)
{
    // Done before modeKind changes, so a throw leaves the control as it was. For other kinds the
    // value argument is ignored and the old dmxModeValue stays.
    if (kind == FixtureDmxMode)
        dmxModeValue = value.value();  // throws std::bad_optional_access when absent
    modeKind = kind;
    // Without this, setting a kind equal to the low byte of the unread number would still write
    // the old number: 257 is held as kind 1, and setting kind 1 must write 1.
    unreadModeKind.reset();
}

void ColourControl::setPixelMapMode(const PixelMapMode& m)
{
    segmentRule = m.segmentRule;
    segmentValue = m.segmentValue;
    pixelFlip = m.pixelFlip;
}

uint32_t ColourControl::segmentCount() const
{
    if (modeKind != Hybrid && modeKind != PixelMap)
        return 1;
    // Rule 1 takes segmentValue as the count itself; any other rule takes it as pixels per
    // segment.
    if (segmentRule == 1)
        return segmentValue;
    if (segmentValue == 0)
        return 0;
    const std::optional<uint64_t> pixels = drivenPixelCount();
    if (!pixels)
        return 1;
    // Rounded up, so a partly filled last segment counts: 170 pixels at 50 each give 219 / 50 = 4.
    // The zero test above keeps the division defined.
    return uint32_t(std::min<uint64_t>((*pixels + segmentValue - 1) / segmentValue, UINT32_MAX));
}

std::optional<uint64_t> ColourControl::drivenPixelCount(const FixtureLibrary* library) const
{
    // A group's members may differ in size: the largest decides how many segments it reads.
    std::optional<uint64_t> most;
    const Pylon::bitvector fixtures = controlledFixtures();
    // Ids with no fixture are skipped. The result stays empty when none is found, which
    // segmentCount turns into 1 segment, whereas 0 pixels give 0.
    for (uint64_t id = fixtures.findFromWord(0); id != Pylon::bitvector::none; id = fixtures.findNext(id)) {
        Archive::ObjectPtr holder;
        const Fixture* fixture = ShowLookup::fixture(uint32_t(id), holder);
        if (fixture)
            most = std::max(most.value_or(0), fixture->layerPixelCount(0, library));
    }
    return most;
}

Pylon::bitvector ColourControl::controlledFixtures() const
{
    Pylon::bitvector set(MAX_N_FIXTURE_OBJECTS);
    if (controlledArray == GROUP_ARRAY_ID) {
        Archive::ObjectPtr holder;
        const Group* oGroup = ShowLookup::group(controlledObject, holder);
        // With no such group the empty set is returned, if the check lets execution go on.
        SHOW_LOGIC_CHECK(oGroup, "oGroup");
        if (oGroup) {
            set = oGroup->fixtureIds;
            resizeToFixtureSet(set);
        }
        return set;
    }
    SHOW_LOGIC_CHECK(controlledArray == FIXTURE_ARRAY_ID, "controlledArrayId == ShowObjects::FIXTURE_ARRAY_ID");
    set.set(controlledObject);
    return set;
}

bool ColourControl::controlsFixture(uint32_t fixtureId) const { return controlledFixtures().test(fixtureId); }

FixtureTypeKey ColourControl::fixtureTypeKey() const
{
    // A group is represented by the first fixture in its set. An empty or missing group, or a
    // missing fixture, gives a default key.
    uint32_t id = controlledObject;
    if (controlledArray == GROUP_ARRAY_ID) {
        Archive::ObjectPtr holder;
        const Group* group = ShowLookup::group(controlledObject, holder);
        if (!group)
            return {};
        const uint64_t first = group->fixtureIds.findFromWord(0);
        if (first == Pylon::bitvector::none)
            return {};
        id = uint32_t(first);
    }
    Archive::ObjectPtr holder;
    const Fixture* fixture = ShowLookup::fixture(id, holder);
    return fixture ? fixture->fixTypeKey : FixtureTypeKey();
}

const FixtureTemplate* ColourControl::fixtureTemplate(const FixtureLibrary* library) const
{
    return (library ? *library : FixtureLibrary::instance()).findTemplate(fixtureTypeKey());
}

uint32_t ColourControl::footprint(const FixtureLibrary* library) const
{
    const DmxFootprintCalculator calculator(library ? *library : FixtureLibrary::instance());
    if (const auto channels = calculator.forControl(*this))
        return *channels;
    // A group whose members are no longer of one type (a member swapped by an import) in a
    // type's own mode: each device reads its own mode's channels from the start address, so
    // the patch reaches as far as the largest of them.
    uint32_t largest = 0;
    if (modeKind == FixtureDmxMode && controlledArray == GROUP_ARRAY_ID) {
        Archive::ObjectPtr holder;
        if (const Group* group = ShowLookup::group(controlledObject, holder))
            for (const uint64_t id : group->fixtureIds)
                largest = std::max(largest, calculator.forFixtureMode(dmxModeValue, uint32_t(id)).value_or(0));
    }
    return largest;
}

uint32_t ColourControl::lastUniverse(const FixtureLibrary* library) const
{
    // Other kinds may not run past their universe, in line with dmxPatchFits, so they need no
    // footprint here.
    if (modeKind != Hybrid && modeKind != PixelMap)
        return inputUniverse;
    return dmxEndUniverse(inputUniverse, startAddress, footprint(library));
}

ControlTargetLayout ColourControl::targetLayout(const FixtureLibrary* library) const
{
    return ControlTargetLayout::forControl(*this, library ? *library : FixtureLibrary::instance());
}

bool ColourControl::patchFitsAt(uint32_t address, const FixtureLibrary* library) const
{
    // Tested before the cast to 16 bits, where 65537 would turn into 1.
    if (address > 512)
        return false;
    // A copy carries the trial address, so the footprint is worked out for that address while this
    // control stays unchanged.
    ColourControl probe = *this;
    probe.startAddress = uint16_t(address);
    const DmxFootprintCalculator calculator(library ? *library : FixtureLibrary::instance());
    const std::optional<uint32_t> channels = calculator.forControl(probe);
    // A segmented mode without a footprint cannot be placed. Other kinds go on with 0 channels, so
    // in effect only the start address is tested.
    if (!channels && (modeKind == Hybrid || modeKind == PixelMap))
        return false;
    return dmxPatchFits(address, modeKind, uint32_t(inputProtocol), channels.value_or(0), true);
}

void ColourControl::read(InStream& in)
{
    const uint16_t v = in.getVersion();
    const QString k;
    in.read(inputProtocol, k);
    in.read(inputUniverse, k);
    in.read(startAddress, k);
    in.read(controlledArray, k);
    in.read(controlledObject, k);
    int32_t kind = 0;
    in.read(kind, k);
    // The stream holds 32 bits, the member 8. A number that does not fit is kept whole beside its
    // low byte: 300 gives modeKind 44 and unreadModeKind 300.
    modeKind = uint8_t(kind);
    unreadModeKind = kind == int32_t(modeKind) ? std::nullopt : std::optional<int32_t>(kind);
    // Fields that an older stream lacks are not reset; they keep the values this object already
    // had.
    if (v >= 143)
        in.read(dmxModeValue, k);
    if (v >= 170) {
        in.read(segmentRule, k);
        in.read(segmentValue, k);
    }
    if (v >= 230)
        in.read(pixelFlip, k);
}

void ColourControl::write(OutStream& out) const
{
    const QString k;
    out.write(inputProtocol, k);
    out.write(inputUniverse, k);
    out.write(startAddress, k);
    out.write(controlledArray, k);
    out.write(controlledObject, k);
    // A kind that did not fit is written back as read, unless the mode was set since.
    const bool unchanged = unreadModeKind && uint8_t(*unreadModeKind) == modeKind;
    out.write(unchanged ? *unreadModeKind : int32_t(modeKind), k);
    // No version test on this side: read() takes all of the following fields back only from
    // version 230 on.
    out.write(dmxModeValue, k);
    out.write(segmentRule, k);
    out.write(segmentValue, k);
    out.write(pixelFlip, k);
}

bool ColourControl::operator==(const ColourControl& o) const
{
    // unreadModeKind is left out, so controls that differ only there are equal. dmxModeValue
    // counts even for kinds that do not use it, unlike in ExactMode's order.
    return inputProtocol == o.inputProtocol && inputUniverse == o.inputUniverse && startAddress == o.startAddress
        && controlledArray == o.controlledArray && controlledObject == o.controlledObject && modeKind == o.modeKind
        && dmxModeValue == o.dmxModeValue && segmentRule == o.segmentRule && segmentValue == o.segmentValue
        && pixelFlip == o.pixelFlip;
}

// Even a spanning patch needs room at its start: at 509 a Hybrid's leading channels take 509 to
// 511 and its first segment begins at 512; at 510 a PixelMap's first segment takes 510 to 512.
bool dmxPatchFits(uint32_t start, uint8_t kind, uint32_t protocol, uint32_t count, bool maySpan)
{
    if (start > 512)
        return false;
    const bool segmented = kind == Hybrid || kind == PixelMap;
    // Otherwise the last channel, start + count - 1, may be at most 512: start 500 with 13
    // channels ends at 512 and fits, with 14 at 513 and does not. The sum is taken in 64 bits
    // against overflow.
    const bool spans = (protocol == Control::ArtNet || protocol == Control::sACN) && segmented && maySpan;
    // A Hybrid control's segments follow its three leading channels: from 510 on it has no footprint.
    if (uint64_t(start) + count - 1 <= 512 || spans)
        return segmented ? start <= (kind == Hybrid ? 509u : 510u) : true;
    return false;
}

bool modeSupportsPixelFlip(uint8_t kind, const FixtureTemplate* t)
{
    if (kind == Hybrid || kind == PixelMap)
        return true;
    // t may be null; a fixture's own mode then counts as not flippable.
    return kind == FixtureDmxMode && t && t->dmxModes.pixelFlipFeatureId.has_value();
}

// Must stay the inverse of kindToLegacyMode for the five listed kinds. Other numbers give None; a
// kind without an older number, such as GlobalControl, gives nullopt there.
uint8_t legacyModeToKind(int legacy)
{
    switch (legacy) {
    case 0: return Intensity;
    case 1: return Rgb;
    case 2: return Basic;
    case 3: return Hybrid;
    case 4: return PixelMap;
    default: return None;
    }
}

std::optional<uint8_t> kindToLegacyMode(uint8_t kind)
{
    switch (kind) {
    case Intensity: return 0;
    case Rgb: return 1;
    case Basic: return 2;
    case Hybrid: return 3;
    case PixelMap: return 4;
    default: return std::nullopt;
    }
}

bool isLegacyPixelMode(int legacy) { return legacy == 3 || legacy == 4; }

// Component 0 is intensity, 1 to 3 are red, green and blue. Full scale matches
// controlChannelValue: 255 for one byte, 65535 for a coarse and fine pair.
uint32_t controlDefaultValue(uint8_t kind, int component)
{
    switch (kind) {
    case Intensity: return component == 0 ? 255 : (component <= 3 ? 0 : 0);
    case Rgb: return component == 0 ? 0 : (component <= 3 ? 255 : 0);
    case Basic:
    case Hybrid: return component == 0 ? 65535 : (component <= 3 ? 255 : 0);
    default: return 0;
    }
}

// start is an index into data counted from 0. Basic with bytes 128 and 64 at start gives intensity
// 128 * 256 + 64 = 32832. Bytes go through uint8_t because char may be signed, and 200 would turn
// negative.
uint32_t controlChannelValue(uint8_t kind, int component, int start, const QByteArray& data)
{
    // Channels past the end of the received data read as 0.
    const auto at = [&](int i) { return i >= 0 && i < data.size() ? uint32_t(uint8_t(data[i])) : 0u; };
    switch (kind) {
    case Intensity: return component == 0 ? at(start) : 0;
    case Rgb: return component >= 1 && component <= 3 ? at(start + component - 1) : 0;
    case Basic:
        if (component == 0)
            return at(start) * 256 + at(start + 1);
        return component <= 3 ? at(start + 1 + component) : 0;
    case Hybrid:
        if (component == 0)
            return at(start) * 256 + at(start + 1);
        // Colours start one byte later than in Basic, since the switch sits at start + 2. Just the
        // first segment is read.
        return component <= 3 ? at(start + 2 + component) : 0;
    default: return 0;
    }
}

bool hybridSwitchLow(int start, const QByteArray& data)
{
    // The switch is the third channel: 127 is low, 128 is not. When data ends before it the result
    // is false, although controlChannelValue reads missing channels as 0.
    const int i = start + 2;
    return i >= 0 && i < data.size() && uint8_t(data[i]) < 128;
}

}  // namespace ShowObjects
