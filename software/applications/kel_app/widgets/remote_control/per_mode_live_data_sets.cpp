/*
 * Builds two kinds of read-only table of incoming channel values, with one row per matching light
 * control in one protocol and universe. rebuildRows scans the archive's colour controls and stores
 * ids and channel positions; getData then reads the value at the stored position, so new input
 * needs no new scan. The T6 Plus table fixes its columns in the constructor and lists the controls
 * whose mode record equals its own. The segment table derives its columns on each rebuild, since a
 * control that spans universes shows only the segments lying in the monitored one. Neither has
 * rows until rebuildRows runs.
 */
#include "remote_control/per_mode_live_data_sets.h"

#include "remote_control/control_rows.h"
#include "remote_control/remote_control_cells.h"
#include "remote_control/target_sort_key.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_control_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/colour_controls/control_targets.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <algorithm>

namespace RemoteControl {

using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;

namespace {

// Matches on the mode's value field, not its place in the list; the first match wins. The pointer
// leads into the template's own list, so it must not outlive the template.
const DmxMode* findMode(const FixtureTemplate& type, uint8_t value)
{
    for (const DmxMode& m : type.dmxModes.modes)
        if (m.value == value)
            return &m;
    return nullptr;
}

// The Name cell of the per-mode views: every target sorts as a fixture there.
bool nameCell(int32_t controlId, Variant& value)
{
    const auto control = Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, controlId);
    if (!control)
        return false;
    const TargetSortKey target = targetSortKey(*control);
    // The cell may still hold an earlier target, so number, name and kind are all overwritten.
    auto* cell = ensureVarData<FixtureVarData>(value);
    cell->number = target.number;
    cell->name = target.name;
    // With this kind on both sides FixtureVarData::compare looks at the numbers alone, so equal
    // numbers tie whatever the names.
    cell->kind = FixtureVarData::NumberedFixture;
    return true;
}

// Works on either table's rows, which need only size(), at() and an id. Keys that map to no
// current row are skipped, and a control selected twice is marked once.
template <typename Rows>
void deleteControlsOf(const Rows& rows, const QList<RowKey>& keys)
{
    Pylon::bitvector controls = idSetFor(COLOUR_CONTROL_ARRAY_ID);
    for (const RowKey& key : keys) {
        const int32_t index = rowIndexOf(key);
        if (index >= 0 && index < rows.size())
            markId(controls, rows.at(index).id);
    }
    // One command covers the whole selection, and none is issued when nothing was marked. The ids
    // are collected first, so a rebuild of the rows during the deletion cannot shift the indexes.
    if (controls.count() != 0)
        ArchiveCommands::execute(new DeleteColourControlsCommand(controls, false));
}

}  // namespace

// ---- T6 Plus ---------------------------------------------------------------------------

T6PlusModeRecord T6PlusModeRecord::forControl(const ColourControl& control, const FixtureLibrary& library)
{
    // The record turns valid only at the very end, so each early return hands back one that
    // callers must reject, even if its type and mode are already filled in.
    T6PlusModeRecord record;
    if (control.modeKind != Modes::FixtureDmxMode)
        return record;
    const Pylon::bitvector fixtures = control.controlledFixtures();
    // One fixture stands for the whole control: its type decides the layout.
    const uint64_t first = fixtures.findFromWord(0);
    if (first == Pylon::bitvector::none)
        return record;
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, int64_t(first));
    if (!fixture)
        return record;
    record.dmxModeIndex = control.dmxModeValue;
    record.fixtureType = fixture->fixTypeKey;
    const FixtureTemplate* type = library.findTemplate(record.fixtureType);
    const DmxMode* mode = type ? findMode(*type, control.dmxModeValue) : nullptr;
    if (!mode)
        return record;
    // Other modes keep the list empty, and the T6 Plus table then adds no layer columns.
    if (mode->isSegmented())
        record.layerPixelCounts = ControlTargetLayout::forControl(control, library).pixelCounts;
    record.valid = true;
    return record;
}

bool T6PlusModeRecord::operator<(const T6PlusModeRecord& o) const
{
    if (fixtureType != o.fixtureType)
        return fixtureType < o.fixtureType;
    // The first layer whose pixel count differs decides before the mode does: for one type, counts
    // {4, 10} with mode 5 come before {4, 12} with mode 1.
    if (layerPixelCounts.size() == o.layerPixelCounts.size() && layerPixelCounts != o.layerPixelCounts) {
        for (int i = 0; i < layerPixelCounts.size(); ++i)
            if (layerPixelCounts.at(i) != o.layerPixelCounts.at(i))
                return layerPixelCounts.at(i) < o.layerPixelCounts.at(i);
    }
    return dmxModeIndex < o.dmxModeIndex;
}

T6PlusLiveDataSet::T6PlusLiveDataSet(const T6PlusModeRecord& record, bool pixelFlip, int32_t protocol, int32_t universe,
                                     const FixtureLibrary& library)
    : LiveDataSet(protocol, universe), m_record(record), m_pixelFlip(pixelFlip), m_library(library)
{
    // A column's index is its field key, so Name must stay first: getData treats key 0 as the
    // name. It is also the sole column when the library lacks the type or mode.
    m_columns.append(Column{QStringLiteral("Name"), false, 0});
    const FixtureTemplate* type = library.findTemplate(record.fixtureType);
    const DmxMode* mode = type ? findMode(*type, record.dmxModeIndex) : nullptr;
    if (!mode)
        return;
    // Runs on through the mode's own channels and then the layers, so each column's offset counts
    // from the control's start address.
    int32_t offset = 0;
    for (const DmxChannel& channel : mode->channels) {
        m_columns.append(Column{channel.name, channel.bitDepth == DmxChannel::BitDepth_16, offset});
        offset += channel.width();
    }
    for (const auto& [layer, group] : mode->layerChannels) {
        // The record has no pixel count for this layer. Stopping instead of skipping relies on the
        // layers coming in ascending order.
        if (layer >= record.layerPixelCounts.size())
            break;
        int width = 0;
        for (const DmxChannel& channel : group)
            width += channel.width();
        // The count has 64 bits but is passed on in 32, so it is capped first; a bare cast would
        // turn 4294967296 into 0.
        const uint64_t pixels = std::min<uint64_t>(record.layerPixelCounts.at(layer), UINT32_MAX);
        const std::optional<uint32_t> channels = mode->layerChannelCount(layer, uint32_t(pixels));
        if (!channels || width == 0)
            continue;
        // A damaged type cannot make the table grow past one universe of columns.
        const int repeats = int(std::min<uint32_t>(*channels / uint32_t(width), 512));
        for (int step = 0; step < repeats; ++step) {
            // Pixel flip changes just the number in the heading while the offset still climbs:
            // three repeats are titled 3, 2, 1 instead of 1, 2, 3.
            const int repeat = pixelFlip ? repeats - step : step + 1;
            for (const DmxChannel& channel : group) {
                m_columns.append(Column{QStringLiteral("%1 %2").arg(repeat).arg(channel.name),
                                        channel.bitDepth == DmxChannel::BitDepth_16, offset});
                offset += channel.width();
            }
        }
    }
}

void T6PlusLiveDataSet::getFieldSpecs(QList<FieldSpec>& specs) const
{
    specs.clear();
    for (int i = 0; i < m_columns.size(); ++i)
        specs.append(FieldSpec{FieldKey(i), FieldSpec::READ_ONLY, -1, 100});
}

bool T6PlusLiveDataSet::getFieldName(FieldKey key, QString& name, unsigned) const
{
    if (key >= uint32_t(m_columns.size()))
        return false;
    name = m_columns.at(int(key)).name;
    return true;
}

void T6PlusLiveDataSet::rebuildRows()
{
    const int before = m_rows.size();
    m_rows.clear();
    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next()) {
        const ColourControl& c = *it.current();
        // These field tests come before forControl, which has to look up the fixture and its type.
        if (c.modeKind != Modes::FixtureDmxMode || c.pixelFlip != m_pixelFlip || c.inputProtocol != protocol()
            || int32_t(c.inputUniverse) != universe())
            continue;
        const T6PlusModeRecord record = T6PlusModeRecord::forControl(c, m_library);
        if (record.valid && record == m_record)
            m_rows.append(Row{int32_t(c.objectId()), int32_t(c.startAddress) - 1});
    }
    notifyDataChanged(before == m_rows.size() ? DATA_CHANGED : ROWS_CHANGED);
}

bool T6PlusLiveDataSet::getData(uint32_t row, FieldKey key, Variant& value) const
{
    if (row >= uint32_t(m_rows.size()))
        return false;
    const Row& r = m_rows.at(int(row));
    if (key == 0)
        return nameCell(r.id, value);
    if (key >= uint32_t(m_columns.size()))
        return false;
    const Column& column = m_columns.at(int(key));
    // A control that starts late in the universe can have channels past its end, and those cells
    // get no value. The sum is made in 64 bits so that it cannot overflow.
    if (!inUniverse(int64_t(r.start) + column.offset, column.wide))
        return false;
    showValue(readValue(int64_t(r.start) + column.offset, column.wide), column.wide ? 65535u : 255u, value);
    return true;
}

void T6PlusLiveDataSet::deleteRows(const QList<RowKey>& rows)
{
    deleteControlsOf(m_rows, rows);
}

// ---- Hybrid and Pixel Map --------------------------------------------------------------

bool SegmentControlLiveDataSet::KeyOrder::operator()(FieldKey a, FieldKey b) const
{
    // Flipped columns run from the highest segment down, yet red, green and blue keep their order
    // inside each: 3 Red, 3 Green, 3 Blue, 2 Red and so on. In all other cases the plain
    // comparison puts Name, Intensity and T6 Switch first, as their keys carry neither the flag
    // nor a segment.
    const bool descendingA = (a >> 24) & 1;
    const bool descendingB = (b >> 24) & 1;
    if (descendingA && descendingB) {
        const uint32_t segmentA = (a >> 8) & 0xFFFF;
        const uint32_t segmentB = (b >> 8) & 0xFFFF;
        if (segmentA != segmentB)
            return segmentA > segmentB;
        return (a & 0xFF) < (b & 0xFF);
    }
    return a < b;
}

SegmentControlLiveDataSet::SegmentControlLiveDataSet(uint8_t modeKind, uint32_t segmentCount, bool pixelFlip,
                                                     int32_t protocol, int32_t universe, const FixtureLibrary& library)
    : LiveDataSet(protocol, universe), m_modeKind(modeKind), m_segmentCount(segmentCount), m_pixelFlip(pixelFlip),
      m_library(library)
{
}

void SegmentControlLiveDataSet::getFieldSpecs(QList<FieldSpec>& specs) const
{
    specs.clear();
    for (FieldKey key : m_columnKeys)
        specs.append(FieldSpec{key, FieldSpec::READ_ONLY, -1, 100});
}

bool SegmentControlLiveDataSet::getFieldName(FieldKey key, QString& name, unsigned) const
{
    const uint32_t segment = ((key >> 8) & 0xFFFF) + 1;
    switch (key & 0xFF) {
    case NameChannel: name = QStringLiteral("Name"); break;
    case IntensityChannel: name = QStringLiteral("Intensity"); break;
    case SwitchChannel: name = QStringLiteral("T6 Switch"); break;
    case Red: name = QStringLiteral("Segment %1 Red").arg(segment); break;
    case Green: name = QStringLiteral("Segment %1 Green").arg(segment); break;
    default: name = QStringLiteral("Segment %1 Blue").arg(segment); break;
    }
    return true;
}

void SegmentControlLiveDataSet::rebuildRows()
{
    m_columnKeys.clear();
    m_columnKeys.insert(columnKey(NameChannel, 0, false));
    m_rows.clear();
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    const bool keepSegmentsWhole = project && project->dmxUniverseBoundaryBehaviour == 1;
    // 510 is the largest multiple of 3 within 512, so whole red, green and blue groups fill it
    // exactly.
    const int64_t perUniverse = keepSegmentsWhole ? 510 : 512;
    const int64_t monitored = universe();
    const int64_t S = m_segmentCount;
    const int64_t J = m_pixelFlip ? -1 : 1;
    // In C++ -1 % 3 is -1; this gives 2, so the result is 0, 1 or 2 for negative input too.
    auto mod3 = [](int64_t v) { return ((v % 3) + 3) % 3; };

    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next()) {
        const ColourControl& c = *it.current();
        const int64_t u = c.inputUniverse;
        const int64_t a = c.startAddress;
        const int64_t F = c.footprint(&m_library);
        // The universe of the last channel. The 2 takes off one for the 1-based address and one to
        // land on the last channel, not behind it: universe 1, address 500 and 30 channels give
        // 1040 / 512 = 2.
        const int64_t last = (F + u * 512 + a - 2) / 512;
        if (c.modeKind != m_modeKind || int64_t(c.segmentCount()) != S || c.inputProtocol != protocol() || u > monitored
            || monitored > last || c.pixelFlip != m_pixelFlip || a < 1 || a > 512)
            continue;
        Row row;
        row.id = int32_t(c.objectId());
        int64_t I = 0;
        auto place = [&](uint8_t kind, int64_t position) {
            // Damaged shows can name segments or positions outside the control: no column.
            if (position < 0 || position > 511)
                return;
            const bool colour = kind >= Red;
            if (colour && (I < 0 || I >= S || I > 0xFFFF))
                return;
            const FieldKey key = columnKey(kind, colour ? uint16_t(I) : 0, colour && m_pixelFlip);
            row.positions[key] = uint16_t(position);
            m_columnKeys.insert(key);
        };
        // Channels from the start address to the end of the first universe: address 500 leaves 13.
        const int64_t G = 513 - a;
        int64_t O = 0;
        int64_t Q = 0;
        int64_t carry = 0;
        if (u == monitored) {
            I = m_pixelFlip ? S - 1 : 0;
            O = a - 1;
            if (m_modeKind == Modes::Hybrid) {
                place(IntensityChannel, O);
                place(SwitchChannel, O + 2);
                Q = O + 3;
            } else {
                Q = O;
            }
        } else {
            // N counts the control's channels in earlier universes, K the groups of three they
            // fill. A Pixel Map at address 500 whose segments may be split has N = 13 and K = 4,
            // so the next universe goes on at segment index 4.
            const int64_t N = (monitored - u - 1) * perUniverse + G - (keepSegmentsWhole ? G % 3 : 0);
            const int64_t K = N / 3;
            I = m_pixelFlip ? S - K - 1 : K;
            // The Hybrid's first three channels count as one group.
            if (m_modeKind == Modes::Hybrid)
                I += m_pixelFlip ? 1 : -1;
            // Channels still owed to a group cut by the boundary: N = 13 gives 12 - 13 + 3 = 2, so
            // green and blue come first. With whole segments N is a multiple of 3 and nothing is
            // owed.
            carry = mod3(3 * K - N + 3);
        }
        if (carry == 2) {
            place(Green, Q);
            ++Q;
        }
        if (carry == 1 || carry == 2) {
            place(Blue, Q);
            ++Q;
            I += J;
        }
        const int64_t end = u == monitored ? F + O : F - ((monitored - u - 1) * 512 + G);
        // With whole segments the loop stops before the odd channels at the end: from O = 499, 13
        // % 3 = 1 makes the limit 511, which leaves four full groups.
        const int64_t limit = std::min<int64_t>(512 - (keepSegmentsWhole ? (512 - O) % 3 : 0), end);
        for (; Q < limit; ++Q) {
            // Taking off O and carry makes the first channel after a cut group red. The Hybrid's
            // three leading channels are one full group and do not disturb this.
            const int64_t s = mod3(Q - carry - O);
            place(uint8_t(Red + s), Q);
            if (s == 2)
                I += J;
        }
        m_rows.append(std::move(row));
    }
    // A moved start address can bring other segments into this universe, so the columns are reset
    // along with the rows.
    notifyDataChanged(FIELDS_RESET | ROWS_CHANGED);
}

bool SegmentControlLiveDataSet::getData(uint32_t row, FieldKey key, Variant& value) const
{
    if (row >= uint32_t(m_rows.size()))
        return false;
    const Row& r = m_rows.at(int(row));
    if (key == columnKey(NameChannel, 0, false))
        return nameCell(r.id, value);
    // The columns are the union over all rows, so a row may lack this one, for instance when its
    // control starts at a higher address and fewer segments fit.
    const auto found = r.positions.find(key);
    if (found == r.positions.end())
        return false;
    // Intensity is the one value here that takes two channels, which is why rebuildRows puts T6
    // Switch at O + 2.
    const bool wide = (key & 0xFF) == IntensityChannel;
    showValue(readValue(found->second, wide), wide ? 65535u : 255u, value);
    return true;
}

void SegmentControlLiveDataSet::deleteRows(const QList<RowKey>& rows)
{
    deleteControlsOf(m_rows, rows);
}

}  // namespace RemoteControl
