/*
 * Covers the XML node helpers, which check a node's attributes and walk its children, and the
 * ZIPFileBuffer that holds a zip image in memory. The XML tests parse a short text into the
 * fixture's document, hand a node to the helper, then look at the errors collected or the nodes
 * its callback received. The buffer tests check growth, refused reads and when nothing is written
 * to disk.
 */
#include "mvr_gdtf/core/node_helpers.h"

#include "mvr_gdtf/core/xml_file.h"
#include "mvr_test_support.h"

#include <gtest/gtest.h>

using MvrGdtf::MvrString;
using MvrGdtf::RefPtr;
using MvrGdtf::Filing::IXMLFile;
using MvrGdtf::Filing::IXMLFileNode;

namespace {

class NodeHelpers : public testing::Test
{
protected:
    RefPtr<IXMLFileNode> Parse(const std::string& text)
    {
        MvrGdtf::XML::IXMLFileIOBufferImpl buffer;
        buffer.SetData(text.data(), text.size());
        // A non-fatal check is needed here: the ASSERT macros return without a value, which does
        // not compile in a function that returns a node.
        EXPECT_EQ(fDoc->ReadXMLFromBuffer(&buffer, 0), 0u);
        RefPtr<IXMLFileNode> root;
        fDoc->GetRootNode(&root);
        return root;
    }
    RefPtr<IXMLFile> fDoc = MvrGdtf::CreateObject<IXMLFile>();
};

TEST_F(NodeHelpers, AttributeCheckReportsMissingThenUnlisted)
{
    auto root = Parse("<R>\n <Wheel Name=\"a\" Type=\"b\" Foo=\"c\"/></R>");
    RefPtr<IXMLFileNode> wheel;
    ASSERT_EQ(root->GetChildNode(MvrString("Wheel"), &wheel), 0u);
    MvrTest::ErrorCollector errors;
    // The first list holds required names, the second optional ones. Pretty is required but absent
    // and gives kind 0; Foo is in neither list and gives kind 1. Missing names are recorded before
    // unlisted ones.
    SceneData::CheckNodeAttributes(wheel, {MvrString("Name"), MvrString("Pretty")}, {MvrString("Type")});
    ASSERT_EQ(errors.Errors().size(), 2u);
    const auto& missing = errors.Errors()[0];
    const auto& extra = errors.Errors()[1];
    EXPECT_EQ(missing.GetErrorType(), 0);
    EXPECT_EQ(missing.GetErrorMessage().ToStdString(), "Pretty");
    EXPECT_EQ(extra.GetErrorType(), 1);
    EXPECT_EQ(extra.GetErrorMessage().ToStdString(), "Foo");
    EXPECT_EQ(extra.GetNodeName().ToStdString(), "Wheel");
    uint64_t line = 0, column = 0;
    extra.GetLineAndColumnNumber(line, column);
    EXPECT_EQ(line, 2u);
    EXPECT_GT(column, 0u);
}

TEST_F(NodeHelpers, AttributeCheckIgnoresCaseAndCountsEachRequiredOnce)
{
    auto root = Parse("<R pretty=\"1\" Name=\"n\"/>");
    MvrTest::ErrorCollector errors;
    // The attribute "pretty" satisfies "Pretty". Name is required twice but present once, so the
    // second request is reported as missing.
    SceneData::CheckNodeAttributes(root, {MvrString("Pretty"), MvrString("Name"), MvrString("Name")}, {});
    ASSERT_EQ(errors.Errors().size(), 1u);
    EXPECT_EQ(errors.Errors()[0].GetErrorType(), 0);
    EXPECT_EQ(errors.Errors()[0].GetErrorMessage().ToStdString(), "Name");
}

TEST_F(NodeHelpers, TraversalMatchesItemsIgnoringCaseButContainersExactly)
{
    auto root = Parse("<R><Wheels><Slot n=\"1\"/><Facet/><SLOT n=\"2\"/></Wheels><wheels><Slot/></wheels></R>");
    std::vector<std::string> seen;
    SceneData::TraverseNodes(root, MvrString("Wheels"), MvrString("Slot"), [&](RefPtr<IXMLFileNode> node) {
        MvrString n;
        node->GetNodeAttributeValue(MvrString("n"), n);
        seen.push_back(n.ToStdString());
    });
    // SLOT matches the item name and Facet does not. Had the container "wheels" been walked too,
    // its Slot would have added an empty third entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    std::vector<std::string> names;
    // With an empty name the walk visits the children of the node itself and passes their names as
    // written.
    SceneData::TraverseMultiNodes(root, MvrString(),
                                  [&](RefPtr<IXMLFileNode>, const MvrString& n) { names.push_back(n.ToStdString()); });
    EXPECT_EQ(names, (std::vector<std::string>{"Wheels", "wheels"}));

    // Parsing again drops the old document and every handle into it.
    root.Reset();
    auto other = Parse("<R><wheels><Slot/></wheels></R>");
    int calls = 0;
    SceneData::TraverseNodes(other, MvrString("Wheels"), MvrString("Slot"), [&](RefPtr<IXMLFileNode>) { ++calls; });
    EXPECT_EQ(calls, 0);

}

TEST(ZipImageBuffer, GrowsInSteps)
{
    SceneData::ZIPFileBuffer image;
    std::vector<uint8_t> bytes(5200, 7);
    image.Append(0, 100, bytes.data());
    // Growth reserves 5120 bytes beyond the size needed: 100 + 5120 = 5220. Adding 5000 makes
    // 5100, which still fits; adding 200 makes 5300, which does not, so the capacity becomes 5300
    // + 5120.
    EXPECT_EQ(image.Capacity(), 5220u);
    image.Append(0, 5000, bytes.data());
    EXPECT_EQ(image.Capacity(), 5220u);
    image.Append(0, 200, bytes.data());
    EXPECT_EQ(image.Capacity(), 5300u + 5120u);
    EXPECT_EQ(image.Size(), 5300u);
    uint8_t out[4];
    size_t count = 4;
    // Bytes 5298 to 5301 are asked for and the image ends at 5300. The read fails as a whole and
    // sets the count to 0 rather than handing out the two bytes left.
    EXPECT_EQ(image.Read(5298, count, out), 1u);  // past the end: refused
    EXPECT_EQ(count, 0u);
}

TEST(ZipImageBuffer, ImageSetFromBytesIsNeverWritten)
{
    MvrTest::TempDir dir;
    auto file = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
    ASSERT_EQ(file->SetFullPath(MvrString(dir.Path() + "/out.zip")), 0u);
    SceneData::ZIPFileBuffer image;
    image.SetFile(file, false);
    const uint8_t bytes[] = {1, 2, 3};
    image.SetData(bytes, 3);
    image.Flush();
    // Starts as true so that the test passes only if the call really reports the file as absent.
    bool exists = true;
    file->ExistsOnDisk(exists);
    EXPECT_FALSE(exists);
}

}  // namespace
