/*
 * Drives the XML document interfaces through googletest: path and child lookups, edits, reading
 * and writing, error reporting, and the limits that stop oversized or nested input. Most tests
 * share one fixture, which holds a fresh document and turns strings into memory buffers and back,
 * so a case is usually a read, a few calls on node handles and perhaps a write. Results are
 * compared with bare numbers, where 0 is success. The parameterised suites feed tables of
 * generated documents through the same read, and look at the implementation class for counters
 * that show how far it got. The last groups cover reference counting, files on disk, layout white
 * space and the UTF-8 attribute read.
 */
#include "mvr_gdtf/core/xml_file.h"
#include "support/hang_deadline.h"

#include "mvr_gdtf/core/file_identifier.h"
#include "mvr_gdtf/core/node_helpers.h"
#include "mvr_gdtf/core/xml_file_impl.h"
#include "archive_bomb.h"
#include "mvr_test_support.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <chrono>
#include <cstring>
#include <string>

using MvrGdtf::MvrString;
using MvrGdtf::RefPtr;
using MvrGdtf::Filing::IXMLFile;
using MvrGdtf::Filing::IXMLFileNode;
using MvrGdtf::XML::IXMLFileIOBufferImpl;

namespace {

// googletest builds a new fixture object for each test, so no document state passes from one test
// to the next. Tests that loop over several inputs replace fDoc themselves.
class XmlLayer : public testing::Test
{
protected:
    // Parses `text` (UTF-8) into fDoc and returns the read's result.
    uint32_t Read(const std::string& text)
    {
        IXMLFileIOBufferImpl buffer;
        buffer.SetData(text.data(), text.size());
        return fDoc->ReadXMLFromBuffer(&buffer, 0);
    }
    // Serialises fDoc to a string. The length comes from GetDataSize rather than from a
    // terminator. A failed write is recorded with EXPECT, because googletest's ASSERT macros can't
    // be used in a function that returns a value.
    std::string Write()
    {
        IXMLFileIOBufferImpl buffer;
        EXPECT_EQ(fDoc->WriteXMLToBuffer(&buffer, 0), 0u);
        size_t size = 0;
        buffer.GetDataSize(size);
        return std::string(reinterpret_cast<const char*>(buffer.GetData()), size);
    }
    // Hands out a new handle on the root at each call. It needs a document that has been read or
    // created first, otherwise the expectation inside fails. The call also changes the document's
    // last error, which LastErrorIsPublishedInItsOwnNumbering relies on.
    RefPtr<IXMLFileNode> Root()
    {
        RefPtr<IXMLFileNode> root;
        EXPECT_EQ(fDoc->GetRootNode(&root), 0u);
        return root;
    }

    RefPtr<IXMLFile> fDoc = MvrGdtf::CreateObject<IXMLFile>();
};

TEST_F(XmlLayer, SimplePathsFromTheRoot)
{
    ASSERT_EQ(Read("<GDTF><FixtureType Name=\"Spot\"><Item/><Item/></FixtureType></GDTF>"), 0u);
    MvrString value;
    // The first path step names the root itself and is matched without regard to case, so "gdtf"
    // finds GDTF. A last step starting with $ names an attribute instead of an element.
    EXPECT_EQ(fDoc->GetSimpleValue(MvrString("gdtf/FixtureType/$Name"), value), 0u);
    EXPECT_EQ(value.ToStdString(), "Spot");
    EXPECT_EQ(fDoc->GetSimpleValue(MvrString("Other/FixtureType/$Name"), value), 105u);
    // A leading slash is not a way to say "from the root": the path fails with the same code as a
    // wrong root name.
    EXPECT_EQ(fDoc->GetSimpleValue(MvrString("/GDTF/FixtureType/$Name"), value), 105u);
    EXPECT_EQ(fDoc->GetSimpleValueOrDefault(MvrString("GDTF/FixtureType/$Missing"), MvrString("dflt")).ToStdString(),
              "dflt");
    // A query must not create anything: A and B are missing here, and are only made by the write
    // that follows.
    EXPECT_FALSE(fDoc->HasSimpleValue(MvrString("GDTF/A/B/$X")));

    // Creating walks: three missing levels, an index past the end, an attribute.
    EXPECT_EQ(fDoc->SetSimpleValue(MvrString("GDTF/A/B/C"), MvrString("deep")), 0u);
    EXPECT_EQ(fDoc->GetSimpleValue(MvrString("GDTF/A/B/C"), value), 0u);
    EXPECT_EQ(value.ToStdString(), "deep");
    EXPECT_EQ(fDoc->SetSimpleValue(MvrString("GDTF/FixtureType/Item[5]"), MvrString("x")), 0u);
    RefPtr<IXMLFileNode> third;
    // Indexes count from zero and the document began with two Items, so finding index 2 shows that
    // the write to Item[5] added elements instead of failing.
    EXPECT_EQ(fDoc->GetSimpleNode(MvrString("GDTF/FixtureType/Item[2]"), &third), 0u);
    EXPECT_EQ(fDoc->SetSimpleValue(MvrString("GDTF/New/$Attr"), MvrString("v")), 0u);
    EXPECT_EQ(fDoc->GetSimpleValue(MvrString("GDTF/New/$Attr"), value), 0u);
    EXPECT_EQ(value.ToStdString(), "v");
    RefPtr<IXMLFileNode> filtered;
    // The filter compares the attribute value without regard to case: 'spot' selects the element
    // whose Name is "Spot".
    EXPECT_EQ(fDoc->GetSimpleNode(MvrString("GDTF/FixtureType[$Name='spot']"), &filtered), 0u);
}

TEST_F(XmlLayer, ChildLookupsAndValues)
{
    ASSERT_EQ(Read("<R><A>text</A><A><Inner/></A><!-- c --></R>"), 0u);
    auto root = Root();
    RefPtr<IXMLFileNode> node;
    // Three failures are told apart: 106 when the name exists but the index is too high (two A
    // elements, index 2), 105 when no child has the name, and 107 when the text is not a valid
    // element name.
    EXPECT_EQ(root->GetChildNodeAt(MvrString("A"), 2, &node), 106u);
    EXPECT_EQ(root->GetChildNodeAt(MvrString("B"), 0, &node), 105u);
    EXPECT_EQ(root->GetChildNodeAt(MvrString("1bad"), 0, &node), 107u);
    EXPECT_EQ(root->GetChildNodeAt(MvrString("A"), 1, &node), 0u);
    // Starts with a value so that the check below proves the call cleared it. The second A holds
    // an element but no text, which counts as success with an empty value.
    MvrString value("old");
    EXPECT_EQ(node->GetNodeValue(value), 0u);
    EXPECT_TRUE(value.IsEmpty());
    RefPtr<IXMLFileNode> inner;
    ASSERT_EQ(node->GetFirstChildNode(&inner), 0u);
    // An element with no content at all answers 1, unlike the A above, which has a child and
    // answers 0.
    EXPECT_EQ(inner->GetNodeValue(value), 1u);
    EXPECT_EQ(root->GetChildNode(MvrString("a"), &node), 105u);  // element names are exact

    MvrString attr;
    EXPECT_EQ(root->GetNodeAttributeValue(MvrString("none"), attr), 103u);
    EXPECT_EQ(root->SetNodeAttributeValue(MvrString("k"), MvrString("1")), 0u);
    // Setting an attribute that is already there replaces its value, so one removal is enough and
    // the second finds nothing.
    EXPECT_EQ(root->SetNodeAttributeValue(MvrString("k"), MvrString("2")), 0u);
    EXPECT_EQ(root->GetNodeAttributeValue(MvrString("k"), attr), 0u);
    EXPECT_EQ(attr.ToStdString(), "2");
    EXPECT_EQ(root->RemoveNodeAttribute(MvrString("k")), 0u);
    EXPECT_EQ(root->RemoveNodeAttribute(MvrString("k")), 103u);
}

TEST_F(XmlLayer, InsertingAndDeleting)
{
    // The layout gives the two deletions different neighbours: A is followed by a line break, B
    // directly by the element C.
    ASSERT_EQ(Read("<R>\n  <A/>\n  <B/><C/>\n</R>"), 0u);
    auto root = Root();
    RefPtr<IXMLFileNode> a, b, created;
    ASSERT_EQ(root->GetChildNode(MvrString("A"), &a), 0u);
    EXPECT_EQ(a->DeleteNode(), 0u);
    ASSERT_EQ(root->GetChildNode(MvrString("B"), &b), 0u);
    EXPECT_EQ(b->DeleteNode(), 0u);  // followed directly by C: only itself goes
    EXPECT_EQ(Write().find("<C/>") != std::string::npos, true);
    // Index 0 where only text and comments stand appends; a far index appends.
    ASSERT_EQ(root->CreateChildNodeAt(MvrString("First"), 0, &created), 0u);
    ASSERT_EQ(root->CreateChildNodeAt(MvrString("Last"), 99, &created), 0u);
    RefPtr<IXMLFileNode> first, last;
    ASSERT_EQ(root->GetFirstChildNode(&first), 0u);
    ASSERT_EQ(root->GetLastChildNode(&last), 0u);
    MvrString n1, n2;
    first->GetNodeName(n1);
    last->GetNodeName(n2);
    // C is still in the tree, so these names show that index 0 put the new element ahead of it and
    // index 99 put the other behind it.
    EXPECT_EQ(n1.ToStdString(), "First");
    EXPECT_EQ(n2.ToStdString(), "Last");
    EXPECT_EQ(root->CreateChildNode(MvrString("bad name"), &created), 107u);
}

TEST_F(XmlLayer, DeleteTakesTheLineBreakAfterTheElement)
{
    ASSERT_EQ(Read("<R><A/>\n<B/></R>"), 0u);
    auto root = Root();
    RefPtr<IXMLFileNode> a;
    ASSERT_EQ(root->GetChildNode(MvrString("A"), &a), 0u);
    ASSERT_EQ(a->DeleteNode(), 0u);
    // The search below is for "<A" without the end of the tag, so it would catch the element in
    // whichever form it was written.
    const std::string out = Write();
    EXPECT_NE(out.find("<R>"), std::string::npos);
    EXPECT_EQ(out.find("<A"), std::string::npos);
}

TEST_F(XmlLayer, BinaryValues)
{
    ASSERT_EQ(fDoc->CreateNewXMLDocument(MvrString("R")), 0u);
    auto root = Root();
    // Includes zero, which XML text can't hold, and values above 127, so the bytes only survive if
    // they are stored in some encoded form.
    const uint8_t bytes[] = {0, 1, 2, 250, 251, 252, 253};
    ASSERT_EQ(root->SetNodeBinaryValue(bytes, sizeof(bytes)), 0u);
    uint8_t out[16] = {};
    // Goes in as the capacity of the output and comes back as the number of bytes written: 16 in,
    // 7 out.
    uint64_t size = sizeof(out);
    EXPECT_EQ(root->GetNodeBinaryValue(out, size), 0u);
    EXPECT_EQ(size, sizeof(bytes));
    EXPECT_EQ(std::memcmp(out, bytes, sizeof(bytes)), 0);
    // Too small for the 7 stored bytes. The call fails with 101 and sets the size to 0, so a
    // caller can't take the old capacity for a byte count.
    size = 3;
    EXPECT_EQ(root->GetNodeBinaryValue(out, size), 101u);
    EXPECT_EQ(size, 0u);
}

TEST_F(XmlLayer, LastErrorIsPublishedInItsOwnNumbering)
{
    ASSERT_EQ(Read("<R/>"), 0u);
    auto root = Root();
    // Preset to a value that is not expected, so an output left unwritten would show. The return
    // value only says that the query worked; the error itself comes back through the parameter.
    int32_t err = -1;
    EXPECT_EQ(fDoc->GetLastXMLError(err), 0u);
    EXPECT_EQ(err, 3);  // GetRootNode leaves 102 behind
}

TEST_F(XmlLayer, SyntaxErrorAfterTheRootKeepsWhatWasRead)
{
    // Must exist before the read, so that it is in place when the parser reports its error.
    MvrTest::ErrorCollector errors;
    EXPECT_EQ(Read("<R>\n  <A/>\n  <B></C>\n</R>"), 0u);
    ASSERT_EQ(errors.Errors().size(), 1u);
    EXPECT_EQ(errors.Errors()[0].GetErrorType(), SceneData::eXmlParsingError);
    uint64_t line = 0, column = 0;
    errors.Errors()[0].GetLineAndColumnNumber(line, column);
    EXPECT_EQ(line, 3u);
    EXPECT_GT(column, 0u);
    RefPtr<IXMLFileNode> a;
    EXPECT_EQ(Root()->GetChildNode(MvrString("A"), &a), 0u);
}

TEST_F(XmlLayer, ElementsCarryTheirLineAndColumn)
{
    ASSERT_EQ(Read("<R>\n<A/>\n   <B x=\"1\">t</B></R>"), 0u);
    RefPtr<IXMLFileNode> b;
    ASSERT_EQ(Root()->GetChildNode(MvrString("B"), &b), 0u);
    uint64_t line = 0, column = 0;
    EXPECT_EQ(b->GetNodeLineAndColumn(line, column), 0u);
    EXPECT_EQ(line, 3u);
    // Three spaces and the nine characters of the start tag fill columns 1 to 12, so the recorded
    // position is column 13.
    EXPECT_EQ(column, 13u);  // just past the start tag
    RefPtr<IXMLFileNode> created;
    ASSERT_EQ(Root()->CreateChildNode(MvrString("New"), &created), 0u);
    // An element made in memory has no place in a source text: the call answers 1 and resets the
    // line left over from the earlier query.
    EXPECT_EQ(created->GetNodeLineAndColumn(line, column), 1u);
    EXPECT_EQ(line, 0u);
}

TEST_F(XmlLayer, WritesPrettyPrintedUtf8WithCrLf)
{
    ASSERT_EQ(fDoc->CreateNewXMLDocument(MvrString("Root")), 0u);
    ASSERT_EQ(fDoc->SetSimpleValue(MvrString("Root/Child/$name"), MvrString("Gr\xC3\xBC\xC3\x9F & <x>")), 0u);
    const std::string out = Write();
    // rfind with position 0 can only match at the very start, so this checks that the output
    // begins with the declaration.
    EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << out;
    EXPECT_NE(out.find("\r\n  <Child"), std::string::npos) << out;
    // Only & and < are escaped in the attribute value. The > stays as it is, which XML allows
    // there, and the two non-ASCII letters are written as plain UTF-8 bytes.
    EXPECT_NE(out.find("Gr\xC3\xBC\xC3\x9F &amp; &lt;x>"), std::string::npos) << out;
    // A second document reads the output, so the value compared below comes from the written text
    // and not from the tree that produced it.
    auto again = MvrGdtf::CreateObject<IXMLFile>();
    IXMLFileIOBufferImpl buffer;
    buffer.SetData(out.data(), out.size());
    ASSERT_EQ(again->ReadXMLFromBuffer(&buffer, 0), 0u);
    MvrString value;
    EXPECT_EQ(again->GetSimpleValue(MvrString("Root/Child/$name"), value), 0u);
    EXPECT_EQ(value.ToStdString(), "Gr\xC3\xBC\xC3\x9F & <x>");
}

// Hostile documents: no file outside is read and entity expansion stays
// bounded. The time bound only guards against a hang.
struct HostileCase
{
    const char* name;
    std::string (*text)(); // made when the case runs: every test process registers every case
    bool refused;   // an error is recorded (else read with the external part left out)
    bool readFails; // the read itself reports failure (else it keeps what came before the error)
};

// googletest finds this overload through the argument's namespace and prints the case name in its
// messages. Without it the struct would be shown as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// XmlLayer already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class HostileXml : public XmlLayer, public testing::WithParamInterface<HostileCase>
{
};

TEST_P(HostileXml, IsRefusedQuickly)
{
    MvrTest::ErrorCollector errors;
    const auto start = std::chrono::steady_clock::now();
    const uint32_t result = Read(GetParam().text());
    // Both flags are checked in one direction only: a case that sets neither must still meet the
    // time, node and content bounds below, but its result and errors are left open.
    if (GetParam().refused)
        EXPECT_FALSE(errors.Errors().empty());
    if (GetParam().readFails)
        EXPECT_NE(result, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(KelTest::kHangDeadlineMs));
    // The tree stops at the budget: one element with its attributes past it at most.
    auto* impl = dynamic_cast<MvrGdtf::XML::CXMLFileImpl*>(fDoc.Get());
    ASSERT_NE(impl, nullptr);
    EXPECT_LE(impl->GetReadNodeCount(), MvrGdtf::Filing::kMaxXmlNodes + 8);
    MvrString value;
    // The result is ignored on purpose, because a refused document may have no root to read. The
    // value then stays empty and passes both checks, which look for password file content and for
    // expanded entity text.
    fDoc->GetSimpleValue(MvrString("R"), value);
    EXPECT_EQ(value.ToStdString().find("root:"), std::string::npos);
    EXPECT_LT(value.GetLength(), 100000u);
}

// Reserves the full length first, since the cases build strings of many megabytes. The count must
// not be negative, because the cast would turn it into a huge size.
std::string Repeat(const std::string& text, int count)
{
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// Builds nested entities in which each level refers ten times to the one below. With levels l1 to
// l9, the single reference in R stands for 10^9 copies of l0, from a document of well under a few
// kilobytes.
std::string Laughs()
{
    std::string dtd = "<!DOCTYPE R [<!ENTITY l0 \"lollollollollollollollollollol\">";
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    return dtd + "]><R>&l9;</R>";
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// made of letters, digits or underscores. ExternalDtd is the one case with no required error, and
// DeeplyNested requires an error but not a failed read.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileXml,
    testing::Values(
        HostileCase{"ExternalEntity",
                    [] { return std::string("<!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><R>&x;</R>"); },
                    true, true},
        HostileCase{"ExternalParameterEntity",
                    [] { return std::string("<!DOCTYPE R [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><R>a</R>"); },
                    true, true},
        HostileCase{"ExternalDtd", [] { return std::string("<!DOCTYPE R SYSTEM \"file:///etc/passwd\"><R>a</R>"); },
                    false, false},
        HostileCase{"EntityExpansionBomb", Laughs, true, true},
        HostileCase{"DeeplyNested",
                    [] { return std::string("<R>") + Repeat("<a>", 300000) + Repeat("</a>", 300000) + "</R>"; },
                    true, false},
        // Millions of empty elements or of attributes: 16 MB of text that would take GBs of tree.
        HostileCase{"ManyEmptyElements", [] { return std::string("<R>") + Repeat("<a/>", 4000000) + "</R>"; }, true,
                    true},
        HostileCase{"ManyAttributes",
                    [] { return std::string("<R>") + Repeat("<a b=\"\" c=\"\" d=\"\"/>", 800000) + "</R>"; }, true,
                    true},
        HostileCase{"ManyTexts", [] { return std::string("<R>") + Repeat("<a/>x", 3000000) + "</R>"; }, true, true},
        // One element of a million attributes: 6 MB of text that took about 900 MB before its
        // start tag reached the tree's budget.
        HostileCase{"OneElementOfAMillionAttributes",
                    [] { return "<R><a" + MvrTest::Attributes(1000000, "") + "/></R>"; }, true, true},
        HostileCase{"TextBeyondTheBudget",
                    [] { return "<R>" + std::string(MvrGdtf::Filing::kMaxXmlTextSize, 'x') + "</R>"; }, true, true}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The budget is generous for real descriptions: a tree of just as many nodes as it allows
// is read whole.
TEST_F(XmlLayer, DescriptionsWithinTheBudgetAreReadWhole)
{
    // The root counts as a node too, so one element fewer than the limit brings the tree to
    // exactly the limit.
    ASSERT_EQ(Read("<R>" + Repeat("<a/>", int(MvrGdtf::Filing::kMaxXmlNodes) - 1) + "</R>"), 0u);
    auto* impl = dynamic_cast<MvrGdtf::XML::CXMLFileImpl*>(fDoc.Get());
    ASSERT_NE(impl, nullptr);
    EXPECT_FALSE(impl->ExceededBudget());
    EXPECT_EQ(impl->GetReadNodeCount(), MvrGdtf::Filing::kMaxXmlNodes);
    RefPtr<IXMLFileNode> last;
    EXPECT_EQ(Root()->GetLastChildNode(&last), 0u);
}

// Entity declarations are refused before the parser sees the text, in UTF-8 and
// in either UTF-16 order (the refusal carries no place: nothing was parsed).
struct EntityMarkerCase
{
    const char* name;
    int32_t encoding;   // 0 UTF-8, 1 UTF-16
    int order;          // for UTF-16: 0 little end first, 1 big end first
    const char* text;
    bool refused;
};

void PrintTo(const EntityMarkerCase& c, std::ostream* os) { *os << c.name; }

// ASCII text as UTF-8 (encoding 0) or as UTF-16 with a byte-order mark (encoding 1; order 0
// little end first, 1 big end first).
std::string Encoded(const std::string& text, int32_t encoding, int order)
{
    // The order has no meaning for UTF-8, and no byte-order mark is added.
    if (encoding == 0)
        return text;
    std::string bytes = order == 0 ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : text) {
        // An ASCII character becomes a zero byte and itself, with the zero first in big-endian
        // order and last in little-endian. Other characters would come out wrong, so the case
        // texts must stay ASCII.
        if (order == 1)
            bytes += '\0';
        bytes += c;
        if (order == 0)
            bytes += '\0';
    }
    return bytes;
}

class EntityMarker : public XmlLayer, public testing::WithParamInterface<EntityMarkerCase>
{
};

TEST_P(EntityMarker, IsFoundInEveryEncoding)
{
    const EntityMarkerCase& c = GetParam();
    const std::string bytes = Encoded(c.text, c.encoding, c.order);
    MvrTest::ErrorCollector errors;
    IXMLFileIOBufferImpl buffer;
    buffer.SetData(bytes.data(), bytes.size());
    const uint32_t result = fDoc->ReadXMLFromBuffer(&buffer, c.encoding);
    if (!c.refused) {
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(errors.Errors().empty());
        return;
    }
    EXPECT_NE(result, 0u);
    ASSERT_EQ(errors.Errors().size(), 1u);
    // Preset to 1 so that the zeros expected below must have been written by the call.
    uint64_t line = 1, column = 1;
    errors.Errors()[0].GetLineAndColumnNumber(line, column);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 0u);
}

// The marker counts wherever it stands, even inside a comment or as the very last bytes of the
// text, where a search that stops early would miss it. The accepted cases hold the word without
// its "<!", or a shortened form with the bracket escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntityMarker,
    testing::Values(
        EntityMarkerCase{"Utf8", 0, 0, "<!DOCTYPE R [<!ENTITY a \"b\">]><R>&a;</R>", true},
        EntityMarkerCase{"Utf16Little", 1, 0, "<!DOCTYPE R [<!ENTITY a \"b\">]><R>&a;</R>", true},
        EntityMarkerCase{"Utf16Big", 1, 1, "<!DOCTYPE R [<!ENTITY a \"b\">]><R>&a;</R>", true},
        EntityMarkerCase{"MarkerAtTheEnd", 0, 0, "<R/><!--x--><!ENTITY", true},
        EntityMarkerCase{"MarkerInAComment", 0, 0, "<R><!-- <!ENTITY --></R>", true},
        EntityMarkerCase{"PlainUtf16", 1, 0, "<R a=\"ENTITY\">x</R>", false},
        EntityMarkerCase{"CutMarker", 0, 0, "<R>&lt;!ENTIT</R>", false}),
    [](const testing::TestParamInfo<EntityMarkerCase>& info) { return info.param.name; });

// An element's attributes are counted before the parser gathers any, in every encoding, by
// their quoted values; quotes outside start tags, and markup inside values, count for nothing.
struct AttributeCountCase
{
    const char* name;
    int32_t encoding;  // as Encoded takes them
    int order;
    std::string (*text)();  // made when the case runs
    bool refused;
};

void PrintTo(const AttributeCountCase& c, std::ostream* os) { *os << c.name; }

class AttributeCount : public XmlLayer, public testing::WithParamInterface<AttributeCountCase>
{
};

TEST_P(AttributeCount, IsBoundedBeforeTheParse)
{
    const AttributeCountCase& c = GetParam();
    const std::string text = c.text();
    const std::string bytes = Encoded(text, c.encoding, c.order);
    IXMLFileIOBufferImpl buffer;
    buffer.SetData(bytes.data(), bytes.size());
    MvrTest::ErrorCollector errors;
    const uint32_t result = fDoc->ReadXMLFromBuffer(&buffer, c.encoding);
    auto* impl = dynamic_cast<MvrGdtf::XML::CXMLFileImpl*>(fDoc.Get());
    ASSERT_NE(impl, nullptr);
    // The budget flag must agree with the case both ways, so a refusal for some other reason would
    // not pass as this one.
    EXPECT_EQ(impl->ExceededBudget(), c.refused);
    if (c.refused) {
        EXPECT_NE(result, 0u);
        // A node count of zero is what separates a refusal before parsing from one made while the
        // tree was being built.
        EXPECT_EQ(impl->GetReadNodeCount(), 0u) << "the parser saw the text";
    } else {
        EXPECT_EQ(result, 0u);
        EXPECT_GT(impl->GetReadNodeCount(), 0u);
    }
}

constexpr size_t kMostAttributes = MvrGdtf::Filing::kMaxXmlAttributesPerElement;

// The limit holds per element. AtTheLimit has one element with exactly the allowed number and
// another with one attribute, which is over the limit in total but still accepted. The cases one
// past it repeat the check in each encoding and with both tag endings.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeCount,
    testing::Values(
        AttributeCountCase{"AtTheLimit", 0, 0,
                           [] { return "<R><a" + MvrTest::Attributes(kMostAttributes, "v") + "/><a b=''/></R>"; }, false},
        AttributeCountCase{"OnePastTheLimit", 0, 0,
                           [] { return "<R><a b='1'/><a" + MvrTest::Attributes(kMostAttributes + 1, "v") + "></a></R>"; },
                           true},
        AttributeCountCase{"OnePastTheLimitUtf16Little", 1, 0,
                           [] { return "<R><a" + MvrTest::Attributes(kMostAttributes + 1, "v") + "/></R>"; }, true},
        AttributeCountCase{"OnePastTheLimitUtf16Big", 1, 1,
                           [] { return "<R><a" + MvrTest::Attributes(kMostAttributes + 1, "v") + "/></R>"; }, true},
        // A '>' or the other quote inside a value does not end the count.
        AttributeCountCase{"OnePastTheLimitWithMarkupInValues", 0, 0,
                           [] { return "<R><a" + MvrTest::Attributes(kMostAttributes + 1, "x>'y") + "/></R>"; }, true},
        AttributeCountCase{"QuotesOutsideStartTags", 0, 0,
                           [] {
                               // Each run holds one more of either quote than the attribute limit.
                               // The runs stand in a processing instruction, a comment, a CDATA
                               // section and plain text, between tags that have one attribute
                               // each, so counting them would refuse the document.
                               const std::string quotes = Repeat("\"'", int(kMostAttributes) + 1);
                               return "<?pi " + quotes + "?><R a='1'><!-- " + quotes + " --><![CDATA[" + quotes
                                   + "]]>" + quotes + "<b c='2'/>" + quotes + "</R>";
                           },
                           false}),
    [](const testing::TestParamInfo<AttributeCountCase>& info) { return info.param.name; });

TEST(XmlFactory, CountsReferences)
{
    void* raw = nullptr;
    ASSERT_EQ(MvrGdtf::CreateObjectByIid(IXMLFile::kIid, &raw), 0u);
    auto* doc = static_cast<IXMLFile*>(raw);
    // The first AddRef answers 2, which shows that the factory hands out the object with one
    // reference already held by the caller. The three releases below balance that one and the two
    // added here.
    EXPECT_EQ(doc->AddRef(), 2u);
    EXPECT_EQ(doc->AddRef(), 3u);
    EXPECT_EQ(doc->Release(), 2u);
    EXPECT_EQ(doc->Release(), 1u);
    EXPECT_EQ(doc->Release(), 0u);
    const MvrGdtf::InterfaceId zero{};
    // A marker value that is never dereferenced: an unknown interface id must fail and leave the
    // caller's pointer untouched.
    raw = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(MvrGdtf::CreateObjectByIid(zero, &raw), 16u);
    EXPECT_EQ(raw, reinterpret_cast<void*>(0x1));
    // The missing output pointer is reported ahead of the unknown id, so the answer is 4 and not
    // the 16 seen above.
    EXPECT_EQ(MvrGdtf::CreateObjectByIid(zero, nullptr), 4u);
    EXPECT_EQ(MvrGdtf::CreateObjectByIid(IXMLFile::kIid, nullptr), 4u);
}

TEST(XmlFactory, ReleaseAtZeroPrintsAndKeepsTheObject)
{
    // One release too many must not delete an object a second time (here one
    // on the stack that never held a reference).
    MvrGdtf::XML::CXMLFileNodeImpl node;
    // Capturing starts before the extra Release, because the message goes to standard output and
    // is compared to the letter, line break included.
    testing::internal::CaptureStdout();
    EXPECT_EQ(node.Release(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 fRefCnt > 0 Failed!\n");
    bool empty = false;
    EXPECT_EQ(node.IsEmptyNode(empty), 4u);  // count 0: refused, still alive
}

TEST_F(XmlLayer, FilesAreWrittenWholeAndReadBack)
{
    MvrTest::TempDir dir;
    ASSERT_EQ(fDoc->CreateNewXMLDocument(MvrString("Root")), 0u);
    ASSERT_EQ(fDoc->SetSimpleValue(MvrString("Root/A"), MvrString("1")), 0u);
    auto file = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
    ASSERT_EQ(file->SetFullPath(MvrString(dir.Path() + "/doc.xml")), 0u);
    ASSERT_EQ(fDoc->WriteXMLFile(file, 0), 0u);
    // Reading into a new document makes sure that the value comes from the file and not from the
    // tree still held by fDoc.
    auto again = MvrGdtf::CreateObject<IXMLFile>();
    ASSERT_EQ(again->ReadXMLFile(file), 0u);
    MvrString value;
    EXPECT_EQ(again->GetSimpleValue(MvrString("Root/A"), value), 0u);
    EXPECT_EQ(value.ToStdString(), "1");
    // A target folder that does not exist: an error, and nothing is left behind.
    auto bad = MvrGdtf::CreateObject<MvrGdtf::Filing::IFileIdentifier>();
    bad->SetFullPath(MvrString(dir.Path() + "/missing/doc.xml"));
    EXPECT_NE(fDoc->WriteXMLFile(bad, 0), 0u);
    auto missing = MvrGdtf::CreateObject<IXMLFile>();
    EXPECT_NE(missing->ReadXMLFile(bad), 0u);
}

TEST(XmlFactory, ChildObjectsAreDistinctHandlesOnOneNode)
{
    auto doc = MvrGdtf::CreateObject<IXMLFile>();
    ASSERT_EQ(doc->CreateNewXMLDocument(MvrString("R")), 0u);
    RefPtr<IXMLFileNode> a, b;
    doc->GetRootNode(&a);
    doc->GetRootNode(&b);
    EXPECT_NE(a.Get(), b.Get());
    // Dropping one handle must not take the node away from the other, which is used right after.
    a.Reset();
    MvrString name;
    EXPECT_EQ(b->GetNodeName(name), 0u);
    EXPECT_EQ(name.ToStdString(), "R");
}

}  // namespace

namespace {

// A count of zero or less gives an empty string, since the loop doesn't run.
std::string RepeatText(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

}  // namespace

// The nesting limit counts open elements; empty elements close at once, so any
// number of them reads.
TEST_F(XmlLayer, NestingLimitCountsOpenElementsOnly)
{
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    // The first case has 2000 elements side by side and the second 1000 in all, with 500 of them
    // open at once; both read. 600 open at once are refused, so the limit lies between those two
    // depths and not in the total.
    const Case cases[] = {
        {"ManyEmptySiblings", "<R>" + RepeatText("<a x=\"1\"/>", 2000) + "</R>", false},
        {"EmptyElementsInsideDeepNesting",
         RepeatText("<a><b/>", 500) + RepeatText("</a>", 500), false},
        {"NestedPastTheLimit", RepeatText("<a>", 600) + RepeatText("</a>", 600), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MvrTest::ErrorCollector errors;
        // The fixture makes only one document per test, so each case gets its own. The collector
        // is also new each time, which keeps an error from counting against the next case.
        fDoc = MvrGdtf::CreateObject<IXMLFile>();
        const uint32_t result = Read(c.text);
        EXPECT_EQ(!errors.Errors().empty(), c.refused);
        if (!c.refused)
            EXPECT_EQ(result, 0u);
    }
}

// Reads of data files leave out white space that only lays out elements; an
// element's own text, white space or not, stays; positions stay right.
TEST_F(XmlLayer, DataReadsLeaveOutLayoutWhitespaceOnly)
{
    const std::string text = "<R>\n  <A k=\"1\">  </A>\n  <B>  text  </B>\n  <!-- note -->\n  <C>\n    <D/>\n  </C>\n</R>";
    for (const bool drops : {false, true}) {
        SCOPED_TRACE(drops ? "dropping" : "keeping");
        fDoc = MvrGdtf::CreateObject<IXMLFile>();
        // The setting belongs to the implementation class and must be made before the read, as it
        // decides which text nodes enter the tree.
        static_cast<MvrGdtf::XML::CXMLFileImpl*>(fDoc.Get())->SetDropsLayoutWhitespace(drops);
        ASSERT_EQ(Read(text), 0u);
        RefPtr<IXMLFileNode> root = Root();
        std::vector<std::string> kinds;
        RefPtr<IXMLFileNode> child;
        int children = 0;
        // The step is in the body: a failing sibling call marks the end and leaves the loop,
        // otherwise the handle moves on. Text and comments are passed over, so the count doesn't
        // depend on the setting.
        for (root->GetFirstChildNode(&child); child;) {
            ++children;
            RefPtr<IXMLFileNode> next;
            if (child->GetNextSiblingNode(&next) != 0)
                break;
            child = next;
        }
        EXPECT_EQ(children, 3);  // elements only, either way
        // In the tree: the layout text nodes between R's children, except the one
        // before the comment, which is kept as it stands beside non-element content.
        auto* rootImpl = dynamic_cast<MvrGdtf::XML::CXMLFileNodeImpl*>(root.Get());
        ASSERT_NE(rootImpl, nullptr);
        // Kept whole, R has five layout texts, three elements and a comment, which makes 9.
        // Dropping removes four of the texts and leaves 5 nodes.
        EXPECT_EQ(rootImpl->GetDomNode()->getChildNodes()->getLength(), drops ? 5u : 9u);
        // A holds nothing but two spaces, yet they are its own text and must survive. B shows that
        // spaces around words are not trimmed.
        for (const auto& [name, expected] : {std::pair<const char*, const char*>{"A", "  "}, {"B", "  text  "}}) {
            RefPtr<IXMLFileNode> node;
            ASSERT_EQ(root->FindChildNode(MvrString(name), &node), 0u);
            MvrString value;
            node->GetNodeValue(value);
            EXPECT_EQ(value.ToStdString(), expected) << name;
        }
        RefPtr<IXMLFileNode> c, d;
        ASSERT_EQ(root->FindChildNode(MvrString("C"), &c), 0u);
        ASSERT_EQ(c->FindChildNode(MvrString("D"), &d), 0u);
        uint64_t line = 0, column = 0;
        ASSERT_EQ(d->GetNodeLineAndColumn(line, column), 0u);
        // D stands on the sixth line of the text. The line breaks that were left out of the tree
        // still have to count for positions.
        EXPECT_EQ(line, 6u);
        const std::string written = Write();
        EXPECT_NE(written.find("<A k=\"1\">  </A>"), std::string::npos) << written;
        EXPECT_NE(written.find("<B>  text  </B>"), std::string::npos) << written;
    }
}

// The UTF-8 attribute read answers exactly as the general one.
TEST_F(XmlLayer, Utf8AttributeReadMatchesTheGeneralRead)
{
    // The wide value mixes characters of two, three and four UTF-8 bytes. The last of these needs
    // a surrogate pair in UTF-16, so a conversion that handles single units only would differ.
    ASSERT_EQ(Read("<R plain=\"DMX 512\" wide=\"\xC3\x84\xE2\x82\xAC\xF0\x9F\x98\x80 x\" empty=\"\" "
                   "\xC3\xA4name=\"umlaut\"/>"),
              0u);
    RefPtr<IXMLFileNode> root = Root();
    // Besides the attributes that exist, the list tries an unknown name, an empty one and one that
    // differs only in case, so the error codes are compared as well as the values.
    for (const char* name : {"plain", "wide", "empty", "\xC3\xA4name", "missing", "", "Plain"}) {
        SCOPED_TRACE(name);
        MvrString general;
        const uint32_t generalResult = root->GetNodeAttributeValue(MvrString(name), general);
        // Filled beforehand so that a read that fails without setting its output would show up as
        // a difference from the general read.
        std::string utf8 = "stale";
        const uint32_t utf8Result = root->GetNodeAttributeValueUtf8(name, utf8);
        EXPECT_EQ(utf8Result, generalResult);
        EXPECT_EQ(utf8, general.ToStdString());
    }
}
