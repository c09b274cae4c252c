/*
 * Judges a feature value reported by a device against the state the controller has set for it. The
 * validator finds the node's fixture template, works out which of four checks the feature id
 * belongs to, and asks the matching service for the expected state. Wherever nothing is known, be
 * it the node, its type, the feature or the state, the value is accepted. Once a state is known, a
 * value that cannot be decoded is rejected.
 */
#include "archive_commands/feature_validator.h"

#include "fixture_features/features/feature_data.h"

#include "show_objects/fixture_library/fixture_feature.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/devices/node.h"


namespace Kel {

DeviceTestPatterns::~DeviceTestPatterns() = default;
// No state makes validate() accept pattern, intensity and identify values alike.
std::optional<TestPatternState> DeviceTestPatterns::patternState(uint64_t) const { return std::nullopt; }

DmxOverrides::~DmxOverrides() = default;
bool DmxOverrides::isFixtureOverridden(uint32_t) const { return false; }

AssociationController::~AssociationController() = default;
// A negative id makes validate() accept any override value.
int32_t AssociationController::fixtureForNode(int32_t) const { return -1; }

namespace {

// Function-local statics give one shared default each, built on first use, so the returned
// reference stays valid after the call.
const DeviceTestPatterns& noPatterns()
{
    static const DeviceTestPatterns none;
    return none;
}

const DmxOverrides& noOverrides()
{
    static const DmxOverrides none;
    return none;
}

const AssociationController& noAssociations()
{
    static const AssociationController none;
    return none;
}

bool patternMatches(const FixtureTemplate& type, const TestPatternState& state, const QByteArray& value)
{
    const std::optional<uint64_t> decoded = FixtureFeature::decodeValue(value);
    if (!decoded)
        return false;
    const auto choices = type.configurationOptions.testPattern.choices();
    for (size_t pattern = 0; pattern < choices.size(); ++pattern) {
        // The device reports a raw value while the state holds an index into the choices. With
        // choices 5, 7 and 9, a reported 7 is index 1 and agrees only with pattern 1. A value not
        // among the choices never agrees.
        if (choices[pattern] == *decoded)
            return int(pattern) == state.pattern;
    }
    return false;
}

bool intensityMatches(const FixtureTemplate& type, const TestPatternState& state, const QByteArray& value)
{
    const FixtureFeature& feature = type.feature(type.configurationOptions.testPattern.intensityFeatureId);
    // Unset or degenerate ranges give no level, so nothing matches.
    const QVariant level = RangeFeatureData::displayValue(RangeFeatureData::Range::of(feature), value);
    return level.isValid() && uint8_t(level.toLongLong()) == state.intensity;
}

bool identifyMatches(const FixtureTemplate& type, const TestPatternState& state, const QByteArray& value)
{
    const auto& identify = type.configurationOptions.identify;
    if (!identify.values)
        return false;
    const std::optional<uint64_t> decoded = FixtureFeature::decodeValue(value);
    // Any value other than the "on" value counts as off: if on is 1, a reported 3 agrees with an
    // inactive state and disagrees with an active one.
    return decoded && (*decoded == identify.values->on) == state.active;
}

bool hasDmxModeWithContent(const FixtureTemplate& type)
{
    for (const auto& mode : type.dmxModes.modes) {
        if (mode.hasChannels())
            return true;
    }
    return false;
}

}  // namespace

// The association controller and the library are held as plain pointers, so the caller must keep
// them alive as long as the validator.
FeatureValidator::FeatureValidator(std::shared_ptr<DeviceTestPatterns> testPatterns, std::shared_ptr<DmxOverrides> overrides,
                                   const AssociationController* associations, const FixtureLibrary* library)
    : m_testPatterns(std::move(testPatterns)), m_overrides(std::move(overrides)), m_associations(associations),
      m_library(library)
{
}

bool FeatureValidator::validate(const ShowObjects::Node& node, uint8_t featureId, const QByteArray& value)
{
    if (node.objectId() == -1)
        return true;
    const FixtureLibrary& library = m_library ? *m_library : FixtureLibrary::instance();
    const FixtureTemplate* type = library.findTemplate(node.typeKey);
    if (!type)
        return true;

    enum Check { Pattern, Intensity, Identify, Override, None } check = None;
    const auto& options = type->configurationOptions;
    // The first matching id decides, so the order of these tests matters if a template uses one id
    // for two purposes. The override id counts only when some DMX mode has channels.
    if (featureId == options.testPattern.featureId)
        check = Pattern;
    else if (featureId == options.testPattern.intensityFeatureId)
        check = Intensity;
    else if (options.identify.featureId && featureId == *options.identify.featureId)
        check = Identify;
    else if (hasDmxModeWithContent(*type) && featureId == type->dmxModes.overrideFeatureId)
        check = Override;
    if (check == None)
        return true;

    // Handled ahead of the pattern state, which it does not need. Only a fixture that is
    // overridden constrains the value, which must then be non-zero.
    if (check == Override) {
        const int32_t fixture = (m_associations ? *m_associations : noAssociations()).fixtureForNode(node.objectId());
        if (fixture < 0 || !(m_overrides ? *m_overrides : noOverrides()).isFixtureOverridden(uint32_t(fixture)))
            return true;
        const std::optional<uint64_t> decoded = FixtureFeature::decodeValue(value);
        return decoded && *decoded != 0;
    }

    const std::optional<TestPatternState> state = (m_testPatterns ? *m_testPatterns : noPatterns()).patternState(node.address);
    if (!state)
        return true;
    switch (check) {
    case Pattern:
        return patternMatches(*type, *state, value);
    case Intensity:
        return intensityMatches(*type, *state, value);
    // Only Identify can get here, since None and Override have returned above.
    default:
        return identifyMatches(*type, *state, value);
    }
}

}  // namespace Kel
