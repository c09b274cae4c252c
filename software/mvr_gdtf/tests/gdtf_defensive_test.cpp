// Hostile and damaged input: nesting without end, references that go round in
// circles, names that resolve to nothing, archives and XML that are broken.

#include "archive_bomb.h"
#include "gdtf_test_support.h"

#include <random>

namespace {

using namespace GdtfTest;
using namespace SceneData;

class GdtfDefensive : public testing::Test {
protected:
    LocalDataFolder fData;
};

TEST_F(GdtfDefensive, UnboundedGeometryNestingStopsAtTheDepthLimit)
{
    std::string nested;
    for (int i = 0; i < 500; ++i) nested += "<Geometry Name=\"G" + std::to_string(i) + "\" Position=\"\">";
    for (int i = 0; i < 500; ++i) nested += "</Geometry>";
    auto r = ReadXml("<Geometries>" + nested + "</Geometries>");
    EXPECT_EQ(ErrorKinds(*r.fixture), std::vector<int32_t>{100});
    int depth = 0;
    for (GdtfGeometry* g = r.fixture->GetGeometryList().at(0).get(); g;
         g = g->GetInternalGeometries().empty() ? nullptr : g->GetInternalGeometries().front().get())
        ++depth;
    EXPECT_EQ(depth, GdtfGeometry::kMaxDepth);
    EXPECT_FALSE(WriteXml(*r.fixture).empty());
}

TEST_F(GdtfDefensive, GeometryReferenceCyclesTerminate)
{
    auto r = ReadXml(
        "<Geometries><Geometry Name=\"Frame\" Position=\"\">"
        "<GeometryReference Name=\"Loop\" Geometry=\"Frame\" Position=\"\"><Break DMXBreak=\"1\" DMXOffset=\"10\"/></GeometryReference>"
        "<GeometryReference Name=\"Self\" Geometry=\"Self\" Position=\"\"><Break DMXBreak=\"2\" DMXOffset=\"1\"/></GeometryReference>"
        "</Geometry></Geometries>"
        "<DMXModes><DMXMode Name=\"M\" Geometry=\"Frame\"><DMXChannels>"
        "<DMXChannel Geometry=\"Frame\" Offset=\"1\" DMXBreak=\"1\"><LogicalChannel Attribute=\"\"><ChannelFunction/></LogicalChannel></DMXChannel>"
        "<DMXChannel Geometry=\"Frame\" Offset=\"2\" DMXBreak=\"Overwrite\"><LogicalChannel Attribute=\"\"><ChannelFunction/></LogicalChannel></DMXChannel>"
        "</DMXChannels></DMXMode></DMXModes>");
    GdtfDmxMode& mode = *r.fixture->GetDmxModeList().at(0);
    EXPECT_EQ(mode.CollectUsedBreaks(), (std::vector<int32_t>{1}));
    EXPECT_EQ(mode.ComputeBreakFootprint(1), 11);
    EXPECT_FALSE(WriteXml(*r.fixture).empty());
}

TEST_F(GdtfDefensive, UnresolvedNamesAreRecordedAndTheFileStillWritesAndReadsBack)
{
    const std::string content =
        "<Wheels><Wheel Name=\"W\"><Slot Name=\"S\" Filter=\"NoFilter\"/></Wheel></Wheels>"
        "<Geometries><Geometry Name=\"Body\" Position=\"\" Model=\"NoModel\">"
        "<Beam Name=\"Beam\" Position=\"\" EmitterSpectrum=\"NoEmitter\"/>"
        "<GeometryReference Name=\"R\" Geometry=\"NoGeometry\" Position=\"\"/>"
        "<Structure Name=\"S\" Position=\"\" LinkedGeometry=\"NoGeometry\" StructureType=\"Detail\" CrossSectionType=\"Tube\" "
        "CrossSectionHeight=\"1\" CrossSectionWallThickness=\"1\"/>"
        "</Geometry></Geometries>"
        "<DMXModes><DMXMode Name=\"M\" Geometry=\"NoGeometry\"><DMXChannels>"
        "<DMXChannel Geometry=\"NoGeometry\" Offset=\"1\" InitialFunction=\"Nothing\"><LogicalChannel Attribute=\"NoAttribute\">"
        "<ChannelFunction Attribute=\"NoAttribute\" Wheel=\"NoWheel\" Emitter=\"NoEmitter\" ModeMaster=\"NoMaster\" ModeFrom=\"0/1\" ModeTo=\"1/1\"/>"
        "</LogicalChannel></DMXChannel></DMXChannels>"
        "<Relations><Relation Name=\"R\" Master=\"NoChannel\" Follower=\"NoFunction\" Type=\"Override\"/></Relations>"
        "<FTMacros><FTMacro Name=\"Mac\" ChannelFunction=\"NoFunction\"><MacroDMX><MacroDMXStep Duration=\"1\">"
        "<MacroDMXValue Value=\"255/1\" DMXChannel=\"NoChannel\"/></MacroDMXStep></MacroDMX></FTMacro></FTMacros>"
        "</DMXMode></DMXModes>"
        "<Protocols><FTRDM ManufacturerID=\"0x1\" DeviceModelID=\"0x2\"><SoftwareVersionID Value=\"0x1\">"
        "<DMXPersonality Value=\"0x1\" DMXMode=\"NoMode\"/></SoftwareVersionID></FTRDM></Protocols>";
    auto r = ReadXml(content);
    const std::vector<int32_t> expected{11, 12, 16, 8, 9, 59, 69, 62, 17, 58};
    EXPECT_EQ(ErrorKinds(*r.fixture), expected);

    const std::string xml = WriteXml(*r.fixture);
    // Names that could not be linked but that the format requires stay as read.
    EXPECT_TRUE(Contains(xml, "DMXChannel=\"NoChannel\""));
    EXPECT_TRUE(Contains(xml, "DMXMode=\"NoMode\""));
    EXPECT_TRUE(Contains(xml, "LinkedGeometry=\"NoGeometry\""));
    auto back = ReadBytes(MakeArchive({{"description.xml", xml}}));
    EXPECT_EQ(back.fixture->GetDmxModeList().size(), 1u);
    EXPECT_EQ(back.fixture->GetGeometryList().at(0)->GetInternalGeometries().size(), 3u);
}

struct BrokenInput {
    const char* name;
    std::vector<uint8_t> (*bytes)();  // made when the case runs: every test process registers every case
    bool hasDescription;
    std::vector<int32_t> kinds;
};

void PrintTo(const BrokenInput& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Truncated()
{
    auto a = MakeArchive({{"description.xml", Description("<Models/>")}});
    a.resize(a.size() / 2);
    return a;
}

class GdtfBrokenInput : public testing::TestWithParam<BrokenInput> {
protected:
    LocalDataFolder fData;
};

TEST_P(GdtfBrokenInput, GivesAClearErrorAndAnEmptyModel)
{
    auto r = ReadBytes(GetParam().bytes());
    EXPECT_EQ(r.fixture->HasDescription(), GetParam().hasDescription);
    EXPECT_EQ(ErrorKinds(*r.fixture), GetParam().kinds);
    EXPECT_TRUE(r.fixture->GetDmxModeList().empty());
    // No broken file costs more than the largest description that may be read.
    EXPECT_LE(r.fixture->GetInflatedSize(), MvrGdtf::Filing::kMaxXmlTextSize);
}

INSTANTIATE_TEST_SUITE_P(
    , GdtfBrokenInput,
    testing::Values(BrokenInput{"Empty", [] { return std::vector<uint8_t>(); }, false, {6}},
                    BrokenInput{"NotAnArchive", [] { return Bytes("PK\x03\x04 this is not a zip archive at all"); }, false,
                                {6}},
                    BrokenInput{"TruncatedArchive", Truncated, false, {6}},
                    BrokenInput{"BrokenXml",
                                [] {
                                    return MakeArchive(
                                        {{"description.xml", "<GDTF><FixtureType Name=\"x\"><DMXModes><Broken"}});
                                },
                                true,
                                // What was read before the syntax error stays: the fixture
                                // type lacks five of its required attributes.
                                {56, 0, 0, 0, 0, 0}},
                    BrokenInput{"NoFixtureType",
                                [] { return MakeArchive({{"description.xml", "<GDTF DataVersion=\"1.2\"/>"}}); }, true, {}},
                    // A few kB that parse to a tree of GBs, or to 30 MB of long names that took
                    // over 200 MB: refused before a byte is inflated, as no real description
                    // packs so tightly. One element of a million attributes, which took some
                    // 900 MB before the tree's budget saw it: refused before it is parsed.
                    BrokenInput{"DescriptionOfAMillionEmptyElements",
                                [] {
                                    return MakeArchive(
                                        {{"description.xml", Description(MvrTest::EmptyElements(1000000))}});
                                },
                                false, {101, 6}},
                    BrokenInput{"DescriptionOfLongNames",
                                [] {
                                    return MakeArchive(
                                        {{"description.xml", Description(MvrTest::LongNames(1000, 30000))}});
                                },
                                false, {101, 6}},
                    BrokenInput{"ElementOfAMillionAttributes",
                                [] {
                                    return MakeArchive(
                                        {{"description.xml", Description("<a" + MvrTest::Attributes(1000000) + "/>")}});
                                },
                                false, {56, 101}},
                    BrokenInput{"DescriptionBeyondTheTextBudget",
                                [] {
                                    return MakeArchive(
                                        {{"description.xml", Description(MvrTest::EmptyElements(16u << 20))}});
                                },
                                false, {101, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GdtfDefensive, MangledDescriptionsNeverCrashTheReader)
{
    const std::string base = Description(
        "<AttributeDefinitions><FeatureGroups><FeatureGroup Name=\"D\" Pretty=\"D\"><Feature Name=\"D\"/></FeatureGroup></FeatureGroups>"
        "<Attributes><Attribute Name=\"Dimmer\" Pretty=\"D\" Feature=\"D.D\"/></Attributes></AttributeDefinitions>"
        "<Geometries><Geometry Name=\"B\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\"/></Geometries>"
        "<DMXModes><DMXMode Name=\"M\" Geometry=\"B\"><DMXChannels><DMXChannel Geometry=\"B\" Offset=\"1,2\" Highlight=\"3/1\">"
        "<LogicalChannel Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"0/1\"><ChannelSet DMXFrom=\"0/1\"/>"
        "<ChannelSet DMXFrom=\"100/1\"/></ChannelFunction></LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes>");
    std::mt19937 random(1234);
    const std::string noise = "<>/\"=,{}0123456789 x";
    for (int round = 0; round < 150; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t pos = random() % text.size();
            switch (random() % 3) {
            case 0: text[pos] = noise[random() % noise.size()]; break;
            case 1: text.erase(pos, 1 + random() % 5); break;
            default: text.insert(pos, 1, noise[random() % noise.size()]); break;
            }
        }
        auto r = ReadBytes(MakeArchive({{"description.xml", text}}));
        WriteXml(*r.fixture);
    }
}

}  // namespace
