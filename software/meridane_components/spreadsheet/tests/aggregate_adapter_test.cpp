/*
 * Checks that AggregateAdapter keeps display rows and data-set rows apart while it sorts,
 * reorders, searches and groups. Tests fill a TableDataSet, attach it, set a sort or order and
 * read the result back, often through displayOrder. Notifications run from the data set through
 * the adapter to a RecordingSubscriber, whose call list shows the translated row numbers.
 */
#include "spreadsheet/aggregate_adapter.h"

#include "test_data_set.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

constexpr FieldKey kValue = 1;
constexpr FieldKey kName = 2;
constexpr FieldKey kOther = 3;

// Display order of data-set rows, read through the row keys.
QList<int> displayOrder(const AggregateAdapter &adapter)
{
    // A row without a key, such as an aggregate row, is listed as -1.
    QList<int> out;
    for (uint32_t v = 0; v < adapter.getNumRows(); ++v) {
        RowKey key;
        adapter.getRowKey(v, key);
        out << (key.isEmpty() ? -1 : key.front().as<IntVarData>()->value);
    }
    return out;
}

class AdapterTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the adapter goes before the data set and the
    // subscriber it points to.
    TableDataSet data{{field(kValue, {"Value"}), field(kName, {"Name"}), field(kOther, {"Other"})}};
    RecordingSubscriber consumer;
    AggregateAdapter adapter{&consumer};

    // A negative number leaves the Value cell empty.
    void addRows(std::initializer_list<std::pair<int, const char *>> rows)
    {
        for (const auto &r : rows)
            data.addRow({r.first < 0 ? nullptr : new IntVarData(r.first), new StringVarData(r.second), new IntVarData(0)});
    }
};

TEST_F(AdapterTest, SortsStablyWithEmptyValuesFirstAndReversesExactly)
{
    addRows({{3, "a"}, {-1, "b"}, {1, "c"}, {3, "d"}});
    adapter.setDataSet(&data);
    adapter.setSort({kValue});
    // Row 1 is empty and comes first, then row 2 with value 1; rows 0 and 3 tie at 3 and keep
    // their data-set order. Reversing mirrors the whole list, ties included.
    EXPECT_EQ(displayOrder(adapter), (QList<int>{1, 2, 0, 3}));

    adapter.setReverseOnce(true);
    adapter.setSort({kValue});
    EXPECT_EQ(displayOrder(adapter), (QList<int>{3, 0, 2, 1}));

    adapter.setSort({kValue});
    EXPECT_EQ(displayOrder(adapter), (QList<int>{1, 2, 0, 3})) << "reverse applies to one sort only";
}

TEST_F(AdapterTest, SecondLevelOrdersOnlyWithinEqualFirstValues)
{
    addRows({{2, "b"}, {1, "z"}, {2, "a"}, {1, "y"}, {2, "a"}});
    adapter.setDataSet(&data);
    adapter.setSort({kValue, kName});
    // Rows 3 and 1 share value 1 and are ordered y, z; of the rows with value 2, the two named a
    // stay in order 2, 4 before b in row 0.
    EXPECT_EQ(displayOrder(adapter), (QList<int>{3, 1, 2, 4, 0}));
    EXPECT_EQ(adapter.userSortFields(), (QList<FieldKey>{kValue, kName}));
}

TEST_F(AdapterTest, ReadsAndEditsGoToTheRowBehindTheDisplayRow)
{
    addRows({{30, "a"}, {10, "b"}, {20, "c"}});
    adapter.setDataSet(&data);
    adapter.setSort({kValue});
    Variant v;
    ASSERT_TRUE(adapter.getData(0, kName, v));
    EXPECT_EQ(v.as<StringVarData>()->text, "b");

    RowEdit edit;
    edit.row = 2; // display row 2 is data-set row 0 (value 30)
    edit.cells.append(CellEdit{kName, Variant(new StringVarData("edited"))});
    ASSERT_TRUE(adapter.setData({edit}));
    ASSERT_EQ(data.edits.size(), 1u);
    EXPECT_EQ(data.edits[0][0].row, 0u);
    EXPECT_EQ(data.cell(0, kName).as<StringVarData>()->text, "edited");
}

TEST_F(AdapterTest, TranslatesNotificationsAndResortsOnlyForSortFields)
{
    addRows({{2, "a"}, {1, "b"}});
    adapter.setDataSet(&data);
    adapter.setSort({kValue});
    // Reading the row count first keeps a sort that was still pending out of the baseline.
    adapter.getNumRows();
    const uint64_t sorts = adapter.sortCount();
    consumer.calls.clear();

    adapter.fieldChanged(kName);
    adapter.cellChanged(kName, 0); // data-set row 0 is shown second
    EXPECT_EQ(adapter.sortCount(), sorts) << "a field no sort level uses must not re-sort";
    adapter.fieldChanged(kValue);
    adapter.dataChanged(DataSet::ROWS_CHANGED);
    adapter.rowChanged(1);
    // Row 1 has the smaller value and is shown first, so cell row 0 arrives as 1 and row 1 as 0. A
    // change in the sort field arrives as a data change, since it can move rows.
    EXPECT_EQ(consumer.calls, (QStringList{"field 2", "cell 2 1", "data 8", "data 12", "row 0"}));
    EXPECT_GT(adapter.sortCount(), sorts);
}

TEST_F(AdapterTest, NotificationsFromTheDataSetReachTheConsumer)
{
    addRows({{1, "a"}});
    adapter.setDataSet(&data);
    data.notifyFieldChanged(kOther);
    EXPECT_EQ(consumer.calls, QStringList{"field 3"});
    adapter.setDataSet(nullptr);
    data.notifyFieldChanged(kOther);
    EXPECT_EQ(consumer.calls.size(), 1) << "a detached adapter hears nothing";
    EXPECT_EQ(adapter.getNumRows(), 0u);
    EXPECT_FALSE(adapter.setData({RowEdit{}}));
}

struct RowOrderCase {
    const char *name;
    int rows;
    QList<uint32_t> order;
    QList<int> expected;
};

class RowOrderTest : public ::testing::TestWithParam<RowOrderCase> {};

TEST_P(RowOrderTest, ArrangesRowsOneByOneOrInBlocks)
{
    const RowOrderCase &c = GetParam();
    TableDataSet data{{field(kValue, {"Value"})}};
    for (int i = 0; i < c.rows; ++i)
        data.addRow({new IntVarData(i)});
    RecordingSubscriber consumer;
    AggregateAdapter adapter(&consumer);
    adapter.setDataSet(&data);
    adapter.setRowOrder(c.order);
    EXPECT_EQ(displayOrder(adapter), c.expected);
}

// Three entries over six rows make blocks of two, so entry 2 brings rows 4 and 5 to the front.
// Four entries do not divide six, and such an order leaves the rows as they were.
INSTANTIATE_TEST_SUITE_P(
    Table, RowOrderTest,
    ::testing::Values(RowOrderCase{"Blocks", 6, {2, 0, 1}, {4, 5, 0, 1, 2, 3}},
                      RowOrderCase{"OneByOne", 3, {2, 0, 1}, {2, 0, 1}},
                      RowOrderCase{"NotADivisorIgnored", 6, {3, 0, 1, 2}, {0, 1, 2, 3, 4, 5}},
                      RowOrderCase{"EntryOutOfRangeIgnored", 3, {0, 5, 1}, {0, 1, 2}},
                      RowOrderCase{"RepeatedEntryIgnored", 3, {0, 0, 1}, {0, 1, 2}},
                      RowOrderCase{"EmptyIgnored", 2, {}, {0, 1}}),
    [](const ::testing::TestParamInfo<RowOrderCase> &info) { return std::string(info.param.name); });

TEST_F(AdapterTest, RowOrderOverASortedViewKeepsBothMapsConsistent)
{
    addRows({{3, "a"}, {1, "b"}, {2, "c"}});
    adapter.setDataSet(&data);
    adapter.setSort({kValue}); // shows 1, 2, 0
    // Entries index the sorted view, not the data set: positions 2, 1, 0 hold rows 0, 2, 1.
    adapter.setRowOrder({2, 1, 0});
    EXPECT_EQ(displayOrder(adapter), (QList<int>{0, 2, 1}));
    consumer.calls.clear();
    adapter.cellChanged(kName, 0);
    EXPECT_EQ(consumer.calls, QStringList{"cell 2 0"}) << "data-set row 0 is now displayed first";

    adapter.dataChanged(DataSet::DATA_CHANGED);
    EXPECT_EQ(displayOrder(adapter), (QList<int>{1, 2, 0})) << "a data change drops the row order";
}

TEST_F(AdapterTest, FindRowsGivesDisplayOrderOrRanksOfMatches)
{
    // Rows 7, 2 and 5 match and are shown in that order.
    for (int i = 0; i < 9; ++i) {
        const bool match = i == 7 || i == 2 || i == 5;
        const int sortValue = i == 7 ? 0 : i == 2 ? 1 : i == 5 ? 2 : 10 + i;
        data.addRow({new IntVarData(sortValue), new StringVarData(match ? "yes" : "no"), new IntVarData(i)});
    }
    adapter.setDataSet(&data);
    adapter.setSort({kValue});

    QList<uint32_t> rows;
    std::map<FieldKey, Variant> criteria;
    criteria[kName] = Variant(new StringVarData("yes"));
    adapter.findRows(criteria, rows);
    // In data-set order the matches are 2, 5 and 7. Row 7 is shown first and is number 2 in that
    // list, row 2 is number 0 and row 5 number 1. Without criteria every row matches, so the
    // numbers equal the data-set rows.
    EXPECT_EQ(rows, (QList<uint32_t>{2, 0, 1}));

    adapter.findRows({}, rows);
    EXPECT_EQ(rows, (QList<uint32_t>{7, 2, 5, 0, 1, 3, 4, 6, 8}));
}

TEST_F(AdapterTest, AggregateRowsGroupByTheAggregateField)
{
    addRows({{1, "x"}, {2, "y"}, {1, "z"}});
    adapter.setDataSet(&data);
    adapter.setAggregateField(kValue);
    ASSERT_EQ(adapter.getNumRows(), 5u);
    // Rows 0 and 2 share value 1 and follow their aggregate row; row 1 follows the one for value
    // 2.
    EXPECT_EQ(displayOrder(adapter), (QList<int>{-1, 0, 2, -1, 1}));
    EXPECT_TRUE(adapter.isAggregateRow(0));
    EXPECT_FALSE(adapter.isAggregateRow(1));
    Variant v;
    ASSERT_TRUE(adapter.getData(3, kName, v));
    EXPECT_TRUE(v.testFlag(VarData::AGGREGATE_ROW));
    EXPECT_EQ(v.as<IntVarData>()->value, 2) << "an aggregate row shows its group's value";
    QList<FieldSpec> specs;
    adapter.getFieldSpecs(specs);
    // The grouping field is hidden, which leaves two of three columns, and its sort is not
    // reported as the user's.
    EXPECT_TRUE(specs[0].is(FieldSpec::HIDDEN));
    EXPECT_EQ(adapter.getNumColumns(), 2u);
    EXPECT_TRUE(adapter.userSortFields().isEmpty());
}

TEST(SortMapKeyTest, NullHolderIsRefused)
{
    SortMapKey a{std::make_shared<Variant>()};
    // A default key holds no Variant; comparing with it must throw rather than dereference null.
    SortMapKey null;
    EXPECT_THROW((void)(a < null), std::runtime_error);
}

} // namespace
