/*
 * Shows what arrives on one protocol and universe for light controls that share a layout.
 * T6PlusModeRecord identifies such a layout and can be compared and ordered; T6PlusLiveDataSet
 * takes one to fix its columns and pick its controls. SegmentControlLiveDataSet works out its
 * columns from the positions it finds in rebuildRows. In both, a change to the colour controls
 * rebuilds the rows, while the other notices just mark the data as changed.
 */
#pragma once
// The Live Values views added per kind of multi-channel light control in use: one per
// fixture DMX mode layout and pixel flip, one per Hybrid or Pixel Map segment count and
// pixel flip.

#include "remote_control/live_data_sets.h"

#include "show_objects/fixture_library/fixture_type_key.h"

#include <QString>
#include <QVector>

#include <map>
#include <set>

class FixtureLibrary;

namespace ShowObjects {
class ColourControl;
}

namespace RemoteControl {

// The layout of one fixture DMX mode as a control uses it.
struct T6PlusModeRecord {
    // Holds the control's mode value, which is matched against the value field of the type's
    // modes; it is not a position in their list.
    uint8_t dmxModeIndex = 0;
    FixtureTypeKey fixtureType;
    // Indexed by layer number; filled for segmented modes only.
    QVector<uint64_t> layerPixelCounts;
    // Neither comparison reads this flag, so test it before relying on a match.
    bool valid = false;

    static T6PlusModeRecord forControl(const ShowObjects::ColourControl& control, const FixtureLibrary& library);
    bool operator==(const T6PlusModeRecord& o) const
    {
        return fixtureType == o.fixtureType && dmxModeIndex == o.dmxModeIndex && layerPixelCounts == o.layerPixelCounts;
    }
    bool operator<(const T6PlusModeRecord& o) const;
};

class T6PlusLiveDataSet : public LiveDataSet {
public:
    T6PlusLiveDataSet(const T6PlusModeRecord& record, bool pixelFlip, int32_t protocol, int32_t universe,
                      const FixtureLibrary& library);

    void getFieldSpecs(QList<FieldSpec>& specs) const override;
    uint32_t getNumColumns() const override { return uint32_t(m_columns.size()); }
    bool getFieldName(FieldKey key, QString& name, unsigned level) const override;
    uint32_t getNumRows() const override { return uint32_t(m_rows.size()); }
    bool getData(uint32_t row, FieldKey key, Variant& value) const override;

    // getData looks the target up anew for each Name cell, so a changed name shows without a
    // rebuild.
    void onFixtureDirectoryChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onFixturesChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onGroupsChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onColourControlsChanged() override { rebuildRows(); }
    void refreshValues() override { notifyDataChanged(DATA_CHANGED); }
    void deleteRows(const QList<RowKey>& rows) override;
    void rebuildRows() override;

private:
    struct Column {
        QString name;
        bool wide = false;
        // Counted in channels from the control's first one; getData adds it to Row::start.
        int32_t offset = 0;
    };
    struct Row {
        int32_t id = -1;
        int32_t start = 0;  // the start address minus 1
    };
    T6PlusModeRecord m_record;
    bool m_pixelFlip;
    QVector<Column> m_columns;
    QVector<Row> m_rows;
    // Held by reference and used in each rebuild, so the library must outlive the table.
    const FixtureLibrary& m_library;
};

class SegmentControlLiveDataSet : public LiveDataSet {
public:
    enum ChannelKind : uint8_t { NameChannel = 0, IntensityChannel = 1, SwitchChannel = 2, Red = 3, Green = 4, Blue = 5 };
    // Bits 0 to 7 hold the kind, 8 to 23 the 0-based segment and bit 24 the flip flag: blue of
    // segment index 2, flipped, is 0x1000205. KeyOrder and getFieldName take the key apart again,
    // so all three must change together.
    static FieldKey columnKey(uint8_t kind, uint16_t segment, bool descending)
    {
        return (descending ? 1u << 24 : 0u) | (uint32_t(segment) << 8) | kind;
    }

    SegmentControlLiveDataSet(uint8_t modeKind, uint32_t segmentCount, bool pixelFlip, int32_t protocol,
                              int32_t universe, const FixtureLibrary& library);

    void getFieldSpecs(QList<FieldSpec>& specs) const override;
    uint32_t getNumColumns() const override { return uint32_t(m_columnKeys.size()); }
    bool getFieldName(FieldKey key, QString& name, unsigned level) const override;
    uint32_t getNumRows() const override { return uint32_t(m_rows.size()); }
    bool getData(uint32_t row, FieldKey key, Variant& value) const override;

    void onFixtureDirectoryChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onFixturesChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onGroupsChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onColourControlsChanged() override { rebuildRows(); }
    void refreshValues() override { notifyDataChanged(DATA_CHANGED); }
    void deleteRows(const QList<RowKey>& rows) override;
    void rebuildRows() override;

    // Where each column of a row lies in the monitored universe (0-based).
    const std::map<FieldKey, uint16_t>& positions(uint32_t row) const { return m_rows.at(int(row)).positions; }

private:
    struct KeyOrder {
        bool operator()(FieldKey a, FieldKey b) const;
    };
    struct Row {
        int32_t id = -1;
        // Holds just the channels this control has in the monitored universe; Name is not among
        // them.
        std::map<FieldKey, uint16_t> positions;
    };
    uint8_t m_modeKind;
    uint32_t m_segmentCount;
    bool m_pixelFlip;
    // The order of this set is the order in which getFieldSpecs lists the columns.
    std::set<FieldKey, KeyOrder> m_columnKeys;
    QVector<Row> m_rows;
    const FixtureLibrary& m_library;
};

}  // namespace RemoteControl
