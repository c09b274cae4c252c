#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QMetaType>
#include <optional>

class FixtureLibrary;
class FixtureTemplate;

namespace ShowObjects {

struct ControlTargetLayout;

namespace Control {
namespace Colour {

enum Mode : uint8_t { Intensity = 0, Rgb = 1, Basic = 2, GlobalControl = 3, FixtureDmxMode = 4, Hybrid = 5, PixelMap = 6, None = 7 };

// A mode as one value: the kind, and for kind 4 the fixture type's DMX mode value.
struct ExactMode {
    uint8_t kind = Intensity;
    uint8_t dmxModeValue = 0;
    bool hasDmxModeValue = false;

    static ExactMode of(uint8_t kind) { return {kind, 0, false}; }
    static ExactMode dmx(uint8_t value) { return {FixtureDmxMode, value, true}; }
    bool operator<(const ExactMode& o) const;
    bool operator==(const ExactMode& o) const
    {
        return kind == o.kind && hasDmxModeValue == o.hasDmxModeValue && (!hasDmxModeValue || dmxModeValue == o.dmxModeValue);
    }
};

QString modeDisplayText(uint8_t kind);
QStringList modeChannelTexts(uint8_t kind, uint32_t segments = 1);

}  // namespace Colour
}  // namespace Control

struct PixelMapMode {
    uint8_t segmentRule = 0;  // 0 pixels per segment, 1 segments per fixture
    uint16_t segmentValue = 0;
    bool pixelFlip = false;
    bool operator==(const PixelMapMode& o) const
    {
        return segmentRule == o.segmentRule && segmentValue == o.segmentValue && pixelFlip == o.pixelFlip;
    }
};

// Lets a DMX, Art-Net or sACN input drive the colour of one fixture or one group.
class ColourControl : public ObjectBase {
public:
    ColourControl() = default;
    ColourControl(int32_t protocol, uint16_t universe, uint16_t startAddress, uint32_t controlledArray,
                  uint32_t controlledObject, uint8_t modeKind, uint8_t dmxModeValue, uint8_t segmentRule,
                  uint16_t segmentValue, bool pixelFlip);

    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    Control::Colour::ExactMode mode() const;
    // Kind 4 needs a DMX mode value: std::bad_optional_access otherwise.
    void setMode(uint8_t kind, std::optional<uint8_t> dmxModeValue);
    PixelMapMode pixelMapMode() const { return {segmentRule, segmentValue, pixelFlip}; }
    void setPixelMapMode(const PixelMapMode& m);

    // The following read the show (arrays 1 and 6) through the caller's change context.
    uint32_t segmentCount() const;
    // The most pixels layer 0 of any fixture the control drives holds; empty when none can be read.
    std::optional<uint64_t> drivenPixelCount(const FixtureLibrary* library = nullptr) const;
    Pylon::bitvector controlledFixtures() const;
    bool controlsFixture(uint32_t fixtureId) const;
    FixtureTypeKey fixtureTypeKey() const;
    const FixtureTemplate* fixtureTemplate(const FixtureLibrary* library = nullptr) const;
    uint32_t footprint(const FixtureLibrary* library = nullptr) const;
    uint32_t lastUniverse(const FixtureLibrary* library = nullptr) const;
    ControlTargetLayout targetLayout(const FixtureLibrary* library = nullptr) const;
    // Whether the patch fits when it starts at `startAddress`, its footprint worked out there
    // (a segmented patch needs one); patches may continue into later universes.
    bool patchFitsAt(uint32_t startAddress, const FixtureLibrary* library = nullptr) const;

    int32_t inputProtocol = 1;
    uint16_t inputUniverse = 0;
    uint16_t startAddress = 0;
    uint32_t controlledArray = 0xFFFFFFFF;
    uint32_t controlledObject = 0xFFFFFFFF;
    uint8_t modeKind = Control::Colour::Intensity;
    uint8_t dmxModeValue = 0;
    uint8_t segmentRule = 0;
    uint16_t segmentValue = 0;
    bool pixelFlip = false;
    // The mode as the file held it when no byte holds it, kept for the open check, which
    // refuses it; a mode set since clears it.
    std::optional<int32_t> unreadModeKind;

    bool operator==(const ColourControl& o) const;
};

bool dmxPatchFits(uint32_t startAddress, uint8_t modeKind, uint32_t protocol, uint32_t channelCount, bool maySpanUniverses);
bool modeSupportsPixelFlip(uint8_t modeKind, const FixtureTemplate* fixtureTemplate);
uint8_t legacyModeToKind(int legacyType);
std::optional<uint8_t> kindToLegacyMode(uint8_t kind);
bool isLegacyPixelMode(int legacyType);
uint32_t controlDefaultValue(uint8_t modeKind, int component);
uint32_t controlChannelValue(uint8_t modeKind, int component, int startOffset, const QByteArray& universeData);
bool hybridSwitchLow(int startOffset, const QByteArray& universeData);

}  // namespace ShowObjects

Q_DECLARE_METATYPE(ShowObjects::Control::Colour::ExactMode)
