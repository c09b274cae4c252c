/*
 * Checks the text layer under the control files in both directions: bytes are decoded to a string,
 * the string is split into records, and fields and numbers are written back as text. Most tests
 * run a table of cases through one function. Failure shows as an empty optional plus a filled
 * error string, so the tests assert that a result is there before they look into it. The size
 * limits are tested at the limit and one past it, using the constants of CsvText, so the cases
 * follow when a limit changes.
 */
#include "remote_control/csv_text.h"

#include <QTextCodec>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace RemoteControl;

TEST(CsvText, DecodesByByteOrderMarkAndRefusesBadText)
{
    const QString sample = QStringLiteral("Größe,T6 - RGB");
    // The two mark bytes come first and each character follows as two bytes. The letter G (U+0047)
    // is appended as 47 00 in the little-endian array and as 00 47 in the big-endian one.
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (const QChar c : sample) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // The two broken UTF-8 cases differ: in one the lead byte C3 is followed by 28, which is no
    // continuation byte, in the other the input ends right after C3. The last case is a single
    // byte over the size limit.
    const struct {
        const char* name;
        QByteArray bytes;
        bool ok;
    } cases[] = {
        {"plain UTF-8", sample.toUtf8(), true},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + sample.toUtf8(), true},
        {"UTF-16 LE", utf16le, true},
        {"UTF-16 BE", utf16be, true},
        {"invalid UTF-8", QByteArray("Gr\xC3\x28sse,T6 - RGB"), false},
        {"cut UTF-8 sequence", QByteArray("Gr\xC3"), false},
        {"over 16 MiB", QByteArray(int(CsvText::kMaxFileBytes) + 1, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<QString> text = CsvText::decode(c.bytes, error);
        // Must be an ASSERT, since the text is dereferenced below when a result is expected.
        ASSERT_EQ(text.has_value(), c.ok);
        if (c.ok)
            EXPECT_EQ(*text, sample);
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CsvText, RecordsAreQuoteAware)
{
    QString error;
    // The newline between "two" and "lines" is inside quotes, so it belongs to the field and does
    // not end the record. A doubled quote inside a quoted field stands for one quote.
    const auto records = CsvText::records(QStringLiteral("\"Alpha, \"\"b\"\"\",T6 - RGB\r\n"
                                                         "\"two\nlines\";x\n"
                                                         "\n"
                                                         "a;b,c\n"
                                                         "no separator"),
                                          error);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 4) << "the blank line is skipped";
    EXPECT_EQ(records->at(0).fields, QStringList({"Alpha, \"b\"", "T6 - RGB"}));
    // The separator is chosen for each record, not once for the text: this record uses a comma,
    // the next one a semicolon.
    EXPECT_EQ(records->at(0).separator, QChar(','));
    EXPECT_EQ(records->at(1).fields, QStringList({"two\nlines", "x"}));
    EXPECT_EQ(records->at(1).separator, QChar(';'));
    EXPECT_EQ(records->at(2).fields, QStringList({"a;b", "c"}));  // a comma wins over a semicolon
    EXPECT_TRUE(records->at(3).separator.isNull());

    // One overlong line fails the whole text, even though a good line follows it.
    EXPECT_FALSE(CsvText::records(QString(CsvText::kMaxLineChars + 1, 'x') + "\nok,1", error));
    EXPECT_FALSE(error.isEmpty());
    // The line is exactly at the limit: kMaxLineChars - 2 characters plus the two of ",1". It
    // passes only because the line ending is not counted.
    EXPECT_TRUE(CsvText::records(QString(CsvText::kMaxLineChars - 2, 'x') + ",1\r\n", error));
}

TEST(CsvText, FieldEdgesSplitAsWritten)
{
    // A separator at the end of a line opens one more, empty field, so "a,b," has three. In the
    // last case the first field opens with a quote, reads a, turns the doubled quote into one and
    // closes, which leaves a followed by a quote.
    struct Case {
        const char* line;
        QStringList fields;
    } cases[] = {
        {"a,b,", {"a", "b", ""}},
        {",,", {"", "", ""}},
        {"\"q\"tail,x", {"qtail", "x"}},           // text after a closing quote stays in the field
        {"ab\"\"c,x", {"ab\"\"c", "x"}},           // quotes inside an unquoted field are literal
        {"\"\",1", {"", "1"}},
        {"\"a\"\"\",\"\"\"b\"", {"a\"", "\"b"}},
    };
    for (const Case& c : cases) {
        QString error;
        const auto records = CsvText::records(QString::fromUtf8(c.line) + "\r\n", error);
        ASSERT_TRUE(records) << c.line;
        ASSERT_EQ(records->size(), 1) << c.line;
        EXPECT_EQ(records->at(0).fields, c.fields) << c.line;
    }
}

// A record's fields are built up to the bound and no further; the record says it was wider.
TEST(CsvText, FieldsPastTheBoundAreNotBuilt)
{
    // Builds a line of exactly count fields: count - 1 ones and then the given last field. With 3
    // and "x" it is 1,1,x.
    const auto fieldsOf = [](int count, const QString& last) {
        QStringList fields;
        for (int i = 1; i < count; ++i)
            fields << QStringLiteral("1");
        return (fields << last).join(',');
    };
    // An empty extra field still makes the record too wide, while an empty field that is the last
    // one allowed does not.
    const struct {
        const char* name;
        QString line;
        int built;
        bool tooWide;
    } cases[] = {
        {"as many as the bound", fieldsOf(CsvText::kMaxFields, "x"), CsvText::kMaxFields, false},
        {"the bound with an empty last field", fieldsOf(CsvText::kMaxFields, ""), CsvText::kMaxFields, false},
        {"one more", fieldsOf(CsvText::kMaxFields + 1, "x"), CsvText::kMaxFields, true},
        {"one more, empty", fieldsOf(CsvText::kMaxFields + 1, ""), CsvText::kMaxFields, true},
        {"one more, quoted", fieldsOf(CsvText::kMaxFields + 1, "\"a,b\""), CsvText::kMaxFields, true},
        {"thousands", fieldsOf(30000, "x"), CsvText::kMaxFields, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto records = CsvText::records(c.line + "\nnext,1\n", error);
        ASSERT_TRUE(records) << qPrintable(error);
        ASSERT_EQ(records->size(), 2);
        EXPECT_EQ(records->at(0).fields.size(), c.built);
        EXPECT_EQ(records->at(0).tooWide, c.tooWide);
        // The surplus has to be skipped up to the line end, or its remains would show up in this
        // record.
        EXPECT_EQ(records->at(1).fields, QStringList({"next", "1"}));
        EXPECT_FALSE(records->at(1).tooWide);
    }
}

TEST(CsvText, FieldsQuotedOnlyWhenNeededAndReadBack)
{
    const QStringList values = {"plain", "a,b", "semi;colon", "say \"hi\"", "two\nlines", "", "Größe"};
    EXPECT_EQ(CsvText::field("plain"), "plain");
    EXPECT_EQ(CsvText::field("say \"hi\""), "\"say \"\"hi\"\"\"");
    QString error;
    // The value with a newline spreads the written record over two lines, so getting one record
    // back shows that it was quoted.
    const auto back = CsvText::records(CsvText::line(values) + "\n", error);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1);
    EXPECT_EQ(back->first().fields, values);
}

TEST(CsvText, NumbersAreShortestExactWithoutExponent)
{
    // Negative zero is written without its sign and still passes the read-back, because -0.0 ==
    // 0.0.
    const struct {
        double value;
        const char* text;
    } doubles[] = {{12, "12"}, {12.5, "12.5"}, {1234567, "1234567"}, {0.1, "0.1"}, {-0.0, "0"},
                   {1e20, "100000000000000000000"}, {1.5e-7, "0.00000015"},
                   {std::numeric_limits<double>::infinity(), "inf"}};
    for (const auto& c : doubles) {
        EXPECT_EQ(CsvText::exactNumber(c.value), c.text);
        if (std::isfinite(c.value)) {
            EXPECT_EQ(QString(c.text).toDouble(), c.value);
        }
    }
    // Widened to double, 0.1f is about 0.10000000149, so the shortest text has to be found at
    // float precision. Likewise 3e10f is stored as 30000001024, yet 30000000000 is enough to read
    // the same float back.
    EXPECT_EQ(CsvText::exactNumber(0.1f), "0.1");
    EXPECT_EQ(CsvText::exactNumber(12.25f), "12.25");
    EXPECT_EQ(CsvText::exactNumber(3e10f), "30000000000");
    const float odd = 1.0f / 3.0f;
    EXPECT_EQ(CsvText::exactNumber(odd).toFloat(), odd);
}
