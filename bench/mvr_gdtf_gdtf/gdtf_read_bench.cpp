// Read and resolve of a generated fixture type: 20 DMX modes of N channels, each
// channel on its own geometry, with channel sets, mode masters, initial functions
// and relations, so that every kind of reference is looked up N times per mode.

#include "mvr_gdtf/core/zip_file.h"
#include "mvr_gdtf/gdtf/gdtf_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Multiplies the channel count: the arguments 125, 250 and 500 give 2500, 5000 and 10000 channels
// in all.
constexpr int kModes = 20;

// Builds the XML as one string. It needs at least two channels, because the first channel of each
// mode names Cell1 as its master.
std::string GeneratedDescription(int channels)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GDTF DataVersion=\"1.2\"><FixtureType Name=\"Bench\" "
                    "ShortName=\"B\" LongName=\"B\" Manufacturer=\"M\" Description=\"D\" "
                    "FixtureTypeID=\"00000000-0000-0000-0000-000000000001\">"
                    "<AttributeDefinitions><ActivationGroups/><FeatureGroups><FeatureGroup Name=\"Dimmer\" Pretty=\"Dimmer\">"
                    "<Feature Name=\"Dimmer\"/></FeatureGroup></FeatureGroups><Attributes>"
                    "<Attribute Name=\"Dimmer\" Pretty=\"Dim\" Feature=\"Dimmer.Dimmer\"/>"
                    "<Attribute Name=\"Shutter\" Pretty=\"Sh\" Feature=\"Dimmer.Dimmer\"/></Attributes></AttributeDefinitions>"
                    "<Models><Model Name=\"Cube\" PrimitiveType=\"Cube\"/></Models><Geometries><Geometry Name=\"Body\" Position=\"\">";
    for (int c = 0; c < channels; ++c) s += "<Geometry Name=\"Cell" + std::to_string(c) + "\" Model=\"Cube\" Position=\"\"/>";
    s += "</Geometry></Geometries><DMXModes>";
    for (int m = 0; m < kModes; ++m) {
        s += "<DMXMode Name=\"Mode" + std::to_string(m) + "\" Geometry=\"Body\"><DMXChannels>";
        for (int c = 0; c < channels; ++c) {
            const std::string cell = "Cell" + std::to_string(c);
            // Covers two forms of reference: channel 5 names the whole channel "Cell4_Dimmer",
            // while channel 0 names a function inside Cell1's channel. That one comes later in the
            // text, so it cannot be resolved in a single pass in reading order.
            const std::string master = c > 0 ? "Cell" + std::to_string(c - 1) + "_Dimmer" : std::string("Cell1_Dimmer.Dimmer.Dimmer 1");
            // The offset stays within 1 to 512; with at most 500 channels it does not wrap, so no
            // two channels of a mode share one.
            s += "<DMXChannel Geometry=\"" + cell + "\" Offset=\"" + std::to_string(c % 512 + 1) + "\" InitialFunction=\"" +
                 cell + "_Dimmer.Dimmer.Dimmer 1\"><LogicalChannel Attribute=\"Dimmer\">"
                 "<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"0/1\"><ChannelSet Name=\"Closed\" DMXFrom=\"0/1\"/>"
                 "<ChannelSet Name=\"Open\" DMXFrom=\"128/1\"/></ChannelFunction>"
                 "<ChannelFunction Attribute=\"Shutter\" DMXFrom=\"200/1\" ModeMaster=\"" + master +
                 "\" ModeFrom=\"0/1\" ModeTo=\"255/1\"/></LogicalChannel></DMXChannel>";
        }
        s += "</DMXChannels><Relations>";
        // One relation for every tenth channel, starting at 1 so that Cell0, the master, does not
        // follow itself. 125 channels give 13 relations.
        for (int c = 1; c < channels; c += 10)
            s += "<Relation Name=\"R" + std::to_string(c) + "\" Master=\"Cell0_Dimmer\" Follower=\"Cell" + std::to_string(c) +
                 "_Dimmer.Dimmer.Dimmer 1\" Type=\"Multiply\"/>";
        s += "</Relations><FTMacros/></DMXMode>";
    }
    s += "</DMXModes></FixtureType></GDTF>";
    return s;
}

// Packs the description into a zip held in memory, with no file behind it, and returns its bytes.
std::vector<uint8_t> Archive(const std::string& description)
{
    auto zip = MvrGdtf::CreateObject<MvrGdtf::Filing::IZIPFile>();
    zip->OpenWriteWithCompression(nullptr, true);
    SceneData::ISceneDataZipBuffer b;
    b.SetData(description.data(), description.size());
    zip->AddFileFromBuffer(MvrGdtf::MvrString("description.xml"), &b);
    uint8_t* data = nullptr;
    size_t size = 0;
    zip->GetData(data, size);
    // The bytes are copied before the array is freed, since GetData leaves it to the caller to
    // release with delete[].
    std::vector<uint8_t> out(data, data + size);
    delete[] data;
    zip->Close();
    return out;
}

// The archive is generated before the loop, so just the reading, and the building and destruction
// of the fixture, are timed.
void ReadAndResolve(benchmark::State& state)
{
    // Runs once for all sizes. The data home is redirected only if the folder could be made.
    static const std::string dataFolder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "gdtf-bench-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (made) ::setenv("XDG_DATA_HOME", made, 1);
        return pattern;
    }();
    const int channels = static_cast<int>(state.range(0));
    const std::vector<uint8_t> archive = Archive(GeneratedDescription(channels));
    size_t errors = 0;
    for (auto _ : state) {
        SceneData::GdtfFixture fixture;
        fixture.ReadFromBuffer(archive.data(), archive.size(), "GdtfBench");
        // Assigned rather than added up, so the counter shows the errors of one read, the last,
        // whatever the number of iterations.
        errors = fixture.GetParsingErrors().size();
        benchmark::DoNotOptimize(fixture.GetDmxModeList().size());
    }
    state.counters["channels"] = static_cast<double>(kModes * channels);
    state.counters["errors"] = static_cast<double>(errors);
    // The complexity fit is made against the total over all modes, not the argument: 125 counts as
    // 2500.
    state.SetComplexityN(kModes * channels);
}

BENCHMARK(ReadAndResolve)->Arg(125)->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
