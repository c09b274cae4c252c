// Show save and open in both forms with 2000 records in each large array, and the
// latency of commits of 1, 100 and 8192 changed records.

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/archive/stream_containers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointF>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Roughly the size and mix of a fixture record.
class BenchRecord : public Archive::ObjectBase
{
public:
    // Every record carries these same defaults: nothing in the benchmarks assigns other values, so
    // file sizes and timings depend only on the number of records and the format.
    QString name = QStringLiteral("Panel 0042 <left>");
    QPointF position{1234.5, -678.25};
    double rotation = 12.5;
    uint32_t universe = 7;
    std::vector<int32_t> layers{1, 2, 3, 4};
    Archive::RGBColour colour{255, 128, 0};

    // Must stay equal to the id passed to addClass below, which ties the number in a show to this
    // class.
    int32_t typeId() const override { return 9500; }
    // Copies through the defaulted copy constructor, so a new value member is cloned without
    // further work here.
    std::unique_ptr<Archive::ObjectBase> clone() const override { return std::make_unique<BenchRecord>(*this); }
    // Writes the base part first, then the fields in the same order and under the same names as
    // read() takes them. A field added here has to be added there at the same place, or it would
    // not come back when a show is opened.
    void write(Archive::OutStream &out) const override
    {
        Archive::writeBaseObject(out);
        out.write(name, QStringLiteral("name"));
        out.write(position, QStringLiteral("position"));
        out.write(rotation, QStringLiteral("rotation"));
        out.write(universe, QStringLiteral("universe"));
        Archive::streamWrite(out, layers, QStringLiteral("layers"));
        out.write(colour, QStringLiteral("colour"));
    }
    void read(Archive::InStream &in) override
    {
        Archive::readBaseObject(in);
        in.read(name, QStringLiteral("name"));
        in.read(position, QStringLiteral("position"));
        in.read(rotation, QStringLiteral("rotation"));
        in.read(universe, QStringLiteral("universe"));
        Archive::streamRead(in, layers, QStringLiteral("layers"));
        in.read(colour, QStringLiteral("colour"));
    }

public:
    BenchRecord() = default;
    BenchRecord(const BenchRecord &) = default;
};

// Runs during static initialisation, before main(), which refuses to start the benchmarks if the
// result is false.
const bool registered = Archive::ArchiveRegistry::addClass<BenchRecord>(9500, "BenchRecord");

struct Show
{
    QTemporaryDir dir;
    uint32_t databaseId = 0;

    // Fills three arrays with 2000 records each and array 8 with 8192, 14192 in total, all in one
    // context. BM_Commit takes its records from array 8.
    Show()
    {
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        // Automatic saving is off so that no periodic save lands inside a timed loop.
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        databaseId = Archive::createDatabase(config, Archive::showArrayTable());
        Archive::ChangeContext context(databaseId);
        for (uint32_t arrayId : {1u, 11u, 13u})
            for (int i = 0; i < 2000; ++i)
                Archive::addObject(arrayId, -1, Archive::ObjectPtr(std::make_unique<BenchRecord>()), databaseId);
        for (int i = 0; i < 8192; ++i)
            Archive::addObject(8, -1, Archive::ObjectPtr(std::make_unique<BenchRecord>()), databaseId);
        context.commit();
    }
};

// Built on the first call, so after main() has created the application object, and then shared by
// the save and commit benchmarks and by the saving half of the open ones. Callers fetch it before
// their timed loop, which keeps the filling out of the measurements.
Show &show()
{
    static Show instance;
    return instance;
}

// Each iteration saves to the same path. The label gives the size of the last file in whole KiB,
// rounded down: 2500 bytes would show as 2.
void saveShow(benchmark::State &state, int format)
{
    Show &s = show();
    const QString path = s.dir.filePath(format == 1 ? "bench.t6show" : "bench.ket");
    for (auto _ : state)
        Archive::saveDatabaseCopy(path, Archive::ShowFileVersion, format, 1, true, s.databaseId);
    state.SetLabel(QStringLiteral("%1 KiB").arg(QFileInfo(path).size() / 1024).toStdString());
}

void openShow(benchmark::State &state, int format)
{
    Show &s = show();
    const QString path = s.dir.filePath(format == 1 ? "open.t6show" : "open.ket");
    // Saves its own file once, untimed, so the open benchmarks also work when a filter leaves the
    // save benchmarks out.
    Archive::saveDatabaseCopy(path, Archive::ShowFileVersion, format, 1, true, s.databaseId);
    // Static because the library may call a benchmark function several times while it settles on
    // an iteration count; both formats and all those calls reuse one target database.
    static uint32_t target = Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")),
                                                     Archive::showArrayTable());
    for (auto _ : state) {
        // Empties what the previous iteration loaded. This is inside the timed loop, so the
        // reported open time includes the clearing.
        Archive::clearDatabase(target);
        Archive::OpenRequest request;
        request.path = path;
        request.version = Archive::ShowFileVersion;
        Archive::openDatabase(request, target);
        benchmark::DoNotOptimize(Archive::objectCount(1, target));
    }
}

void BM_SaveBinary(benchmark::State &state) { saveShow(state, 1); }
void BM_SaveText(benchmark::State &state) { saveShow(state, 2); }
void BM_OpenBinary(benchmark::State &state) { openShow(state, 1); }
void BM_OpenText(benchmark::State &state) { openShow(state, 2); }

// One context that changes N records of the 8192-slot array, then commits.
void BM_Commit(benchmark::State &state)
{
    Show &s = show();
    // Must not exceed the 8192 records that Show puts in array 8, since ids 0 to records - 1 are
    // modified below.
    const uint32_t records = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        Archive::ChangeContext context(s.databaseId);
        for (uint32_t id = 0; id < records; ++id)
            Archive::modifyObject(8, id, s.databaseId);
        context.commit();
    }
    // Makes the rate count records, not commits: 50 iterations of 100 records are 5000 items.
    state.SetItemsProcessed(state.iterations() * records);
}

BENCHMARK(BM_SaveBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Commit)->Arg(1)->Arg(100)->Arg(8192)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Stops with a failure code before anything is timed, as the shows consist of BenchRecord
    // objects.
    if (!registered)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
