// Reads each real GDTF and MVR file as a caller does: a GDTF file through
// ReadFromFile; an MVR file through OpenForRead, a walk over every scene object
// and the fixture type of every GDTF file the scene names. The files are taken
// from the test data folder (or the folder in MVR_GDTF_REAL_FILES).

#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace MvrGdtf;
namespace fs = std::filesystem;

// Sends the library's check lines to /dev/null while it lives, so that they do
// not mix with the benchmark report.
class Quiet
{
public:
    Quiet()
    {
        std::fflush(stdout);
        fSaved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~Quiet()
    {
        std::fflush(stdout);
        ::dup2(fSaved, 1);
        ::close(fSaved);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int fSaved = -1;
};

size_t ReadGdtf(const std::string& path)
{
    auto fixture = CreateObject<IGdtfFixture>();
    if (fixture->ReadFromFile(path.c_str()) != MvrResult::Ok)
        return 0;
    size_t modes = 0;
    fixture->GetDmxModeCount(modes);
    return modes + 1;
}

void Walk(IMediaRessourceVectorInterface* file, RefPtr<ISceneObj> object, std::set<std::string>& specs, size_t& objects)
{
    while (object) {
        ++objects;
        const char* spec = object->GetGdtfSpec();
        if (spec && *spec && specs.insert(spec).second) {
            RefPtr<IGdtfFixture> fixture;
            object->GetGdtfFixture(&fixture);
        }
        RefPtr<ISceneObj> child;
        if (file->GetFirstChild(object.Get(), &child) == MvrResult::Ok && child)
            Walk(file, std::move(child), specs, objects);
        RefPtr<ISceneObj> next;
        if (file->GetNextObject(object.Get(), &next) != MvrResult::Ok || !next)
            break;
        object = std::move(next);
    }
}

size_t ReadMvr(const std::string& path)
{
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    if (file->OpenForRead(path.c_str()) != MvrResult::Ok)
        return 0;
    std::set<std::string> specs;
    size_t objects = 0;
    RefPtr<ISceneObj> layer;
    if (file->GetFirstLayer(&layer) == MvrResult::Ok && layer)
        Walk(file.Get(), std::move(layer), specs, objects);
    return objects + specs.size();
}

void ReadFile(benchmark::State& state, const std::string& path, bool mvr)
{
    Quiet quiet;
    size_t result = 0;
    for (auto _ : state) {
        result = mvr ? ReadMvr(path) : ReadGdtf(path);
        benchmark::DoNotOptimize(result);
    }
    if (result == 0)
        state.SkipWithError("the file was not read");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}

std::vector<fs::path> RealFiles()
{
    const char* override = std::getenv("MVR_GDTF_REAL_FILES");
    const fs::path root = override && *override ? fs::path(override) : fs::path(KEL_TESTDATA_DIR);
    std::vector<fs::path> files;
    for (const char* sub : {"gdtf", "mvr"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root / sub, error))
            if (entry.is_regular_file() && (entry.path().extension() == ".gdtf" || entry.path().extension() == ".mvr"))
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    // Working folders of the reads go below a private folder of this run.
    std::string data = (fs::temp_directory_path() / "mvr-real-files-XXXXXX").string();
    if (::mkdtemp(data.data()))
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::vector<fs::path> files = RealFiles();
    if (files.empty())
        std::fprintf(stderr, "no real files found (set MVR_GDTF_REAL_FILES to a folder with gdtf/ and mvr/)\n");
    for (const fs::path& file : files) {
        const bool mvr = file.extension() == ".mvr";
        benchmark::RegisterBenchmark(("Read/" + file.filename().string()).c_str(), ReadFile, file.string(), mvr)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(data, ignored);
    return 0;
}
