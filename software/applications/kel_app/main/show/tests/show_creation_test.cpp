// New shows: the fixed objects, the default presets by supported source, the new-show
// settings, the file written in place of an existing show, and activation's refusals
// and capacity warnings.

#include "session_test_support.h"

#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/show/show_content.h"
#include "kel_app/main/show_values.h"

#include "show_support/full_show.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QDir>
#include <QFile>

using namespace ShowObjects;
using namespace ShowSessionTest;
using ShowContent::kDviSourceBit;
using ShowContent::kHdmiSourceBit;
using ShowContent::kHdSdiSourceBit;

namespace {

// Looks the preset up afresh on each call, so a test sees the database as it is at that moment.
// Tests that can't be sure of the object check the pointer before using it.
Archive::TypedObjectPtr<CapturePreset> preset(uint32_t id)
{
    return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, id);
}

Archive::TypedObjectPtr<ProjectProperties> project()
{
    return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
}

// One row of the new-show test: mode and pitch go into createShow, scale is the background image
// scale expected back.
struct ModeCase
{
    const char *name;
    uint8_t mode;
    double pitch;
    BackgroundImageScale scale;
};

// SessionTest is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class NewShowTest : public SessionTest, public ::testing::WithParamInterface<ModeCase>
{
};

} // namespace

// Follows one show through its whole life: created, checked in the database and in the global
// values, closed, loaded and saved as a copy. The two prints must match, which shows that loading
// neither loses nor adds anything the tool prints.
TEST_P(NewShowTest, HoldsTheFixedObjectsAndReopensEqual)
{
    const ModeCase &c = GetParam();
    const QString file = path(QStringLiteral("new.t6show"));
    m_services.sources = kDviSourceBit | kHdmiSourceBit;
    {
        // No answer is scripted, and the list of messages must stay empty: creating a show within
        // the limits asks nothing.
        KelTest::ScriptedPrompts prompts;
        m_session->createShow(file, QSize(1920, 1080), c.mode, c.pitch, true);
        EXPECT_TRUE(prompts.messages().empty());
    }
    ASSERT_EQ(m_succeeded->count(), 1);
    EXPECT_EQ(m_succeeded->at(0).at(0).toString(), file);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(m_session->showPath(), file);
    EXPECT_EQ(publishedPath(), file);
    EXPECT_EQ(m_services.started, 1);
    EXPECT_FALSE(m_session->activationId().isNull());
    // The leading 134 is the priority that collectLog puts before the text, so this checks the
    // level of the line as well as its wording, and that it was logged once.
    EXPECT_EQ(logLines().filter(QStringLiteral("134 Creating showfile new.t6show")).size(), 1);

    // Ids 1 and 2 are left out on purpose: the next two checks require that they don't exist. A
    // new singleton in the default show has to be added to this list.
    for (int32_t id : {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
        EXPECT_TRUE(Archive::getObject(SINGLETON_ARRAY_ID, id)) << "singleton " << id;
    EXPECT_FALSE(Archive::getObject(SINGLETON_ARRAY_ID, 1));
    EXPECT_FALSE(Archive::getObject(SINGLETON_ARRAY_ID, 2));
    // The working preset at id 0 and the presets 1 to 50 make 51.
    EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 51u);
    auto gamma = Archive::getObject<GammaSetting>(GAMMA_ARRAY_ID, 0);
    ASSERT_TRUE(gamma);
    EXPECT_EQ(gamma->userName, QStringLiteral("Default"));

    ASSERT_TRUE(project());
    EXPECT_EQ(project()->interpolationMode, c.mode);
    EXPECT_EQ(project()->dotPitch, c.pitch);
    EXPECT_EQ(project()->canvasSize, QSize(1920, 1080));
    EXPECT_TRUE(project()->unpatchedDmxOverride);
    EXPECT_EQ(project()->backgroundImageScale, c.scale);
    EXPECT_EQ(project()->saveVersion, Pylon::SoftwareVersion::program());
    EXPECT_EQ(ShowValues::currentInterpolationMode(), c.mode);
    EXPECT_EQ(ShowValues::currentPixelPitch(), c.pitch);
    // The pitch is read by two ways, through ShowValues and through currentProject, and both must
    // give what createShow was handed.
    EXPECT_EQ(currentProject().dotPitch, c.pitch) << "one store behind both views";
    EXPECT_EQ(ShowValues::currentCanvasSize(), QSize(1920, 1080));

    // Written, reopened without a prompt, and written again: the same show.
    const QString first = printed(file);
    // The print is taken while the show is open and the file is complete. Closing must then clear
    // both the session's path and the published one, and put the pitch back to 5.21; the rows with
    // 8.0 and 5.2083 prove that it really changes.
    m_session->closeShow();
    EXPECT_TRUE(m_session->showPath().isEmpty());
    EXPECT_TRUE(publishedPath().isEmpty());
    EXPECT_EQ(ShowValues::currentPixelPitch(), 5.21);
    {
        KelTest::ScriptedPrompts prompts;
        m_session->loadShow(file);
    }
    ASSERT_EQ(m_succeeded->count(), 2);
    // The copy goes to a second file, so the print of the first can't be compared with itself.
    const QString again = path(QStringLiteral("again.t6show"));
    m_session->saveShowCopy(again);
    // printed gives an empty string when the tool fails, and two empty strings would compare
    // equal.
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(printed(again).toStdString(), first.toStdString());
}

// Only the one-to-one row expects a scale other than {100, 100}. The lambda uses each row's name
// as the test's suffix, so names must be unique and hold only characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(Modes, NewShowTest,
                         ::testing::Values(ModeCase{"RealWorld", RealWorld, 5.21, {100, 100}},
                                           ModeCase{"OneToOne", OneToOne, 8.0, {800, 100}},
                                           ModeCase{"FreeScale", FreeScale, 5.2083, {100, 100}}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// One row: the source bits offered, the names expected for the first presets and the source the
// working preset should get.
struct SourceCase
{
    const char *name;
    unsigned sources;
    QStringList firstNames; // presets 1, 2, 3, 4
    int32_t workingSource;  // the first card source served, none without one
};

class DefaultPresetTest : public SessionTest, public ::testing::WithParamInterface<SourceCase>
{
};

} // namespace

// Calls completeShowObjects directly on the empty database, without a session call or a file, so
// only the choice of default objects is under test.
TEST_P(DefaultPresetTest, FollowTheSupportedSources)
{
    const SourceCase &c = GetParam();
    QString error;
    ASSERT_TRUE(ShowContent::completeShowObjects(c.sources, std::nullopt, &error)) << error.toStdString();

    auto working = preset(0);
    ASSERT_TRUE(working);
    EXPECT_EQ(working->mask(), CapturePreset::Global | CapturePreset::Video | CapturePreset::Setup);
    EXPECT_TRUE(working->name().isEmpty());
    EXPECT_EQ(working->getVideoProperties()->sourceType, c.workingSource);
    EXPECT_EQ(working->getVideoProperties()->activeArea, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(*working->getGlobalProperties(), GlobalScreenProperties());

    // The list starts at preset 1, because id 0 is the working preset: firstNames[0] belongs to
    // preset(1).
    for (int i = 0; i < c.firstNames.size(); ++i)
        EXPECT_EQ(preset(uint32_t(i + 1))->name(), c.firstNames[i]) << "preset " << i + 1;
    // The last preset stands for the unused ones: it has a numbered name and an empty mask, so it
    // holds no part.
    EXPECT_EQ(preset(50)->name(), QStringLiteral("Preset 50"));
    EXPECT_EQ(preset(50)->mask(), 0);
    for (uint32_t id = 1; id <= 4; ++id) {
        auto p = preset(id);
        // Numbered presets have no video part to look at. In the row without sources this skips
        // all four, and only the names above are checked.
        if (!p->name().startsWith(QStringLiteral("Default")))
            continue;
        EXPECT_EQ(p->mask(), CapturePreset::Video);
        const VideoCaptureProperties &video = *p->getVideoProperties();
        EXPECT_EQ(video.activeArea, QRect(0, 0, 1920, 1080));
        // HD-SDI differs in its input area: 960 x 540, half the active area's width and height,
        // while the other sources take the full 1920 x 1080.
        EXPECT_EQ(video.inputArea, p->name() == QStringLiteral("Default HDSDI") ? QRect(0, 0, 960, 540)
                                                                              : QRect(0, 0, 1920, 1080));
    }
}

// The rows show that two orders are at work. With all three sources preset 1 is DVI, yet the
// working preset takes HD-SDI; with DVI and HDMI both begin with DVI.
INSTANTIATE_TEST_SUITE_P(
    Sources, DefaultPresetTest,
    ::testing::Values(
        SourceCase{"None", 0, {"Preset 1", "Preset 2", "Preset 3", "Preset 4"}, CaptureSource_NONE},
        SourceCase{"DviAndHdmi", kDviSourceBit | kHdmiSourceBit, {"Default DVI", "Default HDMI", "Preset 3", "Preset 4"},
                   CaptureSource_DVI},
        SourceCase{"All", kDviSourceBit | kHdSdiSourceBit | kHdmiSourceBit,
                   {"Default DVI", "Default HDSDI", "Default HDMI", "Preset 4"}, CaptureSource_HDSDI}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {

// One row: the sources offered here, then the source kind and the two areas that preset 5 should
// end up with.
struct MoveCase
{
    const char *name;
    unsigned sources;
    int32_t kind;
    QRect active;
    QRect input;
};

class UnsupportedSourceTest : public SessionTest, public ::testing::WithParamInterface<MoveCase>
{
};

} // namespace

// A show made on a machine with other capture cards: its presets move onto a card here.
TEST_P(UnsupportedSourceTest, MovesOntoASupportedCard)
{
    const MoveCase &c = GetParam();
    {
        // Preset 5 is stored and committed before the completion runs, so it counts as an object
        // the show already had. Its 3840 x 2160 input is larger than full HD, which lets a cut be
        // seen.
        Archive::ChangeContext context;
        auto hdmi = std::make_unique<CapturePreset>();
        VideoCaptureProperties video;
        video.setHdmiSource(0, QSize(3840, 2160));
        video.activeArea = QRect(100, 100, 3000, 2000);
        video.inputArea = QRect(0, 0, 3840, 2160);
        hdmi->setVideoProperties(video);
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 5, Archive::ObjectPtr(std::move(hdmi)));
        context.commit();
    }
    QString error;
    ASSERT_TRUE(ShowContent::completeShowObjects(c.sources, std::nullopt, &error));
    const VideoCaptureProperties &video = *preset(5)->getVideoProperties();
    EXPECT_EQ(video.sourceType, c.kind);
    EXPECT_EQ(video.activeArea, c.active);
    EXPECT_EQ(video.inputArea, c.input);
}

// The DVI row cuts both areas to 1920 x 1080. The active area keeps its corner at (100, 100), so
// 1920 - 100 = 1820 and 1080 - 100 = 980 remain. With HD-SDI offered too, that source is taken and
// the areas stay; with no source at all the preset keeps even its HDMI kind.
INSTANTIATE_TEST_SUITE_P(
    Cards, UnsupportedSourceTest,
    ::testing::Values(
        MoveCase{"HdSdiKeepsTheAreas", kHdSdiSourceBit | kDviSourceBit, CaptureSource_HDSDI, QRect(100, 100, 3000, 2000),
                 QRect(0, 0, 3840, 2160)},
        MoveCase{"DviCutsThemToFullHd", kDviSourceBit, CaptureSource_DVI, QRect(100, 100, 1820, 980),
                 QRect(0, 0, 1920, 1080)},
        MoveCase{"HdmiSupportedStays", kHdmiSourceBit, CaptureSource_HDMI, QRect(100, 100, 3000, 2000),
                 QRect(0, 0, 3840, 2160)},
        MoveCase{"NoCardLeavesIt", 0, CaptureSource_HDMI, QRect(100, 100, 3000, 2000), QRect(0, 0, 3840, 2160)}),
    [](const auto &info) { return std::string(info.param.name); });

// Puts a filled show on disk first and then creates a new one at the same path. Nothing of the old
// show may be left, in the database or in the file.
TEST_F(SessionTest, ANewShowReplacesAnExistingShowFileWhole)
{
    const QString file = path(QStringLiteral("stage.t6show"));
    ShowObjectsTest::FullShowCounts counts;
    counts.fixtures = 40;
    counts.groups = 2;
    counts.colourControls = 10;
    counts.motionControls = 2;
    ShowObjectsTest::populateFullShow(counts);
    Archive::saveDatabaseAs(file, CURRENT_SHOW_VERSION, 0, 0);
    // Emptied so that objects found after createShow can't simply be left over from the filling
    // above.
    Archive::clearDatabase();
    // Makes sure the old file really holds fixtures; otherwise the checks for their absence would
    // pass without proving anything.
    ASSERT_NE(printed(file).count(QStringLiteral("Fixture")), 0);

    m_session->createShow(file, QSize(1920, 1080), RealWorld, 5.21, false);
    ASSERT_EQ(m_succeeded->count(), 1);
    EXPECT_EQ(Archive::objectCount(FIXTURE_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(GROUP_ARRAY_ID), 0u);
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 0u);
    const QString onDisk = printed(file);
    EXPECT_FALSE(onDisk.contains(QStringLiteral("Panel One"))) << onDisk.toStdString();
    // The folder is private to the test, so its full listing can be compared. Hidden is needed for
    // the lock, whose name begins with a dot, and sorting by name gives the list a fixed order.
    QDir folder(path(QString()));
    // No working file is left beside the show, only the lock the open show holds.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".stage.t6show.lock"), QStringLiteral("stage.t6show")}));
}

// A creation that fails leaves the file at the path as it was and no show open.
TEST_F(SessionTest, AFailedCreationLeavesTheOldFile)
{
    // Builds a valid show at the path without the session, so there is an old file to lose and no
    // show is open yet.
    const QString file = path(QStringLiteral("stage.t6show"));
    QString error;
    ASSERT_TRUE(ShowContent::completeShowObjects(0, std::nullopt, &error));
    Archive::saveDatabaseAs(file, CURRENT_SHOW_VERSION, 0, 0);
    Archive::clearDatabase();
    // Read before the first attempt and compared byte for byte after both, which would reveal even
    // a rewrite with equal content but new ids or stamps.
    const QByteArray before = bytes(file);
    {
        // The height of 2161 is one past the 2160 that opens in the limit test. This refusal comes
        // as a box, so its OK is scripted; the scope ends the script before the second attempt.
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        m_session->createShow(file, QSize(4096, 2161), RealWorld, 5.21, false);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].text, QStringLiteral("Showfile workspace is too large to open on this platform."));
    }
    // Fails for another reason: the folder in the path doesn't exist.
    m_session->createShow(path(QStringLiteral("missing/folder/new.t6show")), QSize(1920, 1080), RealWorld, 5.21, false);
    ASSERT_EQ(m_createFailed->count(), 2);
    // The signal's text tells the two failures apart: empty when the box has already given the
    // reason, filled when the message has to come from the signal.
    EXPECT_TRUE(m_createFailed->at(0).at(0).toString().isEmpty());
    EXPECT_FALSE(m_createFailed->at(1).at(0).toString().isEmpty()) << "the archive's own text";
    EXPECT_EQ(m_succeeded->count(), 0);
    EXPECT_EQ(bytes(file), before);
    EXPECT_TRUE(m_session->showPath().isEmpty());
    EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 0u);
}

// A pitch the wizard took from a device type's file that the plans cannot draw with is
// refused with the reason before anything is written.
TEST_F(SessionTest, ANewShowWhosePitchCannotBeDrawnIsRefusedBeforeItIsWritten)
{
    // The name is never used by an earlier step, so the folder must still be empty at the end.
    const QString file = path(QStringLiteral("new.t6show"));
    // 5e-324 is the smallest double above zero, so a check for zero or negative values alone would
    // let it through.
    const double pitches[] = {0.0, 5e-324, -5.21};
    for (double pitch : pitches)
        m_session->createShow(file, QSize(1920, 1080), RealWorld, pitch, false);
    ASSERT_EQ(m_createFailed->count(), 3);
    // Only the start of the text is compared, because the pitch printed after the bracket differs
    // for each case.
    for (const QList<QVariant> &failure : *m_createFailed)
        EXPECT_TRUE(failure.at(0).toString().startsWith(QStringLiteral("The showfile's pixel pitch (")))
            << failure.at(0).toString().toStdString();
    EXPECT_EQ(m_succeeded->count(), 0);
    // Hidden files are listed too, so a lock left behind would fail the test as well as a show
    // file.
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(m_session->hasShow());
}

// Tries both sides of the edge: 4096 x 2160 is created and opens, 4097 x 2160 is refused on
// loading.
TEST_F(SessionTest, AWorkspaceAtTheModelsLimitOpensOneBeyondIsRefused)
{
    m_session->createShow(path(QStringLiteral("limit.t6show")), QSize(4096, 2160), RealWorld, 5.21, false);
    EXPECT_EQ(m_succeeded->count(), 1);
    m_session->closeShow();

    // A file whose workspace is past the model's: refused at activation, nothing open.
    QString error;
    // createShow refuses a workspace that is too large, so the file is made with the content
    // functions and saved by hand. The objects are completed before the settings are applied.
    ASSERT_TRUE(ShowContent::completeShowObjects(0, std::nullopt, &error));
    ASSERT_TRUE(ShowContent::applyNewShowSettings({QSize(4097, 2160), RealWorld, 5.21, false}, &error));
    const QString wide = path(QStringLiteral("wide.t6show"));
    Archive::saveDatabaseAs(wide, CURRENT_SHOW_VERSION, 0, 0);
    // The database is emptied again, so the load starts from nothing and the count at the end
    // shows that the refused show was taken out.
    Archive::clearDatabase();
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    m_session->loadShow(wide);
    ASSERT_EQ(m_loadFailed->count(), 1);
    EXPECT_EQ(m_loadFailed->at(0).at(0).toString(), wide);
    EXPECT_TRUE(m_session->showPath().isEmpty());
    EXPECT_EQ(Archive::objectCount(CAPTURE_PRESET_ARRAY_ID), 0u);
    EXPECT_EQ(ShowValues::currentCanvasSize(), QSize(4096, 2160)) << "back at the values of no show";
}

// One row: the three loads handed to capacityText and the exact text expected, empty when nothing
// is exceeded.
struct CapacityCase
{
    const char *name;
    uint64_t pixels;
    uint32_t fixtures;
    unsigned universes;
    const char *text;
};

// Needs no session or database: capacityText is static and works on the numbers it is given, so
// only the device type has to be set.
class CapacityTest : public ::testing::TestWithParam<CapacityCase>
{
};

// Sets the device type itself, since SessionTest::SetUp doesn't run for this fixture and the
// limits depend on the model.
TEST_P(CapacityTest, NamesWhatExceedsTheModel)
{
    Platform::initDeviceType(Platform::R6_UD);
    const CapacityCase &c = GetParam();
    EXPECT_EQ(ShowSession::capacityText(c.pixels, c.fixtures, c.universes), QString::fromUtf8(c.text));
}

// The first row sits exactly on the limits of 520000 pixels, 2000 fixtures and 256 universes and
// gives no text, so a limit itself is still allowed. Pixels and fixtures share one sentence that
// names each count exceeded; universes get a sentence of their own without a count, set apart by a
// blank line when both appear.
INSTANTIATE_TEST_SUITE_P(
    Limits, CapacityTest,
    ::testing::Values(
        CapacityCase{"WithinLimits", 520000, 2000, 256, ""},
        CapacityCase{"PixelsAndFixtures", 520001, 2001, 0,
                     "Showfile contains more pixels (520001) and fixtures (2001) than this processor supports, some "
                     "fixtures will not output."},
        CapacityCase{"FixturesOnly", 10, 2001, 0,
                     "Showfile contains more fixtures (2001) than this processor supports, some fixtures will not "
                     "output."},
        CapacityCase{"UniversesOnly", 0, 0, 257,
                     "Showfile uses more colour control universes than this processor supports, some controls will "
                     "not function."},
        CapacityCase{"PixelsAndUniverses", 600000, 0, 300,
                     "Showfile contains more pixels (600000) than this processor supports, some fixtures will not "
                     "output.\n\nShowfile uses more colour control universes than this processor supports, some "
                     "controls will not function."}),
    [](const auto &info) { return std::string(info.param.name); });

// The warning comes with activation; the show stays open.
TEST_F(SessionTest, ActivationWarnsOfAShowBeyondCapacity)
{
    QString error;
    ASSERT_TRUE(ShowContent::completeShowObjects(0, std::nullopt, &error));
    // totalPixelCount returns a reference, so the test can set the count one past the limit
    // without building fixtures. TearDown puts it back to 0.
    totalPixelCount() = 520001;
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    // Activates what is in the database; no file was written at this path. The warning must not
    // turn into a refusal, so the call returns true and the path stays set.
    EXPECT_TRUE(m_session->activateShow(path(QStringLiteral("big.t6show"))));
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Showfile Exceeds Capacity"));
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("(520001)")));
    EXPECT_FALSE(m_session->showPath().isEmpty());
}
