/*
 * Feeds two tables of motion controls: a short list with addresses, and a configuration table with
 * a heading row and three axis rows per control. Both read the objects from the archive on request
 * and write edits back as commands. The project's protocol decides whether the K2 or the DMX
 * columns appear. Positions are stored in pixels and pass through a PositionUnitScale, multiplied
 * for display and divided on entry, so getData and setData must keep using the same factor.
 */
#include "remote_control/motion_controls_data_sets.h"

#include "remote_control/control_rows.h"
#include "remote_control/motion_control_edit_command.h"
#include "remote_control/remote_control_cells.h"
#include "remote_control/target_sort_key.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/motion_control_commands.h"

#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

#include <cmath>

namespace RemoteControl {

using namespace ShowObjects;

namespace {

// The inch factor of the program's other unit displays.
constexpr double kInchesPerMillimetre = 0.0393700787;
// Millimetres per pixel, used where the project is missing or its pitch is unusable.
constexpr double kDefaultPitch = 5.21;

QString degrees()
{
    return QStringLiteral("\u00B0");
}

// Indexed by part - 1, in the same order as the axes of a control; the leading spaces indent the
// axis rows under their heading row.
const char* const kAxisNames[] = {"    X Position", "    Y Position", "    Rotation"};

}  // namespace

// The factor says how many display units one pixel makes. With a pitch of 5.21, 100 pixels are 521
// mm, or 0.521 m with unit 4. Units not listed, 1 among them, show plain pixels and ignore the
// pitch.
PositionUnitScale PositionUnitScale::of(uint32_t unit, double pitch)
{
    // A damaged or missing pitch would divide by 0 on entry.
    if (!std::isfinite(pitch) || pitch <= 0)
        pitch = kDefaultPitch;
    switch (unit) {
    case 0: return {pitch, QStringLiteral("mm")};
    case 2: return {kInchesPerMillimetre * pitch, QStringLiteral("\"")};
    case 3: return {kInchesPerMillimetre / 12.0 * pitch, QStringLiteral("'")};
    case 4: return {pitch / 1000.0, QStringLiteral("m")};
    default: return {1.0, QStringLiteral("px")};
    }
}

// Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2. Infinity and NaN give 0,
// because converting them to an integer is undefined.
int64_t roundHalfUp(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int64_t(std::floor(value + 0.5));
}

// Reads just the protocol, with -1 standing for a missing project; the rows are filled by the
// constructors of the two tables.
MotionControlsDataSetBase::MotionControlsDataSetBase()
{
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    m_protocol = project ? int32_t(project->motionControl.protocol) : -1;
}

bool MotionControlsDataSetBase::getRowKey(uint32_t row, RowKey& key) const
{
    setIndexRowKey(row, key);
    return true;
}

bool MotionControlsDataSetBase::isK2() const
{
    return m_protocol == int32_t(Control::K2);
}

void MotionControlsDataSetBase::onProjectPropertiesChanged()
{
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    const int32_t protocol = project ? int32_t(project->motionControl.protocol) : -1;
    // The columns differ only between K2 and everything else, so a change between two other
    // protocols needs no reset. isK2() still answers for the old protocol here, which is why this
    // comes before the assignment; the notification comes after it because getFieldSpecs reads the
    // new one.
    const bool fieldsChange = protocol != m_protocol && (protocol == int32_t(Control::K2) || isK2());
    m_protocol = protocol;
    if (fieldsChange)
        notifyDataChanged(FIELDS_RESET);
}

// Gathers control ids in a set, so a control reached through several selected rows is removed
// once. Keys that name no current row are skipped, and no command runs when nothing is left.
void MotionControlsDataSetBase::deleteRows(const QList<RowKey>& rows)
{
    Pylon::bitvector controls = idSetFor(MOTION_CONTROL_ARRAY_ID);
    for (const RowKey& key : rows) {
        const int32_t index = rowIndexOf(key);
        if (index >= 0 && index < m_rows.size())
            markId(controls, controlOfCode(m_rows.at(index)));
    }
    if (controls.count() != 0)
        ArchiveCommands::execute(new DeleteMotionControlsCommand(std::make_unique<MotionControlRemoval>(controls)));
}

MotionControlsDataSet::MotionControlsDataSet()
{
    rebuildRows();
}

void MotionControlsDataSet::rebuildRows()
{
    m_rows.clear();
    Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (it.next())
        m_rows.append(int32_t(it.current()->objectId()));
    notifyDataChanged(ROWS_CHANGED);
}

int32_t MotionControlsDataSet::controlIdAt(uint32_t row) const
{
    return row < uint32_t(m_rows.size()) ? m_rows.at(int(row)) : -1;
}

// Address and Construct are two columns over the same stored number; the protocol decides which
// one is offered. Under K2 there is no last used channel to show.
void MotionControlsDataSet::getFieldSpecs(QList<FieldSpec>& specs) const
{
    constexpr uint32_t editable = FieldSpec::MULTI_ROW | FieldSpec::SORTABLE;
    constexpr uint32_t readOnly = editable | FieldSpec::READ_ONLY;
    if (isK2())
        specs = {{Name, readOnly, -1, 250}, {Construct, editable, -1, 100}};
    else
        specs = {{Name, readOnly, -1, 250}, {Address, editable, -1, 100}, {LastUsed, readOnly, -1, 100}};
}

bool MotionControlsDataSet::getFieldName(FieldKey key, QString& name, unsigned) const
{
    static const char* const names[] = {"Name", "Address", "Last Used", "Construct"};
    if (key > Construct)
        return false;
    name = QString::fromLatin1(names[key]);
    return true;
}

bool MotionControlsDataSet::getData(uint32_t row, FieldKey key, Variant& value) const
{
    // The object is fetched anew for each cell, so a control deleted since the last rebuild yields
    // no value instead of stale data.
    const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, controlIdAt(row));
    if (!control)
        return false;
    switch (key) {
    case Name: {
        const TargetSortKey target = targetSortKey(*control);
        auto* cell = ensureVarData<FixtureVarData>(value);
        cell->number = target.number;
        cell->name = target.name;
        cell->kind = target.number == FixtureVarData::NoNumber ? FixtureVarData::Unnumbered
                                                               : FixtureVarData::NumberedFixture;
        return true;
    }
    case Address:
    case Construct:
        ensureVarData<UIntVarData>(value)->value = control->address;
        return true;
    case LastUsed:
        // Three axes with two channels each take six channels: a control at address 1 ends at 6.
        // The sum is made in 32 bits, so an address near 65535 does not wrap.
        ensureVarData<IntVarData>(value)->value = int32_t(control->address) + 5;
        return true;
    default:
        return false;
    }
}

// Handles each cell on its own: an entry of the wrong type, a zero, or a field that cannot be
// edited is passed over while the rest still apply. The result is true even then. Address and
// Construct change through different commands although getData reads both from the same member.
bool MotionControlsDataSet::setData(const EditBatch& batch)
{
    for (const RowEdit& row : batch) {
        const int32_t id = controlIdAt(row.row);
        if (id < 0)
            continue;
        for (const CellEdit& cell : row.cells) {
            const auto* number = cell.value.as<UIntVarData>();
            if (!number || number->value == 0 || (cell.field != Address && cell.field != Construct))
                continue;
            // An entry the 16-bit field cannot hold is refused, never cut.
            if (number->value > 0xFFFF)
                continue;
            const uint16_t v = uint16_t(number->value);
            if (cell.field == Address)
                ArchiveCommands::execute(new SetMotionControlStartAddressCommand(uint32_t(id), v));
            else
                ArchiveCommands::execute(new EditMotionControlCommand<uint16_t>(
                    QObject::tr("Set Motion Control Construct"), uint32_t(id),
                    [](MotionControl& c) -> uint16_t& { return c.address; }, v));
        }
    }
    return true;
}

MotionControlsConfigureDataSet::MotionControlsConfigureDataSet()
{
    rebuildRows();
}

// Packs the control id and the part into one number, id * 4 + part, where part 0 is the heading
// row and 1 to 3 are X, Y and Rotation. Control 7 gets the codes 28 to 31; code 30 leads back to
// control 30 / 4 = 7 and part 30 % 4 = 2, the Y axis. getData and setData unpack it the same way,
// so the factor 4 must change everywhere together.
void MotionControlsConfigureDataSet::rebuildRows()
{
    m_rows.clear();
    Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (it.next()) {
        const int32_t id = int32_t(it.current()->objectId());
        for (int32_t part = 0; part < 4; ++part)
            m_rows.append(id * 4 + part);
    }
    notifyDataChanged(ROWS_CHANGED);
}

void MotionControlsConfigureDataSet::setPositionUnits(uint32_t units)
{
    m_units = units;
    // The row codes do not depend on the unit; the rebuild serves to notify the views, so that
    // they read the converted values again.
    rebuildRows();
}

// These two columns come from the control's raw value and position calls; the others show stored
// settings and need no periodic refresh.
void MotionControlsConfigureDataSet::refreshValues()
{
    notifyFieldChanged(Value);
    notifyFieldChanged(Position);
}

// K2 controls are shown in millimetres whatever unit is selected. A missing project falls back to
// the default pitch here, and a bad stored pitch is replaced inside PositionUnitScale::of.
PositionUnitScale MotionControlsConfigureDataSet::scaleFor(bool k2) const
{
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    return PositionUnitScale::of(k2 ? 0u : m_units, project ? project->dotPitch : kDefaultPitch);
}

void MotionControlsConfigureDataSet::getFieldSpecs(QList<FieldSpec>& specs) const
{
    constexpr uint32_t readOnly = FieldSpec::READ_ONLY | FieldSpec::SORTABLE;
    constexpr uint32_t editable = FieldSpec::SORTABLE;
    auto spec = [&](FieldKey key) {
        // The comparison relies on the key order: Name, Value, Position and Address come first and
        // cannot be edited. A new key placed before Address would become read-only as well.
        const bool ro = key <= Address || key == Construct;
        return FieldSpec{key, ro ? readOnly : editable, -1, 100};
    };
    const QList<FieldKey> keys = isK2() ? QList<FieldKey>{Name, Construct, Axis, Value, Offset, Position}
                                        : QList<FieldKey>{Name, Address, Value, MinValue, MinPosition, MaxValue,
                                                          MaxPosition, Position};
    specs.clear();
    for (FieldKey key : keys)
        specs.append(spec(key));
}

bool MotionControlsConfigureDataSet::getFieldName(FieldKey key, QString& name, unsigned) const
{
    // Listed in key order, not in the order in which the columns appear.
    static const char* const names[] = {"Name",          "Value",      "Position",      "Address",
                                        "Min. Value",    "Min. Position", "Max. Value", "Max. Position",
                                        "Construct",     "Axis",       "Offset"};
    if (key > Offset)
        return false;
    name = QString::fromLatin1(names[key]);
    return true;
}

bool MotionControlsConfigureDataSet::getData(uint32_t row, FieldKey key, Variant& value) const
{
    if (row >= uint32_t(m_rows.size()))
        return false;
    const int32_t code = m_rows.at(int(row));
    const int32_t part = code % 4;
    const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, code / 4);
    if (!control)
        return false;
    if (key == Name) {
        QString text;
        if (part == 0) {
            const TargetSortKey target = targetSortKey(*control);
            text = target.number == FixtureVarData::NoNumber ? target.name
                                                             : QString::number(target.number) + QStringLiteral(": ") + target.name;
        } else {
            text = QString::fromLatin1(kAxisNames[part - 1]);
        }
        ensureVarData<StringVarData>(value)->text = text;
        return true;
    }
    // A heading row has nothing but a name, and part - 1 below would give axis -1 for it.
    if (part == 0)
        return false;
    const int axis = part - 1;
    const bool rotation = axis == MotionControl::Rotation;
    // Asks the control itself, while the choice of columns follows the project's protocol.
    const bool k2 = control->isK2();
    const PositionUnitScale scale = scaleFor(k2);
    // Rotation is in degrees and must not be scaled by the dot pitch or carry a length unit.
    const double f = rotation ? 1.0 : scale.factor;
    const QString suffix = rotation ? degrees() : scale.suffix;
    const MotionControl::DmxAxis& dmx = control->dmxAxes[size_t(axis)];
    const MotionControl::K2Axis& k2Axis = control->k2Axes[size_t(axis)];
    switch (key) {
    case Value:
        if (k2) {
            auto* cell = ensureVarData<DoubleVarData>(value);
            cell->value = control->rawK2Value(axis) * f;
            cell->precision = 2;
            cell->suffix = suffix;
        } else {
            ensureVarData<UIntVarData>(value)->value = control->rawDmxValue(axis);
        }
        return true;
    case Position:
        // Rounded to whole display units after scaling, so 33 pixels at a pitch of 5.21 mm read as
        // 172 mm.
        ensureVarData<StringVarData>(value)->text =
            QString::number(roundHalfUp(control->position(axis) * f)) + suffix;
        return true;
    case Address: {
        // Each axis takes two channels, so for a control at address 10 the Y axis shows 12-13.
        const int first = control->address + 2 * axis;
        ensureVarData<StringVarData>(value)->text = QStringLiteral("%1-%2").arg(first).arg(first + 1);
        return true;
    }
    case MinValue:
    case MaxValue:
        ensureVarData<UIntVarData>(value)->value = key == MinValue ? dmx.minValue : dmx.maxValue;
        return true;
    case MinPosition:
    case MaxPosition: {
        const int16_t stored = key == MinPosition ? dmx.minPosition : dmx.maxPosition;
        auto* cell = ensureVarData<IntVarData>(value);
        // Scaling can push a 16-bit position past 16 bits: 10000 pixels at a pitch of 5.21 are
        // 52100 mm, so the cell holds 32 bits.
        cell->value = int32_t(rotation ? stored : roundHalfUp(stored * f));
        cell->suffix = suffix;
        return true;
    }
    case Construct:
        ensureVarData<IntVarData>(value)->value = control->address;
        return true;
    case Axis: {
        auto* cell = ensureVarData<ComboBoxVarData>(value);
        cell->texts = QStringList{QStringLiteral("X"),  QStringLiteral("-X"), QStringLiteral("Y"),
                                  QStringLiteral("-Y"), QStringLiteral("Z"),  QStringLiteral("-Z")};
        cell->itemData.clear();
        // Each entry carries its enum value, which setData reads back instead of relying on the
        // text.
        for (int a = 0; a < 6; ++a)
            cell->itemData << QVariant::fromValue(MotionControl::Axis(a));
        // A stored axis outside 0 to 5 shows as no selection instead of indexing past the list.
        cell->currentIndex = k2Axis.axis >= 0 && k2Axis.axis < 6 ? k2Axis.axis : -1;
        return true;
    }
    case Offset: {
        auto* cell = ensureVarData<DoubleVarData>(value);
        cell->value = double(k2Axis.offset) * f;
        cell->precision = 2;
        cell->suffix = suffix;
        return true;
    }
    default:
        return false;
    }
}

// Runs one command per accepted cell and reverses the scaling that getData applied. A refused
// entry leaves just the switch, so the remaining cells and rows are still handled. The text tables
// are indexed by axis, in the order X, Y, Rotation.
bool MotionControlsConfigureDataSet::setData(const EditBatch& batch)
{
    static const char* const minValueTexts[] = {"Set Motion Control X Min Value", "Set Motion Control Y Min Value",
                                                "Set Motion Control Rotation Min Value"};
    static const char* const maxValueTexts[] = {"Set Motion Control X Max Value", "Set Motion Control Y Max Value",
                                                "Set Motion Control Rotation Max Value"};
    static const char* const minPositionTexts[] = {"Set Motion Control X Min Position",
                                                   "Set Motion Control Y Min Position",
                                                   "Set Motion Control Rotation Min Position"};
    static const char* const maxPositionTexts[] = {"Set Motion Control X Max Position",
                                                   "Set Motion Control Y Max Position",
                                                   "Set Motion Control Rotation Max Position"};
    static const char* const axisTexts[] = {"Set Motion Control X Axis", "Set Motion Control Y Axis",
                                            "Set Motion Control Rotation Axis"};
    static const char* const offsetTexts[] = {"Set Motion Control X Offset", "Set Motion Control Y Offset",
                                              "Set Motion Control Rotation Offset"};
    // Looks the command names up at run time in the "QObject" context, since the text is picked
    // from a table and not given as a literal.
    auto text = [](const char* source) { return QCoreApplication::translate("QObject", source); };

    for (const RowEdit& row : batch) {
        if (row.row >= uint32_t(m_rows.size()))
            continue;
        const int32_t code = m_rows.at(int(row.row));
        const int32_t part = code % 4;
        const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, code / 4);
        if (part == 0 || !control)
            continue;
        const size_t axis = size_t(part - 1);
        const bool rotation = axis == size_t(MotionControl::Rotation);
        // The same factor as in getData. It is positive because PositionUnitScale::of replaces an
        // unusable pitch, so the divisions below do not meet a zero from there.
        const double f = rotation ? 1.0 : scaleFor(control->isK2()).factor;
        const uint32_t id = uint32_t(code / 4);
        for (const CellEdit& cell : row.cells) {
            switch (cell.field) {
            case MinValue:
            case MaxValue: {
                const auto* v = cell.value.as<UIntVarData>();
                if (!v || v->value > 0xFFFF)
                    break;
                const bool min = cell.field == MinValue;
                // The accessor captures axis and min by value, because the command keeps it for
                // undo and redo long after this loop has ended.
                ArchiveCommands::execute(new EditMotionControlCommand<uint16_t>(
                    text(min ? minValueTexts[axis] : maxValueTexts[axis]), id,
                    [axis, min](MotionControl& c) -> uint16_t& {
                        return min ? c.dmxAxes[axis].minValue : c.dmxAxes[axis].maxValue;
                    },
                    uint16_t(v->value)));
                break;
            }
            case MinPosition:
            case MaxPosition: {
                const auto* v = cell.value.as<IntVarData>();
                if (!v)
                    break;
                // Converts the entry back to pixels: 521 mm at a pitch of 5.21 is stored as 100.
                // An entry of 300000 mm would be about 57582 pixels, beyond the limit of 32767,
                // and is refused.
                const int64_t stored = rotation ? v->value : roundHalfUp(v->value / f);
                // Positions are 16-bit; anything outside is refused, never wrapped.
                if (stored < INT16_MIN || stored > INT16_MAX)
                    break;
                const bool min = cell.field == MinPosition;
                ArchiveCommands::execute(new EditMotionControlCommand<int16_t>(
                    text(min ? minPositionTexts[axis] : maxPositionTexts[axis]), id,
                    [axis, min](MotionControl& c) -> int16_t& {
                        return min ? c.dmxAxes[axis].minPosition : c.dmxAxes[axis].maxPosition;
                    },
                    int16_t(stored)));
                break;
            }
            case Axis: {
                const auto* v = cell.value.as<ComboBoxVarData>();
                // An index of -1, which getData gives for an unknown stored axis, is refused, so
                // passing such a cell back unchanged does not overwrite the stored number.
                if (!v || v->currentIndex < 0 || v->currentIndex >= v->texts.size())
                    break;
                const QVariant data = v->currentIndex < v->itemData.size() ? v->itemData.at(v->currentIndex) : QVariant();
                // The type is checked before the value is taken; an entry without a
                // MotionControl::Axis in its data is stored as 0.
                const int32_t a = data.userType() == qMetaTypeId<MotionControl::Axis>()
                    ? int32_t(data.value<MotionControl::Axis>())
                    : 0;
                ArchiveCommands::execute(new EditMotionControlCommand<int32_t>(
                    text(axisTexts[axis]), id, [axis](MotionControl& c) -> int32_t& { return c.k2Axes[axis].axis; },
                    a));
                break;
            }
            case Offset: {
                const auto* v = cell.value.as<DoubleVarData>();
                // NaN and infinity are refused before they can reach the stored offset and,
                // through it, the cells computed from it.
                if (!v || !std::isfinite(v->value))
                    break;
                // Offsets keep their fraction, unlike the positions above: 13.025 mm at a pitch of
                // 5.21 is stored as 2.5.
                const float stored = float(rotation ? v->value : v->value / f);
                ArchiveCommands::execute(new EditMotionControlCommand<float>(
                    text(offsetTexts[axis]), id, [axis](MotionControl& c) -> float& { return c.k2Axes[axis].offset; },
                    stored));
                break;
            }
            default:
                return false;
            }
        }
    }
    return true;
}

}  // namespace RemoteControl
