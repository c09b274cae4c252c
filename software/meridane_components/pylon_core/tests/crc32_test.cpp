/*
 * Checks the CRC-32 functions in both bit orders against fixed values, zlib, a bit-by-bit division
 * written here, and Python's crcmod run as a separate process. The functions take the register's
 * start value and return the raw register, with no inversion on entry or exit; that is what lets a
 * result be fed back in as the next start. The test data come from mt19937 with fixed seeds, so a
 * failure repeats with the same bytes.
 */
#include "pylon_core/crc/crc32.h"
#include "support/hang_deadline.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

namespace {

// The array holds ten bytes with its terminating null; the tests pass a length of 9 so that only
// the digits are summed.
const char kCheck[] = "123456789";

TEST(Crc32Test, KnownCheckValuesOfBothOrders)
{
    EXPECT_EQ(Pylon::crc32Msb(kCheck, 9, 0), 0x89A1897Fu);
    EXPECT_EQ(Pylon::crc32(Pylon::CrcLsbFirst, kCheck, 9, 0), 0x2DFD2D88u);
    EXPECT_TRUE(Pylon::crc32Check(kCheck, 9, 0x89A1897Fu, 0));
    // Length 8 drops the final '9', so the value that matched a line above must now be refused.
    EXPECT_FALSE(Pylon::crc32Check(kCheck, 8, 0x89A1897Fu, 0));
}

TEST(Crc32Test, TableEntries)
{
    EXPECT_EQ(Pylon::crc32TableEntry(Pylon::CrcMsbFirst, 0), 0u);
    // Index 1 enters as 0x01000000: seven shifts bring the bit to the top, the eighth shifts it
    // out and leaves exactly the polynomial.
    EXPECT_EQ(Pylon::crc32TableEntry(Pylon::CrcMsbFirst, 1), 0x04C11DB7u);
    EXPECT_EQ(Pylon::crc32TableEntry(Pylon::CrcLsbFirst, 1), 0x77073096u);
    EXPECT_EQ(Pylon::crc32TableEntry(Pylon::CrcLsbFirst, 255), 0x2D02EF8Du);
}

TEST(Crc32Test, EmptyInputReturnsStartValue)
{
    EXPECT_EQ(Pylon::crc32Msb(kCheck, 0, 0xDEADBEEFu), 0xDEADBEEFu);
    // A negative length counts as empty input and hands back the start value.
    EXPECT_EQ(Pylon::crc32(Pylon::CrcLsbFirst, kCheck, -5, 0x1234u), 0x1234u);
}

TEST(Crc32Test, ChainedPiecesEqualTheWhole)
{
    std::vector<uint8_t> data(1000);
    std::mt19937 rng(7);
    for (auto &b : data)
        b = static_cast<uint8_t>(rng());
    // Variant 0 is the MSB-first order and 1 the reflected one.
    for (int variant : {0, 1}) {
        for (uint32_t start : {0u, 0xFFFFFFFFu}) {
            const uint32_t whole = Pylon::crc32(variant, data.data(), 1000, start);
            for (int split : {1, 3, 500, 999}) {
                const uint32_t first = Pylon::crc32(variant, data.data(), split, start);
                // The first piece's result is the start value of the second. Splits 1 and 999
                // leave a single byte on one side.
                EXPECT_EQ(Pylon::crc32(variant, data.data() + split, 1000 - split, first), whole)
                    << "variant " << variant << " split " << split;
            }
        }
    }
}

TEST(Crc32Test, ReflectedOrderMatchesZlibRegisterForm)
{
    // zlib inverts the register on entry and exit; the raw register is the complement.
    std::vector<uint8_t> data(4096);
    std::mt19937 rng(11);
    for (auto &b : data)
        b = static_cast<uint8_t>(rng());
    for (uint32_t start : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        // Passing ~start makes zlib's register begin at start: for start 0 it receives 0xFFFFFFFF
        // and inverts that to 0.
        const uLong z = ::crc32(~start & 0xFFFFFFFFu, data.data(), static_cast<uInt>(data.size()));
        EXPECT_EQ(~Pylon::crc32(Pylon::CrcLsbFirst, data.data(), static_cast<int32_t>(data.size()), start),
                  static_cast<uint32_t>(z));
    }
}

// An independent implementation run as a separate program.
// The MSB-first order runs eight bytes a step; every length around those steps, with the
// register started anywhere, must equal the plain bit-by-bit division.
TEST(Crc32Test, MsbFirstEqualsBitwiseDivisionForEveryShortLength)
{
    const auto bitwise = [](const uint8_t *p, int n, uint32_t crc) {
        for (int i = 0; i < n; ++i) {
            crc ^= uint32_t(p[i]) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        return crc;
    };
    // The furthest read is offset 3 plus length 33, so 36 of the 40 bytes are reached.
    std::vector<uint8_t> data(40);
    std::mt19937 rng(11);
    for (auto &b : data)
        b = static_cast<uint8_t>(rng());
    for (uint32_t start : {0u, 0x89ABCDEFu})
        for (int offset : {0, 1, 3})
            for (int n = 0; n <= 33; ++n)
                EXPECT_EQ(Pylon::crc32Msb(data.data() + offset, n, start), bitwise(data.data() + offset, n, start))
                    << "length " << n << " offset " << offset;
}

TEST(Crc32Test, MatchesIndependentImplementation)
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;

    std::vector<uint8_t> data(3001);
    std::mt19937 rng(3);
    for (auto &b : data)
        b = static_cast<uint8_t>(rng());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dataPath = dir.filePath(QStringLiteral("data.bin"));
    {
        // The inner scope closes the file, which flushes it before the child process reads it.
        QFile f(dataPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char *>(data.data()), static_cast<qint64>(data.size()));
    }
    // With xorOut=0, initCrc is the plain register start, as in the functions under test. Exit
    // code 3 for a missing module sends the loop below to the next interpreter.
    const QString script = QStringLiteral(
        "import sys\n"
        "try:\n"
        "    import crcmod\n"
        "except ImportError:\n"
        "    sys.exit(3)\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "for start in (0, 0x12345678, 0xFFFFFFFF):\n"
        "    for rev in (False, True):\n"
        "        f = crcmod.mkCrcFun(0x104C11DB7, initCrc=start, rev=rev, xorOut=0)\n"
        "        print('%08x' % f(data))\n");

    for (const QString &python : candidates) {
        QProcess process;
        process.start(python, {QStringLiteral("-c"), script, dataPath});
        if (!process.waitForFinished(KelTest::kHangDeadlineMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            continue;
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        // Three start values by two orders give six lines; the loops below must nest as the
        // script's do.
        ASSERT_EQ(lines.size(), 6);
        int line = 0;
        for (uint32_t start : {0u, 0x12345678u, 0xFFFFFFFFu}) {
            for (int variant : {0, 1}) {
                bool ok = false;
                const uint32_t expected = lines[line++].trimmed().toUInt(&ok, 16);
                ASSERT_TRUE(ok);
                EXPECT_EQ(Pylon::crc32(variant, data.data(), static_cast<int32_t>(data.size()), start), expected)
                    << "variant " << variant << " start " << start;
            }
        }
        return;
    }
    GTEST_SKIP() << "python3 with the crcmod module is not available";
}

} // namespace
