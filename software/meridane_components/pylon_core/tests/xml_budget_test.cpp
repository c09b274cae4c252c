#include "pylon_core/text/xml_budget.h"

#include <QBuffer>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <ostream>

namespace Pylon {
void PrintTo(XmlFault fault, std::ostream *out)
{
    static const char *const names[] = {"None", "TooLarge", "WideElement", "TooManyAttributes",
                                        "EntityDeclaration", "AttributeListDeclaration", "NamespacesInScope",
                                        "LongNamespaceUri"};
    *out << names[int(fault)];
}
} // namespace Pylon

namespace {

using Pylon::XmlFault;

const Pylon::XmlBudget kBudget{64 * 1024, 8, 20};

// An element with `count` attributes: <e a0="0" a1="1" .../>
QByteArray element(int count, const char *name = "e")
{
    QByteArray tag = QByteArray("<") + name;
    for (int i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
    return tag + "/>";
}

QByteArray inRoot(const QByteArray &content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>" + content + "</root>\n";
}

// `text` in an encoding the reader takes from its byte-order mark or first bytes.
QByteArray encoded(const char *codec, const QByteArray &text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(QString::fromLatin1(text));
}

// A document declared as UTF-7 whose quotes after the declaration are written "+ACI-": only
// the decoded text shows them.
QByteArray utf7(const QByteArray &declaration, QByteArray content)
{
    return declaration + content.replace("\"", "+ACI-");
}

// The fault of `document` under `budget`, as a reader is given it.
XmlFault check(const QByteArray &document, const Pylon::XmlBudget &budget = kBudget)
{
    QXmlStreamReader reader;
    return Pylon::setXmlData(reader, document, budget);
}

// Elements of two attributes or fewer are not counted in all; three declarations in scope.
const Pylon::XmlBudget kNarrowBudget{64 * 1024, 8, 20, 2, 3};

// <e xmlns:p0="u" ...> declaring `count` prefixes, with `content`, then its end tag.
QByteArray declaring(int count, const QByteArray &content = QByteArray())
{
    QByteArray tag = "<e";
    for (int i = 0; i < count; ++i)
        tag += " xmlns:p" + QByteArray::number(i) + "=\"u\"";
    return content.isNull() ? tag + "/>" : tag + ">" + content + "</e>";
}

// Declared URIs of eight characters at most.
const Pylon::XmlBudget kShortUriBudget{64 * 1024, 8, 20, 2, 3, 8};

struct ScanCase
{
    const char *name;
    QByteArray document;
    XmlFault fault;
    Pylon::XmlBudget budget = kBudget;
};

// Quoted values count where the parser reads attributes, and nowhere else; each bound is
// met at its first unit past it.
TEST(XmlBudgetTest, TheScanCountsWhatTheReaderWouldGather)
{
    const QByteArray utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>" + element(9) + "</r>";
    const QByteArray utf7Declaration = "<?xml version=\"1.0\" encoding=\"UTF-7\"?>";
    const ScanCase cases[] = {
        {"ElementsAtTheRule", inRoot(element(8) + element(8) + element(4, "f")), XmlFault::None},
        {"OneAttributePastTheRule", inRoot(element(9)), XmlFault::WideElement},
        {"ManyElementsWithinTheRuleAddUp", inRoot(element(8) + element(8) + element(5)), XmlFault::TooManyAttributes},
        {"QuotesOutsideTagsAreText", inRoot("<t>\"'\"'\"'\"'\"'\"'</t><![CDATA[\"'\"'\"'\"'\"'\"'\"'\"'\"'\"'\"']]>"
                                            "<!-- \"'\"'\"'\"'\"'\"'\"'\"'\"'\"' --><?pi \"'\"'\"'\"'\"'\"'\"'\"'\"'?>"),
         XmlFault::None},
        {"ClosingBracketsInsideValuesDoNotEndTheTag",
         inRoot("<e a=\">>>\" b='>' c=\"'\" d='\"' e=\">\" f='>' g=\">\" h='>' i=\">\"/>"), XmlFault::WideElement},
        {"NoTextPastTheBytes", QByteArray(64 * 1024 + 1, ' '), XmlFault::TooLarge},
        {"EntityDeclaration", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>",
         XmlFault::EntityDeclaration},
        {"EntityDeclarationInAComment", "<?xml version=\"1.0\"?><!-- <!ENTITY e \"x\"> --><r/>", XmlFault::None},
        // Its defaults would be added to every element of that name.
        {"AttributeListDeclaration", "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA \"1\" b CDATA \"2\">]><r/>",
         XmlFault::AttributeListDeclaration},
        {"PlainDocumentType", "<!DOCTYPE r><r a=\"1\"/>", XmlFault::None},
        {"Utf16WithByteOrderMark", encoded("UTF-16", utf16), XmlFault::WideElement},
        {"Utf16WithoutDeclaration", encoded("UTF-16LE", "<r>" + element(9) + "</r>"), XmlFault::WideElement},
        {"Utf7Declared", utf7(utf7Declaration, "<r>" + element(9) + "</r>"), XmlFault::WideElement},
        {"LaterDeclaredEncodingWins",
         utf7("<?xml version='1.0' encoding='UTF-8' encoding='UTF-7'?>", "<r>" + element(9) + "</r>"),
         XmlFault::WideElement},
        {"NarrowElementsDoNotAddUp", inRoot(element(2).repeated(40) + element(8) + element(8)), XmlFault::None,
         kNarrowBudget},
        {"WiderElementsStillAddUp", inRoot(element(2).repeated(40) + element(3).repeated(7)),
         XmlFault::TooManyAttributes, kNarrowBudget},
        // The reader walks every declaration in scope for every element below them.
        {"DeclarationsNestedPastTheBound", inRoot(declaring(2, declaring(2, "<a/><a/>"))), XmlFault::NamespacesInScope,
         kNarrowBudget},
        {"DeclarationsNestedToTheBound", inRoot(declaring(2, declaring(1, "<a/><a/>")) + declaring(3)), XmlFault::None,
         kNarrowBudget},
        {"OneElementPastTheBound", inRoot(declaring(4)), XmlFault::NamespacesInScope, kNarrowBudget},
        {"DeclarationsLeaveScopeWithTheirElement",
         inRoot(declaring(3, "<a/>") + declaring(3) + declaring(3, "<b></b>") + "<x xmlns=\"u\" xmlns:q=\"v\"/>"),
         XmlFault::None, kNarrowBudget},
        {"DefaultDeclarationsCount", inRoot("<a xmlns=\"u\"><b xmlns = \"v\"><c xmlns=\"w\"><d\txmlns='x'/></c></b></a>"),
         XmlFault::NamespacesInScope, kNarrowBudget},
        {"XmlnsInValuesTextAndNamesIsNoDeclaration",
         inRoot("<a v=\" xmlns:a xmlns:b xmlns:c xmlns:d\" xmlnsx=\"1\">xmlns:a=\"\" xmlns:b xmlns:c xmlns:d"
                "<!-- <e xmlns:a='' xmlns:b='' xmlns:c='' xmlns:d=''> --></a>"),
         XmlFault::None, kNarrowBudget},
        {"Utf16Declarations", encoded("UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + declaring(2, declaring(2, ""))),
         XmlFault::NamespacesInScope, kNarrowBudget},
        // The reader compares the URIs of two attributes that share a local name.
        {"UrisAtTheBound", inRoot("<a xmlns=\"12345678\" xmlns:p = '12345678'><b xmlns:q=\"\"/></a>"), XmlFault::None,
         kShortUriBudget},
        {"PrefixUriPastTheBound", inRoot("<a xmlns:p=\"u\"><b\nxmlns:q=\"123456789\"/></a>"), XmlFault::LongNamespaceUri,
         kShortUriBudget},
        {"DefaultUriPastTheBound", inRoot("<a xmlns\t= '123456789'/>"), XmlFault::LongNamespaceUri, kShortUriBudget},
        {"LongValuesOfOtherNamesAndTextAreNoUri",
         inRoot("<a x=\"123456789\" xmlnsx=\"123456789\" v=\"xmlns=123456789\">xmlns=\"123456789\"</a>"),
         XmlFault::None, kShortUriBudget},
        {"Utf16UriPastTheBound", encoded("UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a xmlns='123456789'/>"),
         XmlFault::LongNamespaceUri, kShortUriBudget},
    };
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.document, c.budget), c.fault);
    }
}

// A text too short to pass either bound is still searched for declarations.
TEST(XmlBudgetTest, ShortTextsAreCheckedForDeclarations)
{
    const Pylon::XmlBudget budget{4 << 20, 4096, 16384};
    EXPECT_EQ(check(inRoot(element(40)), budget), XmlFault::None);
    EXPECT_EQ(check("<!DOCTYPE r [<!ATTLIST r a CDATA \"1\">]>" + inRoot(element(4)).mid(38), budget),
              XmlFault::AttributeListDeclaration);
    EXPECT_EQ(check("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", budget), XmlFault::EntityDeclaration);
    EXPECT_EQ(check("<!-- <!ENTITY e \"x\"> <!ATTLIST --><r/>", budget), XmlFault::None);
}

// A reader given a document that passed reads what was checked; one that failed reads nothing.
TEST(XmlBudgetTest, TheReaderGetsTheCheckedTextOrNothing)
{
    struct Case
    {
        const char *name;
        QByteArray document;
        int attributes; // read by the reader from its one element; -1: given nothing
    };
    const Case cases[] = {
        {"Utf8", inRoot(element(5)), 5},
        {"Utf7", utf7("<?xml version=\"1.0\" encoding=\"UTF-7\"?>", element(5)), 5},
        {"Utf16", encoded("UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>" + element(6) + "</r>"), 6},
        {"Wide", inRoot(element(9)), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool device : {false, true}) {
            QXmlStreamReader reader;
            QByteArray bytes = c.document;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            const XmlFault fault = device ? Pylon::setXmlData(reader, buffer, kBudget)
                                          : Pylon::setXmlData(reader, c.document, kBudget);
            EXPECT_EQ(fault, c.attributes < 0 ? XmlFault::WideElement : XmlFault::None);
            int read = -1;
            while (!reader.atEnd()) {
                reader.readNext();
                if (reader.isStartElement() && reader.name() == QLatin1String("e"))
                    read = reader.attributes().size();
            }
            EXPECT_EQ(read, c.attributes) << qPrintable(reader.errorString());
            EXPECT_EQ(reader.characterOffset() == 0, c.attributes < 0);
        }
    }
}

TEST(XmlBudgetTest, AFileTooLargeIsNotRead)
{
    QByteArray bytes = inRoot(QByteArray(70 * 1024, 'x'));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader;
    EXPECT_EQ(Pylon::setXmlData(reader, buffer, kBudget), XmlFault::TooLarge);
    EXPECT_EQ(buffer.pos(), 0) << "its size said so";
}

} // namespace
