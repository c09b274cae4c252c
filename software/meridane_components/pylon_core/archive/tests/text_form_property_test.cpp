// Random values of every kind the text writer has, drawn from a seed: each reads back as it
// was written, and the same value with a word of its own before its closing tag is refused,
// naming its field, where no value after it was read. Known seeds run as rows;
// KEL_TEXT_SEED runs a fresh one (the seed is printed).
#include "pylon_core/archive/text_form.h"
#include "pylon_core/archive/text_stream.h"

#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace Archive;

namespace {

// With 22 kinds drawn at equal odds, 120 values give each kind about five or six turns per seed.
constexpr int ValuesPerSeed = 120;
// An upper bound on the refusals checked: a draw that lands on a string, a date or an empty
// element is passed over and not replaced by another.
constexpr int SpoiledPerSeed = 40;

// One value: how to write it, how to read it back and say whether it came back the same.
struct Item {
    // Filled in by randomItems once the item is made, which is why write and readBack take the key
    // as an argument instead of capturing it.
    QString key;
    const char *kind;
    std::function<void(TextOutStream &, const QString &)> write;
    // Empty when the value read back equals the one written, else what came back.
    std::function<std::string(TextInStream &, const QString &)> readBack;
    // Its text is one run without white space, so a word after it is no part of it.
    bool oneRun = true;
};

// Integers compare by value, floating-point numbers by their bytes. Two not-a-numbers count as the
// same whatever their bits; they are sorted out first because their bytes may differ.
template <typename T>
bool sameNumber(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b);
        return std::memcmp(&a, &b, sizeof a) == 0; // -0 is not 0
    } else {
        return a == b;
    }
}

// Text for the failure message. The branches are chosen at compile time, so a branch may call
// members that other types lack. Their order matters: bool has to come before the one-byte test,
// which would print it as a number, and the one-byte integers before the last branch, which takes
// the wider numbers.
template <typename T>
std::string shown(const T &value)
{
    if constexpr (std::is_same_v<T, QString>)
        return value.toStdString();
    else if constexpr (std::is_same_v<T, QByteArray>)
        return value.toHex().toStdString();
    else if constexpr (std::is_same_v<T, QUuid>)
        return value.toString().toStdString();
    else if constexpr (std::is_same_v<T, QTime> || std::is_same_v<T, QDate> || std::is_same_v<T, QDateTime>)
        return value.toString(Qt::ISODate).toStdString();
    else if constexpr (std::is_same_v<T, QSize>)
        return std::to_string(value.width()) + "x" + std::to_string(value.height());
    else if constexpr (std::is_same_v<T, QSizeF>)
        return TextForm::numberText(value.width()).toStdString() + "x" + TextForm::numberText(value.height()).toStdString();
    else if constexpr (std::is_same_v<T, QPoint>)
        return std::to_string(value.x()) + "," + std::to_string(value.y());
    else if constexpr (std::is_same_v<T, QPointF>)
        return TextForm::numberText(value.x()).toStdString() + "," + TextForm::numberText(value.y()).toStdString();
    else if constexpr (std::is_same_v<T, QRect>)
        return std::to_string(value.left()) + "," + std::to_string(value.top()) + " to " + std::to_string(value.right())
             + "," + std::to_string(value.bottom());
    else if constexpr (std::is_same_v<T, RGBColour>)
        return std::to_string(value.red()) + "," + std::to_string(value.green()) + "," + std::to_string(value.blue());
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "yes" : "no";
    else if constexpr (sizeof(T) == 1)
        return std::to_string(int(value));
    else
        return TextForm::numberText(value).toStdString();
}

// Wraps a value of type T so that items of different types fit in one vector. The value is
// captured by copy in both functions, because the item outlives the argument. The caller chooses
// what counts as the same through same, and the key is still empty on return.
template <typename T, typename Same>
Item item(const char *kind, T value, Same same, bool oneRun = true)
{
    Item made;
    made.kind = kind;
    made.oneRun = oneRun;
    made.write = [value](TextOutStream &out, const QString &key) { out.write(value, key); };
    made.readBack = [value, same](TextInStream &in, const QString &key) {
        T back{};
        in.read(back, key);
        return same(back, value) ? std::string() : "wrote " + shown(value) + ", read " + shown(back);
    };
    return made;
}

// For single numbers, where plain == would refuse a not-a-number that came back correctly and
// accept 0 for -0.
template <typename T>
Item numberItem(const char *kind, T value)
{
    return item(kind, value, [](T a, T b) { return sameNumber(a, b); });
}

class Draw
{
public:
    explicit Draw(uint32_t seed) : m_random(seed) {}

    // The generator gives 32 bits a call, so two calls fill the upper and lower halves.
    uint64_t bits() { return (uint64_t(m_random()) << 32) | m_random(); }
    // A number from 0 to limit - 1. The limit must be above zero, as it is the divisor.
    int below(int limit) { return int(m_random() % uint32_t(limit)); }
    // True about once in inEvery calls, so chance(2) is the toss of a coin.
    bool chance(int inEvery) { return below(inEvery) == 0; }

    template <typename T>
    T integer()
    {
        // One draw in six gives the smallest value, one the largest and one a small number; the
        // other three give any bits. Limits are where a wrong range check shows, and evenly spread
        // bits would hardly ever hit them in a wide type.
        switch (below(6)) {
        case 0:
            return std::numeric_limits<T>::min();
        case 1:
            return std::numeric_limits<T>::max();
        case 2:
            // From -10 to 10. In an unsigned type the negative ones wrap to the top of the range:
            // a draw of 7 gives -3, which as a uint8_t is 253.
            return T(below(21) - 10);
        default:
            return T(bits());
        }
    }

    template <typename T>
    T floating()
    {
        using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        // One draw in six takes a special value and one a short decimal; the remaining four take
        // arbitrary bits.
        switch (below(6)) {
        case 0: {
            const T special[] = {T(0), -T(0), std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                                 std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::max(),
                                 std::numeric_limits<T>::lowest(), std::numeric_limits<T>::min(),
                                 std::numeric_limits<T>::denorm_min(), std::numeric_limits<T>::epsilon()};
            return special[below(int(std::size(special)))];
        }
        case 1:
            // From -100 to 100 in steps of a hundredth: a draw of 10314 gives 314 / 100, or 3.14.
            return T(below(20001) - 10000) / T(100);
        default: {
            // Any bit pattern: tiny, huge, subnormal, not-a-number.
            const Bits raw = Bits(bits());
            T value;
            std::memcpy(&value, &raw, sizeof value);
            return value;
        }
        }
    }

    // Up to eleven pieces joined without a separator, so that escapes, bare ampersands, tags and
    // white space meet in unplanned ways. The string may also be empty or nothing but white space.
    QString text()
    {
        static const QString pieces[] = {"a", "Z", "7", " ", "  ", "\t", "\n", "<", ">", "&", "&amp", "&lt", "\"",
                                         "'", ",", ".", "-", "1e5", "</string>", "\xc3\xbc", "\xe2\x82\xac", "\xe6\xbc\xa2"};
        QString made;
        const int count = below(12);
        for (int i = 0; i < count; ++i)
            made += pieces[below(int(std::size(pieces)))];
        return made;
    }

    // From 0 to 23 bytes of any value, zero bytes included, since the cast keeps the low eight
    // bits of each draw.
    QByteArray bytes()
    {
        QByteArray made;
        const int count = below(24);
        for (int i = 0; i < count; ++i)
            made.append(char(m_random()));
        return made;
    }

    // A word as an editor or a careless hand may leave after a value.
    QString word()
    {
        // Digits, signs, the point, the comma and e are among the letters, so a word can look like
        // a number or part of one, such as "1e5". Those are the words a lenient number reader
        // would be likeliest to swallow.
        static const char letters[] = "abcxyzXYZ0123456789.,+-e";
        QString made;
        const int count = 1 + below(6);
        // sizeof counts the terminating null of the array, and the - 1 keeps it out of the draw.
        for (int i = 0; i < count; ++i)
            made += QLatin1Char(letters[below(int(sizeof letters) - 1)]);
        return made;
    }

    // Never empty, so a word placed after it is truly apart from the value before. The last choice
    // puts the word on a line of its own.
    QString space()
    {
        static const char *const spaces[] = {" ", "\t", "  ", " \t", "\n        "};
        return QLatin1String(spaces[below(int(std::size(spaces)))]);
    }

private:
    // Every draw comes from this one sequence. Adding, removing or moving a draw changes all
    // values after it, so a seed repeats a run only while the drawing code stays the same.
    std::mt19937 m_random;
};

// The limit given to below must match the number of cases: the default branch stands for the last
// draw, 21, and would silently take any draws beyond it.
Item randomItem(Draw &draw)
{
    const auto equal = [](const auto &a, const auto &b) { return a == b; };
    switch (draw.below(22)) {
    case 0:
        return numberItem("uint8", draw.integer<uint8_t>());
    case 1:
        return numberItem("int8", draw.integer<int8_t>());
    case 2:
        return numberItem("uint16", draw.integer<uint16_t>());
    case 3:
        return numberItem("int16", draw.integer<int16_t>());
    case 4:
        return numberItem("uint32", draw.integer<uint32_t>());
    case 5:
        return numberItem("int32", draw.integer<int32_t>());
    case 6:
        return numberItem("uint64", draw.integer<uint64_t>());
    case 7:
        return numberItem("int64", draw.integer<int64_t>());
    case 8:
        return numberItem("float", draw.floating<float>());
    case 9:
        return numberItem("double", draw.floating<double>());
    case 10:
        return item("yes/no", draw.chance(2), equal);
    case 11:
        return item("size", QSize(draw.integer<int32_t>(), draw.integer<int32_t>()), equal);
    case 12:
        return item("point", QPoint(draw.integer<int32_t>(), draw.integer<int32_t>()), equal);
    case 13: {
        const QSizeF size(draw.floating<double>(), draw.floating<double>());
        // Compared side by side because QSizeF's own == allows a small difference, while the test
        // wants each side back exactly, not-a-numbers included.
        return item("size with fractions", size, [](const QSizeF &a, const QSizeF &b) {
            return sameNumber(a.width(), b.width()) && sameNumber(a.height(), b.height());
        });
    }
    case 14: {
        const QPointF point(draw.floating<double>(), draw.floating<double>());
        return item("point with fractions", point, [](const QPointF &a, const QPointF &b) {
            return sameNumber(a.x(), b.x()) && sameNumber(a.y(), b.y());
        });
    }
    case 15:
        // Only three parts are drawn because the text holds only three; a fourth one drawn here
        // would not come back.
        return item("colour", RGBColour(uint8_t(draw.bits()), uint8_t(draw.bits()), uint8_t(draw.bits())), equal);
    case 16: {
        // A corner anywhere and a size whose far edges stay within an int, as every QRect's do.
        const int32_t left = draw.integer<int32_t>(), top = draw.integer<int32_t>();
        // QRect keeps its far edge as from + side - 1, so the largest side that fits is max - from
        // + 1, reckoned in 64 bits. From 2147483647 that is 1; from -10 it is 2147483658, which is
        // cut to the largest int. Half of the sides are held to 1000 or less, so that ordinary
        // areas occur too.
        const auto side = [&draw](int32_t from) {
            const int64_t room = std::min<int64_t>(int64_t(std::numeric_limits<int32_t>::max()) - from + 1,
                                                   std::numeric_limits<int32_t>::max());
            const int64_t most = draw.chance(2) ? std::min<int64_t>(room, 1000) : room;
            return int32_t(draw.bits() % uint64_t(most + 1));
        };
        return item("area", QRect(left, top, side(left), side(top)), equal);
    }
    case 17:
        // Not one run: white space belongs to a string, so an added word would be read as part of
        // the value.
        return item("string", draw.text(), equal, false);
    case 18:
        // One run even when the bytes hold spaces, because those are written percent-coded, a
        // space as %20.
        return item("bytes", draw.bytes(), equal);
    case 19: {
        const uint64_t high = draw.bits(), low = draw.bits();
        // The 128 drawn bits are dealt out from the top down: 32, 16 and 16 from high, then the
        // eight bytes of low.
        return item("identifier",
                    QUuid(uint(high >> 32), ushort(high >> 16), ushort(high), uchar(low >> 56), uchar(low >> 48),
                          uchar(low >> 40), uchar(low >> 32), uchar(low >> 24), uchar(low >> 16), uchar(low >> 8),
                          uchar(low)),
                    equal);
    }
    case 20:
        return item("time", QTime(draw.below(24), draw.below(60), draw.below(60)), equal);
    default:
        // Days stop at 28 so that the date exists in every month. The written form has spaces
        // between its words, hence not one run.
        return item("date", QDate(1900 + draw.below(300), 1 + draw.below(12), 1 + draw.below(28)), equal, false);
    }
}

// The running number makes each key unique, so a refusal that names a field points to exactly one
// item.
std::vector<Item> randomItems(Draw &draw)
{
    std::vector<Item> items;
    for (int i = 0; i < ValuesPerSeed; ++i) {
        items.push_back(randomItem(draw));
        items.back().key = QStringLiteral("f%1").arg(i);
    }
    return items;
}

QString writeAll(const std::vector<Item> &items)
{
    TextOutStream out(280);
    out.openInMemory();
    for (const Item &each : items)
        each.write(out, each.key);
    out.close();
    return out.text();
}

// Where the item's closing tag starts: the last "</" of its element, which is the first
// element opened after the one before it.
int closingTagOf(const QString &text, const Item &each)
{
    // The quote and bracket after the key keep f1 from matching f10.
    const int opened = text.indexOf(QStringLiteral(" name=\"%1\">").arg(each.key));
    // Items open at an indent of exactly four spaces. Inner elements of an area stand at eight, so
    // their fifth character is a space and they do not match.
    const int nextLine = text.indexOf(QStringLiteral("\n    <"), opened);
    // The last item has no next one. Starting one character before the stream's own closing tag
    // keeps the search below from finding that tag instead of the item's.
    const int end = nextLine < 0 ? text.lastIndexOf(QStringLiteral("</ArchiveStream>")) - 1 : nextLine;
    return text.lastIndexOf(QStringLiteral("</"), end);
}

// An unset or empty variable gives a random seed. Text that is not a whole number gives 0, as
// toUInt does on failure.
uint32_t freshSeed()
{
    const QByteArray given = qgetenv("KEL_TEXT_SEED");
    return given.isEmpty() ? std::random_device()() : given.toUInt();
}

void checkSeed(uint32_t seed)
{
    // Printed and flushed before anything is drawn, so the seed is known even if the run crashes.
    std::cout << "text form seed " << seed << " (KEL_TEXT_SEED repeats it)" << std::endl;
    Draw draw(seed);
    const std::vector<Item> items = randomItems(draw);
    const QString text = writeAll(items);

    {
        TextInStream in;
        in.openText(text, 280);
        // The reader moves forward through the text, so items are read in the order they were
        // written.
        for (const Item &each : items) {
            std::string wrong;
            try {
                wrong = each.readBack(in, each.key);
            } catch (const std::exception &e) {
                wrong = std::string("refused: ") + e.what();
            }
            // Ends checkSeed at the first wrong value: the reader may now stand in the wrong
            // place, and the spoiled texts below would prove nothing.
            ASSERT_EQ(wrong, "") << each.kind << " " << each.key.toStdString();
        }
        EXPECT_EQ(in.charactersAfterClose(), 0);
    }

    for (int n = 0; n < SpoiledPerSeed; ++n) {
        // A reference into items, not a copy, because the loop below recognises the spoiled item
        // by its address.
        const Item &spoiled = items[size_t(draw.below(int(items.size())))];
        // A word in an empty element is no second word: it is the value.
        const int closing = closingTagOf(text, spoiled);
        // An empty byte array has the bracket of its opening tag right before its closing tag. An
        // area has a line break there, so it is kept, and the word lands after its last inner
        // element.
        if (!spoiled.oneRun || text.at(closing - 1) == QLatin1Char('>'))
            continue;
        const QString word = draw.space() + draw.word() + (draw.chance(2) ? draw.space() : QString());
        QString changed = text;
        changed.insert(closing, word);
        SCOPED_TRACE(std::string(spoiled.kind) + " " + spoiled.key.toStdString() + " followed by \""
                     + word.toStdString() + "\"");
        std::string refusal;
        TextInStream in;
        in.openText(changed, 280);
        for (const Item &each : items) {
            try {
                // The returned text is ignored: the first pass has already compared the values,
                // and here only a refusal counts.
                each.readBack(in, each.key);
            } catch (const std::exception &e) {
                refusal = e.what();
                // Where it breaks: at the spoiled value, not before it or after.
                EXPECT_EQ(each.key, spoiled.key) << refusal;
                break;
            }
            // Nothing after the spoiled value is read. If it was accepted, refusal is still empty
            // and the check below fails.
            if (&each == &spoiled)
                break;
        }
        // The quotes belong to the search, so a message about "f10" does not pass for f1.
        EXPECT_NE(refusal.find("\"" + spoiled.key.toStdString() + "\""), std::string::npos)
            << "refusal: \"" << refusal << "\"";
    }
}

class TextFormProperty : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TextFormProperty, ValuesReadBackAndAWordAfterOneIsRefusedByName)
{
    checkSeed(GetParam());
}

INSTANTIATE_TEST_SUITE_P(KnownSeeds, TextFormProperty, ::testing::Values(1u, 2u, 3u, 20261218u));

// Kept apart from the known seeds, so that a failure here tells at once that a new seed found it.
TEST(TextFormFreshSeed, ValuesReadBackAndAWordAfterOneIsRefusedByName)
{
    checkSeed(freshSeed());
}

} // namespace
