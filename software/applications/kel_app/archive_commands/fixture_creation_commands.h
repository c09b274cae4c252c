#pragma once
// Undoable commands that add fixtures (dropped, pasted, laid out by the wizard), optionally
// with one new group holding them, and that delete fixtures with everything that goes
// with them.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/fixture_deletion.h"
#include "archive_commands/operations/fixture_placements.h"
#include "archive_commands/operations/group_operations.h"

#include "show_objects/objects/creation/fixture_create_info.h"

#include <QList>
#include <QVector>
#include <map>

class CreateFixturesCommand : public ArchiveCommand {
public:
    CreateFixturesCommand(QVector<ShowObjects::FixtureCreateInfo> records, bool createGroup);

    bool validate() override;
    QString redoRefusal() const override;
    void redo() override;
    void undo() override;
    const QList<uint32_t>& createdFixtureIds() const { return m_createdIds; }
    int groupId() const { return m_groupId; }

protected:
    QVector<ShowObjects::FixtureCreateInfo> m_records;
    bool m_createGroup;
    int m_groupId = -1;
    Archive::ObjectPtr m_savedGroup;
    QList<uint32_t> m_createdIds;
    // The number each fixture got: a record may ask for the next free one.
    QList<double> m_createdNumbers;
    std::map<uint32_t, Archive::ObjectPtr> m_savedFixtures;
    uint64_t m_pixelCount = 0;
    // The placements as the first run left them: a redo gives back exactly that, whatever a
    // console's recall set since.
    void keepPlacements();
    FixturePlacements m_savedPlacements;
    GroupPlacements m_savedGroupPlacements;
};

// The one step the layout wizard leaves on the main stack after building a layout on its own.
class LayoutWizardCommand : public CreateFixturesCommand {
public:
    LayoutWizardCommand(int groupId, QVector<ShowObjects::FixtureCreateInfo> records, QList<uint32_t> createdFixtureIds);
    bool validate() override { return true; }
    void redo() override;
};

class DeleteFixturesCommand : public ArchiveCommand {
public:
    explicit DeleteFixturesCommand(const Pylon::bitvector& fixtures);
    bool validate() override;
    void redo() override;
    void undo() override;

private:
    FixtureDeletion m_deletion;
};

// Pixels the records add to the show, for records whose type the library holds.
uint64_t createdPixelCount(const QVector<ShowObjects::FixtureCreateInfo>& records);
