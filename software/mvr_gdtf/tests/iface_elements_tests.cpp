// Colour conversion, geometry references, parsing errors and the behaviour of
// element objects that callers rely on.

#include "iface_test_support.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace MvrGdtf;
using IfaceTest::Identity;

namespace {

// ---------------------------------------------------------------------------
// CIE xyY and RGB

struct CieToRgbCase
{
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    CieColorValue cie;
    RgbValue rgb;
};

// gtest finds this overload by argument type and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const CieToRgbCase& c, std::ostream* os) { *os << c.name; }

class CieToRgb : public testing::TestWithParam<CieToRgbCase>
{
};

TEST_P(CieToRgb, ConvertsAndTruncates)
{
    auto utility = CreateObject<IUtility>();
    // Starting at -1, which no case expects, makes a conversion that leaves the output untouched
    // fail.
    RgbValue rgb{-1, -1, -1};
    ASSERT_EQ(utility->CieToRgb(GetParam().cie, rgb), MvrResult::Ok);
    EXPECT_EQ(rgb.r, GetParam().rgb.r);
    EXPECT_EQ(rgb.g, GetParam().rgb.g);
    EXPECT_EQ(rgb.b, GetParam().rgb.b);
}

// The x and y of a colour fix its hue and saturation, Y its brightness from 0 to 100. ZeroY covers
// the division by y in the usual xyY to XYZ step: with y at 0 the expected result is black, even
// though Y is 100.
const CieToRgbCase kCieToRgb[] = {
    // Green and blue of the white point end just below 1 and are truncated.
    {"WhitePoint", {0.31273, 0.32902, 100}, {255, 254, 254}},
    {"ZeroY", {0.4, 0.0, 100}, {0, 0, 0}},
    {"Black", {0.31273, 0.32902, 0}, {0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Colours, CieToRgb, testing::ValuesIn(kCieToRgb),
                         [](const testing::TestParamInfo<CieToRgbCase>& info) { return std::string(info.param.name); });

TEST(RgbToCie, WhiteGoesBackToTheWhitePointAndBlackToZero)
{
    auto utility = CreateObject<IUtility>();
    CieColorValue cie;
    ASSERT_EQ(utility->RgbToCie(RgbValue{255, 255, 255}, cie), MvrResult::Ok);
    EXPECT_NEAR(cie.x, 0.31271, 1e-4);
    EXPECT_NEAR(cie.y, 0.32901, 1e-4);
    EXPECT_NEAR(cie.Y, 100.0, 1e-3);

    // And the white of the round trip converts to the same 8-bit white again.
    RgbValue rgb;
    utility->CieToRgb(cie, rgb);
    // Truncation can cost one step: a channel of 0.9999 gives 254.97 and ends as 254, so 254
    // counts as white too.
    EXPECT_GE(rgb.r, 254);
    EXPECT_GE(rgb.g, 254);
    EXPECT_GE(rgb.b, 254);

    // Black has no chromaticity, since x and y would be 0 divided by 0. The conversion must report
    // Ok and plain zeros; the values left from white would otherwise remain in cie and fail the
    // checks.
    ASSERT_EQ(utility->RgbToCie(RgbValue{0, 0, 0}, cie), MvrResult::Ok);
    EXPECT_EQ(cie.x, 0.0);
    EXPECT_EQ(cie.y, 0.0);
    EXPECT_EQ(cie.Y, 0.0);
}

// ---------------------------------------------------------------------------
// Geometry references of scene objects and symbol definitions

TEST(GeometryReferences, TellFilesFromSymbolsAndLeadToTheirDefinition)
{
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    RefPtr<ISceneObj> layer, truss;
    file->CreateLayer(UuidValue{1, 0, 0, 0}, "L", &layer);
    file->CreateTruss(UuidValue{2, 0, 0, 0}, Identity(), "T", layer, &truss);
    RefPtr<ISymDef> symDef;
    // The all-zero id passed here stands for no id, which makes the definition receive one of its
    // own. That id is kept in defId to recognise the definition later.
    ASSERT_EQ(file->CreateSymDef(UuidValue{}, "Clamp", &symDef), MvrResult::Ok);
    UuidValue defId;
    symDef->GetGuid(defId);
    EXPECT_FALSE(defId.IsZero()) << "a definition without id gets a new one";

    TransformMatrixValue offset;
    // An offset that differs from the identity shows below that the symbol reference keeps its own
    // matrix.
    offset.oz = 250;
    ASSERT_EQ(truss->AddGeometry(Identity(), "truss.3ds"), MvrResult::Ok);
    ASSERT_EQ(truss->AddSymbol(offset, symDef), MvrResult::Ok);
    // A null definition is refused, and the count of 2 afterwards shows that the refused call
    // added no reference.
    EXPECT_EQ(truss->AddSymbol(offset, nullptr), MvrResult::InvalidArgument);
    size_t count = 0;
    truss->GetGeometryCount(count);
    ASSERT_EQ(count, 2u);

    RefPtr<IGeometryReference> mesh, symbol;
    ASSERT_EQ(truss->GetGeometryAt(0, &mesh), MvrResult::Ok);
    ASSERT_EQ(truss->GetGeometryAt(1, &symbol), MvrResult::Ok);
    // Set to the opposite of the expected answer, so a call that writes nothing is noticed.
    bool isSymbol = true;
    mesh->IsSymbol(isSymbol);
    EXPECT_FALSE(isSymbol);
    const std::string path = mesh->GetFileForGeometry();
    EXPECT_GE(path.size(), 10u);
    // The expected ending is 10 characters long including the slash, so the file name comes back
    // with a folder in front of it and not as it was passed in.
    EXPECT_EQ(path.substr(path.size() - 10), "/truss.3ds");
    RefPtr<ISymDef> none;
    // A file reference has no definition: the call fails and the output pointer stays empty.
    EXPECT_EQ(mesh->GetSymDef(&none), MvrResult::Failed);
    EXPECT_FALSE(none);

    symbol->IsSymbol(isSymbol);
    EXPECT_TRUE(isSymbol);
    RefPtr<ISymDef> found;
    ASSERT_EQ(symbol->GetSymDef(&found), MvrResult::Ok);
    // The definition is compared by id and name, not by pointer, because a getter may return a new
    // object over the same element.
    UuidValue foundId;
    found->GetGuid(foundId);
    EXPECT_EQ(foundId, defId);
    EXPECT_STREQ(found->GetName(), "Clamp");
    TransformMatrixValue placed;
    symbol->GetTransformMatrix(placed);
    EXPECT_EQ(placed.oz, 250);

    // An object created on its own is bound to no element. The path getter then returns null, not
    // an empty string, and the matrix getter reports NoObject.
    auto empty = CreateObject<IGeometryReference>();
    EXPECT_EQ(empty->GetFileForGeometry(), nullptr);
    EXPECT_EQ(empty->GetTransformMatrix(placed), MvrResult::NoObject);
}

// The two names differ only in case. Had they been merged, the layer would hold one child and the
// GetNextObject call would not find a second.
TEST(SceneBuilding, FocusPointsOfABuiltSceneAreNotMergedByName)
{
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    RefPtr<ISceneObj> layer, a, b, first, second;
    file->CreateLayer(UuidValue{1, 0, 0, 0}, "L", &layer);
    ASSERT_EQ(file->CreateFocusPoint(UuidValue{2, 0, 0, 0}, Identity(), "Centre", layer, &a), MvrResult::Ok);
    ASSERT_EQ(file->CreateFocusPoint(UuidValue{3, 0, 0, 0}, Identity(), "centre", layer, &b), MvrResult::Ok);
    ASSERT_EQ(file->GetFirstChild(layer, &first), MvrResult::Ok);
    ASSERT_EQ(file->GetNextObject(first, &second), MvrResult::Ok);
    ESceneObjType type;
    second->GetType(type);
    EXPECT_EQ(type, ESceneObjType::FocusPoint);

    // A fixture takes a focus point, and nothing else, as its focus.
    RefPtr<ISceneObj> fixture, focus;
    file->CreateFixture(UuidValue{4, 0, 0, 0}, Identity(), "F", layer, &fixture);
    EXPECT_EQ(fixture->SetFocusPoint(layer), MvrResult::InvalidArgument);
    // Setting b and reading back the lower-case name proves that the second point was linked and
    // not its near namesake.
    ASSERT_EQ(fixture->SetFocusPoint(b), MvrResult::Ok);
    ASSERT_EQ(fixture->GetFocusPoint(&focus), MvrResult::Ok);
    EXPECT_STREQ(focus->GetName(), "centre");
}

// Both calls use break 0 and both return Ok, but the second address is dropped without an error.
// The count stays 1 and the address stays 17, so callers can't tell from the result that 99 was
// ignored.
TEST(SceneBuilding, DuplicateBreaksKeepTheFirstAddress)
{
    auto file = CreateObject<IMediaRessourceVectorInterface>();
    RefPtr<ISceneObj> layer, fixture;
    file->CreateLayer(UuidValue{1, 0, 0, 0}, "L", &layer);
    file->CreateFixture(UuidValue{2, 0, 0, 0}, Identity(), "F", layer, &fixture);
    EXPECT_EQ(fixture->AddAddress(17, 0), MvrResult::Ok);
    EXPECT_EQ(fixture->AddAddress(99, 0), MvrResult::Ok);
    size_t count = 0;
    fixture->GetAddressCount(count);
    ASSERT_EQ(count, 1u);
    DmxAddressValue a;
    fixture->GetAddressAt(0, a);
    EXPECT_EQ(a.address, 17);
    // A layer has no fixture texts.
    EXPECT_STREQ(layer->GetGdtfSpec(), "");
}

// ---------------------------------------------------------------------------
// Geometry kinds

class GeometryKinds : public testing::TestWithParam<int32_t>
{
};

// Runs once for each accepted kind, creating the same kind at top level and nested in itself. The
// nested one is then fetched again by index, so its kind and parent must come from the stored
// element and not from the object that created it.
TEST_P(GeometryKinds, AreCreatedAtTopLevelAndInsideAndReportTheirKind)
{
    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWriteToBuffer("T", "M", UuidValue{});
    RefPtr<IGdtfGeometry> top, inner;
    ASSERT_EQ(type->CreateGeometry(GetParam(), "Top", nullptr, Identity(), &top), MvrResult::Ok);
    ASSERT_EQ(top->CreateInternalGeometry(GetParam(), "Inner", nullptr, Identity(), &inner), MvrResult::Ok);
    int32_t kind = 0;
    top->GetGeometryKind(kind);
    EXPECT_EQ(kind, GetParam());
    // A second object over the same element knows the kind too.
    RefPtr<IGdtfGeometry> again;
    top->GetInternalGeometryAt(0, &again);
    again->GetGeometryKind(kind);
    EXPECT_EQ(kind, GetParam());
    EXPECT_NE(again.Get(), inner.Get());
    RefPtr<IGdtfGeometry> parent;
    ASSERT_EQ(again->GetParentGeometry(&parent), MvrResult::Ok);
    EXPECT_STREQ(parent->GetName(), "Top");
    // Only a display has a texture.
    EXPECT_EQ(top->SetTexture("screen.png"), GetParam() == 79 ? MvrResult::Ok : MvrResult::WrongGeometryKind);
    // A refused texture leaves an empty string behind, not null, so the string comparison works
    // for the other kinds as well.
    EXPECT_STREQ(top->GetTexture(), GetParam() == 79 ? "screen.png" : "");
}

// The accepted values form four runs: 9 to 15, 17, 76 to 79 and 81 to 86. A kind added to the
// library needs an entry here and must not remain among the refused values below.
INSTANTIATE_TEST_SUITE_P(Accepted, GeometryKinds,
                         testing::Values(9, 10, 11, 12, 13, 14, 15, 17, 76, 77, 78, 79, 81, 82, 83, 84, 85, 86),
                         [](const testing::TestParamInfo<int32_t>& info) { return "Kind" + std::to_string(info.param); });

TEST(GeometryKindsRefused, OtherValuesAddNothing)
{
    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWriteToBuffer("T", "M", UuidValue{});
    // Apart from 0, these values sit directly beside the accepted runs, so a range check that is
    // off by one is caught.
    for (int32_t kind : {0, 8, 16, 18, 75, 80, 87}) {
        RefPtr<IGdtfGeometry> g;
        EXPECT_EQ(type->CreateGeometry(kind, "X", nullptr, Identity(), &g), MvrResult::InvalidArgument) << kind;
    }
    // Starts at 1 so that the expected 0 has to be written by the call.
    size_t count = 1;
    type->GetGeometryCount(count);
    EXPECT_EQ(count, 0u);
}

// ---------------------------------------------------------------------------
// Element objects

TEST(ElementObjects, AreDistinctButShareTheirElement)
{
    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWriteToBuffer("T", "M", UuidValue{});
    RefPtr<IGdtfConnector> created;
    ASSERT_EQ(type->CreateConnector("DMX In", "XLR5", &created), MvrResult::Ok);
    RefPtr<IGdtfConnector> first, second;
    type->GetConnectorAt(0, &first);
    type->GetConnectorAt(0, &second);
    // Two requests for the same index give two objects, so pointer equality can't be used to tell
    // whether they mean the same connector.
    EXPECT_NE(first.Get(), second.Get());

    // Only the address of this local matters; it is compared and never read through.
    int marker = 0;
    EXPECT_EQ(first->SetUserObject(&marker), MvrResult::Ok);
    EXPECT_EQ(second->GetUserObject(), &marker) << "the pointer lives in the element";

    // A change made through one object is seen through the other, because the values are held by
    // the shared element.
    EXPECT_EQ(second->SetType("XLR3"), MvrResult::Ok);
    EXPECT_STREQ(first->GetType(), "XLR3");
    EXPECT_STREQ(first->GetName(), "DMX In");

    first.Reset();
    EXPECT_STREQ(second->GetName(), "DMX In") << "releasing one object leaves the other usable";
}

TEST(ElementObjects, ModelBuffersAreCopiedInAndOut)
{
    auto type = CreateObject<IGdtfFixture>();
    type->OpenForWriteToBuffer("T", "M", UuidValue{});
    RefPtr<IGdtfModel> model;
    type->CreateModel("Body", &model);
    const uint8_t bytes[] = {1, 2, 3, 4};
    ASSERT_EQ(model->SetBufferB(bytes, sizeof(bytes)), MvrResult::Ok);
    uint8_t* copy = nullptr;
    size_t length = 0;
    ASSERT_EQ(model->GetBufferB(&copy, length), MvrResult::Ok);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + length), std::vector<uint8_t>(bytes, bytes + 4));
    // The caller owns the returned array and must free it with delete[].
    delete[] copy;
}

// Builds a real archive with python3, which must be on the path, and reads it from disk. The
// unknown attribute doesn't make the read fail: it returns Ok and the problem is found only in the
// error list.
TEST(ParsingErrors, TellKindElementLineAndColumn)
{
    IfaceTest::TempFolder folder;
    const std::string path = folder.File("bad.gdtf");
    int status = 0;
    IfaceTest::CommandOutput(
        "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('description.xml', "
        "'<?xml version=\\\"1.0\\\"?>\\n<GDTF DataVersion=\\\"1.2\\\">\\n  <FixtureType Name=\\\"T\\\" "
        "Manufacturer=\\\"M\\\" Bogus=\\\"1\\\"/>\\n</GDTF>\\n'); z.close()\" '"
            + path + "'",
        &status);
    ASSERT_EQ(status, 0);
    auto type = CreateObject<IGdtfFixture>();
    ASSERT_EQ(type->ReadFromFile(path.c_str()), MvrResult::Ok);
    size_t count = 0;
    type->GetParsingErrorCount(count);
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
        RefPtr<IGdtfXmlParsingError> error;
        ASSERT_EQ(type->GetParsingErrorAt(i, &error), MvrResult::Ok);
        int32_t kind = -1;
        error->GetErrorType(kind);
        // Other kinds of error may be listed for this minimal description, so they are skipped and
        // found records that the wanted one was met.
        if (kind != 1)
            continue;  // an attribute nobody knows
        found = true;
        EXPECT_STREQ(error->GetNodeName(), "FixtureType");
        uint64_t line = 0, column = 0;
        EXPECT_EQ(error->GetLineAndColumnNumber(line, column), MvrResult::Ok);
        EXPECT_EQ(line, 3u);
        EXPECT_GT(column, 0u);
    }
    EXPECT_TRUE(found);
    RefPtr<IGdtfXmlParsingError> past;
    // Valid indexes run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(type->GetParsingErrorAt(count, &past), MvrResult::IndexOutOfRange);

    // An error object bound to no error reports Failed for its kind but still returns an empty
    // message that can be used as a string.
    auto empty = CreateObject<IGdtfXmlParsingError>();
    int32_t kind = 0;
    EXPECT_EQ(empty->GetErrorType(kind), MvrResult::Failed);
    EXPECT_STREQ(empty->GetErrorMessage(), "");
}

}  // namespace
