// How reading time grows with the number of elements of one kind that refer to each
// other by name or share an identity: each case reads a file of N and one of 2N such
// elements in turns and reports the time of 2N over the time of N ("ratio"). Work in
// proportion to the file gives about 2; work that compares every pair gives about 4.

#include "../support/quiet_stdout.h"
#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"
#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string& WorkFolder()
{
    static const std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "mvr-growth-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        return pattern;
    }();
    return folder;
}

std::vector<uint8_t> Archive(const std::string& entry, const std::string& text)
{
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    zip->OpenWriteWithCompression(nullptr, true);
    SceneData::ISceneDataZipBuffer b;
    b.SetData(text.data(), text.size());
    zip->AddFileFromBuffer(MvrGdtf::MvrString(entry), &b);
    uint8_t* data = nullptr;
    size_t size = 0;
    zip->GetData(data, size);
    std::vector<uint8_t> out(data, data + size);
    delete[] data;
    zip->Close();
    return out;
}

std::string Id(int64_t n, int part)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%08X-0000-0000-0000-%012d", static_cast<unsigned>(n & 0xFFFFFFFF), part % 10);
    return text;
}

// ---------------------------------------------------------------- fixture types

std::string Description(const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\"><FixtureType Name=\"T\" ShortName=\"T\" "
           "LongName=\"T\" Manufacturer=\"M\" Description=\"D\" FixtureTypeID=\"00000000-0000-0000-0000-000000000001\">"
           "<AttributeDefinitions><FeatureGroups><FeatureGroup Name=\"D\" Pretty=\"D\"><Feature Name=\"D\"/></FeatureGroup>"
           "</FeatureGroups><Attributes><Attribute Name=\"Dimmer\" Pretty=\"D\" Feature=\"D.D\"/></Attributes>"
           "</AttributeDefinitions>" +
           content + "</FixtureType></GDTF>";
}

// N emitters and N beams, each beam naming an emitter from the far end of the list.
std::string Emitters(int64_t n)
{
    std::string emitters, beams;
    for (int64_t i = 0; i < n; ++i) {
        emitters += "<Emitter Name=\"E" + std::to_string(i) + "\" Color=\"0.3,0.3,100\"/>";
        beams += "<Beam Name=\"B" + std::to_string(i) + "\" Position=\"\" EmitterSpectrum=\"E" + std::to_string(n - 1 - i) + "\"/>";
    }
    return Description("<PhysicalDescriptions><Emitters>" + emitters + "</Emitters></PhysicalDescriptions>"
                       "<Geometries><Geometry Name=\"Body\" Position=\"\">" + beams + "</Geometry></Geometries>");
}

// One logical channel of N functions in rising order: no two overlap.
std::string ChannelFunctions(int64_t n)
{
    std::string functions;
    for (int64_t i = 0; i < n; ++i)
        functions += "<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"" + std::to_string(i) + "/4\"/>";
    return Description("<Geometries><Geometry Name=\"Body\" Position=\"\"/></Geometries><DMXModes><DMXMode Name=\"M\" "
                       "Geometry=\"Body\"><DMXChannels><DMXChannel Geometry=\"Body\" Offset=\"1,2,3,4\">"
                       "<LogicalChannel Attribute=\"Dimmer\">" + functions +
                       "</LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes>");
}

// ---------------------------------------------------------------- scenes

std::string Scene(const std::string& aux, const std::string& objects)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><Scene>"
           "<AUXData>" + aux + "</AUXData><Layers><Layer uuid=\"" + Id(1, 0) + "\" name=\"L\"><ChildList>" + objects +
           "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
}

// N scene objects that all carry one UUID.
std::string SharedUuid(int64_t n)
{
    std::string objects;
    for (int64_t i = 0; i < n; ++i)
        objects += "<SceneObject uuid=\"" + Id(2, 0) + "\" name=\"O\"/>";
    return Scene("", objects);
}

// N symbol definitions and N scene objects, each showing one definition by a symbol.
std::string SymbolDefinitions(int64_t n)
{
    std::string aux, objects;
    for (int64_t i = 0; i < n; ++i) {
        aux += "<Symdef uuid=\"" + Id(i, 3) + "\" name=\"S\"><ChildList><Geometry3D fileName=\"a.3ds\"/></ChildList></Symdef>";
        objects += "<SceneObject uuid=\"" + Id(i, 1) + "\"><Geometries><Symbol uuid=\"" + Id(i, 2) + "\" symdef=\"" +
                   Id(i, 3) + "\"/></Geometries></SceneObject>";
    }
    return Scene(aux, objects);
}

// N symbol definitions before a layer of as many scene objects as one scene may make: past the
// budget, so the scene is refused and everything made is given back. A refusal costs no more
// than the reading it stops: about 1, where giving back N definitions walked the definitions
// once for each.
std::string SymbolDefinitionsBeforeARefusal(int64_t n)
{
    std::string aux, objects;
    for (int64_t i = 0; i < n; ++i)
        aux += "<Symdef uuid=\"" + Id(i, 3) + "\" name=\"S\"/>";
    for (uint64_t i = 0; i < SceneData::MvrSceneFile::kMaxSceneObjects; ++i)
        objects += "<SceneObject uuid=\"" + Id(int64_t(i), 1) + "\"/>";
    return Scene(aux, objects);
}

// ---------------------------------------------------------------- reads

struct Kind
{
    const char* name;
    std::string (*text)(int64_t);
    bool scene;
};

using Clock = std::chrono::steady_clock;

// Reads the file with the real reader of its kind; returns the seconds taken.
double Read(const Kind& kind, const std::vector<uint8_t>& archive, const std::string& path)
{
    const auto start = Clock::now();
    if (kind.scene) {
        SceneData::MvrSceneFile scene;
        scene.PrepareForRead();
        auto file = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
        file->SetFullPath(MvrGdtf::MvrString(path));
        scene.ReadArchive(file);
        benchmark::DoNotOptimize(scene.GetReadSceneObjects().size());
    } else {
        SceneData::GdtfFixture fixture;
        fixture.ReadFromBuffer(archive.data(), archive.size(), "GrowthBench");
        benchmark::DoNotOptimize(fixture.GetParsingErrors().size());
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void TwiceAsMany(benchmark::State& state, const Kind& kind)
{
    const int64_t n = state.range(0);
    std::vector<uint8_t> archives[2];
    std::string paths[2];
    for (int i = 0; i < 2; ++i) {
        archives[i] = Archive(kind.scene ? "GeneralSceneDescription.xml" : "description.xml", kind.text(n << i));
        paths[i] = WorkFolder() + "/" + kind.name + std::to_string(n << i) + ".mvr";
        std::ofstream(paths[i], std::ios::binary).write(reinterpret_cast<const char*>(archives[i].data()),
                                                        static_cast<std::streamsize>(archives[i].size()));
    }
    BenchSupport::QuietStdout quiet;
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        // In turns, so that a busy machine slows both alike.
        seconds[0] += Read(kind, archives[0], paths[0]);
        const double twice = Read(kind, archives[1], paths[1]);
        seconds[1] += twice;
        state.SetIterationTime(twice);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["N_ms"] = benchmark::Counter(seconds[0] * 1000 / runs);
    state.counters["2N_ms"] = benchmark::Counter(seconds[1] * 1000 / runs);
    state.counters["ratio"] = benchmark::Counter(seconds[0] > 0 ? seconds[1] / seconds[0] : 0);
    state.counters["file_kB"] = benchmark::Counter(static_cast<double>(archives[1].size()) / 1024);
}

const Kind kEmitters{"Emitters", Emitters, false};
const Kind kChannelFunctions{"ChannelFunctions", ChannelFunctions, false};
const Kind kSharedUuid{"SharedUuid", SharedUuid, true};
const Kind kSymbolDefinitions{"SymbolDefinitions", SymbolDefinitions, true};
const Kind kRefusedSymbolDefinitions{"SymbolDefinitionsBeforeARefusal", SymbolDefinitionsBeforeARefusal, true};

// N is chosen so that a read that compares every pair still ends within seconds.
BENCHMARK_CAPTURE(TwiceAsMany, Emitters, kEmitters)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TwiceAsMany, ChannelFunctions, kChannelFunctions)->Arg(16000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TwiceAsMany, SharedUuid, kSharedUuid)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TwiceAsMany, SymbolDefinitions, kSymbolDefinitions)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TwiceAsMany, SymbolDefinitionsBeforeARefusal, kRefusedSymbolDefinitions)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
