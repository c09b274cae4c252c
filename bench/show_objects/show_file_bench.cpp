// Save and open of a full-scale show (2000 fixtures, 100 groups, 51 presets,
// 2000 colour controls, 50 motion controls) in binary, text and folder form. The save of the
// open show at its own path (what Save and the autosave do) is measured against the write of a
// copy alone: the difference is what the save adds to tell its file from another program's.

#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct Form {
    int format;
    int layout;
    const char* file;
};
const Form kForms[] = {{1, 1, "show.t6show"}, {2, 1, "show.ket"}, {1, 2, "show_folder"}};

uint32_t newShowDatabase()
{
    return Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
}

void prepareFullShow()
{
    ShowObjects::registerShowTypes();
    Archive::resetDatabasesForTest();
    FixtureLibrary::instance().removeShowTemplates();
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    newShowDatabase();
    ShowObjectsTest::populateFullShow();
}

void BM_SaveFullShow(benchmark::State& state)
{
    const Form& form = kForms[state.range(0)];
    prepareFullShow();
    QTemporaryDir dir;
    int n = 0;
    for (auto _ : state) {
        const QString path = dir.filePath(QStringLiteral("%1_%2").arg(n++).arg(QString::fromLatin1(form.file)));
        Archive::saveDatabaseCopy(path, ShowObjects::CURRENT_SHOW_VERSION, form.format, form.layout, false);
    }
}

void BM_SaveOpenShowInPlace(benchmark::State& state)
{
    const Form& form = kForms[state.range(0)];
    prepareFullShow();
    QTemporaryDir dir;
    Archive::saveDatabaseAs(dir.filePath(QString::fromLatin1(form.file)), ShowObjects::CURRENT_SHOW_VERSION,
                            form.format, form.layout);
    for (auto _ : state)
        Archive::saveDatabase(0, true);
}

void BM_OpenFullShow(benchmark::State& state)
{
    const Form& form = kForms[state.range(0)];
    prepareFullShow();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(form.file));
    Archive::saveDatabaseCopy(path, ShowObjects::CURRENT_SHOW_VERSION, form.format, form.layout, false);
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t id = newShowDatabase();
        Archive::OpenRequest request;
        request.path = path;
        request.version = ShowObjects::CURRENT_SHOW_VERSION;
        state.ResumeTiming();
        Archive::getDatabase(id).open(request);
        state.PauseTiming();
        Archive::getDatabase(id).clear();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_SaveFullShow)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"form"})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// One file in either form: a folder's save rewrites only its changed parts.
BENCHMARK(BM_SaveOpenShowInPlace)->Arg(0)->Arg(1)->ArgNames({"form"})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenFullShow)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"form"})->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
