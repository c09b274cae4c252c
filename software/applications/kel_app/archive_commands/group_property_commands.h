#pragma once
// Undoable commands that place, rotate, re-anchor, recolour, rename and lock groups.

#include "archive_commands/archive_command.h"

#include "show_objects/objects/presets/transformations.h"

#include "pylon_core/archive/stream_types.h"
#include "pylon_core/containers/bitvector.h"

#include <QPointF>
#include <QString>
#include <map>
#include <optional>

// The three placement commands change capture preset 0 and clear the indication of the
// recalled set-up preset (undo brings it back).
class GroupPlacementCommand : public ArchiveCommand {
public:
    using ArchiveCommand::ArchiveCommand;

protected:
    void swapActivePreset();
    // After the first run each run exchanges whole placements with the show: recomputing
    // an offset or anchor from the other is exact only within floating-point precision.
    bool swapKeptPlacements();
    int m_sequence = -1;
    uint32_t m_savedPresetId = 0xFFFFFFFF;
    // Empty where the preset held no placement of the group.
    std::map<uint32_t, std::optional<ShowObjects::GroupTransformation>> m_kept;
};

class MoveGroupCommand : public GroupPlacementCommand {
public:
    enum { Id = 11 };
    MoveGroupCommand(std::map<uint32_t, QPointF> offsets, int sequence);
    bool validate() override;
    QString lockedReason() const override;
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    std::map<uint32_t, QPointF> m_offsets;
};

class RotateGroupsCommand : public GroupPlacementCommand {
public:
    enum { Id = 6 };
    RotateGroupsCommand(std::map<uint32_t, uint16_t> rotations, int sequence);
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    std::map<uint32_t, uint16_t> m_rotations;
};

class SetGroupRotationPointCommand : public GroupPlacementCommand {
public:
    enum { Id = 7 };
    SetGroupRotationPointCommand(std::map<uint32_t, QPointF> anchors, int sequence, int keepPosition);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    std::map<uint32_t, QPointF> m_anchors;
    int m_keepPosition;
};

class SetGroupColourCommand : public ArchiveCommand {
public:
    SetGroupColourCommand(const Pylon::bitvector& groups, const Archive::RGBColour& colour);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    Pylon::bitvector m_groups;
    Archive::RGBColour m_colour;
    std::map<uint32_t, Archive::RGBColour> m_previous;
};

class SetGroupNameCommand : public ArchiveCommand {
public:
    SetGroupNameCommand(const Pylon::bitvector& groups, const QString& name);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    Pylon::bitvector m_groups;
    QString m_name;
    std::map<uint32_t, QString> m_previous;
};

// Group and member locks; undo gives every group and fixture its own previous lock.
class GroupLockCommand : public ArchiveCommand {
public:
    using ArchiveCommand::ArchiveCommand;
    void undo() override;

protected:
    void remember(uint32_t groupId, bool locked);
    void rememberFixture(uint32_t fixtureId, bool locked);
    std::map<uint32_t, bool> m_groupLocks;
    std::map<uint32_t, bool> m_fixtureLocks;
};

class SetGroupLockCommand : public GroupLockCommand {
public:
    SetGroupLockCommand(const Pylon::bitvector& groups, bool locked);
    void redo() override;

private:
    Pylon::bitvector m_groups;
    bool m_locked;
};

class ToggleGroupLockCommand : public GroupLockCommand {
public:
    explicit ToggleGroupLockCommand(const Pylon::bitvector& groups);
    void redo() override;

private:
    Pylon::bitvector m_groups;
};
