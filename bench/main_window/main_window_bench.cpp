// Opening the full-scale show into the main window (its pages built, its records watched, the
// status bar filled, the Setup and Live plans painted once) and closing it again, against
// opening the same file alone. Target: the "ratio" counter (window open and close over the
// file open, timed in alternating runs) at most 2.

#include "../support/started_program.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "show_support/full_show.h"
#include "show_support/test_templates.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "prompt/prompt.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "plan_view.h"
#include "plan_view_scene_adaptor.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

QString g_showPath;

uint32_t newShowDatabase()
{
    return Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
}

void openShowFile(uint32_t database)
{
    Archive::OpenRequest request;
    request.path = g_showPath;
    request.version = ShowObjects::CURRENT_SHOW_VERSION;
    Archive::getDatabase(database).open(request);
}

// Each page's plan drawn once into an image of its viewport's size, as the screen would get it.
int paintPlans(MainWindow *window)
{
    int painted = 0;
    for (const MainWindow::Page page : {MainWindow::SetupPage, MainWindow::LivePage}) {
        QWidget *holder = window->page(page);
        if (!holder)
            continue;
        for (PlanView *view : holder->findChildren<PlanView *>()) {
            QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            view->render(&painter, QRectF(), view->viewport()->rect());
            ++painted;
        }
    }
    return painted;
}

void BM_OpenIntoTheWindowAgainstTheFileAlone(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    MainWindow *window = KelApplication::instance()->mainWindow();
    Clock::duration fileTime{}, windowTime{};
    int64_t plans = 0;
    for (auto _ : state) {
        Archive::resetDatabasesForTest();
        uint32_t database = newShowDatabase();
        auto start = Clock::now();
        openShowFile(database);
        fileTime += Clock::now() - start;

        Archive::resetDatabasesForTest();
        database = newShowDatabase();
        start = Clock::now();
        openShowFile(database);
        window->onShowLoaded(g_showPath);
        plans += paintPlans(window);
        window->closePages();
        windowTime += Clock::now() - start;
    }
    if (plans < 2 * int64_t(state.iterations()))
        state.SkipWithError("the pages did not hold both plans");
    state.counters["file_ms"] = std::chrono::duration<double, std::milli>(fileTime).count() / double(state.iterations());
    state.counters["window_ms"] =
        std::chrono::duration<double, std::milli>(windowTime).count() / double(state.iterations());
    state.counters["ratio"] = double(windowTime.count()) / double(fileTime.count());
}
BENCHMARK(BM_OpenIntoTheWindowAgainstTheFileAlone)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home);
    BenchSupport::StartedProgram program;

    // The full-scale show, written once as the program writes it.
    ShowObjects::registerShowTypes();
    Archive::resetDatabasesForTest();
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    newShowDatabase();
    ShowObjectsTest::populateFullShow();
    g_showPath = home.filePath(QStringLiteral("full.t6show"));
    Archive::saveDatabaseCopy(g_showPath, ShowObjects::CURRENT_SHOW_VERSION, 1, 1, false);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The runs replaced the databases under the application's record watchers (the program
    // itself never drops a database), so its tear-down would detach from hubs that are gone.
    home.remove();
    std::fflush(nullptr);
    std::_Exit(0);
}
