/*
 * Checks that SrecImage places S-record data into flash sectors and refuses damaged input. Records
 * are built as text by makeRecord, written to a temporary file by the fixture's load() and read
 * back into image, whose layout a test sets first with reset(). Sectors are looked up by their
 * last address, and their data pointer is null until a record lands in them. The last tests
 * compare the result with the binary output of srec_cat when that tool is installed.
 */
#include "pylon_core/srecord/srec_image.h"
#include "support/hang_deadline.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Pylon::SrecImage;

// One S-record line with a correct checksum (unless `checksumDelta` spoils it).
std::string makeRecord(int type, uint32_t address, const std::vector<uint8_t> &data, int checksumDelta = 0)
{
    // Types 1, 2 and 3 have 2, 3 and 4 address bytes; other types get 2 here.
    const int addressBytes = (type >= 1 && type <= 3) ? type + 1 : 2;
    std::vector<uint8_t> bytes;
    // The count covers address, data and checksum but not itself. It is one byte, so a type 1
    // record can hold at most 255 - 2 - 1 = 252 data bytes; more would wrap.
    bytes.push_back(static_cast<uint8_t>(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    // Low byte of the ones' complement of the sum of count, address and data. For type 1, address
    // 0x10 and data 1, 2 the sum is 05 + 00 + 10 + 01 + 02 = 0x18 and the checksum 0xE7.
    bytes.push_back(static_cast<uint8_t>(~sum + checksumDelta));
    std::string line = "S" + std::to_string(type);
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line;
}

std::vector<uint8_t> sequence(size_t n, uint8_t first = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// Global because a Qt message handler is a plain function with no context pointer; cleared in
// SetUp().
QStringList g_messages;
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

// Writes S-record text to a file and loads it into an image of a given flash layout.
class SrecImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        g_messages.clear();
        m_previousHandler = qInstallMessageHandler(&collectMessage);
    }
    // Runs even when SetUp() stops at its assertion; the pointer is then null, which gives Qt its
    // default handler back.
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    bool load(const std::string &text, bool swap = false, uint32_t offset = 0)
    {
        const QString path = m_dir.filePath(QStringLiteral("image.srec"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();
        return image.load(path, swap, offset);
    }

    // at() throws if no sector ends at this address, so a wrong layout fails the test.
    const SrecImage::Block &block(uint32_t lastAddress) const { return image.blocks().at(lastAddress); }

    QTemporaryDir m_dir;
    SrecImage image;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(SrecImageTest, ResetLaysOutSectorsUpwardAndKeepsFirstOfDuplicateKeys)
{
    // Each pair is a number of sectors and their size. The three empty sectors would start at
    // 0x8600 and so end at 0x85FF, the key the 0x400 sector already has; the first one stays.
    image.reset({{2, 0x100}, {1, 0x400}, {3, 0}}, 0x8000);
    ASSERT_EQ(image.blocks().size(), 3u);
    EXPECT_EQ(block(0x80FF).start, 0x8000u);
    EXPECT_EQ(block(0x81FF).start, 0x8100u);
    EXPECT_EQ(block(0x85FF).start, 0x8200u);
    EXPECT_EQ(block(0x85FF).size, 0x400u);
    EXPECT_FALSE(block(0x85FF).data);

    // Sectors that would pass the end of the address space are left out.
    image.reset({{4, 0x40000000}}, 0x80000000u);
    // 0x80000000 to 0xBFFFFFFF stays. The end of the second sector, 0x100000000, no longer fits 32
    // bits.
    EXPECT_EQ(image.blocks().size(), 1u);
}

TEST_F(SrecImageTest, SixteenBytesFillTheStartOfAnErasedSector)
{
    image.reset({{1, 64}}, 0);
    ASSERT_TRUE(load(makeRecord(1, 0, sequence(16, 0xA0)) + "\n"));
    const SrecImage::Block &b = block(63);
    ASSERT_TRUE(b.data);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b.data[i], 0xA0 + i);
    for (int i = 16; i < 64; ++i)
        EXPECT_EQ(b.data[i], 0xFF);
    EXPECT_EQ(image.lowestAddress(), 0u);
    EXPECT_EQ(image.highestAddress(), 15u);
    // usedEnd is one past the last byte, while highestAddress() is the last byte itself.
    EXPECT_EQ(b.usedStart, 0u);
    EXPECT_EQ(b.usedEnd, 16u);
    EXPECT_EQ(SrecImage::blockPaddedSize(b), 16u);
}

TEST_F(SrecImageTest, SwapReversesBytesWithinWords)
{
    image.reset({{1, 64}}, 0);
    ASSERT_TRUE(load(makeRecord(1, 0, {0, 1, 2, 3, 4, 5, 6, 7}) + "\n", true));
    const SrecImage::Block &b = block(63);
    EXPECT_EQ(std::vector<uint8_t>(b.data.get(), b.data.get() + 8), (std::vector<uint8_t>{3, 2, 1, 0, 7, 6, 5, 4}));
}

TEST_F(SrecImageTest, RecordAcrossSectorBoundaryIsSplit)
{
    image.reset({{2, 16}}, 0x100);
    // Types 2 and 3 carry 3- and 4-byte addresses; the offset moves the record.
    ASSERT_TRUE(load(makeRecord(2, 0x0C, sequence(8, 1)) + "\n" + makeRecord(3, 0x1C, {0xEE}) + "\n", false, 0x100));
    // The first record lands at 0x0C + 0x100 = 0x10C and its 8 bytes reach 0x113: 1 to 4 fill the
    // end of the first sector, 5 to 8 start the second. The single byte at 0x11C stretches the
    // second sector's used range over the gap, to 13 bytes.
    const SrecImage::Block &first = block(0x10F);
    const SrecImage::Block &second = block(0x11F);
    EXPECT_EQ(first.usedStart, 0x10Cu);
    EXPECT_EQ(first.usedEnd, 0x110u);
    EXPECT_EQ(second.usedStart, 0x110u);
    EXPECT_EQ(second.usedEnd, 0x11Du);
    EXPECT_EQ(first.data[12], 1);
    EXPECT_EQ(first.data[15], 4);
    EXPECT_EQ(second.data[0], 5);
    EXPECT_EQ(second.data[3], 8);
    EXPECT_EQ(second.data[12], 0xEE);
    EXPECT_EQ(image.lowestAddress(), 0x10Cu);
    EXPECT_EQ(image.highestAddress(), 0x11Cu);
    EXPECT_EQ(SrecImage::blockPaddedSize(first), 4u);
    EXPECT_EQ(SrecImage::blockPaddedSize(second), 16u); // 13 bytes used, padded to a word
    EXPECT_EQ(image.totalPaddedSize(), 20u);
}

TEST_F(SrecImageTest, HeaderCountAndStartRecordsAreIgnored)
{
    image.reset({{1, 64}}, 0);
    // The S5 record claims one data record and there is none; the load succeeds all the same.
    ASSERT_TRUE(load("S00F000068656C6C6F202020202000003C\nS5030001FB\nS9030000FC\nS804000000FB\nS70500000000FA\n"));
    EXPECT_FALSE(block(63).data);
    EXPECT_EQ(image.totalPaddedSize(), 0u);
}

TEST_F(SrecImageTest, PaddedSizeOfFiveUsedBytesIsEight)
{
    image.reset({{1, 64}}, 0);
    ASSERT_TRUE(load(makeRecord(1, 3, sequence(5)) + "\n"));
    EXPECT_EQ(SrecImage::blockPaddedSize(block(63)), 8u);
}

struct LongRecordCase {
    const char *name;
    size_t dataBytes; // the record's count is this plus the address and checksum bytes
    std::string lineEnd;
};

class SrecLongRecordTest : public SrecImageTest, public ::testing::WithParamInterface<LongRecordCase> {};

// Records up to the largest count (0xFF: 514 characters) load whatever ends their line.
TEST_P(SrecLongRecordTest, LoadsUpToTheLargestCount)
{
    const LongRecordCase &c = GetParam();
    image.reset({{1, 512}}, 0);
    const std::string record = makeRecord(1, 0, sequence(c.dataBytes));
    // S and type, two count digits, then two digits per byte of address, data and checksum: 4 + 2
    // * (252 + 3) = 514 at the largest.
    ASSERT_EQ(record.size(), 4 + 2 * (c.dataBytes + 3));
    // Address 500 lies past the long record, which ends at 251 at most, so neither overwrites the
    // other.
    const std::string next = makeRecord(1, 500, {0xAB});
    ASSERT_TRUE(load(record + c.lineEnd + next + "\n"));
    EXPECT_EQ(block(511).data[c.dataBytes - 1], static_cast<uint8_t>(c.dataBytes - 1));
    EXPECT_EQ(block(511).data[500], 0xAB) << "the record after the long one is read whole";
    EXPECT_TRUE(load(record + c.lineEnd)) << "as the last line";
}

INSTANTIATE_TEST_SUITE_P(Records, SrecLongRecordTest, ::testing::Values(
    LongRecordCase{"CountFD", 250, "\n"},
    LongRecordCase{"CountFE", 251, "\n"},
    LongRecordCase{"CountFE_CrLf", 251, "\r\n"},
    LongRecordCase{"CountFF", 252, "\n"},
    LongRecordCase{"CountFF_CrLf", 252, "\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A line longer than the largest record is refused, never read as two records.
TEST_F(SrecImageTest, LineLongerThanAnyRecordIsRefused)
{
    image.reset({{1, 512}}, 0);
    // 514 characters. The two digits added below take the room of a CR LF, so a reader working in
    // pieces of 516 would find a valid record at the start of the next piece.
    const std::string longest = makeRecord(1, 0, sequence(252));
    // Past the line end's room a second record begins on the same line.
    EXPECT_FALSE(load(longest + "00" + makeRecord(1, 500, {0xAB}) + "\n"));
}

struct BadRecordCase {
    const char *name;
    std::string text;
    const char *message; // expected debug message, or empty
};

class SrecBadRecordTest : public SrecImageTest, public ::testing::WithParamInterface<BadRecordCase> {};

TEST_P(SrecBadRecordTest, FailsTheLoadWithoutWritingOutside)
{
    const BadRecordCase &c = GetParam();
    image.reset({{2, 32}}, 0x1000);
    EXPECT_FALSE(load(makeRecord(1, 0x1000, {0x11}) + "\n" + c.text));
    // The record before the bad one stays placed.
    EXPECT_EQ(block(0x101F).data[0], 0x11);
    if (*c.message) {
        EXPECT_TRUE(g_messages.contains(QString::fromLatin1(c.message))) << g_messages.join('|').toStdString();
    }
}

// Flash is two sectors of 32 bytes, 0x1000 to 0x103F. 0x1040 is the first address past it; four
// bytes at 0x103E run to 0x1041; two bytes at 0xFFFFFFFF would wrap to 0 in 32 bits. S10210ED has
// a correct checksum (02 + 10 = 12, inverted ED), but its count leaves one byte for a two-byte
// address.
INSTANTIATE_TEST_SUITE_P(Records, SrecBadRecordTest, ::testing::Values(
    BadRecordCase{"WrongChecksum", makeRecord(1, 0x1004, {1, 2, 3}, 1) + "\n", ""},
    BadRecordCase{"NotStartingWithS", "X1051004010203EE\n", ""},
    BadRecordCase{"TypeNotADigit", "SX051004010203EE\n", ""},
    BadRecordCase{"EmptyLine", "\n", ""},
    BadRecordCase{"CountBeyondLine", makeRecord(1, 0x1004, {1, 2, 3}).substr(0, 12) + "\n", ""},
    BadRecordCase{"CountBeyondFileEnd", "S1FF1004", ""},
    BadRecordCase{"NonHexDigit", "S1051004G10203EE\n", ""},
    BadRecordCase{"CountShorterThanAddress", "S10210ED\n", "Srec record appears corrupted"},
    BadRecordCase{"AddressBelowFlash", makeRecord(1, 0x0800, {1, 2}) + "\n", "Srec record appears corrupted"},
    BadRecordCase{"BeyondLastSector", makeRecord(1, 0x1040, {1}) + "\n",
                  "Srec contains programming that doesn't fit in flash"},
    BadRecordCase{"RunsOffLastSector", makeRecord(1, 0x103E, {1, 2, 3, 4}) + "\n",
                  "Srec contains programming that doesn't fit in flash"},
    BadRecordCase{"TopOfAddressSpace", makeRecord(3, 0xFFFFFFFF, {1, 2}) + "\n",
                  "Srec contains programming that doesn't fit in flash"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SrecImageTest, MissingFileFails)
{
    image.reset({{1, 16}}, 0);
    EXPECT_FALSE(image.load(m_dir.filePath(QStringLiteral("absent.srec")), false, 0));
}

TEST(SrecParseRecordTest, TypesAndCounts)
{
    int count = -7;
    const std::string s1 = makeRecord(1, 0x10, {1, 2});
    EXPECT_EQ(SrecImage::parseRecord(s1.c_str(), static_cast<int>(s1.size()), &count), 1);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(SrecImage::parseRecord("S9030000FC", 10, &count), 9);
    // For this type the count comes back as 0, though the record says 03.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SrecImage::parseRecord("S9030000", 8, &count), -1);  // shorter than its count
    EXPECT_EQ(SrecImage::parseRecord("S1", 2, &count), -1);
    EXPECT_EQ(SrecImage::parseRecord(nullptr, 0, &count), -1);
    // Lower-case digits are accepted.
    const std::string lower = QString::fromStdString(s1).toLower().replace('s', 'S').toStdString();
    // The S itself stays upper case, so the test changes hex digits alone, here the E of the
    // checksum E7.
    EXPECT_EQ(SrecImage::parseRecord(lower.c_str(), static_cast<int>(lower.size()), &count), 1);
}

// Random damage to a valid file never crashes or writes outside a block (run under the
// address sanitizer).
TEST_F(SrecImageTest, DamagedFilesNeverCrash)
{
    std::string valid;
    for (uint32_t a = 0; a < 0x200; a += 32)
        valid += makeRecord(a % 64 == 0 ? 1 : 3, 0x1000 + a, sequence(32, static_cast<uint8_t>(a))) + "\n";
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    const char alphabet[] = "S0123456789ABCDEFabcdef\n\r xZ";
    for (int round = 0; round < 200; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // Never a modulo by zero: the valid text has 1232 characters and six edits remove at
            // most 40 each.
            const size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1 + rng() % 40); break;
            default: text.insert(at, std::string(1 + rng() % 3, alphabet[rng() % (sizeof alphabet - 1)])); break;
            }
        }
        // The sectors end at 0x1186, short of the 0x200 bytes of records, so even undamaged text
        // runs off the flash, and the 7-byte sector does not hold whole words.
        image.reset({{3, 0x80}, {1, 0x7}}, 0x1000);
        load(text, rng() % 2 == 0, rng() % 4 == 0 ? 0x40 : 0);
        for (const auto &entry : image.blocks()) {
            const SrecImage::Block &b = entry.second;
            if (b.data) {
                EXPECT_GE(b.usedStart, b.start);
                EXPECT_LE(uint64_t(b.usedEnd), uint64_t(b.start) + b.size);
            }
        }
    }
}

// Files written by an independent tool load to the image that tool writes as binary.
class SrecCatTest : public SrecImageTest
{
protected:
    void SetUp() override
    {
        // The base goes first: it installs the message handler that TearDown() takes out again,
        // and TearDown() also runs after a skip.
        SrecImageTest::SetUp();
        m_srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
        if (m_srecCat.isEmpty())
            GTEST_SKIP() << "srec_cat is not installed";
    }

    // Returns void because the ASSERT_ macros need it. An assertion that fails here ends this
    // helper, not the calling test.
    void run(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(m_srecCat, arguments);
        ASSERT_TRUE(process.waitForFinished(KelTest::kHangDeadlineMs));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    void writeBinary(const QString &name, size_t size, uint32_t seed)
    {
        std::mt19937 rng(seed);
        QByteArray bytes(static_cast<int>(size), 0);
        for (char &c : bytes)
            c = static_cast<char>(rng());
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray flashContents(uint32_t from, uint32_t to) const
    {
        QByteArray out;
        // Depends on blocks() running in ascending address order, since bytes are appended as they
        // come. A sector without data reads as erased, 0xFF.
        for (const auto &entry : image.blocks()) {
            const SrecImage::Block &b = entry.second;
            for (uint32_t i = 0; i < b.size; ++i) {
                const uint32_t address = b.start + i;
                if (address >= from && address < to)
                    out.append(b.data ? static_cast<char>(b.data[i]) : '\xFF');
            }
        }
        return out;
    }

    QString m_srecCat;
};

struct SrecCatCase {
    const char *name;
    const char *addressLength; // S1, S2 or S3 records
    int lineLength;
    uint32_t flashBase;
};

class SrecCatRoundTripTest : public SrecCatTest, public ::testing::WithParamInterface<SrecCatCase> {};

TEST_P(SrecCatRoundTripTest, LoadsToTheSameImageAsBinaryOutput)
{
    const SrecCatCase &c = GetParam();
    // a.bin covers base + 0x10 to base + 0xBC8 and b.bin base + 0x3100 to base + 0x33BB, which
    // leaves gaps before, between and after them and sectors with no data at all.
    writeBinary(QStringLiteral("a.bin"), 3001, 1);
    writeBinary(QStringLiteral("b.bin"), 700, 2);
    const QString base = QString::number(c.flashBase);
    const QString end = QString::number(c.flashBase + 0x4000);
    run({"a.bin", "-binary", "-offset", QString::number(c.flashBase + 0x10),
         "b.bin", "-binary", "-offset", QString::number(c.flashBase + 0x3100),
         "-o", "image.srec", "-address-length=" + QString::fromLatin1(c.addressLength),
         "-line-length=" + QString::number(c.lineLength)});
    // The binary output holds the whole flash, unprogrammed bytes erased.
    run({"image.srec", "-fill", "0xFF", base, end, "-offset", "-" + base, "-o", "image.bin", "-binary"});

    image.reset({{16, 0x400}}, c.flashBase);
    ASSERT_TRUE(image.load(m_dir.filePath(QStringLiteral("image.srec")), false, 0));
    QFile binary(m_dir.filePath(QStringLiteral("image.bin")));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    const QByteArray expected = binary.readAll();
    // 0x4000 and not base + 0x4000, because the negative offset moved the image down to zero
    // before it was written.
    ASSERT_EQ(expected.size(), 0x4000);
    EXPECT_TRUE(flashContents(c.flashBase, c.flashBase + 0x4000) == expected);
    EXPECT_EQ(image.lowestAddress(), c.flashBase + 0x10);
    EXPECT_EQ(image.highestAddress(), c.flashBase + 0x3100 + 699);
}

// The highest address used is base + 0x33BB: it fits 2 bytes from base 0, while 0x20000 needs 3
// and 0x08000000 needs 4.
INSTANTIATE_TEST_SUITE_P(Tool, SrecCatRoundTripTest, ::testing::Values(
    SrecCatCase{"S1", "2", 46, 0x0000},
    SrecCatCase{"S2", "3", 78, 0x20000},
    SrecCatCase{"S3LongLines", "4", 250, 0x08000000}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
