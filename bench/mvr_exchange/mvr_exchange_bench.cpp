// The program's MVR export and import of the full-scale show (2000 fixtures) against the
// MVR library's own write and read of the same scene, and the scan of 1000 GDTF files
// against a QDirIterator walk of the same folders. The ratios are printed at the end; the
// goal is 2 or less for each.

#include "kel_app/appengine/fixture_types_model.h"
#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_preferences.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/main/services/preferences_manager.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Members are destroyed from the bottom up: the resolver goes before the preferences it was given
// as a plain pointer, and the temporary folder goes last, after everything that was built from its
// files.
struct Setup
{
    QTemporaryDir folder;
    std::unique_ptr<PreferencesManager> preferences;
    std::unique_ptr<Gdtf::Library> library;
    std::unique_ptr<GdtfSpecResolver> resolver;
    Mvr::SceneExport scene; // the scene the export writes, for the library's own write
    QString written;        // the file the export wrote, for both reads
    QString gdtfTree;       // 1000 GDTF files in nested folders
    QString userTree;       // 1000 copies of a real GDTF file, as a user library holds them
};
// Points at main's local Setup while the benchmarks run. They use it without a check, so it must
// be set before buildShow and stay valid until the last run ends.
Setup *g = nullptr;

// Builds the show, then a GDTF file, then the library and resolver that use it, then the scene and
// MVR file, and last the two folder trees. Each stage reads what the earlier ones left in g, so
// the order matters.
void buildShow()
{
    ShowObjects::registerShowTypes();
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow();

    QDir(g->folder.path()).mkpath(QStringLiteral("gdtf"));
    // A GDTF file the MVR library writes itself: the export packs only files it can read.
    void *created = nullptr;
    MvrGdtf::CreateObjectByIid(MvrGdtf::IGdtfFixture::kIid, &created);
    MvrGdtf::RefPtr<MvrGdtf::IGdtfFixture> gdtf(static_cast<MvrGdtf::IGdtfFixture *>(created));
    gdtf->OpenForWrite(Mvr::toStdPath(g->folder.filePath(QStringLiteral("gdtf/Bench.gdtf"))).c_str(), "Bench", "Bench",
                       MvrGdtf::UuidValue());
    // One DMX mode: a fixture without a light control is exported with its file's first mode,
    // and a file without any exports none.
    MvrGdtf::RefPtr<MvrGdtf::IGdtfGeometry> body;
    gdtf->CreateGeometry(9, "Body", nullptr, MvrGdtf::TransformMatrixValue(), &body);
    MvrGdtf::RefPtr<MvrGdtf::IGdtfDmxMode> mode;
    gdtf->CreateDmxMode("Default", &mode);
    // The mode can be tied to the geometry only if both were created; otherwise the pointers are
    // null and the step is passed over.
    if (mode && body)
        mode->SetGeometry(body);
    // Closed before the folder is scanned below and before the file is copied into the user tree,
    // so both find it finished.
    gdtf->Close();
    g->preferences = std::make_unique<PreferencesManager>(nullptr);
    g->library = std::make_unique<Gdtf::Library>();
    g->library->updateFolder(g->folder.filePath(QStringLiteral("gdtf")));
    g->resolver = std::make_unique<GdtfSpecResolver>(FixtureLibrary::instance(), g->preferences.get());
    // Every type exports as the one file.
    FixtureTypesModel *types = g->resolver->fixtureTypes();
    // Walks the rows of the resolver's own type model and sets the same preferred spec under each
    // row's key. "Bench" is the base name of the file written above.
    for (int row = 0; row < types->rowCount(); ++row)
        g->resolver->preferences()->setPreferredSpec(
            QStringLiteral("Bench"), types->index(row).data(FixtureTypesModel::KeyRole).value<FixtureTypeKey>());

    // One collection feeds both the scene kept for the library's own write and the exported file,
    // so the two sides of each ratio deal with the same fixtures.
    MvrExport::ExportData data(g->library.get(), g->resolver.get(), FixtureLibrary::instance(), QString());
    MvrExport::collectShowFixtures(data, [](int) { return true; });
    g->scene.layerUuid = QUuid::createUuid();
    g->scene.layerName = QStringLiteral("T6 System Controller");
    g->scene.fixtures = data.sceneFixtures(0);
    g->scene.gdtfFiles = data.gdtfFiles();
    g->written = g->folder.filePath(QStringLiteral("full.mvr"));
    MvrExport::writeSceneFile(ShowObjects::MvrPreferences(), QFileInfo(g->written), data);

    g->gdtfTree = g->folder.filePath(QStringLiteral("tree"));
    for (int i = 0; i < 1000; ++i) {
        // 10 and 7 share no factor, so the files spread over 70 folders with 14 or 15 in each.
        // File 23 becomes m3/s2/Spec23.gdtf.
        const QString sub = QStringLiteral("%1/m%2/s%3").arg(g->gdtfTree).arg(i % 10).arg(i % 7);
        QDir().mkpath(sub);
        QFile f(QStringLiteral("%1/Spec%2.gdtf").arg(sub).arg(i));
        // Opening for writing is enough to create the file, which stays empty and is closed when f
        // leaves scope. This tree therefore measures finding files, not reading their contents.
        f.open(QIODevice::WriteOnly);
    }
    g->userTree = g->folder.filePath(QStringLiteral("user"));
    for (int i = 0; i < 1000; ++i) {
        // 10 folders of 100 files, one level deep. Unlike the tree above, these files have real
        // contents.
        const QString sub = QStringLiteral("%1/m%2").arg(g->userTree).arg(i % 10);
        QDir().mkpath(sub);
        QFile::copy(g->folder.filePath(QStringLiteral("gdtf/Bench.gdtf")), QStringLiteral("%1/Spec%2.gdtf").arg(sub).arg(i));
    }
}

// Writes the scene that buildShow prepared, so gathering the fixtures is outside the timing.
void BM_LibraryWrite(benchmark::State &state)
{
    const QString target = g->folder.filePath(QStringLiteral("library.mvr"));
    for (auto _ : state) {
        Mvr::FileHandle handle;
        if (!Mvr::writeMvrFile(handle, QFileInfo(target), g->scene).success)
            state.SkipWithError("the library did not write");
    }
}

// Gathers the fixtures from the show again in each iteration, so the ratio to BM_LibraryWrite
// includes the cost of collecting as well as of writing.
void BM_ExportMvr(benchmark::State &state)
{
    const QString target = g->folder.filePath(QStringLiteral("export.mvr"));
    for (auto _ : state) {
        MvrExport::ExportData data(g->library.get(), g->resolver.get(), FixtureLibrary::instance(), QString());
        MvrExport::collectShowFixtures(data, [](int) { return true; });
        if (!MvrExport::writeSceneFile(ShowObjects::MvrPreferences(), QFileInfo(target), data).success)
            state.SkipWithError("the export did not write");
    }
}

// Opens the exported file and visits the direct children of its first layer, reading a matrix and
// a name from each without going deeper.
void BM_LibraryRead(benchmark::State &state)
{
    const std::string path = Mvr::toStdPath(g->written);
    for (auto _ : state) {
        void *created = nullptr;
        MvrGdtf::CreateObjectByIid(MvrGdtf::IMediaRessourceVectorInterface::kIid, &created);
        MvrGdtf::RefPtr<MvrGdtf::IMediaRessourceVectorInterface> mvr(
            static_cast<MvrGdtf::IMediaRessourceVectorInterface *>(created));
        mvr->OpenForRead(path.c_str());
        size_t fixtures = 0;
        MvrGdtf::RefPtr<MvrGdtf::ISceneObj> layer;
        if (mvr->GetFirstLayer(&layer) == 0) {
            MvrGdtf::RefPtr<MvrGdtf::ISceneObj> child;
            // A result of 0 means success; the walk ends at the first other result or at a null
            // child.
            for (uint32_t r = mvr->GetFirstChild(layer, &child); r == 0 && child;) {
                MvrGdtf::TransformMatrixValue m;
                child->GetTransformMatrix(m);
                benchmark::DoNotOptimize(child->GetName());
                ++fixtures;
                // The next object goes into its own pointer because the current child is still
                // needed as the argument of the call. Being declared inside the loop, it starts
                // empty on each pass.
                MvrGdtf::RefPtr<MvrGdtf::ISceneObj> next;
                r = mvr->GetNextObject(child, &next);
                child = std::move(next);
            }
        }
        mvr->Close();
        benchmark::DoNotOptimize(fixtures);
    }
}

// Times the whole path: reading the file, adding its fixtures and then the show's to a new
// preparation, and letting the importer collect and settle them.
void BM_ImportMvr(benchmark::State &state)
{
    for (auto _ : state) {
        MvrImport::ImportPreparation preparation(FixtureLibrary::instance(), g->resolver.get());
        // Declared outside the loop, so it outlives the reading and the use of the fixtures.
        Mvr::FileHandle handle;
        for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(g->written)))
            preparation.addMvrFixture(f);
        preparation.addShowFixtures();
        MvrImport::Importer importer(preparation, ShowObjects::MvrPreferences());
        importer.collect();
        benchmark::DoNotOptimize(importer.settle(nullptr));
    }
}

// Baseline for BM_GdtfScan: it lists matching names in the same tree and opens none of the files.
void BM_DirIteratorWalk(benchmark::State &state)
{
    for (auto _ : state) {
        int count = 0;
        QDirIterator it(g->gdtfTree, {QStringLiteral("*.gdtf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}

void BM_GdtfScan(benchmark::State &state)
{
    for (auto _ : state) {
        // A new library for each iteration, so no file is already known from an earlier scan that
        // could shorten this one.
        Gdtf::Library library;
        library.updateFolder(g->gdtfTree);
        benchmark::DoNotOptimize(library.availableSpecs().size());
    }
}

// The user library's scan, which stamps each file as it adds it, against a walk of its folders.
void BM_UserDirIteratorWalk(benchmark::State &state)
{
    for (auto _ : state) {
        int count = 0;
        QDirIterator it(g->userTree, {QStringLiteral("*.gdtf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}

void BM_UserGdtfScan(benchmark::State &state)
{
    for (auto _ : state) {
        Gdtf::Library library;
        QStringList added;
        // Passing the list is what sets this call apart from the one in BM_GdtfScan; it receives
        // the files added, and its size is the result kept.
        library.updateFolder(g->userTree, &added);
        benchmark::DoNotOptimize(added.size());
    }
}

// Prints as the console reporter does and also keeps one time per benchmark function, from which
// main works out the ratios after the runs.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // With repetitions the library also reports median, deviation and the like under the
            // same function name. Without this test the last of them would overwrite the mean.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
                continue;
            // The function name carries no suffix such as the repetition count, so main can look
            // it up by the plain name. The time is in the benchmark's own unit, so two entries can
            // be divided only while both are registered with the same one.
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_LibraryWrite)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportMvr)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LibraryRead)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImportMvr)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DirIteratorWalk)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GdtfScan)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_UserDirIteratorWalk)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_UserGdtfScan)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Created after QApplication and so destroyed before it, while the application still exists.
    Setup setup;
    g = &setup;
    buildShow();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char *a, const char *b) {
        // Looking up a name that did not run, for instance because of a filter, inserts 0; the
        // test then gives 0.00 instead of a division by zero. Times of 30 and 20 ms give 1.50.
        return reporter.times[b] > 0 ? reporter.times[a] / reporter.times[b] : 0.0;
    };
    std::printf("export / library write: %.2f (goal 2 or less)\n", ratio("BM_ExportMvr", "BM_LibraryWrite"));
    std::printf("import / library read: %.2f (goal 2 or less)\n", ratio("BM_ImportMvr", "BM_LibraryRead"));
    std::printf("GDTF scan / QDirIterator walk: %.2f (goal 2 or less)\n", ratio("BM_GdtfScan", "BM_DirIteratorWalk"));
    std::printf("user GDTF scan / QDirIterator walk: %.2f\n", ratio("BM_UserGdtfScan", "BM_UserDirIteratorWalk"));
    // Cleared before the Setup it points at goes out of scope.
    g = nullptr;
    return 0;
}
