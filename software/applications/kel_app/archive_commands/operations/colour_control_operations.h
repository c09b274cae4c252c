#pragma once
// Colour controls as the commands create them, take them out of the show and put them
// back, with the check that a new control may drive its target.

#include "pylon_core/archive/object_ptr.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/objects/colour_controls/colour_control.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

// One colour control to create.
struct ColourControlCreateInfo {
    int32_t targetObject = -1;
    int32_t targetArray = -1;
    int32_t inputProtocol = 1;
    uint16_t universe = 0;
    int32_t startAddress = 1;
    uint8_t modeKind = 0;
    uint8_t dmxModeValue = 0;
    bool pixelMapMode = false;
    int32_t pixelMapValue = 0;
    bool pixelFlip = false;
    // Layer 0 pixels of a target the same command adds (an import's new fixture, not in the
    // show yet): a segmented patch's footprint is worked out from them.
    std::optional<uint64_t> addedTargetPixels;
};

struct ControlCheck {
    bool ok = true;
    QString message;
    int refused = -1;  // the index of the info refused, where the refusal is of one
};

// Refuses infos that exceed the array, target a fixture or group that already has a
// control (one of `removing` does not count for the fixture and group tests), target
// something else, or name a start address at which the control's footprint does not fit.
// `replacedInPlace` of the infos set a control anew under its own id: they take no more of
// the array.
ControlCheck checkColourControlCreation(const QList<ColourControlCreateInfo>& infos, const Pylon::bitvector& removing,
                                       int replacedInPlace = 0);

// The row a refusal of `info` names: its target, input and start address ("Fixture 3, Art-Net 1,
// address 510"); `addedFixtureNumber` numbers a fixture the same command adds.
QString colourControlRowText(const ColourControlCreateInfo& info, std::optional<double> addedFixtureNumber = std::nullopt);
// The check's message with the row it refuses, when it refuses one.
QString refusalText(const ControlCheck& check, const QList<ColourControlCreateInfo>& infos);

// The control an info describes, before it has an id.
ShowObjects::ColourControl colourControlOf(const ColourControlCreateInfo& info);
// Gives the control `id` the input, target and mode of `values` in place, under its id; returns
// the ones it had, which given back the same way undo it.
ShowObjects::ColourControl replaceColourControl(uint32_t id, const ShowObjects::ColourControl& values);

// New controls under new ids, in the order of the infos.
QList<uint32_t> createColourControls(const QList<ColourControlCreateInfo>& infos);
// Takes the listed controls out (those that exist) and returns them by id.
std::map<uint32_t, Archive::ObjectPtr> removeColourControls(const QList<uint32_t>& ids);
// Puts controls back under their ids.
void reinsertColourControls(const std::map<uint32_t, Archive::ObjectPtr>& removed);

struct FixtureControlEntry {
    int32_t controlId = -1;
    bool direct = false;  // the control targets the fixture itself, not its group
};
// Every fixture a committed colour control drives, with that control.
std::map<uint32_t, FixtureControlEntry> fixtureColourControls();
// Group id -> control id of the committed controls that target a group.
std::map<uint32_t, int32_t> groupColourControls();
// Committed colour controls whose target array is `targetArray` and target in `targets`.
Pylon::bitvector colourControlsTargeting(uint32_t targetArray, const Pylon::bitvector& targets);

// The colour controls one command takes out, with what it needs to put them back.
class ColourControlRemoval {
public:
    explicit ColourControlRemoval(const Pylon::bitvector& controlIds);

    const Pylon::bitvector& controlIds() const { return m_ids; }
    void remove();
    void restore();

private:
    Pylon::bitvector m_ids;
    std::map<uint32_t, Archive::ObjectPtr> m_removed;
};
