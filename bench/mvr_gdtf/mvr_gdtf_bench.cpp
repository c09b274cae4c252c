// Read and write of generated MVR scenes and a walk over a large archive.
// Each case runs for a few seconds: a single run of a large scene is dominated
// by the first touch of fresh memory.
#include "../support/quiet_stdout.h"
#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/node_helpers.h"
#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

using MvrGdtf::MvrString;
using namespace SceneData;

// The first call makes the folder and later ones return the same name. mkdtemp replaces the X's in
// the string itself, and the data home is pointed there too. The benchmarks ask for their path
// first, so this happens before they create any library object.
std::string TempFolder()
{
    static std::string folder = [] {
        std::string t = "/tmp/mvr_bench_XXXXXX";
        ::mkdtemp(t.data());
        ::setenv("XDG_DATA_HOME", t.c_str(), 1);
        return t;
    }();
    return folder;
}

MvrGdtf::RefPtr<MvrGdtf::Filing::IFileIdentifier> FileAt(const std::string& path)
{
    auto file = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
    file->SetFullPath(MvrString(path));
    return file;
}

// Writes a scene of `count` fixtures spread over ten layers.
void WriteScene(const std::string& path, int64_t count)
{
    // Declared first, so it is destroyed last and covers the scene's whole life, including the
    // write.
    BenchSupport::QuietStdout quiet;
    MvrSceneFile scene;
    std::vector<SceneDataLayerObj*> layers;
    for (uint32_t l = 0; l < 10; ++l)
        layers.push_back(scene.CreateLayer(SceneDataGUID(Uuid(l + 1, 1, 0, 0)), MvrString("Layer")));
    for (int64_t i = 0; i < count; ++i) {
        MvrGdtf::Math::TransformMatrix m;
        m.SetOffset(static_cast<double>(i), 2.5 * static_cast<double>(i), 3000);
        // Fixture identifiers have 2 as their second part and layer identifiers have 1, so the two
        // cannot collide although their first parts overlap.
        auto* f = scene.CreateFixture(SceneDataGUID(Uuid(static_cast<uint32_t>(i), 2, 3, 4)), m,
                                      MvrString("Fixture " + std::to_string(i)), layers[static_cast<size_t>(i % 10)]);
        f->SetGdtfSpec(MvrString("Spot.gdtf"));
        f->SetGdtfMode(MvrString("Standard"));
        // Start addresses run 1, 17, ... 497 and repeat after 32 fixtures: fixture 33 gives 1 +
        // 528 % 512 = 17.
        f->AddAddress(SceneDataDmxAddress(1 + (i * 16) % 512, 0));
    }
    scene.WriteArchive(FileAt(path));
}

// Times building the scene in memory as well as writing it, because WriteScene does both.
void BM_WriteMvr(benchmark::State& state)
{
    const std::string path = TempFolder() + "/write.mvr";
    for (auto _ : state)
        WriteScene(path, state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteMvr)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Complexity();

void BM_ReadMvr(benchmark::State& state)
{
    const std::string path = TempFolder() + "/read_" + std::to_string(state.range(0)) + ".mvr";
    // Written once, before timing starts. The count in the name keeps the sizes from overwriting
    // one another's file.
    WriteScene(path, state.range(0));
    for (auto _ : state) {
        BenchSupport::QuietStdout quiet;
        MvrSceneFile scene;
        scene.PrepareForRead();
        scene.ReadArchive(FileAt(path));
        benchmark::DoNotOptimize(scene.GetLayers().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadMvr)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Complexity();

void BM_WalkArchive(benchmark::State& state)
{
    const std::string path = TempFolder() + "/walk_" + std::to_string(state.range(0)) + ".zip";
    {
        auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
        zip->OpenWriteWithCompression(FileAt(path), true);
        MvrGdtf::Filing::CZIPFileIOBufferImpl data;
        const std::string text(200, 'x');
        data.SetData(text.data(), text.size());
        for (int64_t i = 0; i < state.range(0); ++i)
            zip->AddFileFromBuffer(MvrString("entries/file" + std::to_string(i) + ".txt"), &data);
        // The archive must be closed before it is opened again below for reading.
        zip->Close();
    }
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    // Opened once outside the loop, so the timing covers listing and extracting the entries but
    // not opening the archive.
    zip->OpenRead(FileAt(path));
    for (auto _ : state) {
        std::string current, next;
        size_t bytes = 0;
        // The name found last is the cursor for the next call, and any result but 0 ends the walk.
        // Without moving current on, the loop would ask for the same entry for ever.
        while (zip->GetNextFile(current.c_str(), next) == 0) {
            SceneData::ISceneDataZipBuffer buffer;
            zip->GetFile(next.c_str(), &buffer);
            bytes += buffer.GetSize();
            current = next;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WalkArchive)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->Complexity();

}  // namespace
