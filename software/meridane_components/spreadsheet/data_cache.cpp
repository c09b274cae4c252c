/*
 * Holds one cell per shown column and display row, with the value last read and state bits for the
 * work outstanding. Change notices from the adapter set bits or resize columns and then tell the
 * subscriber what is affected; the reading itself waits until getCell() meets a cell marked
 * REFETCH. Each column must have as many cells as rowKeys_ has entries, so a row change reloads
 * the keys first and sizes the columns from them.
 */
#include "spreadsheet/data_cache.h"

#include "spreadsheet/aggregate_adapter.h"
#include "pylon_core/log/debug_print.h"

#include <algorithm>

DataCache::DataCache(AggregateAdapter &source, DataCacheSubscriber &subscriber)
    : source_(source), subscriber_(subscriber)
{
}

void DataCache::checkIndex(uint32_t colIdx, uint32_t rowIdx) const
{
    // The column is checked first because the next check indexes cache_ with it.
    PYLON_ASSERT(colIdx < getNumColumns());
    PYLON_ASSERT(rowIdx < cache_[colIdx].rows.size());
}

uint32_t DataCache::columnOf(FieldKey key) const
{
    const int i = columnKeys_.indexOf(key);
    return i < 0 ? ALL : static_cast<uint32_t>(i);
}

void DataCache::reloadRowKeys()
{
    const uint32_t n = source_.getNumRows();
    rowKeys_.clear();
    rowKeys_.reserve(static_cast<int>(n));
    for (uint32_t r = 0; r < n; ++r) {
        RowKey key;
        // The result is ignored: an aggregate row gets an empty key, which keeps rowKeys_ indexed
        // by display row.
        source_.getRowKey(r, key);
        rowKeys_.append(std::move(key));
    }
}

void DataCache::resizeColumn(Column &column, size_t count, bool dropValues)
{
    if (dropValues) {
        // Only cells that survive the resize need resetting; added ones start out with ALL_STATES.
        const size_t keep = std::min(count, column.rows.size());
        for (size_t r = 0; r < keep; ++r) {
            column.rows[r].value.reset();
            column.rows[r].state = ALL_STATES;
        }
    }
    column.rows.resize(count);
}

// A change in row 4 also marks row 5 for repainting and a new comparison with the row above, but
// does not refetch its value.
void DataCache::resetCell(uint32_t column, uint32_t row)
{
    std::vector<Cell> &rows = cache_[column].rows;
    if (row >= rows.size())
        return;
    // A pending comparison with the row below already repaints it.
    if (!(rows[row].state & CHECK_BELOW) && row + 1 < rows.size())
        rows[row + 1].state |= REPAINT | CHECK_ABOVE | DIFFERS_ABOVE;
    // Set last, because ALL_STATES includes CHECK_BELOW and the test above would then skip the row
    // below every time.
    rows[row].state = ALL_STATES;
}

void DataCache::dataChanged(uint32_t flags)
{
    // Rows come first, so that later notices find the columns already at the new length.
    if (flags & DataSet::ROWS_CHANGED) {
        reloadRowKeys();
        for (Column &c : cache_)
            resizeColumn(c, static_cast<size_t>(rowKeys_.size()), true);
        subscriber_.rowCountChanged(getNumRows());
    }
    if (flags & DataSet::DATA_CHANGED) {
        // Keep the value objects so the data set can refill them without allocating.
        for (Column &c : cache_)
            for (Cell &cell : c.rows)
                cell.state = ALL_STATES;
        subscriber_.cellsChanged(ALL, ALL);
    }
    if (flags & DataSet::FIELDS_RESET) {
        QList<FieldSpec> specs;
        source_.getFieldSpecs(specs);
        subscriber_.fieldsChanged(specs);
    } else if (flags & DataSet::SPECS_UPDATED) {
        QList<FieldSpec> specs;
        source_.getFieldSpecs(specs);
        subscriber_.fieldSpecsUpdated(specs);
    }
}

void DataCache::fieldChanged(uint32_t field)
{
    const uint32_t column = columnOf(field);
    if (column == ALL)
        return;
    for (Cell &cell : cache_[column].rows)
        cell.state = ALL_STATES;
    subscriber_.cellsChanged(column, ALL);
}

void DataCache::cellChanged(uint32_t field, uint32_t row)
{
    const uint32_t column = columnOf(field);
    if (column == ALL || row >= getNumRows())
        return;
    resetCell(column, row);
    subscriber_.cellsChanged(column, row);
}

void DataCache::rowChanged(uint32_t row)
{
    if (row >= getNumRows())
        return;
    for (uint32_t c = 0; c < getNumColumns(); ++c)
        resetCell(c, row);
    subscriber_.cellsChanged(ALL, row);
}

// The adapter sends no notice of its own for the switch, so the cache reloads and announces fields
// and row count itself.
void DataCache::setDataSet(DataSet *dataSet)
{
    source_.setDataSet(dataSet);
    reloadRowKeys();
    for (Column &c : cache_)
        resizeColumn(c, static_cast<size_t>(rowKeys_.size()), true);
    QList<FieldSpec> specs;
    source_.getFieldSpecs(specs);
    subscriber_.fieldsChanged(specs);
    subscriber_.rowCountChanged(getNumRows());
}

void DataCache::setColumns(QList<FieldKey> &keys)
{
    columnKeys_.swap(keys);
    const size_t oldCount = cache_.size();
    const size_t newCount = static_cast<size_t>(columnKeys_.size());
    cache_.resize(newCount);
    const size_t rows = static_cast<size_t>(rowKeys_.size());
    for (size_t c = 0; c < newCount; ++c) {
        // A kept column may now stand for another field, so its storage is reused but its values
        // are dropped.
        if (c < oldCount)
            resizeColumn(cache_[c], rows, true);
        else
            cache_[c].rows = std::vector<Cell>(rows);
    }
}

const DataCache::Cell &DataCache::getCell(uint32_t colIdx, uint32_t rowIdx, uint32_t clearMask)
{
    checkIndex(colIdx, rowIdx);
    Cell &cell = cache_[colIdx].rows[rowIdx];
    if (cell.state & REFETCH) {
        source_.getData(rowIdx, columnKeys_.at(static_cast<int>(colIdx)), cell.value);
        // Cleared even if the read failed, so the cell is not read again until something marks it.
        cell.state &= ~static_cast<uint32_t>(REFETCH);
    }
    if (clearMask)
        cell.state &= ~clearMask;
    return cell;
}

bool DataCache::testState(uint32_t colIdx, uint32_t rowIdx, uint32_t mask) const
{
    checkIndex(colIdx, rowIdx);
    return (cache_[colIdx].rows[rowIdx].state & mask) != 0;
}

void DataCache::clearState(uint32_t colIdx, uint32_t rowIdx, uint32_t bits)
{
    checkIndex(colIdx, rowIdx);
    cache_[colIdx].rows[rowIdx].state &= ~bits;
}

// Ranges exclude their end, and ends are clamped, so ALL as an end reaches the last column or row.
void DataCache::markCells(uint32_t firstColumn, uint32_t endColumn, uint32_t firstRow, uint32_t endRow, uint32_t bits)
{
    endColumn = std::min(endColumn, getNumColumns());
    for (uint32_t c = firstColumn; c < endColumn; ++c) {
        std::vector<Cell> &rows = cache_[c].rows;
        const uint32_t end = std::min<uint32_t>(endRow, static_cast<uint32_t>(rows.size()));
        for (uint32_t r = firstRow; r < end; ++r)
            rows[r].state |= bits;
    }
}

void DataCache::markColumn(uint32_t column, uint32_t firstRow, uint32_t endRow, uint32_t bits)
{
    PYLON_ASSERT(column < getNumColumns());
    markCells(column, column + 1, firstRow, endRow, bits);
}

void DataCache::markRow(uint32_t row, uint32_t firstColumn, uint32_t endColumn, uint32_t bits)
{
    PYLON_ASSERT(row < getNumRows());
    markCells(firstColumn, endColumn, row, row + 1, bits);
}
