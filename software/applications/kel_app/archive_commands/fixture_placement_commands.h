#pragma once
// Undoable edits of where fixture layers sit in the edit preset, and of their levels.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/operations/layer_field_changes.h"

#include "show_objects/objects/presets/transformations.h"

#include "pylon_core/containers/bitvector.h"

#include <QList>
#include <map>
#include <utility>

// Undo puts the layers back where they were before the step and redo where the step put
// them, also where a console moved them between.
class MoveFixtureCommand : public ArchiveCommand
{
public:
    // origin 1 for a drag on the plan, 0 from panels and dialogs.
    MoveFixtureCommand(const FixtureOperations::MoveList &moves, int sequence, int origin);

    bool validate() override;
    QString lockedReason() const override;
    void redo() override;
    void undo() override;
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    FixtureOperations::MoveList m_moves;
    // Every layer the first run moved, with its offset before it and after it.
    FixtureOperations::MoveList m_before;
    FixtureOperations::MoveList m_after;
    int m_sequence;
    int m_origin;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
};

// Undo sets the turned layers' rotations and places as they were before the step and redo as
// the step set them, also where a console changed them between.
class RotateFixtureCommand : public ArchiveCommand
{
public:
    RotateFixtureCommand(const FixtureOperations::RotationList &rotations, int sequence, int keepCentre);

    bool validate() override;
    void redo() override;
    void undo() override;
    int id() const override { return 13; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    FixtureOperations::RotationList m_rotations;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    int m_sequence;
    int m_keepCentre;
    // Turning about the centre moves offsets by computed amounts, which turning back would
    // restore only approximately: the command keeps the values themselves.
    LayerFieldChanges m_changes;
};

// Layer values per fixture: fixture id -> layer -> value.
template <typename T>
using LayerValues = std::map<uint32_t, std::map<uint32_t, T>>;

// Undo sets the scales from before the step and redo those it set, also where a console
// changed them between.
class ScaleFixtureCommand : public ArchiveCommand
{
public:
    ScaleFixtureCommand(const LayerValues<double> &scales, int sequence);

    void redo() override;
    void undo() override;
    int id() const override { return 14; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    LayerValues<double> m_scales;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    int m_sequence;
    LayerFieldChanges m_changes;
};

// Never merges: every mirror edit is a step of its own. Undo and redo set the mirroring as
// before and after the step, also where a console changed it between.
class MirrorFixtureCommand : public ArchiveCommand
{
public:
    MirrorFixtureCommand(const LayerValues<uint8_t> &mirrored, int sequence);

    bool validate() override;
    void redo() override;
    void undo() override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    LayerValues<uint8_t> m_mirrored;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    int m_sequence;
    LayerFieldChanges m_changes;
};

// Some layers of one fixture.
struct FixtureParameterSelection
{
    FixtureParameterSelection(int fixtureId, uint32_t firstLayer);
    bool isValid() const;
    bool operator==(const FixtureParameterSelection &o) const { return fixtureId == o.fixtureId && layers == o.layers; }

    int fixtureId;
    QList<uint32_t> layers;
};

// Sets intensity (0), red (1), green (2) or blue (3) of some layers. Undo and redo set that
// level as before and after the step, also where a console changed it between.
class SetFixtureParameterCommand : public ArchiveCommand
{
public:
    SetFixtureParameterCommand(const QList<FixtureParameterSelection> &selections, int parameter, uint16_t value,
                               int sequence);

    void redo() override;
    void undo() override;
    int id() const override { return 4; }
    bool mergeWith(const QUndoCommand *other) override;

private:
    QList<FixtureParameterSelection> m_selections;
    int m_parameter;
    uint16_t m_value;
    uint32_t m_savedPresetId = 0xFFFFFFFFu;
    int m_sequence;
    LayerFieldChanges m_changes;
};

// Places the layers of multi-layer fixtures one by one (split) or together. Undo and redo set
// the split flags and the layer fields the step changed, also where a console changed them
// between.
class SplitLayersCommand : public ArchiveCommand
{
public:
    SplitLayersCommand(const Pylon::bitvector &fixtures, bool split);

    void redo() override;
    void undo() override;

private:
    void run(bool undo);

    Pylon::bitvector m_fixtures;
    bool m_split;
    // Each changed fixture's split flag before and after the step.
    std::map<uint32_t, std::pair<bool, bool>> m_fixtureSplit;
    LayerFieldChanges m_changes;
    bool m_ran = false;
};
