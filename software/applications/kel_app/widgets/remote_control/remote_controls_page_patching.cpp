// The patching operations of the Remote Controls page: Add Controls, Repatch, Delete and the
// input all motion controls share.

#include "remote_control/remote_controls_page.h"

#include "remote_control/colour_controls_data_set.h"
#include "remote_control/control_input_dialog.h"
#include "remote_control/light_control_wizard.h"
#include "remote_control/live_data_sets.h"
#include "remote_control/motion_control_wizard.h"
#include "remote_control/motion_controls_data_sets.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/motion_control_commands.h"

#include "kel_app/widgets/plan/kel_selection_manager.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"
#include "prompt/prompt.h"

#include <QAction>
#include <QComboBox>
#include <QSpinBox>
#include <QTabBar>

#include <set>

namespace RemoteControl {

using namespace ShowObjects;

namespace {

// The target of every control of one array, as (array, id) pairs.
std::set<std::pair<uint32_t, uint32_t>> controlTargets(uint32_t controlArray)
{
    // The set is built once per check, so each selected object costs a lookup instead of a walk
    // over the whole control array. Fixtures and groups can share an id, which is why the array is
    // part of the key.
    std::set<std::pair<uint32_t, uint32_t>> targets;
    if (controlArray == COLOUR_CONTROL_ARRAY_ID) {
        Archive::ArrayIterator<ColourControl> it(Archive::iterate(controlArray));
        while (it.next())
            targets.insert({it.current()->controlledArray, it.current()->controlledObject});
    } else {
        Archive::ArrayIterator<MotionControl> it(Archive::iterate(controlArray));
        while (it.next())
            targets.insert({it.current()->controlledArray, it.current()->controlledObject});
    }
    return targets;
}

template <typename F>
void forEachBit(const Pylon::bitvector& bits, F&& f)
{
    // Visits the set bits in ascending order and passes each index on as an object id. A return
    // inside the callback ends that one call, not the loop.
    for (uint64_t i = bits.findFromWord(0); i != Pylon::bitvector::none; i = bits.findNext(i))
        f(uint32_t(i));
}

QString noPatchableSelection()
{
    return QObject::tr("No Patchable Selection");
}

}  // namespace

// One conflict anywhere in the selection refuses all of it. A fixture conflicts when it or its
// group has a control in the given array, and a group conflicts when it or one of its fixtures has
// one. Colour and motion controls are checked apart, so a fixture with a colour control can still
// take a motion control.
bool RemoteControlsPage::canPatchSelection(uint32_t controlArray) const
{
    KELSelectionManager* selection = m_services.selection;
    if (!selection)
        return false;
    const auto targets = controlTargets(controlArray);
    auto controlled = [&](uint32_t array, uint32_t id) { return targets.count({array, id}) != 0; };
    switch (selection->kind()) {
    case KELSelectionManager::FixtureKind:
    case KELSelectionManager::FixtureAndLayerKind: {
        bool patchable = true;
        forEachBit(selection->selectedFixtures(), [&](uint32_t fixtureId) {
            if (controlled(FIXTURE_ARRAY_ID, fixtureId)) {
                patchable = false;
                return;
            }
            const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, fixtureId);
            // A control on the group already drives this fixture. If fixture 12 belongs to group 3
            // and group 3 is controlled, fixture 12 is refused although it has no control of its
            // own.
            if (fixture && fixture->groupId != NO_OBJECT_ID && controlled(GROUP_ARRAY_ID, fixture->groupId))
                patchable = false;
        });
        return patchable;
    }
    case KELSelectionManager::GroupKind: {
        bool patchable = true;
        forEachBit(selection->ids(GROUP_ARRAY_ID), [&](uint32_t groupId) {
            if (controlled(GROUP_ARRAY_ID, groupId)) {
                patchable = false;
                return;
            }
            // The reverse case: the group is free, but a control on one of its members would
            // overlap with a control on the group. A group id without an object adds no conflict.
            if (const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, groupId))
                forEachBit(group->fixtureIds, [&](uint32_t fixtureId) {
                    if (controlled(FIXTURE_ARRAY_ID, fixtureId))
                        patchable = false;
                });
        });
        return patchable;
    }
    case KELSelectionManager::ControllerKind:
        // The controller stands for the global control, which is a single object: it can be
        // patched while its start address is 0, and from the light tab alone, as motion controls
        // have no such target.
        return controlArray == COLOUR_CONTROL_ARRAY_ID && !globalControlPatched();
    default:
        return false;
    }
}

// Runs in two steps on the light tab: canPatchSelection rejects objects that already have
// controls, then the summary of the selection tells whether a mode can be offered. The motion tab
// makes the first check and leaves the rest to its wizard. Both wizards are modal, so this returns
// after they close.
void RemoteControlsPage::patchControlsToSelection()
{
    if (lightTabCurrent()) {
        if (!canPatchSelection(COLOUR_CONTROL_ARRAY_ID)) {
            // The system controller is suggested just while the global control is still unpatched,
            // since selecting it afterwards would be refused again.
            const QString lead = globalControlPatched() ? tr("Please select")
                                                        : tr("Please select the system controller or");
            Pylon::Prompt::warning(this, noPatchableSelection(),
                                   lead + tr(" some unpatched fixtures or groups to patch controls to."));
            return;
        }
        std::optional<ControlTargetSummary> options;
        KELSelectionManager* selection = m_services.selection;
        switch (selection->kind()) {
        case KELSelectionManager::FixtureKind:
        case KELSelectionManager::FixtureAndLayerKind:
            options = ControlTargetSummary::fromFixtures(selection->selectedFixtures(), *m_services.library);
            break;
        case KELSelectionManager::GroupKind: {
            std::set<uint32_t> groups;
            forEachBit(selection->ids(GROUP_ARRAY_ID), [&](uint32_t id) { groups.insert(id); });
            options = ControlTargetSummary::fromGroups(groups, *m_services.library);
            break;
        }
        case KELSelectionManager::ControllerKind:
            // No fixtures are summarised for the controller. The singleton array as target marks
            // this case for the mode check below.
            options = ControlTargetSummary();
            options->targetArray = int32_t(SINGLETON_ARRAY_ID);
            break;
        default:
            break;
        }
        // The controller passes without offered modes because its summary is otherwise left at its
        // defaults. The first test also guards the access to options, which stays empty for other
        // selection kinds.
        const bool hasModes = options
            && (options->targetArray == int32_t(SINGLETON_ARRAY_ID) || !options->offeredModes().empty());
        if (!hasModes) {
            Pylon::Prompt::warning(window(), noPatchableSelection(),
                                   tr("There are no valid control modes available for this selection."));
            return;
        }
        const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
        // The wizard works on a copy, and on default properties when the project object is
        // missing.
        const ProjectProperties properties = project ? *project : ProjectProperties();
        LightControlWizard wizard(*options, *m_services.library, properties, this);
        wizard.exec();
        return;
    }
    if (!canPatchSelection(MOTION_CONTROL_ARRAY_ID)) {
        Pylon::Prompt::warning(this, noPatchableSelection(),
                               tr("Please select some unpatched fixtures or groups to patch controls to."));
        return;
    }
    MotionControlWizard wizard(m_services.selection, this);
    wizard.exec();
}

// The row keys of the rows selected in a table: the data set names rows by key, and the
// table's own copy of the cells carries none.
// "DMX", or the network protocol with its universe ("Art-Net 3").
static QString inputName(const Control::Universe& input)
{
    const bool network = input.protocol == Control::ArtNet || input.protocol == Control::sACN;
    return network ? Control::Universe::toString(input.protocol, input.universe) : inputProtocolName(input.protocol);
}

// Turns the cursor and its extent into row keys, in table order. The result is empty when there is
// no cursor row, and rows that give no key are left out.
static QList<RowKey> selectedRowKeys(RemoteControlsSpreadsheetViewer* viewer)
{
    QList<RowKey> keys;
    Spreadsheet* sheet = viewer->spreadsheet();
    if (sheet->cursorY() < 0)
        return keys;
    // The extent is negative when the selection was drawn upwards: cursor 5 with extent -2 covers
    // rows 3 to 5. The loop then clips this range to the rows the cache holds.
    const int first = std::min(sheet->cursorY(), sheet->cursorY() + sheet->extentY());
    const int last = std::max(sheet->cursorY(), sheet->cursorY() + sheet->extentY());
    const int rows = int(sheet->dataCache().getNumRows());
    for (int r = std::max(0, first); r <= last && r < rows; ++r) {
        RowKey key;
        if (sheet->adapter().getRowKey(uint32_t(r), key))
            keys << key;
    }
    return keys;
}

// The table a context menu was opened on: every column configuration stores it in its actions.
static RemoteControlsSpreadsheetViewer* menuViewer(QAction* action)
{
    // The result is null for a missing action, for one without a stored widget and for a widget of
    // another class, so callers can compare it directly with a known table.
    return action ? qobject_cast<RemoteControlsSpreadsheetViewer*>(action->data().value<QWidget*>()) : nullptr;
}

void RemoteControlsPage::repatchSelectedControls()
{
    // Repatching is offered for the patch table alone. The comparison also stops the action when
    // the menu was last opened on a live table.
    if (!lightTabCurrent() || menuViewer(m_repatchAction) != m_patchViewer)
        return;
    const QList<RowKey> rows = selectedRowKeys(m_patchViewer);
    if (!rows.isEmpty())
        m_patchDataSet->repatchRows(rows);
}

// On the light tab the table the menu was opened on decides which data set deletes, because
// several tables can each have a selection. The motion tab has one table for both of its views, so
// there the view mode picks the data set.
void RemoteControlsPage::deleteSelectedControls()
{
    RemoteControlsSpreadsheetViewer* viewer = menuViewer(m_deleteAction);
    if (lightTabCurrent()) {
        if (viewer == m_patchViewer) {
            const QList<RowKey> rows = selectedRowKeys(m_patchViewer);
            if (!rows.isEmpty())
                m_patchDataSet->deleteRows(rows);
            return;
        }
        // At most one view owns the table, so the others return without touching their rows. A
        // menu table that matches none deletes nothing.
        forEachLiveView([&](LiveView& v) {
            if (v.viewer != viewer)
                return;
            const QList<RowKey> rows = selectedRowKeys(v.viewer);
            if (!rows.isEmpty())
                v.dataSet->deleteRows(rows);
        });
        return;
    }
    const QList<RowKey> rows = selectedRowKeys(m_motionViewer);
    if (rows.isEmpty())
        return;
    if (m_motionViewMode->currentData().toInt() == MotionPatchView)
        m_motionPatch->deleteRows(rows);
    else
        m_motionConfigure->deleteRows(rows);
}

// Stores the input shared by all motion controls, after asking when a patched global control would
// have to move with it. Without a project object nothing is stored.
void RemoteControlsPage::changeMotionControlInput(uint32_t protocol)
{
    // The question runs its own event loop, and resetting the input fields can raise change
    // signals. The flag makes such nested calls return at once, so every way out below has to
    // clear it.
    if (m_changingMotionInput)
        return;
    m_changingMotionInput = true;
    const bool network = protocol == Control::ArtNet || protocol == Control::sACN;
    // Protocols without universes get 0, whatever the spin box shows. DMX chosen while it reads 3
    // gives {DMX, 0}, so a leftover number does not count as a change in the comparisons below.
    const Control::Universe chosen{protocol, network ? uint16_t(m_motionUniverse->value()) : uint16_t(0)};
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    const bool dmxFamily = network || protocol == Control::DMX;
    // The question is needed when the new input is DMX, Art-Net or sACN, the global control is
    // patched and its input differs. Any other protocol leaves the global control out of it.
    if (project && globalControlPatched() && dmxFamily && chosen != project->globalControl) {
        // The operator is told where the console's Global Control goes from and to.
        const auto answer = Pylon::Prompt::question(
            window(), QStringLiteral("Change Motion Control Input"),
            QStringLiteral("Motion and global controls must use the same EDMX input. Changing motion control input "
                           "will change the input of the patched global control from %1 to %2.\n\n"
                           "Do you want to proceed?")
                .arg(inputName(project->globalControl), inputName(chosen)));
        if (answer != QMessageBox::Yes) {
            // Done before the flag is cleared, so that signals from the restored fields do not
            // start another change.
            syncMotionInput();
            m_changingMotionInput = false;
            return;
        }
    }
    // Choosing the stored input again runs no command.
    if (project && chosen != project->motionControl)
        ArchiveCommands::execute(new EditMotionControlInputCommand(int32_t(chosen.protocol), chosen.universe));
    m_changingMotionInput = false;
}

}  // namespace RemoteControl
