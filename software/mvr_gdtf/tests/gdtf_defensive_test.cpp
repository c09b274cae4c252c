// Hostile and damaged input: nesting without end, references that go round in
// circles, names that resolve to nothing, archives and XML that are broken.

#include "archive_bomb.h"
#include "gdtf_test_support.h"

#include <random>

namespace {

using namespace GdtfTest;
using namespace SceneData;

// Google Test builds a new object of this class for each TEST_F, so the folder member is
// constructed before the test body runs and destroyed after it.
class GdtfDefensive : public testing::Test {
protected:
    LocalDataFolder fData;
};

TEST_F(GdtfDefensive, UnboundedGeometryNestingStopsAtTheDepthLimit)
{
    // All 500 start tags come first and the end tags after them, so each geometry is the single
    // child of the one before: G0 is outermost and G499 innermost.
    std::string nested;
    for (int i = 0; i < 500; ++i) nested += "<Geometry Name=\"G" + std::to_string(i) + "\" Position=\"\">";
    for (int i = 0; i < 500; ++i) nested += "</Geometry>";
    auto r = ReadXml("<Geometries>" + nested + "</Geometries>");
    // The comparison covers the whole list, so cutting the nest at the limit must give exactly one
    // error of kind 100 and not one for each level that is dropped.
    EXPECT_EQ(ErrorKinds(*r.fixture), std::vector<int32_t>{100});
    int depth = 0;
    // Walks down the first child of each geometry until one has none. The top level geometry
    // counts as depth 1. The raw pointers are borrowed from the fixture, so r has to stay alive
    // during the walk.
    for (GdtfGeometry* g = r.fixture->GetGeometryList().at(0).get(); g;
         g = g->GetInternalGeometries().empty() ? nullptr : g->GetInternalGeometries().front().get())
        ++depth;
    EXPECT_EQ(depth, GdtfGeometry::kMaxDepth);
    // Writing goes through the tree that was kept, so a cut nest must still give a description.
    EXPECT_FALSE(WriteXml(*r.fixture).empty());
}

TEST_F(GdtfDefensive, GeometryReferenceCyclesTerminate)
{
    // Two different circles: Loop names Frame, the geometry it sits in, and Self names itself. The
    // first channel is placed directly in break 1, the second takes its break from the reference
    // that leads to it.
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
    // Break 2 occurs in the file, but just on the reference that names itself, and it must not
    // show up among the breaks in use.
    EXPECT_EQ(mode.CollectUsedBreaks(), (std::vector<int32_t>{1}));
    // The figure fits the Overwrite channel at offset 2 seen through Loop, whose break 1 starts at
    // address 10: 10 + 2 - 1 = 11. Following the circle again and again would push it higher or
    // never end.
    EXPECT_EQ(mode.ComputeBreakFootprint(1), 11);
    EXPECT_FALSE(WriteXml(*r.fixture).empty());
}

TEST_F(GdtfDefensive, UnresolvedNamesAreRecordedAndTheFileStillWritesAndReadsBack)
{
    // Eighteen attributes here name something that does not exist, spread over wheels, geometries,
    // the mode with its channels, relations and macros, and the RDM protocol.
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
    // Ten kinds for eighteen missing names, so the list also fixes which misses are recorded and
    // which are not. Vectors compare in order, so a change in the order in which names are
    // resolved fails here as well.
    const std::vector<int32_t> expected{11, 12, 16, 8, 9, 59, 69, 62, 17, 58};
    EXPECT_EQ(ErrorKinds(*r.fixture), expected);

    const std::string xml = WriteXml(*r.fixture);
    // Names that could not be linked but that the format requires stay as read.
    EXPECT_TRUE(Contains(xml, "DMXChannel=\"NoChannel\""));
    EXPECT_TRUE(Contains(xml, "DMXMode=\"NoMode\""));
    EXPECT_TRUE(Contains(xml, "LinkedGeometry=\"NoGeometry\""));
    // The written text goes through a new archive and the full reader, which shows that the output
    // is a usable description and not merely a string holding the right attributes.
    auto back = ReadBytes(MakeArchive({{"description.xml", xml}}));
    EXPECT_EQ(back.fixture->GetDmxModeList().size(), 1u);
    // The three children are the beam, the geometry reference and the structure. A name that leads
    // nowhere costs the link, not the element that carries it.
    EXPECT_EQ(back.fixture->GetGeometryList().at(0)->GetInternalGeometries().size(), 3u);
}

// One damaged file and what the reader must report for it. The bytes come from a plain function
// pointer, so a case can be given by a named function or by a lambda that captures nothing.
struct BrokenInput {
    const char* name;
    std::vector<uint8_t> (*bytes)();  // made when the case runs: every test process registers every case
    // Can be true for a description with faults: text that breaks off in the middle still counts
    // as present.
    bool hasDescription;
    // Compared in the order of reporting. An empty list means that the reader must accept the
    // input without an error.
    std::vector<int32_t> kinds;
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenInput. Without it a failing case would be shown as a dump of the object's raw bytes.
void PrintTo(const BrokenInput& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A zip archive keeps its directory at the end, so dropping the second half leaves a valid start
// whose entries can no longer be looked up.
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
    // The input is made here, inside the running case, and lives just for this call.
    auto r = ReadBytes(GetParam().bytes());
    EXPECT_EQ(r.fixture->HasDescription(), GetParam().hasDescription);
    EXPECT_EQ(ErrorKinds(*r.fixture), GetParam().kinds);
    // Holds for the case with broken XML too, where the DMXModes element was already open when the
    // text broke off.
    EXPECT_TRUE(r.fixture->GetDmxModeList().empty());
    // No broken file costs more than the largest description that may be read.
    EXPECT_LE(r.fixture->GetInflatedSize(), MvrGdtf::Filing::kMaxXmlTextSize);
}

// The name field becomes the last part of the test name, so it must be unique within the list and
// consist of ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    , GdtfBrokenInput,
    testing::Values(BrokenInput{"Empty", [] { return std::vector<uint8_t>(); }, false, {6}},
                    BrokenInput{"NotAnArchive", [] { return Bytes("PK\x03\x04 this is not a zip archive at all"); }, false,
                                {6}},
                    BrokenInput{"TruncatedArchive", Truncated, false, {6}},
                    BrokenInput{"BrokenXml",
                                [] {
                                    // The text ends inside a start tag, after FixtureType and
                                    // DMXModes have been opened. Kind 56 for the failed parse
                                    // comes first, then one kind 0 for each missing attribute.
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
                                    // The same short element repeated compresses extremely well,
                                    // which is what gives the archive away. Kind 101 is followed
                                    // by 6, the kind that an unreadable archive gives, since no
                                    // description comes out of it.
                                    return MakeArchive(
                                        {{"description.xml", Description(MvrTest::EmptyElements(1000000))}});
                                },
                                false, {101, 6}},
                    BrokenInput{"DescriptionOfLongNames",
                                [] {
                                    // 1000 names of 30000 characters make the 30 MB of text: few
                                    // elements, so a limit on their number alone would not catch
                                    // it.
                                    return MakeArchive(
                                        {{"description.xml", Description(MvrTest::LongNames(1000, 30000))}});
                                },
                                false, {101, 6}},
                    BrokenInput{"ElementOfAMillionAttributes",
                                [] {
                                    // Here the list is 56, 101 and not 101, 6: the text gets past
                                    // the archive stage and is turned down at the XML stage, where
                                    // 56 also stands for the broken syntax above.
                                    return MakeArchive(
                                        {{"description.xml", Description("<a" + MvrTest::Attributes(1000000) + "/>")}});
                                },
                                false, {56, 101}},
                    BrokenInput{"DescriptionBeyondTheTextBudget",
                                [] {
                                    // 16u << 20 is 16777216 elements. Even at four characters
                                    // each, the shortest an empty element can be, that is 67108864
                                    // bytes of text.
                                    return MakeArchive(
                                        {{"description.xml", Description(MvrTest::EmptyElements(16u << 20))}});
                                },
                                false, {101, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

// Small files of many elements that name each other. Binding the names and checking
// the channel functions for overlaps takes steps in proportion to the file (the reader
// counts them); each reference still finds the element it named, or prints its line.
struct ManyElements {
    const char* name;
    // Called with 2000 and with 4000, so the content must grow in step with the count or the
    // comparison of steps says nothing.
    std::string (*content)(int count);
    // Whether the references of the file of `count` elements reached their targets.
    bool (*bound)(GdtfFixture& fixture, int count);
    const char* missLine;  // printed once for each reference that names nothing
    int (*overlaps)(int count);  // overlap errors in the file of `count` elements
};

void PrintTo(const ManyElements& c, std::ostream* os)
{
    *os << c.name;
}

// For example, a count of 3 between the start of a Name attribute ending in E and its closing
// quote gives the name E3.
std::string Numbered(const std::string& before, int i, const std::string& after)
{
    return before + std::to_string(i) + after;
}

// The feature is given as group and feature joined by a dot, so D.D is feature D in group D. Both
// must be defined for the attribute to link.
const std::string kOneAttribute =
    "<AttributeDefinitions><FeatureGroups><FeatureGroup Name=\"D\" Pretty=\"D\"><Feature Name=\"D\"/></FeatureGroup>"
    "</FeatureGroups><Attributes><Attribute Name=\"Dimmer\" Pretty=\"D\" Feature=\"D.D\"/></Attributes></AttributeDefinitions>";

// One logical channel of four bytes holding the given functions.
std::string OneLogicalChannel(const std::string& functions, const std::string& physical = std::string())
{
    // Four offsets make a four-byte channel, so start values written as i/4 fit without scaling. A
    // single byte has 256 values, too few for 4000 functions with different starts. The optional
    // physical part goes between the attributes and the geometries.
    return kOneAttribute + physical +
           "<Geometries><Geometry Name=\"Body\" Position=\"\"/></Geometries><DMXModes><DMXMode Name=\"M\" Geometry=\"Body\">"
           "<DMXChannels><DMXChannel Geometry=\"Body\" Offset=\"1,2,3,4\"><LogicalChannel Attribute=\"Dimmer\">" +
           functions + "</LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes>";
}

// Follows the fixed layout of OneLogicalChannel: first mode, first channel, first logical channel.
// The reference points into the fixture and is good as long as the fixture lives.
const OwnedList<GdtfDmxChannelFunction>& Functions(GdtfFixture& f)
{
    return f.GetDmxModeList().at(0)->GetChannelArray().at(0)->GetLogicalChannelArray().at(0)->GetDmxChannelFunctions();
}

// Beams name the emitters from the far end of the list, or emitters that are not there.
std::string Beams(int n, const char* namePrefix)
{
    std::string emitters, beams;
    // With n = 4, beam B0 names number 3 and B3 names number 0. The emitters are called E0, E1 and
    // so on, while one case passes a lower case e as prefix, so binding must ignore case; the
    // prefix Missing matches none.
    for (int i = 0; i < n; ++i) {
        emitters += Numbered("<Emitter Name=\"E", i, "\" Color=\"0.3,0.3,100\"/>");
        beams += Numbered("<Beam Name=\"B", i, "\" Position=\"\" EmitterSpectrum=\"") + namePrefix +
                 std::to_string(n - 1 - i) + "\"/>";
    }
    return "<PhysicalDescriptions><Emitters>" + emitters + "</Emitters></PhysicalDescriptions>"
           "<Geometries><Geometry Name=\"Body\" Position=\"\">" + beams + "</Geometry></Geometries>";
}

// Compares addresses, not names, so a beam linked to a copy or to a neighbour fails. The cast
// holds because Beams puts nothing but Beam elements into the body, and those are read as
// GdtfGeometryLamp.
bool EmittersBound(GdtfFixture& f, int n)
{
    const auto& emitters = f.GetPhysicalDescriptions()->GetPhysicalEmitterArray();
    const auto& beams = f.GetGeometryList().at(0)->GetInternalGeometries();
    for (int i = 0; i < n; ++i)
        if (static_cast<GdtfGeometryLamp&>(*beams.at(i)).GetEmitterSpectrum() != emitters.at(n - 1 - i).get())
            return false;
    return true;
}

// Counterpart for names that do not exist: the pointer must stay null and not fall back to some
// other emitter.
bool NoEmitterBound(GdtfFixture& f, int n)
{
    const auto& beams = f.GetGeometryList().at(0)->GetInternalGeometries();
    for (int i = 0; i < n; ++i)
        if (static_cast<GdtfGeometryLamp&>(*beams.at(i)).GetEmitterSpectrum() != nullptr) return false;
    return true;
}

std::string WheelSlotsNamingFilters(int n)
{
    std::string filters, wheelSlots;
    // The slots stand before the filters in the text, so a link cannot be made by looking at what
    // was written earlier. Slot i names filter n - 1 - i.
    for (int i = 0; i < n; ++i) {
        filters += Numbered("<Filter Name=\"F", i, "\" Color=\"0.6,0.3,20\"/>");
        wheelSlots += Numbered("<Slot Name=\"S", i, "\" Filter=\"F") + std::to_string(n - 1 - i) + "\"/>";
    }
    return "<Wheels><Wheel Name=\"W\">" + wheelSlots + "</Wheel></Wheels><PhysicalDescriptions><Filters>" + filters +
           "</Filters></PhysicalDescriptions>";
}

bool FiltersBound(GdtfFixture& f, int n)
{
    const auto& filters = f.GetPhysicalDescriptions()->GetFilterArray();
    const auto& wheelSlots = f.GetWheelList().at(0)->GetWheelSlotArray();
    for (int i = 0; i < n; ++i)
        if (wheelSlots.at(i)->GetFilter() != filters.at(n - 1 - i).get()) return false;
    return true;
}

// Functions in rising order, none overlapping, each naming a DMX profile from the far end.
std::string FunctionsNamingProfiles(int n)
{
    std::string profiles, functions;
    // With n = 3 the functions start at 0, 1 and 2 and name P2, P1 and P0. One file thus exercises
    // both the lookup of profiles and the check for overlaps.
    for (int i = 0; i < n; ++i) {
        profiles += Numbered("<DMXProfile Name=\"P", i, "\"/>");
        functions += Numbered("<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"", i, "/4\" DMXProfile=\"P") +
                     std::to_string(n - 1 - i) + "\"/>";
    }
    return OneLogicalChannel(functions, "<PhysicalDescriptions><DMXProfiles>" + profiles + "</DMXProfiles></PhysicalDescriptions>");
}

bool ProfilesBound(GdtfFixture& f, int n)
{
    const auto& profiles = f.GetPhysicalDescriptions()->GetDmxProfileArray();
    const auto& functions = Functions(f);
    for (int i = 0; i < n; ++i)
        if (functions.at(i)->GetDMXProfile() != profiles.at(n - 1 - i).get()) return false;
    return true;
}

// Every attribute has a sub-physical unit; the sub-channel sets name a type none has.
std::string SubChannelSetsNamingMissingUnits(int n)
{
    std::string attributes, functions;
    // The added attributes A0, A1 and so on carry units of type Duration, while the functions use
    // Dimmer, so a search for the type Nothing has n units to get past.
    for (int i = 0; i < n; ++i) {
        attributes += Numbered("<Attribute Name=\"A", i, "\" Pretty=\"A\" Feature=\"D.D\"><SubPhysicalUnit Type=\"Duration\" PhysicalUnit=\"Time\"/></Attribute>");
        functions += Numbered("<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"", i, "/4\"><SubChannelSet SubPhysicalUnit=\"Nothing\"/></ChannelFunction>");
    }
    std::string content = OneLogicalChannel(functions);
    // The tag occurs once, at the end of the list that holds Dimmer, so the new attributes land
    // behind it. If the tag vanished from the shared text, find would give npos and insert would
    // throw.
    content.insert(content.find("</Attributes>"), attributes);
    return content;
}

bool NoUnitBound(GdtfFixture& f, int n)
{
    const auto& functions = Functions(f);
    for (int i = 0; i < n; ++i)
        if (functions.at(i)->GetSubChannelSets().at(0)->GetSubPhysicalUnit() != nullptr) return false;
    return true;
}

// Names nothing that has to be looked up beyond the attribute, so the steps come mostly from the
// check for overlaps.
std::string FunctionsInRisingOrder(int n)
{
    std::string functions;
    for (int i = 0; i < n; ++i) functions += Numbered("<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"", i, "/4\"/>");
    return OneLogicalChannel(functions);
}

// Functions in rising order and a last one from 0 to the end, which overlaps every other
// one; for each the overlap is found past all those between.
std::string RisingFunctionsAndOneFromZero(int n)
{
    std::string functions;
    // Stops at n - 1 because the function from 0 added below is the nth; AllRead then finds
    // exactly n.
    for (int i = 0; i < n - 1; ++i) functions += Numbered("<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"", i, "/4\"/>");
    return OneLogicalChannel(functions + "<ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"0/4\"/>");
}

bool AllRead(GdtfFixture& f, int n)
{
    return Functions(f).size() == size_t(n);
}

class GdtfManyElements : public testing::TestWithParam<ManyElements> {
protected:
    LocalDataFolder fData;
};

TEST_P(GdtfManyElements, BindingTakesStepsInProportionToTheFile)
{
    // Both files are built by the same function and differ in size alone, so the ratio of their
    // steps shows how the work grows, whatever one step costs.
    constexpr int kCount = 2000;
    auto once = ReadXml(GetParam().content(kCount));
    auto twice = ReadXml(GetParam().content(2 * kCount));
    for (const auto* r : {&once, &twice}) {
        const int n = r == &once ? kCount : 2 * kCount;
        EXPECT_TRUE(GetParam().bound(*r->fixture, n)) << n;
        size_t lines = 0;
        // Counts how often the line was printed, moving on one character after each hit. An empty
        // line must be kept out, because an empty string is found at every position.
        for (size_t at = 0; *GetParam().missLine && (at = r->output.find(GetParam().missLine, at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, *GetParam().missLine ? size_t(n) : 0u) << n;
        // The parentheses matter: they make a list of that many 67s, where braces would mean a
        // list of two values. For cases without overlaps the list must be empty, so a missed
        // emitter or unit prints its line but adds no error.
        EXPECT_EQ(ErrorKinds(*r->fixture), std::vector<int32_t>(size_t(GetParam().overlaps(n)), 67)) << n;
    }
    // Comparing every pair would take four times the steps for twice the elements.
    EXPECT_GT(once.fixture->GetResolveSteps(), 0u);
    // Twice the elements give a ratio near 2 for work in proportion and near 4 for comparing
    // pairs. Even with a logarithmic lookup it stays near 2.2, so 3 separates the two clearly.
    EXPECT_LT(twice.fixture->GetResolveSteps(), 3 * once.fixture->GetResolveSteps());
}

int None(int)
{
    return 0;
}

// The check and the line belong together: a case with an empty line expects all its links to be
// made, one with a line expects none and a printout for each.
INSTANTIATE_TEST_SUITE_P(
    , GdtfManyElements,
    testing::Values(ManyElements{"BeamsNamingEmitters", [](int n) { return Beams(n, "e"); }, EmittersBound, "", None},
                    ManyElements{"BeamsNamingMissingEmitters", [](int n) { return Beams(n, "Missing"); }, NoEmitterBound,
                                 "Failed to resolve GdtfPhysicalEmitterPtr.", None},
                    ManyElements{"WheelSlotsNamingFilters", WheelSlotsNamingFilters, FiltersBound, "", None},
                    ManyElements{"FunctionsNamingDmxProfiles", FunctionsNamingProfiles, ProfilesBound, "", None},
                    ManyElements{"SubChannelSetsNamingMissingUnits", SubChannelSetsNamingMissingUnits, NoUnitBound,
                                 "Failed to resolve GdtfSubPhysicalUnit.", None},
                    ManyElements{"FunctionsInRisingOrder", FunctionsInRisingOrder, AllRead, "", None},
                    // Every function but the last overlaps the last.
                    ManyElements{"RisingFunctionsAndOneFromZero", RisingFunctionsAndOneFromZero, AllRead, "",
                                 [](int n) { return n - 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The result of a damaged description is left open. A round passes if reading and writing both
// return, whatever errors were recorded.
TEST_F(GdtfDefensive, MangledDescriptionsNeverCrashTheReader)
{
    const std::string base = Description(
        "<AttributeDefinitions><FeatureGroups><FeatureGroup Name=\"D\" Pretty=\"D\"><Feature Name=\"D\"/></FeatureGroup></FeatureGroups>"
        "<Attributes><Attribute Name=\"Dimmer\" Pretty=\"D\" Feature=\"D.D\"/></Attributes></AttributeDefinitions>"
        "<Geometries><Geometry Name=\"B\" Position=\"{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}\"/></Geometries>"
        "<DMXModes><DMXMode Name=\"M\" Geometry=\"B\"><DMXChannels><DMXChannel Geometry=\"B\" Offset=\"1,2\" Highlight=\"3/1\">"
        "<LogicalChannel Attribute=\"Dimmer\"><ChannelFunction Attribute=\"Dimmer\" DMXFrom=\"0/1\"><ChannelSet DMXFrom=\"0/1\"/>"
        "<ChannelSet DMXFrom=\"100/1\"/></ChannelFunction></LogicalChannel></DMXChannel></DMXChannels></DMXMode></DMXModes>");
    // The seed is fixed and the standard defines the output of mt19937 exactly. Taking remainders
    // keeps it so, since library distributions may differ between platforms; a failing round can
    // be repeated anywhere.
    std::mt19937 random(1234);
    // Mostly characters with a meaning in XML or in the values, such as brackets, quotes,
    // separators and digits, so that edits hit structure and not just names.
    const std::string noise = "<>/\"=,{}0123456789 x";
    for (int round = 0; round < 150; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 8);
        // Edits add up within a round, one to eight of them, while each round starts again from
        // the intact text.
        for (int e = 0; e < edits; ++e) {
            // The remainder is never taken of zero: eight edits remove at most 40 characters, and
            // the text is far longer than that.
            const size_t pos = random() % text.size();
            switch (random() % 3) {
            case 0: text[pos] = noise[random() % noise.size()]; break;
            // Near the end fewer characters may be left than asked for; erase then stops at the
            // end of the string.
            case 1: text.erase(pos, 1 + random() % 5); break;
            default: text.insert(pos, 1, noise[random() % noise.size()]); break;
            }
        }
        // The archive around the text is built afresh and intact, so the damage reaches the XML
        // and element readers and is not caught at the archive.
        auto r = ReadBytes(MakeArchive({{"description.xml", text}}));
        // Writing runs over whatever half-read model came out, with links and children missing.
        // Its text is of no interest here.
        WriteXml(*r.fixture);
    }
}

}  // namespace
