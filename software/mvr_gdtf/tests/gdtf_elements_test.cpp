// Reading, checking and writing single elements: defaults, the attribute checks
// with their error kinds, and what is written back.

#include "gdtf_test_support.h"

#include <functional>

namespace {

using namespace GdtfTest;
using namespace SceneData;

// Reads one element with a fresh object, with the error list of a file being read.
struct ElementRead {
    // Filled through the global error pointer while the element is being read.
    GdtfParsingErrorList errors;
    // Holds what went to standard output in the meantime, which is where the failed checks of the
    // library appear.
    std::string lines;
};

// Reads without a fixture or an archive around the element. If the text does not parse, the object
// keeps the state it was passed in with, and the caller sees that just through the errors and the
// values.
template <class T>
ElementRead ReadElement(T& object, const std::string& xml)
{
    ElementRead r;
    XmlDocument doc;
    // The pointer is global, so it is set before the parse and cleared before the return; left in
    // place, it would go on pointing at a list that belongs to this call. Google Test allows one
    // capture of standard output at a time, so this must not run inside another one.
    __ERROR_CONTAINER_POINTER = &r.errors;
    testing::internal::CaptureStdout();
    if (doc.Parse(xml)) object.ReadFromNode(doc.Root());
    r.lines = testing::internal::GetCapturedStdout();
    __ERROR_CONTAINER_POINTER = nullptr;
    return r;
}

// The object is appended below a made-up root, so the result holds more than the element itself;
// the tests therefore search it for parts and do not compare it whole.
template <class T>
std::string WriteElement(T& object)
{
    XmlDocument doc;
    doc.CreateNew("Root");
    testing::internal::CaptureStdout();
    object.AppendToNode(doc.Root());
    // Called to end the capture; the lines are dropped. A test that cares about lines printed
    // while writing has to use LinesOf.
    testing::internal::GetCapturedStdout();
    std::string xml;
    doc.Serialize(xml);
    return xml;
}

// Keeps the order in which the errors were recorded. For kinds 0 and 1 the message is the name of
// the attribute, which is what the callers compare.
std::vector<std::string> Messages(const GdtfParsingErrorList& errors, int32_t kind)
{
    std::vector<std::string> out;
    for (const auto& e : errors)
        if (e.GetErrorType() == kind) out.push_back(e.GetErrorMessage().ToStdString());
    return out;
}

TEST(GdtfElements, NodeNameMismatchIsReportedAndReadingGoesOn)
{
    // A plain geometry is given an Axis element on purpose. The outer object keeps its class,
    // while the inner element goes through the child factory and becomes a real axis.
    GdtfGeometry g(nullptr);
    auto r = ReadElement(g, "<Axis Name=\"Arm\" Position=\"\"><Axis Name=\"Inner\" Position=\"\"/></Axis>");
    // The output is compared whole, so the inner axis, whose class fits its element, must not
    // print a second line.
    EXPECT_EQ(r.lines, "1 nodeName == GetNodeName() Failed!\n");
    EXPECT_EQ(g.GetName(), "Arm");
    ASSERT_EQ(g.GetInternalGeometries().size(), 1u);
    EXPECT_EQ(g.GetInternalGeometries()[0]->GetObjectType(), eGdtfGeometryAxis);
}

TEST(GdtfElements, GeometryChildFactoryPicksTheKindByNameAndSkipsTheRest)
{
    GdtfGeometry g(nullptr);
    // Six children, of which three are kept: the axis in spite of its lower case name, the colour
    // filter and the reference.
    auto r = ReadElement(g, "<Geometry Name=\"G\" Position=\"\">"
                            "<Break DMXBreak=\"1\"/>"
                            "<Banana/>"
                            "<PinPatch/>"
                            "<axis Name=\"a\" Position=\"\"/>"
                            "<FilterColor Name=\"c\" Position=\"\"/>"
                            "<GeometryReference Name=\"r\" Geometry=\"x\" Position=\"\"><Break DMXBreak=\"2\" DMXOffset=\"7\"/></GeometryReference>"
                            "</Geometry>");
    std::vector<int32_t> kinds;
    for (const auto& e : r.errors) kinds.push_back(e.GetErrorType());
    // Kind 5 is for the Break, which a plain geometry cannot hold; the two of kind 2 are for
    // Banana and PinPatch.
    EXPECT_EQ(kinds, (std::vector<int32_t>{5, 2, 2}));
    EXPECT_TRUE(Contains(r.lines, "1 this->GetObjectType() == eGdtfGeometryReference Failed!"));
    EXPECT_TRUE(Contains(r.lines, "(1,\"There is a node that was not expected!\") Failed!"));
    const auto& c = g.GetInternalGeometries();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0]->GetObjectType(), eGdtfGeometryAxis);
    EXPECT_EQ(c[1]->GetObjectType(), eGdtfGeometryColorFilter);
    // The same Break element that was refused above is accepted here, since its parent is now a
    // reference.
    auto* ref = static_cast<GdtfGeometryReference*>(c[2].get());
    ASSERT_EQ(ref->GetBreakArray().size(), 1u);
    EXPECT_EQ(ref->GetBreakArray()[0]->GetDmxAddress(), 7);
    // The element name differs from the order of words in the enumerator, so this fixes what is
    // written to the file.
    EXPECT_TRUE(Contains(WriteElement(g), "<FilterColor Name=\"c\""));
}

struct AttributeCheckCase {
    const char* name;
    // The name of its root element decides which class reads it.
    std::string xml;
    std::vector<std::string> missing;  // kind 0 messages
    std::vector<std::string> unknown;  // kind 1 messages
};

void PrintTo(const AttributeCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class GdtfAttributeCheck : public testing::TestWithParam<AttributeCheckCase> {};

// Works for classes that can be built from a null pointer, as the geometries here can. Each call
// makes a new object, so no case sees values from another.
template <class T>
GdtfParsingErrorList CheckAs(const std::string& xml)
{
    T object(nullptr);
    return ReadElement(object, xml).errors;
}

TEST_P(GdtfAttributeCheck, ReportsMissingAndUnknownAttributes)
{
    const auto& c = GetParam();
    GdtfParsingErrorList errors;
    // Parsed once here just to learn the element's name, and a second time inside ReadElement.
    // Matching the class to the element keeps name mismatches out of the cases.
    XmlDocument probe;
    probe.Parse(c.xml);
    const std::string element = probe.Root().GetNodeName();
    if (element == "Laser")
        errors = CheckAs<GdtfGeometryLaser>(c.xml);
    else if (element == "WiringObject")
        errors = CheckAs<GdtfGeometryWiringObject>(c.xml);
    else if (element == "Structure")
        errors = CheckAs<GdtfGeometryStructure>(c.xml);
    else if (element == "Support")
        errors = CheckAs<GdtfGeometrySupport>(c.xml);
    else if (element == "Beam")
        errors = CheckAs<GdtfGeometryLamp>(c.xml);
    else
        errors = CheckAs<GdtfGeometry>(c.xml);
    // Both lists are compared in order and in full, so an extra report fails as surely as a
    // missing one.
    EXPECT_EQ(Messages(errors, 0), c.missing);
    EXPECT_EQ(Messages(errors, 1), c.unknown);
}

// Some needs depend on another attribute: a Consumer must give its electrical values, an Input
// need not, and a truss needs a cross section that a tube does without. In the case with two
// spellings, name stands first in the text and is still the unknown one, so the document's
// attribute order is not the order of the text.
INSTANTIATE_TEST_SUITE_P(
    , GdtfAttributeCheck,
    testing::Values(
        AttributeCheckCase{"GeometryWithoutPosition", "<Geometry Name=\"g\" Colour=\"x\"/>", {"Position"}, {"Colour"}},
        AttributeCheckCase{"LaserWithNameAndPositionOnly", "<Laser Name=\"l\" Position=\"\"/>",
                           {"ColorType", "Color", "OutputStrength", "BeamDiameter", "BeamDivergenceMin", "BeamDivergenceMax",
                            "ScanAnglePan", "ScanAngleTilt", "ScanSpeed"},
                           {}},
        AttributeCheckCase{"ConsumerNeedsItsElectricalValues",
                           "<WiringObject Name=\"w\" Position=\"\" ComponentType=\"Consumer\" ConnectorType=\"c\" SignalType=\"s\" "
                           "PinCount=\"1\" SignalLayer=\"1\" Orientation=\"Left\" WireGroup=\"g\" ElectricalPayLoad=\"1\" "
                           "VoltageRangeMin=\"1\" VoltageRangeMax=\"1\" FrequencyRangeMin=\"1\" FrequencyRangeMax=\"1\"/>",
                           {"CosPhi"}, {}},
        AttributeCheckCase{"InputDoesNot",
                           "<WiringObject Name=\"w\" Position=\"\" ComponentType=\"Input\" ConnectorType=\"c\" SignalType=\"s\" "
                           "PinCount=\"1\" SignalLayer=\"1\" Orientation=\"Left\" WireGroup=\"g\"/>",
                           {}, {}},
        AttributeCheckCase{"TubeNeedsNoTrussCrossSection",
                           "<Structure Name=\"s\" Position=\"\" LinkedGeometry=\"x\" StructureType=\"Detail\" CrossSectionType=\"Tube\" "
                           "CrossSectionHeight=\"1\" CrossSectionWallThickness=\"1\"/>",
                           {}, {}},
        AttributeCheckCase{"TrussNeedsIt",
                           "<Structure Name=\"s\" Position=\"\" LinkedGeometry=\"x\" StructureType=\"Detail\" "
                           "CrossSectionType=\"TrussFramework\"/>",
                           {"TrussCrossSection"}, {}},
        AttributeCheckCase{"GroundSupportNeedsResistances",
                           "<Support Name=\"s\" Position=\"\" SupportType=\"GroundSupport\" CapacityX=\"1\" CapacityY=\"1\" "
                           "CapacityZ=\"1\" CapacityXX=\"1\" CapacityYY=\"1\" CapacityZZ=\"1\"/>",
                           {"ResistanceX", "ResistanceY", "ResistanceZ", "ResistanceXX", "ResistanceYY", "ResistanceZZ"}, {}},
        AttributeCheckCase{"LampWithNameAndPositionOnly", "<Beam Name=\"b\" Position=\"\"/>", {}, {}},
        // Names match ignoring case; each name takes one attribute (the first in the
        // document's attribute order), and another spelling of it is unknown.
        AttributeCheckCase{"NamesIgnoreCase", "<Geometry name=\"g\" POSITION=\"\" mOdEl=\"m\"/>", {}, {}},
        AttributeCheckCase{"SecondSpellingIsUnknown", "<Geometry name=\"g\" Name=\"h\" Position=\"\"/>", {}, {"name"}},
        AttributeCheckCase{"LongerOrShorterNamesDoNotMatch", "<Geometry Names=\"g\" Positio=\"\" Model=\"m\"/>",
                           {"Name", "Position"}, {"Names", "Positio"}},
        AttributeCheckCase{"NamesOutsideAsciiAreKept",
                           "<Geometry Name=\"g\" Position=\"\" Mod\xC3\xA8le=\"m\" \xC3\x9C=\"u\"/>", {},
                           {"Mod\xC3\xA8le", "\xC3\x9C"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GdtfElements, LampDefaultsAndTypesReadAsSpecified)
{
    GdtfGeometryLamp lamp(nullptr);
    // With the name and position alone, all values checked below come from the lamp itself.
    ReadElement(lamp, "<Beam Name=\"b\" Position=\"\"/>");
    EXPECT_EQ(lamp.GetLampType(), eGdtfLampType_Discharge);
    EXPECT_EQ(lamp.GetPowerConsumption(), 1000);
    EXPECT_EQ(lamp.GetLuminousIntensity(), 10000);
    EXPECT_EQ(lamp.GetColorTemperature(), 6000);
    EXPECT_EQ(lamp.GetBeamAngle(), 25);
    EXPECT_EQ(lamp.GetBeamRadius(), 50);
    // Exact comparison of doubles works here because nothing is calculated: the same literal gives
    // the same value.
    EXPECT_EQ(lamp.GetRectangleRatio(), 1.7777);
    EXPECT_EQ(lamp.GetColorIndex(), 100);

    GdtfGeometryLamp halogen(nullptr);
    // Written in lower case to show that the value, like the attribute names, is matched ignoring
    // case.
    ReadElement(halogen, "<Beam Name=\"b\" Position=\"\" LampType=\"halogen\"/>");
    EXPECT_EQ(halogen.GetLampType(), eGdtfLampType_Halogen);
    GdtfGeometryLamp unknown(nullptr);
    auto r = ReadElement(unknown, "<Beam Name=\"b\" Position=\"\" LampType=\"Candle\"/>");
    // ASSERT leaves the test at once, so the access to the first error below cannot run on an
    // empty list.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].GetErrorType(), 26);
}

struct ResolutionCase {
    // Zero stands for an offset that is not set.
    uint16_t coarse, fine, ultra, uber;
    // The expected result counts bytes, although the getter's name speaks of bits.
    int32_t bytes;
};

void PrintTo(const ResolutionCase& c, std::ostream* os)
{
    *os << c.coarse << "," << c.fine << "," << c.ultra << "," << c.uber;
}

class GdtfChannelResolution : public testing::TestWithParam<ResolutionCase> {};

TEST_P(GdtfChannelResolution, FollowsTheOffsets)
{
    const auto& c = GetParam();
    GdtfDmxChannel channel(nullptr);
    channel.SetCoarse(c.coarse);
    // Keeps whatever the setters print out of the test log; the text is fetched and dropped at the
    // end.
    testing::internal::CaptureStdout();
    channel.SetFine(c.fine);
    channel.SetUltra(c.ultra);
    channel.SetUber(c.uber);
    EXPECT_EQ(channel.GetChannelBitResolution(), c.bytes);
    testing::internal::GetCapturedStdout();
}

// Counting stops at the first gap: with offsets 1, 0, 3, 0 the third byte is not reached and the
// result is 1. A channel without any offset is the exception and gives 4, not 0.
INSTANTIATE_TEST_SUITE_P(, GdtfChannelResolution,
                         testing::Values(ResolutionCase{1, 0, 0, 0, 1}, ResolutionCase{1, 2, 0, 0, 2}, ResolutionCase{1, 2, 3, 0, 3},
                                         ResolutionCase{1, 2, 3, 4, 4}, ResolutionCase{0, 0, 0, 0, 4},
                                         ResolutionCase{1, 0, 3, 0, 1}),
                         [](const auto& info) {
                             const auto& p = info.param;
                             // The digits are joined without a separator, which stays unique while
                             // offsets have one digit. Offsets 1, 12 and 11, 2 would give the same
                             // name, and Google Test refuses duplicates.
                             return "Offsets" + std::to_string(p.coarse) + std::to_string(p.fine) + std::to_string(p.ultra) +
                                    std::to_string(p.uber);
                         });

TEST(GdtfElements, DmxChannelValuesReadAndWriteAtTheChannelResolution)
{
    GdtfDmxChannel channel(nullptr);
    ReadElement(channel, "<DMXChannel Geometry=\"g\" Offset=\"1,2\" DMXBreak=\"Overwrite\" Highlight=\"128/1\" Default=\"255/1\"/>");
    // Two offsets make two bytes, the size to which the values below are scaled.
    EXPECT_EQ(channel.GetChannelBitResolution(), 2);
    // Overwrite is held as break 0, a value that then turns back into the word when written.
    EXPECT_EQ(channel.GetDmxBreak(), 0);
    // One byte is widened by repeating it, not by shifting: 128 * 257 = 32896, and 255 * 257 =
    // 65535, so full stays full. A shift would give 32768 and 65280.
    EXPECT_EQ(channel.GetHighlight(), 32896u);
    EXPECT_EQ(channel.GetDefault(), 65535u);
    const std::string xml = WriteElement(channel);
    EXPECT_TRUE(Contains(xml, "DMXBreak=\"Overwrite\""));
    EXPECT_TRUE(Contains(xml, "Offset=\"1,2\""));
    // Written at the channel's own size and not in the form that was read, so 128/1 comes back as
    // 32896/2.
    EXPECT_TRUE(Contains(xml, "Highlight=\"32896/2\""));
    EXPECT_FALSE(Contains(xml, "Default="));

    // Without a highlight the channel remembers that there is none, which is different from a
    // highlight of 0, and writes the word None. A missing break becomes 1.
    GdtfDmxChannel none(nullptr);
    ReadElement(none, "<DMXChannel Geometry=\"g\"/>");
    EXPECT_TRUE(none.IsHighlightNone());
    EXPECT_EQ(none.GetDmxBreak(), 1);
    EXPECT_TRUE(Contains(WriteElement(none), "Highlight=\"None\""));
}

TEST(GdtfElements, AttributeColourIsWrittenOnlyWhenItWasGiven)
{
    GdtfAttribute withEmpty;
    // An empty colour still counts as given: the flag follows the presence of the attribute, not
    // its content, and the default colour is then written out.
    ReadElement(withEmpty, "<Attribute Name=\"A\" Pretty=\"A\" Feature=\"F.F\" Color=\"\"/>");
    EXPECT_TRUE(withEmpty.HasColor());
    GdtfAttribute without;
    ReadElement(without, "<Attribute Name=\"A\" Pretty=\"A\" Feature=\"F.F\"/>");
    EXPECT_FALSE(without.HasColor());
    EXPECT_TRUE(Contains(WriteElement(withEmpty), "Color=\"0.312730,0.329020,100.000000\""));
    const std::string plain = WriteElement(without);
    EXPECT_FALSE(Contains(plain, "Color="));
    EXPECT_TRUE(Contains(plain, "PhysicalUnit=\"None\""));
    EXPECT_FALSE(Contains(plain, "Feature="));  // never linked
}

TEST(GdtfElements, SubPhysicalUnitDefaultUnitFollowsTheType)
{
    GdtfAttribute a("A", "A");
    // A unit added in code takes the physical unit that goes with its type.
    EXPECT_EQ(a.AddSubPhysicalUnit(eGdtfSubPhysicalUnitType_Duration)->GetPhysicalUnit(), eGdtfPhysicalUnit_Time);
    EXPECT_EQ(a.AddSubPhysicalUnit(eGdtfSubPhysicalUnitType_PlacementOffset)->GetPhysicalUnit(), eGdtfPhysicalUnit_Angle);
    GdtfSubPhysicalUnit* u = a.AddSubPhysicalUnit(eGdtfSubPhysicalUnitType_DutyCycle);
    EXPECT_EQ(u->GetPhysicalUnit(), eGdtfPhysicalUnit_Percent);
    // The order matters: setting the type resets the physical unit, so the length chosen just
    // before is lost and Time takes its place. A caller who wants another unit must set it after
    // the type.
    u->SetPhysicalUnit(eGdtfPhysicalUnit_Length);
    u->SetType(eGdtfSubPhysicalUnitType_Duration);
    EXPECT_EQ(u->GetPhysicalUnit(), eGdtfPhysicalUnit_Time);
    // Reading behaves differently from adding: with no unit in the file the result is None, not
    // the Time that belongs to Duration.
    GdtfSubPhysicalUnit read;
    ReadElement(read, "<SubPhysicalUnit Type=\"Duration\"/>");
    EXPECT_EQ(read.GetPhysicalUnit(), eGdtfPhysicalUnit_None);
}

TEST(GdtfElements, ColourSpaceModesFixTheirPrimaries)
{
    GdtfColorSpace srgb;
    // The file's red contradicts the mode. The mode wins without an error, and since its primaries
    // are fixed, red is not written back.
    auto r = ReadElement(srgb, "<ColorSpace Name=\"c\" Mode=\"sRGB\" Red=\"0.1,0.1,1\"/>");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(srgb.GetRed().GetX(), 0.64);
    EXPECT_FALSE(Contains(WriteElement(srgb), "Red="));

    GdtfColorSpace custom;
    // Gives red alone, so blue shows the default that a custom space uses for a missing primary.
    ReadElement(custom, "<ColorSpace Name=\"c\" Mode=\"Custom\" Red=\"0.1,0.2,3\"/>");
    EXPECT_EQ(custom.GetRed().GetY(), 0.2);
    EXPECT_EQ(custom.GetBlue().GetX(), 0.31273);
    // Switching to a fixed mode hides the custom primaries but does not erase them: after the
    // switch back, red is 0.1 again as it was read.
    custom.SetColorSpace(eGdtfColorSpace_ANSI);
    EXPECT_EQ(custom.GetBlue().GetY(), 0.001);
    custom.SetColorSpace(eGdtfColorSpace_Custom);
    EXPECT_EQ(custom.GetRed().GetX(), 0.1);

    GdtfColorSpace noMode;
    // A missing mode is recorded as one error of kind 45, and the space falls back to sRGB.
    auto m = ReadElement(noMode, "<ColorSpace Name=\"c\"/>");
    ASSERT_EQ(m.errors.size(), 1u);
    EXPECT_EQ(m.errors[0].GetErrorType(), 45);
    EXPECT_EQ(noMode.GetColorSpace(), eGdtfColorSpace_sRGB);
}

TEST(GdtfElements, EmittersFiltersAndMeasurementsKeepTheirOwnValues)
{
    // Starts with a colour of zeros, so the value found afterwards shows that reading puts in the
    // default even when the attribute is absent.
    GdtfPhysicalEmitter emitter("", CieColor(0, 0, 0));
    auto r = ReadElement(emitter, "<Emitter Name=\"e\"><Measurement Physical=\"50\" Transmission=\"0.4\" InterpolationTo=\"Step\"/></Emitter>");
    EXPECT_EQ(Messages(r.errors, 0), std::vector<std::string>{"Color"});
    EXPECT_EQ(emitter.GetColor().GetX(), 0.31273);
    // The measurement gives a transmission of 0.4, which an emitter does not take over; its
    // measurements carry a luminous intensity instead.
    EXPECT_EQ(emitter.GetMeasurements()[0]->GetTransmission(), 0);
    EXPECT_TRUE(Contains(WriteElement(emitter), "LuminousIntensity=\"0.000000\""));

    // The same measurement inside a filter does the reverse: transmission is kept and written, and
    // no intensity appears in the output.
    GdtfFilter filter;
    ReadElement(filter, "<Filter Name=\"f\"><Measurement Physical=\"50\" Transmission=\"0.4\" InterpolationTo=\"Step\"/></Filter>");
    const auto& m = *filter.GetMeasurements()[0];
    EXPECT_EQ(m.GetTransmission(), 0.4);
    EXPECT_EQ(m.GetInterpolationTo(), eGdtfInterpolationTo_Step);
    const std::string xml = WriteElement(filter);
    EXPECT_TRUE(Contains(xml, "Transmission=\"0.400000\""));
    EXPECT_FALSE(Contains(xml, "LuminousIntensity"));
}

TEST(GdtfElements, ProtocolsReadOneOfEachAndRdmValuesInHex)
{
    GdtfProtocols p;
    // Two Art-Net elements, one unknown attribute and an identifier that is too large, all in one
    // block.
    auto r = ReadElement(p, "<Protocols Extra=\"1\"><Art-Net><Map Key=\"1\" Value=\"2\"/></Art-Net><Art-Net/>"
                            "<FTRDM ManufacturerID=\"0x1A2B\" DeviceModelID=\"0x12345\"/><CITP/></Protocols>");
    ASSERT_NE(p.GetArtNet(), nullptr);
    // The first Art-Net stays; had the empty second one replaced it, the map would be gone.
    EXPECT_EQ(p.GetArtNet()->GetMapArray().size(), 1u);
    EXPECT_NE(p.GetCITP(), nullptr);
    EXPECT_EQ(p.GetSACN(), nullptr);
    // 0x1A2B is 6699.
    EXPECT_EQ(p.GetRDM()->GetManufacturerID(), 6699u);
    // 0x12345 is 74565 and does not fit into 16 bits, so it is held at 65535. Cutting off the
    // upper bits would have given 9029.
    EXPECT_EQ(p.GetRDM()->GetDeviceModelID(), 65535u);
    std::vector<int32_t> kinds;
    for (const auto& e : r.errors) kinds.push_back(e.GetErrorType());
    // The second Art-Net is kind 60 and the attribute Extra kind 1. The attribute comes last
    // although it stands on the outer element, so unknown attributes are reported after the
    // children.
    EXPECT_EQ(kinds, (std::vector<int32_t>{60, 1}));
}

TEST(GdtfElements, CriWithoutAttributesKeepsItsDefaults)
{
    GdtfCRI cri;
    auto r = ReadElement(cri, "<CRI/>");
    // Both attributes are missing, yet a single error is recorded. The defaults are then written
    // out in full, so the next reader finds both.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].GetErrorType(), 45);
    const std::string xml = WriteElement(cri);
    EXPECT_TRUE(Contains(xml, "CES=\"CES01\""));
    EXPECT_TRUE(Contains(xml, "ColorRenderingIndex=\"100\""));
}

TEST(GdtfElements, MacroPartsAreReadOnceAndValuesWrittenAtTheChannelResolution)
{
    GdtfMacro macro;
    // The second MacroDMX is empty, so one step in the result means that the first was kept. The
    // step's lower case name is accepted.
    ReadElement(macro, "<FTMacro Name=\"m\"><MacroDMX><macrodmxstep Duration=\"2\"/></MacroDMX><MacroDMX/>"
                       "<MacroVisual><MacroVisualStep/></MacroVisual></FTMacro>");
    ASSERT_NE(macro.GetMacroDMX(), nullptr);
    EXPECT_EQ(macro.GetMacroDMX()->GetStepArray().size(), 1u);
    GdtfMacroVisualStep* step = macro.GetMacroVisual()->GetStepArray().at(0);
    // The visual step has no attributes, so its duration of 1 and fade of 0 are the defaults.
    EXPECT_EQ(step->GetDuration(), 1);
    EXPECT_EQ(step->GetFade(), 0);

    // A channel with two offsets takes values of two bytes, which is why the macro's 65535 is
    // written with /2 behind it.
    GdtfDmxChannel wide(nullptr);
    wide.SetCoarse(1);
    testing::internal::CaptureStdout();
    wide.SetFine(2);
    testing::internal::GetCapturedStdout();
    wide.SetName("W");
    macro.GetMacroDMX()->GetStepArray()[0]->AddValue(65535, &wide);
    EXPECT_TRUE(Contains(WriteElement(macro), "<MacroDMXValue DMXChannel=\"W\" Value=\"65535/2\"/>"));
}

// For actions whose printed lines are the point of the test. Results come out through variables
// that the action captures by reference. ReadElement and WriteElement capture output themselves,
// so they must not be called inside it.
std::string LinesOf(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

TEST(GdtfElements, LibraryChecksWriteTheirLineAndCarryOn)
{
    GdtfRevision revision;
    // Filled beforehand, so that the empty string found later must have come from the call.
    std::string reference = "unchanged";
    EXPECT_EQ(LinesOf([&] { reference = revision.GetNodeReference(); }),
              "(1, \"This should be never be executed. You call GetNodeReference on an object that doesn't support this.\") Failed!\n");
    EXPECT_EQ(reference, "");

    GdtfDmxMode mode(nullptr, "M");
    // Has neither a geometry nor a logical channel, so both checks fail, each with its line. The
    // name is then the joining underscore between two empty parts.
    GdtfDmxChannel* bare = mode.AddChannel();
    std::string name;
    EXPECT_EQ(LinesOf([&] { name = bare->GetName(); }), "1 fGeomRef != nullptr Failed!\n1 fLogicalChannels.size() > 0 Failed!\n");
    EXPECT_EQ(name, "_");

    GdtfActivationGroup group("G");
    XmlDocument doc;
    doc.CreateNew("Root");
    // The first append is silent because the object has no node yet; the second finds one and
    // prints its line but still adds an element.
    EXPECT_EQ(LinesOf([&] { group.AppendToNode(doc.Root()); }), "");
    EXPECT_EQ(LinesOf([&] { group.AppendToNode(doc.Root()); }), "1 fNode == nullptr Failed!\n");
    // Both elements are written and the object now refers to the second.
    group.GetNode().SetAttribute("Mark", "second");
    EXPECT_EQ(doc.Root().FirstChildElement().GetAttribute("Mark"), "");
    EXPECT_EQ(doc.Root().FirstChildElement().NextSiblingElement().GetAttribute("Mark"), "second");

    GdtfAttribute attribute("A", "A");
    GdtfFeatureGroup features("F", "F");
    GdtfFeature* first = features.AddFeature("One");
    GdtfFeature* second = features.AddFeature("Two");
    attribute.SetFeature(first);
    // The line reports that a feature was already set, and the new one is taken all the same. The
    // first feature keeps the attribute in its list, so afterwards the two sides no longer agree.
    EXPECT_EQ(LinesOf([&] { attribute.SetFeature(second); }), "1 fFeature == nullptr Failed!\n");
    EXPECT_EQ(first->GetLinkedAttributes().size(), 1u);
    EXPECT_EQ(attribute.GetFeature(), second);
}

}  // namespace
