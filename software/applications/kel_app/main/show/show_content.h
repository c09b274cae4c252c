#pragma once

// What every open show is made to hold: the fixed singletons, the default gamma setting
// and the 51 capture preset slots, and the settings of a new show. All of it works on the
// default show database.

#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/object_ptr.h"

#include <QSize>
#include <QString>

#include <optional>
#include <set>

namespace ShowContent {

// Capture source kinds a capture device can support, as bits of a mask (bit n: kind n).
constexpr unsigned kDviSourceBit = 1u << 0;
constexpr unsigned kHdSdiSourceBit = 1u << 4;
constexpr unsigned kHdmiSourceBit = 1u << 9;

struct NewShowSettings
{
    QSize canvasSize;
    uint8_t interpolationMode = ShowObjects::RealWorld;
    double dotPitch = 5.21;
    bool unpatchedDmxOverride = false;
};

// Adds the singletons, the default gamma setting and the presets a show lacks, takes the
// obsolete arrays out, stamps the program's version and hands the fixture types collected
// while reading to the show's template cache, in one change context. The EDID list goes
// into a new project's properties when the capture device has one. False, with the
// archive's text in error, when the context could not be committed; the show is then
// left as it was.
bool completeShowObjects(unsigned supportedSources,
                         const std::optional<std::set<ShowObjects::EdidResolution>> &edidResolutions,
                         QString *error);

// Inside the caller's change context: fills every empty preset slot with its default and
// moves presets whose capture source no device supports onto one that is supported.
void ensureCapturePresets(unsigned supportedSources);

// The default preset of a slot: slot 0 the working preset with its global, video and
// set-up parts, then one preset per supported capture-card source ("Default DVI",
// "Default HDSDI", "Default HDMI"), then empty presets named by their number.
Archive::ObjectPtr defaultCapturePreset(unsigned index, unsigned supportedSources);

// Writes the new-show wizard's choices into the project properties; a "1:1" show shows
// its background image at 800 % by default. False, with the archive's text, when refused.
bool applyNewShowSettings(const NewShowSettings &settings, QString *error);

} // namespace ShowContent
