// Damaged show files must give an error or a show, never a crash or a huge
// allocation: a small generated show is saved in binary form and reopened
// after bounded, deterministic truncations and byte flips.

#include "show_objects/objects/catalogue/show_types.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace ShowObjectsTest;

namespace {

QByteArray fileBytes(const QString& path)
{
    // A file that cannot be opened gives an empty array, which the size check in the test then
    // reports.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the bytes over the file and opens it, turning an exception into false. Only types derived
// from std::exception count as a refusal; anything else thrown escapes and fails the test.
bool tryOpen(const QString& path, const QByteArray& bytes, uint32_t databaseId)
{
    {
        // The inner scope closes the file, so the bytes are on disk before the archive opens the
        // same path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(bytes);
    }
    Archive::OpenRequest request;
    request.path = path;
    request.version = ShowObjects::CURRENT_SHOW_VERSION;
    try {
        Archive::getDatabase(databaseId).open(request);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TEST_F(ShowDatabaseTest, DamagedShowFilesNeverCrashTheReaders)
{
    FullShowCounts small;
    small.fixtures = 24;
    small.groups = 3;
    small.presets = 6;
    small.colourControls = 24;
    small.motionControls = 4;
    populateFullShow(small);
    QTemporaryDir dir;
    const QString good = dir.filePath("good.t6show");
    Archive::saveDatabaseCopy(good, ShowObjects::CURRENT_SHOW_VERSION, 1, 1, false);
    const QByteArray bytes = fileBytes(good);
    ASSERT_GT(bytes.size(), 1000);

    const uint32_t target = createShowDatabase();
    const QString damaged = dir.filePath("damaged.t6show");
    // The undamaged bytes must open first, otherwise the refusals counted below would prove
    // nothing about damage.
    ASSERT_TRUE(tryOpen(damaged, bytes, target));

    // The fixed seed repeats the same damage in each run, so a failing round can be reproduced.
    QRandomGenerator random(77);
    int refused = 0;
    // A third of the rounds cut the file short and the rest overwrite 1 to 4 bytes: round 4
    // changes one, round 7 four. A random byte may equal the old one, so a round can leave the
    // file intact.
    for (int round = 0; round < 300; ++round) {
        QByteArray copy = bytes;
        if (round % 3 == 0) {
            copy.truncate(int(random.bounded(copy.size())));
        } else {
            for (int flips = 0; flips < 1 + round % 4; ++flips)
                copy[int(random.bounded(copy.size()))] = char(random.bounded(256));
        }
        // Empties the target so that a round does not start with what an earlier one loaded.
        Archive::getDatabase(target).clear();
        if (!tryOpen(damaged, copy, target))
            ++refused;
    }
    EXPECT_GT(refused, 0);
}
