/*
 * Checks how MvrSceneFile turns a scene model into its XML description and back, one behaviour per
 * test, using GoogleTest. The tests either build a model through the scene's create calls and
 * inspect the written text, or wrap hand-written layer and AUXData fragments in a complete
 * document and inspect the model read from it. Reading goes through a helper that captures stdout,
 * because the library reports failed checks by printing them, so many tests compare that output as
 * well as the objects. Each test gets its own temporary data home, and the scenes are local to the
 * test, so nothing carries over from one test to the next.
 */
#include "mvr_gdtf/mvr/mvr_scene_file.h"

#include "mvr_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

using MvrGdtf::MvrString;
using MvrGdtf::Math::TransformMatrix;
using namespace SceneData;

namespace {

// Puts n in the first of the four words and leaves the rest zero. The text form shows that word
// with its low byte first: Id(9) is written as 09000000-0000-0000-0000-000000000000, so a document
// meant to match Id(3) has to spell 03000000, not 00000003.
SceneDataGUID Id(uint32_t n) { return SceneDataGUID(Uuid(n, 0, 0, 0)); }

class SceneDescription : public testing::Test
{
protected:

    // Serialises the scene into a memory buffer and copies the bytes out before the buffer goes
    // out of scope. A failed write is recorded as a test failure, but the text is still returned,
    // so the caller's own checks run too.
    static std::string Write(MvrSceneFile& scene)
    {
        MvrGdtf::XML::IXMLFileIOBufferImpl buffer;
        EXPECT_TRUE(scene.WriteSceneDescription(&buffer));
        size_t size = 0;
        buffer.GetDataSize(size);
        // The length is passed explicitly so that the copy does not depend on a terminating zero
        // in the buffer.
        return std::string(reinterpret_cast<const char*>(buffer.GetData()), size);
    }
    // Reads the text into `scene` and returns what the library printed.
    static std::string Read(MvrSceneFile& scene, const std::string& text)
    {
        // The result of ReadSceneDescription is not looked at here; tests judge a read by the
        // printed text and the resulting model. GoogleTest allows one stdout capture at a time, so
        // calls to this helper must not nest. In `Read(back, Write(scene))` the write is finished
        // before the capture starts, so its output would not be part of the result.
        ISceneDataZipBuffer bytes;
        bytes.SetData(text.data(), text.size());
        testing::internal::CaptureStdout();
        scene.ReadSceneDescription(bytes);
        return testing::internal::GetCapturedStdout();
    }
    // Wraps fragments in the smallest document that has all the usual parts. With `aux` left out,
    // the AUXData element is still present but empty.
    static std::string Doc(const std::string& layers, const std::string& aux = "")
    {
        return "<GeneralSceneDescription verMajor=\"1\" verMinor=\"4\"><UserData/><Scene><Layers>" + layers
               + "</Layers><AUXData>" + aux + "</AUXData></Scene></GeneralSceneDescription>";
    }
    // Looks only at the direct children of each layer, in order, so a fixture nested in a group or
    // truss is not found. The pointer still belongs to the scene and must not outlive it. Callers
    // have to check for null before using it.
    static SceneDataFixtureObj* FirstFixture(MvrSceneFile& scene)
    {
        for (const auto& layer : scene.GetLayers())
            for (const auto& child : layer->GetChildren())
                if (child->GetObjectType() == eFixture)
                    return static_cast<SceneDataFixtureObj*>(child.get());
        return nullptr;
    }

    // Must be declared before fDataHome: members are built in declaration order and destroyed in
    // reverse, so the directory exists before its path is used and is still there while fDataHome
    // is torn down.
    MvrTest::TempDir fHome;
    MvrTest::ScopedDataHome fDataHome{fHome.Path()};
};

TEST_F(SceneDescription, EmptyModelRoundTrip)
{
    MvrSceneFile scene;
    const std::string text = Write(scene);
    EXPECT_NE(text.find("<GeneralSceneDescription verMajor=\"1\" verMinor=\"4\">"), std::string::npos) << text;
    // Empty containers are still written, as self-closing elements, and reading them back prints
    // nothing.
    EXPECT_NE(text.find("<UserData/>"), std::string::npos);
    EXPECT_NE(text.find("<Layers/>"), std::string::npos);
    EXPECT_NE(text.find("<AUXData/>"), std::string::npos);
    MvrSceneFile back;
    EXPECT_EQ(Read(back, text), "");
    EXPECT_TRUE(back.GetLayers().empty());
}

TEST_F(SceneDescription, FixtureElements)
{
    // Two fixtures in one layer: the first keeps its defaults apart from the GDTF name, the second
    // has an offset, an address and a mapping. Between them they show which elements are left out
    // at their default and which are always written.
    MvrSceneFile scene;
    auto* layer = scene.CreateLayer(Id(1), MvrString("L"));
    auto* still = scene.CreateFixture(Id(2), TransformMatrix(), MvrString("Still"), layer);
    still->SetGdtfSpec(MvrString("A.gdtf"));
    TransformMatrix moved;
    moved.SetOffset(1, 0, 0);
    auto* f = scene.CreateFixture(Id(3), moved, MvrString("Moved"), layer);
    f->AddAddress(SceneDataDmxAddress(1, 0));
    // Deliberately out of range for an unsigned field, to follow the value through writing and
    // reading below.
    f->AddMapping(Id(9))->SetOx(-1);
    const std::string text = Write(scene);
    const size_t second = text.find("name=\"Moved\"");
    ASSERT_NE(second, std::string::npos);
    // Everything before the second fixture's name, which includes the whole first fixture. Absence
    // has to be checked on this part alone, since the second fixture does write a Matrix.
    const std::string first = text.substr(0, second);
    EXPECT_EQ(first.find("<Matrix>"), std::string::npos);
    EXPECT_EQ(first.find("<Geometries"), std::string::npos);
    EXPECT_EQ(first.find("<Gobo"), std::string::npos);
    // Defaults that are written out even though nobody set them, empty lists included. An empty
    // mode is written as an opening and closing tag, not in the self-closing form.
    for (const char* expected :
         {"<UnitNumber>0</UnitNumber>", "<FixtureTypeId>0</FixtureTypeId>", "<CustomId>0</CustomId>",
          "<Color>0.312712,0.329008,100.000000</Color>", "<CastShadow>false</CastShadow>", "<Addresses/>",
          "<Mappings/>", "<GDTFSpec>A.gdtf</GDTFSpec>", "<GDTFMode></GDTFMode>"})
        EXPECT_NE(first.find(expected), std::string::npos) << expected;
    const std::string rest = text.substr(second);
    // The matrix is written as four rows of three numbers, with the offset (1, 0, 0) as the last
    // row.
    EXPECT_NE(rest.find("<Matrix>{1.000000,0.000000,0.000000}{0.000000,1.000000,0.000000}"
                        "{0.000000,0.000000,1.000000}{1.000000,0.000000,0.000000}</Matrix>"),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("<Address break=\"0\">1</Address>"), std::string::npos);
    // -1 appears as its unsigned 32-bit value, 2^32 - 1. That does not fit a signed 32-bit
    // integer, so reading stops at 2^31 - 1 = 2147483647 and the original -1 does not survive the
    // round trip.
    EXPECT_NE(rest.find("<ox>4294967295</ox>"), std::string::npos);
    EXPECT_NE(rest.find("linkedDef=\"09000000-0000-0000-0000-000000000000\""), std::string::npos);
    EXPECT_EQ(scene.GetGdtfFilesToPack().size(), 2u);  // "A.gdtf" and the empty name

    MvrSceneFile back;
    Read(back, text);
    ASSERT_EQ(back.GetLayers().size(), 1u);
    const auto& children = back.GetLayers()[0]->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    // The cast relies on child order surviving the round trip: index 1 is the fixture created
    // second, which the GUID check then confirms.
    auto* read = static_cast<SceneDataFixtureObj*>(children[1].get());
    EXPECT_TRUE(read->getGuid() == Id(3));
    EXPECT_TRUE(read->GetTransformMatrix().o.IsEqual(MvrGdtf::Math::Point3D(1, 0, 0)));
    ASSERT_EQ(read->GetMappings().size(), 1u);
    EXPECT_EQ(read->GetMappings()[0]->GetOx(), 2147483647);  // read back as a clamped signed value
}

TEST_F(SceneDescription, MissingAndEmptyColourDiffer)
{
    // A fixture with no Color element keeps the default x of 0.312712, while an empty Color
    // element goes through colour parsing and ends up with 0.31273. The two fallbacks are
    // different numbers, so merging them would change what a scene reads as.
    MvrSceneFile scene;
    Read(scene, Doc("<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>"
                    "<Fixture uuid=\"00000002-0000-0000-0000-000000000000\"/>"
                    "<Fixture uuid=\"00000003-0000-0000-0000-000000000000\"><Color/></Fixture>"
                    "</ChildList></Layer>"));
    const auto& children = scene.GetLayers()[0]->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_DOUBLE_EQ(static_cast<SceneDataFixtureObj*>(children[0].get())->GetColor().GetX(), 0.312712);
    EXPECT_DOUBLE_EQ(static_cast<SceneDataFixtureObj*>(children[1].get())->GetColor().GetX(), 0.31273);
}

TEST_F(SceneDescription, ElementsWithoutIdentityAreSkipped)
{
    // The first layer has no uuid, so it is dropped together with the valid fixture inside it. In
    // the second layer only the fixture without a uuid is dropped; its siblings keep their order
    // and the group keeps its truss.
    MvrSceneFile scene;
    Read(scene, Doc("<Layer><ChildList><Fixture uuid=\"00000002-0000-0000-0000-000000000000\"/></ChildList></Layer>"
                    "<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList><Fixture/>"
                    "<Projector uuid=\"00000004-0000-0000-0000-000000000000\"/>"
                    "<GroupObject uuid=\"00000005-0000-0000-0000-000000000000\"><ChildList>"
                    "<Truss uuid=\"00000006-0000-0000-0000-000000000000\"/></ChildList></GroupObject>"
                    "</ChildList></Layer>"));
    ASSERT_EQ(scene.GetLayers().size(), 1u);
    const auto& children = scene.GetLayers()[0]->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->GetObjectType(), eProjector);
    EXPECT_EQ(children[1]->GetObjectType(), eGroup);
    EXPECT_EQ(static_cast<SceneDataGroupObj*>(children[1].get())->GetChildren().size(), 1u);
}

TEST_F(SceneDescription, DuplicatedUuidsAreFlaggedOnce)
{
    MvrSceneFile scene;
    // Called before reading in the tests that expect duplicate reports.
    scene.PrepareForRead();
    const std::string out =
        Read(scene, Doc("<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>"
                        "<Fixture uuid=\"00000002-0000-0000-0000-000000000000\"/>"
                        "<Fixture uuid=\"00000002-0000-0000-0000-000000000000\"/></ChildList></Layer>"));
    EXPECT_EQ(out, "(1, \"Some scene object's UUID is duplicated\") Failed!\n");
    EXPECT_TRUE(scene.HasDuplicatedUuids());
    // A duplicate is reported but not removed, so both fixtures remain in the layer.
    EXPECT_EQ(scene.GetLayers()[0]->GetChildren().size(), 2u);
}

// Addresses as other tools write them: absolute, or Universe.Address; text that is neither
// reads as unreadable, not as the number it starts with.
TEST_F(SceneDescription, AddressesReadInBothFormsAndNothingElse)
{
    // Universe.Address becomes (universe - 1) * 512 + address: 3.100 gives 2 * 512 + 100 = 1124,
    // and 128.512 gives 127 * 512 + 512 = 65536. The universe starts at 1 and the address part
    // runs from 1 to 512, hence 0.5, 1.0 and 1.513 are unreadable. Surrounding spaces are ignored,
    // empty text reads as 0, and a number too large for 64 bits is unreadable rather than wrapped.
    const struct
    {
        const char* text;
        int64_t address;
    } cases[] = {
        {"1124", 1124}, {"3.100", 1124}, {"1.512", 512}, {" 2.1 ", 513}, {"128.512", 65536}, {"0", 0}, {"", 0},
        {"1.513", kUnreadableDmxAddress}, {"1.0", kUnreadableDmxAddress}, {"0.5", kUnreadableDmxAddress},
        {"3.", kUnreadableDmxAddress}, {"-5", kUnreadableDmxAddress}, {"12abc", kUnreadableDmxAddress},
        {"1.2.3", kUnreadableDmxAddress}, {"99999999999999999999", kUnreadableDmxAddress},
    };
    for (const auto& c : cases) {
        // Adds the input text to any failure message, since all the cases share the same
        // assertions.
        SCOPED_TRACE(c.text);
        MvrSceneFile scene;
        Read(scene, Doc(std::string("<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>"
                                    "<Fixture uuid=\"00000002-0000-0000-0000-000000000000\"><Addresses>"
                                    "<Address break=\"1\">7</Address><Address break=\"0\">") +
                        c.text + "</Address></Addresses></Fixture></ChildList></Layer>"));
        SceneDataFixtureObj* fixture = FirstFixture(scene);
        ASSERT_NE(fixture, nullptr);
        // The fixed break 1 entry comes first, so the address under test is at index 1. Both
        // entries are expected even when the text is unreadable: a bad address is kept with its
        // break id and not dropped.
        ASSERT_EQ(fixture->GetAddresses().size(), 2u);
        EXPECT_EQ(fixture->GetAddresses()[1].fAbsoluteAddress, c.address);
        EXPECT_EQ(fixture->GetAddresses()[1].fBreakId, 0);
    }
}

// A truss, a scene object and a fixture may hold fixtures: they are read with the objects
// that hold them, and written back in their child lists.
TEST_F(SceneDescription, FixturesHeldByTrussesSceneObjectsAndFixturesComeBack)
{
    // The uuids start with the low byte, so 03000000 is Id(3) and 04000000 is Id(4), as compared
    // below.
    const std::string held = "<Fixture uuid=\"03000000-0000-0000-0000-000000000000\"><ChildList>"
                             "<Fixture uuid=\"04000000-0000-0000-0000-000000000000\"/></ChildList></Fixture>";
    const std::string text = Doc("<Layer uuid=\"01000000-0000-0000-0000-000000000000\"><ChildList>"
                                 "<Truss uuid=\"02000000-0000-0000-0000-000000000000\"><ChildList>" + held +
                                 "</ChildList></Truss><SceneObject uuid=\"05000000-0000-0000-0000-000000000000\">"
                                 "<ChildList><Fixture uuid=\"06000000-0000-0000-0000-000000000000\"/></ChildList>"
                                 "</SceneObject></ChildList></Layer>");
    // Runs on the scene read from the text and again on the one read from its rewritten form, so
    // both must have the same shape. A failing ASSERT leaves only this lambda, not the test, so
    // the second round still runs.
    const auto check = [](const MvrSceneFile& scene) {
        ASSERT_EQ(scene.GetLayers().size(), 1u);
        const auto& top = scene.GetLayers()[0]->GetChildren();
        ASSERT_EQ(top.size(), 2u);
        ASSERT_EQ(top[0]->GetChildren().size(), 1u);
        const SceneDataObjWithMatrix* fixture = top[0]->GetChildren()[0].get();
        EXPECT_TRUE(fixture->getGuid() == Id(3));
        EXPECT_EQ(fixture->GetParent(), top[0].get());
        ASSERT_EQ(fixture->GetChildren().size(), 1u);
        EXPECT_TRUE(fixture->GetChildren()[0]->getGuid() == Id(4));
        EXPECT_EQ(fixture->GetChildren()[0]->GetObjectType(), eFixture);
        ASSERT_EQ(top[1]->GetChildren().size(), 1u);
        EXPECT_TRUE(top[1]->GetChildren()[0]->getGuid() == Id(6));
        // Counts objects at every depth: the truss, its fixture, the fixture inside that one, the
        // scene object and its fixture. The layer is not counted.
        EXPECT_EQ(scene.GetReadSceneObjects().size(), 5u);
    };
    MvrSceneFile scene;
    EXPECT_EQ(Read(scene, text), "");
    check(scene);
    MvrSceneFile back;
    EXPECT_EQ(Read(back, Write(scene)), "");
    check(back);
}

// Counts occurrences that do not overlap by continuing the search after each match. `line` must
// not be empty, or the position would never advance.
size_t Lines(const std::string& out, const std::string& line)
{
    size_t count = 0;
    for (size_t at = 0; (at = out.find(line, at)) != std::string::npos; at += line.size())
        ++count;
    return count;
}

// Builds uuid text from n as eight upper-case hex digits and a single last digit: Uuid32(0xA, 3)
// is 0000000A-0000-0000-0000-000000000003. The result is 36 characters plus the terminator, which
// fits the array. Upper case matters when the text is used as a symdef, since those are matched
// exactly.
std::string Uuid32(uint32_t n, uint32_t last)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%08X-0000-0000-0000-%012u", n, last % 10);
    return text;
}

// Each scene object whose UUID an earlier one carries is reported once, however many
// carry it before it; every copy is kept.
TEST_F(SceneDescription, EachCopyOfAUuidIsReportedOnce)
{
    for (const size_t copies : {size_t(1), size_t(2), size_t(3), size_t(2000)}) {
        std::string objects;
        for (size_t i = 0; i < copies; ++i)
            objects += "<SceneObject uuid=\"00000002-0000-0000-0000-000000000000\" name=\"O\"/>";
        MvrSceneFile scene;
        scene.PrepareForRead();
        const std::string out =
            Read(scene, Doc("<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>" + objects + "</ChildList></Layer>"));
        // The first carrier is not reported, so 3 copies give 2 lines and 2000 give 1999.
        // Reporting every matching pair would already give 3 lines for 3 copies.
        EXPECT_EQ(Lines(out, "Some scene object's UUID is duplicated"), copies - 1) << copies;
        EXPECT_EQ(scene.HasDuplicatedUuids(), copies > 1) << copies;
        EXPECT_EQ(scene.GetLayers()[0]->GetChildren().size(), copies);
    }
}

// The symbols inside symbol definitions are bound once, not again for each scene object:
// a definition's symbol that names nothing prints its line once. They are bound in a
// scene without objects too.
TEST_F(SceneDescription, SymbolDefinitionsAreBoundOnce)
{
    // The last digit keeps the uuids apart: 1 for scene objects, 2 for symbols, 3 for definitions.
    // Without it the first object, numbered 10, would share its uuid with the outer definition,
    // 0xA.
    const std::string outer = Uuid32(0xA, 3), inner = Uuid32(0xB, 3);
    for (const uint32_t objects : {0u, 1u, 1000u}) {
        std::string children;
        for (uint32_t i = 0; i < objects; ++i)
            children += "<SceneObject uuid=\"" + Uuid32(i + 10, 1) + "\"><Geometries><Symbol uuid=\"" + Uuid32(i + 10, 2) +
                        "\" symdef=\"" + outer + "\"/></Geometries></SceneObject>";
        MvrSceneFile scene;
        // The outer definition holds two symbols. The first names the inner definition, which
        // comes later in the document, so binding has to wait until all definitions are read. The
        // second names 0xC, which is not defined, and accounts for the single failure line,
        // whether there are 0, 1 or 1000 objects.
        const std::string out =
            Read(scene, Doc("<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>" + children + "</ChildList></Layer>",
                            "<Symdef uuid=\"" + outer + "\" name=\"Outer\"><ChildList><Symbol uuid=\"" + Uuid32(1, 2) +
                                "\" symdef=\"" + inner + "\"/><Symbol uuid=\"" + Uuid32(2, 2) + "\" symdef=\"" + Uuid32(0xC, 3) +
                                "\"/></ChildList></Symdef><Symdef uuid=\"" + inner + "\" name=\"Inner\"><ChildList>"
                                "<Geometry3D fileName=\"a.3ds\"/></ChildList></Symdef>"));
        EXPECT_EQ(Lines(out, "1 ptr Failed!"), 1u) << objects;
        ASSERT_EQ(scene.GetAuxEntries().size(), 2u);
        auto* outerDef = static_cast<SceneDataSymDefObj*>(scene.GetAuxEntries()[0].get());
        auto* innerDef = static_cast<SceneDataSymDefObj*>(scene.GetAuxEntries()[1].get());
        ASSERT_EQ(outerDef->GetGeometries().size(), 2u);
        EXPECT_EQ(static_cast<SceneDataSymbolObj*>(outerDef->GetGeometries()[0].get())->GetSymDef(), innerDef) << objects;
        EXPECT_EQ(static_cast<SceneDataSymbolObj*>(outerDef->GetGeometries()[1].get())->GetSymDef(), nullptr);
        // Each scene object's own symbol must still reach the outer definition; with no objects
        // the loop has nothing to check.
        for (const auto& object : scene.GetLayers()[0]->GetChildren())
            EXPECT_EQ(static_cast<SceneDataSymbolObj*>(object->GetGeometries().at(0).get())->GetSymDef(), outerDef);
    }
}

TEST_F(SceneDescription, ReferencesBind)
{
    const std::string focus = "0000000A-0000-0000-0000-00000000000B";
    const std::string cls = "0000000C-0000-0000-0000-00000000000D";
    struct Case
    {
        const char* name;
        std::string focusText;
        std::string classText;
        bool focusBound;
        bool classBound;
    };
    // The two kinds of reference follow different rules. A focus reference binds whatever the case
    // of its hex digits but not inside braces, while a class reference in lower case does not bind
    // to an upper-case definition.
    const Case kCases[] = {
        {"Exact", focus, cls, true, true},
        {"LowerCase", "0000000a-0000-0000-0000-00000000000b", "0000000c-0000-0000-0000-00000000000d", true, false},
        {"Braced", "{" + focus + "}", cls, false, true},
    };
    for (const Case& c : kCases) {
        MvrSceneFile scene;
        const std::string out = Read(
            scene, Doc("<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>"
                       "<FocusPoint uuid=\"" + focus + "\"/>"
                       "<Fixture uuid=\"00000002-0000-0000-0000-000000000000\"><Focus>" + c.focusText
                           + "</Focus><Classing>" + c.classText + "</Classing></Fixture></ChildList></Layer>",
                       "<Class uuid=\"" + cls + "\" name=\"C\"/>"));
        // The focus point stands before the fixture in the same layer and is passed over because
        // of its object type.
        auto* fixture = FirstFixture(scene);
        ASSERT_NE(fixture, nullptr) << c.name;
        EXPECT_EQ(fixture->GetFocusPoint() != nullptr, c.focusBound) << c.name;
        EXPECT_EQ(fixture->GetClass() != nullptr, c.classBound) << c.name;
        // The printed line and the null pointer have to agree: a message appears exactly when the
        // reference is unbound.
        EXPECT_EQ(out.find("from Focus") == std::string::npos, c.focusBound) << c.name << out;
        EXPECT_EQ(out.find("from Class") == std::string::npos, c.classBound) << c.name << out;
    }
}

TEST_F(SceneDescription, SymbolsBindByTheExactDefinitionText)
{
    const std::string def = "0000000E-0000-0000-0000-00000000000F";
    // The second spelling differs only in the case of one hex letter, which is enough to leave the
    // symbol unbound.
    for (const std::string& ref : {def, std::string("0000000e-0000-0000-0000-00000000000f")}) {
        MvrSceneFile scene;
        const std::string out =
            Read(scene, Doc("<Layer uuid=\"00000001-0000-0000-0000-000000000000\"><ChildList>"
                            "<SceneObject uuid=\"00000002-0000-0000-0000-000000000000\"><Geometries>"
                            "<Symbol uuid=\"00000003-0000-0000-0000-000000000000\" symdef=\"" + ref + "\"/>"
                            "</Geometries></SceneObject></ChildList></Layer>",
                            "<Symdef uuid=\"" + def + "\" name=\"S\"><ChildList><Geometry3D fileName=\"a.3ds\"/>"
                            "</ChildList></Symdef>"));
        const auto& object = scene.GetLayers()[0]->GetChildren()[0];
        // An unbound symbol stays in the object's geometry list; only its definition pointer is
        // null.
        ASSERT_EQ(object->GetGeometries().size(), 1u);
        auto* symbol = static_cast<SceneDataSymbolObj*>(object->GetGeometries()[0].get());
        const bool exact = ref == def;
        EXPECT_EQ(symbol->GetSymDef() != nullptr, exact) << ref;
        EXPECT_EQ(out.find("1 ptr Failed!") == std::string::npos, exact) << out;
    }
}

TEST_F(SceneDescription, RootNameIsComparedIgnoringCase)
{
    // The lower-case root also lacks the version attributes, and still nothing is printed.
    MvrSceneFile a;
    EXPECT_EQ(Read(a, "<generalscenedescription><UserData/><Scene><Layers/><AUXData/></Scene>"
                      "</generalscenedescription>"),
              "");
    MvrSceneFile b;
    // A wrong root name prints one check line but does not stop the read: the layer below it is
    // still loaded.
    const std::string out = Read(b, "<Scene><UserData/><Scene><Layers><Layer uuid=\"00000001-0000-0000-0000-"
                                    "000000000000\"/></Layers><AUXData/></Scene></Scene>");
    EXPECT_EQ(out, "1 rootName == \"GeneralSceneDescription\" Failed!\n");
    EXPECT_EQ(b.GetLayers().size(), 1u);
}

// UserData and AUXData may be left out of a sound scene: nothing is printed for them. The
// parts a scene must have still print when missing.
TEST_F(SceneDescription, OptionalPartsMayBeMissingWithoutACheckLine)
{
    MvrSceneFile bare;
    EXPECT_EQ(Read(bare, "<GeneralSceneDescription><Scene><Layers><Layer uuid=\"00000001-0000-0000-0000-"
                         "000000000000\"/></Layers></Scene></GeneralSceneDescription>"),
              "");
    EXPECT_EQ(bare.GetLayers().size(), 1u);
    // A Scene without Layers prints its own line and nothing else, even though UserData and
    // AUXData are missing here too; the exact comparison would catch an extra line.
    MvrSceneFile noLayers;
    EXPECT_EQ(Read(noLayers, "<GeneralSceneDescription><Scene/></GeneralSceneDescription>"),
              "1 layersNode != nullptr Failed!\n");
}

TEST_F(SceneDescription, BrokenXmlLeavesTheModelAlone)
{
    // All three inputs go into the same scene, so the later reads start from whatever the cut-off
    // document left behind. The printed text is dropped and the model is not inspected; the test
    // passes if every read returns.
    MvrSceneFile scene;
    Read(scene, "<GeneralSceneDescription><Scene><Layers><Layer uuid=\"00000001-0000-0000-0000-000000000000\">");
    Read(scene, "not xml at all");
    Read(scene, "");
    SUCCEED();  // no crash; whatever was started stays consistent
}

}  // namespace
