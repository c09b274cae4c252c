// The output controls of the tool bar and the alignment bar, driven as the operator drives
// them, reaching the video engine, its DMX overrides and the devices.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/alignment_bar_widget.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/video_mode_control.h"
#include "api/video.h"
#include "engine/video_engine.h"
#include "overrides/dmx_overrides.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

namespace Operator {
namespace {

using OperatorOutputTest = OperatorTest;

bool overridesOn()
{
    return program().application()->dmxOverrides()->enabled();
}

TEST_F(OperatorOutputTest, ToolBarBlackoutReachesTheVideoEngine)
{
    QAction *blackout = toolBarAction(window(), QStringLiteral("Blackout"));
    ASSERT_TRUE(blackout);
    ASSERT_TRUE(trigger(blackout));
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::Blackout; }))
        << "the engine's mode is " << Video::videoMode();
    // A second click goes back to live video.
    ASSERT_TRUE(trigger(blackout));
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::LiveVideo; }))
        << "the engine's mode is " << Video::videoMode();
}

// Each mode action on, then off again; the pattern list chooses the test pattern.
TEST_F(OperatorOutputTest, EveryModeActionSetsTheEnginesModeAndTheOverrides)
{
    struct Case
    {
        const char *action;
        int pattern; // chosen in the list before the click
        int mode;
        bool overrides;
    };
    const Case cases[] = {
        {"Blackout", 0, VideoModeControl::Blackout, false},
        {"Freeze", 0, VideoModeControl::Freeze, false},
        {"Test Pattern", 2, VideoModeControl::FirstTestPattern + 2, false}, // "Red"
        {"Test Pattern with DMX Override", 0, VideoModeControl::FirstTestPattern, true},
    };
    QComboBox *patterns = window()->videoModeControl()->patternList();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        patterns->setCurrentIndex(c.pattern);
        QAction *action = toolBarAction(window(), QString::fromLatin1(c.action));
        ASSERT_TRUE(action);
        ASSERT_TRUE(trigger(action));
        EXPECT_TRUE(waitFor([&] { return Video::videoMode() == c.mode; })) << "engine mode " << Video::videoMode();
        EXPECT_TRUE(waitFor([&] { return overridesOn() == c.overrides; })) << "overrides " << overridesOn();
        ASSERT_TRUE(trigger(action));
        EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::LiveVideo; }))
            << "engine mode " << Video::videoMode();
        EXPECT_TRUE(waitFor([] { return !overridesOn(); }));
    }
}

// The last entry of the list, chosen with the keyboard while Test Pattern is on, brings the
// alignment bar; its controls set the engine's bar.
TEST_F(OperatorOutputTest, AlignmentBarSettingsReachTheEngine)
{
    ASSERT_TRUE(trigger(toolBarAction(window(), QStringLiteral("Test Pattern"))));
    QComboBox *patterns = window()->videoModeControl()->patternList();
    QTest::keyClick(patterns, Qt::Key_End);
    ASSERT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::AlignmentBarPattern; }))
        << "engine mode " << Video::videoMode();
    EXPECT_TRUE(window()->alignmentBarShown());
    QSpinBox *width = window()->alignmentBar()->widthBox();
    QSpinBox *angle = window()->alignmentBar()->angleBox();
    QTest::keyClick(width, Qt::Key_Up);
    QTest::keyClick(width, Qt::Key_Up);
    QTest::keyClick(angle, Qt::Key_Up);
    ASSERT_TRUE(program().videoEngine());
    const PanelProcessing::AlignmentBarSettings bar = program().videoEngine()->alignmentBarSettings();
    EXPECT_EQ(bar.penWidth, width->value());
    EXPECT_EQ(bar.angle, angle->value());
    EXPECT_EQ(bar.colour, window()->alignmentBar()->colourList()->currentIndex());
}

// From the tool bar to the emulated devices: a white test pattern lights them, Blackout
// darkens them while frames keep going.
TEST_F(OperatorOutputTest, TestPatternAndBlackoutReachTheDevices)
{
    OPERATOR_REQUIRE_NETWORK();
    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), dump)) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the devices";

    QComboBox *patterns = window()->videoModeControl()->patternList();
    patterns->setCurrentIndex(1); // "White"
    ASSERT_TRUE(trigger(toolBarAction(window(), QStringLiteral("Test Pattern"))));
    ASSERT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::FirstTestPattern + 1; }));
    settle(300);
    ASSERT_TRUE(devices.command(QStringLiteral("pixel-dump on")));
    EXPECT_TRUE(waitFor(
        [&] {
            const QStringList pixels = dumpedPixels(dump);
            return pixels.size() >= 8 && !allZero(pixels.last());
        }, KelTest::kHangDeadlineMs))
        << "the white pattern did not reach the devices";

    ASSERT_TRUE(trigger(toolBarAction(window(), QStringLiteral("Blackout"))));
    ASSERT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::Blackout; }));
    settle(300);
    ASSERT_TRUE(devices.command(QStringLiteral("pixel-dump on")));
    EXPECT_TRUE(waitFor(
        [&] {
            const QStringList pixels = dumpedPixels(dump);
            return pixels.size() >= 8 && std::all_of(pixels.cbegin(), pixels.cend(), allZero);
        }, KelTest::kHangDeadlineMs))
        << "the devices did not go black";
}

} // namespace
} // namespace Operator
