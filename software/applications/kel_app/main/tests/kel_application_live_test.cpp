// The live controller and the plans' video source as the running program wires them: made at
// start-up, filled by show activation, following the show and the engine's reports, emptied
// when the show closes.
#include "kel_app/appengine/edmx_status/edmx_universe_data.h"
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/colour_control_commands.h"
#include "kel_app/archive_commands/fixture_creation_commands.h"
#include "kel_app/archive_commands/flexible_fixture_commands.h"
#include "kel_app/archive_commands/global_control_commands.h"
#include "kel_app/archive_commands/group_commands.h"
#include "kel_app/archive_commands/motion_control_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/tests/app_under_test.h"
#include "kel_app/widgets/plan/drawing/plan_video_source.h"
#include "api/video.h"
#include "api/video_event.h"
#include "engine/video_engine.h"
#include "remote/remote_control_input.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "kel_app/widgets/plan/drawing/plan_colour_scheme.h"
#include "kel_app/widgets/simulate/live_plan_scene.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace ShowObjects;

namespace {

// Writes the start address straight into the archive, without a command, so the controller has to
// notice the archive's change itself. A start address of 1 is what makes the global control use
// its universe.
void enableGlobalControl(uint16_t startAddress)
{
    Archive::ChangeContext context;
    auto global = Archive::objectCast<GlobalControl>(Archive::modifyObject(SINGLETON_ARRAY_ID, GlobalControlId));
    ASSERT_TRUE(global) << "a new show has its global control";
    global->startAddress = startAddress;
    context.commit();
}

// The screen becomes the show's capture source, its whole area active.
void useScreenSource()
{
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    ASSERT_TRUE(preset);
    // Starts from the preset's own video properties if it has them, so that settings other than
    // the source and the two areas are kept.
    VideoCaptureProperties video = preset->getVideoProperties() ? *preset->getVideoProperties() : VideoCaptureProperties();
    video.setScreenSource(0);
    const QRect whole(QPoint(0, 0), QGuiApplication::primaryScreen()->size());
    video.activeArea = whole;
    video.inputArea = whole;
    preset->setVideoProperties(video);
    context.commit();
}

// Hands the application a status report in the form of a video event and returns once it has been
// handled, so the caller can check the result on the next line.
void postUniverseStatus(uint32_t protocol, uint16_t universe, bool active)
{
    // The event kind follows the protocol: 7 for Art-Net, 8 for sACN and 6 for anything else.
    const int kind = protocol == Control::ArtNet ? 7 : protocol == Control::sACN ? 8 : 6;
    QCoreApplication::postEvent(appUnderTest(),
                                new VideoEvent(kind, QVariant::fromValue(Video::UniverseStatus{protocol, universe, active})));
    // postEvent only queues the event; without this call it would wait for the event loop, which
    // the test does not run.
    QCoreApplication::sendPostedEvents(appUnderTest(), VideoEvent::eventType());
}

} // namespace

TEST(KelApplicationLiveTest, TheLiveControllerFollowsTheOpenShowAndTheEnginesReports)
{
    ASSERT_TRUE(runStartUp());
    KelApplication *app = appUnderTest();
    LiveController *live = app->liveController();
    ASSERT_TRUE(live) << "made at start-up";
    EXPECT_EQ(live->universeData()->rowCount(), 0);

    // Declared before the guard below, because locals are destroyed in reverse order and the show
    // has to be closed before the folder is deleted.
    QTemporaryDir folder;
    // Closed while its folder is there, also when a check ends the case early.
    const auto closing = qScopeGuard([app] { app->closeShow(); });
    QSignalSpy succeeded(app, &KelApplication::loadProjectSucceeded);
    app->createShow(folder.filePath(QStringLiteral("live.t6show")), QSize(1920, 1080), 1, 8.0, false);
    // Checked straight after createShow, with no event loop in between, so the show has to be
    // fully open when that call returns.
    ASSERT_EQ(succeeded.count(), 1);
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    ASSERT_TRUE(project);
    // The universe is copied, so it can still be looked up after later changes to the project
    // object.
    const Control::Universe global = project->globalControl;
    EXPECT_EQ(live->universeData()->rowOf(global), -1) << "a disabled global control uses no universe";

    // The global control's transponder reaches the controller.
    enableGlobalControl(1);
    const int row = live->universeData()->rowOf(global);
    // The row is used as an index in the status checks below, so the test stops here if the
    // universe is not the first and only one expected.
    ASSERT_EQ(row, 0);
    if (global.protocol == Control::sACN)
        EXPECT_EQ(live->subscribedSacn(), std::vector<uint16_t>{global.universe});

    // Engine reports of kinds 6 to 8 mark the universe; kind 9 keeps the K2 value.
    postUniverseStatus(global.protocol, global.universe, true);
    EXPECT_EQ(live->universeData()->status(row), EdmxUniverseData::Active);
    postUniverseStatus(global.protocol, global.universe, false);
    // A universe that was active and is then reported inactive counts as lost.
    EXPECT_EQ(live->universeData()->status(row), EdmxUniverseData::Lost);
    QCoreApplication::postEvent(app, new VideoEvent(VideoEvent::K2InputStatus, QVariant::fromValue(uint32_t(0x0102))));
    QCoreApplication::sendPostedEvents(app, VideoEvent::eventType());
    // Read from the archive again, because the event changes the stored project after the earlier
    // pointer was fetched.
    EXPECT_EQ(Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId)->k2ProtocolVersion, 0x0102u);
    // A payload of another type is no universe of the list.
    QCoreApplication::postEvent(app, new VideoEvent(8, QVariant(QStringLiteral("junk"))));
    QCoreApplication::sendPostedEvents(app, VideoEvent::eventType());
    EXPECT_EQ(live->universeData()->rowCount(), 1);

    // The guard calls closeShow again when the test ends, so closing has to work with no show open
    // as well.
    app->closeShow();
    EXPECT_EQ(live->universeData()->rowCount(), 0) << "closing the show empties the list";
    EXPECT_TRUE(live->subscribedSacn().empty());
    EXPECT_TRUE(live->subscribedArtNet().empty());
    EXPECT_FALSE(live->receiversStarted());
}

namespace {

// "<input> x<users>" per row, sorted: the list as a set, whatever order rows came in.
std::vector<std::string> universeRows(const EdmxUniverseData &data)
{
    std::vector<std::string> rows;
    for (int row = 0; row < data.rowCount(); ++row)
        rows.push_back(Control::Universe::toString(uint32_t(data.protocol(row)), data.universeNumber(row)).toStdString()
                       + " x" + std::to_string(data.userCount(row)));
    // Sorting is by text, not by universe number. The expected lists in the test below are not
    // sorted, so they have to be written in this same order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The reference for the controller's list: a new list filled once from the archive, which has not
// followed any change and so cannot have missed one.
std::vector<std::string> freshUniverseRows()
{
    EdmxUniverseData fresh;
    fresh.refresh();
    return universeRows(fresh);
}

} // namespace

// The universe list after every step of the history, undo, redo and reopening included, is
// the one worked out fresh from the show: motion controls read the project's motion
// universe; a pixel map's universes follow its group's members, their pixel counts and the
// show's boundary behaviour.
TEST(KelApplicationLiveTest, TheUniverseListIsTheShowsAfterEveryControlCommand)
{
    ASSERT_TRUE(runStartUp());
    KelApplication *app = appUnderTest();
    LiveController *live = app->liveController();
    ASSERT_TRUE(live);
    QTemporaryDir folder;
    app->createShow(folder.filePath(QStringLiteral("universes.t6show")), QSize(1920, 1080), 1, 8.0, false);
    QUndoStack *stack = ArchiveCommands::undoStack();
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack, app->mainWindow()->undoStack()) << "the operator's history";
    // The undo loop goes back to this index rather than to an empty history, so anything already
    // on the stack stays applied.
    const int start = stack->index();
    ASSERT_EQ(universeRows(*live->universeData()), std::vector<std::string>{});

    const auto motionOn = [](uint32_t fixture) {
        MotionControlSpecification spec;
        spec.targetArray = FIXTURE_ARRAY_ID;
        spec.targetObject = fixture;
        return QList<MotionControlSpecification>{spec};
    };
    // Collects the controls that exist when it is called. The step calls it as its command is
    // made, so it finds those created by the steps before it.
    const auto allMotionControls = [] {
        Pylon::bitvector ids(Archive::arrayCapacity(MOTION_CONTROL_ARRAY_ID));
        for (auto it = Archive::iterate(MOTION_CONTROL_ARRAY_ID); it.next();)
            ids.set(uint32_t(it.current()->objectId()));
        return std::make_unique<MotionControlRemoval>(ids);
    };
    const QString sacn4 = Control::Universe::toString(Control::sACN, 4);
    const QString artNet2 = Control::Universe::toString(Control::ArtNet, 2);
    // sACN first..last, one user each.
    const auto sacn = [](uint16_t first, uint16_t last, std::vector<QString> rows = {}) {
        // The counter is wider than the 16-bit universe numbers, so the loop would still end with
        // 65535 as the last one. Rows passed in are kept in front, which lets two ranges be
        // chained.
        for (uint32_t n = first; n <= last; ++n)
            rows.push_back(Control::Universe::toString(Control::sACN, uint16_t(n)) + QStringLiteral(" x1"));
        return rows;
    };

    // A bar of 12 pixels, a run of 100 and a tile of 64 x 64 from the installed library.
    const auto made = [](double number, const FixtureTypeKey &type) {
        const FixtureTemplate *found = FixtureLibrary::instance().findTemplate(type);
        EXPECT_TRUE(found);
        ShowObjects::FixtureCreateInfo info = ShowObjects::FixtureCreateInfo::fromTemplate(*found);
        info.fixtureNumber = number;
        // Places fixtures 1, 2 and 3 at 400, 800 and 1200 mm, so they do not share an offset.
        for (ShowObjects::LayerCreateRecord &layer : info.layers)
            layer.offset = QPointF(400.0 * number, 0.0);
        return info;
    };
    // A run is laid out as its placing dialog lays it out: 100 pixels 10 mm apart.
    const auto run = [&](double number) {
        ShowObjects::FixtureCreateInfo info = made(number, FixtureTypeKey{1, 20, 1, 0});
        info.flexible.pixelCount = 100;
        info.flexible.pixelSpacing = 10.0;
        return info;
    };
    // Set when their steps run and read by later steps for the ids they created. Both commands
    // therefore have to stay alive in the history until the last step has run.
    CreateFixturesCommand *fixtures = nullptr;
    CreateGroupsCommand *grouping = nullptr;
    const auto fixture = [&](int n) { return fixtures->createdFixtureIds().value(n); };
    const auto ids = [](std::initializer_list<uint32_t> members) {
        Pylon::bitvector set(2000);
        for (uint32_t id : members)
            set.set(id);
        return set;
    };
    // Describes an sACN pixel map that starts at the given universe and address. When the pixels
    // need more channels than the universe has left, it runs on into the following ones.
    const auto pixelMap = [](int32_t array, int32_t target, uint16_t universe, int32_t address) {
        ColourControlCreateInfo info;
        info.targetArray = array;
        info.targetObject = target;
        info.inputProtocol = Control::sACN;
        info.universe = universe;
        info.startAddress = address;
        info.modeKind = Control::Colour::PixelMap;
        info.pixelMapValue = 1; // a segment per pixel
        return QList<ColourControlCreateInfo>{info};
    };
    // The command takes all the options at once, so the current values are read back and passed on
    // and only the last one, the boundary behaviour, is changed to 1.
    const auto keptWhole = [] {
        const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
        return new SetProjectOptionsCommand(project->k2MulticastAddress, project->dmxLossBehaviour, project->edidResolutions,
                                            project->unpatchedDmxOverride, 1);
    };
    // The command is made by a function so that it is built when its turn comes, with the ids of
    // earlier steps at hand. The rows are the whole list expected after the step, not the
    // difference it makes.
    struct Step
    {
        const char *what;
        std::function<ArchiveCommand *()> command;
        std::vector<QString> rows;
    };
    // At three channels a pixel, the run's 100 pixels need 300, more than the 113 left from
    // address 400 to 512, so universe 11 joins; 30 pixels need 90 and fit. The tile's 4096 pixels
    // need 12288 channels, exactly 24 universes of 512, 40 to 63. When pixels may not be split
    // between universes, each holds 170, so a 25th is needed, 64. The Art-Net 2 input chosen for
    // motion controls outlasts them: the global control enabled afterwards uses it too.
    const Step steps[] = {
        {"first motion control, on sACN 4", [&] { return new CreateMotionControlsCommand(Control::sACN, 4, motionOn(0)); }, {sacn4 + " x1"}},
        {"a second", [&] { return new CreateMotionControlsCommand(Control::sACN, 4, motionOn(1)); }, {sacn4 + " x2"}},
        {"motion input to Art-Net 2", [] { return new EditMotionControlInputCommand(Control::ArtNet, 2); }, {artNet2 + " x2"}},
        {"every motion control deleted", [&] { return new DeleteMotionControlsCommand(allMotionControls()); }, {}},
        {"global control enabled", [] { return new SetGlobalControlStartAddressCommand(1); }, {artNet2 + " x1"}},
        {"a motion control beside it", [&] { return new CreateMotionControlsCommand(Control::ArtNet, 2, motionOn(0)); }, {artNet2 + " x2"}},
        {"every control deleted", [] { return new DeleteAllControlsCommand(); }, {}},
        {"a bar, a run and a tile made",
         [&] {
             fixtures = new CreateFixturesCommand(
                 {made(1, FixtureTypeKey{2, 3, 7, 0}), run(2), made(3, FixtureTypeKey{1, 10, 1, 0})},
                 false);
             return fixtures;
         },
         {}},
        {"the bar grouped",
         [&] {
             GroupCreateInfo group;
             // The bar's id is known only now, after the step that made the fixtures has been
             // executed.
             group.fixtureIds = ids({fixture(0)});
             grouping = new CreateGroupsCommand({group});
             return grouping;
         },
         {}},
        {"a pixel map on the group, sACN 10 from 400",
         [&] { return new CreateColourControlsCommand(pixelMap(GROUP_ARRAY_ID, grouping->createdGroupIds().value(0), 10, 400)); },
         sacn(10, 10)},
        {"the run added to the group",
         [&] { return new AddFixturesToGroupCommand(grouping->createdGroupIds().value(0), ids({fixture(1)})); }, sacn(10, 11)},
        {"the run cut to 30 pixels", [&] { return new SetFlexiFixPixelCountCommand(fixture(1), 30, -1); }, sacn(10, 10)},
        {"a pixel map on the tile, sACN 40 from 1",
         [&] { return new CreateColourControlsCommand(pixelMap(FIXTURE_ARRAY_ID, int32_t(fixture(2)), 40, 1)); },
         sacn(40, 63, sacn(10, 10))},
        {"universes kept whole", keptWhole, sacn(40, 64, sacn(10, 10))},
        {"the tile deleted", [&] { return new DeleteFixturesCommand(ids({fixture(2)})); }, sacn(10, 10)},
    };
    for (const Step &step : steps) {
        // Stops at the first command that fails, since later steps build on the objects it should
        // have made.
        ASSERT_TRUE(ArchiveCommands::execute(step.command())) << step.what;
        std::vector<std::string> expected;
        for (const QString &row : step.rows)
            expected.push_back(row.toStdString());
        // The hand-written list guards against a rule that is wrong in the same way in both lists;
        // the fresh list below guards against a change the controller missed.
        EXPECT_EQ(universeRows(*live->universeData()), expected) << step.what;
        EXPECT_EQ(universeRows(*live->universeData()), freshUniverseRows()) << step.what;
    }
    while (stack->index() > start) {
        // Read before undoing, as undoText names the command that is next to be undone and changes
        // afterwards.
        const std::string what = "undo " + stack->undoText().toStdString();
        ArchiveCommands::undo();
        EXPECT_EQ(universeRows(*live->universeData()), freshUniverseRows()) << what;
    }
    EXPECT_EQ(live->universeData()->rowCount(), 0);
    // Redoes every step, so the history ends as the steps left it, with sACN 10 in use, and the
    // list saved below is not empty.
    while (stack->canRedo()) {
        const std::string what = "redo " + stack->redoText().toStdString();
        ArchiveCommands::redo();
        EXPECT_EQ(universeRows(*live->universeData()), freshUniverseRows()) << what;
    }

    // Reopened, the show gives the same list.
    const std::vector<std::string> saved = universeRows(*live->universeData());
    KelTest::ScriptedPrompts prompts; // no box is expected
    ASSERT_TRUE(app->saveShow());
    app->closeShow();
    EXPECT_EQ(live->universeData()->rowCount(), 0) << "closed";
    // The list was emptied on closing, so what it holds after this comes from the loaded file.
    app->loadShow(folder.filePath(QStringLiteral("universes.t6show")));
    EXPECT_EQ(universeRows(*live->universeData()), saved) << "reopened";
    EXPECT_EQ(universeRows(*live->universeData()), freshUniverseRows()) << "reopened";
    app->closeShow();
}

// Needs a real screen to capture: runs as kel_application_live_xvfb under xvfb-run.
TEST(KelApplicationLiveTest, TheLivePlanShowsTheEnginesFrame)
{
    // Checked before start-up, so on other platforms nothing is opened or captured.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X display (ctest runs it under xvfb-run)";
    ASSERT_TRUE(runStartUp());
    KelApplication *app = appUnderTest();
    EXPECT_NE(&planVideoSource(), &PlanVideoSource::defaults()) << "the engine's source is installed at start-up";

    // A red square in the screen's top left corner, above everything else.
    QWidget red(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    red.setAutoFillBackground(true);
    red.setPalette(QPalette(Qt::red));
    // The point sampled below, (150, 150), is the middle of this square, well away from its edges.
    red.setGeometry(0, 0, 300, 300);
    red.show();
    red.raise();
    // Until the window is exposed, a capture could still show what was on the screen before it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red));

    QTemporaryDir folder;
    // Closed while its folder is there, also when a check ends the case early.
    const auto closing = qScopeGuard([app] { app->closeShow(); });
    app->createShow(folder.filePath(QStringLiteral("plan.t6show")), QSize(1920, 1080), 1, 8.0, false);
    // Has to follow createShow, because it edits capture preset 0 of the open show.
    useScreenSource();
    ASSERT_TRUE(Video::engine() && Video::engine()->isRunning());
    QElapsedTimer clock;
    clock.start();
    QImage frame;
    // Frames arrive while events are processed, and the first ones may not show the square yet.
    // The loop ends at the first frame with red at the sampled point, or at the deadline.
    while (clock.elapsed() < KelTest::kHangDeadlineMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        frame = planVideoSource().capturedFrame();
        // The null check comes first because a null image has no pixel to read.
        if (!frame.isNull() && frame.pixelColor(150, 150) == QColor(Qt::red))
            break;
    }
    // Tells a source that never gave a frame from one whose frame has the wrong content, which the
    // next check covers.
    ASSERT_FALSE(frame.isNull()) << "the plans get the engine's captured frame";
    EXPECT_EQ(frame.pixelColor(150, 150), QColor(Qt::red));

    // The Live plan draws that frame where the defaults would draw "No Signal".
    LivePlanScene scene(PlanColourScheme::dark());
    QImage image(800, 600, QImage::Format_RGB32);
    // A colour the test does not look for, so an area the scene leaves unpainted cannot pass as
    // the red square.
    image.fill(Qt::magenta);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        // Source and target are the same size, so one scene unit is one image pixel and (150, 150)
        // means the same point in both.
        scene.render(&painter, QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600));
    }
    EXPECT_EQ(image.pixelColor(150, 150), QColor(Qt::red));
    app->closeShow();
}
