#pragma once
// The Live Values tables: for one monitored input universe, the values each light control of
// one kind receives, raw or in percent. The values come from the page's own copy of the
// universe, taken from the video engine at each refresh.

#include "spreadsheet/data_set.h"

#include <QByteArray>
#include <QVector>

namespace RemoteControl {

class LiveDataSet : public DataSet {
public:
    enum DisplayMode : int32_t { Values = 0, Percent = 1 };

    LiveDataSet(int32_t protocol, int32_t universe) : m_protocol(protocol), m_universe(universe) {}

    bool getRowKey(uint32_t row, RowKey& key) const override;

    void setUniverse(int32_t protocol, int32_t universe);
    int32_t protocol() const { return m_protocol; }
    int32_t universe() const { return m_universe; }
    // The received bytes of the monitored universe, channel 1 first; empty while nothing is
    // received. Shorter data reads as 0 past its end.
    void setLiveBuffer(const QByteArray& data) { m_buffer = data; }
    const QByteArray& liveBuffer() const { return m_buffer; }
    void setDisplayMode(int32_t mode);
    int32_t displayMode() const { return m_displayMode; }

    virtual void onFixtureDirectoryChanged() {}
    virtual void onFixturesChanged() {}
    virtual void onGroupsChanged() {}
    virtual void onColourControlsChanged() {}
    virtual void onGlobalControlChanged() {}
    virtual void onProjectPropertiesChanged() {}
    virtual void refreshValues() = 0;
    virtual void deleteRows(const QList<RowKey>& rows) = 0;
    virtual void rebuildRows() = 0;

protected:
    // 8-bit or big-endian 16-bit value at a 0-based position; 0 past the received data.
    uint32_t readValue(int64_t position, bool wide) const;
    // Whether a channel (two for a 16-bit value) lies within the 512 of a universe.
    static bool inUniverse(int64_t position, bool wide) { return position >= 0 && position + (wide ? 1 : 0) <= 511; }
    // A received value v of full scale F, as a number or as percent.
    void showValue(uint32_t v, uint32_t fullScale, Variant& cell) const;

private:
    int32_t m_protocol;
    int32_t m_universe;
    QByteArray m_buffer;
    int32_t m_displayMode = Values;
};

// The Global, Intensity, RGB and Basic views.
class ColourControlsLiveDataSet : public LiveDataSet {
public:
    ColourControlsLiveDataSet(uint8_t modeKind, int32_t protocol, int32_t universe);

    uint8_t modeKind() const { return m_modeKind; }

    void getFieldSpecs(QList<FieldSpec>& specs) const override;
    uint32_t getNumColumns() const override;
    bool getFieldName(FieldKey key, QString& name, unsigned level) const override;
    uint32_t getNumRows() const override { return uint32_t(m_rows.size()); }
    bool getData(uint32_t row, FieldKey key, Variant& value) const override;

    void onFixtureDirectoryChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onFixturesChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onGroupsChanged() override { notifyDataChanged(DATA_CHANGED); }
    void onColourControlsChanged() override { rebuildRows(); }
    void onGlobalControlChanged() override { rebuildRows(); }
    void onProjectPropertiesChanged() override { rebuildRows(); }
    void refreshValues() override;
    void deleteRows(const QList<RowKey>& rows) override;
    void rebuildRows() override;

    int32_t controlIdAt(uint32_t row) const { return row < uint32_t(m_rows.size()) ? m_rows.at(int(row)).id : -1; }

private:
    QList<FieldKey> fields() const;

    struct Row {
        int32_t id = -1;
        int32_t start = 0;  // the start address minus 1; outside 0..511 only in a damaged show
    };
    uint8_t m_modeKind;
    QVector<Row> m_rows;
};

}  // namespace RemoteControl
