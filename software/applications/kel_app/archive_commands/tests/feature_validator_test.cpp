// The device feature validator: which reported values agree with what the controller
// asked of the device, read through stand-in services.
#include "archive_commands/feature_validator.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"

#include <gtest/gtest.h>

namespace {

// The two keys differ only in the third field, so the library holds two separate types and a test
// changes type by giving the node the other key.
const FixtureTypeKey kSmartKey{0x5A4D, 7, 1, 0};
const FixtureTypeKey kPlainKey{0x5A4D, 7, 2, 0};

enum Feature : uint8_t { PatternFeature = 10, IntensityFeature = 11, IdentifyFeature = 12, OverrideFeature = 13, Other = 14 };

class Patterns : public Kel::DeviceTestPatterns {
public:
    // Answers only for address 5, the one SetUp gives the node, and only once a test has set a
    // state. The call is counted before that decision, so a query without an answer counts too.
    std::optional<Kel::TestPatternState> patternState(uint64_t address) const override
    {
        ++asked;
        if (address != 5 || !state)
            return std::nullopt;
        return state;
    }
    std::optional<Kel::TestPatternState> state;
    mutable int asked = 0;
};

class Overrides : public Kel::DmxOverrides {
public:
    // Only fixture 40 can be overridden, the fixture that Associations gives for node 3, so a true
    // answer needs that lookup to have happened first.
    bool isFixtureOverridden(uint32_t fixtureId) const override
    {
        ++asked;
        return fixtureId == 40 && overridden;
    }
    bool overridden = false;
    mutable int asked = 0;
};

class Associations : public Kel::AssociationController {
public:
    // Node 3 drives fixture 40; -1 stands for a node that drives none.
    int32_t fixtureForNode(int32_t nodeObjectId) const override { return nodeObjectId == 3 ? 40 : -1; }
};

FixtureTemplate smartType()
{
    FixtureTemplate t;
    t.typeKey = kSmartKey;
    t.name = "Smart";
    auto& pattern = t.configurationOptions.testPattern;
    pattern.featureId = PatternFeature;
    pattern.intensityFeatureId = IntensityFeature;
    pattern.noneValue = 0;
    pattern.whiteValue = 1;
    pattern.outlineValue = 2;
    pattern.redValue = 0x10;
    pattern.greenValue = 0x20;
    // Too large for one byte, so a device reports it in two, high byte first: 03 00 is 3 * 256 + 0
    // = 0x300.
    pattern.blueValue = 0x300;
    t.configurationOptions.identify.featureId = IdentifyFeature;
    t.configurationOptions.identify.values = {{7, 6}};
    FixtureFeature intensity;
    intensity.id = IntensityFeature;
    intensity.rangeMin = 0;
    intensity.rangeMax = 100;
    // A byte of 0 to 255 carries a level of 0 to 100, so 128 decodes to 128 * 100 / 255, about
    // 50.2, and agrees with a stored level of 50.
    intensity.encodeMin = 0;
    intensity.encodeMax = 255;
    t.features.append(intensity);
    DmxMode mode;
    mode.channels.append(DmxChannel());
    t.dmxModes.modes.append(mode);
    t.dmxModes.overrideFeatureId = OverrideFeature;
    return t;
}

class FeatureValidatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library.addShowTemplate(smartType(), 280);
        FixtureTemplate plain = smartType();
        plain.typeKey = kPlainKey;
        // The copy keeps its override feature id; the empty mode list alone is what makes the
        // validator treat the type as having no override feature.
        plain.dmxModes.modes.clear();
        plain.configurationOptions.identify = {};
        library.addShowTemplate(plain, 280);
        node.setObjectId(3);
        node.number = 9;
        node.address = 5;
        node.typeKey = kSmartKey;
    }

    bool check(uint8_t feature, const QByteArray& value)
    {
        Kel::FeatureValidator validator(patterns, overrides, &associations, &library);
        return validator.validate(node, feature, value);
    }

    FixtureLibrary library;
    std::shared_ptr<Patterns> patterns = std::make_shared<Patterns>();
    std::shared_ptr<Overrides> overrides = std::make_shared<Overrides>();
    Associations associations;
    ShowObjects::Node node;
};

QByteArray bytes(std::initializer_list<uint8_t> list)
{
    QByteArray b;
    for (const uint8_t v : list)
        b.append(char(v));
    return b;
}

TEST_F(FeatureValidatorTest, ReportedValuesAgainstTheStoredTestPattern)
{
    patterns->state = Kel::TestPatternState{50, 5, true};
    // The three-byte rows fail on length, not on value: 00 03 00 would be 0x300, the blue that is
    // stored, and 00 00 128 would be the accepted intensity 128.
    const struct {
        const char* name;
        uint8_t feature;
        QByteArray value;
        bool accepted;
    } cases[] = {
        {"blue pattern in two bytes", PatternFeature, bytes({0x03, 0x00}), true},
        {"red pattern while blue is stored", PatternFeature, bytes({0x10}), false},
        {"a value of no pattern", PatternFeature, bytes({0x99}), false},
        {"pattern of three bytes", PatternFeature, bytes({0, 3, 0}), false},
        {"intensity 128 of 255 is level 50", IntensityFeature, bytes({128}), true},
        {"intensity 0", IntensityFeature, bytes({0}), false},
        {"intensity of three bytes", IntensityFeature, bytes({0, 0, 128}), false},
        {"identify on while active", IdentifyFeature, bytes({7}), true},
        {"identify off while active", IdentifyFeature, bytes({6}), false},
        {"any other feature", Other, bytes({1, 2, 3}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.feature, c.value), c.accepted);
    }
}

TEST_F(FeatureValidatorTest, NothingKnownMeansAccepted)
{
    // No state is set yet, so a value of no pattern and a three-byte intensity pass, although both
    // kinds are refused once a state is stored.
    EXPECT_TRUE(check(PatternFeature, bytes({0x99}))) << "no stored test pattern";
    EXPECT_TRUE(check(IntensityFeature, bytes({0, 0, 1})));

    patterns->state = Kel::TestPatternState{50, 5, true};
    // Clears what the checks above counted, so the zero below speaks for the next check alone.
    patterns->asked = 0;
    EXPECT_TRUE(check(Other, bytes({1}))) << "another feature asks no service";
    EXPECT_EQ(patterns->asked, 0);

    // A state is stored now, so 0x99 would be refused for the smart type; only the unknown key
    // lets it pass.
    node.typeKey = FixtureTypeKey{1, 2, 3, 4};
    EXPECT_TRUE(check(PatternFeature, bytes({0x99}))) << "a type the library lacks";
    // The known type comes back first, so that the object id is the only thing left to explain the
    // acceptance.
    node.typeKey = kSmartKey;
    node.setObjectId(-1);
    EXPECT_TRUE(check(PatternFeature, bytes({0x99}))) << "a node that is no show object";

    Kel::FeatureValidator defaults(nullptr, nullptr, nullptr, &library);
    node.setObjectId(3);
    EXPECT_TRUE(defaults.validate(node, PatternFeature, bytes({0x99}))) << "services not installed";
}

TEST_F(FeatureValidatorTest, OverrideFeatureFollowsTheFixturesOverride)
{
    EXPECT_TRUE(check(OverrideFeature, bytes({0}))) << "not overridden: anything goes";
    overrides->overridden = true;
    EXPECT_FALSE(check(OverrideFeature, bytes({0})));
    EXPECT_TRUE(check(OverrideFeature, bytes({1})));
    // Read as a plain number this would be the accepted 1, so the refusal comes from the length.
    EXPECT_FALSE(check(OverrideFeature, bytes({0, 0, 1}))) << "a value that does not decode";

    // The override stays on for fixture 40, but node 4 maps to -1 and there is no fixture to ask
    // about.
    node.setObjectId(4);
    EXPECT_TRUE(check(OverrideFeature, bytes({0}))) << "a node driving no fixture";
    node.setObjectId(3);
    node.typeKey = kPlainKey;
    // Acceptance alone could also come from a service that answered no; the count shows that the
    // service was not asked at all.
    overrides->asked = 0;
    EXPECT_TRUE(check(OverrideFeature, bytes({0}))) << "a type without DMX modes has no override feature";
    EXPECT_EQ(overrides->asked, 0);
    EXPECT_TRUE(check(IdentifyFeature, bytes({0}))) << "a type without identify";
}

}  // namespace
