// The factory serves every interface id with an object of the right class,
// and the interface operations answer misuse with their result codes.

#include "iface_test_support.h"

#include "mvr_gdtf/interfaces/gdtf_interfaces.h"
#include "mvr_gdtf/interfaces/mvr_interfaces.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cxxabi.h>
#include <functional>
#include <memory>
#include <typeinfo>

using namespace MvrGdtf;
using IfaceTest::Identity;

namespace {

// One row ties an interface id to the class expected behind it. The test goes from id to object to
// class name, so a row fails both when the id is unknown to the factory and when it leads to a
// different class.
struct FactoryRow
{
    // Serves as the test name suffix and as the printed parameter. It is a plain label: nothing
    // compares it with the header, so a misspelt name still passes while the id and class match.
    const char* name;
    InterfaceId iid;
    // The fully qualified name as the demangler spells it, nested namespaces included, for example
    // MvrGdtf::Filing::CZIPFileImpl. Moving a class to another namespace therefore needs a change
    // here too.
    const char* implementation;
};

// The ids written out independently of the headers, so a wrong id shows.
const FactoryRow kFactoryRows[] = {
    {"IMediaRessourceVectorInterface", InterfaceId::Make(0xE64BDD25, 0x865C, 0x4713, 0xAA, 0x5F, 0xFA, 0x76, 0xFD, 0x7A, 0xAA, 0x72), "MvrGdtf::CMediaRessourceVectorImpl"},
    {"ISceneDataProvider", InterfaceId::Make(0xE03678A4, 0xFC58, 0x42E6, 0xB2, 0x13, 0x75, 0xCF, 0x52, 0xDC, 0x5C, 0x67), "MvrGdtf::CSceneDataProviderImpl"},
    {"ISceneObj", InterfaceId::Make(0xC7186C7E, 0x606B, 0x412D, 0xBE, 0xE0, 0xB9, 0x7E, 0xD8, 0xF6, 0x03, 0xA3), "MvrGdtf::CSceneObjImpl"},
    {"ISource", InterfaceId::Make(0x13676A17, 0xC2E8, 0x4FD4, 0xA8, 0x5C, 0x8C, 0xAA, 0x3A, 0xAB, 0x16, 0xEE), "MvrGdtf::CSourceImpl"},
    {"ISymDef", InterfaceId::Make(0x7D668C6D, 0x6FDF, 0x4F84, 0x90, 0x0D, 0x89, 0xC3, 0xDD, 0xB5, 0x05, 0xAC), "MvrGdtf::CSymDefImpl"},
    {"IClass", InterfaceId::Make(0x0694E844, 0x1C51, 0x4AEA, 0xB0, 0x78, 0x4A, 0xD1, 0x4B, 0x08, 0xB2, 0x8E), "MvrGdtf::CClassImpl"},
    {"IPosition", InterfaceId::Make(0xE7C5E208, 0x984E, 0x4524, 0xBA, 0xBA, 0xB9, 0xFB, 0xD7, 0x1B, 0x8E, 0x62), "MvrGdtf::CPositionImpl"},
    {"IMappingDefinition", InterfaceId::Make(0x977E20ED, 0xAD01, 0x4809, 0x86, 0xAA, 0x4F, 0xD7, 0x4D, 0xD5, 0x40, 0x77), "MvrGdtf::CMappingDefinitionImpl"},
    {"IMapping", InterfaceId::Make(0x98BAFA4F, 0x1E7A, 0x4B33, 0xB7, 0x11, 0x7B, 0xC7, 0x61, 0xDA, 0x5A, 0x41), "MvrGdtf::CMappingImpl"},
    {"IGeometryReference", InterfaceId::Make(0xE67AD9B6, 0xAE54, 0x4472, 0x99, 0xBD, 0x8F, 0x64, 0xD1, 0x58, 0xF1, 0x98), "MvrGdtf::CGeometryReferenceImpl"},
    {"IGdtfFixture", InterfaceId::Make(0x8F7BBA09, 0x0753, 0x4971, 0xA9, 0x1B, 0x51, 0xCE, 0x96, 0xD2, 0xB6, 0x3F), "MvrGdtf::CGdtfFixtureImpl"},
    {"IGdtfWheel", InterfaceId::Make(0x09787BCB, 0x4526, 0x4E09, 0xB7, 0xCA, 0x0B, 0xD2, 0x70, 0x6C, 0xB5, 0xFD), "MvrGdtf::CGdtfWheelImpl"},
    {"IGdtfActivationGroup", InterfaceId::Make(0x56806F27, 0xC391, 0x4553, 0xBC, 0x42, 0x0C, 0xB4, 0xD2, 0x96, 0x02, 0xFC), "MvrGdtf::CGdtfActivationGroupImpl"},
    {"IGdtfFeatureGroup", InterfaceId::Make(0xB5A67AE5, 0x504D, 0x4CCE, 0x84, 0xF8, 0x32, 0x84, 0x0C, 0xFE, 0x03, 0xEE), "MvrGdtf::CGdtfFeatureGroupImpl"},
    {"IGdtfAttribute", InterfaceId::Make(0x25F5680D, 0x6F19, 0x4BD8, 0xA0, 0x79, 0xCF, 0x9D, 0x18, 0x67, 0x91, 0xF6), "MvrGdtf::CGdtfAttributeImpl"},
    {"IGdtfModel", InterfaceId::Make(0xF0BA7BB5, 0xB8E0, 0x4B5B, 0xBE, 0x24, 0x5E, 0xD5, 0x6D, 0xCD, 0x19, 0x56), "MvrGdtf::CGdtfModelImpl"},
    {"IGdtfGeometry", InterfaceId::Make(0xA1E55FE9, 0x0312, 0x4348, 0x8E, 0x35, 0xD2, 0x1C, 0x6E, 0x0B, 0x2E, 0x83), "MvrGdtf::CGdtfGeometryImpl"},
    {"IGdtfDmxMode", InterfaceId::Make(0x5433D14D, 0xE4C6, 0x4A39, 0xB0, 0x2A, 0xF0, 0xA6, 0x09, 0xE6, 0x3D, 0x56), "MvrGdtf::CGdtfDmxModeImpl"},
    {"IGdtfRevision", InterfaceId::Make(0x40F3DE7E, 0x7990, 0x4ECA, 0xAF, 0x53, 0x16, 0x3A, 0x28, 0x9F, 0xCB, 0x52), "MvrGdtf::CGdtfRevisionImpl"},
    {"IGdtfUserPreset", InterfaceId::Make(0x4FE829DA, 0x5D65, 0x4C72, 0xB2, 0x76, 0xCC, 0x86, 0x4F, 0x4F, 0x24, 0xF5), "MvrGdtf::CGdtfUserPresetImpl"},
    {"IGdtfMacro", InterfaceId::Make(0xBA3DDAFC, 0x2CE0, 0x43D9, 0xAB, 0x0B, 0xDC, 0xFF, 0x30, 0xAB, 0x49, 0xB1), "MvrGdtf::CGdtfMacroImpl"},
    {"IGdtfMacroDMX", InterfaceId::Make(0x0E38A244, 0x935B, 0x41F1, 0xAD, 0x1A, 0xCE, 0xFC, 0x70, 0x55, 0xA3, 0xCF), "MvrGdtf::CGdtfMacroDMXImpl"},
    {"IGdtfMacroDMXStep", InterfaceId::Make(0x89D397B7, 0x0B93, 0x4670, 0x93, 0xFB, 0x62, 0x9A, 0xC7, 0x90, 0x19, 0xE1), "MvrGdtf::CGdtfMacroDMXStepImpl"},
    {"IGdtfMacroDMXValue", InterfaceId::Make(0x43D21F05, 0x1129, 0x42B3, 0x9D, 0x7D, 0x87, 0x3E, 0xAD, 0xE3, 0x79, 0x14), "MvrGdtf::CGdtfMacroDMXValueImpl"},
    {"IGdtfMacroVisual", InterfaceId::Make(0x043C01BA, 0x18A6, 0x4CA9, 0x97, 0xB6, 0x59, 0x14, 0x7D, 0xC8, 0x96, 0x31), "MvrGdtf::CGdtfMacroVisualImpl"},
    {"IGdtfMacroVisualStep", InterfaceId::Make(0x2A3D0A50, 0x9B48, 0x4C6D, 0x81, 0x03, 0xAA, 0xFD, 0x0B, 0x29, 0xC1, 0x57), "MvrGdtf::CGdtfMacroVisualStepImpl"},
    {"IGdtfMacroVisualValue", InterfaceId::Make(0x0FEADC0F, 0x9DA4, 0x4F6A, 0xBC, 0x7A, 0xCE, 0xEB, 0x7D, 0x8D, 0x5A, 0xD4), "MvrGdtf::CGdtfMacroVisualValueImpl"},
    {"IGdtfFeature", InterfaceId::Make(0x2B2D2092, 0xFBFB, 0x4E7D, 0xA7, 0x24, 0x70, 0xAF, 0x3C, 0x96, 0x45, 0x6A), "MvrGdtf::CGdtfFeatureImpl"},
    {"IGdtfWheelSlot", InterfaceId::Make(0xC093E485, 0x87E7, 0x4412, 0xBE, 0x20, 0x63, 0x4B, 0x6A, 0xE2, 0xDF, 0xF6), "MvrGdtf::CGdtfWheelSlotImpl"},
    {"IGdtfDmxChannel", InterfaceId::Make(0x05DD4507, 0x5471, 0x49A8, 0x81, 0xD7, 0x2E, 0xEC, 0xC1, 0x3D, 0xDD, 0xBE), "MvrGdtf::CGdtfDmxChannelImpl"},
    {"IGdtfDmxRelation", InterfaceId::Make(0x171F2CC2, 0xF458, 0x4314, 0xB0, 0x10, 0xB9, 0x5B, 0xE1, 0x41, 0x12, 0xAF), "MvrGdtf::CGdtfDmxRelationImpl"},
    {"IGdtfPhysicalEmitter", InterfaceId::Make(0xA0D95810, 0x28C7, 0x40FB, 0xBE, 0x9B, 0xA6, 0x8F, 0xC4, 0x78, 0xF3, 0x55), "MvrGdtf::CGdtfPhysicalEmitterImpl"},
    {"IGdtfMeasurementPoint", InterfaceId::Make(0xF8F07A48, 0xC2FE, 0x4EC9, 0x94, 0xEC, 0x4E, 0x7B, 0x36, 0x2C, 0x5E, 0x62), "MvrGdtf::CGdtfMeasurementPointImpl"},
    {"IGdtfDmxLogicalChannel", InterfaceId::Make(0xC6C6FC05, 0x74E8, 0x4CC1, 0xAC, 0xDA, 0x9C, 0xAE, 0x04, 0xD0, 0xF2, 0xAF), "MvrGdtf::CGdtfDmxLogicalChannelImpl"},
    {"IGdtfDmxChannelFunction", InterfaceId::Make(0x36450821, 0x795D, 0x48BE, 0x8B, 0xB0, 0xA1, 0x9D, 0xCD, 0xB7, 0x96, 0x37), "MvrGdtf::CGdtfDmxChannelFunctionImpl"},
    {"IGdtfDmxChannelSet", InterfaceId::Make(0x408771CE, 0x035A, 0x4BA2, 0x84, 0x00, 0x8E, 0xBB, 0xB9, 0x21, 0x94, 0x64), "MvrGdtf::CGdtfDmxChannelSetImpl"},
    {"IGdtfDmxSubChannelSet", InterfaceId::Make(0x1D5603D3, 0x28FD, 0x47DB, 0x96, 0x84, 0xE8, 0x65, 0x92, 0x8E, 0xB2, 0x63), "MvrGdtf::CGdtfDmxSubChannelSetImpl"},
    {"IGdtfBreak", InterfaceId::Make(0x67F3107F, 0xEBFB, 0x48B9, 0x96, 0xAC, 0x51, 0xA4, 0xEE, 0x93, 0xF6, 0xD8), "MvrGdtf::CGdtfBreakImpl"},
    {"IGdtfWheelSlotPrismFacet", InterfaceId::Make(0x7C1744B3, 0x8B29, 0x4D44, 0xA8, 0xAC, 0x36, 0x85, 0xF4, 0xC2, 0xB9, 0xB1), "MvrGdtf::CGdtfWheelSlotPrismFacetImpl"},
    {"IGdtfWheelSlotAnimationSystem", InterfaceId::Make(0xAA1C3739, 0xA08A, 0x4541, 0x97, 0x97, 0xD5, 0xED, 0x51, 0xDB, 0xF9, 0xB4), "MvrGdtf::CGdtfWheelSlotAnimationSystemImpl"},
    {"IGdtfXmlParsingError", InterfaceId::Make(0x4BD03CF8, 0xA421, 0x4673, 0x84, 0x88, 0x5E, 0xFA, 0xE1, 0x0C, 0x68, 0x56), "MvrGdtf::CGdtfXmlParsingErrorImpl"},
    {"IGdtf_FTRDM", InterfaceId::Make(0xFE83BD9C, 0xEA72, 0x4ED5, 0x90, 0xCE, 0x2D, 0x93, 0x4F, 0xC1, 0x0E, 0xB7), "MvrGdtf::CGdtf_FTRDMImpl"},
    {"IGdtfMap", InterfaceId::Make(0x4CB99D7D, 0x854C, 0x4F18, 0x83, 0xF2, 0x53, 0x3F, 0x6A, 0x53, 0xFC, 0xC2), "MvrGdtf::CGdtfMapImpl"},
    {"IGdtfArtNet", InterfaceId::Make(0xDF2BA7BE, 0x7650, 0x4EE1, 0xBA, 0x73, 0x6C, 0xAC, 0x1A, 0xA1, 0x17, 0xCB), "MvrGdtf::CGdtfArtNetImpl"},
    {"IGdtfSACN", InterfaceId::Make(0x3C9B0BC4, 0xB04B, 0x42C7, 0xB9, 0x39, 0xE4, 0x42, 0xED, 0xDC, 0x4E, 0x52), "MvrGdtf::CGdtfSACNImpl"},
    {"IGdtfDMXPersonality", InterfaceId::Make(0xE24395D7, 0xFDA9, 0x4FAE, 0xB8, 0x3B, 0xAC, 0xE8, 0x38, 0x24, 0x25, 0x83), "MvrGdtf::CGdtfDMXPersonalityImpl"},
    {"IGdtfSoftwareVersionID", InterfaceId::Make(0xF06292B8, 0x4D57, 0x4C8C, 0xBC, 0xD1, 0xFC, 0x57, 0x31, 0xC5, 0x31, 0xE3), "MvrGdtf::CGdtfSoftwareVersionIDImpl"},
    {"IGdtfMeasurement", InterfaceId::Make(0x02D62B0E, 0x4EF3, 0x4EB8, 0x84, 0x70, 0x35, 0x2F, 0x23, 0x28, 0xC2, 0x19), "MvrGdtf::CGdtfMeasurementImpl"},
    {"IGdtfFilter", InterfaceId::Make(0x66F1D4B2, 0xF040, 0x4D4E, 0xB1, 0x54, 0x4C, 0xCB, 0x2B, 0x68, 0xC2, 0xC0), "MvrGdtf::CGdtfFilterImpl"},
    {"IGdtfDMXProfile", InterfaceId::Make(0x69CD3DF3, 0x8244, 0x4888, 0xA5, 0x5A, 0x09, 0x07, 0x59, 0x6B, 0x03, 0xC8), "MvrGdtf::CGdtfDMXProfileImpl"},
    {"IGdtfPoint", InterfaceId::Make(0x95C73846, 0x21DC, 0x4330, 0xA3, 0x11, 0x34, 0x28, 0xF0, 0xE5, 0xCF, 0xB4), "MvrGdtf::CGdtfPointImpl"},
    {"IGdtfColorSpace", InterfaceId::Make(0x70988CB4, 0x1E9E, 0x4AA6, 0x8F, 0x35, 0x74, 0xD2, 0x0A, 0xEF, 0xFE, 0x6C), "MvrGdtf::CGdtfColorSpaceImpl"},
    {"IGdtfGamut", InterfaceId::Make(0x13481BD5, 0x04CD, 0x4845, 0xAB, 0xF4, 0x5C, 0xB8, 0xC2, 0x0D, 0xDB, 0xA7), "MvrGdtf::CGdtfGamutImpl"},
    {"IGdtfConnector", InterfaceId::Make(0x35EB4C82, 0x4381, 0x43BD, 0x8E, 0x8A, 0xB8, 0xB0, 0x09, 0xAC, 0xF9, 0xA9), "MvrGdtf::CGdtfConnectorImpl"},
    {"IFileIdentifier", InterfaceId::Make(0xB4B088B1, 0x3793, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51), "MvrGdtf::Filing::CFileIdentifier"},
    {"IFolderIdentifier", InterfaceId::Make(0xC06DFE83, 0x3791, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51), "MvrGdtf::Filing::CFolderIdentifier"},
    {"IZIPFile", InterfaceId::Make(0x3D7D62FB, 0x4D99, 0x40F2, 0x8E, 0x87, 0x99, 0x94, 0xDF, 0x64, 0xED, 0x5D), "MvrGdtf::Filing::CZIPFileImpl"},
    {"IRawOSFile", InterfaceId::Make(0x4F7F77DD, 0x3796, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51), "MvrGdtf::Filing::CRawOSFileImpl"},
    {"IXMLFile", InterfaceId::Make(0x7274D087, 0x3799, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51), "MvrGdtf::XML::CXMLFileImpl"},
    {"IXMLFileNode", InterfaceId::Make(0xD9B3E5F2, 0x3799, 0x11DB, 0x9C, 0x35, 0x00, 0x50, 0x8D, 0x5E, 0x98, 0x51), "MvrGdtf::XML::CXMLFileNodeImpl"},
    {"IUtility", InterfaceId::Make(0x706CB180, 0xCD45, 0x4A9A, 0xAB, 0xDC, 0x62, 0xAB, 0x5F, 0xFE, 0x37, 0x6B), "MvrGdtf::CUtilityImpl"},
    {"IGdtfLaserProtocol", InterfaceId::Make(0x740EE43C, 0xCE2D, 0x49B4, 0xBA, 0xE9, 0x50, 0x28, 0xAF, 0x50, 0x54, 0x78), "MvrGdtf::CGdtfLaserProtocolImpl"},
    {"IGdtfPinPatch", InterfaceId::Make(0x9DFF4944, 0x9F91, 0x4B4E, 0xBF, 0x7D, 0x3C, 0xE3, 0x24, 0x88, 0xDC, 0xED), "MvrGdtf::CGdtfPinPatchImpl"},
    {"IGdtfSubPhysicalUnit", InterfaceId::Make(0x1705FB6D, 0xE589, 0x40C0, 0xA9, 0xEE, 0x8D, 0x7B, 0xF5, 0x3A, 0x54, 0xC8), "MvrGdtf::CGdtfSubPhysicalUnitImpl"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as FactoryRow. Without it a failure would show the row as raw bytes instead of its
// interface name.
void PrintTo(const FactoryRow& row, std::ostream* os) { *os << row.name; }

// The typeid of a dereferenced polymorphic pointer gives the class of the actual object, not
// IRefCounted. The pointer must not be null, because typeid throws std::bad_typeid for a
// dereferenced null pointer.
std::string DynamicClassName(IRefCounted* object)
{
    int status = 0;
    // The demangler returns a buffer from malloc, so the unique_ptr has to release it with free
    // and not with delete. The result is copied into the returned string before the buffer goes.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status), std::free);
    // When demangling fails, the raw name from typeid is returned. The comparison then fails with
    // a readable hint of the class instead of a crash on a null pointer.
    return status == 0 && name ? name.get() : typeid(*object).name();
}

class FactoryTable : public testing::TestWithParam<FactoryRow>
{
};

TEST_P(FactoryTable, CreatesAWorkingObjectOfTheImplementingClass)
{
    const FactoryRow& row = GetParam();
    void* out = nullptr;
    // These two checks are ASSERTs because the rest of the test dereferences the pointer. With
    // EXPECT, a failed creation would run on into typeid and the reference calls with nothing
    // behind them.
    ASSERT_EQ(CreateObjectByIid(row.iid, &out), MvrResult::Ok);
    ASSERT_NE(out, nullptr);
    // A cast from void* adjusts no address, so this holds only while the factory stores a pointer
    // that is also valid as the object's IRefCounted base. A class with several bases has to hand
    // out the matching one.
    auto* object = static_cast<IRefCounted*>(out);
    EXPECT_EQ(DynamicClassName(object), row.implementation);
    // One reference for the caller: two more and three releases free it.
    EXPECT_EQ(object->AddRef(), 2u);
    // AddRef and Release return the count after the change. From the factory's single reference
    // the values run 1, 2, 1, 0. A first AddRef giving 3 would mean the factory leaked a
    // reference. After the 0 the object must not be touched.
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
}

// The lambda turns the row name into the last part of the test name, as in
// AllIds/FactoryTable.CreatesAWorkingObjectOfTheImplementingClass/IClass. GoogleTest demands
// unique names made of letters, digits and underscores, so two rows with the same name would stop
// the run.
INSTANTIATE_TEST_SUITE_P(AllIds, FactoryTable, testing::ValuesIn(kFactoryRows),
                         [](const testing::TestParamInfo<FactoryRow>& info) { return std::string(info.param.name); });

// Rows are picked by position, counting from 0: row 10 is IGdtfFixture, row 60 IUtility and row 63
// the last one. A row inserted higher up shifts these numbers, so new rows belong at the end
// unless the indices are changed as well.
TEST(FactoryIds, HeaderIdsMatchTheTable)
{
    // Spot checks that the ids callers use are those of the table.
    EXPECT_TRUE(IMediaRessourceVectorInterface::kIid == kFactoryRows[0].iid);
    EXPECT_TRUE(IGdtfFixture::kIid == kFactoryRows[10].iid);
    EXPECT_TRUE(IUtility::kIid == kFactoryRows[60].iid);
    EXPECT_TRUE(IGdtfSubPhysicalUnit::kIid == kFactoryRows[63].iid);
}

// ---------------------------------------------------------------------------
// Result codes of misuse, on a small scene and a small fixture type

struct Scene
{
    // The tree built in this scene is layer L holding groups G and E, with fixture F, video screen
    // S and projector P inside G in that order. The file is not opened for reading or writing, so
    // the cases work on the scene in memory alone.
    RefPtr<IMediaRessourceVectorInterface> file = CreateObject<IMediaRessourceVectorInterface>();
    // Stays without layers and without a path. The rows for the first layer of an empty scene and
    // for closing without opening depend on both, so nothing may be added to it in the
    // constructor.
    RefPtr<IMediaRessourceVectorInterface> emptyFile = CreateObject<IMediaRessourceVectorInterface>();
    // GetFirstChild tells two situations apart, and these objects cover both: a projector cannot
    // hold children and gives WrongObjectKind, while a childless fixture and the empty group could
    // hold some and give NoChild.
    RefPtr<ISceneObj> layer, group, emptyGroup, fixture, screen, projector;
    RefPtr<IGdtfFixture> type = CreateObject<IGdtfFixture>();
    // Modes 0 and 1 of the type. As there are just two, index 2 is the first one past the end,
    // which the ModePastEnd row uses. Having both also lets a relation be tried between channels
    // of different modes.
    RefPtr<IGdtfDmxMode> standard, extended;
    // The head lies inside the base, so the type has a single top-level geometry. The base serves
    // as the plain geometry without a beam angle or breaks, and the head as the one that does have
    // a beam angle.
    RefPtr<IGdtfGeometry> base, head;
    RefPtr<IGdtfAttribute> dimmer;
    // Two rows pin down how GetBufferA treats its pointer argument. A null pointer on entry is
    // accepted and gives NotSet here, as this model holds no buffer; a pointer already aimed at
    // something is refused with InvalidArgument.
    RefPtr<IGdtfModel> model;

    // Result codes are not checked here. If a step fails, its pointer stays empty and the cases
    // that use it go wrong later, so when many rows fail together, look at this constructor first.
    Scene()
    {
        // Only the first word of the id changes from object to object, running from 1 to 6. The
        // rows that try to create another fixture use 8, so they do not collide with an id already
        // in the scene.
        UuidValue id{1, 0, 0, 0};
        file->CreateLayer(id, "L", &layer);
        id.a = 2;
        file->CreateGroup(id, Identity(), "G", layer, &group);
        id.a = 3;
        file->CreateGroup(id, Identity(), "E", layer, &emptyGroup);
        id.a = 4;
        file->CreateFixture(id, Identity(), "F", group, &fixture);
        id.a = 5;
        file->CreateVideoScreen(id, Identity(), "S", group, &screen);
        id.a = 6;
        file->CreateProjector(id, Identity(), "P", group, &projector);
        // One address and one mapping make index 1 the first past the end for both lists. The same
        // mapping id is added once more by the SameMappingTwice row, which expects the duplicate
        // to be refused.
        fixture->AddAddress(1, 0);
        fixture->AddMapping(UuidValue{9, 9, 9, 9});

        // The type has to be opened before it can be filled, and the objects fetched below exist
        // only after the build step. Writing to a buffer keeps the scene free of files on the
        // disk.
        type->OpenForWriteToBuffer("Par", "Acme", UuidValue{7, 7, 7, 7});
        IfaceTest::BuildSmallFixtureType(type);
        type->GetDmxModeAt(0, &standard);
        type->GetDmxModeAt(1, &extended);
        type->GetGeometryAt(0, &base);
        base->GetInternalGeometryAt(0, &head);
        type->GetAttributeAt(0, &dimmer);
        type->GetModelAt(0, &model);
    }
    // Members are destroyed in reverse order of declaration, so the element pointers would go
    // before the type anyway. The explicit resets keep that order even when somebody rearranges
    // the fields.
    ~Scene()
    {
        // Element objects go before the fixture type that owns their model.
        standard.Reset(), extended.Reset(), base.Reset(), head.Reset(), dimmer.Reset(), model.Reset();
    }
};

// A case is a small program on a scene: the lambda makes its preparations, checks side effects
// with EXPECT and returns the code of the one call under test. The test body compares that code
// with the expected one.
struct CodeCase
{
    const char* name;
    // The scene comes as a non-const reference because many cases call operations that could
    // change it. Changes do not reach other cases, since each test run builds its own scene.
    std::function<MvrResult(Scene&)> call;
    uint32_t expected;
};

template <class I>
MvrResult Factory(const InterfaceId& iid, RefPtr<I>& out)
{
    return CreateObjectByIid(iid, out.AsOut());
}

// The two rows with a null output expect NoObject for a known and an unknown id alike, so the
// output pointer is judged before the id. Rows that call CreateObject and then a getter show a
// further rule: an object fresh from the factory is bound to no data, and its getters answer
// NoObject until an operation fills it.
const CodeCase kCodeCases[] = {
    {"UnknownIdLeavesOutput",
     [](Scene&) {
         // A marker address that is compared but not dereferenced. It shows that a failed creation
         // leaves the caller's pointer as it was, neither cleared nor replaced.
         void* out = reinterpret_cast<void*>(0x1234);
         const MvrResult r = CreateObjectByIid(InterfaceId{}, &out);
         EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
         return r;
     },
     MvrResult::UnknownInterface},
    {"NullOutputKnownId", [](Scene&) { return CreateObjectByIid(IUtility::kIid, nullptr); }, MvrResult::NoObject},
    {"NullOutputUnknownId", [](Scene&) { return CreateObjectByIid(InterfaceId{}, nullptr); }, MvrResult::NoObject},
    // MVR scene objects of the wrong kind
    {"UnitNumberOfLayer", [](Scene& s) { int32_t v; return s.layer->GetUnitNumber(v); }, MvrResult::NotFixture},
    {"ClassOfGroup", [](Scene& s) { RefPtr<IClass> c; return s.group->GetClass(&c); }, MvrResult::WrongObjectKind},
    {"ClassNotSet", [](Scene& s) { RefPtr<IClass> c; return s.fixture->GetClass(&c); }, MvrResult::NotSet},
    // MVR lets a fixture, truss or scene object hold fixtures, but not a projector.
    {"FixtureInsideProjector",
     [](Scene& s) { RefPtr<ISceneObj> o; return s.file->CreateFixture(UuidValue{8, 0, 0, 0}, Identity(), "X", s.projector, &o); },
     MvrResult::WrongObjectKind},
    {"FixtureWithoutContainer",
     [](Scene& s) { RefPtr<ISceneObj> o; return s.file->CreateFixture(UuidValue{8, 0, 0, 0}, Identity(), "X", nullptr, &o); },
     MvrResult::WrongObjectKind},
    {"FirstChildOfProjector", [](Scene& s) { RefPtr<ISceneObj> o; return s.file->GetFirstChild(s.projector, &o); },
     MvrResult::WrongObjectKind},
    {"FirstChildOfChildlessFixture", [](Scene& s) { RefPtr<ISceneObj> o; return s.file->GetFirstChild(s.fixture, &o); },
     MvrResult::NoChild},
    {"FirstChildOfEmptyGroup", [](Scene& s) { RefPtr<ISceneObj> o; return s.file->GetFirstChild(s.emptyGroup, &o); },
     MvrResult::NoChild},
    {"NextOfLastChild",
     [](Scene& s) {
         // The projector was created last in group G, so it has no following sibling. The end of a
         // list is reported as NotSet with the output left empty, and loops that walk the scene
         // rely on the empty pointer to stop.
         RefPtr<ISceneObj> o;
         const MvrResult r = s.file->GetNextObject(s.projector, &o);
         EXPECT_FALSE(o);
         return r;
     },
     MvrResult::NotSet},
    {"FirstLayerOfEmptyScene", [](Scene& s) { RefPtr<ISceneObj> o; return s.emptyFile->GetFirstLayer(&o); },
     MvrResult::NoLayer},
    {"ScreenSourceOfFixture", [](Scene& s) { return s.fixture->SetVideoScreenSource("a", "b", 0); },
     MvrResult::NotVideoScreen},
    {"ScaleHandlingOfScreen", [](Scene& s) { int32_t v; return s.screen->GetScaleHandling(v); },
     MvrResult::NotProjector},
    {"EmptySceneObject", [](Scene&) { auto o = CreateObject<ISceneObj>(); UuidValue id; return o->GetGuid(id); },
     MvrResult::NoObject},
    // MVR indices and arguments
    {"AddressPastEnd", [](Scene& s) { DmxAddressValue a; return s.fixture->GetAddressAt(1, a); }, MvrResult::Failed},
    {"GeometryPastEnd", [](Scene& s) { RefPtr<IGeometryReference> g; return s.fixture->GetGeometryAt(0, &g); },
     MvrResult::InvalidArgument},
    {"MappingPastEnd", [](Scene& s) { RefPtr<IMapping> m; return s.fixture->GetMappingAt(1, &m); },
     MvrResult::InvalidArgument},
    {"SameMappingTwice", [](Scene& s) { return s.fixture->AddMapping(UuidValue{9, 9, 9, 9}); },
     MvrResult::InvalidArgument},
    {"ProviderPastEnd", [](Scene& s) { RefPtr<ISceneDataProvider> p; return s.file->GetDataProviderAt(0, &p); },
     MvrResult::InvalidArgument},
    {"PositionPastEnd", [](Scene& s) { RefPtr<IPosition> p; return s.file->GetPositionAt(0, &p); }, MvrResult::Failed},
    {"MappingDefinitionPastEnd",
     [](Scene& s) { RefPtr<IMappingDefinition> d; return s.file->GetMappingDefinitionAt(0, &d); }, MvrResult::Failed},
    {"EmptyBuffer", [](Scene& s) { const char b = 'x'; return s.file->AddBuffer("a.bin", &b, 0); },
     MvrResult::InvalidArgument},
    {"CloseWithoutOpening", [](Scene& s) { return s.emptyFile->Close(); }, MvrResult::Failed},
    {"OpenEmptyPath", [](Scene& s) { return s.emptyFile->OpenForWrite(""); }, MvrResult::Failed},
    // GDTF side
    {"EmptyElement", [](Scene&) { auto m = CreateObject<IGdtfDmxMode>(); size_t n; return m->GetDmxChannelCount(n); },
     MvrResult::NoObject},
    {"FixtureWithoutModel", [](Scene&) { auto f = CreateObject<IGdtfFixture>(); size_t n; return f->GetWheelCount(n); },
     MvrResult::NoObject},
    {"ModePastEnd",
     [](Scene& s) {
         // The pointer kept here holds the reference, while the raw pointer is a plain copy
         // without one. The call gets the address of that copy, and the comparison afterwards
         // proves that a bad index does not overwrite it.
         RefPtr<IGdtfDmxMode> kept;
         s.type->GetDmxModeAt(0, &kept);
         IGdtfDmxMode* before = kept.Get();
         IGdtfDmxMode* raw = before;
         const MvrResult r = s.type->GetDmxModeAt(2, &raw);
         EXPECT_EQ(raw, before);
         return r;
     },
     MvrResult::IndexOutOfRange},
    {"SubPhysicalUnitPastEnd", [](Scene& s) { RefPtr<IGdtfSubPhysicalUnit> u; return s.dimmer->GetSubPhysicalUnitAt(0, &u); },
     MvrResult::IndexOutOfRange},
    {"GeometryKind80",
     [](Scene& s) {
         // The count taken after the refused call shows that no half-made geometry was left
         // behind. It stays at 1, the base; the head is nested inside the base and is not counted
         // at the top level.
         RefPtr<IGdtfGeometry> g;
         const MvrResult r = s.type->CreateGeometry(80, "X", nullptr, Identity(), &g);
         size_t n = 0;
         s.type->GetGeometryCount(n);
         EXPECT_EQ(n, 1u);
         return r;
     },
     MvrResult::InvalidArgument},
    {"BeamAngleOfPlainGeometry",
     [](Scene& s) {
         // The value -1 marks the variable as unwritten. A getter refused because of the
         // geometry's kind must leave its output alone, while the same getter on the head answers
         // Ok in the following row.
         double angle = -1;
         const MvrResult r = s.base->GetBeamAngle(angle);
         EXPECT_EQ(angle, -1);
         return r;
     },
     MvrResult::WrongGeometryKind},
    {"BeamAngleOfBeam", [](Scene& s) { double a; return s.head->GetBeamAngle(a); }, MvrResult::Ok},
    {"BreaksOfPlainGeometry", [](Scene& s) { size_t n; return s.base->GetBreakCount(n); }, MvrResult::WrongGeometryKind},
    {"ParentOfTopGeometry", [](Scene& s) { RefPtr<IGdtfGeometry> g; return s.base->GetParentGeometry(&g); },
     MvrResult::NotSet},
    {"ChannelsOfNoMode", [](Scene& s) { size_t n; return s.head->GetDmxChannelCount(n, nullptr); },
     MvrResult::InvalidArgument},
    {"LinkedTypeNotSet",
     [](Scene& s) {
         // Starting from a non-zero id makes the check meaningful: this getter clears its output
         // to zero although it returns NotSet. That differs from the beam angle getter above,
         // which leaves the output untouched.
         UuidValue id{1, 2, 3, 4};
         const MvrResult r = s.type->GetLinkedFixtureTypeId(id);
         EXPECT_TRUE(id.IsZero());
         return r;
     },
     MvrResult::NotSet},
    {"AttributeWithoutColour", [](Scene& s) { CieColorValue c; return s.dimmer->GetColor(c); }, MvrResult::NotSet},
    {"ModelBufferNotHeld",
     [](Scene& s) { uint8_t* b = nullptr; size_t n; return s.model->GetBufferA(&b, n); }, MvrResult::NotSet},
    {"ModelBufferPointerInUse",
     [](Scene& s) { uint8_t x = 0; uint8_t* b = &x; size_t n; return s.model->GetBufferA(&b, n); },
     MvrResult::InvalidArgument},
    {"RelationAcrossModes",
     [](Scene& s) {
         // The master comes from the extended mode and the follower from the standard one. The
         // follower is reached step by step, from mode to channel to logical channel to function,
         // because a relation takes a channel as master but a channel function as follower.
         RefPtr<IGdtfDmxChannel> master, followerChannel;
         s.extended->GetDmxChannelAt(0, &master);
         s.standard->GetDmxChannelAt(0, &followerChannel);
         RefPtr<IGdtfDmxLogicalChannel> logical;
         followerChannel->GetLogicalChannelAt(0, &logical);
         RefPtr<IGdtfDmxChannelFunction> follower;
         logical->GetChannelFunctionAt(0, &follower);
         RefPtr<IGdtfDmxRelation> relation;
         const MvrResult r = s.standard->CreateDmxRelation("R", 1, master, follower, &relation);
         // Set to 1 so that reading 0 proves both that the count was filled in and that the
         // refused relation was not added to the mode.
         size_t n = 1;
         s.standard->GetDmxRelationCount(n);
         EXPECT_EQ(n, 0u);
         return r;
     },
     MvrResult::WrongOwner},
    {"LinkSetterNull", [](Scene& s) { return s.standard->SetGeometry(nullptr); }, MvrResult::InvalidArgument},
    {"LinkSetterEmptyObject",
     [](Scene& s) { auto g = CreateObject<IGdtfGeometry>(); return s.standard->SetGeometry(g); }, MvrResult::Failed},
    {"NoBytesYet", [](Scene&) { auto f = CreateObject<IGdtfFixture>(); size_t n = 9; return f->GetBufferLength(n); },
     MvrResult::Failed},
    {"RdmOfTypeWithout",
     [](Scene& s) {
         // Asking a type without this data still succeeds and hands out an object, but that object
         // is empty and answers NoObject itself. Callers therefore have to check the getter's code
         // and not just the one from GetRdm.
         RefPtr<IGdtf_FTRDM> rdm;
         EXPECT_EQ(s.type->GetRdm(&rdm), MvrResult::Ok);
         uint64_t id = 0;
         // Should the pointer be empty, 999 differs from the expected code and the row fails in
         // the normal way instead of calling through a null pointer.
         return rdm ? rdm->GetManufacturerId(id) : MvrResult(999);
     },
     MvrResult::NoObject},
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class ResultCodes : public testing::TestWithParam<CodeCase>
{
};

// The scene is built anew for each row, so rows may run alone, in any order, or change the scene
// freely. A lambda must not keep pointers into the scene after it returns.
TEST_P(ResultCodes, AreThoseSpecified)
{
    Scene scene;
    EXPECT_EQ(GetParam().call(scene), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Misuse, ResultCodes, testing::ValuesIn(kCodeCases),
                         [](const testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

}  // namespace
