/*
 * Checks thermal settings kept per user group and fixture type, from single values up to a
 * committed show object. A stored 127 means unset, and resolving it falls back to the fixture type
 * or to 0. Most tests work on a local library and settings object; the last one goes through the
 * show archive. The four values are ordered start, shutdown, end level and quantity to ignore,
 * which is also the property index 0 to 3.
 */
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/settings/stored_passcode.h"
#include "show_objects/objects/thermal/user_thermal_settings.h"

#include "support/logged_lines.h"
#include "show_support/test_templates.h"
#include "support/token_stream.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ShowObjects;
using namespace ShowObjectsTest;

namespace {

// The test framework builds a new fixture for each test, so every test starts with empty settings
// and adds the panel type again.
class Thermal : public ::testing::Test {
protected:
    void SetUp() override { library.addShowTemplate(panelTemplate(typeKey, "Panel", {{8, 8}}), 280); }

    const FixtureTypeKey typeKey{0x5A4B, 1, 2, 0};
    // Not added to the library by SetUp, so it stands for a type that cannot be found.
    const FixtureTypeKey unknownKey{0x5A4B, 9, 9, 9};
    FixtureLibrary library;  // default start 45, maximum ambient 60
    UserThermalSettings settings;
};

}  // namespace

TEST_F(Thermal, ResolvesUnsetValuesFromTheFixtureType)
{
    const ThermalKey key{3, typeKey};
    // Nothing is set, so 45 and 60 come from the panel type, while end level and quantity fall
    // back to 0.
    EXPECT_EQ(settings.settingsFor(key, library).values, (std::array<int8_t, 4>{{45, 60, 0, 0}}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(settings.resolvedProperty(key, i, library), settings.settingsFor(key, library).values[size_t(i)]) << i;
    // Index 4 is one past the last property and gives the unset value.
    EXPECT_EQ(settings.resolvedProperty(key, 4, library), kThermalUnset);
}

TEST_F(Thermal, MissingTypeResolvesToSentinels)
{
    const ThermalKey key{3, unknownKey};
    // Only start and shutdown need the type, so they stay at 127 when it is missing; the other two
    // still resolve to 0.
    EXPECT_EQ(settings.settingsFor(key, library).values, (std::array<int8_t, 4>{{127, 127, 0, 0}}));
    EXPECT_EQ(settings.resolvedProperty(key, 1, library), kThermalUnset);
}

TEST_F(Thermal, MissingTypeIsLoggedAsTheFixtureTemplateCheck)
{
    const QString message = QStringLiteral("Logic error: 'pFixTemplate' is FALSE");
    const ThermalKey missing{3, unknownKey};
    const ThermalKey known{3, typeKey};
    struct Case {
        const char* what;
        std::function<void()> call;
        int lines;
    };
    // The expected counts follow the values that depend on the type: start and shutdown account
    // for one line each, so asking for all four gives 2 and the end level alone gives 0.
    const Case cases[] = {
        {"all properties of a missing type", [&] { settings.settingsFor(missing, library); }, 2},
        {"start of a missing type", [&] { settings.resolvedProperty(missing, 0, library); }, 1},
        {"shutdown of a missing type", [&] { settings.resolvedProperty(missing, 1, library); }, 1},
        {"end level of a missing type", [&] { settings.resolvedProperty(missing, 2, library); }, 0},
        {"all properties of a known type", [&] { settings.settingsFor(known, library); }, 0},
    };
    for (const Case& c : cases) {
        // Created inside the loop because its constructor clears the shared list and its
        // destructor restores the previous handler, so no case counts lines of another.
        LoggedLines log;
        c.call();
        EXPECT_EQ(log.count(message), c.lines) << c.what;
        // Together with the count above, this shows that no other message was printed.
        EXPECT_EQ(log.total(), c.lines) << c.what;
    }
}

TEST_F(Thermal, SetPropertyTable)
{
    struct Case { int index; int8_t value; int8_t stored; };
    // Limits follow from the panel type: with a maximum of 60, a start of 70 is cut to 59, and 45
    // equals the default. End level is capped at 100, and 0 or less is stored as 127, which
    // resolves to 0 again.
    const Case cases[] = {
        {0, 70, 59},    // at or above the maximum becomes maximum - 1
        {0, 45, 127},   // the type's default is stored as unset
        {0, 50, 50},
        {0, 127, 127},  // 127 means the default
        {0, -5, 0},
        {1, 33, 33},    // stored unchanged
        {2, 110, 100},
        {2, 0, 127},
        {2, -3, 127},
        {2, 40, 40},
        {3, 0, 127},
        {3, 2, 2},
    };
    for (const Case& c : cases) {
        // A new object for each case, since the check for an empty map below would fail on entries
        // left by an earlier case.
        UserThermalSettings s;
        const ThermalKey key{7, typeKey};
        s.setProperty(c.index, key, c.value, library);
        // The value is cast because an int8_t would be printed as a character.
        EXPECT_EQ(s.propertyFor(key, c.index), c.stored) << c.index << " <- " << int(c.value);
        // Storing "unset" into an empty object creates nothing.
        if (c.stored == kThermalUnset) {
            EXPECT_TRUE(s.userGroupSettingsMap.empty()) << c.index << " <- " << int(c.value);
        }
    }
}

TEST_F(Thermal, ClearingTheLastPropertyRemovesDisabledGroupsOnly)
{
    const ThermalKey a{1, typeKey};
    const ThermalKey b{2, typeKey};
    settings.setProperty(2, a, 40, library);
    settings.setProperty(2, b, 40, library);
    settings.setGroupFlag(2, true);
    // Both groups lose their only property here, as an end level of 0 is stored as unset. Group 1
    // disappears, but group 2 stays as an empty entry because that entry carries its enabled flag.
    settings.setProperty(2, a, 0, library);
    settings.setProperty(2, b, 0, library);
    EXPECT_EQ(settings.userGroupSettingsMap.count(1), 0u);
    ASSERT_EQ(settings.userGroupSettingsMap.count(2), 1u);
    EXPECT_TRUE(settings.groupSettings(2).empty());
    EXPECT_TRUE(settings.groupEnabled(2));
    // With no properties left, the flag was the last reason to keep group 2, so clearing it
    // removes the entry.
    settings.setGroupFlag(2, false);
    EXPECT_TRUE(settings.userGroupSettingsMap.empty());
    EXPECT_FALSE(settings.groupEnabled(99));
    settings.setGroupFlag(99, false);  // nothing to clear, nothing created
    EXPECT_TRUE(settings.userGroupSettingsMap.empty());
}

TEST_F(Thermal, RoundTripNeverStoresShutdownAndHashesThePasscode)
{
    settings.mode = UserThermalSettings::GroupThrottling;
    settings.setProperty(0, {4, typeKey}, 50, library);
    settings.setProperty(1, {4, typeKey}, 20, library);
    settings.setProperty(3, {4, typeKey}, 1, library);
    // Group 5 has a flag but no properties, so the round trip must keep an otherwise empty group.
    settings.setGroupFlag(5, true);
    settings.addSyncAddress(0x0A000001);
    settings.addSyncAddress(0x0A000002);
    settings.removeSyncAddress(0x0A000002);
    settings.setLockPassword("1234");
    const UserThermalSettings back = roundTrip(settings);
    EXPECT_EQ(back, settings);
    // The shutdown value of 20 set above does not survive the stream. It needs this check of its
    // own, since the comparison before it is expected to hold all the same.
    EXPECT_EQ(back.propertyFor({4, typeKey}, 1), kThermalUnset);
    EXPECT_TRUE(back.lockPasswordMatches("1234"));
    EXPECT_EQ(back.syncIpAddresses, (std::set<uint32_t>{0x0A000001}));
}

TEST_F(Thermal, Version85HasNoPartnerAddressesAndClearPasscodeIsAccepted)
{
    TokenWriter w;
    // A map is laid out as its size followed by key and value pairs. The tokens must stand in the
    // order the reader asks for them, since it cannot skip or search.
    w.base().begin(TypeCode::Map, "userGroupSettingsMap").put("size", uint32_t(1)).put("key", uint32_t(0xFFFFFFFF));
    w.begin(ThermalGroupSettingsType, "value").begin(TypeCode::Map, "fixTypeSettingsMap").put("size", uint32_t(1));
    w.begin(FixtureTypeKeyType, "key").put("", typeKey.toUInt64()).end(FixtureTypeKeyType);
    // No shutdown value is in this layout, so it stays unset after reading.
    w.begin(ThermalPropertyParamsType, "value").put("throttleStartTemp", int8_t(50)).put("endLevel", int8_t(20))
        .put("quantityToIgnore", int8_t(127)).end(ThermalPropertyParamsType);
    w.end(TypeCode::Map).put("enabled", true).end(ThermalGroupSettingsType).end(TypeCode::Map);
    // The passcode is the last token; a reader that asked for partner addresses at version 85
    // would throw here at the end of the list.
    w.put("mode", int8_t(0)).put("lockPassword", QString("9876"));
    TokenInStream in = w.reader(85);
    UserThermalSettings s;
    s.read(in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_TRUE(s.syncIpAddresses.empty());
    // 50 and 20 come from the stream, 60 from the panel type for the absent shutdown, and 0 from
    // the quantity stored as 127.
    EXPECT_EQ(s.settingsFor({0xFFFFFFFF, typeKey}, library).values, (std::array<int8_t, 4>{{50, 60, 20, 0}}));
    EXPECT_TRUE(s.lockPasswordMatches("9876"));
    // Written at the default version 280, where the passcode that was read as clear text must come
    // out hashed.
    TokenOutStream out;
    s.write(out);
    // Starts as false so the test also fails if no passcode token is written at all.
    bool sawHashed = false;
    for (const Token& t : out.tokens())
        if (t.key == "lockPassword")
            sawHashed = StoredPasscode::isHashed(t.value.toString());
    EXPECT_TRUE(sawHashed);
}

#include "show_support/show_database.h"

TEST_F(ShowDatabaseTest, CommittedThermalSettingsAreReadThroughTheArchive)
{
    FixtureLibrary& library = FixtureLibrary::instance();
    // Before anything is stored, the static accessors must answer with defaults.
    EXPECT_EQ(ThermalSettings::mode(), UserThermalSettings::GlobalThrottling);
    EXPECT_FALSE(ThermalSettings::groupValue(2));
    auto settings = std::make_unique<UserThermalSettings>();
    settings->mode = UserThermalSettings::GroupThrottling;
    settings->setGroupFlag(2, true);
    settings->setProperty(2, {2, kOneLayerKey}, 30, library);
    {
        // The block ends the change context before the reads below, which expect the committed
        // object.
        Archive::ChangeContext context;
        // Ownership passes to the archive here, so the settings have to be complete before this
        // line.
        Archive::addObject(SINGLETON_ARRAY_ID, UserThermalSettingsId, Archive::ObjectPtr(std::move(settings)));
        context.commit();
    }
    EXPECT_EQ(ThermalSettings::mode(), UserThermalSettings::GroupThrottling);
    EXPECT_TRUE(ThermalSettings::groupValue(2));
    // Only the end level of 30 was stored; 45 and 60 come from the fixture type, and the unset
    // quantity gives 0.
    EXPECT_EQ(ThermalSettings::fixtureTypeSettings({2, kOneLayerKey}, library).values, (std::array<int8_t, 4>{{45, 60, 30, 0}}));
}
