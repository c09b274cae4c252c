// The colour targets page against the device emulator over the shared test network: an edit
// in the page goes to the device as a colour-target write after the send delay, and leaving
// the view saves what the device was given.

#include "controller_fixture.h"
#include "emulated_device_network.h"
#include "support/hang_deadline.h"

#include "chrominance_scene.h"
#include "colour_profile_model.h"
#include "colour_targets_page.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "input/pylon_slider.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/colour_target_services.h"
#include "curves/curve_builder.h"
#include "curves/node_controller_curve_sink.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "theme/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

namespace {

using namespace ControllerTest;
using namespace ShowObjects;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;

// The values here are repeated elsewhere and have to agree: the mac with kUnitMac and the emulator
// commands, the type key 7/2/1 and feature 21's 05 with kKey, and the two layers with the fixture
// in makeShow(). If kKey no longer matches, the wait in showPageOnTheDevice() runs out.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0c:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 2, 1], "flags": 3, "layers": 2, "features": { "0": "0001", "20": "08", "21": "05" } }
      ] }
  ]
})";
const MacAddress kUnitMac{0x02, 0, 0, 0, 0x0C, 0x01};
// Type 7/2/1, calibration mode 5 (the test type reads layer 0's mode from feature 21), layer 0.
const ColourTargetKey kKey{7ull | 2ull << 16 | 1ull << 32 | 5ull << 48, 0};

// Answers from whatever the curve builder holds at the moment of the call, so it keeps no copy
// that could go stale. Only the target of each profile is passed on, not its native gamut.
struct BuilderTargets : ColourTargetServices
{
    std::map<ColourTargetKey, ColourGamut> currentTargets() const override
    {
        std::map<ColourTargetKey, ColourGamut> out;
        // SetUp() installs this object before showPageOnTheDevice() creates the builder, and until
        // then the answer is an empty map.
        if (CurveBuilder *b = CurveBuilder::instance())
            for (const auto &entry : b->copyColourProfiles())
                out[entry.first] = entry.second.target;
        return out;
    }
};

// Set up in two stages: SetUp() brings up the network, the emulator, the show and the controller,
// and each test then calls showPageOnTheDevice() for the builder and the page. A machine where the
// network cannot be set up skips the tests with the reason instead of failing them.
class ColourTargetsOnDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits)) << qPrintable(emulator.error());
        // Layer 0 reports sRGB primaries at D65 and 1000 units of luminance.
        ASSERT_TRUE(emulator.command("colour 02:00:00:00:0c:01 1 0 1000 313 329 640 330 300 600 150 60"));
        // The emulated device already has its colour data here, before the controller exists, so
        // the controller's first read finds the values set above.
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        addTestFixtureTypes();
        makeShow();
        QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
        ArchiveCommands::setUndoStack(&stack);
        // The service and the undo stack are members of this fixture and are installed as plain
        // pointers, which is why TearDown() has to put null back before they are destroyed.
        ColourTargetServices::install(&targets);
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
    }

    void TearDown() override
    {
        // The order matters. The page goes first, while the services, the stack and the builder it
        // works with still exist; then the transponders, which signal into the builder; then the
        // builder; and the sink last, because the builder was created with a raw pointer to it.
        // GoogleTest runs this after a skipped or failed SetUp() too, so members may still be null
        // here.
        page.reset();
        ColourTargetServices::install(nullptr);
        ArchiveCommands::setUndoStack(nullptr);
        stack.clear();
        online.reset();
        nodes.reset();
        CurveBuilder::destroyInstance();
        curveSink.reset();
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    // Puts the whole show into the archive under one change context, committed at the end, so the
    // objects arrive together: the colour singletons, one fixture with its directory entry and
    // template, and capture preset 0 that places it.
    void makeShow()
    {
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId,
                           Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        Archive::addObject(SINGLETON_ARRAY_ID, ColourTargetLookupId,
                           Archive::ObjectPtr(std::make_unique<ColourTargetLookup>()));
        Archive::addObject(SINGLETON_ARRAY_ID, ColourStatusId, Archive::ObjectPtr(std::make_unique<ColourStatus>()));
        auto directory = std::make_unique<FixtureDirectory>();
        auto preset = std::make_unique<CapturePreset>();
        preset->setSetupProperties(SetupCaptureProperties());
        preset->setGlobalProperties(GlobalScreenProperties{0, 100, 6500});
        auto fixture = std::make_unique<Fixture>();
        fixture->fixTypeKey = kPanelType;
        // One size per layer. The count of two goes with "layers" in kUnits and with
        // makeLayerTransformations(2) below.
        fixture->pixelSize = {QSize(8, 4), QSize(8, 4)};
        Archive::addObject(FIXTURE_ARRAY_ID, 1, Archive::ObjectPtr(std::move(fixture)));
        // The directory is kept in both directions, number 1.0 to fixture 1 and back, and both
        // maps have to be filled alike.
        directory->map[1.0] = 1;
        directory->reverseMap[1] = 1.0;
        preset->setFixtureTransformation(1, makeLayerTransformations(2));
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        auto templates = std::make_unique<FixtureTemplateCache>();
        // Needs addTestFixtureTypes() to have run, as it has in SetUp(), because the template
        // found is dereferenced at once.
        templates->add(*FixtureLibrary::instance().findTemplate(kPanelType));
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureTemplateCacheId, Archive::ObjectPtr(std::move(templates)));
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }

    // The device found and its colour data read, the page shown with the device's profile selected.
    void showPageOnTheDevice()
    {
        // The id stays negative until the controller has found the device. Nothing below can work
        // before that, so the builder and the association start only afterwards.
        ASSERT_TRUE(waitFor([&] { return controller->nodeObjectId(NodeAddress(kUnitMac, 1, 1)) >= 0; }))
            << "the device is found";
        curveSink = std::make_unique<Video::NodeControllerCurveSink>(controller);
        CurveBuilder *curves = CurveBuilder::createInstance(curveSink.get());
        curves->start();
        AssociationController *association = AssociationController::createInstance(1, 520000, 2000);
        online = std::make_unique<Archive::ArrayTransponder>(ONLINE_FIXTURE_ARRAY_ID);
        // Both transponders are connected before associateAll(), so that the changes the
        // association makes to the fixture and node arrays reach the builder.
        QObject::connect(online.get(), &Archive::ArrayTransponder::arrayChanged, curves,
                         &CurveBuilder::onOnlineFixturesChanged);
        nodes = std::make_unique<Archive::ArrayTransponder>(NODE_ARRAY_ID);
        QObject::connect(nodes.get(), &Archive::ArrayTransponder::arrayChanged, curves, &CurveBuilder::onNodesChanged);
        association->associateAll();
        association->refreshNow();
        // A profile alone is not enough: the wait also asks for a usable native gamut, so it ends
        // only when the colour data has been read from the device.
        const bool reported = waitFor([&] {
            const Video::ColourProfileMap profiles = curves->copyColourProfiles();
            return profiles.count(kKey) && profiles.at(kKey).native.isUsable();
        }, KelTest::kHangDeadlineMs);
        // A timeout here can have its cause in the emulator, the association or the key, so the
        // message carries the builder's profiles, the emulator's log and the device's state.
        if (!reported) {
            QStringList state;
            emulator.command("state 02:00:00:00:0c:01 1", &state);
            std::string keys;
            for (const auto &entry : curves->copyColourProfiles())
                keys += " " + std::to_string(entry.first.id) + "/" + std::to_string(entry.first.index) + " lum "
                    + std::to_string(entry.second.native.luminance);
            FAIL() << "the device reports its layer's colour data; profiles:" << keys << "\n"
                   << qPrintable(emulator.lines().join('\n')) << "\n" << qPrintable(state.join('\n'));
        }

        // The page is built only once the profile is known, and so its model has its single row
        // from the start.
        page = std::make_unique<ColourTargetsPage>();
        page->resize(1200, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ColourProfileModel *model = page->model();
        ASSERT_EQ(model->rowCount(), 1);
        // Selection goes through the model: take the row's data, set the flag, write it back under
        // EditRole. The enabled control strip then shows that the page took the selection.
        ColourTypeData row = model->data(model->index(0, 0)).value<ColourTypeData>();
        ASSERT_EQ(row.colourKey, kKey);
        row.selected = true;
        model->setData(model->index(0, 0), QVariant::fromValue(row), Qt::EditRole);
        ASSERT_TRUE(page->controlStrip()->isEnabled());
    }

    // Handed to waitForLine() as its callback. The page's send timer runs on this thread's event
    // loop, so without this the edit would not be sent while the test waits for it.
    void processEvents() { QCoreApplication::processEvents(); }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    int adapter = -1;
    NodeController *controller = nullptr;
    std::unique_ptr<Video::NodeControllerCurveSink> curveSink;
    std::unique_ptr<Archive::ArrayTransponder> online;
    std::unique_ptr<Archive::ArrayTransponder> nodes;
    std::unique_ptr<ColourTargetsPage> page;
    // Declared after the page and therefore destroyed before it, one more reason why TearDown()
    // resets the page explicitly.
    QUndoStack stack;
    BuilderTargets targets;
};

} // namespace

TEST_F(ColourTargetsOnDevices, AnEditReachesTheDeviceAsAColourTargetWriteAndLeavingSavesIt)
{
    ASSERT_NO_FATAL_FAILURE(showPageOnTheDevice());

    // Marks the end of the log so far, so that a write from before the edit cannot satisfy the
    // wait.
    const int from = emulator.lineCount();
    // Both edits fall within one send delay. The line waited for has the new luminance, and the
    // state read afterwards shows that the red x arrived as well.
    page->coordinateBox(0, 0)->setValue(0.6);  // red x
    page->luminanceSlider()->setValue(777);
    ASSERT_TRUE(page->sendTimer()->isActive());
    EXPECT_EQ(page->sendTimer()->interval(), 200);
    QString line;
    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx ColourTargetWrite .*layer=0 luminance=777"), from, KelTest::kHangDeadlineMs,
                                     &line, [this] { processEvents(); }))
        << qPrintable(emulator.lines().mid(from).join('\n'));
    // The state lists layer, luminance, then white, red, green and blue in thousandths. Against
    // the values set in SetUp() only two differ: luminance 1000 became 777 and red x 640 became
    // 600, since 0.6 is sent as 600.
    QStringList state;
    ASSERT_TRUE(emulator.command("state 02:00:00:00:0c:01 1", &state));
    EXPECT_TRUE(state.join('\n').contains(QStringLiteral("0:777/313/329/600/330/300/600/150/60")))
        << qPrintable(state.join('\n'));

    // An edit left within the send delay is saved too.
    page->luminanceSlider()->setValue(700);
    // Called directly after the edit with no event loop run between, so the 700 can only have been
    // stored by this call and not by the timer.
    page->commitTargets();
    const auto lookup = Archive::objectCast<ColourTargetLookup>(Archive::getObject(SINGLETON_ARRAY_ID, ColourTargetLookupId));
    ASSERT_TRUE(lookup && lookup->targets.count(kKey));
    EXPECT_EQ(lookup->targets.at(kKey).luminance, 700u);
    EXPECT_DOUBLE_EQ(lookup->targets.at(kKey).redX, 0.6);
    EXPECT_TRUE(emulator.waitForLine(QRegularExpression("^rx ColourTargetWrite .*luminance=700"), from, KelTest::kHangDeadlineMs, nullptr,
                                     [this] { processEvents(); }));
}

// The Colour view stays shown: what the device was sent is in the show all the same, the sends
// of one continuing edit are one undo step, and a save takes an edit still waiting to be sent.
TEST_F(ColourTargetsOnDevices, TheTargetsTheDeviceWasSentAreInTheShowWhileThePageShows)
{
    ASSERT_NO_FATAL_FAILURE(showPageOnTheDevice());
    // Gives -1 when the lookup or the key is missing, which cannot be mistaken for one of the
    // luminances set below.
    const auto storedLuminance = [] {
        const auto lookup = Archive::getObject<ColourTargetLookup>(SINGLETON_ARRAY_ID, ColourTargetLookupId);
        return lookup && lookup->targets.count(kKey) ? int(lookup->targets.at(kKey).luminance) : -1;
    };
    const int steps = stack.count();
    // Each value is waited for on the device before the next is set, so these are two separate
    // sends, and the second has to extend the undo step of the first.
    for (const int luminance : {650, 660}) {
        const int from = emulator.lineCount();
        page->luminanceSlider()->setValue(luminance);
        ASSERT_TRUE(emulator.waitForLine(QRegularExpression(QStringLiteral("^rx ColourTargetWrite .*luminance=%1").arg(luminance)),
                                         from, KelTest::kHangDeadlineMs, nullptr, [this] { processEvents(); }));
        EXPECT_EQ(storedLuminance(), luminance);
    }
    EXPECT_EQ(stack.count(), steps + 1) << "one drag, one step";
    ArchiveCommands::undo();
    // With both sends in one step, this undo goes back past 650 as well, to what was stored before
    // the loop.
    EXPECT_NE(storedLuminance(), 660);

    // The active timer proves that 670 is still unsent, so that storing it is the work of
    // commitAll() alone.
    page->luminanceSlider()->setValue(670);
    ASSERT_TRUE(page->sendTimer()->isActive());
    PendingEdits::commitAll();
    EXPECT_FALSE(page->sendTimer()->isActive());
    EXPECT_EQ(storedLuminance(), 670) << "a save would have missed the edit";
}
