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
#include <vector>

// The three placement commands change capture preset 0 and clear the indication of the
// recalled set-up preset (undo brings it back). Undo sets each field a step changed of a group's
// placement as it was before the step and redo as the step set it, also where a console changed
// it between; a field the step did not change keeps what the console set.
class GroupPlacementCommand : public ArchiveCommand {
public:
    using ArchiveCommand::ArchiveCommand;
    void redo() final;
    void undo() final;

protected:
    // The first run's change of the edit preset's placements.
    virtual void place() = 0;
    // One step of two: each field as the older found it and as the newer left it.
    void mergePlacements(const GroupPlacementCommand& newer);
    int m_sequence = -1;

private:
    enum Field : uint8_t { Offset = 1, Anchor = 2, Rotation = 4 };
    struct Change {
        // Each field's value before and after the step (the default placement's where the
        // preset held no placement of the group), and whether it held one.
        ShowObjects::GroupTransformation before;
        ShowObjects::GroupTransformation after;
        bool heldBefore = false;
        bool heldAfter = false;
        uint8_t fields = 0;
    };
    void put(bool undo);
    // The groups the step places.
    virtual std::vector<uint32_t> groups() const = 0;

    uint32_t m_savedPresetId = 0xFFFFFFFF;
    std::map<uint32_t, Change> m_changes;
};

class MoveGroupCommand : public GroupPlacementCommand {
public:
    enum { Id = 11 };
    MoveGroupCommand(std::map<uint32_t, QPointF> offsets, int sequence);
    bool validate() override;
    QString lockedReason() const override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void place() override;
    std::vector<uint32_t> groups() const override;
    std::map<uint32_t, QPointF> m_offsets;
};

class RotateGroupsCommand : public GroupPlacementCommand {
public:
    enum { Id = 6 };
    RotateGroupsCommand(std::map<uint32_t, uint16_t> rotations, int sequence);
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void place() override;
    std::vector<uint32_t> groups() const override;
    std::map<uint32_t, uint16_t> m_rotations;
};

class SetGroupRotationPointCommand : public GroupPlacementCommand {
public:
    enum { Id = 7 };
    SetGroupRotationPointCommand(std::map<uint32_t, QPointF> anchors, int sequence, int keepPosition);
    bool validate() override;
    int id() const override { return Id; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void place() override;
    std::vector<uint32_t> groups() const override;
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
