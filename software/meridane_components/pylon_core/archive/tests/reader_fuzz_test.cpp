/*
 * Feeds damaged input to the archive readers, first as show files opened by a database, then as
 * single values read from memory. Both tests write a valid seed, pass it through mutate and read
 * the result, accepting success or any std::exception. The random generators have fixed seeds, so
 * a failing run can be repeated.
 */
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/archive/text_stream.h"
#include "pylon_core/containers/bitvector.h"
#include "test_objects.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <random>

using namespace Archive;
using namespace ArchiveTest;

namespace {

// A seeded mutation loop over whole show files: every damaged file must end in an
// exception or a clean open, never in a crash, a hang or a huge allocation (the
// address-sanitizer stage runs this). Bounded in rounds and in time.
constexpr int MaxRounds = 3000;
// The clock is read between rounds, so whichever limit is reached first ends the loop after a
// finished round.
constexpr qint64 MaxMilliseconds = 3000;

// Works on its own copy, so the caller's seed stays intact, and makes one to four edits. A
// truncation at 0 empties the bytes and ends the loop early, which keeps the positions picked
// below valid.
QByteArray mutate(QByteArray bytes, std::mt19937 &random, bool text)
{
    // Gives 0 to limit - 1, and 0 for a limit of zero or less, which avoids a modulo by zero.
    auto pick = [&](int limit) { return limit <= 0 ? 0 : int(random() % uint32_t(limit)); };
    const int edits = 1 + pick(4);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const int at = pick(bytes.size());
        switch (pick(7)) {
        case 0:
            bytes[at] = char(random());
            break;
        case 1:
            bytes.truncate(at);
            break;
        case 2:
            bytes.remove(at, 1 + pick(16));
            break;
        case 3: // a large count or length
            // As signed 32-bit numbers read in this byte order, these are the largest value and
            // -17; unsigned, the second is close to the maximum.
            bytes.replace(at, 4, QByteArray::fromHex(pick(2) ? "7fffffff" : "ffffffef"));
            break;
        case 4:
            bytes.insert(at, bytes.mid(pick(bytes.size()), 1 + pick(32)));
            break;
        case 5:
            if (text)
                bytes.insert(at, pick(2) ? "<" : "99999999999");
            else
                bytes[at] = char(bytes[at] ^ (1 << pick(8)));
            break;
        default:
            // The string holds nine single characters, not a range, so pick(9) never reaches its
            // terminating zero.
            bytes[at] = text ? "<>\"/ 0-9a"[pick(9)] : char(0);
            break;
        }
    }
    return bytes;
}

class ReaderFuzz : public ArchiveFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ReaderFuzz, DamagedShowFilesNeverCrash)
{
    const bool text = GetParam();
    QTemporaryDir dir;
    const QString seedPath = dir.filePath(text ? "seed.ket" : "seed.t6show");
    {
        ChangeContext context;
        // The texts contain markup characters, which the text form must keep apart from its own,
        // and the first number is negative (-3).
        for (int i = 0; i < 6; ++i)
            addObject(1, -1, makeNote(QString("note <%1> & 'x'").arg(i), i * 1000 - 3));
        addObject(0, 2, makeNote("singleton"));
        context.commit();
    }
    {
        ChangeContext context;
        // Removed in a second commit, once the notes exist, so the seed comes from an array that
        // has lost an object.
        removeObject(1, getObject(1, 2));
        context.commit();
    }
    db().saveTo(seedPath, 280, text ? 2 : 1, 1, true);
    QFile seedFile(seedPath);
    ASSERT_TRUE(seedFile.open(QIODevice::ReadOnly));
    const QByteArray seed = seedFile.readAll();

    const QString target = dir.filePath(text ? "fuzz.ket" : "fuzz.t6show");
    std::mt19937 random(text ? 0x5eed7u : 0xb17u);
    QElapsedTimer clock;
    clock.start();
    int rounds = 0, opened = 0;
    for (; rounds < MaxRounds && clock.elapsed() < MaxMilliseconds; ++rounds) {
        const QByteArray damaged = mutate(seed, random, text);
        {
            // The inner block closes the file, so its bytes are written out before the database
            // opens it.
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
        }
        // Drops whatever the previous round loaded, also where its open stopped with an exception.
        db().clear();
        try {
            OpenRequest request;
            request.path = target;
            request.version = 280;
            db().open(request);
            ++opened;
        } catch (const std::exception &) {
        }
    }
    // Guards against a pass that tested almost nothing because the time ran out; the number of
    // clean opens is only recorded.
    EXPECT_GT(rounds, 100);
    RecordProperty("rounds", rounds);
    RecordProperty("opened", opened);
}

INSTANTIATE_TEST_SUITE_P(Archive, ReaderFuzz, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Text" : "Binary");
                         });

// Single values and containers straight from damaged memory buffers.
TEST(ValueReaderFuzz, DamagedValueStreamsNeverCrash)
{
    std::mt19937 random(42);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    BinaryOutStream out(280);
    out.setDevice(&buffer);
    // 77 bits do not fill a whole number of bytes, so the last one is partly used.
    Pylon::bitvector bits(77);
    bits.set(5);
    writeBitvector(out, bits, "b");
    out.write(QStringList{"a", "bc"}, "l");
    out.write(QVariant(QVariantMap{{"k", QVariantList{1, "x", QStringList{"y"}}}}), "v");
    streamWrite(out, std::map<QString, std::vector<int32_t>>{{"k", {1, 2}}}, "m");
    const QByteArray seed = buffer.data();
    for (int round = 0; round < 3000; ++round) {
        QBuffer damaged;
        // QBuffer takes new data only while closed, so this comes before open.
        damaged.setData(mutate(seed, random, false));
        damaged.open(QIODevice::ReadOnly);
        BinaryInStream in;
        in.setDevice(&damaged);
        try {
            // The reads follow the order of the writes above. The first exception skips the rest
            // of the round, and the targets are new each time.
            Pylon::bitvector back;
            readBitvector(in, back, "b");
            QStringList list;
            in.read(list, "l");
            QVariant variant;
            in.read(variant, "v");
            std::map<QString, std::vector<int32_t>> map;
            streamRead(in, map, "m");
        } catch (const std::exception &) {
        }
    }
}

} // namespace
