#pragma once
#include "show_objects/objects/colour_controls/colour_control.h"

#include "show_objects/fixture_library/exact_fixture_type.h"

#include <QVector>
#include <optional>
#include <set>

namespace ShowObjects {

class Fixture;

// The fixture type and per-layer pixel counts behind a control's target.
struct ControlTargetLayout {
    const FixtureTemplate* fixtureTemplate = nullptr;
    QVector<uint64_t> pixelCounts;
    bool isEmpty() const { return !fixtureTemplate; }

    static ControlTargetLayout forFixture(uint32_t fixtureId, const FixtureLibrary& library);
    static ControlTargetLayout forFixtureSet(const Pylon::bitvector& fixtures, const FixtureLibrary& library);
    static ControlTargetLayout forControl(const ColourControl& control, const FixtureLibrary& library);
};

// What a control (or a prospective one) targets, and the modes it may offer.
struct ControlTargetSummary {
    int32_t targetArray = -1;
    QVector<int32_t> ids;
    std::set<ExactFixtureType> types;

    static ControlTargetSummary fromExactType(const ExactFixtureType& type);
    static ControlTargetSummary fromControl(const ColourControl& control, const FixtureLibrary& library);
    static ControlTargetSummary fromFixtures(const Pylon::bitvector& fixtures, const FixtureLibrary& library);
    static ControlTargetSummary fromGroups(const std::set<uint32_t>& groups, const FixtureLibrary& library);

    const FixtureTemplate* commonTemplate() const;
    bool hasDmxModes() const;
    bool sizesDiffer() const;
    QVector<uint64_t> maxLayerPixels() const;
    std::set<uint64_t> distinctPixelCounts() const;
    bool allSupportPixelModes() const;
    std::set<Control::Colour::ExactMode> offeredModes() const;
};

// DMX channel counts of controls; an empty result means it cannot be determined.
class DmxFootprintCalculator {
public:
    DmxFootprintCalculator(uint32_t boundaryRule, const FixtureLibrary& library) : m_rule(boundaryRule), m_library(library) {}
    // The rule of the show's project properties.
    explicit DmxFootprintCalculator(const FixtureLibrary& library);

    uint32_t boundaryChannelCount(uint32_t startAddress, uint64_t segments) const;
    std::optional<uint32_t> forControl(const ColourControl& control) const;
    std::optional<uint32_t> forControlFixture(const ColourControl& control, uint32_t fixtureId) const;
    std::optional<uint32_t> forKind(uint8_t kind, const ColourControl& control) const;
    std::optional<uint32_t> segmentedFromFixture(const ColourControl& control, uint32_t firstSegmentAddress) const;
    std::optional<uint32_t> hybridForAddress(uint32_t startAddress, uint64_t segments) const;
    std::optional<uint32_t> hybridForAddress(uint32_t startAddress, uint8_t rule, uint16_t value, uint64_t pixels) const;
    std::optional<uint32_t> pixelMapForAddress(uint32_t startAddress, uint64_t segments) const;
    std::optional<uint32_t> pixelMapForAddress(uint32_t startAddress, uint8_t rule, uint16_t value, uint64_t pixels) const;
    std::optional<uint32_t> forTemplateMode(uint8_t modeValue, const FixtureTemplate* t, const QVector<uint64_t>& pixelCounts) const;
    std::optional<uint32_t> forFixtureMode(uint8_t modeValue, uint32_t fixtureId) const;
    std::optional<uint32_t> forGroupMode(uint8_t modeValue, uint32_t groupId) const;

private:
    static std::optional<uint64_t> segmentsFor(uint8_t rule, uint16_t value, uint64_t pixels);
    uint32_t m_rule;
    const FixtureLibrary& m_library;
};

// Whether a control's channels at its own start address fit its universe by today's rule, as
// a new patch must. A show saved before the rule tightened may hold one that does not: it
// drives nothing. A segmented control with no pixels to drive yet, and a device's own DMX mode,
// are not judged here.
bool controlFitsItsUniverse(const ColourControl& control, const DmxFootprintCalculator& footprints);

// Universe and address of a channel; offset 1 is the start address itself.
std::pair<uint32_t, uint32_t> dmxChannelAddress(uint32_t universe, uint32_t startAddress, uint32_t channelOffset);
uint32_t dmxEndUniverse(uint32_t universe, uint32_t startAddress, uint32_t channelCount);

}  // namespace ShowObjects
