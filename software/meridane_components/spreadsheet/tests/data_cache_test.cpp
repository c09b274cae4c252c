/*
 * Checks when DataCache fetches values again and which cells it marks for repainting and merge
 * checks. Changes made through the data set or sent to the cache directly are compared with the
 * recorded subscriber calls and the state bits of single cells. load attaches the data and readAll
 * clears the states, so a test that uses both sees only what its own change marks.
 */
#include "spreadsheet/data_cache.h"

#include "spreadsheet/aggregate_adapter.h"
#include "test_data_set.h"

#include <gtest/gtest.h>

namespace {

constexpr FieldKey kA = 10;
constexpr FieldKey kB = 20;
constexpr FieldKey kHidden = 30;

class RecordingCacheSubscriber : public DataCacheSubscriber {
public:
    // Has to be set before a data set is attached, because fieldsChanged calls through it.
    DataCache *cache = nullptr;
    void fieldsChanged(const QList<FieldSpec> &fields) override
    {
        QList<FieldKey> keys;
        for (const FieldSpec &f : fields)
            if (!f.is(FieldSpec::HIDDEN))
                keys << f.key;
        calls << "fields";
        cache->setColumns(keys);
    }
    void rowCountChanged(uint32_t rows) override { calls << QStringLiteral("rows %1").arg(rows); }
    void cellsChanged(uint32_t column, uint32_t row) override
    {
        // The casts show DataCache::ALL as -1.
        calls << QStringLiteral("cells %1 %2").arg(static_cast<int>(column)).arg(static_cast<int>(row));
    }
    QStringList calls;
};

class DataCacheTest : public ::testing::Test {
protected:
    TableDataSet data{{field(kA, {"A"}), field(kB, {"B"}), field(kHidden, {"H"}, FieldSpec::HIDDEN)}};
    RecordingCacheSubscriber widget;
    // The cache is declared later and not yet constructed here, so only its address may be taken.
    AggregateAdapter adapter{&cache};
    DataCache cache{adapter, widget};

    void load(int rows)
    {
        for (int i = 0; i < rows; ++i)
            data.addRow({new IntVarData(i), new StringVarData(QString::number(i)), new IntVarData(0)});
        widget.cache = &cache;
        cache.setDataSet(&data);
        widget.calls.clear();
    }
    void readAll()
    {
        for (uint32_t c = 0; c < cache.getNumColumns(); ++c)
            for (uint32_t r = 0; r < cache.getNumRows(); ++r)
                cache.getCell(c, r, DataCache::ALL_STATES);
    }
    uint32_t state(uint32_t c, uint32_t r)
    {
        uint32_t s = 0;
        // Collects six one-bit states; all of them set give 1 + 2 + 4 + 8 + 16 + 32 = 63.
        for (uint32_t bit = 1; bit <= 32; bit <<= 1)
            if (cache.testState(c, r, bit))
                s |= bit;
        return s;
    }
};

TEST_F(DataCacheTest, ReadsEachValueOnceAfterADataChange)
{
    load(3);
    ASSERT_EQ(cache.getNumColumns(), 2u);
    readAll();
    data.reads.clear();
    data.notifyDataChanged(DataSet::DATA_CHANGED);
    EXPECT_EQ(widget.calls, QStringList{"cells -1 -1"});
    EXPECT_EQ(state(0, 1), 63u);
    const VarData *before = cache.getCell(0, 1, 0).value.get();
    cache.getCell(0, 1, 0);
    EXPECT_EQ((data.reads[{1, kA}]), 1) << "a second read of the cell must not fetch again";
    EXPECT_EQ(cache.getCell(0, 1, 0).value.get(), before) << "the value object is reused";
    // Three getCell calls and the state checks add up to one fetch.
    EXPECT_EQ(data.totalReads(), 1);
}

TEST_F(DataCacheTest, CellChangeMarksTheCellBelowUnlessItsCheckIsPending)
{
    load(4);
    readAll();
    cache.cellChanged(kB, 1);
    EXPECT_EQ(state(1, 1), 63u);
    // The neighbour below must be compared and drawn again, as its value may no longer repeat the
    // one above. The pair with row 0 is covered by the changed cell's own CHECK_ABOVE, so row 0
    // stays unmarked.
    EXPECT_EQ(state(1, 2), static_cast<uint32_t>(DataCache::REPAINT | DataCache::CHECK_ABOVE | DataCache::DIFFERS_ABOVE));
    EXPECT_EQ(state(1, 0), 0u);
    EXPECT_EQ(state(0, 2), 0u) << "other columns stay";

    readAll();
    // Ranges exclude their end, so this marks column 1, row 1 alone.
    cache.markCells(1, 2, 1, 2, DataCache::CHECK_BELOW);
    cache.cellChanged(kB, 1);
    EXPECT_EQ(state(1, 2), 0u) << "the pending check below already covers the neighbour";

    readAll();
    cache.cellChanged(kB, 3);
    EXPECT_EQ(state(1, 2), 0u);
    EXPECT_EQ(widget.calls.back(), "cells 1 3");
}

TEST_F(DataCacheTest, ChangesOfFieldsWithoutColumnsAreIgnored)
{
    load(2);
    readAll();
    cache.fieldChanged(kHidden);
    cache.cellChanged(kHidden, 0);
    EXPECT_TRUE(widget.calls.isEmpty());
    cache.fieldChanged(kA);
    EXPECT_EQ(widget.calls, QStringList{"cells 0 -1"});
    EXPECT_EQ(state(0, 1), 63u);
    EXPECT_EQ(state(1, 1), 0u);
}

TEST_F(DataCacheTest, ShrinkingRowsResetsEveryCell)
{
    load(10);
    readAll();
    data.clearRows();
    for (int i = 0; i < 4; ++i)
        data.addRow({new IntVarData(100 + i), new StringVarData("x"), new IntVarData(0)});
    data.notifyDataChanged(DataSet::ROWS_CHANGED);
    // The new row count is announced before the cells. Value 103 in row 3 then shows that the old
    // value 3 was not kept.
    EXPECT_EQ(widget.calls, (QStringList{"rows 4", "cells -1 -1"}));
    ASSERT_EQ(cache.getNumRows(), 4u);
    EXPECT_EQ(state(1, 3), 63u);
    EXPECT_EQ(cache.getCell(0, 3, 0).value.as<IntVarData>()->value, 103);
}

TEST_F(DataCacheTest, SettingColumnsDropsValuesEvenForTheSameKeys)
{
    load(2);
    readAll();
    QList<FieldKey> keys{kA, kB};
    cache.setColumns(keys);
    EXPECT_EQ(keys, (QList<FieldKey>{kA, kB})) << "the caller receives the previous keys";
    EXPECT_EQ(state(0, 0), 63u);
    QList<FieldKey> swapped{kB};
    // With kB alone it moves to column 0, and kA has no column left.
    cache.setColumns(swapped);
    EXPECT_EQ(cache.columnOf(kA), DataCache::ALL);
    EXPECT_EQ(cache.columnOf(kB), 0u);
}

TEST_F(DataCacheTest, MarkCellsClipsToTheCache)
{
    load(3);
    readAll();
    cache.markCells(0, DataCache::ALL, 0, DataCache::ALL, DataCache::REPAINT);
    EXPECT_EQ(state(1, 2), static_cast<uint32_t>(DataCache::REPAINT));
    readAll();
    // Rows 1 to 1 form an empty range, so nothing is marked; markRow below starts at column 1 and
    // leaves column 0 alone.
    cache.markCells(0, DataCache::ALL, 1, 1, DataCache::REPAINT);
    EXPECT_EQ(state(0, 1), 0u);
    cache.markRow(2, 1, DataCache::ALL, DataCache::CHECK_ABOVE);
    EXPECT_EQ(state(1, 2), static_cast<uint32_t>(DataCache::CHECK_ABOVE));
    EXPECT_EQ(state(0, 2), 0u);
}

} // namespace

namespace {

TEST_F(DataCacheTest, ReadingOutsideTheCacheEndsTheProgramWithTheFailedCheck)
{
    // The threadsafe style runs the death test in a freshly started process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    load(2);
    // Two columns and two rows make index 2 the first one out of range.
    EXPECT_DEATH(cache.getCell(2, 0, 0), "Error Assert: 'colIdx < getNumColumns\\(\\)' is FALSE at line [0-9]+ in file");
    EXPECT_DEATH(cache.testState(0, 2, 1), "Error Assert: 'rowIdx < ");
}

} // namespace
