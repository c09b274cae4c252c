#pragma once

#include "spreadsheet/data_set.h"

#include <QList>

#include <cstdint>
#include <vector>

class AggregateAdapter;

// Consumer of the cache's notifications (the grid widget).
class DataCacheSubscriber {
public:
    static constexpr uint32_t ALL = 0xFFFFFFFFu;
    virtual ~DataCacheSubscriber() = default;
    virtual void fieldsChanged(const QList<FieldSpec> &fields) {}
    virtual void fieldSpecsUpdated(const QList<FieldSpec> &fields) {}
    virtual void rowCountChanged(uint32_t rowCount) = 0;
    // column and row may be ALL.
    virtual void cellsChanged(uint32_t column, uint32_t row) = 0;
};

// The last value read for every shown cell, with marks saying what must be read again,
// repainted or compared with a neighbour. Values are read lazily, at most once per change.
class DataCache : public DataSetSubscriber {
public:
    enum State : uint32_t {
        REPAINT = 1,
        REFETCH = 2,
        CHECK_ABOVE = 4,
        CHECK_BELOW = 8,
        DIFFERS_ABOVE = 16,
        DIFFERS_BELOW = 32,
        ALL_STATES = 63,
    };
    static constexpr uint32_t ALL = 0xFFFFFFFFu;

    // Cells are moved, never copied.
    struct Cell {
        Variant value;
        uint32_t state = ALL_STATES;
        Cell() = default;
        Cell(Cell &&) noexcept = default;
        Cell &operator=(Cell &&) noexcept = default;
        Cell(const Cell &) = delete;
        Cell &operator=(const Cell &) = delete;
    };

    DataCache(AggregateAdapter &source, DataCacheSubscriber &subscriber);

    void cellChanged(uint32_t field, uint32_t row) override;
    void fieldChanged(uint32_t field) override;
    void rowChanged(uint32_t row) override;
    void dataChanged(uint32_t flags) override;

    void setDataSet(DataSet *dataSet);
    // Makes keys the cached columns; keys receives the previous ones. Drops every value.
    void setColumns(QList<FieldKey> &keys);
    uint32_t getNumColumns() const { return static_cast<uint32_t>(columnKeys_.size()); }
    uint32_t getNumRows() const { return static_cast<uint32_t>(rowKeys_.size()); }
    const QList<FieldKey> &columnKeys() const { return columnKeys_; }
    uint32_t columnOf(FieldKey key) const;
    const RowKey &rowKey(uint32_t row) const { return rowKeys_.at(static_cast<int>(row)); }

    const Cell &getCell(uint32_t colIdx, uint32_t rowIdx, uint32_t clearMask);
    bool testState(uint32_t colIdx, uint32_t rowIdx, uint32_t mask) const;
    void clearState(uint32_t colIdx, uint32_t rowIdx, uint32_t bits);
    void markCells(uint32_t firstColumn, uint32_t endColumn, uint32_t firstRow, uint32_t endRow, uint32_t bits);
    void markColumn(uint32_t column, uint32_t firstRow, uint32_t endRow, uint32_t bits);
    void markRow(uint32_t row, uint32_t firstColumn, uint32_t endColumn, uint32_t bits);

private:
    struct Column {
        std::vector<Cell> rows;
    };

    void checkIndex(uint32_t colIdx, uint32_t rowIdx) const;
    void reloadRowKeys();
    void resetCell(uint32_t column, uint32_t row);
    void resizeColumn(Column &column, size_t count, bool dropValues);

    std::vector<Column> cache_;
    QList<FieldKey> columnKeys_;
    QList<RowKey> rowKeys_;
    AggregateAdapter &source_;
    DataCacheSubscriber &subscriber_;
};
