// The choices of a show just past what their control gives, and the last value it gives: the
// first is refused at open naming the field and the value, the second opens. The text table
// (show_numbers_table_test.cpp) sets each field to values far outside; these are the edges,
// and the fields the text form writes without a name.

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"
#include "show_support/show_number_fields.h"

#include "pylon_core/archive/archive.h"

#include <QTemporaryDir>

#include <functional>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// Changes the singleton of the show as an edit does.
template <typename T>
void changeSingleton(uint32_t id, const std::function<void(T &)> &change)
{
    // The context opens before the object is taken for modification, and the commit comes last. A
    // failed ASSERT returns from this helper alone, without committing; the caller carries on and
    // reports the missing refusal as well.
    Archive::ChangeContext context;
    const auto object = Archive::objectCast<T>(Archive::modifyObject(SINGLETON_ARRAY_ID, id));
    ASSERT_TRUE(object);
    change(*object);
    context.commit();
}

// Works like changeFirst but also insists on global properties, because the brightness edits
// dereference them without a check of their own.
void changeFirstPreset(const std::function<void(CapturePreset &)> &change)
{
    auto presets = Archive::iterate(CAPTURE_PRESET_ARRAY_ID);
    ASSERT_TRUE(presets.next());
    const uint32_t id = uint32_t(presets.current()->objectId());
    Archive::ChangeContext context;
    const auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, id));
    ASSERT_TRUE(preset && preset->getGlobalProperties());
    change(*preset);
    context.commit();
}

// Changes the first object of an array as an edit does.
template <typename T>
void changeFirst(uint32_t arrayId, const std::function<void(T &)> &change)
{
    auto objects = Archive::iterate(arrayId);
    ASSERT_TRUE(objects.next());
    // Only the id is taken from the iteration. The object that gets changed is fetched anew by
    // that id inside the change context.
    const uint32_t id = uint32_t(objects.current()->objectId());
    Archive::ChangeContext context;
    const auto object = Archive::objectCast<T>(Archive::modifyObject(arrayId, id));
    ASSERT_TRUE(object);
    change(*object);
    context.commit();
}

void changeFirstVideo(const std::function<void(VideoCaptureProperties &)> &change)
{
    changeFirstPreset([&](CapturePreset &p) {
        ASSERT_TRUE(p.getVideoProperties());
        // Edits a copy and hands it back through the setter, because the change has to go into the
        // preset and not just into a local value.
        VideoCaptureProperties video = *p.getVideoProperties();
        change(video);
        p.setVideoProperties(video);
    });
}

// Stores a parameter set in which the end level is the only value given here, under group
// 0xFFFFFFFF and a default fixture type. The assignment replaces what was stored there, so the
// second edit of a case overwrites the first and leaves no second entry behind.
void setEndLevel(UserThermalSettings &thermal, int8_t level)
{
    ThermalPropertyParams params;
    params.values[ThermalPropertyParams::EndLevel] = level;
    thermal.userGroupSettingsMap[0xFFFFFFFF].fixTypeSettingsMap[FixtureTypeKey()] = params;
}

// Kept small because the show is built again for each case. Presets, colour controls and motion
// controls must not drop to zero: the helpers above change the first object of those arrays and
// fail when there is none.
FullShowCounts smallShow()
{
    FullShowCounts counts;
    counts.fixtures = 4;
    counts.groups = 2;
    counts.presets = 3;
    counts.colourControls = 2;
    counts.motionControls = 1;
    counts.gammaSettings = 2;
    return counts;
}

const FullShowCounts kSmallShow = smallShow();

} // namespace

TEST_F(ShowDatabaseTest, AChoiceJustPastItsControlIsRefusedNamingTheFieldAndTheLastItGivesOpens)
{
    // Each row holds two edits that run one after the other on the same show: the first goes one
    // step too far, the second puts the same field back in range. The text is searched for within
    // the message, so a row may leave out its beginning or its end.
    const struct
    {
        const char *name;
        std::function<void()> pastTheEnd;
        std::function<void()> last;
        const char *said;
    } cases[] = {
        // The low byte is the mode: 258 is 2, 259 is 3, which no menu offers.
        {"scale mode", [] { changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.interpolationMode = 3; }); },
         [] { changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.interpolationMode = FreeScale; }); },
         "in the show settings, \"interpolationMode\" holds 3, which is not a scale mode from 0 to 2."},
        {"live display mode",
         [] { changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.liveDisplayMode = 7; }); },
         [] { changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.liveDisplayMode = 6; }); },
         "\"liveDisplayMode\" holds 7, which is not a live display mode from 0 to 6."},
        {"K2 address", [] {
             changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.k2MulticastAddress = 0xF0000000u; });
         },
         [] {
             changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.k2MulticastAddress = 0xEFFFFFFFu; });
         },
         "\"k2MulticastAddress\" holds 4026531840, which is not a multicast address"},
        {"locked slot", [] {
             // Slots run from 0 to 50, so 51 is the first one refused. 4294967295 is outside that
             // range as well but stands for no lock, which the message has to mention.
             changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.lockedSetupPreset = 51; });
         },
         [] { changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.lockedSetupPreset = 50; }); },
         "\"lockedSetupPreset\" holds 51, which is not a preset slot from 0 to 50, or 4294967295 for none."},
        {"MVR mapping", [] { changeSingleton<MvrPreferences>(MvrPreferencesId, [](auto &p) { p.mappingMode = 6; }); },
         [] { changeSingleton<MvrPreferences>(MvrPreferencesId, [](auto &p) { p.mappingMode = 5; }); },
         "in the MVR preferences, \"mappingMode\" holds 6, which is not an MVR mapping from 0 to 5."},
        {"MVR scaling", [] { changeSingleton<MvrPreferences>(MvrPreferencesId, [](auto &p) { p.scalingMode = 3; }); },
         [] { changeSingleton<MvrPreferences>(MvrPreferencesId, [](auto &p) { p.scalingMode = 2; }); },
         "\"scalingMode\" holds 3, which is not an MVR scaling from 0 to 2."},
        {"end level", [] {
             // 101 still fits the signed 8-bit level, so it is stored unchanged and the range
             // check is what refuses it.
             changeSingleton<UserThermalSettings>(UserThermalSettingsId, [](auto &t) { setEndLevel(t, 101); });
         },
         [] { changeSingleton<UserThermalSettings>(UserThermalSettingsId, [](auto &t) { setEndLevel(t, 100); }); },
         "in the thermal settings, \"endLevel\" holds 101, which is not a level from 1 to 100 %"},
        {"brightness", [] {
             // The global properties are copied, changed and set again, as with the video
             // properties. The helper has already made sure that the pointer is not null.
             changeFirstPreset([](CapturePreset &p) {
                 GlobalScreenProperties global = *p.getGlobalProperties();
                 global.maxBrightness = 101;
                 p.setGlobalProperties(global);
             });
         },
         [] {
             changeFirstPreset([](CapturePreset &p) {
                 GlobalScreenProperties global = *p.getGlobalProperties();
                 global.maxBrightness = 100;
                 p.setGlobalProperties(global);
             });
         },
         "\"maxBrightness\" holds 101, which is not a brightness in percent from 0 to 100."},
        {"colour control mode",
         [] { changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) { c.modeKind = 8; }); },
         [] { changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) { c.modeKind = Control::Colour::None; }); },
         "in colour control 0, \"modeKind\" holds 8, which is not a colour control mode from 0 to 7."},
        {"segment rule", [] { changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) { c.segmentRule = 2; }); },
         [] { changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) { c.segmentRule = 1; }); },
         "\"segmentRule\" holds 2, which is not a segment rule from 0 to 1."},
        {"colour control protocol",
         [] { changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) { c.inputProtocol = 3; }); },
         [] { changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) { c.inputProtocol = Control::sACN; }); },
         "\"inputProtocol\" holds 3, which is not an input protocol (1 DMX, 2 Art-Net, 4 K2, 8 sACN)."},
        {"controlled group", [] {
             // The range of the object depends on the array it belongs to, so both are set: for
             // groups, 100 is refused and 99 is the last.
             changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) {
                 c.controlledArray = GROUP_ARRAY_ID;
                 c.controlledObject = MAX_N_GROUPS;
             });
         },
         [] {
             // Changes the object alone and relies on the array still pointing at groups from the
             // edit before. Run by itself, it would be checked against whatever array the show
             // had.
             changeFirst<ColourControl>(COLOUR_CONTROL_ARRAY_ID, [](auto &c) { c.controlledObject = MAX_N_GROUPS - 1; });
         },
         "\"controlledObject\" holds 100, which is not a group from 0 to 99, or 4294967295 for none."},
        {"controlled fixture", [] {
             // The same rule with the other array: for fixtures the limit is 2000, so the number
             // that is too large for a group would be fine here.
             changeFirst<MotionControl>(MOTION_CONTROL_ARRAY_ID, [](auto &c) {
                 c.controlledArray = FIXTURE_ARRAY_ID;
                 c.controlledObject = MAX_N_FIXTURE_OBJECTS;
             });
         },
         [] {
             // Again relies on the array set by the first edit; 1999 is the last fixture.
             changeFirst<MotionControl>(MOTION_CONTROL_ARRAY_ID,
                                        [](auto &c) { c.controlledObject = MAX_N_FIXTURE_OBJECTS - 1; });
         },
         "in motion control 0, \"controlledObject\" holds 2000, which is not a fixture from 0 to 1999"},
        {"controlled array",
         [] { changeFirst<MotionControl>(MOTION_CONTROL_ARRAY_ID, [](auto &c) { c.controlledArray = 2; }); },
         [] { changeFirst<MotionControl>(MOTION_CONTROL_ARRAY_ID, [](auto &c) { c.controlledArray = NO_OBJECT_ID; }); },
         "\"controlledArray\" holds 2, which is not 1 (fixtures), 6 (groups) or 4294967295 for none."},
        {"K2 axis", [] {
             // The protocol is set to K2 together with the axis, so that the control uses its K2
             // axes. The cast is needed to store 6, which lies past the last axis the message
             // allows.
             changeFirst<MotionControl>(MOTION_CONTROL_ARRAY_ID, [](auto &c) {
                 c.inputProtocol = Control::K2;
                 c.k2Axes[2].axis = MotionControl::Axis(6);
             });
         },
         [] {
             // Leaves the protocol on K2, so the show opens because the axis is valid and not
             // because the axes went unused.
             changeFirst<MotionControl>(MOTION_CONTROL_ARRAY_ID, [](auto &c) { c.k2Axes[2].axis = MotionControl::NegZ; });
         },
         "\"axis\" holds 6, which is not a K2 axis from 0 to 5."},
        {"control input", [] {
             // Protocols are the single bits 1, 2, 4 and 8, and 16 is the next bit up, so a check
             // that only looked for a power of two would let it through.
             changeSingleton<ProjectProperties>(ProjectPropertiesId, [](auto &p) { p.motionControl.protocol = 16; });
         },
         [] {
             // 0xFFFFFFFF is accepted here although it is no protocol from the list, so the check
             // must allow it apart from the four bits.
             changeSingleton<ProjectProperties>(ProjectPropertiesId,
                                                [](auto &p) { p.motionControl.protocol = 0xFFFFFFFFu; });
         },
         "in the show settings' motion control input, \"protocol\" holds 16, which is not an input protocol"},
        {"genlock input", [] { changeFirstVideo([](auto &v) { v.genlock = {2, 2}; }); },
         [] { changeFirstVideo([](auto &v) { v.genlock = {2, 1}; }); },
         "\"genlockIndex\" holds 2, which is not a genlock input from 0 to 1."},
        {"genlock source", [] { changeFirstVideo([](auto &v) { v.genlock = {3, 0}; }); },
         [] { changeFirstVideo([](auto &v) { v.genlock = {2, 0}; }); },
         "\"genlockSource\" holds 3, which is not a genlock source from 0 to 2."},
        // An unknown resolution shows as Full HD and opens.
        {"capture resolution", [] { changeFirstVideo([](auto &v) { v.setHdmiSource(0, QSize(65536, 1080)); }); },
         [] { changeFirstVideo([](auto &v) { v.setHdmiSource(0, QSize()); }); },
         "the capture resolution is 65536 x 1080, which is not a size from 0 x 0 to 65535 x 65535"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new show, so a value left by an earlier row cannot cause the
        // refusal.
        Archive::getDatabase(0).clear();
        populateFullShow(kSmallShow);
        // An empty reason means the show is usable. Without this check, a fault in the generated
        // show could pass for the refusal that the case expects.
        ASSERT_EQ(unusableShowReason(0), QString());
        c.pastTheEnd();
        const QString said = unusableShowReason(0);
        EXPECT_TRUE(said.startsWith(QStringLiteral("The showfile is damaged: "))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
        // Runs on the refused show without building it again. If the reason is now empty, the one
        // field was its only cause, and the check looks at the present state rather than
        // remembering the earlier refusal.
        c.last();
        EXPECT_EQ(unusableShowReason(0), QString());
    }
}

// A number that decides what the rest of its record holds is refused by the reader, by name, in
// either form: a motion control's protocol, a capture source's kind.
TEST_F(ShowDatabaseTest, ANumberThatDecidesItsRecordsShapeIsRefusedByNameInEitherForm)
{
    // These values are tested through a file and not through unusableShowReason, because the
    // reader meets them first: it needs the protocol or source kind to know which fields come
    // next, and cannot go on to a later check of the whole show.
    const struct
    {
        const char *name;
        std::function<void()> change;
        const char *said;
    } cases[] = {
        {"motion protocol",
         [] { changeFirst<MotionControl>(MOTION_CONTROL_ARRAY_ID, [](auto &c) { c.inputProtocol = 3; }); },
         "a motion control's \"inputProtocol\" holds 3, which is not an input protocol (1 DMX, 2 Art-Net, 4 K2, 8 "
         "sACN)."},
        {"capture source", [] { changeFirstVideo([](auto &v) { v.sourceType = 11; }); },
         "a capture preset's \"sourceType\" holds 11, which is not a capture source from 0 to 10."},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases) {
        // Format 1 is the binary form and 2 the text form. Both must name the field, although the
        // binary reader meets the values by position.
        for (const int format : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + (format == 1 ? " binary" : " text"));
            // The show is built again for each format as well, so the second save does not depend
            // on what the first read left in the database.
            Archive::getDatabase(0).clear();
            populateFullShow(kSmallShow);
            c.change();
            const QString path = dir.filePath(format == 1 ? "show.t6show" : "show.ket");
            // The save has to let the bad number through, so that it is the reader that refuses
            // it.
            Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, format, 1, false);
            // The refusal comes back as text, so an accepted file fails the comparison below
            // instead of ending the test with an exception.
            const QString said = readShowFile(path);
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
        }
    }
}
