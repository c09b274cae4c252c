/*
 * Round-trip tests for stored show objects. A filled show is saved in one of three forms and
 * reopened into a second database beside the first, then the two are compared slot by slot. The
 * same list of arrays drives a clone test on a smaller show. The last test needs no database: it
 * writes one capture preset to text in memory and reads it back into an empty one.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include "pylon_core/archive/archive_array.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

struct ShowForm {
    const char* name;
    int format;  // 1 binary, 2 text
    int layout;  // 1 single file, 2 folder
    const char* fileName;
};

class FullShowFile : public ShowDatabaseTest, public ::testing::WithParamInterface<ShowForm> {};

// Arrays whose objects must survive a save. NODE_ARRAY_ID and ONLINE_FIXTURE_ARRAY_ID are left out
// because the reopened copy has to hold none of their objects.
const uint32_t kArrays[] = {SINGLETON_ARRAY_ID, FIXTURE_ARRAY_ID, GROUP_ARRAY_ID, GAMMA_ARRAY_ID, CAPTURE_PRESET_ARRAY_ID,
                            COLOUR_CONTROL_ARRAY_ID, MOTION_CONTROL_ARRAY_ID};

}  // namespace

TEST_P(FullShowFile, SavesAndReopensWithEveryObjectEqual)
{
    populateFullShow();
    ASSERT_EQ(Archive::objectCount(FIXTURE_ARRAY_ID), 2000u);
    ASSERT_EQ(Archive::objectCount(NODE_ARRAY_ID), 16u);

    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(GetParam().fileName));
    Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, GetParam().format, GetParam().layout, false);

    const uint32_t copyId = createShowDatabase();
    Archive::OpenRequest request;
    request.path = path;
    request.version = CURRENT_SHOW_VERSION;
    // Zeroed after the original is filled and just before the open, so the total checked below
    // holds only the pixels that reopening adds.
    totalPixelCount() = 0;
    ASSERT_NO_THROW(Archive::getDatabase(copyId).open(request));

    uint64_t expectedPixels = 0;
    for (uint32_t arrayId : kArrays) {
        const uint32_t capacity = Archive::arrayCapacity(arrayId);
        uint32_t compared = 0;
        // Runs over capacity, not object count, so a gap in the ids is compared too: a slot filled
        // on one side only fails.
        for (uint32_t id = 0; id < capacity; ++id) {
            const Archive::ObjectPtr original = Archive::getObject(arrayId, id);
            const Archive::ObjectPtr reopened = Archive::getObject(arrayId, id, copyId);
            // Fatal on a mismatch, since both pointers are dereferenced below once the original is
            // known to exist.
            ASSERT_EQ(bool(original), bool(reopened)) << "array " << arrayId << " object " << id;
            if (!original)
                continue;
            EXPECT_TRUE(sameShowObject(*original, *reopened)) << "array " << arrayId << " object " << id;
            // Checked apart because sameShowObject passes objects whose ids differ, as the clone
            // test relies on.
            EXPECT_EQ(reopened->objectId(), int32_t(id));
            if (arrayId == FIXTURE_ARRAY_ID) {
                // Summed from the originals, so a fixture that reopens with wrong layers can't
                // also shift the expected total.
                for (uint64_t n : static_cast<const Fixture&>(*original).layerPixelCounts())
                    expectedPixels += n;
            }
            ++compared;
        }
        // Guards against a loop that passes by comparing too little: for fixtures, 2000 slots must
        // have been matched.
        EXPECT_EQ(compared, Archive::objectCount(arrayId)) << "array " << arrayId;
    }
    EXPECT_EQ(totalPixelCount().load(), expectedPixels);
    // Run-time arrays are never written.
    EXPECT_EQ(Archive::objectCount(NODE_ARRAY_ID, copyId), 0u);
    EXPECT_EQ(Archive::objectCount(ONLINE_FIXTURE_ARRAY_ID, copyId), 0u);
    const auto preset0 = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0, copyId);
    ASSERT_TRUE(preset0);
    EXPECT_EQ(preset0->getSetupProperties()->fixtureTransformations.size(), 2000u);
}

// The last argument supplies each case's name suffix, which gtest requires to be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(Forms, FullShowFile,
                         ::testing::Values(ShowForm{"Binary", 1, 1, "show.t6show"}, ShowForm{"Text", 2, 1, "show.ket"},
                                           ShowForm{"Folder", 1, 2, "show_folder"}),
                         [](const ::testing::TestParamInfo<ShowForm>& i) { return std::string(i.param.name); });

TEST_F(ShowDatabaseTest, ClonesOfEveryStoredObjectHaveNoIdAndEqualFields)
{
    FullShowCounts small;
    small.fixtures = 40;
    small.groups = 2;
    small.presets = 11;
    small.colourControls = 40;
    small.motionControls = 6;
    populateFullShow(small);
    for (uint32_t arrayId : kArrays) {
        for (uint32_t id = 0; id < Archive::arrayCapacity(arrayId); ++id) {
            const Archive::ObjectPtr object = Archive::getObject(arrayId, id);
            if (!object)
                continue;
            // Shows the source really had an id, so the -1 below comes from cloning.
            ASSERT_EQ(object->objectId(), int32_t(id));
            const std::unique_ptr<Archive::ObjectBase> copy = object->clone();
            EXPECT_EQ(copy->objectId(), -1) << arrayId << "/" << id;
            EXPECT_TRUE(sameShowObject(*object, *copy)) << arrayId << "/" << id;
        }
    }
}

#include "show_objects/objects/catalogue/show_registrations.h"

#include "pylon_core/archive/text_stream.h"

TEST(ShowTextForm, SharedRegisteredNamesReadBackUnderTheExpectedCodes)
{
    registerShowTypes();
    CapturePreset preset;
    SetupCaptureProperties setup;
    // Distinct values, so swapped fields would show; the fractions are exact in binary and lose
    // nothing as decimal text.
    setup.transformations[2] = {{1.25, 2.5}, {10, 20}, 45};
    LayerTransformations list = makeLayerTransformations(2);
    list.split = true;
    list.setOffset({3.5, 4.5}, 1);
    setup.fixtureTransformations[7] = list;
    preset.setSetupProperties(setup);

    Archive::TextOutStream out(CURRENT_SHOW_VERSION);
    out.openInMemory();
    preset.write(out);
    out.close();
    const QString text = out.text();
    // Codes 124, 125 and 127 all appear as "SetupCaptureProperties".
    EXPECT_GE(text.count(QStringLiteral("SetupCaptureProperties")), 3);

    Archive::TextInStream in;
    in.openText(text, CURRENT_SHOW_VERSION);
    // Starts out default-built, so equality with the filled preset can only come from what was
    // read.
    CapturePreset back;
    back.read(in);
    EXPECT_EQ(back, preset);
}
