// Reads each real GDTF and MVR file as a caller does: a GDTF file through
// ReadFromFile; an MVR file through OpenForRead, a walk over every scene object
// and the fixture type of every GDTF file the scene names. The files are taken
// from the test data folder (or the folder in MVR_GDTF_REAL_FILES).
//
// ReadAgainstUnpack reads the largest GDTF files beside, in turns, the least a reader
// must do: the file read, every entry inflated with zlib and description.xml parsed
// into a Xerces DOM. Its "ratio" is the reader's time over that.

#include "../support/quiet_stdout.h"
#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <benchmark/benchmark.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace MvrGdtf;
namespace fs = std::filesystem;

// Returns the mode count plus one, so that a file read without any mode gives 1 and stays apart
// from 0, which the callers take as a failed read.
size_t ReadGdtf(const std::string& path)
{
    auto fixture = CreateObject<IGdtfFixture>();
    if (fixture->ReadFromFile(path.c_str()) != MvrResult::Ok)
        return 0;
    size_t modes = 0;
    fixture->GetDmxModeCount(modes);
    return modes + 1;
}

// Goes depth first: siblings are followed by the loop and children by recursion, so the call depth
// grows with nesting and not with the number of siblings. specs and objects are shared by all
// levels and add up over the whole scene.
void Walk(IMediaRessourceVectorInterface* file, RefPtr<ISceneObj> object, std::set<std::string>& specs, size_t& objects)
{
    while (object) {
        ++objects;
        const char* spec = object->GetGdtfSpec();
        // insert reports true only for a name not seen before, so 100 objects naming one spec ask
        // for its fixture type once.
        if (spec && *spec && specs.insert(spec).second) {
            RefPtr<IGdtfFixture> fixture;
            object->GetGdtfFixture(&fixture);
        }
        RefPtr<ISceneObj> child;
        if (file->GetFirstChild(object.Get(), &child) == MvrResult::Ok && child)
            Walk(file, std::move(child), specs, objects);
        // object keeps its hold on the current element until the next one has been found; only
        // then is it replaced.
        RefPtr<ISceneObj> next;
        if (file->GetNextObject(object.Get(), &next) != MvrResult::Ok || !next)
            break;
        object = std::move(next);
    }
}

// The layers themselves count as objects, so 0 means that the file did not open or gave no first
// layer.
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
    BenchSupport::QuietStdout quiet;
    size_t result = 0;
    for (auto _ : state) {
        result = mvr ? ReadMvr(path) : ReadGdtf(path);
        benchmark::DoNotOptimize(result);
    }
    if (result == 0)
        state.SkipWithError("the file was not read");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}

// Reads little-endian: the bytes 34 12 give 0x1234. A position too near the end gives 0 instead of
// reading past the buffer.
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return at + 4 <= b.size() ? U16(b, at) | (U16(b, at + 2) << 16) : 0; }

// The baseline: the file read, every entry inflated, description.xml parsed. Returns the
// number of bytes unpacked, 0 when the file is no archive this walk understands.
size_t UnpackAndParse(const std::string& path, xercesc::XercesDOMParser& parser)
{
    std::error_code error;
    std::vector<uint8_t> file(size_t(fs::file_size(path, error)));
    std::ifstream in(path, std::ios::binary);
    // 22 bytes is the length of a ZIP end record without a comment; a shorter file would make the
    // subtraction below wrap around.
    if (error || !in.read(reinterpret_cast<char*>(file.data()), std::streamsize(file.size())) || file.size() < 22)
        return 0;
    size_t end = file.size() - 22;
    // The end record is the last thing in the file unless an archive comment follows it, so the
    // search runs backwards from the last place it can start. A 10-byte comment costs ten steps.
    while (end > 0 && U32(file, end) != 0x06054b50)
        --end;
    size_t pos = U32(file, end + 16);
    const uint32_t count = U16(file, end + 10);
    size_t unpacked = 0;
    // The signature is checked as well as the count, so the walk ends at the first position that
    // holds no directory entry. Past the end of the file U32 gives 0, which ends it too.
    for (uint32_t i = 0; i < count && U32(file, pos) == 0x02014b50; ++i) {
        // The sizes come from the central directory because a local header may leave them zero
        // when the archive was written as a stream.
        const uint32_t method = U16(file, pos + 10), packed = U32(file, pos + 20), size = U32(file, pos + 24);
        const uint32_t nameLength = U16(file, pos + 28), local = U32(file, pos + 42);
        const std::string name(reinterpret_cast<const char*>(file.data()) + pos + 46, nameLength);
        // The right side is worked out with the old pos, so both lengths belong to the current
        // entry. For description.xml without extra field or comment the step is 46 + 15 = 61
        // bytes.
        pos += 46 + nameLength + U16(file, pos + 30) + U16(file, pos + 32);
        // The local header has its own name and extra lengths, and its extra field may differ from
        // the directory's, so they are read again here to find where the data starts.
        const size_t data = size_t(local) + 30 + U16(file, local + 26) + U16(file, local + 28);
        if (data + packed > file.size())
            return 0;
        std::vector<uint8_t> bytes(size);
        // Method 0 is stored data, copied up to the smaller of the two sizes so that neither
        // buffer is overrun. Any other method is handed to inflate as deflate data.
        if (method == 0) {
            std::copy_n(file.begin() + long(data), std::min(packed, size), bytes.begin());
        } else {
            z_stream zs{};
            // Negative window bits select raw deflate, since ZIP entries carry no zlib header or
            // checksum trailer.
            inflateInit2(&zs, -15);
            zs.next_in = const_cast<Bytef*>(file.data() + data);
            zs.avail_in = packed;
            zs.next_out = bytes.data();
            zs.avail_out = size;
            // One call with Z_FINISH is enough because the output buffer has the full unpacked
            // size. Anything but Z_STREAM_END means damaged data or sizes that do not match; the
            // stream is ended before that check so its memory is freed either way.
            const int rc = inflate(&zs, Z_FINISH);
            inflateEnd(&zs);
            if (rc != Z_STREAM_END)
                return 0;
        }
        unpacked += bytes.size();
        if (name == "description.xml") {
            // The false leaves the buffer with bytes, which outlives the parse.
            xercesc::MemBufInputSource source(bytes.data(), bytes.size(), "description.xml", false);
            parser.parse(source);
            if (!parser.getDocument())
                return 0;
        }
    }
    return unpacked;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Only the reader's time is reported as the iteration time; the baseline shows up in the counters
// alone. The parser is made before the loop, so its construction is not charged to the baseline.
void ReadAgainstUnpack(benchmark::State& state, const std::string& path)
{
    BenchSupport::QuietStdout quiet;
    xercesc::XercesDOMParser parser;
    parser.setLoadExternalDTD(false);
    double baseline = 0;
    double ours = 0;
    size_t read = 0, unpacked = 0;
    for (auto _ : state) {
        // In turns, so that a busy machine slows both alike.
        auto start = Clock::now();
        unpacked = UnpackAndParse(path, parser);
        baseline += Seconds(start);
        start = Clock::now();
        read = ReadGdtf(path);
        const double seconds = Seconds(start);
        ours += seconds;
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(read);
    }
    if (read == 0 || unpacked == 0)
        state.SkipWithError("the file was not read");
    state.counters["baseline_ms"] = benchmark::Counter(baseline * 1000 / double(state.iterations()));
    // With 0.5 s of baseline and 1.0 s of reading in total, the ratio is 2.
    state.counters["ratio"] = benchmark::Counter(baseline > 0 ? ours / baseline : 0);
}

constexpr size_t kLargestGdtfFiles = 3;

// Takes the list by value, so filtering and sorting leave the caller's order alone. With three
// GDTF files or fewer, all of them are returned.
std::vector<fs::path> LargestGdtfFiles(std::vector<fs::path> files)
{
    files.erase(std::remove_if(files.begin(), files.end(), [](const fs::path& f) { return f.extension() != ".gdtf"; }),
                files.end());
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
    if (files.size() > kLargestGdtfFiles)
        files.resize(kLargestGdtfFiles);
    return files;
}

std::vector<fs::path> RealFiles()
{
    const char* override = std::getenv("MVR_GDTF_REAL_FILES");
    // An empty variable counts as unset and falls back to the test data folder.
    const fs::path root = override && *override ? fs::path(override) : fs::path(KEL_TESTDATA_DIR);
    std::vector<fs::path> files;
    for (const char* sub : {"gdtf", "mvr"}) {
        std::error_code error;
        // With the error code, a missing subfolder gives an empty range instead of an exception,
        // so a root with only one of the two still works. The extension test is case-sensitive.
        for (const auto& entry : fs::directory_iterator(root / sub, error))
            if (entry.is_regular_file() && (entry.path().extension() == ".gdtf" || entry.path().extension() == ".mvr"))
                files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the order of the benchmarks the same from run
    // to run.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    // Xerces must be initialized before the first parser is constructed, which happens inside the
    // benchmarks run below.
    xercesc::XMLPlatformUtils::Initialize();
    // Working folders of the reads go below a private folder of this run.
    std::string data = (fs::temp_directory_path() / "mvr-real-files-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so data then holds the real folder name for both
    // the variable and the removal at the end. The variable has to be set before the first read.
    if (::mkdtemp(data.data()))
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::vector<fs::path> files = RealFiles();
    if (files.empty())
        std::fprintf(stderr, "no real files found (set MVR_GDTF_REAL_FILES to a folder with gdtf/ and mvr/)\n");
    for (const fs::path& file : files) {
        const bool mvr = file.extension() == ".mvr";
        // The files are known only at run time, so the benchmarks are registered here, before
        // RunSpecifiedBenchmarks, and not by macro.
        benchmark::RegisterBenchmark(("Read/" + file.filename().string()).c_str(), ReadFile, file.string(), mvr)
            ->Unit(benchmark::kMillisecond);
    }
    for (const fs::path& file : LargestGdtfFiles(files))
        benchmark::RegisterBenchmark(("ReadAgainstUnpack/" + file.filename().string()).c_str(), ReadAgainstUnpack,
                                     file.string())
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(data, ignored);
    return 0;
}
