/*
 * Shows what the light controls of one kind receive on the monitored universe. rebuildRows
 * collects the matching controls with their zero-based start channels; getData then finds the
 * channel of a field through placeOf, reads it from the buffer with readValue and formats it with
 * showValue. The global view differs: it has at most one row, marked by id -1, and takes its
 * values from the global control object instead of the buffer. Setting a new buffer notifies
 * nobody, so refreshValues must follow for the views to read it.
 */
#include "remote_control/live_data_sets.h"

#include "remote_control/control_rows.h"
#include "remote_control/light_control_modes.h"
#include "remote_control/remote_control_cells.h"
#include "remote_control/target_sort_key.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_control_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"

#include "pylon_core/archive/archive.h"

namespace RemoteControl {

using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;

bool LiveDataSet::getRowKey(uint32_t row, RowKey& key) const
{
    setIndexRowKey(row, key);
    return true;
}

// Both members are stored before the rebuild because rebuildRows filters the controls by them.
void LiveDataSet::setUniverse(int32_t protocol, int32_t universe)
{
    m_protocol = protocol;
    m_universe = universe;
    rebuildRows();
}

void LiveDataSet::setDisplayMode(int32_t mode)
{
    m_displayMode = mode;
    refreshValues();
}

// A wide value takes its high byte first: bytes 0x12 and 0x34 read as 0x1234, or 4660. The cast to
// uint8_t keeps bytes above 127 from turning negative. If the data ends between the two bytes, the
// low one counts as 0.
uint32_t LiveDataSet::readValue(int64_t position, bool wide) const
{
    auto byteAt = [this](int64_t at) -> uint32_t {
        return at >= 0 && at < m_buffer.size() ? uint8_t(m_buffer.at(int(at))) : 0u;
    };
    return wide ? (byteAt(position) << 8) | byteAt(position + 1) : byteAt(position);
}

void LiveDataSet::showValue(uint32_t v, uint32_t fullScale, Variant& cell) const
{
    if (m_displayMode == Percent) {
        auto* percent = ensureVarData<DoubleVarData>(cell);
        // For example, 128 of 255 becomes 50.2 and is shown without decimals; a full scale of 0
        // gives 0 instead of a division by zero.
        percent->value = fullScale ? double(v) * 100.0 / double(fullScale) : 0.0;
        percent->precision = 0;
        percent->suffix = QStringLiteral("%");
        return;
    }
    ensureVarData<IntVarData>(cell)->value = int32_t(v);
}

namespace {

// The order matters: the keys index kLiveFieldNames, the colour offsets are counted from RedField,
// and the global components are counted from ScreenModeField.
enum LiveField : FieldKey {
    NameField = 0,
    ScreenModeField = 1,
    PresetField = 2,
    ColourTemperatureField = 3,
    IntensityField = 4,
    RedField = 5,
    GreenField = 6,
    BlueField = 7,
};

const char* const kLiveFieldNames[] = {"Name",      "Freeze/Blackout/Test Pattern", "Preset Recall", "Colour Temperature",
                                       "Intensity", "Red",                          "Green",         "Blue"};

// Where each component lies from a control's start, and whether it is 16 bits wide.
struct ChannelPlace {
    int offset = -1;
    bool wide = false;
};

// Basic puts a 16-bit intensity at offsets 0 and 1, so its colours start at 2: green is 6 - 5 + 2
// = 3. In Rgb the same field lies at offset 1. A field that the kind does not have keeps the
// offset -1, which getData takes as no value.
ChannelPlace placeOf(uint8_t kind, FieldKey field)
{
    switch (kind) {
    case Modes::Intensity:
        return field == IntensityField ? ChannelPlace{0, false} : ChannelPlace{};
    case Modes::Rgb:
        if (field >= RedField && field <= BlueField)
            return {int(field - RedField), false};
        return {};
    case Modes::Basic:
        if (field == IntensityField)
            return {0, true};
        if (field >= RedField && field <= BlueField)
            return {int(field - RedField) + 2, false};
        return {};
    default:
        return {};
    }
}

}  // namespace

ColourControlsLiveDataSet::ColourControlsLiveDataSet(uint8_t modeKind, int32_t protocol, int32_t universe)
    : LiveDataSet(protocol, universe), m_modeKind(modeKind)
{
    rebuildRows();
}

QList<FieldKey> ColourControlsLiveDataSet::fields() const
{
    switch (m_modeKind) {
    case Modes::Intensity: return {NameField, IntensityField};
    case Modes::Rgb: return {NameField, RedField, GreenField, BlueField};
    case Modes::Basic: return {NameField, IntensityField, RedField, GreenField, BlueField};
    default: return {NameField, ScreenModeField, PresetField, ColourTemperatureField};
    }
}

void ColourControlsLiveDataSet::getFieldSpecs(QList<FieldSpec>& specs) const
{
    specs.clear();
    for (FieldKey key : fields())
        specs.append(FieldSpec{key, FieldSpec::READ_ONLY, -1, key <= ColourTemperatureField ? 250u : 100u});
}

uint32_t ColourControlsLiveDataSet::getNumColumns() const
{
    return uint32_t(fields().size());
}

bool ColourControlsLiveDataSet::getFieldName(FieldKey key, QString& name, unsigned) const
{
    if (key > BlueField)
        return false;
    name = QString::fromLatin1(kLiveFieldNames[key]);
    return true;
}

// Start addresses count from 1 and buffer positions from 0, hence the subtraction. The global row
// is not filtered by universe; it appears once the global control has a start address. Row keys
// are plain indexes, so with an unchanged row count the keys stay the same and a data notification
// is enough.
void ColourControlsLiveDataSet::rebuildRows()
{
    const int before = m_rows.size();
    m_rows.clear();
    if (m_modeKind == Modes::GlobalControl) {
        const auto global = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
        if (global && global->startAddress != 0)
            m_rows.append(Row{-1, 0});
    } else {
        Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
        while (it.next()) {
            const ColourControl& c = *it.current();
            if (c.modeKind == m_modeKind && c.inputProtocol == protocol() && int32_t(c.inputUniverse) == universe())
                m_rows.append(Row{int32_t(c.objectId()), int32_t(c.startAddress) - 1});
        }
    }
    notifyDataChanged(before == m_rows.size() ? DATA_CHANGED : ROWS_CHANGED);
}

// Returning false leaves the cell without a value, as happens for a row out of range, an object
// that has gone, or a field that the row does not have.
bool ColourControlsLiveDataSet::getData(uint32_t row, FieldKey key, Variant& value) const
{
    if (row >= uint32_t(m_rows.size()))
        return false;
    const Row& r = m_rows.at(int(row));
    if (r.id == -1) {
        const auto global = Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
        if (!global)
            return false;
        if (key == NameField) {
            auto* cell = ensureVarData<FixtureVarData>(value);
            cell->name = modeName(Modes::GlobalControl);
            cell->number = FixtureVarData::NoNumber;
            cell->kind = FixtureVarData::GlobalRow;
            return true;
        }
        if (key < ScreenModeField || key > ColourTemperatureField)
            return false;
        // The three global fields map to components 0 to 2. Component 2, the colour temperature,
        // is scaled as 16 bits and the others as 8.
        const int component = int(key - ScreenModeField);
        showValue(global->component(component), component == 2 ? 65535u : 255u, value);
        return true;
    }
    if (key == NameField) {
        const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, r.id);
        if (!control)
            return false;
        const TargetSortKey target = targetSortKey(*control);
        auto* cell = ensureVarData<FixtureVarData>(value);
        cell->number = target.number;
        cell->name = target.name;
        cell->kind = target.number == FixtureVarData::NoNumber ? FixtureVarData::Unnumbered
                                                               : FixtureVarData::NumberedFixture;
        return true;
    }
    // For a Basic control at start address 509 the start is 508: green at 508 + 3 = 511 is still
    // shown, while blue at 512 is not.
    const ChannelPlace place = placeOf(m_modeKind, key);
    // A channel outside the universe (a damaged show) has no value to show.
    if (place.offset < 0 || !inUniverse(int64_t(r.start) + place.offset, place.wide))
        return false;
    showValue(readValue(int64_t(r.start) + place.offset, place.wide), place.wide ? 65535u : 255u, value);
    return true;
}

// The name does not depend on the buffer or the display mode, so it is left out.
void ColourControlsLiveDataSet::refreshValues()
{
    for (FieldKey key : fields())
        if (key != NameField)
            notifyFieldChanged(key);
}

// Resolves the row indexes to ids before running the command, so a rebuild of m_rows during the
// deletion cannot shift them. A control selected twice just sets the same bit again, and one
// command covers the controls and the global row together.
void ColourControlsLiveDataSet::deleteRows(const QList<RowKey>& rows)
{
    Pylon::bitvector controls = idSetFor(COLOUR_CONTROL_ARRAY_ID);
    bool global = false;
    for (const RowKey& key : rows) {
        const int32_t index = rowIndexOf(key);
        if (index < 0 || index >= m_rows.size())
            continue;
        if (m_rows.at(index).id == -1)
            global = true;
        else
            markId(controls, m_rows.at(index).id);
    }
    if (global || controls.count() != 0)
        ArchiveCommands::execute(new DeleteColourControlsCommand(controls, global));
}

}  // namespace RemoteControl
