/*
 * Checks that what goes into an archive stream comes out equal, in the binary and the text form
 * alike. The StreamForms tests run once per form, and a MemoryRoundTrip keeps the written bytes
 * between the writing and the reading callback. Beyond plain values they cover containers, object
 * references that go through the class registry, and element counts that the input cannot back up.
 * The last tests cover the user data entries of an input stream and the exact bytes of a packed
 * bitvector.
 */
#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/object_base.h"
#include "pylon_core/archive/stream_containers.h"
#include "stream_test_support.h"

#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <QTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Archive;
using namespace ArchiveTest;

namespace {

// Every value type the streams carry, with values at the edges of their ranges.
struct AllValues {
    // Neither 0.1 nor the thirds further down have an exact binary value, so the text form has to
    // print enough digits to get them back.
    QSizeF sizeF{0.1, 1e300};
    QSize size{-4, 7};
    QRect rect{1, 2, 3, 4};
    QTime time{23, 59, 58};
    QDate date{2026, 2, 28};
    QDateTime dateTime{QDate(1999, 12, 31), QTime(1, 2, 3)};
    // Random for each object, so two AllValues start out with different ids.
    QUuid uuid{QUuid::createUuid()};
    // The literal has nine characters, and the length of 10 takes in its closing zero byte. The
    // array thus holds a zero, a byte above 127, a line break and markup characters.
    QByteArray bytes{"a b\n<c>%\xff", 10};
    QPointF pointF{-0.1, 2.0 / 3.0};
    QPoint point{-1, 2147483647};
    RGBColour colour{1, 2, 3, 255};
    // Spaces at both ends, a line break, quotes and markup characters: the text form must escape
    // or keep each of them, and must not trim.
    QString text{QString::fromUtf8("  L\xc3\xa9 <&>'\" \n end ")};
    bool flag = true;
    double real = 3.14159265358979;
    float single = 1.0f / 3.0f;
    uint8_t u8 = 200;
    uint16_t u16 = 65535;
    uint32_t u32 = 4294967295u;
    uint64_t u64 = std::numeric_limits<uint64_t>::max();
    int8_t i8 = -5;
    int16_t i16 = -32768;
    int32_t i32 = std::numeric_limits<int32_t>::min();
    int64_t i64 = std::numeric_limits<int64_t>::min();

    // read must take the same fields in the same order and with the same types, because the binary
    // form stores no keys to match them by. A new field goes into write, read and expectSame.
    void write(OutStream &out) const
    {
        out.write(sizeF, "sizeF");
        out.write(size, "size");
        out.write(rect, "rect");
        out.write(time, "time");
        out.write(date, "date");
        out.write(dateTime, "dateTime");
        out.write(uuid, "uuid");
        out.write(bytes, "bytes");
        out.write(pointF, "pointF");
        out.write(point, "point");
        out.write(colour, "colour");
        out.write(text, "text");
        out.write(flag, "flag");
        out.write(real, "real");
        out.write(single, "single");
        out.write(u8, "u8");
        out.write(u16, "u16");
        out.write(u32, "u32");
        out.write(u64, "u64");
        out.write(i8, "i8");
        out.write(i16, "i16");
        out.write(i32, "i32");
        out.write(i64, "i64");
    }

    void read(InStream &in)
    {
        in.read(sizeF, "sizeF");
        in.read(size, "size");
        in.read(rect, "rect");
        in.read(time, "time");
        in.read(date, "date");
        in.read(dateTime, "dateTime");
        in.read(uuid, "uuid");
        in.read(bytes, "bytes");
        in.read(pointF, "pointF");
        in.read(point, "point");
        in.read(colour, "colour");
        in.read(text, "text");
        in.read(flag, "flag");
        in.read(real, "real");
        in.read(single, "single");
        in.read(u8, "u8");
        in.read(u16, "u16");
        in.read(u32, "u32");
        in.read(u64, "u64");
        in.read(i8, "i8");
        in.read(i16, "i16");
        in.read(i32, "i32");
        in.read(i64, "i64");
    }
};

// Uses EXPECT throughout, so one run reports every field that differs. real and single are
// compared exactly, while Qt's == for QSizeF and QPointF allows a tiny difference.
void expectSame(const AllValues &a, const AllValues &b)
{
    EXPECT_EQ(a.sizeF, b.sizeF);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.rect, b.rect);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.dateTime, b.dateTime);
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.pointF, b.pointF);
    EXPECT_EQ(a.point, b.point);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.real, b.real);
    EXPECT_EQ(a.single, b.single);
    EXPECT_EQ(a.u8, b.u8);
    EXPECT_EQ(a.u16, b.u16);
    EXPECT_EQ(a.u32, b.u32);
    EXPECT_EQ(a.u64, b.u64);
    EXPECT_EQ(a.i8, b.i8);
    EXPECT_EQ(a.i16, b.i16);
    EXPECT_EQ(a.i32, b.i32);
    EXPECT_EQ(a.i64, b.i64);
}

// A small archive object holding a container of each kind.
struct Holder : ObjectBase {
    std::vector<int32_t> numbers;
    std::map<QString, std::pair<double, bool>> named;
    std::set<uint16_t> ids;
    std::list<QString> names;

    // Must be the number the class is registered under below, since readObject picks the class to
    // create by it.
    int32_t typeId() const override { return 9100; }
    void write(OutStream &out) const override
    {
        streamWrite(out, numbers, "numbers");
        streamWrite(out, named, "named");
        streamWrite(out, ids, "ids");
        streamWrite(out, names, "names");
    }
    void read(InStream &in) override
    {
        streamRead(in, numbers, "numbers");
        streamRead(in, named, "named");
        streamRead(in, ids, "ids");
        streamRead(in, names, "names");
    }
};

// Registers the class before main runs. The test asserts the result first, because without it
// readObject could not create a Holder.
const bool holderRegistered = ArchiveRegistry::addClass<Holder>(9100, "TestHolder");

class StreamForms : public ::testing::TestWithParam<Form> {};

TEST_P(StreamForms, EveryValueTypeRoundTrips)
{
    MemoryRoundTrip trip(GetParam());
    const AllValues written;
    trip.write([&](OutStream &out) { written.write(out); });
    AllValues back;
    // A new AllValues already has the same defaults as the written one. These two are cleared so
    // that a read that does nothing would not pass.
    back.uuid = QUuid();
    back.real = 0;
    trip.read([&](InStream &in) { back.read(in); });
    expectSame(written, back);
}

TEST_P(StreamForms, ContainersAndObjectReferencesRoundTrip)
{
    ASSERT_TRUE(holderRegistered);
    MemoryRoundTrip trip(GetParam());
    Holder holder;
    holder.numbers = {5, -3};
    holder.named = {{"zeta", {1.25, true}}, {"alpha", {-0.5, false}}};
    // Given out of order, as are the map keys above. Both containers sort, so the stream sees 1,
    // 4, 9 and "alpha" before "zeta".
    holder.ids = {9, 1, 4};
    holder.names = {"one", ""};
    trip.write([&](OutStream &out) {
        writeObject(out, &holder);
        // A null object takes up a place in the stream and is read back as null, so the two reads
        // below must match these two writes.
        writeObject(out, nullptr);
    });
    std::unique_ptr<ObjectBase> object, none;
    trip.read([&](InStream &in) {
        object = readObject(in);
        none = readObject(in);
    });
    auto *back = dynamic_cast<Holder *>(object.get());
    // Stops here if the object came back as another class, before back is used.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->numbers, holder.numbers);
    EXPECT_EQ(back->named, holder.named);
    EXPECT_EQ(back->ids, holder.ids);
    EXPECT_EQ(back->names, holder.names);
    EXPECT_EQ(none, nullptr);
}

TEST_P(StreamForms, ContainerCountBeyondTheInputIsRefused)
{
    MemoryRoundTrip trip(GetParam());
    // Builds by hand what a vector looks like up to its count, and then gives no elements at all.
    trip.write([](OutStream &out) {
        out.beginTag(TypeCode::Vector, "v", true);
        out.write(uint32_t(0xFFFFFFF0u), "size");
        out.endTag(TypeCode::Vector);
    });
    std::vector<QString> values;
    try {
        trip.read([&](InStream &in) { streamRead(in, values, "v"); });
        // Reached only if the read did not throw, which would mean that the count had been taken
        // at its word.
        FAIL() << "accepted a count of " << values.size();
    } catch (const std::runtime_error &e) {
        // The text form says where, naming the element that holds the count.
        const std::string expected = GetParam() == Form::Binary
                                         ? "Error reading from file"
                                         : "Error reading from file at line 6: <uint32 name=\"size\">4294967280</uint32>: "
                                           "a count of 4294967280 is more than the rest of the file holds";
        EXPECT_EQ(e.what(), expected);
    }
}

// An element type that counts how many of it were made.
struct Counted {
    // Counts default construction only. Copies and moves go through the implicit constructors and
    // leave it alone.
    static inline int made = 0;
    Counted() { ++made; }
    uint32_t value = 0;
};

// Stands in the same namespace as Counted, where the container reader finds it by
// argument-dependent lookup. It expects a Pair tag, and the test below puts a string in that
// place.
void streamRead(InStream &in, Counted &counted, const QString &key)
{
    in.beginTag(TypeCode::Pair, key);
    in.read(counted.value, QStringLiteral("value"));
    in.endTag(TypeCode::Pair);
}

// A count the input could just hold, followed by bytes that are no element: the reader
// fails at the first element and must not have made all the others up front.
TEST_P(StreamForms, ElementsAreMadeOnlyAsTheyAreRead)
{
    constexpr uint32_t Count = 200000;
    MemoryRoundTrip trip(GetParam());
    trip.write([&](OutStream &out) {
        out.beginTag(TypeCode::Vector, "v", true);
        out.write(Count, "size");
        // The string has one character for each claimed element, so the count of 200000 is no more
        // than the rest of the input and passes the check that refuses the count in the test
        // above.
        out.write(QString(int(Count), QLatin1Char('x')), "padding");
        out.endTag(TypeCode::Vector);
    });
    // Vector and list are filled by different code, so each is tried. The trip keeps its bytes and
    // can be read twice.
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "vector");
        Counted::made = 0;
        std::vector<Counted> vector;
        std::list<Counted> linked;
        EXPECT_THROW(trip.read([&](InStream &in) {
                         if (list)
                             streamRead(in, linked, "v");
                         else
                             streamRead(in, vector, "v");
                     }),
                     std::runtime_error);
        // Leaves room for the element being read and one helper object. Making them all up front
        // would give 200000.
        EXPECT_LE(Counted::made, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Archive, StreamForms, ::testing::Values(Form::Binary, Form::Text),
                         [](const ::testing::TestParamInfo<Form> &info) { return formName(info.param); });

// Asking for an entry that was not set gives an invalid QVariant instead of failing. Setting entry
// 3 first leaves 0 to 2 present but invalid. No device is needed for this.
TEST(InStreamUserData, GrowsWithInvalidEntries)
{
    BinaryInStream in;
    EXPECT_FALSE(in.getUserData(5).isValid());
    in.setUserData(3, 42);
    EXPECT_FALSE(in.getUserData(0).isValid());
    EXPECT_FALSE(in.getUserData(2).isValid());
    EXPECT_EQ(in.getUserData(3).toInt(), 42);
    EXPECT_FALSE(in.getUserData(4).isValid());
}

} // namespace

#include "pylon_core/containers/bitvector.h"

namespace {

// setBits lists the set positions in ascending order, and bytes is what they pack to, without the
// header in front.
struct BitCase {
    const char *name;
    uint64_t size;
    std::vector<uint64_t> setBits;
    std::vector<uint8_t> bytes;
};

class BitvectorForm : public ::testing::TestWithParam<BitCase> {};

TEST_P(BitvectorForm, PacksLeastSignificantFirstAndRoundTrips)
{
    const BitCase &c = GetParam();
    Pylon::bitvector bits(c.size);
    for (uint64_t bit : c.setBits)
        bits.set(bit);
    MemoryRoundTrip trip(Form::Binary);
    const QByteArray bytes = trip.write([&](OutStream &out) { writeBitvector(out, bits, "b"); });
    QByteArray expected = QByteArray::fromHex("0018");
    // The bit count as eight hex digits, that is four bytes with the highest first. NineBits gives
    // 0018, 00000009, then 09 and 01: bits 0 and 3 make 1 + 8 = 9, and bit 8 is the lowest bit of
    // the second byte.
    expected += QByteArray::fromHex(QByteArray::number(qulonglong(c.size), 16).rightJustified(8, '0'));
    for (uint8_t byte : c.bytes)
        expected += char(byte);
    EXPECT_EQ(bytes.toHex(), expected.toHex());

    for (Form form : {Form::Binary, Form::Text}) {
        MemoryRoundTrip again(form);
        again.write([&](OutStream &out) { writeBitvector(out, bits, "b"); });
        // Starts with a size of 3, so the read must replace the old size and bits. The Empty case
        // would fail if it only added to them.
        Pylon::bitvector back(3, 1);
        again.read([&](InStream &in) { readBitvector(in, back, "b"); });
        EXPECT_EQ(back.size(), c.size);
        // Iterating over a bitvector yields the positions of its set bits, not one value per bit.
        EXPECT_EQ(std::vector<uint64_t>(back.begin(), back.end()), c.setBits);
    }
}

// Covers no bytes at all, a last byte that is partly used, and exactly eight bits, which must not
// add a second byte.
INSTANTIATE_TEST_SUITE_P(Archive, BitvectorForm, ::testing::Values(
    BitCase{"Empty", 0, {}, {}},
    BitCase{"NineBits", 9, {0, 3, 8}, {0x09, 0x01}},
    BitCase{"FullByte", 8, {0, 1, 2, 3, 4, 5, 6, 7}, {0xFF}}),
    [](const ::testing::TestParamInfo<BitCase> &info) { return std::string(info.param.name); });

} // namespace
