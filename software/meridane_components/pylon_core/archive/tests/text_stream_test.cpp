#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/archive/text_stream.h"

#include <QDate>
#include <QFile>
#include <QRect>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>

#include <gtest/gtest.h>

using namespace Archive;

namespace {

// What the writer puts before the first element when it is given version 280 and no caller data.
// Both the handwritten texts and bodyOf depend on it, so a change of version in writeText has to
// be made here too.
const QString kTextHeader = textDeclaration() + "\n\n<StreamData version=\"\">\n<ArchiveStream version=\"280\">\n";

// Runs the calls between opening and closing, and takes the text after close so that the closing
// line is in it. callerData ends up in the header, so a text written with it does not suit bodyOf.
QString writeText(const std::function<void(TextOutStream &)> &calls, const QByteArray *callerData = nullptr)
{
    TextOutStream out(280);
    out.openInMemory(callerData);
    calls(out);
    out.close();
    return out.text();
}

// The body between the header and the closing line.
QString bodyOf(const QString &text)
{
    // Cuts by length alone and does not look at what it removes; FileShapeAroundTheElements is the
    // test that compares the frame itself.
    return text.mid(kTextHeader.size(), text.size() - kTextHeader.size() - QString("</ArchiveStream>\n").size());
}

// Gives the message of whatever was thrown while opening or reading, or the word "read" if nothing
// was. Tests of the header pass an empty function: should opening succeed after all, calling it
// throws std::bad_function_call, whose message does not match and fails the test.
std::string readError(const QString &text, const std::function<void(TextInStream &)> &calls)
{
    try {
        TextInStream in;
        in.openText(text, 280);
        calls(in);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "read";
}

TEST(TextStream, FileShapeAroundTheElements)
{
    // The length is given so that all five bytes count. In the header the space, the slash and the
    // control byte appear as %20, %2F and %01, while the letters stay as they are.
    const QByteArray callerData("a b/\x01", 5);
    const QString text = writeText([](TextOutStream &out) { out.write(int32_t(1), "x"); }, &callerData);
    EXPECT_EQ(text, textDeclaration() + "\n\n<StreamData version=\"a%20b%2F%01\">\n"
                    "<ArchiveStream version=\"280\">\n"
                    "    <int32 name=\"x\">1</int32>\n"
                    "</ArchiveStream>\n");
    // The comparison above takes the declaration from the same function on both sides and would
    // not notice a change in it; the fixed length would notice one that adds or drops a character.
    EXPECT_EQ(textDeclaration().size(), 57);

    TextInStream in;
    QByteArray back;
    // The third argument receives the caller data with its percent codes turned back into bytes.
    in.openText(text, 280, &back);
    EXPECT_EQ(back, callerData);
    EXPECT_EQ(in.getVersion(), 280);
}

// The count comes first, as an element named size, and then each value under its index. Inner
// elements stand four spaces further in than the vector itself.
TEST(TextStream, VectorLayout)
{
    const std::vector<int32_t> values{5, -3};
    const QString body = bodyOf(writeText([&](TextOutStream &out) { streamWrite(out, values, "v"); }));
    EXPECT_EQ(body, "    <vector name=\"v\">\n"
                    "        <uint32 name=\"size\">2</uint32>\n"
                    "        <int32 name=\"0\">5</int32>\n"
                    "        <int32 name=\"1\">-3</int32>\n"
                    "    </vector>\n");
}

// The first inner element follows the opening tag on the same line, and the closing tag stands at
// the start of a line without an indent. The rectangles written by hand further down copy this
// layout.
TEST(TextStream, RectangleNestsOnItsOwnLine)
{
    const QString body = bodyOf(writeText([](TextOutStream &out) { out.write(QRect(1, 2, 3, 4), "r"); }));
    EXPECT_EQ(body, "    <QRect name=\"r\">        <QPoint name=\"pos\">1,2</QPoint>\n"
                    "        <QSize name=\"size\">3,4</QSize>\n"
                    "</QRect>\n");
}

struct ValueCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char *name;
    std::function<void(TextOutStream &)> write;
    // The element alone: the test adds the indent of four spaces and the line break.
    const char *line;
};

class ValueTexts : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTexts, AreWrittenAsTheFormHasThem)
{
    EXPECT_EQ(bodyOf(writeText(GetParam().write)).toStdString(), std::string("    ") + GetParam().line + "\n");
}

// Escapes carry no semicolon, so text that already looks like one must have its ampersand escaped
// again: "&amp" becomes "&ampamp" and can be told from a lone "&". The double has more digits than
// the six a stream prints by default, and the colour's fourth part, 40, leaves no trace in the
// text.
INSTANTIATE_TEST_SUITE_P(TextStream, ValueTexts, ::testing::Values(
    ValueCase{"Escaped", [](TextOutStream &o) { o.write(QString("a<b & c'd"), "s"); },
              "<string name=\"s\">a&ltb &amp c&aposd</string>"},
    ValueCase{"EscapedEntity", [](TextOutStream &o) { o.write(QString("&amp"), "s"); },
              "<string name=\"s\">&ampamp</string>"},
    ValueCase{"EmptyString", [](TextOutStream &o) { o.write(QString(), "s"); }, "<string name=\"s\"></string>"},
    ValueCase{"SignedByte", [](TextOutStream &o) { o.write(int8_t(-5), "b"); }, "<int8 name=\"b\">-5</int8>"},
    ValueCase{"UnsignedByte", [](TextOutStream &o) { o.write(uint8_t(200), "b"); }, "<uint8 name=\"b\">200</uint8>"},
    ValueCase{"FullPrecisionDouble", [](TextOutStream &o) { o.write(3.14159265, "d"); },
              "<double name=\"d\">3.14159265</double>"},
    ValueCase{"Colour", [](TextOutStream &o) { o.write(RGBColour(10, 20, 30, 40), "c"); },
              "<RGBColour name=\"c\">10,20,30</RGBColour>"},
    ValueCase{"PercentBytes", [](TextOutStream &o) { o.write(QByteArray("a b<"), "b"); },
              "<QByteArray name=\"b\">a%20b%3C</QByteArray>"},
    ValueCase{"DateClosesAsDateTime", [](TextOutStream &o) { o.write(QDate(2026, 12, 12), "d"); },
              "<QDate name=\"d\">Sat Dec 12 2026</QDateTime>"},
    ValueCase{"NoKeyNoAttribute", [](TextOutStream &o) { o.write(true, QString()); }, "<bool>1</bool>"}),
    [](const ::testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

TEST(TextStream, ReaderAcceptsOlderShortNumbersAndFillsColourFourthByte)
{
    // Numbers of six significant digits, one of them with an exponent, must stay readable although
    // the writer now gives more digits.
    const QString text = kTextHeader + "    <double name=\"d\">3.14159</double>\n"
                                  "    <float name=\"f\">1.23457e+07</float>\n"
                                  "    <RGBColour name=\"c\">10,20,30</RGBColour>\n"
                                  "</ArchiveStream>\n";
    TextInStream in;
    in.openText(text, 280);
    double d = 0;
    float f = 0;
    // The fourth part starts at 0, so finding 255 afterwards shows that the reader set it and did
    // not merely leave it alone.
    RGBColour colour(0, 0, 0, 0);
    in.read(d, "d");
    in.read(f, "f");
    in.read(colour, "c");
    // Exact comparison is right here: the decimal text must give the same nearest double as the
    // literal in the source.
    EXPECT_EQ(d, 3.14159);
    EXPECT_EQ(f, 1.23457e+07f);
    EXPECT_EQ(colour, RGBColour(10, 20, 30, 255));
}

// A byte is read in either spelling of its bits; a number no field of its width holds is
// refused naming the field, never cut to the bits that fit.
TEST(TextStream, NumbersAreReadOnlyWhereTheyFitTheirField)
{
    // The type of value picks the read overload under test. It comes back beside the refusal text,
    // which is empty on success; where a refusal is expected, only that text is compared.
    const auto read = [](const QString &element, auto value) {
        std::string refusal;
        try {
            TextInStream in;
            in.openText(kTextHeader + "    " + element + "\n</ArchiveStream>\n", 280);
            in.read(value, "v");
        } catch (const std::exception &e) {
            refusal = e.what();
        }
        return std::make_pair(value, refusal);
    };
    // -1 and 255 are the same eight bits, all ones, so each byte type takes both spellings and
    // gives its own reading of them.
    EXPECT_EQ(read("<uint8 name=\"v\">-1</uint8>", uint8_t(0)), std::make_pair(uint8_t(255), std::string()));
    EXPECT_EQ(read("<int8 name=\"v\">255</int8>", int8_t(0)), std::make_pair(int8_t(-1), std::string()));
    EXPECT_EQ(read("<uint16 name=\"v\">65535</uint16>", uint16_t(0)), std::make_pair(uint16_t(65535), std::string()));
    // Only the refusal is compared, because a not-a-number is unequal even to itself and would
    // fail a comparison of the whole pair.
    EXPECT_EQ(read("<double name=\"v\">nan</double>", 0.0).second, "");
    // White space around a value, and a pair's own separator, are no second word.
    EXPECT_EQ(read("<double name=\"v\">\t0.64 \n</double>", 0.0), std::make_pair(0.64, std::string()));
    EXPECT_EQ(read("<QSize name=\"v\">3,4 </QSize>", QSize()), std::make_pair(QSize(3, 4), std::string()));
    // Many rows sit just past a limit, where cutting to the field's width would give a plausible
    // wrong value: 65536 and 4294967296 would both become 0. 1e308 fits a double but not a float,
    // whose largest value is about 3.4e38, and 1e999 fits neither. In a pair, a part that does not
    // fit is quoted alone, while a word after the pair is quoted with the whole content.
    const struct {
        QString element;
        std::string refusal;
    } refused[] = {
        {"<uint8 name=\"v\">300</uint8>", "The field \"v\" holds 300, which is not a whole number from -128 to 255."},
        {"<uint8 name=\"v\">65536</uint8>", "The field \"v\" holds 65536, which is not a whole number from -128 to 255."},
        {"<int8 name=\"v\">-129</int8>", "The field \"v\" holds -129, which is not a whole number from -128 to 255."},
        {"<uint16 name=\"v\">65536</uint16>", "The field \"v\" holds 65536, which is not a whole number from 0 to 65535."},
        {"<uint32 name=\"v\">-1</uint32>", "The field \"v\" holds -1, which is not a whole number from 0 to 4294967295."},
        {"<uint32 name=\"v\">4294967296</uint32>",
         "The field \"v\" holds 4294967296, which is not a whole number from 0 to 4294967295."},
        {"<uint32 name=\"v\">nan</uint32>", "The field \"v\" holds nan, which is not a whole number from 0 to 4294967295."},
        {"<int32 name=\"v\">3.5</int32>",
         "The field \"v\" holds 3.5, which is not a whole number from -2147483648 to 2147483647."},
        {"<float name=\"v\">1e308</float>", "The field \"v\" holds 1e308, which is not a number a single-precision field holds."},
        {"<double name=\"v\">1e999</double>", "The field \"v\" holds 1e999, which is not a number."},
        {"<QSize name=\"v\">-1,4294967296</QSize>",
         "The field \"v\" holds 4294967296, which is not a whole number from -2147483648 to 2147483647."},
        // A second word is no part of the number before it, nor a part of a pair after it.
        {"<double name=\"v\">5 1e308</double>", "The field \"v\" holds 5 1e308, which is not a number."},
        {"<double name=\"v\">0.64,9</double>", "The field \"v\" holds 0.64,9, which is not a number."},
        {"<uint8 name=\"v\">1 255</uint8>", "The field \"v\" holds 1 255, which is not a whole number from -128 to 255."},
        {"<int32 name=\"v\">7\n 7</int32>",
         "The field \"v\" holds 7\n 7, which is not a whole number from -2147483648 to 2147483647."},
        {"<QSize name=\"v\">3,4 5</QSize>", "The field \"v\" holds 3,4 5, which is not a value with nothing after it."},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.element.toStdString());
        // The C++ type has to follow the element's tag, or the row would fail on the tag before
        // its number is looked at. A row with a tag not listed here is read as an int32, so a new
        // tag needs a branch of its own.
        if (c.element.startsWith("<QSize"))
            EXPECT_EQ(read(c.element, QSize()).second, c.refusal);
        else if (c.element.startsWith("<float"))
            EXPECT_EQ(read(c.element, 0.0f).second, c.refusal);
        else if (c.element.startsWith("<double"))
            EXPECT_EQ(read(c.element, 0.0).second, c.refusal);
        else if (c.element.startsWith("<uint8"))
            EXPECT_EQ(read(c.element, uint8_t(0)).second, c.refusal);
        else if (c.element.startsWith("<int8"))
            EXPECT_EQ(read(c.element, int8_t(0)).second, c.refusal);
        else if (c.element.startsWith("<uint16"))
            EXPECT_EQ(read(c.element, uint16_t(0)).second, c.refusal);
        else if (c.element.startsWith("<uint32"))
            EXPECT_EQ(read(c.element, uint32_t(0)).second, c.refusal);
        else
            EXPECT_EQ(read(c.element, int32_t(0)).second, c.refusal);
    }
}

TEST(TextStream, EmptyKeyAcceptsAnyNameAttribute)
{
    const QString text = kTextHeader + "    <int32 name=\"whatever\">7</int32>\n</ArchiveStream>\n";
    TextInStream in;
    in.openText(text, 280);
    int32_t value = 0;
    // With an empty key the reader does not compare names, so an element that has one is still
    // accepted.
    in.read(value, QString());
    EXPECT_EQ(value, 7);
}

TEST(TextStream, HeaderVariants)
{
    // No StreamData line: the version is taken from the line after the first non-empty one.
    TextInStream in;
    // The 280 passed in is the newest version accepted. getVersion gives the version the text
    // itself states, here 12.
    in.openText(textDeclaration() + "\n\n<Other>\n<ArchiveStream version=\"12\">\n</ArchiveStream>\n", 280);
    EXPECT_EQ(in.getVersion(), 12);

    // The version stands without quotes and therefore counts as not present, even though its
    // number would be supported.
    EXPECT_EQ(readError(textDeclaration() + "\n\n<StreamData version=\"\">\n<ArchiveStream version=280>\n", {}),
              "Error file version information not present");
    EXPECT_EQ(readError("<?xml version=\"1.0\"?>\n", {}), "Error file not in valid format");
    // Caught by its own type and not through readError, because the two version numbers it carries
    // are what is checked. FAIL is reached only if a text one version too new is opened without
    // complaint.
    try {
        TextInStream tooNew;
        tooNew.openText(textDeclaration() + "\n\n<StreamData version=\"\">\n<ArchiveStream version=\"281\">\n", 280);
        FAIL();
    } catch (const version_exception &e) {
        EXPECT_EQ(e.supportedVersion(), 280);
        EXPECT_EQ(e.fileVersion(), 281);
    }
}

// The body goes straight after the header, with no closing line added, so that a row can also show
// a text that breaks off.
struct ErrorCase {
    const char *name;
    const char *body;
    const char *message;
};

class ReadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReadErrors, CarryTheirTexts)
{
    const QString text = kTextHeader + GetParam().body;
    // All rows read the same thing, an int32 named x, so the expected messages speak of that tag
    // and name whatever the body holds.
    EXPECT_EQ(readError(text, [](TextInStream &in) {
                  int32_t value = 0;
                  in.read(value, "x");
              }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(TextStream, ReadErrors, ::testing::Values(
    ErrorCase{"WrongElement", "    <uint32 name=\"x\">1</uint32>\n",
              "Tag mismatch when trying to read opening tag int32 (line 5: <uint32 name=\"x\">1</uint32>)"},
    ErrorCase{"WrongClosing", "    <int32 name=\"x\">1</uint32>\n",
              "Tag mismatch when trying to read opening tag int32 (line 5: <int32 name=\"x\">1</uint32>)"},
    ErrorCase{"MissingName", "    <int32>1</int32>\n", "Missing name attribute when searching for name x"},
    ErrorCase{"OtherName", "    <int32 name=\"y\">1</int32>\n", "Attribute mismatch when trying to read name x"},
    ErrorCase{"NotANumber", "    <int32 name=\"x\">one</int32>\n",
              "The field \"x\" holds one, which is not a whole number from -2147483648 to 2147483647."},
    ErrorCase{"Overflow", "    <int32 name=\"x\">2147483648</int32>\n",
              "The field \"x\" holds 2147483648, which is not a whole number from -2147483648 to 2147483647."},
    // A text cut short says so and where it stopped.
    ErrorCase{"Truncated", "    <int32 name=\"x\">1",
              "The file ends inside a record: it was cut short (line 5: <int32 name=\"x\">1)"},
    ErrorCase{"NothingLeft", "",
              "The file ends inside a record: it was cut short (line 4: <ArchiveStream version=\"280\">)"}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

// A yes/no element holds 0 or 1, the whole of it: anything else ("2", "10", "1abc") is refused
// naming the field, where once the first character alone decided and the rest read as "no".
TEST(TextStream, YesNoValuesAreExactlyZeroOrOne)
{
    // "read" is what readError gives on success. White space around the digit is allowed, line
    // breaks included, but not between two words. 65536 is there because its low 16 bits are all
    // zero, so a reader that cut it to them would take it for "no".
    const struct {
        const char *content;
        bool value;
        const char *refusal;
    } cases[] = {
        {"0", false, "read"},
        {"1", true, "read"},
        {" 1 ", true, "read"},
        {"2", false, "The field \"v\" holds 2, which is not 0 or 1."},
        {"10", false, "The field \"v\" holds 10, which is not 0 or 1."},
        {"1abc", false, "The field \"v\" holds 1abc, which is not 0 or 1."},
        {"-1", false, "The field \"v\" holds -1, which is not 0 or 1."},
        {"65536", false, "The field \"v\" holds 65536, which is not 0 or 1."},
        {"true", false, "The field \"v\" holds true, which is not 0 or 1."},
        {"1 0", false, "The field \"v\" holds 1 0, which is not 0 or 1."},
        {"1\tjunk", false, "The field \"v\" holds 1\tjunk, which is not 0 or 1."},
        {"\n0\n  ", false, "read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        // Starts as the opposite of what is expected, so a reader that reports success without
        // setting the value is caught.
        bool value = !c.value;
        const std::string refusal = readError(
            kTextHeader + "    <bool name=\"v\">" + c.content + "</bool>\n</ArchiveStream>\n",
            [&value](TextInStream &in) { in.read(value, "v"); });
        EXPECT_EQ(refusal, c.refusal);
        // In refused rows the value column means nothing and is not compared.
        if (refusal == "read")
            EXPECT_EQ(value, c.value);
    }
}

// Values written without a name are refused with their line and the reason, as named ones are
// with their name.
TEST(TextStream, UnnamedValuesThatDoNotFitAreRefusedWithTheirLineAndReason)
{
    // With no name to give, the message leads with the line number and the line itself, without
    // its indent, and then gives the same reason a named field would get.
    const struct {
        const char *element;
        std::function<void(TextInStream &)> read;
        const char *refusal;
    } cases[] = {
        {"<uint16>65536</uint16>", [](TextInStream &in) { uint16_t v = 0; in.read(v, QString()); },
         "Error reading from file at line 5: <uint16>65536</uint16>: it holds 65536, which is not a whole number from "
         "0 to 65535."},
        {"<bool>2</bool>", [](TextInStream &in) { bool v = false; in.read(v, QString()); },
         "Error reading from file at line 5: <bool>2</bool>: it holds 2, which is not 0 or 1."},
        {"<double>abc</double>", [](TextInStream &in) { double v = 0; in.read(v, QString()); },
         "Error reading from file at line 5: <double>abc</double>: it holds abc, which is not a number."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(readError(kTextHeader + "    " + c.element + "\n</ArchiveStream>\n", c.read), c.refusal);
    }
}

// Only white space may stand before a closing tag: a word there is refused by the element it
// stands in, after a word value and after an element's last inner element alike.
TEST(TextStream, AWordBeforeAClosingTagIsRefusedByTheElementItStandsIn)
{
    const struct {
        const char *element;
        std::function<void(TextInStream &)> read;
        const char *refusal;
    } cases[] = {
        {"<QUuid name=\"v\">{00000000-0000-0000-0000-000000000001} 2</QUuid>",
         [](TextInStream &in) { QUuid v; in.read(v, "v"); },
         "The field \"v\" holds {00000000-0000-0000-0000-000000000001} 2, which is not a value with nothing after it."},
        {"<QByteArray name=\"v\">ab cd</QByteArray>", [](TextInStream &in) { QByteArray v; in.read(v, "v"); },
         "The field \"v\" holds ab cd, which is not a value with nothing after it."},
        {"<QRect name=\"v\">        <QPoint name=\"pos\">1,2</QPoint>\n        <QSize name=\"size\">3,4</QSize>\n"
         "  x </QRect>",
         [](TextInStream &in) { QRect v; in.read(v, "v"); },
         "The field \"v\" holds x after its last value, where only white space may stand."},
        {"<QRect>        <QPoint name=\"pos\">1,2</QPoint>\n        <QSize name=\"size\">3,4</QSize>\nx</QRect>",
         [](TextInStream &in) { QRect v; in.read(v, QString()); },
         "Error reading from file at line 7: x</QRect>: it holds x after its last value, where only white space may "
         "stand."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(readError(kTextHeader + "    " + c.element + "\n</ArchiveStream>\n", c.read), c.refusal);
    }
}

// The element's name is looked up as soon as the tag is peeked at, so an unknown one is refused
// before any read of a value.
TEST(TextStream, UnknownElementFailsAtPeek)
{
    EXPECT_EQ(readError(kTextHeader + "    <Nonsense>\n", [](TextInStream &in) { in.peekTag(); }),
              "Bad registry lookup, string Nonsense");
}

TEST(TextStream, StringsKeepWhiteSpaceAndEntities)
{
    // White space at both ends, a line break, a tag and text that looks like an escape must all
    // survive, unlike the white space around a number, which is dropped.
    const QString original = "   two\nlines &amp <x> ";
    const QString text = writeText([&](TextOutStream &out) {
        out.write(original, "s");
        out.write(QByteArray(), "empty");
        out.write(QString(), "e");
    });
    TextInStream in;
    in.openText(text, 280);
    // The targets of the two empty values start out as "x", so they come back empty only if the
    // reader clears them.
    QString back, empty("x");
    QByteArray bytes("x");
    in.read(back, "s");
    in.read(bytes, "empty");
    in.read(empty, "e");
    EXPECT_EQ(back, original);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(empty.isEmpty());
}

// Saves a file properly, then starts a second save to the same path and abandons it. The first
// content must still be there, which it would not be if opening or writing touched the target
// directly.
TEST(TextStream, FileWriteGoesThroughATemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("show.ket");
    {
        TextOutStream out(280);
        out.open(path);
        out.write(QString("kept"), "s");
        out.close();
    }
    {
        // Goes out of scope without close, so its destructor has to drop what was written. The
        // braces make that happen before the file is read again.
        TextOutStream unfinished(280);
        unfinished.open(path);
        unfinished.write(QString("lost"), "s");
    }
    TextInStream in;
    in.open(path, 280);
    QString value;
    in.read(value, "s");
    EXPECT_EQ(value, "kept");
}


// A text show saved by an editor in a Unicode encoding carries a byte-order mark; the
// reader recognises it, whatever the encoding, and reads the same values.
TEST(TextStream, FileWithAByteOrderMarkReadsInItsEncoding)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("show.ket");
    // Characters outside ASCII, because plain letters have the same bytes in UTF-8 as in many
    // other encodings and would not show a wrong choice.
    const QString word = QString::fromUtf8("Bühne \xe2\x82\xac");
    {
        TextOutStream out(280);
        const QByteArray callerData("cd");
        out.open(source, &callerData);
        out.write(word, "s");
        out.close();
    }
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The saved file serves as the model: its text is encoded anew for each case, so the cases
    // differ in encoding and not in content.
    const QString text = QString::fromUtf8(file.readAll());

    // Puts the mark first and then both bytes of each 16-bit unit in the order asked for. The
    // letter A, 0x0041, becomes 41 00 in little-endian and 00 41 in big-endian. Splitting units by
    // hand keeps the result independent of the byte order of the machine that runs the test.
    auto utf16 = [&](QSysInfo::Endian order) {
        QByteArray bytes = order == QSysInfo::LittleEndian ? QByteArray("\xff\xfe", 2) : QByteArray("\xfe\xff", 2);
        for (const QChar c : text) {
            const char high = static_cast<char>(c.unicode() >> 8), low = static_cast<char>(c.unicode() & 0xFF);
            bytes.append(order == QSysInfo::LittleEndian ? low : high);
            bytes.append(order == QSysInfo::LittleEndian ? high : low);
        }
        return bytes;
    };
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with mark", QByteArray("\xef\xbb\xbf") + text.toUtf8()},
        {"UTF-16 little-endian", utf16(QSysInfo::LittleEndian)},
        {"UTF-16 big-endian", utf16(QSysInfo::BigEndian)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A file for each case, so that no case can pass on what an earlier one left behind.
        const QString path = dir.filePath(QStringLiteral("%1.ket").arg(c.name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();

        TextInStream in;
        QByteArray callerData;
        // Stops the test if opening fails, since the checks below need an open reader.
        ASSERT_NO_THROW(in.open(path, 280, &callerData));
        // The caller data and the version come from the header, so they show that the encoding was
        // known before the first element was read.
        EXPECT_EQ(callerData, "cd");
        EXPECT_EQ(in.getVersion(), 280);
        QString value;
        in.read(value, "s");
        EXPECT_EQ(value, word);
    }
}

} // namespace
