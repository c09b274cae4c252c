// Speed of the grid: the first sort of a large data set, a one-row scroll repaint and
// fitting one grid's rows to another's display order.

#include "spreadsheet/aggregate_adapter.h"
#include "spreadsheet/spreadsheet.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Rows generated on demand: a coarse key (many ties), a fine key and a name.
class GeneratedDataSet : public DataSet {
public:
    explicit GeneratedDataSet(uint32_t rows) : rows_(rows) {}
    void getFieldSpecs(QList<FieldSpec> &specs) const override
    {
        for (uint32_t k = 1; k <= 3; ++k)
            specs.append(FieldSpec{k, FieldSpec::MULTI_ROW | FieldSpec::SORTABLE, -1, 80});
    }
    uint32_t getNumColumns() const override { return 3; }
    bool getFieldName(FieldKey key, QString &name, unsigned) const override
    {
        name = QStringLiteral("Field %1").arg(key);
        return true;
    }
    uint32_t getNumRows() const override { return rows_; }
    bool getRowKey(uint32_t row, RowKey &key) const override
    {
        key.clear();
        // The key is the source row number, so it is unique and does not depend on any sort.
        key.append(Variant(new UIntVarData(row)));
        return true;
    }
    bool getData(uint32_t row, FieldKey key, Variant &value) const override
    {
        // The product wraps at 32 bits and scatters neighbouring rows, yet it is the same in every
        // run. The factor is odd, so no two rows share a product. Row 1 gives 61 in field 1,
        // 10368889 in field 2 and "Fixture 761" in field 3.
        const uint32_t mixed = row * 2654435761u;
        switch (key) {
        case 1:
            // Only 100 values exist, so in 100000 rows about 1000 share each one and a second sort
            // level has real work to do.
            value.ensure<IntVarData>()->value = static_cast<int32_t>(mixed % 100);
            return true;
        case 2:
            // The shift leaves 24 bits, which fit a signed int without turning negative.
            value.ensure<IntVarData>()->value = static_cast<int32_t>(mixed >> 8);
            return true;
        case 3:
            value.ensure<StringVarData>()->text = QStringLiteral("Fixture %1").arg(mixed % 5000);
            return true;
        default:
            // Other keys have no value, among them field 9, which BM_FindRowsAndSetRowOrder
            // searches for.
            return false;
        }
    }

private:
    uint32_t rows_;
};

class NullSubscriber : public DataSetSubscriber {};

// Each iteration builds a new adapter, so no order from an earlier sort can be reused. The data
// set is shared because its rows are computed and hold no state.
void firstSort(benchmark::State &state, QList<FieldKey> keys)
{
    GeneratedDataSet data(100000);
    for (auto _ : state) {
        NullSubscriber consumer;
        AggregateAdapter adapter(&consumer);
        adapter.setDataSet(&data);
        adapter.setSort(keys);
        benchmark::DoNotOptimize(adapter.getNumRows());
        // The adapter lets go of the data set, which outlives it, before it is destroyed.
        adapter.setDataSet(nullptr);
    }
}

void BM_FirstSortOneLevel(benchmark::State &state)
{
    firstSort(state, {2});
}
BENCHMARK(BM_FirstSortOneLevel)->Unit(benchmark::kMillisecond);

void BM_FirstSortTwoLevels(benchmark::State &state)
{
    // The coarse key leaves large groups of ties, which the names then have to order by comparing
    // strings.
    firstSort(state, {1, 3});
}
BENCHMARK(BM_FirstSortTwoLevels)->Unit(benchmark::kMillisecond);

void BM_OneRowScrollRepaint(benchmark::State &state)
{
    GeneratedDataSet data(100000);
    Spreadsheet sheet(1, true, false, &data);
    sheet.resize(800, 600);
    sheet.show();
    // The first full paint happens here, outside the timing.
    sheet.repaint();
    int y = 0;
    // Scrolling stops at row 90000 of 100000, so the view stays clear of the end of the data. It
    // then jumps back to 0, one full repaint in 90001 steps.
    const int lastY = 90000 * sheet.rowHeight();
    for (auto _ : state) {
        y = y < lastY ? y + sheet.rowHeight() : 0;
        sheet.setYScroll(y);
        sheet.repaint();
    }
}
BENCHMARK(BM_OneRowScrollRepaint)->Unit(benchmark::kMicrosecond);

void BM_FindRowsAndSetRowOrder(benchmark::State &state)
{
    const uint32_t rows = static_cast<uint32_t>(state.range(0));
    GeneratedDataSet data(rows);
    NullSubscriber consumerA;
    NullSubscriber consumerB;
    AggregateAdapter shown(&consumerA);
    AggregateAdapter fitted(&consumerB);
    shown.setDataSet(&data);
    fitted.setDataSet(&data);
    // Only `shown` is sorted; `fitted` gets its order solely from the list passed to it.
    shown.setSort({2});
    for (auto _ : state) {
        QList<uint32_t> order;
        shown.findRows({{9, Variant()}}, order); // a field no row has: every row matches
        fitted.setRowOrder(order);
        benchmark::DoNotOptimize(fitted.getNumRows());
    }
    // The row count lets the library fit a growth curve over both sizes. From 10000 to 40000 rows,
    // linear work takes 4 times as long and quadratic work 16 times.
    state.SetComplexityN(rows);
}
BENCHMARK(BM_FindRowsAndSetRowOrder)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace

int main(int argc, char **argv)
{
    // An empty variable counts as unset. This must come before the QApplication, which reads it.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // QApplication removes the options it knows from argc and argv, and the benchmark library then
    // parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
