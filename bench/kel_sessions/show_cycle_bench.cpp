// The full-scale show (plan_tool make-show) opened and closed 50 times in one run of the
// program, as the Showfiles "Open" operation does it: pages closed, the show closed (and
// saved), the file loaded by the show session. Counters: resident memory and the heap in use
// after the first, the second and the last cycle, and the resident growth per cycle from the
// second on. A session that gives back what a show took stays flat (goal: rss_MiB_per_cycle
// under 0.1; the freed heap is handed back to the system before each reading, so the figure is
// what the program still holds). The figures after every cycle are printed at the end.

#include "../support/started_program.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/show_life_cycle.h"
#include "prompt/prompt.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {


QString g_showPath;
std::vector<double> g_resident;
std::vector<double> g_heap;

// The program's event loop for a while. Called from outside any event loop, Qt keeps what is
// deleted later until a loop runs: the program's own loop would have deleted it.
void runEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Resident memory in MiB, after the freed heap went back to the system.
double residentMiB()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Heap the program holds in the allocator's main arena, in MiB: apart from how the allocator lays
// it out.
double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

bool openShow(KelApplication &app)
{
    MainWindow *window = app.mainWindow();
    window->closePages();
    app.showLifeCycle()->closeShow();
    app.showLifeCycle()->loadShow(g_showPath);
    QElapsedTimer clock;
    clock.start();
    while (!window->page(MainWindow::SetupPage) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return window->page(MainWindow::SetupPage) && app.showPath() == g_showPath;
}

void closeShow(KelApplication &app)
{
    app.mainWindow()->closePages();
    app.showLifeCycle()->closeShow();
}

void BM_OpenAndCloseFullScaleShow(benchmark::State &state)
{
    KelApplication &app = *KelApplication::instance();
    g_resident.clear();
    g_heap.clear();
    for (auto _ : state) {
        if (!openShow(app)) {
            state.SkipWithError("the show did not open");
            break;
        }
        // Timers and deferred deletions of the open show run as they would for an operator.
        runEvents(100);
        closeShow(app);
        runEvents(100);
        state.PauseTiming();
        g_resident.push_back(residentMiB());
        g_heap.push_back(heapInUseMiB());
        state.ResumeTiming();
    }
    if (g_resident.size() < 2)
        return;
    // The first show builds what the program keeps for every later one (caches, a second
    // allocator arena for the engine's start): growth is counted from the second cycle on.
    const double cyclesAfterSecond = double(g_resident.size() - 2);
    state.counters["rss_first_MiB"] = g_resident.front();
    state.counters["rss_second_MiB"] = g_resident[1];
    state.counters["rss_last_MiB"] = g_resident.back();
    state.counters["rss_MiB_per_cycle"] = cyclesAfterSecond > 0 ? (g_resident.back() - g_resident[1]) / cyclesAfterSecond : 0;
    state.counters["heap_second_MiB"] = g_heap[1];
    state.counters["heap_last_MiB"] = g_heap.back();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    BenchSupport::usePrivateHome(home);

    // The full-scale show, as the tool writes it.
    g_showPath = home.filePath(QStringLiteral("full_scale.t6show"));
    QProcess tool;
    tool.start(QStringLiteral(KEL_PLAN_TOOL), {QStringLiteral("make-show"), g_showPath});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0 || !QFile::exists(g_showPath)) {
        std::fprintf(stderr, "plan_tool make-show failed: %s\n", tool.readAll().constData());
        return 1;
    }

    BenchSupport::StartedProgram program;
    KelApplication &app = program.application();

    // --cycles=N replaces the 50 cycles (a shorter run under heaptrack or valgrind).
    int cycles = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cycles=", 9) == 0)
            cycles = std::max(1, std::atoi(argv[i] + 9));
    }
    benchmark::RegisterBenchmark("BM_OpenAndCloseFullScaleShow", BM_OpenAndCloseFullScaleShow)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(cycles);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("resident MiB after each cycle:");
    for (double resident : g_resident)
        std::printf(" %.1f", resident);
    std::printf("\nheap in use MiB after each cycle:");
    for (double heap : g_heap)
        std::printf(" %.1f", heap);
    std::printf("\n");
    closeShow(app);
    return 0;
}
