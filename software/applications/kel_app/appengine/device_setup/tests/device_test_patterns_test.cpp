/*
 * Checks which feature writes reach the devices, and in which order, when patterns are shown,
 * changed and cleared, and what is remembered per device afterwards. The tests act on the
 * fixture's patterns and preferences, change the Nodes and the working preset in the archive, and
 * then read the recorded writes with take(), which also empties the record. Table-driven tests
 * rebuild the fixture for every row, so a row depends only on its own steps. Setup writes are
 * dropped with a take() just before the step under test, so the comparison covers that step alone.
 */
#include "pattern_fixture.h"

#include "kel_app/archive_commands/feature_validator.h"
#include "kel_app/main/services/preference_types.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/change_signals.h"
#include "pylon_core/log/log.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <algorithm>
#include <functional>
#include <set>

using namespace DeviceSetupTest;

namespace {

// Intensity values are two bytes, high byte first. A percentage p becomes 16 + 239 * p / 100, so
// 100 gives 255 (0xFF) and 50 gives 135 (0x87).
const QByteArray kFull = bytes({0x00, 0xFF});   // 100 %: 16 + 239
const QByteArray kHalf = bytes({0x00, 0x87});   // 50 %: 16 + 119.5, truncated
// A reference to the fixture's constant, so the value expected back after a pattern cannot drift
// from the one the devices report.
const QByteArray& kHad = kReportedIntensity;    // what the devices report before any pattern

// One row of the write table: `steps` bring the patterns into a starting state, their writes are
// thrown away, and `lastStep` must then produce exactly `expected`, in that order.
struct Scenario
{
    const char* name;
    // Runs first and may write anything; a row that starts from the untouched fixture passes
    // `none`.
    std::function<void(DeviceTestPatterns&, PreferencesManager&)> steps;
    std::vector<Write> expected; // writes of the last step only
    // Declared after `expected` because the rows are filled by position: name, setup, writes, then
    // the step that causes them.
    std::function<void(DeviceTestPatterns&, PreferencesManager&)> lastStep;
};

class DeviceTestPatternsTest : public PatternFixture
{
};

TEST_F(DeviceTestPatternsTest, WritesTheFeatureBytesInOrder)
{
    // Recorded writes carry the 64-bit address, not a NodeAddress, so the expected rows are built
    // from value().
    const uint64_t id = kIdentifyDevice.value();
    const auto none = [](DeviceTestPatterns&, PreferencesManager&) {};
    // Pattern bytes are 0x20 plus the pattern code: None 0x20, White 0x21, Outline 0x22, Red 0x23,
    // Green 0x24, Blue 0x25. Identify is 7 for on and 3 for off. The two flags that may follow the
    // value are force and store, both false when left out.
    const std::vector<Scenario> scenarios = {
        {"outline on a new device writes pattern then full intensity; identify untouched", none,
         {{id, PatternFeature, bytes({0x22})}, {id, IntensityFeature, kFull}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.showPendingPattern(kIdentifyDevice); }},
        {"a second pattern at the same intensity writes only the pattern",
         [](DeviceTestPatterns& p, PreferencesManager&) { p.showPendingPattern(kIdentifyDevice); },
         {{id, PatternFeature, bytes({0x25})}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.setPattern(TestPatternBlue, kIdentifyDevice, false); }},
        {"highlight with identify off: identify off, then the colour at the set intensity", none,
         {{id, IdentifyFeature, bytes({3})}, {id, PatternFeature, bytes({0x21})}, {id, IntensityFeature, kFull}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.highlightDevice(kIdentifyDevice); }},
        {"highlight with identify on: identify on, pattern None, the intensity the device had",
         [](DeviceTestPatterns&, PreferencesManager& prefs) {
             // Set before anything is lit, so the highlight that follows goes straight to the
             // identify indication. The pattern is then None, and the device gets its own
             // intensity instead of the set percentage.
             prefs.setValue(PreferencesManager::UseIdentifyForHighlight, true);
         },
         {{id, IdentifyFeature, bytes({7})}, {id, PatternFeature, bytes({0x20})}, {id, IntensityFeature, kHad, false, true}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.highlightDevice(kIdentifyDevice); }},
        {"a plain pattern with identify on writes identify off",
         [](DeviceTestPatterns&, PreferencesManager& prefs) {
             // With the preference on, a plain pattern also has to write identify off, since an
             // earlier highlight may have left the indication running. With it off, the first row
             // shows identify left alone.
             prefs.setValue(PreferencesManager::UseIdentifyForHighlight, true);
         },
         {{id, IdentifyFeature, bytes({3})}, {id, PatternFeature, bytes({0x22})}, {id, IntensityFeature, kFull}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.showPendingPattern(kIdentifyDevice); }},
        {"clearing writes None and the intensity the device had, forced", [](DeviceTestPatterns& p, PreferencesManager&) {
             // The device needs a pattern first, so that its reported intensity has been kept and
             // there is something to return to.
             p.showPendingPattern(kIdentifyDevice);
         },
         {{id, PatternFeature, bytes({0x20}), true}, {id, IntensityFeature, kHad, true, true}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.clearPattern(kIdentifyDevice); }},
        {"after a clear the next pattern writes the intensity again",
         [](DeviceTestPatterns& p, PreferencesManager&) {
             // Full intensity is written here once already. The clear then replaces it on the
             // device, so the remembered percentage must not make the next pattern skip its
             // intensity write, as it does in the row with two patterns in succession.
             p.showPendingPattern(kIdentifyDevice);
             p.clearPattern(kIdentifyDevice);
         },
         {{id, PatternFeature, bytes({0x22})}, {id, IntensityFeature, kFull}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.showPendingPattern(kIdentifyDevice); }},
        {"a bridge without pattern features fans out to its sub-devices in id order", none,
         {{kSub1.value(), PatternFeature, bytes({0x22})}, {kSub1.value(), IntensityFeature, kFull},
          {kSub2.value(), PatternFeature, bytes({0x22})}, {kSub2.value(), IntensityFeature, kFull}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.showPendingPattern(kBridge); }},
        {"clearing a bridge clears each sub-device", [](DeviceTestPatterns& p, PreferencesManager&) {
             // The bridge has no pattern features of its own; this lights its two sub-devices, and
             // clearing by the bridge's address must find the same two again.
             p.showPendingPattern(kBridge);
         },
         {{kSub1.value(), PatternFeature, bytes({0x20}), true}, {kSub1.value(), IntensityFeature, kHad, true, true},
          {kSub2.value(), PatternFeature, bytes({0x20}), true}, {kSub2.value(), IntensityFeature, kHad, true, true}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.clearPattern(kBridge); }},
        {"a type the library does not know gets nothing", none, {},
         [](DeviceTestPatterns& p, PreferencesManager&) {
             // Showing, highlighting and clearing are all tried, because each has to cope with a
             // type that has no feature entry.
             p.showPendingPattern(kUnknownDevice);
             p.highlightDevice(kUnknownDevice);
             p.clearPattern(kUnknownDevice);
         }},
        {"an address no Node has gets nothing", none, {},
         [](DeviceTestPatterns& p, PreferencesManager&) {
             // No Node in the fixture has this address, so the lookup finds no object id and
             // nothing may be written.
             p.showPendingPattern(NodeAddress(MacAddress{2, 0, 0, 0, 0, 9}, 1, 1));
         }},
        {"a new intensity rewrites only the intensity, the one the device had where the pattern is None",
         [](DeviceTestPatterns& p, PreferencesManager& prefs) {
             // Leaves two stored devices in different states: one highlighted through identify,
             // whose pattern is None, and one showing an outline. Only the second follows the new
             // percentage, going to 0x87; the first is sent its own intensity again.
             prefs.setValue(PreferencesManager::UseIdentifyForHighlight, true);
             p.highlightDevice(kIdentifyDevice);
             p.showPendingPattern(kSub1);
         },
         {{id, IntensityFeature, kHad, false, true}, {kSub1.value(), IntensityFeature, kHalf}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.setIntensity(50); }},
        {"the same intensity writes nothing", [](DeviceTestPatterns& p, PreferencesManager&) {
             // The set intensity starts at 100, so setting 100 again is no change and must not
             // resend anything.
             p.showPendingPattern(kIdentifyDevice);
         },
         {}, [](DeviceTestPatterns& p, PreferencesManager&) { p.setIntensity(100); }},
        {"forced writes carry the force flag", none,
         {{id, PatternFeature, bytes({0x22}), true}, {id, IntensityFeature, kFull, true}},
         [](DeviceTestPatterns& p, PreferencesManager&) {
             // Belongs to the last step because the flag applies to the writes made after it. It
             // sets force only; store stays false, unlike the intensity written by a clear.
             p.setForceWrites(true);
             p.showPendingPattern(kIdentifyDevice);
         }},
        {"light-all lights every known device in object id order, the bridge through its subs", none,
         {{id, PatternFeature, bytes({0x24})}, {id, IntensityFeature, kFull},
          {kSub1.value(), PatternFeature, bytes({0x24})}, {kSub1.value(), IntensityFeature, kFull},
          {kSub2.value(), PatternFeature, bytes({0x24})}, {kSub2.value(), IntensityFeature, kFull},
          {kSub1.value(), PatternFeature, bytes({0x24})}, {kSub2.value(), PatternFeature, bytes({0x24})}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.lightAll(2); }},
        {"light-all passes over a device another controller holds, also behind its bridge",
         [](DeviceTestPatterns&, PreferencesManager&) {
             // Node 4 is kSub2, the bridge's second sub-device. Light-all meets it twice, through
             // the bridge and in its own turn, and must pass over it both times. kSub1 is still
             // written twice, the second time without intensity because 100 % was already sent.
             Archive::ChangeContext context;
             auto held = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, 4));
             // Added with an or, so the Node's other status bits stay as the fixture set them.
             held->statusFlags |= ShowObjects::Node::Flag_JOINED_ELSEWHERE;
             context.commit();
         },
         {{id, PatternFeature, bytes({0x24})}, {id, IntensityFeature, kFull},
          {kSub1.value(), PatternFeature, bytes({0x24})}, {kSub1.value(), IntensityFeature, kFull},
          {kSub1.value(), PatternFeature, bytes({0x24})}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.lightAll(2); }},
        {"a highlight colour change re-shows highlighted devices in the new colour",
         [](DeviceTestPatterns& p, PreferencesManager&) { p.highlightDevice(kSub1); },
         {{kSub1.value(), PatternFeature, bytes({0x25})}},
         [](DeviceTestPatterns&, PreferencesManager& prefs) {
             // The preference change is itself the step under test: the patterns have to hear of
             // it and write 0x25 in place of White. The intensity has not changed, so it is not
             // sent again.
             prefs.setValue(PreferencesManager::HighlightColour, QVariant::fromValue(HighlightColour::Blue));
         }},
        {"a highlight colour change after light-all changes only the stored code",
         [](DeviceTestPatterns& p, PreferencesManager&) {
             // Light-all gives the device a plain pattern over its highlight, so a later change of
             // highlight colour no longer concerns it.
             p.highlightDevice(kSub1);
             p.lightAll(0);
         },
         {}, [](DeviceTestPatterns&, PreferencesManager& prefs) {
             prefs.setValue(PreferencesManager::HighlightColour, QVariant::fromValue(HighlightColour::Blue));
         }},
        {"switching identify on re-shows every highlighted device",
         [](DeviceTestPatterns& p, PreferencesManager&) {
             // Only the first device is highlighted. The outline on kSub1 is a plain pattern, so
             // the preference change must leave it alone.
             p.highlightDevice(kIdentifyDevice);
             p.showPendingPattern(kSub1);
         },
         {{id, IdentifyFeature, bytes({7})}, {id, PatternFeature, bytes({0x20})}, {id, IntensityFeature, kHad, false, true}},
         [](DeviceTestPatterns&, PreferencesManager& prefs) {
             prefs.setValue(PreferencesManager::UseIdentifyForHighlight, true);
         }},
        {"switching patterns on again resends every stored pattern",
         [](DeviceTestPatterns& p, PreferencesManager&) {
             // The pattern stays stored while patterns are off. Switching on sends the intensity
             // as well, although the percentage never changed, since the device may show something
             // else by then.
             p.showPendingPattern(kSub1);
             p.setPatternsEnabled(false);
         },
         {{kSub1.value(), PatternFeature, bytes({0x22})}, {kSub1.value(), IntensityFeature, kFull}},
         [](DeviceTestPatterns& p, PreferencesManager&) { p.setPatternsEnabled(true); }},
    };
    // The rows share one test body, and SCOPED_TRACE puts the row's name into any failure message.
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // The framework ran SetUp before the body and runs TearDown after it, so tearing down
        // first keeps the calls paired while each row gets new devices, preferences and patterns.
        TearDown();
        SetUp();
        s.steps(*patterns, *preferences);
        // Drops the writes of the setup steps; without it they would be compared with `expected`
        // too.
        take();
        s.lastStep(*patterns, *preferences);
        EXPECT_EQ(take(), s.expected);
    }
}

// The intensity feature most types name is the one the show's picture is dimmed by: once a
// pattern ends (or while identify shows a highlight) the device goes back to the show's value
// of it when the working preset holds one for the device, else to what it held before.
TEST_F(DeviceTestPatternsTest, EndingAPatternGivesTheDeviceItsIntensityBack)
{
    // Differs from the full (0xFF) and half (0x87) pattern values, so a match can only come from
    // the preset.
    const QByteArray kShows = bytes({0x00, 0xB3});
    using ShowObjects::FeatureValue;
    using ShowObjects::FixtureFeatureSet;
    // The working preset: per record the type, the device number and its feature values.
    const auto setWorkingPreset = [](std::vector<FixtureFeatureSet> sets) {
        // Builds a preset with the given records and puts it at index 0 of the capture presets,
        // the place of the working preset. It is committed before the lambda returns, so the next
        // pattern call reads it.
        auto preset = std::make_unique<ShowObjects::CapturePreset>();
        preset->setFeatureProperties(ShowObjects::FeatureCaptureProperties{std::move(sets)});
        Archive::ChangeContext context;
        Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    };
    // Applies `change` to Node 1, which is kIdentifyDevice, and commits at once. Rows use it both
    // before the pattern and while one is showing, to play the device reporting a new value.
    const auto changeDevice = [](const std::function<void(ShowObjects::Node&)>& change) {
        Archive::ChangeContext context;
        change(*Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, 1)));
        context.commit();
    };
    // Device 1 is number 7 from here on.
    const auto numbered = [&] { changeDevice([](ShowObjects::Node& n) { n.currentFeatureValues[0] = bytes({0, 7}); }); };
    // A row sets up the show and the device, shows a pattern, and lists the intensity values a
    // clear must then write; an empty list means that none may be written.
    struct Row
    {
        const char* name;
        std::function<void()> before;                  // the show and the device before the pattern
        std::function<void(DeviceTestPatterns&)> show; // the pattern, and what follows it
        std::vector<QByteArray> expected;              // the intensity writes of the clear
    };
    const std::vector<Row> rows = {
        {"the working preset's value for the device wins over the one it had",
         [&] {
             // Feature 0 holds the device number, here 7, which ties the device to its preset
             // record. The record also holds feature 5, so the intensity has to be picked out by
             // its feature id.
             numbered();
             setWorkingPreset({{7, kIdentifyType, {{5, bytes({1})}, {IntensityFeature, kShows}}}});
         },
         [](DeviceTestPatterns& p) { p.showPendingPattern(kIdentifyDevice); }, {kShows}},
        {"a preset without the intensity, or for another number or type, leaves the one it had",
         [&] {
             // Three near misses: the right number and type without an intensity, the right type
             // under number 8, and the right number under another type. Number, type and feature
             // must all match before the preset's value counts.
             numbered();
             setWorkingPreset({{7, kIdentifyType, {{5, bytes({1})}}},
                               {8, kIdentifyType, {{IntensityFeature, kShows}}},
                               {7, kPlainType, {{IntensityFeature, kShows}}}});
         },
         [](DeviceTestPatterns& p) { p.showPendingPattern(kIdentifyDevice); }, {kHad}},
        {"a preset value the feature cannot hold is passed over",
         [&] {
             // The value is one byte where the intensity feature takes two, so the lookup must
             // fall back to what the device held.
             numbered();
             setWorkingPreset({{7, kIdentifyType, {{IntensityFeature, bytes({0xB3})}}}});
         },
         [](DeviceTestPatterns& p) { p.showPendingPattern(kIdentifyDevice); }, {kHad}},
        {"the number the device is being given finds its record",
         [&] {
             // The device reports number 7 while 9 is pending. Both numbers have a record, so
             // returning 0x77 would mean that the reported number was used instead of the pending
             // one.
             numbered();
             changeDevice([](ShowObjects::Node& n) { n.pendingFeatureValues[0].append(4, bytes({0, 9})); });
             setWorkingPreset({{7, kIdentifyType, {{IntensityFeature, bytes({0, 0x77})}}},
                               {9, kIdentifyType, {{IntensityFeature, kShows}}}});
         },
         [](DeviceTestPatterns& p) { p.showPendingPattern(kIdentifyDevice); }, {kShows}},
        {"what it had is taken before the pattern, not the pattern's own acknowledged",
         [] {},
         [&](DeviceTestPatterns& p) {
             // The device then reports the pattern's own full intensity, and two more calls write
             // to it. None of them may replace the value kept before the first pattern, or the
             // clear would return 0xFF.
             p.showPendingPattern(kIdentifyDevice);
             changeDevice([](ShowObjects::Node& n) { n.currentFeatureValues[IntensityFeature] = kFull; });
             p.setIntensity(50);
             p.highlightDevice(kIdentifyDevice);
         },
         {kHad}},
        {"a device that reported no intensity is written none",
         [&] { changeDevice([](ShowObjects::Node& n) { n.currentFeatureValues.erase(IntensityFeature); }); },
         [](DeviceTestPatterns& p) { p.showPendingPattern(kIdentifyDevice); }, {}},
        {"one that reports it once lit gets back what it reported then",
         [&] { changeDevice([](ShowObjects::Node& n) { n.currentFeatureValues.erase(IntensityFeature); }); },
         [&](DeviceTestPatterns& p) {
             // Nothing can be kept at the first pattern because the device has reported no
             // intensity. The report of 0x42 comes later, and the following setIntensity gives the
             // patterns the occasion to pick it up.
             p.showPendingPattern(kIdentifyDevice);
             changeDevice([](ShowObjects::Node& n) { n.currentFeatureValues[IntensityFeature] = bytes({0, 0x42}); });
             p.setIntensity(50);
         },
         {bytes({0, 0x42})}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        row.before();
        row.show(*patterns);
        take();
        // The step under test for every row; the writes before it were dropped by the take()
        // above.
        patterns->clearPattern(kIdentifyDevice);
        std::vector<QByteArray> written;
        for (const Write& w : take()) {
            // The clear also writes pattern None, which the write table covers, so only the
            // intensity writes are compared here.
            if (w.feature == IntensityFeature) {
                // A clear must reach the device even if it seems to hold the value already, and
                // the brightness must be stored, so both flags are required.
                EXPECT_TRUE(w.force && w.store) << w;
                written.push_back(w.value);
            }
        }
        EXPECT_EQ(written, row.expected);
    }
}

// A device this controller takes goes back to the show's brightness: the working preset's where
// it sets one, else what the device was read at showing no pattern before another controller lit
// it. One never read without a pattern keeps what it holds.
TEST_F(DeviceTestPatternsTest, ATakeGivesBackTheBrightnessReadBeforeAnyPattern)
{
    // What another controller's pattern leaves on the device. It matches none of the brightnesses
    // the rows expect back, except in the row where nothing better is known.
    const QByteArray kLit = bytes({0xFF, 0xFF});
    const QByteArray kShows = bytes({0x00, 0xB3});
    // Device 1 as read now: its pattern and intensity; delivered as the device array's change.
    const auto read = [&](int pattern, const QByteArray& intensity) {
        // Fetched before the modification, because the change delivered below needs the object
        // both before and after it.
        const Archive::ObjectPtr before = Archive::getObject(ShowObjects::NODE_ARRAY_ID, 1);
        Archive::ChangeContext context;
        auto node = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, 1));
        node->currentFeatureValues[PatternFeature] = bytes({pattern});
        node->currentFeatureValues[IntensityFeature] = intensity;
        context.commit();
        // The change map is put together by hand with Node 1 as its only entry and passed directly
        // to onNodesChanged, so the patterns have seen the reading by the time the lambda returns.
        auto changes = std::make_shared<Archive::ObjectChangeMap>();
        (*changes)[1] = Archive::ObjectChange(1, Archive::getObject(ShowObjects::NODE_ARRAY_ID, 1), before);
        Archive::ArrayChangeSignal signal;
        signal.changes = changes;
        patterns->onNodesChanged(signal);
    };
    // What was read before the take, the exact writes the take must make, and whether the log has
    // to say that the brightness could not be told from the pattern's.
    struct Row
    {
        const char* name;
        std::function<void()> before; // what this controller read before the take
        std::vector<Write> expected;  // the take's writes
        bool said = false;            // the log says the brightness kept may be the pattern's
    };
    // A take writes pattern None without force, unlike a clear, because it writes only where the
    // device reports something else.
    const Write patternOff{kIdentifyDevice.value(), PatternFeature, bytes({0x20}), false, false};
    // The brightness a take gives back is stored but not forced; a clear sets both flags.
    const auto intensity = [](const QByteArray& value) {
        return Write{kIdentifyDevice.value(), IntensityFeature, value, false, true};
    };
    const std::vector<Row> rows = {
        {"read unlit, then lit by another: the brightness read unlit", [&] { read(0x20, bytes({0x80, 0x00})); },
         {patternOff, intensity(bytes({0x80, 0x00}))}},
        {"read unlit twice: the later", [&] {
             // Each reading without a pattern replaces the one before it, so 0x40 is expected and
             // not 0x80.
             read(0x20, bytes({0x80, 0x00}));
             read(0x20, bytes({0x40, 0x00}));
         },
         {patternOff, intensity(bytes({0x40, 0x00}))}},
        {"never read unlit: what it holds is kept, said", [] {}, {patternOff, intensity(kLit)}, true},
        {"the working preset's brightness wins", [&] {
             // A brightness read without a pattern is present as well, so the row shows that the
             // preset's 0xB3 comes before it.
             read(0x20, bytes({0x80, 0x00}));
             Archive::ChangeContext context;
             auto node = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, 1));
             node->currentFeatureValues[0] = bytes({0, 7});
             auto preset = std::make_unique<ShowObjects::CapturePreset>();
             preset->setFeatureProperties(ShowObjects::FeatureCaptureProperties{
                 {{7, kIdentifyType, {{IntensityFeature, kShows}}}}});
             Archive::addObject(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
             context.commit();
         },
         {patternOff, intensity(kShows)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        row.before();
        // Another controller's Light All, read at the take.
        read(0x25, kLit);
        // Drops anything written while the readings were delivered, leaving only the take's own
        // writes to compare.
        take();
        std::vector<std::string> lines;
        // Captures nothing, so it can serve as a plain callback; the vector to fill arrives
        // through the `into` pointer instead.
        const auto note = [](uint32_t, int64_t, const char* text, void* into) {
            static_cast<std::vector<std::string>*>(into)->push_back(text);
        };
        Pylon::logAddSink(note, &lines);
        // The device was last read showing 0x25, and this controller gave it no pattern, so
        // joining must turn the pattern off and restore a brightness.
        patterns->onNodeJoined(1);
        // Takes the same callback and pointer as the add. It has to come before `lines` goes out
        // of scope, or later log output would be written into a destroyed vector.
        Pylon::logRemoveSink(note, &lines);
        EXPECT_EQ(take(), row.expected);
        // Looks for part of the message only, so the rest of the log line may change, but these
        // words may not without changing the test.
        const bool said = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("which may be the test pattern's") != std::string::npos;
        });
        EXPECT_EQ(said, row.said) << ::testing::PrintToString(lines);
    }
}

TEST_F(DeviceTestPatternsTest, RemembersWhatEachDeviceWasAsked)
{
    // Asking about a device never given a pattern finds nothing and must not create an entry.
    EXPECT_FALSE(patterns->patternState(kIdentifyDevice).found);
    patterns->highlightDevice(kIdentifyDevice);
    DeviceTestPatterns::PatternState state = patterns->patternState(kIdentifyDevice);
    EXPECT_TRUE(state.found);
    EXPECT_EQ(state.pattern, uint32_t(TestPatternWhite));
    EXPECT_EQ(state.lastIntensity, 100);
    EXPECT_FALSE(state.identifyActive) << "identify is off by preference";

    // The preference change alone re-shows the highlight. The state is a copy, so it has to be
    // asked for again to see the effect.
    preferences->setValue(PreferencesManager::UseIdentifyForHighlight, true);
    state = patterns->patternState(kIdentifyDevice);
    EXPECT_TRUE(state.identifyActive);
    // With identify carrying the highlight the device gets its own intensity back, so no pattern
    // percentage is in force and the 100 from before must be gone.
    EXPECT_EQ(state.lastIntensity, 0) << "a None pattern leaves no intensity";

    // The validator's seam answers by the 64-bit address.
    const Kel::DeviceTestPatterns& seam = *patterns;
    // An ASSERT, because the next line dereferences the optional and must not run when it is
    // empty.
    ASSERT_TRUE(seam.patternState(kIdentifyDevice.value()).has_value());
    EXPECT_TRUE(seam.patternState(kIdentifyDevice.value())->active);
    EXPECT_FALSE(seam.patternState(kSub1.value()).has_value());

    patterns->showPendingPattern(kUnknownDevice);
    EXPECT_FALSE(patterns->patternState(kUnknownDevice).found) << "an unknown type stores nothing";
}

TEST_F(DeviceTestPatternsTest, UnjoinForgetsWithoutWriting)
{
    // Lighting the bridge stores entries for its sub-devices, and those are what unjoining the
    // bridge has to remove.
    patterns->showPendingPattern(kBridge);
    patterns->showPendingPattern(kIdentifyDevice);
    take();
    patterns->onAboutToUnjoinNode(2); // the bridge
    patterns->onAboutToUnjoinNode(77); // no such Node
    // An unjoined device is no longer this controller's to write to, so forgetting sends neither
    // pattern None nor an intensity. The unknown id must pass without effect.
    EXPECT_TRUE(take().empty());
    EXPECT_FALSE(patterns->patternState(kSub1).found);
    EXPECT_FALSE(patterns->patternState(kSub2).found);
    EXPECT_TRUE(patterns->patternState(kIdentifyDevice).found);
}

// What each device was asked is kept by address: a Node id that now names another address,
// changed in place or after an unjoin, is a new device to the patterns, and the device it
// named before keeps its own record.
TEST_F(DeviceTestPatternsTest, LightingAgainFollowsTheAddressesBehindTheNodeIds)
{
    const NodeAddress moved(MacAddress{2, 0, 0, 0, 0, 0x32}, 1, 1);
    const NodeAddress fresh(MacAddress{2, 0, 0, 0, 0, 0x31}, 1, 1);
    // The devices whose pattern is the given code and those given an intensity.
    const auto lightAll = [this](int colour, uint8_t code) {
        // Returns sets because a sub-device is written twice, through its bridge and in its own
        // turn. The code filter leaves out writes of any other pattern.
        patterns->lightAll(colour);
        std::pair<std::set<uint64_t>, std::set<uint64_t>> written;
        for (const Write& w : take()) {
            if (w.feature == PatternFeature && w.value == bytes({code}))
                written.first.insert(w.address);
            if (w.feature == IntensityFeature)
                written.second.insert(w.address);
        }
        return written;
    };
    // Gives every known device an entry with 100 % recorded. In later passes an intensity write
    // therefore marks a device that is new to the patterns.
    lightAll(1, 0x23);

    {
        // Node 4 changes its address in place, with no unjoin to announce it. Its remembered entry
        // still belongs to kSub2, so the entry's address has to be compared with the Node's before
        // it is used.
        Archive::ChangeContext context;
        auto node = Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, 4));
        node->address = moved.value();
        context.commit();
    }
    auto written = lightAll(2, 0x24);
    EXPECT_EQ(written.first, (std::set<uint64_t>{kIdentifyDevice.value(), kSub1.value(), moved.value()}));
    EXPECT_EQ(written.second, std::set<uint64_t>{moved.value()}) << "only a device new to the patterns";
    // The second pass was Green, so Red shows that kSub2's entry was neither overwritten nor
    // handed to the moved device.
    EXPECT_EQ(patterns->patternState(kSub2).pattern, uint32_t(TestPatternRed)) << "kept under its own address";

    // The unjoin erases kSub1's entry and then id 3 is used again for another device. Whatever was
    // remembered for the id must go with the entry, or the next pass would use one that no longer
    // exists.
    patterns->onAboutToUnjoinNode(3);
    removeNode(3);
    addNode(3, fresh, kPlainType);
    written = lightAll(3, 0x25);
    EXPECT_EQ(written.first, (std::set<uint64_t>{kIdentifyDevice.value(), fresh.value(), moved.value()}));
    EXPECT_EQ(written.second, std::set<uint64_t>{fresh.value()});
    EXPECT_FALSE(patterns->patternState(kSub1).found) << "forgotten on unjoin";
}

// Stored preferences that do not convert or lie outside the enum take the specified fallback.
TEST_F(DeviceTestPatternsTest, PreferenceValuesFallBack)
{
    // A raw stored value and the pattern byte that a highlight must then write.
    struct Case
    {
        QVariant colour;
        uint8_t expected;
    };
    // Text that is no number and an invalid QVariant count as White (0x21). The numbers 7 and -1
    // convert but name no colour, so they take the Blue branch (0x25), while 1 and 2 give Red and
    // Green.
    const Case cases[] = {{QVariant(QStringLiteral("plum")), 0x21}, {QVariant(), 0x21}, {QVariant(7), 0x25},
                          {QVariant(-1), 0x25}, {QVariant(1), 0x23}, {QVariant(2), 0x24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour.toString().toStdString());
        TearDown();
        SetUp();
        // Starts from Blue instead of the default White, so that the rows expecting White pass
        // only if the handler really changed the colour.
        preferences->setValue(PreferencesManager::HighlightColour, QVariant::fromValue(HighlightColour::Blue));
        // The raw value goes directly to the handler; the preference store itself still holds
        // Blue.
        patterns->onPreferenceValueChanged(PreferencesManager::HighlightColour, QVariant(), c.colour);
        // On kSub1 the pattern is the first write, which the check on front() relies on;
        // kIdentifyDevice would get an identify write before it.
        patterns->highlightDevice(kSub1);
        const std::vector<Write> written = take();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.front().value, bytes({c.expected}));
    }
}

// A show's own types leave the library when it closes; what the patterns keep of them
// must not point into the library.
TEST_F(DeviceTestPatternsTest, KeepsLightingAfterTheShowTypesLeave)
{
    // Makes the patterns copy the type's features while the library still has it; everything up to
    // forgetTypes has to work from that copy.
    patterns->showPendingPattern(kSub1);
    library.removeShowTemplates();
    take();
    // Changing the intensity, lighting all and clearing each use the kept features in a different
    // way, so each would touch a pointer into the library if one had been kept.
    patterns->setIntensity(50);
    patterns->lightAll(1);
    patterns->clearPattern(kSub1);
    EXPECT_FALSE(take().empty());

    // Drops the copies, so the next pattern has to ask the library for the type again, and the
    // library no longer has it.
    patterns->forgetTypes();
    patterns->showPendingPattern(kSub2);
    EXPECT_TRUE(take().empty()) << "with the types gone nothing new is lit";
}

} // namespace
