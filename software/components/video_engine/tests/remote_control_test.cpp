#include "remote/remote_control_input.h"

#include "api/remote_control_action.h"
#include "api/video_event.h"
#include "engine/k2_input.h"

#include "show_support/show_database.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>

using namespace ShowObjects;

namespace {

// Video events posted to the application while a test runs.
struct PostedEvents : QObject
{
    PostedEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~PostedEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == VideoEvent::eventType()) {
            const auto *v = static_cast<VideoEvent *>(e);
            kinds.push_back(v->kind());
            payloads.push_back(v->payload());
        }
        if (e->type() == RemoteControlAction::eventType()) {
            const auto *a = static_cast<RemoteControlAction *>(e);
            actions.emplace_back(a->kind(), a->payload().toInt());
        }
        return false;
    }
    std::vector<int> take()
    {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
        payloads.clear();
        return std::exchange(kinds, {});
    }
    // The console's colour temperature, asked of the GUI thread, carried out as the program
    // carries it out; the other actions stay listed.
    void storeColours()
    {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), RemoteControlAction::eventType());
        for (auto it = actions.begin(); it != actions.end();) {
            if (it->first != RemoteControlAction::ColourTemperature) {
                ++it;
                continue;
            }
            Video::RemoteControlInput::storeColourTemperature(uint16_t(it->second));
            it = actions.erase(it);
        }
    }
    // The remote-control actions other than the colour temperature, as (kind, int payload).
    std::vector<std::pair<int, int>> takeActions()
    {
        storeColours();
        return std::exchange(actions, {});
    }
    std::vector<int> kinds;
    std::vector<QVariant> payloads;
    std::vector<std::pair<int, int>> actions;
};

class RemoteControlTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
        input.setClock([this] { return now; });
        input.setGlobalControlSettings(Control::sACN, 7, 0, 8.0);
    }

    void send(uint32_t protocol, uint16_t universe, std::array<uint8_t, 512> data, size_t length = 512)
    {
        input.setUniverseData(protocol, universe, data.data(), length);
    }

    void setGlobalAddress(uint16_t address)
    {
        Archive::ChangeContext context;
        auto control = std::make_unique<GlobalControl>();
        control->startAddress = address;
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::move(control)));
        auto preset = std::make_unique<CapturePreset>();
        preset->setGlobalProperties(GlobalScreenProperties{0, 100, 6500});
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        Archive::addObject(SINGLETON_ARRAY_ID, ActivePresetInfoId, Archive::ObjectPtr(std::make_unique<ActivePresetInfo>()));
        context.commit();
    }

    uint64_t now = 100000;
    Video::RemoteControlInput input{nullptr};
    std::atomic<int> mode{0};
};

} // namespace

TEST_F(RemoteControlTest, UniversesTurnInactiveAndExpireByProtocol)
{
    PostedEvents events;
    send(Control::ArtNet, 3, {});
    send(Control::DMX, 0, {});
    EXPECT_EQ(events.take(), (std::vector<int>{7, 6})) << "each universe reports itself once";
    send(Control::ArtNet, 3, {});
    EXPECT_TRUE(events.take().empty());

    struct Step
    {
        uint64_t at;
        bool artNet;
        bool dmx;
        std::vector<int> posted;
    };
    const Step steps[] = {
        {1000, true, true, {}},
        {1001, true, false, {6}},
        {4000, true, false, {}},
        {4001, false, false, {7}},
        {10000, false, false, {}},
        {10001, false, false, {6, 7}},
    };
    const uint64_t start = now;
    for (const Step &s : steps) {
        now = start + s.at;
        input.expireUniverses();
        EXPECT_EQ(input.universeState(Control::ArtNet, 3), s.artNet) << "at " << s.at;
        EXPECT_EQ(input.universeState(Control::DMX, 0), s.dmx) << "at " << s.at;
        EXPECT_EQ(events.take(), s.posted) << "at " << s.at;
    }
}

TEST_F(RemoteControlTest, LiveUniverseTakesFullOrRepeatedLengthsAndRefusesOversizedData)
{
    std::array<uint8_t, 512> data{};
    data[0] = 11;
    send(Control::sACN, 7, data, 100);
    EXPECT_EQ(input.liveByte(0), 0) << "the first packet of a new short length is dropped";
    send(Control::sACN, 7, data, 100);
    EXPECT_EQ(input.liveByte(0), 11);
    EXPECT_EQ(input.liveByte(511), 0);
    EXPECT_EQ(input.liveByte(512), 0) << "past the universe reads 0";
    EXPECT_EQ(input.liveByte(-1), 0);
    std::vector<uint8_t> oversized(600, 0xEE);
    input.setUniverseData(Control::sACN, 7, oversized.data(), oversized.size());
    EXPECT_EQ(input.liveByte(0), 11) << "more than 512 channels are refused";
}

TEST_F(RemoteControlTest, GlobalControlMapsModesPresetsAndColourTemperature)
{
    setGlobalAddress(509); // mode 509, preset 510, colour 511 (high) and 512 (low)
    {
        Archive::ChangeContext context;
        auto stored = std::make_unique<CapturePreset>();
        stored->setGlobalProperties(GlobalScreenProperties{3, 40, 5000});
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 2, Archive::ObjectPtr(std::move(stored)));
        context.commit();
    }
    struct Case
    {
        uint8_t modeValue;
        uint8_t presetValue;
        uint8_t colourHigh;
        uint8_t colourLow;
        int mode;
        int recalled; // the preset slot whose recall is asked of the program; 0 for none
        uint16_t colourTemp;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 6500},
        {240, 0, 0, 0, 16, 0, 6500},
        {250, 0, 0, 0, 16, 0, 6500},      // no change
        {130, 52, 0, 0, 1, 1, 6500},      // freeze; preset 1 (the program finds none)
        {140, 56, 0, 0, 2, 2, 6500},      // blackout; preset 2
        {140, 56, 0x80, 0x00, 2, 0, 6500}, // 0x8000 is 6500 K
    };
    PostedEvents posted;
    for (const Case &c : cases) {
        now += 200;
        std::array<uint8_t, 512> data{};
        data[508] = c.modeValue;
        data[509] = c.presetValue;
        data[510] = c.colourHigh;
        data[511] = c.colourLow;
        send(Control::sACN, 7, data);
        input.applyGlobalControl(mode);
        EXPECT_EQ(mode.load(), c.mode) << int(c.modeValue);
        const std::vector<std::pair<int, int>> actions = posted.takeActions();
        const auto active = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
        // The recall is the program's (locks, checks, the log): the video thread only asks for it.
        EXPECT_EQ(active->getGlobalProperties()->gammaCurve, 0u) << int(c.presetValue);
        if (c.recalled)
            EXPECT_EQ(actions, (std::vector<std::pair<int, int>>{{RemoteControlAction::RecallPreset, c.recalled}}));
        else
            EXPECT_TRUE(actions.empty()) << int(c.presetValue);
        if (c.colourHigh == 0x80)
            EXPECT_EQ(active->getGlobalProperties()->colourTemp, 2000 + 0x8000 * 9000 / 65535);
        // The values received, as the Remote Controls page shows them once stored.
        input.storeLiveValues();
        const auto global = Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
        EXPECT_EQ(global->component(GlobalControl::ScreenMode), c.modeValue);
        EXPECT_EQ(global->component(GlobalControl::PresetRecall), c.presetValue);
        EXPECT_EQ(global->component(GlobalControl::ColourTemperature), c.colourHigh << 8 | c.colourLow);
    }
    EXPECT_EQ(Archive::getObject<ActivePresetInfo>(SINGLETON_ARRAY_ID, ActivePresetInfoId)->globalPropsPresetId,
              0xFFFFFFFFu) << "a colour change leaves no preset recalled";
}

// A console that sends only on change: a preset change 50 ms after the previous one is held
// back by the 100 ms rule, and taken on the first frame past it with no further packet.
TEST_F(RemoteControlTest, APresetChangeWithinAHundredMillisecondsLandsOnALaterFrameWithoutAnotherPacket)
{
    setGlobalAddress(1); // mode 1, preset 2
    PostedEvents posted;
    using Actions = std::vector<std::pair<int, int>>;
    std::array<uint8_t, 512> data{};
    data[1] = 52; // preset 1
    send(Control::sACN, 7, data);
    input.applyGlobalControl(mode);
    ASSERT_EQ(posted.takeActions(), (Actions{{RemoteControlAction::RecallPreset, 1}}));

    now += 50;
    data[1] = 56; // preset 2, the console's last packet
    send(Control::sACN, 7, data);
    input.applyGlobalControl(mode);
    EXPECT_TRUE(posted.takeActions().empty()) << "taken within 100 ms of the previous change";
    now += 40;
    input.applyGlobalControl(mode);
    EXPECT_TRUE(posted.takeActions().empty());
    now += 20; // a frame past the 100 ms
    input.applyGlobalControl(mode);
    EXPECT_EQ(posted.takeActions(), (Actions{{RemoteControlAction::RecallPreset, 2}})) << "the change was lost";
}

// The control input moved to another protocol and universe reads as one that has sent
// nothing, until it sends: the old universe's levels and the values last taken from them are
// not the new one's. The wall stays in the old console's blackout at 6500 K and the motion
// control, moved with the input, keeps its place; the new console's first levels are then
// applied as they are, mode 0 and the preset the old console had sent included.
TEST_F(RemoteControlTest, AMovedControlInputReadsNoLevelsUntilItSends)
{
    PostedEvents posted;
    setGlobalAddress(1); // mode 1, preset 2, colour 3 and 4
    {
        Archive::ChangeContext context;
        auto motion = std::make_unique<MotionControl>(int32_t(Control::sACN), uint16_t(5), 1, 0);
        for (auto &axis : motion->dmxAxes)
            axis = MotionControl::DmxAxis{0, 65535, 0, 1000};
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0, Archive::ObjectPtr(std::move(motion)));
        context.commit();
    }
    const auto colourTemp = [&posted] {
        posted.storeColours();
        return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getGlobalProperties()->colourTemp;
    };
    const auto frame = [&] {
        now += 200;
        std::bitset<50> changed;
        input.applyGlobalControl(mode);
        input.applyMotionControls(nullptr, changed);
        std::array<double, 3> position{};
        return input.motionPosition(0, position) ? position[MotionControl::PositionX] : -1.0;
    };
    std::array<uint8_t, 512> levels{};
    levels[0] = 140;  // blackout
    levels[1] = 56;   // preset 2
    levels[2] = 0x80; // 6500 K
    levels[4] = 0xFF; // X full
    levels[5] = 0xFF;
    send(Control::sACN, 7, levels);
    ASSERT_EQ(frame(), 1000.0);
    ASSERT_EQ(mode.load(), 2);
    ASSERT_EQ(colourTemp(), 6500);
    ASSERT_EQ(posted.takeActions(), (std::vector<std::pair<int, int>>{{RemoteControlAction::RecallPreset, 2}}));

    // Moved to Art-Net, as the Patch table moves it: the motion control's input moves with it.
    input.setGlobalControlSettings(Control::ArtNet, 4321, 0, 8.0);
    {
        Archive::ChangeContext context;
        Archive::objectCast<MotionControl>(Archive::modifyObject(MOTION_CONTROL_ARRAY_ID, 0))->inputProtocol =
            int32_t(Control::ArtNet);
        context.commit();
    }
    EXPECT_EQ(input.liveByte(1), 0) << "the old universe's levels are read as the new one's";
    EXPECT_EQ(frame(), 1000.0) << "the motion control moved on levels nobody sends";
    EXPECT_EQ(mode.load(), 2) << "the blackout was lifted by levels nobody sends";
    EXPECT_EQ(colourTemp(), 6500);
    EXPECT_TRUE(posted.takeActions().empty()) << "a preset was recalled from levels nobody sends here";
    send(Control::sACN, 7, levels);
    EXPECT_EQ(input.liveByte(1), 0) << "the old universe still reaches the control input";
    EXPECT_EQ(frame(), 1000.0);

    std::array<uint8_t, 512> console{};
    console[1] = 56;
    send(Control::ArtNet, 4321, console);
    EXPECT_EQ(frame(), 0.0) << "the new input's own levels do not move the control";
    EXPECT_EQ(mode.load(), 0) << "the new console's mode 0 does not lift the blackout";
    EXPECT_EQ(colourTemp(), 2000);
    EXPECT_EQ(posted.takeActions(), (std::vector<std::pair<int, int>>{{RemoteControlAction::RecallPreset, 2}}))
        << "the new input's own preset is not recalled";

    // The same input set again (any project change sets it) keeps its levels.
    input.setGlobalControlSettings(Control::ArtNet, 4321, 1, 8.0);
    EXPECT_EQ(input.liveByte(1), 56);
    EXPECT_EQ(frame(), 0.0);
    EXPECT_TRUE(posted.takeActions().empty());
}

// A show opened while a console idles on its input: the video thread's start is no move of the
// input. The console's zeros change nothing (the show's 6500 K and a blackout set in the
// program stay); a channel the console then changes is applied.
TEST_F(RemoteControlTest, AShowOpenedUnderAnIdleConsoleKeepsWhatTheShowHolds)
{
    PostedEvents posted;
    setGlobalAddress(1);
    const auto colourTemp = [&posted] {
        posted.storeColours();
        return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->getGlobalProperties()->colourTemp;
    };
    input.resetGlobalControlState(); // the video thread starts on the show
    mode = 2;                        // the program's blackout
    std::array<uint8_t, 512> levels{};
    for (int frame = 0; frame < 3; ++frame) {
        send(Control::sACN, 7, levels);
        now += 200;
        EXPECT_FALSE(input.applyGlobalControl(mode)) << "frame " << frame;
    }
    EXPECT_EQ(colourTemp(), 6500);
    EXPECT_EQ(mode.load(), 2) << "the console's idle mode 0 lifted the program's blackout";
    EXPECT_TRUE(posted.takeActions().empty());

    levels[2] = 0x40;
    send(Control::sACN, 7, levels);
    now += 200;
    EXPECT_TRUE(input.applyGlobalControl(mode));
    EXPECT_EQ(colourTemp(), 2000 + 0x4000 * 9000 / 65535);
    EXPECT_EQ(mode.load(), 2) << "the mode channel did not change";
}

// The Global Control's values are compared with what was last taken at its own start address:
// after a move of the address, or a switch off and on, the console's preset byte recalls its
// preset as it does at a start, even where the old address last held the same byte.
TEST_F(RemoteControlTest, AMovedOrReenabledStartAddressComparesItsFirstLevelsWithNothing)
{
    PostedEvents posted;
    setGlobalAddress(1); // mode 1, preset 2, colour 3 and 4
    const auto moveTo = [](uint16_t address) {
        Archive::ChangeContext context;
        Archive::objectCast<GlobalControl>(Archive::modifyObject(SINGLETON_ARRAY_ID, GlobalControlId))->startAddress =
            address;
        context.commit();
    };
    const auto frame = [&] {
        now += 200;
        input.applyGlobalControl(mode);
        return posted.takeActions();
    };
    const std::vector<std::pair<int, int>> recallOf2{{RemoteControlAction::RecallPreset, 2}};
    std::array<uint8_t, 512> levels{};
    levels[1] = 56;  // preset 2 at address 1
    levels[11] = 56; // and at address 11
    send(Control::sACN, 7, levels);
    ASSERT_EQ(frame(), recallOf2);
    ASSERT_TRUE(frame().empty()) << "an unchanged byte recalled again";

    struct Step
    {
        const char *what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"the start address moved to 11", [&] { moveTo(11); }},
        {"switched off and on at 11", [&] {
             moveTo(0);
             EXPECT_TRUE(frame().empty());
             moveTo(11);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        send(Control::sACN, 7, levels);
        EXPECT_EQ(frame(), recallOf2) << "the first levels were compared with the old ones";
        EXPECT_TRUE(frame().empty());
    }
}

TEST_F(RemoteControlTest, MotionControlsReadTheirChannelsAndMarkOnlyNumbersBelowFifty)
{
    {
        Archive::ChangeContext context;
        for (uint32_t id : {3u, 49u}) {
            auto control = std::make_unique<MotionControl>(int32_t(Control::sACN), uint16_t(id == 3 ? 1 : 510), 1, id);
            for (auto &axis : control->dmxAxes)
                axis = MotionControl::DmxAxis{0, 65535, 0, 1000};
            Archive::addObject(MOTION_CONTROL_ARRAY_ID, id, Archive::ObjectPtr(std::move(control)));
        }
        context.commit();
    }
    std::array<uint8_t, 512> data{};
    data[0] = 0xFF, data[1] = 0xFF;   // control 3: X full
    data[509] = 0xFF;                 // control 49: X high byte only; Y and rotation past the universe
    send(Control::sACN, 7, data);
    std::bitset<50> changed;
    input.applyMotionControls(nullptr, changed);
    EXPECT_TRUE(changed.test(3));
    EXPECT_TRUE(changed.test(49));
    std::array<double, 3> position{};
    ASSERT_TRUE(input.motionPosition(49, position));
    EXPECT_NEAR(position[MotionControl::PositionX], 0xFF00 * 1000.0 / 65535, 1e-9);
    EXPECT_EQ(position[MotionControl::PositionY], 0.0) << "channels past the universe read 0";
    const auto far = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, 49);
    EXPECT_EQ(far->position(MotionControl::PositionX), 0.0) << "the show's control waits for the GUI's store";
    input.storeLiveValues();
    EXPECT_NEAR(far->position(MotionControl::PositionX), 0xFF00 * 1000.0 / 65535, 1e-9);
    EXPECT_EQ(far->rawDmxValue(MotionControl::PositionX), 0xFF00);
    changed.reset();
    input.applyMotionControls(nullptr, changed);
    EXPECT_TRUE(changed.none()) << "unchanged values mark nothing";
}

// The video thread applies DMX to the controls every frame while the GUI stores and reads the
// values the page shows: the two meet only in the published snapshot (ThreadSanitizer stage).
TEST_F(RemoteControlTest, LiveValuesCrossToTheGuiAsSnapshots)
{
    setGlobalAddress(500); // the mode channel moves; preset and colour stay at 0
    {
        Archive::ChangeContext context;
        for (uint32_t id : {0u, 1u}) {
            auto control = std::make_unique<MotionControl>(int32_t(Control::sACN), uint16_t(5 + 6 * id), 1, id);
            for (auto &axis : control->dmxAxes)
                axis = MotionControl::DmxAxis{0, 65535, 0, 1000};
            Archive::addObject(MOTION_CONTROL_ARRAY_ID, id, Archive::ObjectPtr(std::move(control)));
        }
        context.commit();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread video([&] {
        std::array<uint8_t, 512> data{};
        for (uint8_t step = 0; !stop.load(); ++step, ++frames) {
            std::fill(data.begin() + 4, data.begin() + 16, step);
            data[499] = step;
            input.setUniverseData(Control::sACN, 7, data.data(), data.size());
            std::bitset<50> changed;
            std::atomic<int> requested{0};
            input.applyGlobalControl(requested);
            input.applyMotionControls(nullptr, changed);
        }
    });
    double sum = 0;
    for (int i = 0; i < 2000 || frames.load() < 500; ++i) {
        input.storeLiveValues();
        for (uint32_t id : {0u, 1u})
            sum += Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, id)->position(MotionControl::PositionX);
        sum += Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId)->component(0);
    }
    stop.store(true);
    video.join();
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
    input.storeLiveValues();
    const double x = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, 0)->position(MotionControl::PositionX);
    std::array<double, 3> published{};
    ASSERT_TRUE(input.motionPosition(0, published));
    EXPECT_EQ(x, published[MotionControl::PositionX]) << sum;
}
