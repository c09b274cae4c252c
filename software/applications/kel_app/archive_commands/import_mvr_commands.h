#pragma once
// The MVR import as one undoable step (fixtures added, updated, swapped for another type
// and removed, with their DMX patches and the import's settings), and the command that
// stores only the MVR settings.

#include "archive_commands/archive_command.h"
#include "archive_commands/operations/colour_control_operations.h"
#include "archive_commands/operations/fixture_deletion.h"
#include "archive_commands/operations/fixture_operations.h"
#include "archive_commands/operations/fixture_placements.h"

#include "show_objects/objects/creation/fixture_create_info.h"
#include "show_objects/objects/project/project_properties.h"

#include <QList>
#include <QString>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace MvrImport {

// One fixture to create, with its patch.
struct NewFixtureEntry {
    QString mvrIdentity;  // carried for the import's own bookkeeping, not read here
    ShowObjects::FixtureCreateInfo createInfo;
    ColourControlCreateInfo patch;  // target: the new fixture (its id is known only once created)
    bool importPatch = false;
    // The group the new fixture joins (a swapped fixture's own), its layers placed in the
    // group's frame; NO_OBJECT_ID: none.
    uint32_t groupId = 0xFFFFFFFFu;
};

// The changes to one existing fixture.
struct FixtureUpdate {
    double number = FixtureOperations::MAX_DECIMAL;
    bool updateNumber = false;
    FixtureOperations::LayerOffsets layerPositions;
    std::map<uint32_t, int16_t> layerRotations;
    bool updatePosition = false;
    ColourControlCreateInfo patch;
    bool updatePatch = false;
};

struct ImportData {
    QList<NewFixtureEntry> newFixtureData;
    std::map<uint32_t, FixtureUpdate> fixtureUpdates;
    std::map<uint32_t, NewFixtureEntry> swappedFixtures;
    Pylon::bitvector removedFixtures{2000};
};

}  // namespace MvrImport

class ImportMvrCommand : public ArchiveCommand {
public:
    ImportMvrCommand(const MvrImport::ImportData& importData, const ShowObjects::MvrPreferences& preferences);
    ~ImportMvrCommand() override;

    bool validate() override;
    QString lockedReason() const override;
    QString redoRefusal() const override;
    void redo() override;
    void undo() override;

    // The fixtures the import created, in the order of its new and swapped entries.
    QList<uint32_t> createdFixtureIds() const;

private:
    struct UndoData {
        QList<uint32_t> createdFixtureIds;
        std::map<uint32_t, Archive::ObjectPtr> createdFixtures;
        QList<uint32_t> createdControls;
        std::map<uint32_t, Archive::ObjectPtr> removedCreatedControls;
        // The controls Update rows set anew in place, by id: the values the other direction gives.
        std::map<uint32_t, ShowObjects::ColourControl> replacedControls;
        // In the order the import renumbered; each holds the number the other direction gives.
        std::vector<std::pair<uint32_t, double>> previousNumbers;
        FixturePlacements placementsBefore;
        FixturePlacements placementsAfter;
        ShowObjects::MvrPreferences previousPreferences;
    };

    // Puts a created fixture into, or takes it out of, the group its entry names.
    static void joinGroup(uint32_t fixtureId, const MvrImport::NewFixtureEntry& entry);
    static void leaveGroup(uint32_t fixtureId, const MvrImport::NewFixtureEntry& entry);
    FixtureOperations::MoveList positionUpdates() const;
    QList<ColourControlCreateInfo> patches() const;
    void exchangeNumbers(ShowObjects::FixtureDirectory& directory, bool backwards);
    void renumberAsRedoWill(ShowObjects::FixtureDirectory& directory) const;
    void swapPreferences();

    QList<MvrImport::NewFixtureEntry> m_newFixtureData;
    std::map<uint32_t, MvrImport::FixtureUpdate> m_fixtureUpdates;
    uint64_t m_addedPixelCount = 0;
    Pylon::bitvector m_freedFixtures;
    Pylon::bitvector m_swapped;
    Pylon::bitvector m_controlsToRemove;
    // The fixture's own control an Update row's patch is set in, by fixture id: it keeps its id.
    std::map<uint32_t, uint32_t> m_controlsReplaced;
    ShowObjects::MvrPreferences m_preferences;
    // Ids named twice (updated and removed, say), found at construction and refused.
    bool m_conflictingRows = false;

    std::unique_ptr<UndoData> m_undoData;
    std::unique_ptr<FixtureDeletion> m_fixtureRemoval;
    std::unique_ptr<FixtureRemoval> m_swapRemoval;
    std::unique_ptr<ColourControlRemoval> m_controlRemoval;
};

class UpdateMvrPreferencesCommand : public ArchiveCommand {
public:
    explicit UpdateMvrPreferencesCommand(const ShowObjects::MvrPreferences& preferences);
    // Whether the show already holds these preferences.
    static bool held(const ShowObjects::MvrPreferences& preferences);
    bool validate() override;
    void redo() override;
    void undo() override { redo(); }

private:
    ShowObjects::MvrPreferences m_preferences;
};
