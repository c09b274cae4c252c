/*
 * Runs plan_tool and show_tool as child processes and judges them from outside: by exit code, by
 * printed text, and by whether the files they should write exist and hold the expected pixels.
 * Typically one command writes a show into a temporary folder and a second one draws or converts
 * it. Some tests also use the archive and the fixture library inside the test process, to save
 * shows with changed numbers or to read back what a picture cannot tell. That database and that
 * library outlive a single test, so the tests that read a written show back clear the database at
 * their end.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

#include "support/show_value_edit.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_registrations.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_support/full_show.h"
#include "show_support/hostile_numbers.h"
#include "show_support/test_templates.h"

namespace {

// The result of one runTool call, returned by value, so the process object itself is gone by the
// time a test looks at it.
struct ToolRun
{
    // -1 marks a run that crashed. Refusals are expected as 1 or 2, so a test that compares with
    // those tells a crash from a refusal.
    int exitCode = -1;
    QString output;
};

// The arguments go to the tool as a list, with no shell to split them: the folder name with a
// space in ItsShowConvertedToAFolderOpensAgain arrives whole. The default tool is the plan_tool
// path compiled in by the build; a test that needs show_tool passes SHOW_TOOL_PATH instead.
ToolRun runTool(const QStringList &arguments, const QString &tool = QStringLiteral(PLAN_TOOL_PATH))
{
    QProcess process;
    // Merged before the start, so that a test can search one string without caring whether a
    // message went to standard output or standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    // Qt waits 30 seconds by default; this allows 240000 ms, four minutes, for runs that write or
    // draw a full-scale show.
    process.waitForFinished(240000);
    // An exit code has a meaning only after a normal exit, so a crash is turned into -1 here.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// Counts the pixels that have exactly this colour. Both sides are masked to their low 24 bits,
// because qRgb sets alpha to 255 and alpha must not decide the match: 0xFF000000 and 0x00000000
// both count as black. An image that failed to load has height 0 and gives 0, so a "more than"
// check on a missing picture fails.
int countRgb(const QImage &image, QRgb rgb)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return n;
}

// The tool opens the show it writes and draws both plans of it.
TEST(PlanTool, WritesAFullScaleShowAndDrawsBothPlansOfIt)
{
    // The folder and all files in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString show = dir.filePath(QStringLiteral("plan.t6show"));
    const ToolRun made = runTool({QStringLiteral("make-show"), show});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    const QString setup = dir.filePath(QStringLiteral("setup.png"));
    // Only part of the show is selected, so this one picture has to hold both the selected and the
    // unselected colour.
    ToolRun shot = runTool({QStringLiteral("shot"), show, setup, QStringLiteral("--select"), QStringLiteral("100"),
                        QStringLiteral("--size"), QStringLiteral("800x450"), QStringLiteral("--zoom"),
                        QStringLiteral("20")});
    ASSERT_EQ(shot.exitCode, 0) << shot.output.toStdString();
    QImage image(setup);
    // Also guards the counts below: a picture that failed to load has a size of its own kind, an
    // empty one, and stops the test here.
    ASSERT_EQ(image.size(), QSize(800, 450));
    // The match is exact, so blended edge pixels do not count. More than 100 of the 800 x 450 =
    // 360000 pixels asks only that the colour is clearly present, not for a certain layout.
    EXPECT_GT(countRgb(image, qRgb(226, 88, 77)), 100) << "selected fixtures are filled";
    EXPECT_GT(countRgb(image, qRgb(119, 128, 138)), 100) << "unselected fixtures in the dark scheme";

    const QString light = dir.filePath(QStringLiteral("light.png"));
    // The same show and zoom without a selection. The unselected grey differs from that of the
    // dark scheme, so the count also tells whether the theme option took effect.
    shot = runTool({QStringLiteral("shot"), show, light, QStringLiteral("--theme"), QStringLiteral("light"),
                    QStringLiteral("--size"), QStringLiteral("800x450"), QStringLiteral("--zoom"), QStringLiteral("20")});
    ASSERT_EQ(shot.exitCode, 0) << shot.output.toStdString();
    EXPECT_GT(countRgb(QImage(light), qRgb(184, 192, 204)), 100) << "unselected fixtures in the light scheme";

    const QString live = dir.filePath(QStringLiteral("live.png"));
    shot = runTool({QStringLiteral("shot"), show, live, QStringLiteral("--plan"), QStringLiteral("live"),
                    QStringLiteral("--mode"), QStringLiteral("0"), QStringLiteral("--no-frame"), QStringLiteral("--size"),
                    QStringLiteral("800x450")});
    ASSERT_EQ(shot.exitCode, 0) << shot.output.toStdString();
    image = QImage(live);
    // This threshold is a hundred times that of the grid, since the area covers a surface while
    // grid lines cover few pixels.
    EXPECT_GT(countRgb(image, qRgb(0, 0, 0)), 1000) << "the active area without a frame is black";
    EXPECT_GT(countRgb(image, qRgb(66, 72, 78)), 10) << "with the 50-pixel grid";
}

// The file has a show's suffix but plain text inside, so the refusal has to come from reading the
// contents. The message is checked along with the exit code because a crash would also give a
// nonzero code, the -1 of runTool; with a crash alone the tool's own message would be absent.
TEST(PlanTool, RefusesAFileThatIsNoShow)
{
    QTemporaryDir dir;
    const QString bogus = dir.filePath(QStringLiteral("bogus.t6show"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a show");
    // Closing flushes the bytes to disk before the child process opens the file.
    file.close();
    const ToolRun shot = runTool({QStringLiteral("shot"), bogus, dir.filePath(QStringLiteral("x.png"))});
    EXPECT_NE(shot.exitCode, 0);
    EXPECT_TRUE(shot.output.contains(QStringLiteral("plan_tool:"))) << shot.output.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.png"))));
}

// The tool draws with the program's pieces and refuses, as the program does, a show whose
// pitch they cannot draw with; the ends of the usable range are drawn.
TEST(PlanTool, RefusesAShowWhosePitchCannotBeDrawnAndDrawsTheEndsOfTheRange)
{
    QTemporaryDir dir;
    const QString wall = dir.filePath(QStringLiteral("wall.t6show"));
    // The wall is made once and is the source for each case. writeShowWithValue puts the case's
    // value into a show of its own, so the cases do not build on each other.
    const ToolRun made = runTool({QStringLiteral("make-wall"), wall, QStringLiteral("--library"),
                                  QStringLiteral(KEL_SOURCE_DIR "/resources/library"), QStringLiteral("--type"),
                                  QStringLiteral("1.10.1"), QStringLiteral("--grid"), QStringLiteral("2x1")});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    // The first text is what goes into the show, the second what the tool must print for it. They
    // differ where the number is printed with six significant digits: 5e-324, the smallest
    // positive double, comes back as 4.94066e-324, and 1e300 as 1e+300. The refused rows cover
    // zero, not-a-number, negative and infinite values and positive ones that are too small or too
    // large; 0.01 and 100000 must still be drawn.
    const struct
    {
        const char *stored;
        const char *refusal; // empty: drawn
    } cases[] = {
        {"0", "(0 mm)"},       {"5e-324", "(4.94066e-324 mm)"}, {"nan", "(nan mm)"}, {"-5.21", "(-5.21 mm)"},
        {"1e300", "(1e+300 mm)"}, {"-inf", "(-inf mm)"},       {"0.01", ""},         {"100000", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        const QString show = dir.filePath(QStringLiteral("pitch.t6show"));
        QString error;
        ASSERT_TRUE(KelTest::writeShowWithValue(QStringLiteral(SHOW_TOOL_PATH), wall, QStringLiteral("dotPitch"),
                                                QString::fromLatin1(c.stored), show, &error))
            << error.toStdString();
        const QString png = dir.filePath(QStringLiteral("pitch.png"));
        // Each case uses the same picture name, so one left by an earlier case would spoil the
        // check that none was written.
        QFile::remove(png);
        for (const char *plan : {"setup", "live"}) {
            const ToolRun shot = runTool({QStringLiteral("shot"), show, png, QStringLiteral("--plan"),
                                          QString::fromLatin1(plan), QStringLiteral("--size"),
                                          QStringLiteral("320x180")});
            // An empty text begins with its terminating zero, which makes this false and leads to
            // the branch that expects a drawing.
            if (*c.refusal) {
                EXPECT_EQ(shot.exitCode, 1) << plan << ": " << shot.output.toStdString();
                EXPECT_TRUE(shot.output.contains(QStringLiteral("plan_tool: The showfile's pixel pitch ")
                                                 + QString::fromLatin1(c.refusal)))
                    << plan << ": " << shot.output.toStdString();
                EXPECT_FALSE(QFile::exists(png));
            } else {
                EXPECT_EQ(shot.exitCode, 0) << plan << ": " << shot.output.toStdString();
                EXPECT_EQ(QImage(png).size(), QSize(320, 180)) << plan;
            }
        }
    }
}

// Every other number of a show that the plans divide by, size with or convert to an integer
// is refused as the pitch is, with the reason, and neither plan is drawn. The shows are made
// here, each a small show of every layer kind with one number changed.
TEST(PlanTool, RefusesAShowWhoseNumbersCannotBeDrawnWithTheReason)
{
    using namespace ShowObjects;
    registerShowTypes();
    // This database lives in the test process. It is filled once and saved as the good show, and
    // then each changed show is prepared in it.
    const uint32_t id = Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()),
                                                Archive::showArrayTable());
    ShowObjectsTest::installShowFixtureTypes(FixtureLibrary::instance());
    ShowObjectsTest::FullShowCounts counts;
    // The counts are small because every hostile number costs a load, a save and two runs of the
    // tool.
    counts.fixtures = 20;
    counts.groups = 2;
    counts.presets = 2;
    counts.colourControls = 0;
    counts.motionControls = 0;
    counts.gammaSettings = 1;
    counts.planLayerKinds = true;
    ShowObjectsTest::populateFullShow(counts);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.t6show"));
    Archive::getDatabase(id).saveTo(good, Archive::ShowFileVersion, 1, 1, true);
    const QString png = dir.filePath(QStringLiteral("plan.png"));
    // The unchanged show must be drawn in both plans first. Otherwise a base show that the tool
    // refuses for a reason of its own could make the refusals below look right.
    for (const char *plan : {"setup", "live"}) {
        const ToolRun shot = runTool({QStringLiteral("shot"), good, png, QStringLiteral("--plan"),
                                      QString::fromLatin1(plan), QStringLiteral("--size"), QStringLiteral("320x180")});
        ASSERT_EQ(shot.exitCode, 0) << plan << ": " << shot.output.toStdString();
    }
    int n = 0;
    for (const ShowObjectsTest::HostileNumber &hostile : ShowObjectsTest::hostileShowNumbers()) {
        SCOPED_TRACE(hostile.why);
        // Each round goes back to the good show. Without emptying and reloading the database, the
        // change made in the round before would still be there, and the tool might name that
        // number instead of the one under test.
        Archive::getDatabase(id).clear();
        Archive::OpenRequest request;
        request.path = good;
        request.version = Archive::ShowFileVersion;
        Archive::getDatabase(id).open(request);
        // Changes the show just loaded and reports whether it could. A false result has to stop
        // the test, because the show saved next would not carry the number it is meant to carry.
        ASSERT_TRUE(hostile.apply());
        // The counter gives each show a name of its own: hostile1, hostile2 and so on.
        const QString show = dir.filePath(QStringLiteral("hostile%1.t6show").arg(++n));
        Archive::getDatabase(id).saveTo(show, Archive::ShowFileVersion, 1, 1, true);
        // In the first round the picture of the good show is still there, and it must go before
        // the absence of a picture can mean anything.
        QFile::remove(png);
        for (const char *plan : {"setup", "live"}) {
            const ToolRun shot = runTool({QStringLiteral("shot"), show, png, QStringLiteral("--plan"),
                                          QString::fromLatin1(plan), QStringLiteral("--size"),
                                          QStringLiteral("320x180")});
            EXPECT_EQ(shot.exitCode, 1) << plan << ": " << shot.output.toStdString();
            // The common opening and the particular reason are checked separately, so a refusal
            // that names some other number does not pass.
            EXPECT_TRUE(shot.output.contains(QStringLiteral("plan_tool: The showfile")))
                << plan << ": " << shot.output.toStdString();
            EXPECT_TRUE(shot.output.contains(hostile.reason)) << plan << ": " << shot.output.toStdString();
            EXPECT_FALSE(QFile::exists(png));
        }
    }
}

// A wall of a shipped type: the tool opens the show it wrote and draws its eight panels;
// what it cannot build it refuses without writing a file.
TEST(PlanTool, WritesAWallOfALibraryTypeAndRefusesWhatItCannotBuild)
{
    QTemporaryDir dir;
    const QString library = QStringLiteral(KEL_SOURCE_DIR "/resources/library");
    const QString show = dir.filePath(QStringLiteral("wall.t6show"));
    // The grid gives 4 * 2 = 8 fixtures, numbered 1 to 8, so selecting 8 further down covers the
    // whole wall. The end level of 25 also takes writeWallShow through the branch that adds
    // thermal settings.
    const ToolRun made = runTool({QStringLiteral("make-wall"), show, QStringLiteral("--library"), library,
                                  QStringLiteral("--type"), QStringLiteral("1.10.1"), QStringLiteral("--grid"),
                                  QStringLiteral("4x2"), QStringLiteral("--origin"), QStringLiteral("128,128"),
                                  QStringLiteral("--thermal-end-level"), QStringLiteral("25")});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const QString setup = dir.filePath(QStringLiteral("wall.png"));
    const ToolRun shot = runTool({QStringLiteral("shot"), show, setup, QStringLiteral("--select"), QStringLiteral("8"),
                                  QStringLiteral("--size"), QStringLiteral("800x450")});
    ASSERT_EQ(shot.exitCode, 0) << shot.output.toStdString();
    EXPECT_GT(countRgb(QImage(setup), qRgb(226, 88, 77)), 1000) << "the eight panels are drawn selected";

    // A row of calibrated panels below the wall: ten fixtures, and selecting the first eight
    // leaves the last two drawn unselected.
    const QString mixed = dir.filePath(QStringLiteral("mixed.t6show"));
    // The extra option names a type and, after the colon, a count: two panels of 2.2.1 follow the
    // eight of the first type.
    const ToolRun both = runTool({QStringLiteral("make-wall"), mixed, QStringLiteral("--library"), library,
                                  QStringLiteral("--type"), QStringLiteral("1.10.1"), QStringLiteral("--grid"),
                                  QStringLiteral("4x2"), QStringLiteral("--origin"), QStringLiteral("128,128"),
                                  QStringLiteral("--extra"), QStringLiteral("2.2.1:2")});
    ASSERT_EQ(both.exitCode, 0) << both.output.toStdString();
    const QString eight = dir.filePath(QStringLiteral("eight.png"));
    const QString ten = dir.filePath(QStringLiteral("ten.png"));
    for (const auto &[png, selected] : {std::pair{eight, "8"}, std::pair{ten, "10"}}) {
        const ToolRun drawn = runTool({QStringLiteral("shot"), mixed, png, QStringLiteral("--select"),
                                       QString::fromLatin1(selected), QStringLiteral("--size"), QStringLiteral("800x450")});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.output.toStdString();
    }
    // Both pictures show the same wall at the same size, so the selection is what adds pixels of
    // this colour. The margin of 100 keeps a few stray pixels from passing for two panels.
    EXPECT_GT(countRgb(QImage(ten), qRgb(226, 88, 77)), countRgb(QImage(eight), qRgb(226, 88, 77)) + 100)
        << "the two panels of the second type are fixtures 9 and 10";

    // Code 2 is expected where an argument itself lacks what it must hold: a type key of two
    // numbers, a second type without a count or with a count of 0. Code 1 is expected where the
    // arguments can be read but no wall can be made from them: a type missing from the library, a
    // grid with a side of 0, a level of 101.
    const struct {
        const char *why;
        QStringList arguments;
        int exitCode;
    } refused[] = {
        {"a type the library lacks", {"--type", "1.10.999"}, 1},
        {"no grid", {"--type", "1.10.1", "--grid", "0x2"}, 1},
        {"an end level above 100 %", {"--type", "1.10.1", "--thermal-end-level", "101"}, 1},
        {"a malformed type key", {"--type", "1.10"}, 2},
        {"a second type the library lacks", {"--type", "1.10.1", "--extra", "2.2.999:2"}, 1},
        {"a second type without its count", {"--type", "1.10.1", "--extra", "2.2.1"}, 2},
        {"no fixtures of the second type", {"--type", "1.10.1", "--extra", "2.2.1:0"}, 2},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.why);
        // The rows share this path. Since none of them may create it, nothing has to be removed
        // between them.
        const QString target = dir.filePath(QStringLiteral("refused.t6show"));
        const ToolRun run = runTool(QStringList{QStringLiteral("make-wall"), target, QStringLiteral("--library"), library}
                                    + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("plan_tool:"))) << run.output.toStdString();
        EXPECT_FALSE(QFile::exists(target));
    }
}

// A wall of the shipped flexible "Strip 100": each strip is written as a run of its layer's 100
// pixels, left to right at its 10 mm pitch, so that it has a spacing and an outline of its own
// (a run without pixels read "Pixel Spacing 2147483647mm"); the tool draws the show it wrote.
TEST(PlanTool, AWallOfStripsLaysEachStripOutAsARun)
{
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("strips.t6show"));
    const ToolRun made = runTool({QStringLiteral("make-wall"), show, QStringLiteral("--library"),
                                  QStringLiteral(KEL_SOURCE_DIR "/resources/library"), QStringLiteral("--type"),
                                  QStringLiteral("1.20.1"), QStringLiteral("--grid"), QStringLiteral("1x3"),
                                  QStringLiteral("--canvas"), QStringLiteral("200x100")});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const ToolRun shot = runTool({QStringLiteral("shot"), show, dir.filePath(QStringLiteral("strips.png")),
                                  QStringLiteral("--size"), QStringLiteral("800x450")});
    EXPECT_EQ(shot.exitCode, 0) << shot.output.toStdString();

    // From here the show is read back in the test process, since the picture does not tell how
    // many pixels a run has or where they lie.
    ShowObjects::registerShowTypes();
    const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()), Archive::showArrayTable());
    Archive::OpenRequest request;
    request.path = show;
    request.version = Archive::ShowFileVersion;
    ASSERT_NO_THROW(Archive::getDatabase(database).open(request));
    int strips = 0;
    // The counter goes up after each fixture, so the comparison with 3 at the end also catches an
    // empty array, for which the checks in the body would never run.
    for (auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID, database); it.next(); ++strips) {
        const ShowObjects::FlexibleFixtureInfo &run = static_cast<const ShowObjects::Fixture &>(*it.current()).flexiFixInfo;
        EXPECT_EQ(run.layout, uint32_t(ShowObjects::FlexibleFixtureInfo::LeftToRight));
        EXPECT_EQ(run.maxPixelSpacing, 10.0);
        // This check has to stop the test, because first() and last() below need a list that is
        // not empty.
        ASSERT_EQ(run.pixels.size(), 100);
        EXPECT_EQ(run.pixels.first(), (ShowObjects::PixelData{0, 0, true}));
        // Pixel n lies n * 10 mm from the start of the strip, so the hundredth one, n = 99, is at
        // 990 and not at 1000.
        EXPECT_EQ(run.pixels.last(), (ShowObjects::PixelData{990, 0, true}));
    }
    EXPECT_EQ(strips, 3);
    // The database and the library belong to the process, not to this test. Both are cleared so
    // that a later test in the same run does not start with this show's content.
    Archive::clearDatabase(database);
    FixtureLibrary::instance().removeShowTemplates();
}

// The wall's show carries each type with one use per fixture, as the program counts them:
// with a count of 1 the program dropped the type from the show when one fixture was deleted.
TEST(PlanTool, ItsWallCountsOneUseOfItsTypePerFixture)
{
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("counted.t6show"));
    // The two types get different numbers of fixtures, 4 * 2 = 8 and 3, so that a use count stuck
    // at 1, or one that lumps the types together, cannot match.
    const ToolRun made = runTool({QStringLiteral("make-wall"), show, QStringLiteral("--library"),
                                  QStringLiteral(KEL_SOURCE_DIR "/resources/library"), QStringLiteral("--type"),
                                  QStringLiteral("1.10.1"), QStringLiteral("--grid"), QStringLiteral("4x2"),
                                  QStringLiteral("--extra"), QStringLiteral("2.2.1:3")});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    ShowObjects::registerShowTypes();
    const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(Pylon::currentShowSuffix()), Archive::showArrayTable());
    Archive::OpenRequest request;
    request.path = show;
    request.version = Archive::ShowFileVersion;
    ASSERT_NO_THROW(Archive::getDatabase(database).open(request));
    // Counted from the fixtures themselves, independently of the stored use counts. A key met for
    // the first time starts at 0 and goes up by one per fixture.
    std::map<FixtureTypeKey, uint32_t> fixtures;
    auto it = Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID, database);
    while (it.next())
        ++fixtures[static_cast<const ShowObjects::Fixture &>(*it.current()).fixTypeKey];
    const auto cache = Archive::getObject<FixtureTemplateCache>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                ShowObjects::FixtureTemplateCacheId, database);
    ASSERT_TRUE(cache);
    // The use counts stored in the show, brought into the same form so that both can be compared
    // with one expected map.
    std::map<FixtureTypeKey, uint32_t> counted;
    for (const auto &[key, entry] : cache->templateMap())
        counted[key] = entry.useCount;
    const std::map<FixtureTypeKey, uint32_t> expected{{FixtureTypeKey{1, 10, 1, 0}, 8},
                                                      {FixtureTypeKey{2, 2, 1, 0}, 3}};
    // Comparing whole maps also fails on a type too many or too few. The first check shows that
    // the wall has the right fixtures, the second that the stored counts agree with them; a
    // mismatch in just one tells which side is wrong.
    EXPECT_EQ(fixtures, expected);
    EXPECT_EQ(counted, expected);
    Archive::clearDatabase(database);
    FixtureLibrary::instance().removeShowTemplates();
}

// A wall of the two-layer "Tile 500" (a main layer at the show's pitch and a coarse ambient
// layer): read back from the written show, both layers of every panel start at the panel's
// corner, where the plan draws a layer from its offset (half the show's pitch on, less half the
// layer's own pitch), and the panels lie side by side.
TEST(PlanTool, AWallsLayersOfDifferentPitchesCoverEachPanel)
{
    QTemporaryDir dir;
    const QString library = QStringLiteral(KEL_SOURCE_DIR "/resources/library");
    const QString show = dir.filePath(QStringLiteral("tiles.t6show"));
    // With the origin at 0,0 the expected corners are plain multiples of the panel's size.
    const ToolRun made = runTool({QStringLiteral("make-wall"), show, QStringLiteral("--library"), library,
                                  QStringLiteral("--type"), QStringLiteral("1.10.1"), QStringLiteral("--grid"),
                                  QStringLiteral("2x2"), QStringLiteral("--origin"), QStringLiteral("0,0")});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    ShowObjects::registerShowTypes();
    QStringList errors;
    // The library is loaded here too, so that pitches, sizes and reference points come from the
    // type itself and not from numbers copied into the test.
    ASSERT_TRUE(FixtureLibrary::instance().load(library, errors)) << errors.join(QLatin1Char(';')).toStdString();
    const FixtureTemplate *tile = FixtureLibrary::instance().findTemplate(FixtureTypeKey{1, 10, 1, 0});
    ASSERT_TRUE(tile && tile->numLayers() == 2);
    // With equal pitches the layers would need no different offsets, and the test would say
    // nothing about the case it is named for.
    ASSERT_NE(tile->layerHorizontalPixelPitch(0), tile->layerHorizontalPixelPitch(1)) << "the premise: two pitches";
    const uint32_t database =
        Archive::createDatabase(Archive::showDatabaseConfig(QStringLiteral("t6show")), Archive::showArrayTable());
    Archive::OpenRequest request;
    request.path = show;
    request.version = Archive::ShowFileVersion;
    Archive::getDatabase(database).open(request);
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(
        ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId, database);
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, database);
    ASSERT_TRUE(project && preset);
    const double half = project->dotPitch / 2;
    // The width of layer 0 serves for both directions below, so the test relies on a square panel.
    const double side = tile->layerPhysicalSize(0, std::nullopt).width();
    for (uint32_t fixture = 0; fixture < 4; ++fixture) {
        SCOPED_TRACE(fixture);
        const ShowObjects::LayerTransformations placement = preset->fixtureTransformations(fixture);
        ASSERT_EQ(placement.layers.size(), 2);
        // Ids run row by row through the 2 x 2 grid. Fixture 3 has column 3 % 2 = 1 and row 3 / 2
        // = 1, so its corner is (side, side). The row depends on whole-number division.
        const QPointF corner((fixture % 2) * side, (fixture / 2) * side);
        for (int layer = 0; layer < 2; ++layer) {
            // Turns a stored offset back into the corner where the layer is drawn. The offsets of
            // the two layers differ as their pitches do, yet both must end at the same corner. For
            // example, with a show pitch of 5 and a layer pitch of 20, an offset of 7.5 is drawn
            // from 7.5 + 2.5 - 10 = 0.
            const QPointF drawn = placement.layers[layer].offset + QPointF(half, half)
                + tile->layerReferencePoint(layer, std::nullopt);
            // The positions are sums of floating-point products, so a tiny tolerance takes the
            // place of exact equality.
            EXPECT_NEAR(drawn.x(), corner.x(), 1e-9) << "layer " << layer;
            EXPECT_NEAR(drawn.y(), corner.y(), 1e-9) << "layer " << layer;
        }
    }
    Archive::clearDatabase(database);
}

// A device-type file whose modules no panel holds: the library refuses it with the counts
// named, so no wall of it is made (drawing one ended in a crash or an exhausted memory). A
// grid that fills a panel is made and drawn.
TEST(PlanTool, RefusesADeviceTypeWithMoreModulesThanAPanelHolds)
{
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(library));
    // The library folder holds just the shipped manufacturers file and one device file rewritten
    // for each case, so there is no other device type that could be refused or found.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_SOURCE_DIR "/resources/library/manufacturers.xml"),
                            library + QStringLiteral("/manufacturers.xml")));
    // This template is not put into the library. It repeats the key, name, pixels and pitches of
    // the device file below so that its checksum can be written there, and a change to one side
    // needs the same change on the other. It sets no module counts, so one checksum serves all
    // four cases.
    FixtureTemplate tile;
    tile.typeKey = {1, 10, 7, 0};
    tile.name = tile.shortName = QStringLiteral("Grid Tile");
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 64;
    layer.verticalPixels = 32;
    layer.horizontalPixelPitch = layer.verticalPixelPitch = 10.0;
    tile.layers.append(layer);
    // 4 x 5 = 20 fills a panel exactly and 5 x 5 = 25 is over the limit. The large pairs test the
    // arithmetic: 65536 * 65536 is 2 to the power of 32, which wraps to 0 in 32 bits, and 50000 *
    // 50000 = 2500000000 does not fit a signed 32-bit integer, so a product taken in that width
    // could slip under the limit.
    const struct
    {
        const char *across;
        const char *down;
        const char *refusal; // empty: made and drawn
    } cases[] = {
        {"50000", "50000", "Invalid module count: 50000 x 50000 modules per panel, a panel holds at most 20 modules"},
        {"65536", "65536", "Invalid module count: 65536 x 65536 modules per panel"},
        {"5", "5", "Invalid module count: 5 x 5 modules per panel"},
        {"4", "5", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.across + std::string(" x ") + c.down);
        QFile file(library + QStringLiteral("/grid_tile.xml"));
        // Truncating drops the text of the case before, which may be longer than the new one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" "
                   "SeriesId=\"10\" ProductId=\"7\"><Name>Grid Tile</Name><Checksum>"
                   + tile.checksum().toLatin1()
                   + "</Checksum><PhysicalProperties><Modules><HorizontalModulesPerPanel>" + c.across
                   + "</HorizontalModulesPerPanel><VerticalModulesPerPanel>" + c.down
                   + "</VerticalModulesPerPanel></Modules><Dimensions><HorizontalPixels>64</HorizontalPixels>"
                     "<VerticalPixels>32</VerticalPixels><HorizontalPixelPitch>10</HorizontalPixelPitch>"
                     "<VerticalPixelPitch>10</VerticalPixelPitch></Dimensions></PhysicalProperties></T6Model>\n");
        file.close();
        const QString show = dir.filePath(QStringLiteral("grid.t6show"));
        QFile::remove(show);
        const ToolRun made = runTool({QStringLiteral("make-wall"), show, QStringLiteral("--library"), library,
                                      QStringLiteral("--type"), QStringLiteral("1.10.7"), QStringLiteral("--grid"),
                                      QStringLiteral("2x1")});
        if (*c.refusal) {
            EXPECT_EQ(made.exitCode, 1) << made.output.toStdString();
            // writeWallShow adds the library's load errors to its own message, which is how the
            // name of the device file and its counts reach the tool's output.
            EXPECT_TRUE(made.output.contains(QStringLiteral("grid_tile.xml: ") + QString::fromLatin1(c.refusal)))
                << made.output.toStdString();
            EXPECT_FALSE(QFile::exists(show));
            // No show was written, so there is nothing to draw.
            continue;
        }
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
        const QString png = dir.filePath(QStringLiteral("grid.png"));
        const ToolRun shot = runTool({QStringLiteral("shot"), show, png, QStringLiteral("--select"),
                                      QStringLiteral("2"), QStringLiteral("--size"), QStringLiteral("320x180")});
        EXPECT_EQ(shot.exitCode, 0) << shot.output.toStdString();
        EXPECT_EQ(QImage(png).size(), QSize(320, 180));
    }
}

// The tool's shows carry no database id. Converted to a folder by show_tool they must still
// open: the folder's index needs an id, where the single file does without.
TEST(PlanTool, ItsShowConvertedToAFolderOpensAgain)
{
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("plan.t6show"));
    const ToolRun made = runTool({QStringLiteral("make-show"), show});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    const QString showTool = QStringLiteral(SHOW_TOOL_PATH);
    const QString folder = dir.filePath(QStringLiteral("plan folder"));
    const ToolRun converted =
        runTool({show, QStringLiteral("--summary"), QStringLiteral("--convert"), folder}, showTool);
    ASSERT_EQ(converted.exitCode, 0) << converted.output.toStdString();
    // If the written show already had an id, the conversion would not have to supply one, and the
    // rest of the test would pass without touching the case it is for.
    ASSERT_TRUE(converted.output.contains(QStringLiteral("dbGuid: {00000000-0000-0000-0000-000000000000}")))
        << "the premise: a show without an id";

    const ToolRun reopened = runTool({folder, QStringLiteral("--summary")}, showTool);
    ASSERT_EQ(reopened.exitCode, 0) << reopened.output.toStdString();
    // Every array comes back with its slots; only the path, id and form lines differ.
    auto arrays = [](const QString &output) {
        // Keeps the lines that begin with the word array and those that begin with two spaces and
        // a digit. The other lines of the summary may differ between file and folder without
        // failing the comparison.
        return output.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^(array |  \\d)")));
    };
    // Two empty lists would be equal, so a summary in which the pattern finds nothing has to fail
    // here.
    EXPECT_FALSE(arrays(reopened.output).isEmpty());
    EXPECT_EQ(arrays(reopened.output), arrays(converted.output));
    // The folder must show another id than the one its source printed, which means that the
    // conversion supplied it.
    EXPECT_FALSE(reopened.output.contains(QStringLiteral("dbGuid: {00000000-0000-0000-0000-000000000000}")));

    // The program's own drawing path opens the folder as well.
    const QString png = dir.filePath(QStringLiteral("folder.png"));
    const ToolRun shot = runTool({QStringLiteral("shot"), folder, png, QStringLiteral("--size"), QStringLiteral("320x180")});
    EXPECT_EQ(shot.exitCode, 0) << shot.output.toStdString();
}

} // namespace
