#pragma once
// Turns the operator's import choices into the changes of one import command: new fixtures,
// updates and swaps of matched ones, removals, with numbers kept consistent and the imported
// layout scaled onto the workspace.

#include "kel_app/appengine/mvr/fixture_number_validator.h"
#include "kel_app/appengine/mvr/mvr_import_preparation.h"
#include "kel_app/appengine/mvr/mvr_show_frame.h"

#include "kel_app/archive_commands/import_mvr_commands.h"

#include <QRectF>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace MvrImport {

// The file's turn is read by `rotationType`, by default the MVR rotation type of the entry's type.
std::optional<ShowObjects::FixtureCreateInfo> buildFixtureObject(const TypeEntry &entry, const FixtureData &row,
                                                                 uint8_t mappingMode,
                                                                 std::optional<uint8_t> rotationType = std::nullopt);
// None without a resolvable mode, without an address, or with an address past the
// protocol's universes.
std::optional<ColourControlCreateInfo> buildPatch(const TypeEntry &entry, const FixtureData &row);

// The fixtures an import would make with the rows as ticked now (added and swapped), and how
// many more the show takes under its fixture limit.
struct FixtureRoom
{
    int adding = 0;
    int room = 0;
    // Show fixtures the import removes: they count until it has run.
    int removing = 0;
    int over() const { return adding > room ? adding - room : 0; }
};
FixtureRoom fixtureRoom(const ImportPreparation &preparation);
// What makes room where the import is over the limit while it removes fixtures: removing them
// from the show first. Empty otherwise.
QString removeFirstText(const FixtureRoom &room);

// The light controls an import would make with the rows as ticked now, and how many more the
// show takes. An Update row's patch is set in the fixture's own control and makes none; the
// controls of swapped and removed fixtures are kept for the import's undo and free none.
struct ControlRoom
{
    uint64_t adding = 0;
    uint64_t room = 0;
    uint64_t limit = 0; // how many the show holds at most
    uint64_t over() const { return adding > room ? adding - room : 0; }
};
ControlRoom controlRoom(const ImportPreparation &preparation);

// A show fixture an Update moves, as the rows page names it, and how far on the plan.
struct MovingFixture
{
    QString label;
    QPointF move;
};
// What an import with the rows as ticked now and these preferences does with the places of the
// show's fixtures it updates, said before it runs: those it leaves where the show has them and
// those it moves. The rows page and the tools say it from here.
struct PlacementPlan
{
    QStringList kept;
    QList<MovingFixture> moving;
};
PlacementPlan planPlacement(ImportPreparation &preparation, const ShowObjects::MvrPreferences &preferences);

class Importer
{
public:
    Importer(ImportPreparation &preparation, const ShowObjects::MvrPreferences &preferences);

    // Every row in order, then the scaling; the number clashes are settled by finish().
    void collect();
    // Settles the number clashes and hands the changes over; what the operator is told of the
    // numbers is left in numberWarning(), to be said once the import ran.
    ImportData finish();
    const std::optional<Pylon::MessagePrompt> &numberWarning() const { return m_numberWarning; }
    // The same without the message box, for tools: the warning text is left in `warning`.
    ImportData settle(QString *warning);

    // What the import did on its own that the operator is told after it ran (fixtures it
    // left unpatched, with why, those given a new UUID and those held at the workspace's
    // edge); empty when there is nothing. Each list is cut after `listed` fixtures (all of
    // them when negative).
    QString noticeText(int listed = -1) const;

    const ImportData &changes() const { return m_changes; }
    // The show's fixtures collect() left where the show has them, as the file and the show do
    // not tell which of them the file moved; as the notice names them.
    const QStringList &placesKept() const { return m_placesKept; }
    // The show's fixtures collect() moves, by how far, where the frame that ties the file to the
    // show was decided by fewer than all of them: the file cannot say whether the rig or they moved.
    const QList<MovingFixture> &moving() const { return m_moving; }
    FixtureNumberValidator &validator() { return m_validator; }

    void addFixture(const FixtureData &row);
    void updateOrSwapFixture(const FixtureData &row);

private:
    // A fixture of the file as the messages name it: its name, told apart by its number (else
    // its UUID) where other fixtures of the file share the name; its UUID when it has none.
    QString labelOf(const Mvr::SceneFixture &mvr) const;

    // A layer the file places: its offset in the changes, its index and its rotation.
    struct PlacedLayer
    {
        QPointF *offset;
        int index;
        double rotation;
    };
    // A fixture the file places; `showId` is the show fixture it updates, or -1.
    struct PlacedFixture
    {
        const ExactFixtureType *type;
        int32_t showId;
        std::vector<PlacedLayer> layers;
        QString label; // as the notice names it
    };

    // The row's patch, when it fits the fixture `record` makes; a fixture the file gives an
    // address that patches nothing here is noted, as one that keeps the show's patch when
    // `keepsPatch` (an Update of a patched fixture), else as one left unpatched.
    std::optional<ColourControlCreateInfo> patchOf(const FixtureData &row, const TypeEntry &entry,
                                                   const ShowObjects::FixtureCreateInfo &record,
                                                   bool keepsPatch = false);
    void noteEarlierHeadOffset(const FixtureData &row, const TypeEntry &entry);
    void noteStrayMultipatch(const Mvr::SceneFixture &mvr);
    void updateFixture(const FixtureData &row, const TypeEntry &entry, const ShowObjects::FixtureCreateInfo &record);
    void swapFixture(const FixtureData &row, const TypeEntry &entry, const ShowObjects::FixtureCreateInfo &record);
    // The frame that ties the file to the show, found from the fixtures both hold: a plan
    // place p of the file lies at (scale.x p.x + shift.x, scale.y p.y + shift.y) in the show.
    // `placed` show fixtures are where the show has them, by show id.
    struct ShowFrame
    {
        AxisFit x, y;
        std::map<int32_t, QPointF> placed;
        // Whether the fixtures both hold tell the frame; where not, which of them the file
        // moved cannot be told.
        bool decided = true;
    };

    void applyScaling();
    // Leaves an updated fixture's place and turn as the show has them, and notes it.
    void keepShowPlace(const PlacedFixture &fixture);
    // Moves a fixture outside the workspace to its edge; how far (null when inside).
    QPointF holdInWorkspace(const PlacedFixture &fixture, const QRectF &workspace);
    // Turns the places the file gives fixtures in groups (updated, or swapped keeping their
    // group) into their groups' frames.
    void placeInGroups();
    std::optional<ShowFrame> showFrame(const std::vector<PlacedFixture> &placed,
                                       const std::vector<QPointF> &positions) const;
    // The shift that takes the program's own export back into the show (it lifts the whole
    // scene onto the floor), when the file holds fixtures of the show.
    std::optional<QPointF> ownExportShift() const;

    ImportPreparation &m_preparation;
    // How many fixtures of the file have each name.
    std::map<QString, int> m_nameCounts;
    std::map<std::pair<QString, uint64_t>, int> m_numberedNameCounts;
    ShowObjects::MvrPreferences m_preferences;
    ImportData m_changes;
    FixtureNumberValidator m_validator;
    std::optional<Pylon::MessagePrompt> m_numberWarning;
    // The fixtures of the file imported without the patch it gives them, as the notice names them.
    QStringList m_unpatched;
    // The show's fixtures an Update left with the patch they had, as the file's cannot be used.
    QStringList m_keptPatch;
    // The same, as the type chosen for them has no mode of the file's name.
    QStringList m_unpatchedNoMode;
    QStringList m_keptPatchNoMode;
    // The UUIDs the show's fixtures and the new ones have, and the fixtures given a new one.
    std::set<QUuid> m_takenUuids;
    bool m_takenUuidsRead = false;
    QStringList m_renamedUuids;
    // Fixtures whose multipatch leads to no fixture of the file, imported as fixtures of their own.
    QStringList m_strayMultipatches;
    // New fixtures of the file left out, as the file gives them no place that can be read.
    QStringList m_unplaced;
    // Fixtures the file places outside the workspace, held at its edge.
    QStringList m_heldAtEdge;
    // The show's fixtures left where the show has them, as the file and the show do not tell
    // which of them the file moved.
    QStringList m_placesKept;
    // The show's fixtures the import moves, as the plan names them.
    QList<MovingFixture> m_moving;
    // Fixtures an MVR file of an earlier version would move, as those read the head offset
    // from the head's own matrix, with the show fixture each updates (-1 for a new one).
    std::vector<std::pair<int32_t, QString>> m_headMoved;
    // The type of each new, updated and swapped fixture, for the scaling.
    QList<ExactFixtureType> m_newTypes;
    std::map<uint32_t, ExactFixtureType> m_updateTypes;
    std::map<uint32_t, ExactFixtureType> m_swapTypes;
    // Their fixtures as the notice names them.
    QStringList m_newLabels;
    std::map<uint32_t, QString> m_updateLabels;
    std::map<uint32_t, QString> m_swapLabels;
};

} // namespace MvrImport
