// Packing a 200 MB show folder into a crash package, against `tar czf` on the same folder in
// the same run. Counters: "vs_tar" (package time / tar time; the aim is at most 1.2) and
// "rss_growth_MB" (peak resident memory over the start; the aim is under 32).

#include "crash_reporter/crash_package.h"
#include "kel_app/main/crash/shared_client_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

constexpr int kFiles = 50;
constexpr int kFileSize = 4 * 1024 * 1024; // 50 x 4 MB = 200 MB

// Show-like data: half repetitive, half noise, so that gzip has work of both kinds.
struct ShowFolder {
    // Removes the folder and everything in it when the ShowFolder is destroyed.
    QTemporaryDir root;
    QString show;
    QString crashFolder;
    QString dump;
    uint8_t *block = nullptr;

    ShowFolder()
    {
        show = root.path() + QStringLiteral("/Big Show");
        crashFolder = root.path() + QStringLiteral("/crashes");
        QDir().mkpath(show + QStringLiteral("/media"));
        QDir().mkpath(crashFolder);
        // A fixed seed gives the same bytes in every run, so results stay comparable.
        QRandomGenerator random(42);
        QByteArray chunk(kFileSize, '\0');
        for (int i = 0; i < kFiles; ++i) {
            for (int at = 0; at < kFileSize; at += 4) {
                // Blocks of 4096 bytes alternate. Even blocks hold a counter that changes every 64
                // bytes, so each word appears 16 times in a row: at 8192 it is 128. Odd blocks,
                // such as the one at 4096, are random. The generator runs on from file to file, so
                // no clip repeats another's noise.
                const quint32 word = (at / 4096) % 2 ? random.generate() : quint32(at / 64);
                memcpy(chunk.data() + at, &word, 4);
            }
            QFile file(show + QStringLiteral("/media/clip%1.bin").arg(i));
            file.open(QIODevice::WriteOnly);
            file.write(chunk);
        }
        dump = crashFolder + QStringLiteral("/kel_app-1.dump");
        QFile d(dump);
        d.open(QIODevice::WriteOnly);
        d.write(QByteArray(200 * 1024, 'd'));
        block = SharedClientInfo::attach(SharedClientInfo::kSize, QStringLiteral("CrashPackageBench"));
        SharedClientInfo::writeStartup(block, QStringLiteral("BENCH"), 2, Pylon::SoftwareVersion::program(), 0);
        SharedClientInfo::writeShowPath(block, show);
    }
};

// Built on the first call and shared by the benchmarks, because writing 200 MB for each of them
// would be slow.
ShowFolder &folder()
{
    static ShowFolder f;
    return f;
}

// The field is given with its colon and must start the line. From "VmRSS:   1234 kB" stol skips
// the blanks and stops at the unit, giving 1234. An unreadable file or a missing field gives 0.
long statusKilobytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return 0;
}

// Runs tar once and keeps the time for later calls. folder() must have been called before, or
// building the show would be counted as well.
double tarSeconds()
{
    static double seconds = [] {
        QElapsedTimer timer;
        timer.start();
        QProcess tar;
        // The archive is written beside the show folder, not into it, so tar does not pack its own
        // output.
        tar.start(QStringLiteral("tar"), {QStringLiteral("czf"), folder().root.path() + QStringLiteral("/baseline.tgz"),
                                          QStringLiteral("-C"), folder().root.path(), QStringLiteral("Big Show")});
        // No timeout: the default of 30 seconds could end the wait while tar is still working.
        tar.waitForFinished(-1);
        return timer.nsecsElapsed() / 1e9;
    }();
    return seconds;
}

void BM_TarCzfBaseline(benchmark::State &state)
{
    // Creates the test data before the timed loop.
    folder();
    for (auto _ : state) {
        QProcess tar;
        tar.start(QStringLiteral("tar"), {QStringLiteral("czf"), folder().root.path() + QStringLiteral("/baseline.tgz"),
                                          QStringLiteral("-C"), folder().root.path(), QStringLiteral("Big Show")});
        tar.waitForFinished(-1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileSize);
}
// tar works in a child process, whose CPU time would not show up here, so real time is measured.
BENCHMARK(BM_TarCzfBaseline)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_CrashPackage(benchmark::State &state)
{
    ShowFolder &f = folder();
    // Taken before the memory peak is reset, so that starting tar has no part in the growth
    // figure.
    const double baseline = tarSeconds();
    CrashPackage::Input input;
    input.facts.dumpPath = f.dump;
    input.facts.crashTime = QDateTime::currentDateTime();
    input.block = f.block;
    input.crashFolder = f.crashFolder;
    input.namespaceUri = QStringLiteral("http://example.com");
    // Peak resident memory counted from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Writing 5 to clear_refs sets the kernel's peak value, VmHWM, back to the present resident
    // size. The peak left by building the show is therefore forgotten.
    const long before = statusKilobytes("VmRSS:");
    QElapsedTimer timer;
    int64_t nanoseconds = 0;
    for (auto _ : state) {
        timer.start();
        if (!CrashPackage::create(f.root.path() + QStringLiteral("/package.cdp"), input))
            state.SkipWithError("the package was not written");
        nanoseconds += timer.nsecsElapsed();
    }
    // Mean time of one package over one tar run: 12 s for 2 iterations against a tar of 5 s gives
    // 1.2.
    state.counters["vs_tar"] = (nanoseconds / 1e9 / double(state.iterations())) / baseline;
    state.counters["rss_growth_MB"] = double(statusKilobytes("VmHWM:") - before) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * kFileSize);
}
BENCHMARK(BM_CrashPackage)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Replaces the benchmark library's own main, because the Qt application has to exist before
    // the benchmarks start processes.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
