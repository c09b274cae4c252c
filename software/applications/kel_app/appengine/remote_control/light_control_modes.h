#pragma once
// Display names of light-control modes and reading them back.

#include "remote_control/control_specs.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QString>
#include <optional>

class FixtureLibrary;
class FixtureTemplate;

namespace RemoteControl {

using ShowObjects::Control::Colour::ExactMode;

// The built-in kinds; empty for a fixture DMX mode and unknown kinds.
QString modeName(uint8_t kind);
QString dmxModeName(const FixtureTemplate& fixtureTemplate, uint8_t dmxModeValue);
// The kind's name followed by its segment settings; the "segments of pixels" form
// (segments not given, showSegments true) is for display only and is not read back.
QString segmentSuffix(uint8_t kind, bool segmentCountGiven, uint32_t count, uint32_t segments, bool showSegments);

// These read the control's target through the caller's change context.
QString controlModeName(const ShowObjects::ColourControl& control, bool showSegments, const FixtureLibrary& library);
QString exactModeNameFor(const ShowObjects::ColourControl& control, const ExactMode& mode, bool showSegments,
                         const FixtureLibrary& library);
QString plainModeName(const ShowObjects::ColourControl& control, const ExactMode& mode, const FixtureLibrary& library);

// A mode planned for a fixture type (no control exists yet).
struct PlannedMode {
    uint8_t kind = ShowObjects::Control::Colour::None;
    uint8_t dmxModeValue = 0;
    bool segmentCountGiven = false;
    uint32_t count = 0;
    uint32_t segments = 0;
    bool pixelFlip = false;
};
// Rows of one mode that differ only in the pixel order read apart.
QString exactModeName(const FixtureTemplate* fixtureTemplate, const PlannedMode& mode);

// Sets the mode and segment settings of `spec`; true on success. Without a fixture
// type only the built-in names are accepted. Case matters.
bool parseModeName(const QString& name, const std::optional<FixtureTypeKey>& fixtureType, ColourControlSpec& spec,
                   const FixtureLibrary& library);
bool parseSegmentSuffix(const QString& name, ColourControlSpec& spec);

}  // namespace RemoteControl
