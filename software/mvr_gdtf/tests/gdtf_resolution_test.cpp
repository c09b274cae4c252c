// The references between elements after a file is read: derived names, the
// NoFeature attribute, the checks with their error kinds, defaults and ranges.

#include "gdtf_test_support.h"

#include <algorithm>
#include <random>

namespace {

using namespace GdtfTest;
using namespace SceneData;

// The order matters to the tests: they reach Dimmer, Pan and Tilt as attributes 0, 1 and 2, and
// whatever replaces %EXTRA% starts at 3. The activation group PanTilt and the feature
// Position.PanTilt are each shared by Pan and Tilt, so links from several attributes to one target
// can be checked.
const char* kDefinitions = R"(
<AttributeDefinitions>
  <ActivationGroups><ActivationGroup Name="PanTilt"/></ActivationGroups>
  <FeatureGroups>
    <FeatureGroup Name="Dimmer" Pretty="Dimmer"><Feature Name="Dimmer"/></FeatureGroup>
    <FeatureGroup Name="Position" Pretty="Position"><Feature Name="PanTilt"/></FeatureGroup>
  </FeatureGroups>
  <Attributes>
    <Attribute Name="Dimmer" Pretty="Dim" Feature="Dimmer.Dimmer" PhysicalUnit="LuminousIntensity"/>
    <Attribute Name="Pan" Pretty="P" Feature="Position.PanTilt" ActivationGroup="PanTilt"/>
    <Attribute Name="Tilt" Pretty="T" Feature="Position.PanTilt" ActivationGroup="PanTilt" MainAttribute="Pan"/>
    %EXTRA%
  </Attributes>
</AttributeDefinitions>)";

// Head is a child of Body on purpose: Body can serve as the geometry of a mode, while Head can be
// found only by a search that goes below the top level.
const char* kGeometries = R"(
<Geometries>
  <Geometry Name="Body" Position="">
    <Geometry Name="Head" Position=""/>
  </Geometry>
</Geometries>)";

// Puts together the content for ReadXml with a single mode named "Mode". The parts are pasted in
// as raw XML without escaping, so callers must pass well-formed elements. The defaults give no
// extra attributes, the top-level geometry Body and no relations.
std::string Fixture(const std::string& channels, const std::string& extraAttributes = std::string(),
                    const std::string& modeGeometry = "Body", const std::string& relations = std::string())
{
    std::string defs = kDefinitions;
    // 7 is the length of "%EXTRA%". The marker is replaced even when there is nothing to add, as
    // it would otherwise stay in the XML as text.
    defs.replace(defs.find("%EXTRA%"), 7, extraAttributes);
    return defs + kGeometries + "<DMXModes><DMXMode Name=\"Mode\" Geometry=\"" + modeGeometry + "\"><DMXChannels>" + channels +
           "</DMXChannels><Relations>" + relations + "</Relations></DMXMode></DMXModes>";
}

// The number of offsets sets the resolution: "1" is a one-byte channel and "1,2" a two-byte one.
// The last parameter takes further attributes as raw text, for example DMXBreak="2".
std::string Channel(const std::string& geometry, const std::string& offset, const std::string& logicals,
                    const std::string& extra = std::string())
{
    return "<DMXChannel Geometry=\"" + geometry + "\" Offset=\"" + offset + "\" " + extra + ">" + logicals + "</DMXChannel>";
}

std::string Logical(const std::string& attribute, const std::string& functions)
{
    return "<LogicalChannel Attribute=\"" + attribute + "\">" + functions + "</LogicalChannel>";
}

// The element is closed at once, so a function that needs channel sets or sub channel sets has to
// be spelled out in the test.
std::string Function(const std::string& attrs)
{
    return "<ChannelFunction " + attrs + "/>";
}

int Count(const std::vector<int32_t>& kinds, int32_t kind)
{
    return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
}

// Looks only in the first mode, and at() throws if the mode or channel was not read. The reference
// points into the fixture, so the read result must outlive it.
GdtfDmxChannel& ChannelAt(GdtfFixture& f, size_t i)
{
    return *f.GetDmxModeList().at(0)->GetChannelArray().at(i);
}

// The channel name joins the geometry and the attribute of its first logical channel, "Head" and
// "Dimmer" to "Head_Dimmer". A function reference puts channel, logical channel and function name
// together with dots, and an unnamed function is called after its attribute and its position,
// counted from 1.
TEST(GdtfResolution, DerivesChannelLogicalChannelAndFunctionNames)
{
    auto r = ReadXml(Fixture(Channel("Head", "1",
                                     Logical("Dimmer", Function("Attribute=\"Dimmer\" DMXFrom=\"0/1\"") +
                                                           Function("Name=\"Open\" Attribute=\"Dimmer\" DMXFrom=\"10/1\"") +
                                                           Function("Attribute=\"Dimmer\" DMXFrom=\"20/1\"")))));
    GdtfDmxChannel& c = ChannelAt(*r.fixture, 0);
    EXPECT_EQ(c.GetName(), "Head_Dimmer");
    const auto& functions = c.GetLogicalChannelArray().at(0)->GetDmxChannelFunctions();
    ASSERT_EQ(functions.size(), 3u);
    // A named function advances the counter of the unnamed ones.
    EXPECT_EQ(functions[0]->GetNodeReference(), "Head_Dimmer.Dimmer.Dimmer 1");
    EXPECT_EQ(functions[1]->GetNodeReference(), "Head_Dimmer.Dimmer.Open");
    EXPECT_EQ(functions[2]->GetNodeReference(), "Head_Dimmer.Dimmer.Dimmer 3");
    // The channel has no InitialFunction attribute, so the first function of its first logical
    // channel is taken.
    EXPECT_EQ(c.GetInitialFunction(), functions[0].get());
    EXPECT_TRUE(r.fixture->GetParsingErrors().empty());
}

// Checks links from both ends: the attribute points to its feature and main attribute, and the
// group and the feature list the attributes that point to them.
TEST(GdtfResolution, AttributeLinksPutAttributesIntoGroupsAndFeatures)
{
    auto r = ReadXml(Fixture(""));
    GdtfFixture& f = *r.fixture;
    GdtfAttribute* pan = f.GetAttributeList().at(1).get();
    GdtfAttribute* tilt = f.GetAttributeList().at(2).get();
    EXPECT_EQ(pan->GetFeature()->GetNodeReference(), "Position.PanTilt");
    EXPECT_EQ(tilt->GetMainAttribute(), pan);
    // The group lists its attributes in the order in which they are defined, so Pan comes before
    // Tilt.
    EXPECT_EQ(f.GetActivationGroupList().at(0)->GetLinkedAttributes(), (std::vector<GdtfAttribute*>{pan, tilt}));
    EXPECT_EQ(f.GetFeatureGroupList().at(1)->GetFeatureArray().at(0)->GetLinkedAttributes().size(), 2u);
}

// Leaving out the attribute is accepted, unlike naming an unknown one: NoFeature is created on
// demand and no error is recorded. The two functions must share it, since a second copy would make
// two attributes with the same name.
TEST(GdtfResolution, FunctionWithoutAttributeCreatesNoFeatureOnce)
{
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", Function("DMXFrom=\"0/1\"") + Function("DMXFrom=\"128/1\"")))));
    GdtfFixture& f = *r.fixture;
    const auto& fs = ChannelAt(f, 0).GetLogicalChannelArray().at(0)->GetDmxChannelFunctions();
    ASSERT_NE(f.GetNoFeature(), nullptr);
    EXPECT_EQ(fs[0]->GetAttribute(), f.GetNoFeature());
    EXPECT_EQ(fs[1]->GetAttribute(), f.GetNoFeature());
    EXPECT_EQ(f.GetAttributeList().back()->GetName(), "NoFeature");
    // An attribute needs a feature, so the feature Control in a new group Control is created along
    // with it.
    EXPECT_EQ(f.GetNoFeature()->GetFeature()->GetNodeReference(), "Control.Control");
    // The three attributes of the definitions plus one NoFeature, although two functions needed
    // it.
    EXPECT_EQ(f.GetAttributeList().size(), 4u);
    EXPECT_EQ(f.GetFeatureGroupList().back()->GetName(), "Control");
    EXPECT_TRUE(f.GetParsingErrors().empty());
}

// The flag says whether the file defines NoFeature itself; the two numbers are how often the kinds
// 9 and 59 must be recorded.
struct UnknownAttributeCase {
    const char* name;
    bool haveNoFeature;
    int kind9;
    int kind59;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure;
// without it the raw bytes of the struct would be shown.
void PrintTo(const UnknownAttributeCase& c, std::ostream* os)
{
    *os << c.name;
}

class GdtfUnknownAttribute : public testing::TestWithParam<UnknownAttributeCase> {};

// The logical channel and its function both name "Zoom", which is not defined. If the file defines
// NoFeature, that attribute stands in and neither kind is recorded. If not, the logical channel is
// left with a null attribute and each kind is recorded once. The failed look-up is printed in both
// cases.
TEST_P(GdtfUnknownAttribute, FallsBackToNoFeatureOrRecordsTheKind)
{
    const auto& c = GetParam();
    const std::string extra = c.haveNoFeature ? "<Attribute Name=\"NoFeature\" Pretty=\"NoFeature\" Feature=\"Dimmer.Dimmer\"/>" : "";
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Zoom", Function("Attribute=\"Zoom\""))), extra));
    const auto kinds = ErrorKinds(*r.fixture);
    EXPECT_EQ(Count(kinds, 9), c.kind9);
    EXPECT_EQ(Count(kinds, 59), c.kind59);
    EXPECT_TRUE(Contains(r.output, "(1, \"Failed to resolve GdtfAttributePtr.\") Failed!"));
    auto& logical = *ChannelAt(*r.fixture, 0).GetLogicalChannelArray().at(0);
    // The extra attribute is inserted after the three fixed ones, so when the file defines
    // NoFeature it is the last in the list.
    EXPECT_EQ(logical.GetAttribute(), c.haveNoFeature ? r.fixture->GetAttributeList().back().get() : nullptr);
}

// The function at the end turns the case name into the test name, so the names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, GdtfUnknownAttribute,
                         testing::Values(UnknownAttributeCase{"WithoutNoFeature", false, 1, 1},
                                         UnknownAttributeCase{"WithNoFeature", true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The offsets differ, so the clash lies in geometry and attribute, not in the DMX slots. It is
// recorded once for the pair, and the second channel is kept with the same name and a resolved
// attribute.
TEST(GdtfResolution, SameGeometryAndAttributeTwiceInOneModeIsKind70)
{
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", Function("Attribute=\"Dimmer\""))) +
                             Channel("Head", "2", Logical("Dimmer", Function("Attribute=\"Dimmer\"")))));
    EXPECT_EQ(ErrorKinds(*r.fixture), std::vector<int32_t>{70});
    EXPECT_EQ(ChannelAt(*r.fixture, 0).GetName(), "Head_Dimmer");
    EXPECT_EQ(ChannelAt(*r.fixture, 1).GetName(), "Head_Dimmer");
    EXPECT_NE(ChannelAt(*r.fixture, 1).GetLogicalChannelArray().at(0)->GetAttribute(), nullptr);
}

// Head exists but lies below Body, so the mode gets no geometry and kind 16. The channel still
// finds Head, which shows that its search does not start from the geometry of the mode.
TEST(GdtfResolution, ModeGeometryMustBeTopLevelWhileChannelsFindChildren)
{
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", Function("Attribute=\"Dimmer\""))), "", "Head"));
    EXPECT_EQ(ErrorKinds(*r.fixture), std::vector<int32_t>{16});
    EXPECT_EQ(r.fixture->GetDmxModeList().at(0)->GetGeometryRef(), nullptr);
    EXPECT_EQ(ChannelAt(*r.fixture, 0).GetGeomRef()->GetName(), "Head");
}

struct KindCase {
    const char* name;
    std::string channels;
    // The complete list of expected kinds in the order they are recorded; an empty list means the
    // fixture must be read without errors.
    std::vector<int32_t> kinds;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class GdtfResolutionKinds : public testing::TestWithParam<KindCase> {};

// Compares the whole list and not just a count, so an additional kind that a change brings in
// fails the case as well.
TEST_P(GdtfResolutionKinds, RecordsTheKind)
{
    auto r = ReadXml(Fixture(GetParam().channels));
    EXPECT_EQ(ErrorKinds(*r.fixture), GetParam().kinds);
}

// Holds the attribute alone, so text appended to it must begin with a space, as in kDim + "
// DMXFrom=...".
const std::string kDim = "Attribute=\"Dimmer\"";
// An initial function must be given by its full reference: "Full" alone gives 69,
// "Head_Dimmer.Dimmer.Full" is found. Two functions that both start at 0 give a single 67, because
// only the earlier of a pair is counted. With the same mode master they may share a start as long
// as their mode ranges are apart, such as 0 to 127 and 128 to 255. A first function that starts at
// 5 leaves 0 to 4 uncovered and gives 63, while a missing DMXFrom counts as 0.
INSTANTIATE_TEST_SUITE_P(
    , GdtfResolutionKinds,
    testing::Values(
        KindCase{"InitialFunctionByShortName",
                 Channel("Head", "1", Logical("Dimmer", Function("Name=\"Full\" " + kDim)), "InitialFunction=\"Full\""), {69}},
        KindCase{"InitialFunctionByFullReference",
                 Channel("Head", "1", Logical("Dimmer", Function("Name=\"Full\" " + kDim)),
                         "InitialFunction=\"Head_Dimmer.Dimmer.Full\""),
                 {}},
        KindCase{"FirstLogicalChannelWithoutFunction",
                 Channel("Head", "1", Logical("Dimmer", "") + Logical("Pan", Function("Attribute=\"Pan\""))), {68}},
        KindCase{"ChannelGeometryUnknown", Channel("Nowhere", "1", Logical("Dimmer", Function(kDim))), {8}},
        KindCase{"SameStartWithoutMaster",
                 Channel("Head", "1", Logical("Dimmer", Function(kDim + " DMXFrom=\"0/1\"") + Function(kDim + " DMXFrom=\"0/1\""))),
                 {67}},
        KindCase{"SameStartSameMasterApartRanges",
                 Channel("Body", "2", Logical("Pan", Function("Attribute=\"Pan\""))) +
                     Channel("Head", "1",
                             Logical("Dimmer", Function(kDim + " DMXFrom=\"0/1\" ModeMaster=\"Body_Pan\" ModeFrom=\"0/1\" ModeTo=\"127/1\"") +
                                                   Function(kDim + " DMXFrom=\"0/1\" ModeMaster=\"Body_Pan\" ModeFrom=\"128/1\" ModeTo=\"255/1\""))),
                 {}},
        // Starts 0, 100, 50, 200: the first overlaps the third past the second, the second
        // the third; the third ends where the fourth starts.
        KindCase{"OverlapPastFunctionsBetween",
                 Channel("Head", "1", Logical("Dimmer", Function(kDim + " DMXFrom=\"0/1\"") + Function(kDim + " DMXFrom=\"100/1\"") +
                                                            Function(kDim + " DMXFrom=\"50/1\"") + Function(kDim + " DMXFrom=\"200/1\""))),
                 {67, 67}},
        // Each function is judged against the first later one it overlaps: the first is apart
        // from the second by its master range, and the third is not looked at for it.
        KindCase{"OnlyTheFirstOverlappingFunctionIsJudged",
                 Channel("Body", "2", Logical("Pan", Function("Attribute=\"Pan\""))) +
                     Channel("Head", "1",
                             Logical("Dimmer", Function(kDim + " DMXFrom=\"0/1\" ModeMaster=\"Body_Pan\" ModeFrom=\"0/1\" ModeTo=\"127/1\"") +
                                                   Function(kDim + " DMXFrom=\"0/1\" ModeMaster=\"Body_Pan\" ModeFrom=\"128/1\" ModeTo=\"255/1\"") +
                                                   Function(kDim + " DMXFrom=\"0/1\" ModeMaster=\"Body_Pan\" ModeFrom=\"0/1\" ModeTo=\"255/1\""))),
                 {67}},
        KindCase{"ModeMasterUnknown",
                 Channel("Head", "1", Logical("Dimmer", Function(kDim + " ModeMaster=\"Nothing\" ModeFrom=\"0/1\" ModeTo=\"1/1\""))),
                 {17}},
        KindCase{"FunctionStartsAboveZero", Channel("Head", "1", Logical("Dimmer", Function(kDim + " DMXFrom=\"5/1\""))), {63}}),
    [](const auto& info) { return std::string(info.param.name); });

// Functions in any order, some starting beyond the channel's range: a function overlaps
// when any later function of its logical channel overlaps it, as comparing every pair finds.
TEST(GdtfResolution, OverlapsAreThoseEveryPairComparedFinds)
{
    // The standard fixes the numbers mt19937 gives for a seed, so each run builds the same 150
    // fixtures and a failure can be repeated.
    std::mt19937 random(2024);
    for (int round = 0; round < 150; ++round) {
        std::string logicals[2];
        for (std::string& functions : logicals) {
            const int count = 1 + static_cast<int>(random() % 40);
            // Starts are multiples of 32 from 0 to 288, so 256 and 288 lie beyond the 255 of a
            // one-byte channel. With only ten possible starts and up to 40 functions, equal starts
            // are frequent and the order is arbitrary.
            for (int i = 0; i < count; ++i)
                functions += Function("DMXFrom=\"" + std::to_string(random() % 10 * 32) + "/1\"");
        }
        // Two logical channels are used because the last function of the first is followed by the
        // first function of the second, which takes part in computing its end.
        auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", logicals[0]) + Logical("Pan", logicals[1]))));
        int expected = 0;
        for (const auto& logical : ChannelAt(*r.fixture, 0).GetLogicalChannelArray()) {
            const auto& fs = logical->GetDmxChannelFunctions();
            // The plain comparison that the reader has to agree with. Two ranges overlap when each
            // starts no later than the other ends: 0 to 99 and 50 to 199 do, 0 to 99 and 100 to
            // 199 do not. Only functions of the same logical channel are paired.
            for (size_t i = 0; i < fs.size(); ++i)
                for (size_t k = i + 1; k < fs.size(); ++k)
                    if (fs[k]->GetStartAdress() <= fs[i]->ComputeDmxEnd() && fs[i]->GetStartAdress() <= fs[k]->ComputeDmxEnd()) {
                        // Leaving the inner loop after the first hit counts a function once,
                        // however many later ones it overlaps. Three functions with the same range
                        // therefore give 2, not 3.
                        ++expected;
                        break;
                    }
        }
        // Only kind 67 is counted, since random starts can bring other kinds too, such as 63 when
        // no function starts at 0. The generated functions are printed on failure so the round can
        // be rebuilt.
        EXPECT_EQ(Count(ErrorKinds(*r.fixture), 67), expected) << logicals[0] << "\n" << logicals[1];
    }
}

// The master has two bytes and the dependent function one, so the two resolutions cannot be
// mistaken for each other. Scaling repeats the byte: 1/1 becomes 1 * 256 + 1 = 257, and 255/1
// becomes 255 * 256 + 255 = 65535. Read at the resolution of the function's own channel, the
// values would stay 1 and 255.
TEST(GdtfResolution, ModeMasterValuesAreReadAtTheMasterResolution)
{
    auto r = ReadXml(Fixture(Channel("Head", "1,2", Logical("Pan", Function("Attribute=\"Pan\""))) +
                             Channel("Head", "3", Logical("Dimmer", Function(kDim + " ModeMaster=\"Head_Pan\" ModeFrom=\"1/1\" ModeTo=\"255/1\"")))));
    auto& f = *ChannelAt(*r.fixture, 1).GetLogicalChannelArray().at(0)->GetDmxChannelFunctions().at(0);
    // "Head_Pan" has no dots and is the name of a channel, so the master is bound as a channel.
    EXPECT_EQ(f.GetModeMaster_Channel(), &ChannelAt(*r.fixture, 0));
    EXPECT_EQ(f.GetModeMasterDmxStart(), 257u);  // 1/1 scaled to two bytes
    EXPECT_EQ(f.GetModeMasterDmxEnd(), 65535u);
}

// The channel default is 128. The first function gives no default of its own and takes it over;
// the second gives 10 and keeps it.
TEST(GdtfResolution, FunctionTakesTheChannelDefaultOnlyWhenItsOwnIsZero)
{
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", Function(kDim + " DMXFrom=\"0/1\"") + Function(kDim + " DMXFrom=\"10/1\" Default=\"10/1\"")),
                                     "Default=\"128/1\"")));
    const auto& fs = ChannelAt(*r.fixture, 0).GetLogicalChannelArray().at(0)->GetDmxChannelFunctions();
    EXPECT_EQ(fs[0]->GetDefault(), 128u);
    EXPECT_EQ(fs[1]->GetDefault(), 10u);
}

// A master is named by its channel, a follower by the full reference of a function. No channel
// called "Other_Dimmer" exists in the mode, so R2 stays in the list with a null master and the
// failure is printed. Its unknown type "Bogus" falls back to Override.
TEST(GdtfResolution, RelationMasterFromAnotherModeStaysUnresolved)
{
    const std::string ch = Channel("Head", "1", Logical("Dimmer", Function(kDim)));
    auto r = ReadXml(Fixture(ch, "", "Body",
                             "<Relation Name=\"R1\" Master=\"Head_Dimmer\" Follower=\"Head_Dimmer.Dimmer.Dimmer 1\" Type=\"Multiply\"/>"
                             "<Relation Name=\"R2\" Master=\"Other_Dimmer\" Follower=\"Head_Dimmer.Dimmer.Dimmer 1\" Type=\"Bogus\"/>"));
    const auto& rel = r.fixture->GetDmxModeList().at(0)->GetDmxRelations();
    EXPECT_EQ(rel[0]->GetMasterChannel(), &ChannelAt(*r.fixture, 0));
    EXPECT_EQ(rel[0]->GetRelationType(), eGdtfDmxRelationType_Multiply);
    EXPECT_NE(rel[0]->GetSlaveChannel(), nullptr);
    EXPECT_EQ(rel[1]->GetMasterChannel(), nullptr);
    EXPECT_EQ(rel[1]->GetRelationType(), eGdtfDmxRelationType_Override);
    EXPECT_TRUE(Contains(r.output, "Failed to resolve GdtfDmxChannelPtr."));
}

// A function has no end of its own in the XML; it is worked out from the start of the function
// after it.
TEST(GdtfResolution, FunctionEndsFollowTheNextStart)
{
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", Function(kDim + " DMXFrom=\"0/1\"") + Function(kDim + " DMXFrom=\"100/1\"") +
                                                                     Function(kDim + " DMXFrom=\"200/1\"")) +
                                                   Logical("Pan", Function("Attribute=\"Pan\" DMXFrom=\"0/1\"")))));
    const auto& lcs = ChannelAt(*r.fixture, 0).GetLogicalChannelArray();
    const auto& fs = lcs.at(0)->GetDmxChannelFunctions();
    // One less than the next start: 100 - 1 = 99, and 200 - 1 = 199 for the second.
    EXPECT_EQ(fs[0]->ComputeDmxEnd(), 99u);
    EXPECT_EQ(fs[1]->ComputeDmxEnd(), 199u);
    // The last function is followed by the first of the next logical channel,
    // which starts at 0: the end is the channel maximum.
    EXPECT_EQ(fs[2]->GetNextFunction(), lcs.at(1)->GetDmxChannelFunctions().at(0).get());
    EXPECT_EQ(fs[2]->ComputeDmxEnd(), 255u);
}

// C starts at 5, after B at 10, so it is dropped with kind 21 and the order of the remaining sets
// stays ascending. A ends at 10 - 1 = 9. B is now the last set and runs to the end of the
// function, 255, untouched by the dropped one.
TEST(GdtfResolution, ChannelSetsOutOfOrderAreDroppedAndEndsFollowTheNextSet)
{
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", "<ChannelFunction Attribute=\"Dimmer\">"
                                                                    "<ChannelSet Name=\"A\" DMXFrom=\"0/1\"/>"
                                                                    "<ChannelSet Name=\"B\" DMXFrom=\"10/1\"/>"
                                                                    "<ChannelSet Name=\"C\" DMXFrom=\"5/1\"/>"
                                                                    "</ChannelFunction>"))));
    EXPECT_EQ(ErrorKinds(*r.fixture), std::vector<int32_t>{21});
    const auto& sets = ChannelAt(*r.fixture, 0).GetLogicalChannelArray().at(0)->GetDmxChannelFunctions().at(0)->GetChannelSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]->GetDmxEnd(), 9u);
    EXPECT_EQ(sets[1]->GetDmxEnd(), 255u);
}

// Built by calls instead of XML, so the set can be given an explicit end. One coarse offset makes
// a one-byte channel, and the only function covers 0 to 255. The set from 10 to 20 leaves 0 to 9
// and 21 to 255 uncovered.
TEST(GdtfResolution, WritingFillsTheUncoveredRangesWithUnnamedSets)
{
    GdtfFixture f;
    GdtfDmxMode* mode = f.AddDmxMode("M");
    GdtfDmxChannel* channel = mode->AddChannel();
    channel->SetCoarse(1);
    GdtfDmxChannelFunction* function = channel->AddLogicalChannel()->AddChannelFunction("F");
    GdtfDmxChannelSet* set = function->AddChannelSet("Mid");
    set->SetDmxStart(10);
    set->SetDmxEnd(20);
    // Writing changes the model, not only the text, so the sets are looked at after this call.
    const std::string xml = WriteXml(f);
    const auto& sets = function->GetChannelSets();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0]->GetDmxStart(), 0u);
    EXPECT_EQ(sets[0]->GetDmxEnd(), 9u);
    // The existing set stays the same object between the new ones, so pointers to it remain valid
    // after writing.
    EXPECT_EQ(sets[1].get(), set);
    EXPECT_EQ(sets[2]->GetDmxStart(), 21u);
    EXPECT_EQ(sets[2]->GetDmxEnd(), 255u);
    // Only the start is written for a set; its end follows from the next set or the end of the
    // function when the file is read.
    EXPECT_TRUE(Contains(xml, "<ChannelSet DMXFrom=\"21/1\" Name=\"\" WheelSlotIndex=\"0\"/>"));
    // A second write adds nothing more.
    WriteXml(f);
    // After the first write the three sets cover the whole range without gaps, so there is nothing
    // left to fill.
    EXPECT_EQ(function->GetChannelSets().size(), 3u);
}

// One fixture in which each link has exactly one right target, checked by address. Several names
// are written in another case than their target, such as "box" for Box, "wide" for Wide,
// "beam_dimmer" for Beam_Dimmer and "STANDARD" for Standard, so these look-ups must ignore case.
// Some links point forward in the document, such as a wheel slot to a filter defined later, so
// they can be bound only when the target has been read as well.
TEST(GdtfResolution, EveryKindOfReferenceBindsToItsTarget)
{
    std::string defs = kDefinitions;
    // Shaper becomes attribute 3, and its sub physical unit is what the sub channel set of the
    // function refers to.
    defs.replace(defs.find("%EXTRA%"), 7,
                 "<Attribute Name=\"Shaper\" Pretty=\"S\" Feature=\"Dimmer.Dimmer\">"
                 "<SubPhysicalUnit Type=\"Duration\" PhysicalUnit=\"Time\"/></Attribute>");
    const std::string content =
        defs +
        "<Wheels><Wheel Name=\"Colors\"><Slot Name=\"Red\" Filter=\"RedFilter\"/></Wheel></Wheels>"
        "<PhysicalDescriptions><AdditionalColorSpaces><ColorSpace Name=\"Wide\" Mode=\"ANSI\"/></AdditionalColorSpaces>"
        "<Gamuts><Gamut Name=\"G\" Points=\"{0.1,0.2,1}{0.3,0.4,1}\"/></Gamuts>"
        "<Filters><Filter Name=\"RedFilter\" Color=\"0.6,0.3,20\"/></Filters>"
        "<Emitters><Emitter Name=\"White\" Color=\"0.3,0.3,100\"/></Emitters>"
        "<DMXProfiles><DMXProfile Name=\"Curve\"><Point DMXPercentage=\"0\"/></DMXProfile></DMXProfiles></PhysicalDescriptions>"
        "<Models><Model Name=\"Box\" PrimitiveType=\"Cube\"/></Models>"
        "<Geometries><Geometry Name=\"Body\" Position=\"\" Model=\"box\">"
        "<Beam Name=\"Beam\" Position=\"\" EmitterSpectrum=\"White\"/>"
        "<Structure Name=\"Truss\" Position=\"\" LinkedGeometry=\"Beam\" StructureType=\"Detail\" CrossSectionType=\"Tube\" "
        "CrossSectionHeight=\"1\" CrossSectionWallThickness=\"1\"/>"
        "<WiringObject Name=\"In\" Position=\"\" ComponentType=\"Input\" ConnectorType=\"XLR\" SignalType=\"DMX\" PinCount=\"3\" "
        "SignalLayer=\"0\" Orientation=\"Left\" WireGroup=\"\"><PinPatch ToWiringObject=\"Out\" FromPin=\"1\" ToPin=\"2\"/></WiringObject>"
        "<WiringObject Name=\"Out\" Position=\"\" ComponentType=\"Output\" ConnectorType=\"XLR\" SignalType=\"DMX\" PinCount=\"3\" "
        "SignalLayer=\"0\" Orientation=\"Left\" WireGroup=\"\"/>"
        "</Geometry></Geometries>"
        "<DMXModes><DMXMode Name=\"Standard\" Geometry=\"Body\"><DMXChannels>"
        "<DMXChannel Geometry=\"Beam\" Offset=\"1,2\"><LogicalChannel Attribute=\"Dimmer\">"
        "<ChannelFunction Attribute=\"Dimmer\" Wheel=\"Colors\" Emitter=\"White\" Filter=\"RedFilter\" ColorSpace=\"wide\" "
        "Gamut=\"G\" DMXProfile=\"Curve\"><SubChannelSet SubPhysicalUnit=\"Duration\" DMXProfile=\"Curve\"/></ChannelFunction>"
        "</LogicalChannel></DMXChannel></DMXChannels><Relations/>"
        "<FTMacros><FTMacro Name=\"Full\" ChannelFunction=\"Beam_Dimmer.Dimmer.Dimmer 1\"><MacroDMX><MacroDMXStep Duration=\"1\">"
        "<MacroDMXValue Value=\"255/1\" DMXChannel=\"beam_dimmer\"/></MacroDMXStep></MacroDMX>"
        "<MacroVisual><MacroVisualStep><MacroVisualValue Value=\"128/1\" ChannelFunction=\"Beam_Dimmer.Dimmer.Dimmer 1\"/>"
        "</MacroVisualStep></MacroVisual></FTMacro></FTMacros></DMXMode></DMXModes>"
        "<Protocols><FTRDM ManufacturerID=\"0x1\" DeviceModelID=\"0x2\"><SoftwareVersionID Value=\"0x1\">"
        "<DMXPersonality Value=\"0x3\" DMXMode=\"STANDARD\"/></SoftwareVersionID></FTRDM></Protocols>";
    auto r = ReadXml(content);
    GdtfFixture& f = *r.fixture;
    EXPECT_TRUE(f.GetParsingErrors().empty());
    auto* pd = f.GetPhysicalDescriptions();
    GdtfGeometry& body = *f.GetGeometryList().at(0);
    // The casts below depend on the order in the XML: 0 is the beam, 1 the structure, 2 and 3 the
    // two wiring objects.
    const auto& parts = body.GetInternalGeometries();
    EXPECT_EQ(body.GetModel(), f.GetModelList().at(0).get());
    EXPECT_EQ(static_cast<GdtfGeometryLamp&>(*parts[0]).GetEmitterSpectrum(), pd->GetPhysicalEmitterArray().at(0).get());
    EXPECT_EQ(static_cast<GdtfGeometryStructure&>(*parts[1]).GetLinkedGeometry(), parts[0].get());
    // "In" is patched to "Out", which comes after it in the document.
    EXPECT_EQ(static_cast<GdtfGeometryWiringObject&>(*parts[2]).GetPinPatchArray().at(0)->GetLinkedWiringObject(), parts[3].get());
    EXPECT_EQ(f.GetWheelList().at(0)->GetWheelSlotArray().at(0)->GetFilter(), pd->GetFilterArray().at(0).get());

    GdtfDmxMode& mode = *f.GetDmxModeList().at(0);
    // The function has no name, so it is addressed as "Dimmer 1" by the macro and the visual value
    // in the XML.
    GdtfDmxChannelFunction& fn = *mode.GetChannelArray().at(0)->GetLogicalChannelArray().at(0)->GetDmxChannelFunctions().at(0);
    EXPECT_EQ(fn.GetOnWheel(), f.GetWheelList().at(0).get());
    EXPECT_EQ(fn.GetEmitter(), pd->GetPhysicalEmitterArray().at(0).get());
    EXPECT_EQ(fn.GetFilter(), pd->GetFilterArray().at(0).get());
    EXPECT_EQ(fn.GetColorSpace(), pd->GetAdditionalColorSpaceArray().at(0).get());
    EXPECT_EQ(fn.GetGamut(), pd->GetGamutArray().at(0).get());
    EXPECT_EQ(fn.GetDMXProfile(), pd->GetDmxProfileArray().at(0).get());
    // The function itself uses Dimmer, yet the unit belongs to Shaper, so the look-up of
    // "Duration" is not limited to the function's own attribute.
    EXPECT_EQ(fn.GetSubChannelSets().at(0)->GetSubPhysicalUnit(), f.GetAttributeList().at(3)->GetSubPhysicalUnitArray().at(0).get());
    EXPECT_EQ(fn.GetSubChannelSets().at(0)->GetDMXProfile(), pd->GetDmxProfileArray().at(0).get());

    GdtfMacro& macro = *mode.GetDmxMacrosArray().at(0);
    EXPECT_EQ(macro.GetChannelFunction(), &fn);
    GdtfMacroDMXValue& dmx = *macro.GetMacroDMX()->GetStepArray().at(0)->GetDMXValueArray().at(0);
    EXPECT_EQ(dmx.GetDMXChannel(), mode.GetChannelArray().at(0).get());
    // Values of a macro step are scaled to the resolution of the channel they are meant for, which
    // has to be bound before the number can be worked out.
    EXPECT_EQ(dmx.GetDmxValue(), 65535u);  // 255/1 on a two-byte channel
    GdtfMacroVisualValue& visual = *macro.GetMacroVisual()->GetStepArray().at(0)->GetVisualValueArray().at(0);
    EXPECT_EQ(visual.GetChannelFunctionRef(), &fn);
    // The visual value names a function and takes the resolution from its channel: 128 * 256 + 128
    // = 32896.
    EXPECT_EQ(visual.GetDmxValue(), 32896u);

    GdtfDMXPersonality& personality = *f.GetProtocols()->GetRDM()->GetSoftwareVersionIDs().at(0)->GetDMXPersonalityArray().at(0);
    EXPECT_EQ(personality.GetDmxMode(), &mode);
    // The name is written from the linked mode, so the spelling "STANDARD" from the file comes out
    // as "Standard".
    EXPECT_TRUE(Contains(WriteXml(f), "<DMXPersonality DMXMode=\"Standard\" Value=\"0x3\"/>"));
}

// Footprints of a mode whose pixels are placed by geometry references.
std::string ReferenceFixture(const std::string& references, const std::string& channels)
{
    // Pixel stands beside Frame at the top level, and the mode uses Frame. A channel on Pixel
    // therefore takes up slots only where a reference inside Frame places it.
    std::string defs = kDefinitions;
    defs.replace(defs.find("%EXTRA%"), 7, "");
    return defs +
           "<Geometries><Geometry Name=\"Frame\" Position=\"\">" + references +
           "</Geometry><Geometry Name=\"Pixel\" Position=\"\"/></Geometries>"
           "<DMXModes><DMXMode Name=\"Mode\" Geometry=\"Frame\"><DMXChannels>" +
           channels + "</DMXChannels></DMXMode></DMXModes>";
}

struct FootprintCase {
    const char* name;
    std::string references;
    std::string channels;
    // The breaks in use in ascending order; empty when no channel ends up in one.
    std::vector<int32_t> breaks;
    std::vector<uint16_t> footprints;  // one per break in `breaks`
};

void PrintTo(const FootprintCase& c, std::ostream* os)
{
    *os << c.name;
}

class GdtfFootprint : public testing::TestWithParam<FootprintCase> {};

// The list of breaks must match exactly, and then the footprint is asked for each of them. Break
// 99 is used by no case and must give 0.
TEST_P(GdtfFootprint, CountsTheSlotsOfEachBreak)
{
    auto r = ReadXml(ReferenceFixture(GetParam().references, GetParam().channels));
    GdtfDmxMode& mode = *r.fixture->GetDmxModeList().at(0);
    EXPECT_EQ(mode.CollectUsedBreaks(), GetParam().breaks);
    std::vector<uint16_t> fp;
    for (int32_t b : GetParam().breaks) fp.push_back(mode.ComputeBreakFootprint(b));
    EXPECT_EQ(fp, GetParam().footprints);
    EXPECT_EQ(mode.ComputeBreakFootprint(99), 0);
}

// The reference always points to Pixel. The second parameter takes the Break elements as raw XML
// and may be empty.
std::string Ref(const char* name, const std::string& breaks)
{
    return std::string("<GeometryReference Name=\"") + name + "\" Geometry=\"Pixel\" Position=\"\">" + breaks + "</GeometryReference>";
}

// A footprint is the highest slot in use, not the number of slots: offsets 1, 2 and 10 give 10. A
// reference moves a channel by its offset less one, so slot 5 with offset 101 lands on 101 + 5 - 1
// = 105. Break 2 of that reference has no channel and is not listed. An Overwrite channel takes
// the break number from the reference itself: offsets 11 and 21 in break 2 put slot 1 on 11 and
// 21, and the footprint is 21.
INSTANTIATE_TEST_SUITE_P(
    , GdtfFootprint,
    testing::Values(
        FootprintCase{"PlainChannels", "",
                      Channel("Frame", "1,2", Logical("Pan", Function("Attribute=\"Pan\""))) +
                          Channel("Frame", "10", Logical("Dimmer", Function(kDim))),
                      {1}, {10}},
        FootprintCase{"BreaksInAnyOrder", "",
                      Channel("Frame", "1", Logical("Pan", Function("Attribute=\"Pan\"")), "DMXBreak=\"2\"") +
                          Channel("Frame", "1", Logical("Dimmer", Function(kDim)), "DMXBreak=\"1\"") +
                          Channel("Frame", "3", Logical("Tilt", Function("Attribute=\"Tilt\"")), "DMXBreak=\"2\""),
                      {1, 2}, {1, 3}},
        FootprintCase{"ReferenceShiftsItsBreak",
                      Ref("P1", "<Break DMXBreak=\"1\" DMXOffset=\"101\"/><Break DMXBreak=\"2\" DMXOffset=\"1\"/>"),
                      Channel("Frame", "1", Logical("Pan", Function("Attribute=\"Pan\""))) +
                          Channel("Pixel", "5", Logical("Dimmer", Function(kDim))),
                      {1}, {105}},
        FootprintCase{"OverwriteTakesTheLastBreakOfEachReference",
                      Ref("P1", "<Break DMXBreak=\"2\" DMXOffset=\"11\"/>") + Ref("P2", "<Break DMXBreak=\"2\" DMXOffset=\"21\"/>"),
                      Channel("Pixel", "1", Logical("Dimmer", Function(kDim)), "DMXBreak=\"Overwrite\""),
                      {2}, {21}},
        // A mode is patched by its first slot: its footprint runs from offset 1, wherever its
        // lowest channel lies.
        FootprintCase{"LowestChannelAtOffset3StillStartsAtOne", "",
                      Channel("Frame", "3,4", Logical("Pan", Function("Attribute=\"Pan\""))) +
                          Channel("Frame", "6", Logical("Dimmer", Function(kDim))),
                      {1}, {6}},
        FootprintCase{"SlotsAbove512CountFromOffsetOne", "",
                      Channel("Frame", "600", Logical("Dimmer", Function(kDim))), {1}, {600}},
        // A reference without a break for its channels' position places nothing.
        FootprintCase{"ReferenceWithoutBreaksPlacesNothing", Ref("P1", ""),
                      Channel("Frame", "3", Logical("Pan", Function("Attribute=\"Pan\""))) +
                          Channel("Pixel", "5", Logical("Dimmer", Function(kDim))),
                      {1}, {3}},
        FootprintCase{"OverwriteWithoutReferencesUsesNoBreak", "",
                      Channel("Pixel", "1", Logical("Dimmer", Function(kDim)), "DMXBreak=\"Overwrite\""), {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The XML yields the names "Head_Dimmer" and "Head_Dimmer.Dimmer.Dimmer 1", and both are found
// here in other cases.
TEST(GdtfQueries, LookUpsIgnoreCaseAndTheFunctionLookUpSaysWhenItFails)
{
    auto r = ReadXml(Fixture(Channel("Head", "1", Logical("Dimmer", Function(kDim)))));
    GdtfDmxMode& mode = *r.fixture->GetDmxModeList().at(0);
    EXPECT_EQ(mode.FindDmxChannel("HEAD_DIMMER"), &ChannelAt(*r.fixture, 0));
    EXPECT_EQ(mode.FindDmxChannel("nothing"), nullptr);
    EXPECT_NE(mode.FindChannelFunction("head_dimmer.dimmer.dimmer 1"), nullptr);
    // The capture begins after the successful look-ups, so it holds only what the failing one
    // prints, and the text must match to the newline.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mode.FindChannelFunction("nothing"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(1, \"Failed to resolve GdtfDmxChannelFuntionPtr.\") Failed!\n");
    // This look-up goes by the geometry object and not by its name, so it is given the pointer the
    // channel itself is bound to.
    EXPECT_EQ(mode.FindChannelsOfGeometry(ChannelAt(*r.fixture, 0).GetGeomRef()).size(), 1u);
}

}  // namespace
