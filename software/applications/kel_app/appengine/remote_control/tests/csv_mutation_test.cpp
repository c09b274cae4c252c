// Damaged control configuration files must be read as far as they can be, never crash:
// our own export of a small generated show, mutated in bounded, deterministic ways.

#include "remote_control/control_csv.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include <QRandomGenerator>

using namespace RemoteControl;

namespace {

class ControlCsvMutation : public ShowObjectsTest::ShowDatabaseTest {};

// Applies one to six edits, each at a random position in what the edit before left, so damage adds
// up. The caller's array stays as it was, because QByteArray detaches before the copy is changed.
QByteArray mutate(const QByteArray& original, QRandomGenerator& random)
{
    static const char inserts[] = {',', ';', '"', '\n', '\r', '\0', ' ', '9', '-', '.', '\xC3', '\xFF'};
    QByteArray bytes = original;
    const int edits = 1 + int(random.bounded(6));
    // A cut at position 0 or a removal can leave no bytes, and then there is no position left to
    // draw or index.
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const int at = int(random.bounded(bytes.size()));
        switch (random.bounded(4)) {
        case 0: bytes[at] = char(random.bounded(256)); break;
        case 1: bytes.insert(at, inserts[random.bounded(int(sizeof inserts))]); break;
        case 2: bytes.remove(at, 1 + int(random.bounded(8))); break;
        default: bytes.truncate(at); break;
        }
    }
    return bytes;
}

}  // namespace

TEST_F(ControlCsvMutation, DamagedFilesAreReadWithoutHarm)
{
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 40;
    counts.groups = 4;
    counts.presets = 1;
    counts.colourControls = 40;
    counts.motionControls = 10;
    ShowObjectsTest::populateFullShow(counts);
    FixtureLibrary& library = FixtureLibrary::instance();
    const QByteArray light = writeLightControls(library);
    const QByteArray motion = writeMotionControls();
    ASSERT_GT(light.count('\n'), 40);

    // The fixed seed gives the same sequence of damage on each run, so a failing round can be
    // repeated.
    QRandomGenerator random(20261212);
    for (int round = 0; round < 600; ++round) {
        // Both readers get each damaged file, so each one also meets the other kind's layout.
        for (const QByteArray& source : {light, motion}) {
            const QByteArray bytes = mutate(source, random);
            // The last line may lack its newline, hence the extra one. A reader that returned more
            // rows than this would be making rows up.
            const int lines = bytes.count('\n') + 1;
            const LightControlFile asLight = readLightControls(bytes, library);
            const MotionControlFile asMotion = readMotionControls(bytes);
            EXPECT_LE(asLight.rows.size(), lines);
            EXPECT_LE(asMotion.rows.size(), lines);
            for (const ColourControlSpec& spec : asLight.rows) {
                ASSERT_GE(spec.startAddress, 1u);
                ASSERT_LE(spec.startAddress, 512u);
            }
        }
    }
}
