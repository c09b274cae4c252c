/*
 * Checks the binary form of the archive streams, both as files and over memory buffers. The file
 * tests pin the header bytes, the digest, the open errors and the rule that a target is replaced
 * only by a finished write. The buffer tests attach a QBuffer with setDevice, which involves no
 * header, and compare raw bytes or read them back. Several feed hand-made hex input to show that
 * bad tags, flags and lengths are refused with exact messages.
 */
#include "pylon_core/archive/binary_stream.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QPointF>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstring>

using namespace Archive;

namespace {

// Each test gets its own temporary directory, removed with the fixture, so the shared default file
// name cannot clash between tests.
class BinaryFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char *name = "show.t6show") const { return dir.filePath(name); }

    void writeBytes(const QByteArray &bytes, const char *name = "show.t6show") const
    {
        // The file closes when the helper returns, so its bytes are written out before a stream
        // opens it. A failed ASSERT leaves only this helper, not the calling test.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray readBytes(const char *name = "show.t6show") const
    {
        QFile file(path(name));
        // A file that cannot be opened gives an empty array, which then fails the caller's
        // comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(BinaryFile, HeaderWithoutCallerDataHasNullLengthAndVersion)
{
    {
        BinaryOutStream out(280);
        out.open(path());
        out.close();
    }
    // Eight fixed bytes, then ffffffff as the length that stands for no caller data, then the
    // version in two big-endian bytes: 0x0118 is 280.
    EXPECT_EQ(readBytes().toHex(), QByteArray("5c5cff335c5c3301ffffffff0118"));
}

// The digest a save keeps is that of the file it put in place, single bytes (flags, small
// numbers) included: it tells the show's own bytes, copied back by a sync tool or on a stick put
// back, from another program's. Once, every byte of a flag was missing from it.
TEST_F(BinaryFile, TheDigestIsThatOfTheFileWritten)
{
    BinaryOutStream out(280);
    out.open(path());
    out.write(true, QStringLiteral("flag"));
    out.write(int8_t(-3), QStringLiteral("small"));
    out.write(uint8_t(200), QStringLiteral("byte"));
    out.write(QStringLiteral("name"), QStringLiteral("text"));
    out.write(false, QStringLiteral("last"));
    out.close();
    // Compared after close(), when the finished file is in place under its final name.
    EXPECT_EQ(out.digest().toHex().toStdString(),
              QCryptographicHash::hash(readBytes(), QCryptographicHash::Sha256).toHex().toStdString());
}

TEST_F(BinaryFile, CallerDataComesBackAndOldMagicReadsEmpty)
{
    // The explicit length keeps the part after the embedded zero byte; without it the array would
    // end at "abc".
    const QByteArray data("abc\0def", 7);
    {
        BinaryOutStream out(280);
        out.open(path(), &data);
        out.close();
    }
    BinaryInStream in;
    QByteArray back;
    in.open(path(), 280, &back);
    EXPECT_EQ(back, data);
    EXPECT_EQ(in.getVersion(), 280);

    // The older header ends its fixed bytes in ff instead of 01 and has no length field, so the
    // version follows directly: 0x0117 is 279.
    writeBytes(QByteArray::fromHex("5c5cff335c5c33ff0117"), "old.t6show");
    BinaryInStream old;
    // Starts non-empty to show that open() clears the caller's array when the file carries no
    // data.
    QByteArray oldData("stale");
    old.open(path("old.t6show"), 280, &oldData);
    EXPECT_TRUE(oldData.isEmpty());
    EXPECT_EQ(old.getVersion(), 279);
}

TEST_F(BinaryFile, OpenFailuresCarryTheirTexts)
{
    // Returns the error text, or "opened" when open() wrongly succeeds, so that either outcome can
    // be compared.
    auto openMessage = [&](const char *name) -> std::string {
        try {
            BinaryInStream in;
            in.open(path(name), 280);
        } catch (const std::exception &e) {
            return e.what();
        }
        return "opened";
    };
    EXPECT_EQ(openMessage("missing.t6show"), "Unable to open file, file doesn't exist");
    // A good header except for the eighth byte, which is 02 and not 01.
    writeBytes(QByteArray::fromHex("5c5cff335c5c3302ffffffff0118"), "magic.t6show");
    EXPECT_EQ(openMessage("magic.t6show"), "Error file not in valid format");
    // A caller-data length far beyond the file.
    writeBytes(QByteArray::fromHex("5c5cff335c5c33017fffffff0118"), "huge.t6show");
    EXPECT_EQ(openMessage("huge.t6show"), "Error reading from file");
}

TEST_F(BinaryFile, TooNewVersionCarriesBothNumbers)
{
    // 0x0119 is 281, one more than the 280 this reader is told to support.
    writeBytes(QByteArray::fromHex("5c5cff335c5c3301ffffffff0119"));
    try {
        BinaryInStream in;
        in.open(path(), 280);
        FAIL() << "opened a too-new file";
    } catch (const version_exception &e) {
        EXPECT_STREQ(e.what(), "File version too new");
        EXPECT_EQ(e.supportedVersion(), 280);
        EXPECT_EQ(e.fileVersion(), 281);
    }
    BinaryInStream in;
    // The limit is inclusive: the same file opens once the supported version equals its own.
    EXPECT_NO_THROW(in.open(path(), 281));
}

TEST_F(BinaryFile, UnfinishedWriteLeavesTheTargetUntouched)
{
    writeBytes("previous good content");
    {
        BinaryOutStream out(280);
        out.open(path());
        out.write(int32_t(7), "x");
        // destroyed without close(), as when a save throws half way
    }
    EXPECT_EQ(readBytes(), QByteArray("previous good content"));
    // A single entry means the abandoned write left no extra file beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// Runs the given writes against a memory buffer and returns just the bytes they produced, with no
// file header in front. The buffer is declared before the stream, so it is still alive when the
// stream is destroyed.
QByteArray writeToBuffer(const std::function<void(BinaryOutStream &)> &calls)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    BinaryOutStream out(280);
    out.setDevice(&buffer);
    calls(out);
    return buffer.data();
}

TEST(BinaryStream, ColourKeepsItsFourBytesInOrder)
{
    const QByteArray bytes = writeToBuffer([](BinaryOutStream &out) {
        out.write(RGBColour(10, 20, 30, 255), "c");
    });
    EXPECT_EQ(bytes.toHex(), QByteArray("0a141eff"));
    QBuffer buffer;
    // The last byte, 0x28, is 40 and must come back as such, not as the default 255.
    buffer.setData(QByteArray::fromHex("0a141e28"));
    buffer.open(QIODevice::ReadOnly);
    BinaryInStream in;
    in.setDevice(&buffer);
    RGBColour colour;
    in.read(colour, "c");
    EXPECT_EQ(colour, RGBColour(10, 20, 30, 40));
}

// A point's size depends on what the stream handled before it: two 4-byte floats after a float,
// two 8-byte doubles after a double or at the start. The order of writes is therefore part of the
// format.
struct PrecisionCase {
    const char *name;
    int before; // 0 nothing, 1 a float, 2 a double
    int pointBytes;
};

class PointPrecision : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(PointPrecision, FollowsTheLastFloatingValue)
{
    const PrecisionCase &c = GetParam();
    // Bytes taken by the value before the point, subtracted below so that only the point is
    // measured.
    int prefix = 0;
    const QByteArray bytes = writeToBuffer([&](BinaryOutStream &out) {
        if (c.before == 1) {
            out.write(1.5f, "f");
            prefix = 4;
        } else if (c.before == 2) {
            out.write(1.5, "d");
            prefix = 8;
        }
        out.write(QPointF(0.25, -2.5), "p");
    });
    EXPECT_EQ(bytes.size() - prefix, c.pointBytes);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    BinaryInStream in;
    in.setDevice(&buffer);
    float f = 0;
    double d = 0;
    // The reader must take the same leading value as the writer did, as this both skips its bytes
    // and sets the precision with which the point is read.
    if (c.before == 1)
        in.read(f, "f");
    if (c.before == 2)
        in.read(d, "d");
    QPointF point;
    in.read(point, "p");
    // 0.25 and -2.5 are exact in a float as well, so the comparison holds at either precision.
    EXPECT_EQ(point, QPointF(0.25, -2.5));
}

INSTANTIATE_TEST_SUITE_P(BinaryStream, PointPrecision, ::testing::Values(
    PrecisionCase{"AtStart", 0, 16}, PrecisionCase{"AfterFloat", 1, 8},
    PrecisionCase{"AfterDouble", 2, 16}),
    [](const ::testing::TestParamInfo<PrecisionCase> &info) { return std::string(info.param.name); });

TEST(BinaryStream, TagMismatchNamesTheExpectedType)
{
    QBuffer buffer;
    // A tag is a two-byte code; this one is 6, a vector.
    buffer.setData(QByteArray::fromHex("0006"));
    buffer.open(QIODevice::ReadOnly);
    BinaryInStream in;
    in.setDevice(&buffer);
    EXPECT_EQ(in.peekTag(), 6);
    try {
        // The peek consumed nothing, so beginTag still meets code 6 where it wants 8. The message
        // names the wanted type, not the one found.
        in.beginTag(TypeCode::Map, "m");
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Tag mismatch when trying to read opening tag map");
    }
}

// A yes/no byte is 0 or 1, as every save writes it: any other byte is refused naming the field
// (or, without a name, its byte), where once it read as "yes" and the text form read "no".
TEST(BinaryStream, YesNoBytesOtherThanZeroOrOneAreRefused)
{
    const struct {
        const char *bytes;
        const char *key;
        bool value;
        const char *refusal; // empty: read
    } cases[] = {
        {"00", "flag", false, ""},
        {"01", "flag", true, ""},
        {"02", "flag", false, "The field \"flag\" holds 2, which is not 0 or 1."},
        {"ff", "locked", false, "The field \"locked\" holds 255, which is not 0 or 1."},
        {"0102", "", false, "Error reading from file at byte 1: it holds 2, which is not 0 or 1."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        QBuffer buffer;
        buffer.setData(QByteArray::fromHex(c.bytes));
        buffer.open(QIODevice::ReadOnly);
        BinaryInStream in;
        in.setDevice(&buffer);
        // Starts as the opposite of the expected value, so a read that stores nothing is noticed.
        bool value = !c.value;
        std::string refusal;
        try {
            // More than two hex digits means more than one byte. For "0102" this reads the valid
            // 01 first, so that the refusal of 02 must report byte 1, counted from 0.
            if (std::strlen(c.bytes) > 2)
                in.read(value, QString());
            in.read(value, QString::fromLatin1(c.key));
        } catch (const std::runtime_error &e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal);
        // The value is checked only for accepted bytes; after a refusal nothing is asserted about
        // it.
        if (!*c.refusal)
            EXPECT_EQ(value, c.value);
    }
}

TEST(BinaryStream, MemoryBufferNeverFailsStatusAndStaysOpen)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    {
        BinaryInStream in(InStream::NewestVersion);
        in.setDevice(&buffer);
        EXPECT_EQ(in.getVersion(), 0xFFFF);
        int32_t value = 0;
        // The buffer is empty, so this read runs past the end, yet checkStatus must not throw for
        // a stream over a caller's device.
        in.read(value, "past the end");
        EXPECT_NO_THROW(in.checkStatus());
        BinaryOutStream out(280);
        out.setDevice(&buffer);
        EXPECT_NO_THROW(out.checkStatus());
    }
    // Both streams are destroyed by now; they must not close a device that was handed to them.
    EXPECT_TRUE(buffer.isOpen());
}

// Input bytes in hex and the one read that must refuse them.
struct BoundCase {
    const char *name;
    const char *hex;
    std::function<void(BinaryInStream &)> read;
};

class HugeCounts : public ::testing::TestWithParam<BoundCase> {};

// Lengths and counts claim more than the input holds: refused before anything is
// sized from them (the address sanitizer stage would flag a huge allocation).
TEST_P(HugeCounts, AreRefusedBeforeAllocating)
{
    QBuffer buffer;
    buffer.setData(QByteArray::fromHex(GetParam().hex));
    buffer.open(QIODevice::ReadOnly);
    BinaryInStream in;
    in.setDevice(&buffer);
    try {
        GetParam().read(in);
        FAIL() << "accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Error reading from file");
    }
}

// Each input claims more than follows it. "String" announces 0x7ffffffe bytes with 2 present,
// "OddString" 3 bytes with 2 present, and "Bytes" 0xfffffff0 with none. The variant cases start
// with a four-byte type number and a null flag, so their oversized count sits after the fifth
// byte.
INSTANTIATE_TEST_SUITE_P(BinaryStream, HugeCounts, ::testing::Values(
    BoundCase{"String", "7ffffffe0041", [](BinaryInStream &in) { QString s; in.read(s, "s"); }},
    BoundCase{"OddString", "000000030041", [](BinaryInStream &in) { QString s; in.read(s, "s"); }},
    BoundCase{"Bytes", "fffffff0", [](BinaryInStream &in) { QByteArray b; in.read(b, "b"); }},
    BoundCase{"StringList", "7fffffff00000000", [](BinaryInStream &in) { QStringList l; in.read(l, "l"); }},
    BoundCase{"VariantList", "00000009007fffffff", [](BinaryInStream &in) { QVariant v; in.read(v, "v"); }},
    BoundCase{"VariantMap", "00000008007fffffff", [](BinaryInStream &in) { QVariant v; in.read(v, "v"); }},
    BoundCase{"BitArray", "0000000d007fffffff", [](BinaryInStream &in) { QVariant v; in.read(v, "v"); }}),
    [](const ::testing::TestParamInfo<BoundCase> &info) { return std::string(info.param.name); });

TEST(BinaryStream, VariantsOfNestedListsRoundTrip)
{
    // Mixes an int, a string, a double, a string list and an invalid variant, so that nested
    // values of different types must each restore their own type.
    QVariantMap map;
    map.insert("list", QVariantList{1, QString("two"), 3.5, QStringList{"a", "b"}});
    map.insert("n", QVariant());
    const QByteArray bytes = writeToBuffer([&](BinaryOutStream &out) { out.write(QVariant(map), "v"); });
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    BinaryInStream in;
    in.setDevice(&buffer);
    QVariant back;
    in.read(back, "v");
    EXPECT_EQ(back, QVariant(map));
    // Ending exactly at the last byte shows that the reader consumed all that the writer produced.
    EXPECT_EQ(buffer.pos(), bytes.size());
}

} // namespace
