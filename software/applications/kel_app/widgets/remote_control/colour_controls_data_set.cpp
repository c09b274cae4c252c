/*
 * Feeds a spreadsheet of light controls and turns edits made in it into archive commands. The data
 * set keeps just a list of row ids, filled by rebuildRows, and looks up the objects behind those
 * ids in the archive when a cell is read. An edit batch is sorted by field, each field adds its
 * commands to one list, and that list runs as a single multi-command, so dialogs and questions
 * come before anything is changed. The edit methods do not rebuild the row list, so rebuildRows
 * has to be called when controls are added or removed. The column config at the end uses the same
 * row ids to build tool tips that show channel layouts.
 */
#include "remote_control/colour_controls_data_set.h"

#include "remote_control/channel_layouts.h"
#include "remote_control/control_input_dialog.h"
#include "remote_control/control_rows.h"
#include "remote_control/light_control_modes.h"
#include "remote_control/patched_universes.h"
#include "remote_control/remote_control_cells.h"
#include "remote_control/remote_controls_spreadsheet.h"
#include "remote_control/segment_settings.h"
#include "remote_control/target_sort_key.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_control_commands.h"
#include "archive_commands/global_control_commands.h"
#include "archive_commands/multi_command.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/fixture_library/fixture_library.h"

#include "pylon_core/archive/archive.h"
#include "prompt/prompt.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QToolTip>

#include <map>
#include <set>

namespace RemoteControl {

using namespace ShowObjects;
using ShowObjects::Control::Colour::ExactMode;
namespace Modes = ShowObjects::Control::Colour;
using ShowObjects::Control::Universe;

namespace {

// Indexed directly by field key, so the order must match the Field enum in the header; a new field
// needs an entry at the same position here.
const char* const kFieldNames[] = {"Name",         "Mode",        "Universe", "Address",     "Last Used",
                                   "Pixel Flip",   "Mode (Raw)",  "Fixture Type", "T6 Plus Mode", "Segments"};

QString editStepText()
{
    return QStringLiteral("Edit Light Control");
}

// The grid's red text.
constexpr uint32_t kWarningTextColour = 3;

// A variant that holds no Universe comes back with protocol 0xFFFFFFFF. The "Other ..." entries
// carry that same marker, and appendInputEdit answers it by opening the input dialog.
Universe universeOf(const QVariant& data)
{
    if (data.userType() == qMetaTypeId<Universe>())
        return data.value<Universe>();
    return Universe{0xFFFFFFFFu, 0};
}

// Stores the value under the type that universeOf tests for, so list entries built here can be
// read back when the user picks one.
QVariant universeData(const Universe& u)
{
    return QVariant::fromValue(u);
}

// The result can be null, and callers test it before reading the inputs.
Archive::TypedObjectPtr<ProjectProperties> projectProperties()
{
    return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
}

// The modes a control's target is offered, with its own mode when that is not among them.
std::set<ExactMode> modeSetOf(const ColourControl& control, const FixtureLibrary& library)
{
    // Because this is a set, adding the control's own mode makes no second entry when it is
    // already offered, and the list order follows the ordering of ExactMode.
    std::set<ExactMode> modes = ControlTargetSummary::fromControl(control, library).offeredModes();
    modes.insert(control.mode());
    return modes;
}

// Compares the kind alone and leaves out the DMX mode value. It looks at the offered modes without
// the control's own mode, unlike modeSetOf.
bool offersKind(const ColourControl& control, uint8_t kind, const FixtureLibrary& library)
{
    for (const ExactMode& m : ControlTargetSummary::fromControl(control, library).offeredModes())
        if (m.kind == kind)
            return true;
    return false;
}

}  // namespace

// An instance is added to a step when an address is above 65535, or when a segment value is 0 or
// above 65535. Redo and undo are empty because a refused step has nothing to apply.
bool RefusedEditCommand::validate()
{
    return false;
}

// The library is held by reference and must outlive the data set. The rows are filled at once, so
// the table can be read straight after construction.
ColourControlsDataSet::ColourControlsDataSet(const FixtureLibrary& library) : m_library(library)
{
    rebuildRows();
}

void ColourControlsDataSet::getFieldSpecs(QList<FieldSpec>& specs) const
{
    constexpr uint32_t shown = FieldSpec::MULTI_ROW | FieldSpec::SORTABLE;
    constexpr uint32_t readOnly = shown | FieldSpec::READ_ONLY;
    // The four hidden fields stay readable by key, though getNumColumns counts just the six that
    // are shown.
    constexpr uint32_t hidden = shown | FieldSpec::HIDDEN;
    specs = {{Name, readOnly, -1, 250},   {Mode, shown, -1, 250},      {Universe, shown, -1, 100},
             {Address, shown, -1, 100},   {LastUsed, readOnly, -1, 100}, {PixelFlip, shown, -1, 100},
             {ModeRaw, hidden, -1, 80},   {FixtureType, hidden, -1, 80}, {T6PlusMode, hidden, -1, 80},
             {Segments, hidden, -1, 80}};
}

bool ColourControlsDataSet::getFieldName(FieldKey key, QString& name, unsigned) const
{
    // Segments is the last key, so this test keeps the lookup inside the name table. A field added
    // after it must move this bound and the matching one in getData.
    if (key > Segments)
        return false;
    name = QString::fromLatin1(kFieldNames[key]);
    return true;
}

// The key carries the row's index, not the control's id. A key kept across rebuildRows may
// therefore point at a different control afterwards.
bool ColourControlsDataSet::getRowKey(uint32_t row, RowKey& key) const
{
    setIndexRowKey(row, key);
    return true;
}

// Takes a fresh snapshot of the ids in archive order, with the global control first. A start
// address of 0 means the global control is not patched, so it gets no row. Listeners are notified
// last, once the list is complete.
void ColourControlsDataSet::rebuildRows()
{
    m_rows.clear();
    // The extra one leaves room for the global row.
    m_rows.reserve(int(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID)) + 1);
    const auto global = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
    if (global && global->startAddress != 0)
        m_rows.append(GlobalRow);
    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next())
        m_rows.append(int32_t(it.current()->objectId()));
    notifyDataChanged(ROWS_CHANGED);
}

// A row out of range also returns GlobalRow, so the caller must check the row against getNumRows
// first or it will take a missing row for the global control.
int32_t ColourControlsDataSet::controlIdAt(uint32_t row) const
{
    return row < uint32_t(m_rows.size()) ? m_rows.at(int(row)) : GlobalRow;
}

bool ColourControlsDataSet::getData(uint32_t row, FieldKey key, Variant& value) const
{
    if (row >= uint32_t(m_rows.size()))
        return false;
    const int32_t id = m_rows.at(int(row));
    if (id == GlobalRow) {
        // The global row has no values for the raw fields that follow PixelFlip.
        if (key > PixelFlip)
            return false;
        getGlobalData(key, value);
        return true;
    }
    // The row list can be older than the archive, so an id may no longer have an object; the cell
    // then reports no data.
    const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id);
    if (!control || key > Segments)
        return false;
    getControlData(*control, key, value);
    return true;
}

void ColourControlsDataSet::getGlobalData(FieldKey key, Variant& value) const
{
    const auto global = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
    const uint16_t start = global ? global->startAddress : 0;
    switch (key) {
    case Name: {
        auto* cell = ensureVarData<FixtureVarData>(value);
        cell->name = QStringLiteral("T6 System Controller");
        cell->number = FixtureVarData::NoNumber;
        cell->kind = FixtureVarData::GlobalRow;
        break;
    }
    case Mode: {
        // A plain list: the global control has one mode, not editable.
        if (!value.as<ComboBoxVarData>() || value.as<ControlModeData>())
            value.reset(new ComboBoxVarData);
        auto* cell = value.as<ComboBoxVarData>();
        cell->texts = QStringList{modeName(Modes::GlobalControl)};
        cell->itemData = QList<QVariant>{QVariant::fromValue(ExactMode::of(Modes::GlobalControl))};
        cell->currentIndex = 0;
        cell->flags |= VarData::READ_ONLY;
        break;
    }
    case Universe: {
        auto* cell = ensureVarData<ComboBoxVarData>(value);
        const auto project = projectProperties();
        const ShowObjects::Control::Universe input = project ? project->globalControl : ShowObjects::Control::Universe{};
        UniverseSet universes = patchedUniverses(m_library);
        // Adding the current input to the set guarantees that the loop below finds it and sets
        // currentIndex, even when nothing is patched in that universe.
        universes.insert(input);
        cell->texts.clear();
        cell->itemData.clear();
        cell->currentIndex = -1;
        for (const auto& u : universes) {
            if (u == input)
                cell->currentIndex = cell->texts.size();
            cell->texts << ShowObjects::Control::Universe::toString(u.protocol, u.universe);
            cell->itemData << universeData(u);
        }
        cell->texts << QStringLiteral("Other ...");
        cell->itemData << universeData(ShowObjects::Control::Universe{0xFFFFFFFFu, 0});
        break;
    }
    case Address:
        ensureVarData<UIntVarData>(value)->value = start;
        break;
    case LastUsed:
        // The global control takes four channels counted from its start address: a start of 10
        // shows 13.
        ensureVarData<StringVarData>(value)->text = QString::number(start + 3);
        break;
    case PixelFlip:
        ensureVarData<PixelFlipData>(value)->clear();
        break;
    default:
        break;
    }
}

// The value may still hold the cell from an earlier read, so each case clears or overwrites the
// lists, flags and colours it uses instead of relying on fresh defaults.
void ColourControlsDataSet::getControlData(const ColourControl& control, FieldKey key, Variant& value) const
{
    switch (key) {
    case Name: {
        const TargetSortKey target = targetSortKey(control);
        auto* cell = ensureVarData<FixtureVarData>(value);
        cell->number = target.number;
        cell->name = target.name;
        cell->kind = target.number == FixtureVarData::NoNumber ? FixtureVarData::Unnumbered
                                                               : FixtureVarData::NumberedFixture;
        break;
    }
    case Mode: {
        auto* cell = ensureVarData<ControlModeData>(value);
        const ControlTargetSummary summary = ControlTargetSummary::fromControl(control, m_library);
        // When the target has a common template with DMX modes of its own, the list is cut down to
        // those modes. If the control is in another kind of mode, no entry is then current and the
        // index stays -1, but displayText below still names the mode.
        const bool ownDmxModesOnly = summary.commonTemplate() && summary.hasDmxModes();
        const ExactMode current = control.mode();
        cell->texts.clear();
        cell->itemData.clear();
        cell->currentIndex = -1;
        for (const ExactMode& m : modeSetOf(control, m_library)) {
            if (ownDmxModesOnly && m.kind != Modes::FixtureDmxMode)
                continue;
            // The DMX mode value tells modes apart just for FixtureDmxMode; for the other kinds a
            // differing value is ignored.
            const bool isCurrent = m.kind == current.kind
                && (m.kind != Modes::FixtureDmxMode || m.dmxModeValue == current.dmxModeValue);
            if (isCurrent)
                cell->currentIndex = cell->texts.size();
            cell->texts << plainModeName(control, m, m_library);
            cell->itemData << QVariant::fromValue(m);
        }
        cell->displayText = exactModeNameFor(control, current, true, m_library);
        break;
    }
    case Universe: {
        auto* cell = ensureVarData<ComboBoxVarData>(value);
        // The control's last universe must stay within its protocol's range.
        const int64_t span = int64_t(control.lastUniverse(&m_library)) - control.inputUniverse;
        const int64_t last = ShowObjects::Control::universeRange(uint32_t(control.inputProtocol)).second;
        const ShowObjects::Control::Universe own{uint32_t(control.inputProtocol), control.inputUniverse};
        cell->texts.clear();
        cell->itemData.clear();
        cell->currentIndex = -1;
        auto add = [&](const ShowObjects::Control::Universe& u, const QString& text) {
            if (int64_t(u.universe) + std::max<int64_t>(0, span) > last)
                return;
            if (u == own && cell->currentIndex < 0)
                cell->currentIndex = cell->texts.size();
            cell->texts << text;
            cell->itemData << universeData(u);
        };
        for (const auto& u : patchedUniverses(m_library))
            add(u, ShowObjects::Control::Universe::toString(u.protocol, u.universe));
        add(ShowObjects::Control::Universe{0xFFFFFFFFu, 0},
            QStringLiteral("Other ..."));
        break;
    }
    case Address:
        ensureVarData<UIntVarData>(value)->value = control.startAddress;
        break;
    case LastUsed: {
        auto* cell = ensureVarData<StringVarData>(value);
        // A control kept from an older show that runs past its universe drives nothing: the
        // engine binds it to no channel, and the row says so in the warning colour.
        if (!controlFitsItsUniverse(control, DmxFootprintCalculator(m_library))) {
            cell->text = QCoreApplication::translate("ColourControlsDataSet", "Does not fit");
            cell->setTextColourIndex(kWarningTextColour);
            break;
        }
        // Resets the colour, since a reused cell may still be red from a time when the control did
        // not fit.
        cell->setTextColourIndex(0);
        const uint32_t footprint = control.footprint(&m_library);
        // A footprint of 0 is counted as one channel, so the start address itself is shown. The
        // universe is put in brackets in front when the last channel falls outside the input
        // universe.
        const auto lastChannel = dmxChannelAddress(control.inputUniverse, control.startAddress, std::max(1u, footprint));
        cell->text = lastChannel.first == control.inputUniverse
            ? QString::number(lastChannel.second)
            : QStringLiteral("(%1) %2").arg(lastChannel.first).arg(lastChannel.second);
        break;
    }
    case PixelFlip: {
        auto* cell = ensureVarData<PixelFlipData>(value);
        // A flip that exists toggles with a click.
        if (modeSupportsPixelFlip(control.modeKind, control.fixtureTemplate(&m_library))) {
            cell->set(control.pixelFlip);
            cell->flags |= VarData::CLICKABLE;
        } else {
            cell->clear();
            // Removed explicitly, because a reused cell may have been clickable under the
            // control's previous mode.
            cell->flags &= ~uint32_t(VarData::CLICKABLE);
        }
        break;
    }
    case ModeRaw:
        ensureVarData<UIntVarData>(value)->value = control.modeKind;
        break;
    case FixtureType: {
        // The code stays 0 unless the control drives a fixture, or a group in FixtureDmxMode.
        // Otherwise it is the low 32 bits of the type key, which is what the unsigned cell can
        // hold.
        uint32_t code = 0;
        if (control.controlledArray == FIXTURE_ARRAY_ID
            || (control.controlledArray == GROUP_ARRAY_ID && control.modeKind == Modes::FixtureDmxMode))
            code = uint32_t(control.fixtureTypeKey().toUInt64() & 0xFFFFFFFFu);
        ensureVarData<UIntVarData>(value)->value = code;
        break;
    }
    case T6PlusMode:
        ensureVarData<UIntVarData>(value)->value = control.dmxModeValue;
        break;
    case Segments:
        ensureVarData<UIntVarData>(value)->value = control.segmentCount();
        break;
    default:
        break;
    }
}

// Regroups the batch from rows to fields, so that a value set on many rows leads to one dialog at
// most per field. Rows out of range and fields without a case are skipped, and the result is true
// even when no command comes of it.
bool ColourControlsDataSet::setData(const EditBatch& batch)
{
    // Gathers one field's edits across the batch. The single value serves the fields that apply
    // one choice to every row, while values is read for addresses.
    struct FieldEdit {
        Variant value;
        QList<int32_t> ids;
        QList<Variant> values;  // each row's own, in the order of ids
    };
    std::map<FieldKey, FieldEdit> fields;
    for (const RowEdit& row : batch) {
        if (row.row >= uint32_t(m_rows.size()))
            continue;
        for (const CellEdit& cell : row.cells) {
            FieldEdit& edit = fields[cell.field];
            edit.value = cell.value;  // an empty value leaves the field's value as it was
            edit.ids.append(m_rows.at(int(row.row)));
            edit.values.append(cell.value);
        }
    }
    QList<ArchiveCommand*> commands;
    // The map is ordered by key, so commands are added as mode, universe, address and then pixel
    // flip, whatever order the cells arrived in.
    for (auto& [key, edit] : fields) {
        switch (key) {
        case Mode:
            appendModeEdit(edit.value, edit.ids, commands);
            break;
        case Universe: {
            const auto* combo = edit.value.as<ComboBoxVarData>();
            // The index must be valid in both lists, as texts and itemData are separate and an
            // index of -1 means nothing is selected.
            if (combo && combo->currentIndex >= 0 && combo->currentIndex < combo->texts.size()
                && combo->currentIndex < combo->itemData.size())
                appendInputEdit(universeOf(combo->itemData.at(combo->currentIndex)), edit.ids, commands);
            break;
        }
        case Address:
            // A range typed over several rows gives each row its own address.
            for (int i = 0; i < edit.ids.size(); ++i)
                appendAddressEdit(edit.values.at(i), {edit.ids.at(i)}, commands);
            break;
        case PixelFlip: {
            const auto* flip = edit.value.as<PixelFlipData>();
            if (flip && flip->hasValue)
                for (int32_t id : edit.ids)
                    commands << new SetPixelFlipCommand(uint32_t(id), flip->value);
            break;
        }
        default:
            break;
        }
    }
    execute(commands);
    return true;
}

// An empty list runs nothing, so a cancelled dialog or an ignored value leaves no empty step in
// the undo history.
void ColourControlsDataSet::execute(const QList<ArchiveCommand*>& commands)
{
    if (!commands.isEmpty())
        ArchiveCommands::execute(new MultiCommand(editStepText(), commands));
}

// Most modes need no more than the choice itself. Hybrid and PixelMap also need segment settings,
// so they open a dialog first. Returning early adds no mode command, but commands from other
// fields of the same batch still run.
void ColourControlsDataSet::appendModeEdit(const Variant& value, const QList<int32_t>& ids,
                                           QList<ArchiveCommand*>& commands)
{
    const auto* combo = value.as<ComboBoxVarData>();
    if (!combo || combo->currentIndex < 0 || combo->currentIndex >= combo->texts.size()
        || combo->currentIndex >= combo->itemData.size())
        return;
    const QVariant data = combo->itemData.at(combo->currentIndex);
    if (data.userType() != qMetaTypeId<ExactMode>())
        return;
    const ExactMode mode = data.value<ExactMode>();
    if (mode.kind == Modes::None)
        return;

    // Collects the controls that the command will change. The global row, ids without an object
    // and controls that are not offered this kind of mode are left out.
    Pylon::bitvector controls = idSetFor(COLOUR_CONTROL_ARRAY_ID);
    for (int32_t id : ids) {
        if (id == GlobalRow)
            continue;
        const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id);
        if (control && offersKind(*control, mode.kind, m_library))
            markId(controls, id);
    }

    if (mode.kind != Modes::Hybrid && mode.kind != Modes::PixelMap) {
        commands << new SetColourControlModeCommand(controls, mode);
        return;
    }

    // Merges the fixtures behind the edited controls, so the dialog can be set up from their pixel
    // counts. A fixture driven by several controls counts once.
    Pylon::bitvector fixtures;
    bool anyGroup = false;
    // Starts true and is cleared by the first control that is not flipped, so the dialog opens
    // with the flip on just when every control found has it. The anyControl test below keeps an
    // empty selection from passing as all flipped.
    bool allFlipped = true;
    bool anyControl = false;
    for (int32_t id : ids) {
        if (id == GlobalRow)
            continue;
        const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id);
        if (!control)
            continue;
        anyControl = true;
        const Pylon::bitvector driven = control->controlledFixtures();
        for (uint64_t f = driven.findFromWord(0); f != Pylon::bitvector::none; f = driven.findNext(f))
            fixtures.set(f, true);
        anyGroup = anyGroup || control->controlledArray == GROUP_ARRAY_ID;
        allFlipped = allFlipped && control->pixelFlip;
    }
    if (!anyControl || fixtures.count() == 0)
        return;
    const ControlTargetSummary summary = ControlTargetSummary::fromFixtures(fixtures, m_library);
    // Checked before the dialog opens, so the user is not asked for settings that some of the
    // fixtures could not use.
    if (!summary.allSupportPixelModes())
        return;
    SegmentEditDialog dialog(m_dialogParent);
    dialog.setWindowTitle(modeName(mode.kind));
    dialog.setPixelCounts(summary.distinctPixelCounts());
    // One group among the controls is enough to withdraw the pixels-per-segment choice for the
    // whole selection.
    dialog.setPixelsPerSegmentAvailable(!anyGroup);
    dialog.setFlipVisible(true);
    dialog.setPixelOrderFlipped(allFlipped);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const PixelMapSettings chosen = dialog.segmentSettings();
    if (chosen.value == 0 || chosen.value > 0xFFFF) {
        // A count the stored field cannot hold refuses the step instead of being cut.
        commands << new RefusedEditCommand;
        return;
    }
    PixelMapMode settings;
    // Rule 1 means the value is a number of segments per fixture; rule 0 means it is a number of
    // pixels per segment. The cast below loses nothing, because values outside 1 to 65535 have
    // already been turned away.
    settings.segmentRule = chosen.segmentsPerFixture ? 1 : 0;
    settings.segmentValue = uint16_t(chosen.value);
    settings.pixelFlip = chosen.pixelOrderFlipped;
    commands << new SetColourControlPixelMapModeCommand(controls, mode.kind, settings);
}

// Protocol 0xFFFFFFFF stands for "Other ...": the dialog is shown once and its answer replaces the
// input for all the ids. Cancelling it adds no commands.
void ColourControlsDataSet::appendInputEdit(ShowObjects::Control::Universe input, const QList<int32_t>& ids,
                                            QList<ArchiveCommand*>& commands)
{
    if (input.protocol == 0xFFFFFFFFu) {
        ControlInputDialog dialog(ids, m_dialogParent);
        if (dialog.exec() != QDialog::Accepted)
            return;
        input = {uint32_t(dialog.protocol()), dialog.universe()};
    }
    for (int32_t id : ids) {
        if (id != GlobalRow) {
            commands << new SetColourControlInputUniverseCommand(uint32_t(id), int32_t(input.protocol), input.universe);
            continue;
        }
        const auto project = projectProperties();
        // The question is asked only when motion controls exist, their input does not use the K2
        // protocol, and the new input differs from theirs.
        const bool ask = Archive::objectCount(MOTION_CONTROL_ARRAY_ID) != 0 && project
            && project->motionControl.protocol != ShowObjects::Control::K2 && input != project->motionControl;
        if (ask
            && Pylon::Prompt::question(m_dialogParent, QStringLiteral("Change Global Control Input"),
                                       QStringLiteral("Motion and global controls must use the same EDMX input. "
                                                      "Changing motion control input will change the input of the "
                                                      "patched motion controls.\n\nDo you want to proceed?"))
                != QMessageBox::Yes)
            continue;
        commands << new SetGlobalControlInputUniverseCommand(int32_t(input.protocol), input.universe);
    }
}

// An empty cell or an address of 0 is ignored without refusing the step, so the other edits in the
// batch still apply.
void ColourControlsDataSet::appendAddressEdit(const Variant& value, const QList<int32_t>& ids,
                                              QList<ArchiveCommand*>& commands)
{
    const auto* address = value.as<UIntVarData>();
    if (!address || address->value == 0)
        return;
    for (int32_t id : ids) {
        // The cell holds 32 bits and the commands take 16: without this test 70000 would be stored
        // as 4464.
        if (address->value > 0xFFFF) {
            // Never cut to 16 bits: a refused child refuses the whole step.
            commands << new RefusedEditCommand;
            continue;
        }
        if (id == GlobalRow)
            commands << new SetGlobalControlStartAddressCommand(uint16_t(address->value));
        else
            commands << new SetColourControlStartAddressCommand(uint32_t(id), uint16_t(address->value));
    }
}

// Gathers the rows into one id set and a flag for the global control, so the whole selection is
// removed by a single command. A row named twice is deleted once, and keys outside the list are
// skipped.
void ColourControlsDataSet::deleteRows(const QList<RowKey>& rows)
{
    Pylon::bitvector controls = idSetFor(COLOUR_CONTROL_ARRAY_ID);
    bool global = false;
    for (const RowKey& key : rows) {
        const int32_t index = rowIndexOf(key);
        if (index < 0 || index >= m_rows.size())
            continue;
        if (m_rows.at(index) == GlobalRow)
            global = true;
        else
            markId(controls, m_rows.at(index));
    }
    if (global || controls.count() != 0)
        ArchiveCommands::execute(new DeleteColourControlsCommand(controls, global));
}

// Passes the "Other ..." marker, so the input dialog opens straight away for the selected rows.
// The result runs as the same kind of step as an edit in the table.
void ColourControlsDataSet::repatchRows(const QList<RowKey>& rows)
{
    QList<int32_t> ids;
    for (const RowKey& key : rows) {
        const int32_t index = rowIndexOf(key);
        if (index >= 0 && index < m_rows.size())
            ids << m_rows.at(index);
    }
    if (ids.isEmpty())
        return;
    QList<ArchiveCommand*> commands;
    // The protocol value is what opens the dialog; the universe 0 beside it is replaced by the
    // user's answer.
    appendInputEdit(ShowObjects::Control::Universe{0xFFFFFFFFu, 0}, ids, commands);
    execute(commands);
}

// The owner is held through a QPointer and may go away first. The data set and the library are
// held as a plain pointer and a reference, so both must outlive this object.
ColourControlModeColumnConfig::ColourControlModeColumnConfig(QWidget* owner, QList<QAction*> actions,
                                                             ColourControlsDataSet* dataSet,
                                                             const FixtureLibrary& library)
    : RemoteControlColumnConfig(owner, std::move(actions)), m_owner(owner), m_dataSet(dataSet), m_library(library)
{
}

// Returns the smallest number of columns whose height fits the room, up to 5. Forty lines of 15
// pixels need 600: in a room of 250, two columns give 300, which is too tall, and three give 200,
// so the result is 3. In a room of 100 even five columns need 120, and 5 is returned all the same.
unsigned ColourControlModeColumnConfig::layoutColumns(int lineSpacing, int lineCount, int room)
{
    if (int64_t(lineSpacing) * lineCount <= room)
        return 1;
    for (unsigned columns = 2; columns <= 5; ++columns)
        if (int64_t(lineSpacing) * lineCount / columns <= room)
            return columns;
    return 5;
}

QString ColourControlModeColumnConfig::toolTip(int row, int)
{
    // The spreadsheet names display rows; the data set's row comes from the row key.
    int32_t dataRow = -1;
    if (auto* viewer = qobject_cast<RemoteControlsSpreadsheetViewer*>(m_owner.data())) {
        RowKey key;
        if (row >= 0 && viewer->spreadsheet()->adapter().getRowKey(uint32_t(row), key))
            dataRow = rowIndexOf(key);
    }
    // This range test must come before controlIdAt, which would answer a missing row with
    // GlobalRow and so show the global control's layout.
    if (dataRow < 0 || uint32_t(dataRow) >= m_dataSet->getNumRows())
        return QString();
    const int32_t id = m_dataSet->controlIdAt(uint32_t(dataRow));
    if (id == ColourControlsDataSet::GlobalRow)
        return channelLayout(Modes::GlobalControl).join(QLatin1Char('\n'));
    const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id);
    if (!control)
        return QStringLiteral(";");
    if (control->modeKind == Modes::FixtureDmxMode) {
        const ControlTargetLayout target = control->targetLayout(&m_library);
        if (target.isEmpty() || target.pixelCounts.isEmpty())
            return QStringLiteral(";");
        const QStringList lines = dmxModeChannelLayout(control->dmxModeValue, target, control->pixelFlip);
        const int spacing = QFontMetrics(QToolTip::font()).lineSpacing();
        // The screen is picked by the owner's top left corner, with the primary screen as fallback
        // when that point lies on none.
        const QPoint at = m_owner ? m_owner->mapToGlobal(QPoint(0, 0)) : QPoint();
        QScreen* screen = QGuiApplication::screenAt(at);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const int height = screen ? screen->geometry().height() : 0;
        // Made relative to the top of the screen, since the cursor position is given in desktop
        // coordinates.
        const int y = QCursor::pos().y() - (screen ? screen->geometry().top() : 0);
        // Takes the larger of the space below and above the cursor. On a screen 1080 high with the
        // cursor at 700, that is 700 above against 380 below.
        const int room = std::max(height - y, y);
        return htmlTable(lines, layoutColumns(spacing, lines.size(), room));
    }
    if ((control->modeKind == Modes::Hybrid || control->modeKind == Modes::PixelMap) && control->pixelFlip)
        return segmentChannelLayout(control->modeKind, control->segmentCount()).join(QLatin1Char('\n'));
    return channelLayout(control->modeKind).join(QLatin1Char('\n'));
}

}  // namespace RemoteControl
