// The choices of a show just past what their control gives, and the last value it gives: the
// first is refused at open naming the field and the value, the second opens. The text table
// (show_numbers_table_test.cpp) sets each field to values far outside; these are the edges,
// and the fields the text form writes without a name.

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/objects/project/show_numbers.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include "pylon_core/archive/archive.h"

#include <functional>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// Changes the singleton of the show as an edit does.
template <typename T>
void changeSingleton(uint32_t id, const std::function<void(T &)> &change)
{
    Archive::ChangeContext context;
    const auto object = Archive::objectCast<T>(Archive::modifyObject(SINGLETON_ARRAY_ID, id));
    ASSERT_TRUE(object);
    change(*object);
    context.commit();
}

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

void setEndLevel(UserThermalSettings &thermal, int8_t level)
{
    ThermalPropertyParams params;
    params.values[ThermalPropertyParams::EndLevel] = level;
    thermal.userGroupSettingsMap[0xFFFFFFFF].fixTypeSettingsMap[FixtureTypeKey()] = params;
}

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
             changeSingleton<UserThermalSettings>(UserThermalSettingsId, [](auto &t) { setEndLevel(t, 101); });
         },
         [] { changeSingleton<UserThermalSettings>(UserThermalSettingsId, [](auto &t) { setEndLevel(t, 100); }); },
         "in the thermal settings, \"endLevel\" holds 101, which is not a level from 1 to 100 %"},
        {"brightness", [] {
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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Archive::getDatabase(0).clear();
        populateFullShow(kSmallShow);
        ASSERT_EQ(unusableShowReason(0), QString());
        c.pastTheEnd();
        const QString said = unusableShowReason(0);
        EXPECT_TRUE(said.startsWith(QStringLiteral("The showfile is damaged: "))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
        c.last();
        EXPECT_EQ(unusableShowReason(0), QString());
    }
}
