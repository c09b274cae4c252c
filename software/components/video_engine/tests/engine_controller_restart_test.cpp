// The video thread hands its frames to the node controller while the GUI thread restarts
// the controller, as a change of the output adapter does (ThreadSanitizer stage).
#include "controller_fixture.h"

#include "engine/pixel_output.h"
#include "engine/video_engine.h"
#include "highlight/highlight_state.h"
#include "panel_processing/panel_processor.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace ControllerTest {
namespace {

// Runs the engine's frame loop on its own thread while this one stops and starts the controller
// over and over. Pixel data must go out before the restarts begin, so that they meet a thread that
// is really sending.
TEST_F(ControllerFixture, VideoThreadSendsWhileTheControllerRestarts)
{
    using namespace ShowObjects;
    startOn({0, 1});
    // The node has to be known first, because the link added below stores its id.
    const int nodeId = discover(1);
    {
        Archive::ChangeContext context;
        auto directory = std::make_unique<FixtureDirectory>();
        // The directory keeps both directions, position to fixture and fixture to position, and
        // the two entries have to agree.
        directory->map[1.0] = 1;
        directory->reverseMap[1] = 1.0;
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<CapturePreset>()));
        auto fixture = std::make_unique<Fixture>();
        fixture->fixTypeKey = kPanelType;
        fixture->pixelSize = {QSize(8, 4), QSize(8, 4)};
        Archive::addObject(FIXTURE_ARRAY_ID, 1, Archive::ObjectPtr(std::move(fixture)));
        auto online = std::make_unique<OnlineFixture>();
        online->nodeId = uint32_t(nodeId);
        online->associationValue = 0;
        Archive::addObject(ONLINE_FIXTURE_ARRAY_ID, 1, Archive::ObjectPtr(std::move(online)));
        context.commit();
    }
    Video::VideoEngine engine(-1, 4, std::make_shared<HighlightState>(), nullptr);
    engine.setPixelOutput(std::make_shared<Video::NodeControllerPixelOutput>());
    // Real time, but the sleep ignores the requested length and waits 200 µs, so frames follow
    // each other quickly and overlap many restarts.
    engine.setClock([] { return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count()); },
                    [](uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    engine.startVideoThread();
    // Passes the new link to the panel processor by hand, in place of a change signal from the
    // archive.
    auto changes = std::make_shared<Archive::ObjectChangeMap>();
    (*changes)[1] = Archive::ObjectChange(1, Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, 1), {});
    Archive::ArrayChangeSignal linked;
    linked.changes = changes;
    engine.panelProcessor().onOnlineFixturesChanged(linked);
    size_t sent = 0;
    // Polls both links for up to 2000 rounds of 1 ms and ends at the first data seen.
    for (int wait = 0; wait < 2000 && sent == 0; ++wait) {
        sent += link(0).take(1).size() + link(1).take(1).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(sent, 0u) << "the device's pixel data goes out";

    // A restart forgets the devices; the frames go on meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Goes on until there have been both 100 restarts and 200 frame loops, so a slow video thread
    // gets more restarts. The cap of 5000 and the deadline keep a stuck thread from hanging the
    // test.
    for (int restart = 0; (restart < 100 || engine.loopCount() < 200) && restart < 5000
         && std::chrono::steady_clock::now() < deadline;
         ++restart) {
        controller->stop();
        controller->createRawInterfaces({restart % 2, 1});
        ASSERT_TRUE(controller->start());
        // Reports the device again, since the restarted controller no longer knows it and the
        // frames would have nowhere to go.
        status(1, Entry(), restart % 2);
    }
    const uint32_t frames = engine.loopCount();
    engine.stopVideoThread();
    EXPECT_GT(frames, 0u);
    // Drops events still queued for the application object, so they are not delivered during a
    // later test.
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
}

} // namespace
} // namespace ControllerTest
