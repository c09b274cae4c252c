// loadShow of the full-scale show against a plain archive open of the same file, and the
// geometry upgrade of a version-69 show against that open. The ratios are printed at the
// end: loadShow should stay within 1.5 of the open, the upgrade within 1.0.

#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/show/show_session.h"
#include "kel_app/main/show/show_upgrade.h"

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/transformations.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "prompt/prompt.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Boxes (the capacity warning of the full-scale show) are answered at once.
class Answering : public Pylon::PromptHandler
{
public:
    Pylon::PromptAnswer message(QWidget *, const Pylon::MessagePrompt &) override { return {QMessageBox::Ok, -1}; }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {}; }
};

// Points to a local of main, which sets it before writeFullShow and keeps the folder alive until
// the benchmarks have run.
QTemporaryDir *g_folder = nullptr;
QString g_show;

// Drops all databases and creates the two the benchmarks work with, both on the same array table.
// This happens once, before the show is written; between rounds only the contents are cleared.
void resetArchive()
{
    Archive::resetDatabasesForTest();
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable(), 1);
    Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("kel")), Archive::showArrayTable(), 2);
}

// Builds the full-scale show in memory, saves it to g_show and empties the database again, so the
// first benchmark does not start with the show still open. The fixture types are installed before
// the show is populated.
void writeFullShow()
{
    ShowObjects::registerShowTypes();
    resetArchive();
    FixtureLibrary::instance().removeShowTemplates();
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::populateFullShow();
    g_show = g_folder->filePath(QStringLiteral("full.t6show"));
    Archive::saveDatabaseCopy(g_show, ShowObjects::CURRENT_SHOW_VERSION, 0, 0, false);
    Archive::clearDatabase();
}

// Opens g_show with the version it was saved with. It is the measured work of the baseline and
// untimed preparation for the upgrade.
void plainOpen()
{
    Archive::OpenRequest request;
    request.path = g_show;
    request.version = ShowObjects::CURRENT_SHOW_VERSION;
    Archive::openDatabase(request);
}

// Besides the archive, resets the legacy transformations, the legacy templates and the pixel
// total, which are kept outside this function's callers and would otherwise carry over into the
// next round.
void forgetShow()
{
    Archive::clearDatabase();
    ShowObjects::LegacyTransformations::clear();
    ShowObjects::Fixture::legacyTemplates().clear();
    ShowObjects::totalPixelCount() = 0;
}

void BM_PlainArchiveOpen(benchmark::State &state)
{
    for (auto _ : state) {
        plainOpen();
        state.PauseTiming();
        forgetShow();
        state.ResumeTiming();
    }
}

// Times loadShow alone, on a copy of the show. One session serves all rounds, and closing it
// happens with the clock stopped, so the save does not count.
void BM_LoadShow(benchmark::State &state)
{
    ShowSession session(nullptr, [] { return nullptr; });
    const QString loaded = g_folder->filePath(QStringLiteral("loaded.t6show"));
    for (auto _ : state) {
        // Closing saves the show: each round starts from the file as written.
        state.PauseTiming();
        // QFile::copy does not overwrite an existing file, so the copy of the round before has to
        // go first. In the first round there is nothing to remove, which does no harm.
        QFile::remove(loaded);
        QFile::copy(g_show, loaded);
        state.ResumeTiming();
        session.loadShow(loaded);
        state.PauseTiming();
        if (!session.hasShow())
            state.SkipWithError("the show did not load");
        session.closeShow();
        state.ResumeTiming();
    }
}

// Opening the archive and merging the legacy templates are preparation with the clock stopped;
// only upgradeGeometry is measured. The show is opened afresh each round because the upgrade works
// on the open data.
void BM_UpgradeFromVersion69(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        plainOpen();
        ShowObjects::Fixture::mergeLegacyTemplates();
        state.ResumeTiming();
        QString error;
        if (!ShowUpgrade::upgradeGeometry(69, &error))
            state.SkipWithError(error.toUtf8().constData());
        state.PauseTiming();
        forgetShow();
        state.ResumeTiming();
    }
}

// Keeps each benchmark's mean time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Repetitions also yield aggregates such as median and standard deviation; without
            // this check the last one reported would replace the mean.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
                continue;
            // The key is the bare benchmark name, without the suffix for repetitions, so main can
            // look it up. All benchmarks here use milliseconds, so the stored times can be divided
            // directly.
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_PlainArchiveOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadShow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpgradeFromVersion69)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The baseline again at the end, so that a machine that got busier or quieter during the
// run shows in the ratios' base.
BENCHMARK(BM_PlainArchiveOpen)->Name("BM_PlainArchiveOpenAgain")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Has to be set before the QApplication is constructed, which picks the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir folder;
    g_folder = &folder;
    Platform::initDeviceType(Platform::R6_UD);
    Answering answering;
    // Installed before the show is written, so that prompts raised from then on get an answer
    // instead of waiting for a user. answering is declared first and so outlives the handler.
    Pylon::Prompt::ScopedHandler handler(&answering);
    writeFullShow();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The base is the mean of the runs before and after the others. With 200 ms and 220 ms it is
    // 210 ms, and a loadShow of 294 ms gives 1.40.
    const double open = (reporter.times["BM_PlainArchiveOpen"] + reporter.times["BM_PlainArchiveOpenAgain"]) / 2;
    // A benchmark left out by a command-line filter reads as 0 from the map; if both baselines are
    // missing, no ratio is printed and nothing is divided by zero.
    if (open > 0) {
        std::printf("loadShow / plain open: %.2f (goal 1.5 or less)\n", reporter.times["BM_LoadShow"] / open);
        std::printf("upgrade from 69 / plain open: %.2f (goal 1.0 or less)\n",
                    reporter.times["BM_UpgradeFromVersion69"] / open);
    }
    return 0;
}
