/*
 * Applies edits to fixture layers in the edit preset as undoable steps: offsets, rotations,
 * scales, mirroring, levels and splitting. A first run does the edit and records the values before
 * and after it; undo and later redos write those stored values back and do not calculate again. A
 * step must therefore have run once before it can be undone or merged. Where steps merge, a newer
 * one over the same layers goes into the older one, which keeps its own values from before and
 * takes the newer ones from after. The steps other than splitting also pass a saved preset id
 * along in each direction.
 */
#include "archive_commands/fixture_placement_commands.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/fixture_command_support.h"
#include "archive_commands/selection_services.h"

#include "kel_app/main/show_values.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "pylon_core/log/debug_print.h"

#include <QObject>
#include <utility>

using namespace ShowObjects;
using namespace FixtureCommandSupport;

namespace {

// The same fixtures, each with the same layers, in the same order (a drag step compares
// thousands of entries, so nothing is copied).
bool sameMovedLayers(const FixtureOperations::MoveList &a, const FixtureOperations::MoveList &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const auto &x = a[i];
        const auto &y = b[i];
        if (x.first != y.first || x.second.size() != y.second.size())
            return false;
        for (int n = 0; n < x.second.size(); ++n) {
            if (x.second[n].first != y.second[n].first)
                return false;
        }
    }
    return true;
}

// Drops the rotation values and keeps the ids, so two steps can be compared by what they turn:
// fixture 7 with layers 0 and 2 gives {7, {0, 2}} at whatever angle.
QList<QPair<uint32_t, QList<uint32_t>>> turnedLayers(const FixtureOperations::RotationList &rotations)
{
    QList<QPair<uint32_t, QList<uint32_t>>> result;
    for (const auto &entry : rotations) {
        QList<uint32_t> layers;
        for (const auto &layer : entry.second)
            layers.push_back(layer.first);
        result.push_back({entry.first, layers});
    }
    return result;
}

// The same fixtures and, per fixture, the same layers.
template <typename T>
bool sameLayers(const LayerValues<T> &a, const LayerValues<T> &b)
{
    if (a.size() != b.size())
        return false;
    // Both maps are sorted by key, so a walk in step pairs equal keys. The size check above lets
    // the end of a stand for the end of b as well.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first || i->second.size() != j->second.size())
            return false;
        for (auto k = i->second.begin(), l = j->second.begin(); k != i->second.end(); ++k, ++l) {
            if (k->first != l->first)
                return false;
        }
    }
    return true;
}

// Fits maps and lists of pairs alike, as it only needs the fixture id in first. Ids repeated in a
// list stay repeated.
template <typename Map>
std::vector<uint32_t> fixturesOf(const Map &entries)
{
    std::vector<uint32_t> fixtures;
    for (const auto &entry : entries)
        fixtures.push_back(entry.first);
    return fixtures;
}

// Writes one field of the listed layers, noting what that changed.
template <typename T, typename Field>
void setLayerField(const LayerValues<T> &values, Field field, LayerFieldChanges &changes)
{
    // Taken before the first write: note() later needs the old placements to tell what the step
    // changed.
    const LayerFieldChanges::Placements before = LayerFieldChanges::held(fixturesOf(values));
    const auto preset = editPresetForChange();
    for (const auto &fixture : values) {
        const auto held = before.find(fixture.first);
        if (held == before.end())
            continue; // nothing placed to change; writing would add an entry
        // A copy, so that before keeps the old values. Layers the placement lacks are skipped
        // below: with two layers held, a value for layer 3 is dropped.
        LayerTransformations placement = held->second;
        for (const auto &layer : fixture.second) {
            if (layer.first < uint32_t(placement.layers.size()))
                placement.layers[int(layer.first)].*field = layer.second;
        }
        preset->setFixtureTransformation(fixture.first, placement);
    }
    changes.note(before);
}

// Whether writing the listed values would change any placed layer of the working preset.
template <typename T, typename Field>
bool changesLayerField(const LayerValues<T> &values, Field field)
{
    // The preset is fetched without editPresetForChange(), as nothing is written here. No preset,
    // or no placed fixture, counts as no change.
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    if (!preset)
        return false;
    for (const auto &fixture : values) {
        if (!preset->hasFixtureTransformation(fixture.first))
            continue;
        const LayerTransformations placement = preset->fixtureTransformations(fixture.first);
        for (const auto &layer : fixture.second) {
            if (layer.first < uint32_t(placement.layers.size())
                && placement.layers[int(layer.first)].*field != layer.second)
                return true;
        }
    }
    return false;
}

// Returns a reference so the caller can assign through it. Every number other than 0, 1 and 2
// lands on blue, while parameterText() names blue for 3 alone.
uint16_t &parameterOf(LayerTransformation &layer, int parameter)
{
    switch (parameter) {
    case 0: return layer.intensity;
    case 1: return layer.red;
    case 2: return layer.green;
    default: return layer.blue;
    }
}

QString parameterText(int parameter)
{
    switch (parameter) {
    case 0: return QObject::tr("Set Fixture Intensity");
    case 1: return QObject::tr("Set Fixture Red");
    case 2: return QObject::tr("Set Fixture Green");
    case 3: return QObject::tr("Set Fixture Blue");
    default: return QString();
    }
}

} // namespace

// ------------------------------------------------------------------------------ move

MoveFixtureCommand::MoveFixtureCommand(const FixtureOperations::MoveList &moves, int sequence, int origin)
    : ArchiveCommand(QObject::tr("Move Fixture")), m_moves(moves), m_sequence(sequence), m_origin(origin)
{
}

bool MoveFixtureCommand::validate()
{
    const FixtureOperations::Check check = FixtureOperations::checkMoveFixtures(m_moves);
    return check.ok || refuse(QObject::tr("Move Fixture Error"), check.message);
}

// Repeats the check from validate() but reports only through its return value; an empty string
// means nothing blocks the move.
QString MoveFixtureCommand::lockedReason() const
{
    const FixtureOperations::Check check = FixtureOperations::checkMoveFixtures(m_moves);
    return check.ok ? QString() : check.message;
}

void MoveFixtureCommand::redo()
{
    if (ArchiveCommands::isFirstExecution()) {
        // The layers the move replaced are listed whole (a fixture that moves as one lists
        // every layer), so their offsets now are what the step set.
        m_before = FixtureOperations::moveFixtures(m_moves);
        // Starts as a copy to get the same fixtures and layers, then each offset is replaced by
        // the one now in the preset. A layer moved from 10 to 15 has 10 in m_before and 15 in
        // m_after.
        m_after = m_before;
        const auto preset = editPresetForChange();
        for (auto &fixture : m_after) {
            const LayerTransformations placement = preset->fixtureTransformations(fixture.first);
            for (auto &layer : fixture.second) {
                if (int(layer.first) < placement.layers.size())
                    layer.second = placement.layers[int(layer.first)].offset;
            }
        }
    } else {
        // Writes stored offsets, so the result does not depend on where the layers are now. The
        // returned old offsets are dropped, because m_before must keep those of the first run.
        FixtureOperations::moveFixtures(m_after);
    }
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, false);
}

void MoveFixtureCommand::undo()
{
    FixtureOperations::moveFixtures(m_before);
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, true);
}

// Joins the steps of one drag. Steps from 10 to 15 and from 15 to 18 become one from 10 to 18:
// m_before stays, m_after comes from the newer step. A sequence of -1 keeps a step separate.
bool MoveFixtureCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const MoveFixtureCommand *>(other);
    if (!newer || m_sequence == -1 || newer->m_sequence != m_sequence || newer->m_origin != m_origin
        || !sameMovedLayers(newer->m_before, m_before))
        return false;
    // The merged step sets where the newer part put the layers; undone, where they were first.
    m_after = newer->m_after;
    mergeRecalledPreset(m_savedPresetId, newer->m_savedPresetId);
    return true;
}

// ---------------------------------------------------------------------------- rotate

RotateFixtureCommand::RotateFixtureCommand(const FixtureOperations::RotationList &rotations, int sequence,
                                           int keepCentre)
    : ArchiveCommand(rotations.size() > 1 ? QObject::tr("Rotate Fixtures") : QObject::tr("Rotate Fixture")),
      m_rotations(rotations), m_sequence(sequence), m_keepCentre(keepCentre)
{
}

bool RotateFixtureCommand::validate()
{
    const FixtureOperations::Check check = FixtureOperations::checkFixtureRotations(m_rotations);
    return check.ok || refuse(QObject::tr("Rotate Fixture Error"), check.message);
}

void RotateFixtureCommand::redo()
{
    if (ArchiveCommands::isFirstExecution()) {
        // Snapshot, rotation and note() have to stay in this order: note() is given the old
        // placements and can see the new ones only once the rotation is done.
        const LayerFieldChanges::Placements before = LayerFieldChanges::held(fixturesOf(m_rotations));
        FixtureOperations::rotateFixtures(m_rotations, m_keepCentre != 0);
        m_changes.note(before);
    } else {
        m_changes.put(false);
    }
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, false);
}

void RotateFixtureCommand::undo()
{
    // put(true) writes the values from before the step, put(false) those from after it.
    m_changes.put(true);
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, true);
}

bool RotateFixtureCommand::mergeWith(const QUndoCommand *other)
{
    // Only over the same layers. Turning with and without the centre kept merge: both note
    // the rotations and places they changed.
    const auto *newer = dynamic_cast<const RotateFixtureCommand *>(other);
    // The angles may differ; only the sequence, the fixtures and their layers have to agree, in
    // the same order.
    if (!newer || newer->m_sequence != m_sequence || turnedLayers(newer->m_rotations) != turnedLayers(m_rotations))
        return false;
    m_changes.merge(newer->m_changes);
    mergeRecalledPreset(m_savedPresetId, newer->m_savedPresetId);
    return true;
}

// ----------------------------------------------------------------------- scale, mirror

ScaleFixtureCommand::ScaleFixtureCommand(const LayerValues<double> &scales, int sequence)
    : ArchiveCommand(scales.size() > 1 ? QObject::tr("Scale Fixtures") : QObject::tr("Scale Fixture")),
      m_scales(scales), m_sequence(sequence)
{
}

void ScaleFixtureCommand::redo()
{
    if (ArchiveCommands::isFirstExecution())
        setLayerField(m_scales, &LayerTransformation::scaleFactor, m_changes);
    else
        m_changes.put(false);
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, false);
}

void ScaleFixtureCommand::undo()
{
    m_changes.put(true);
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, true);
}

bool ScaleFixtureCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const ScaleFixtureCommand *>(other);
    if (!newer || newer->m_sequence != m_sequence || !sameLayers(newer->m_scales, m_scales))
        return false;
    // Scaling from 1.0 to 1.5 and then to 2.0 leaves one step that undoes to 1.0 and redoes to
    // 2.0.
    m_changes.merge(newer->m_changes);
    mergeRecalledPreset(m_savedPresetId, newer->m_savedPresetId);
    return true;
}

MirrorFixtureCommand::MirrorFixtureCommand(const LayerValues<uint8_t> &mirrored, int sequence)
    : ArchiveCommand(mirrored.size() > 1 ? QObject::tr("Mirror Fixtures") : QObject::tr("Mirror Fixture")),
      m_mirrored(mirrored), m_sequence(sequence)
{
}

// There is no refuse() here, so a step without effect is turned down with no message of its own.
// That includes a step whose fixtures have no placement.
bool MirrorFixtureCommand::validate()
{
    // Layers already mirrored as asked (a box clicked on to the state its layers have) make no step.
    return changesLayerField(m_mirrored, &LayerTransformation::mirrored);
}

void MirrorFixtureCommand::redo()
{
    if (ArchiveCommands::isFirstExecution())
        setLayerField(m_mirrored, &LayerTransformation::mirrored, m_changes);
    else
        m_changes.put(false);
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, false);
}

void MirrorFixtureCommand::undo()
{
    m_changes.put(true);
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, true);
}

bool MirrorFixtureCommand::mergeWith(const QUndoCommand *other)
{
    const auto *newer = dynamic_cast<const MirrorFixtureCommand *>(other);
    if (!newer || newer->m_sequence != m_sequence || !sameLayers(newer->m_mirrored, m_mirrored))
        return false;
    m_changes.merge(newer->m_changes);
    mergeRecalledPreset(m_savedPresetId, newer->m_savedPresetId);
    return true;
}

// ------------------------------------------------------------------------ parameters

FixtureParameterSelection::FixtureParameterSelection(int id, uint32_t firstLayer) : fixtureId(id), layers{firstLayer}
{
    // At this point the list holds only the first layer; layers added to the public list
    // afterwards need isValid() called again.
    PYLON_ASSERT(isValid());
}

// Layers run from 0 to 3 and -1 stands for no fixture. An empty layer list passes.
bool FixtureParameterSelection::isValid() const
{
    if (fixtureId == -1)
        return false;
    for (uint32_t layer : layers) {
        if (layer >= 4)
            return false;
    }
    return true;
}

SetFixtureParameterCommand::SetFixtureParameterCommand(const QList<FixtureParameterSelection> &selections,
                                                       int parameter, uint16_t value, int sequence)
    : ArchiveCommand(parameterText(parameter)), m_selections(selections), m_parameter(parameter), m_value(value),
      m_sequence(sequence)
{
}

void SetFixtureParameterCommand::redo()
{
    if (ArchiveCommands::isFirstExecution()) {
        std::vector<uint32_t> fixtures;
        for (const FixtureParameterSelection &selection : m_selections)
            fixtures.push_back(uint32_t(selection.fixtureId));
        // A fixture named twice is read once, before any of it changed.
        const LayerFieldChanges::Placements before = LayerFieldChanges::held(fixtures);
        const auto preset = editPresetForChange();
        for (const FixtureParameterSelection &selection : m_selections) {
            const uint32_t fixtureId = uint32_t(selection.fixtureId);
            if (!preset->hasFixtureTransformation(fixtureId))
                continue;
            // Read again for each selection, so a fixture named twice keeps both edits: if the
            // first entry sets layer 0 and the second layer 2, the second starts from a placement
            // that already has layer 0 changed.
            LayerTransformations placement = preset->fixtureTransformations(fixtureId);
            for (uint32_t layer : selection.layers) {
                if (layer < uint32_t(placement.layers.size()))
                    parameterOf(placement.layers[int(layer)], m_parameter) = m_value;
            }
            preset->setFixtureTransformation(fixtureId, placement);
        }
        m_changes.note(before);
    } else {
        m_changes.put(false);
    }
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, false);
}

void SetFixtureParameterCommand::undo()
{
    m_changes.put(true);
    setRecalledPresetForStep(RecalledPreset::Setup, m_savedPresetId, true);
}

bool SetFixtureParameterCommand::mergeWith(const QUndoCommand *other)
{
    // Only over the same parameter of the same layers: each layer's value from before is the
    // older step's, its value after the newer's.
    const auto *newer = dynamic_cast<const SetFixtureParameterCommand *>(other);
    // The new value is not compared, so a run of changes to one level can fold into one step.
    // Selections are lists: the same ones in another order do not merge.
    if (!newer || newer->m_sequence != m_sequence || newer->m_parameter != m_parameter
        || !(newer->m_selections == m_selections))
        return false;
    m_changes.merge(newer->m_changes);
    mergeRecalledPreset(m_savedPresetId, newer->m_savedPresetId);
    return true;
}

// ----------------------------------------------------------------------------- split

SplitLayersCommand::SplitLayersCommand(const Pylon::bitvector &fixtures, bool split)
    : ArchiveCommand(QObject::tr("Split Layers")), m_fixtures(fixtures), m_split(split)
{
}

void SplitLayersCommand::redo() { run(false); }

void SplitLayersCommand::undo() { run(true); }

// The first call must be a redo, as it applies m_split whatever the argument says. It also fixes
// which fixtures belong to the step; later calls go through m_changes and m_fixtureSplit and leave
// m_fixtures alone.
void SplitLayersCommand::run(bool undo)
{
    if (!m_ran) {
        const auto preset = editPresetForChange();
        LayerFieldChanges::Placements before;
        for (const uint64_t id : m_fixtures) {
            const uint32_t fixtureId = uint32_t(id);
            const auto fixture = fixtureForChange(fixtureId);
            // Fixtures with a single layer have nothing to split. They stay out of m_fixtureSplit
            // too, so they are neither restored nor selected.
            if (!fixture || fixture->layerCount(&FixtureLibrary::instance()) <= 1)
                continue;
            // An unplaced fixture gets its split flag changed, but no placement is written for it.
            const bool placed = preset->hasFixtureTransformation(fixtureId);
            LayerTransformations placement = preset->fixtureTransformations(fixtureId);
            // Stored before the placement is altered below, so undo can return to it.
            if (placed)
                before.emplace(fixtureId, placement);
            placement.split = m_split;
            if (!m_split) {
                // The layers join layer 0 where they cover its outline with it.
                const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(fixture->fixTypeKey);
                const double pitch = ShowValues::currentPixelPitch();
                for (int n = 1; n < placement.layers.size(); ++n) {
                    // The whole of layer 0 is copied, so the other layers lose their own levels,
                    // rotation and mirroring. The offset is then shifted: with layer 0 at 100 and
                    // a placement of 20 along the same axis, the layer ends at 120. Without a type
                    // the layer lies exactly on layer 0.
                    placement.layers[n] = placement.layers[0];
                    if (type)
                        placement.layers[n].offset +=
                            type->layerPlacementFrom(0, n, pitch, placement.layers[0].rotation);
                }
                // Runs over every layer, layer 0 included, after the copying, so a joined fixture
                // is back at scale 1.0.
                for (LayerTransformation &layer : placement.layers)
                    layer.scaleFactor = 1.0;
            }
            m_fixtureSplit[fixtureId] = {fixture->split, m_split};
            fixture->split = m_split;
            if (placed)
                preset->setFixtureTransformation(fixtureId, placement);
        }
        m_changes.note(before);
        m_ran = true;
    } else {
        // Later runs set what the first changed, as it found it (undo) or left it: a field a
        // console set between that the step did not change keeps the console's value.
        m_changes.put(undo);
        // The fixtures' own flags are kept outside m_changes, so they are set separately; a
        // fixture that can no longer be fetched is skipped.
        for (const auto &entry : m_fixtureSplit) {
            if (const auto fixture = fixtureForChange(entry.first))
                fixture->split = undo ? entry.second.first : entry.second.second;
        }
    }
    // Split fixtures' layers are selected, joined fixtures whole.
    const bool split = undo ? !m_split : m_split;
    // Each fixture takes four positions in the layer set, hence 8000 for 2000 fixtures. Only the
    // first of the four is set: fixture 12 sets bit 48.
    Pylon::bitvector fixtureSet(2000);
    Pylon::bitvector layerSet(8000);
    for (const auto &entry : m_fixtureSplit) {
        if (split)
            layerSet.set(uint64_t(entry.first) * 4);
        else
            fixtureSet.set(entry.first);
    }
    if (split)
        SelectionServices::current().selectLayers(layerSet, SelectionServices::ClearAndSelect);
    else
        SelectionServices::current().selectFixtures(fixtureSet, SelectionServices::ClearAndSelect);
}
