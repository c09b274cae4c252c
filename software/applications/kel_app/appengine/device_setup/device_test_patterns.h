#pragma once
// Asks devices on the device network to show their built-in test patterns (solid colours,
// an outline, the identify indication) so that the operator can tell them apart while
// patching, and remembers what each device was asked to show. GUI thread only.

#include "kel_app/archive_commands/feature_validator.h"
#include "network_comms/codec/node_address.h"
#include "show_objects/fixture_library/fixture_feature.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <vector>

class FixtureLibrary;
class NodeController;
class PreferencesManager;

namespace Archive {
struct ArrayChangeSignal;
}

namespace ShowObjects {
class Node;
}

enum TestPattern : uint32_t { TestPatternNone = 0, TestPatternWhite = 1, TestPatternOutline = 2, TestPatternRed = 3,
                              TestPatternGreen = 4, TestPatternBlue = 5 };

// The highlight colour preference (0 White, 1 Red, 2 Green, other Blue) as a pattern code.
uint32_t patternForHighlightColour(int highlightColour);
// A stored preference value as a highlight colour; what does not convert counts as White.
int highlightColourOf(const QVariant& value);

// What the patterns need of the device network: the program's node controller, or a
// recorder in tests.
class PatternDeviceNetwork
{
public:
    virtual ~PatternDeviceNetwork();
    // -1 when no Node has the address.
    virtual int nodeObjectId(NodeAddress address) const = 0;
    virtual bool writeFeature(NodeAddress address, uint8_t featureId, const QByteArray& value, bool onlyIfReported,
                              bool force, bool store) = 0;
    // While `into` is set, what the network keeps from the devices written (one sentence per
    // device, for the operator who asked) is added to it. A network that keeps nothing adds none.
    virtual void collectRefusals(QStringList* into) { (void)into; }
};

class DeviceTestPatterns : public QObject, public Kel::DeviceTestPatterns
{
    Q_OBJECT

public:
    struct PatternState
    {
        bool found = false;
        uint8_t lastIntensity = 0;
        uint32_t pattern = TestPatternNone;
        bool identifyActive = false;
    };

    // The features of one device type that carry test patterns. The features are copies:
    // a show's own templates leave the library when the show closes.
    struct TypeFeatureEntry
    {
        std::optional<FixtureFeature> patternFeature;
        std::optional<FixtureFeature> intensityFeature;
        std::optional<FixtureFeature> identifyFeature;
        std::array<uint32_t, 6> choiceValues{};
        uint32_t identifyOnValue = 0;
        uint32_t identifyOffValue = 0;
        bool identifyPresent = false;
        // The encoded values, built once per type: lighting thousands of devices writes them
        // over and over.
        std::array<QByteArray, 6> choiceBytes;
        QByteArray identifyOnBytes;
        QByteArray identifyOffBytes;
    };

    // Devices of one type share its entry: it is read for every device lit, and taken again
    // from the type each time a device is given a pattern.
    struct DevicePatternEntry
    {
        std::shared_ptr<const TypeFeatureEntry> type;
        uint8_t lastIntensity = 255; // none written yet
        uint32_t pattern = TestPatternNone;
        bool highlight = false;
        // The intensity feature's value the device held before it was first given a pattern;
        // empty until the device reports one.
        QByteArray intensityBefore;
    };

    // The program's form: writes through the node controller and forgets devices it unjoins.
    DeviceTestPatterns(NodeController* nodes, const FixtureLibrary* library, PreferencesManager* preferences);
    DeviceTestPatterns(std::unique_ptr<PatternDeviceNetwork> network, const FixtureLibrary* library,
                       PreferencesManager* preferences);
    ~DeviceTestPatterns() override;

    void setNodePattern(uint32_t pattern, const ShowObjects::Node& node, bool highlight);
    void setPattern(uint32_t pattern, NodeAddress address, bool highlight);
    void showPendingPattern(NodeAddress address);
    void showPendingNodePattern(int nodeId);
    void highlightDevice(NodeAddress address);
    void highlightNode(int nodeId);
    void clearPattern(NodeAddress address);
    void clearNodePattern(int nodeId);
    void clearAllPatterns();
    // What the device network kept from the devices the operator's `work` wrote to, one sentence
    // per device; empty when everything left.
    QString refusalsOf(const std::function<void()>& work);
    void lightAll(int highlightColour);
    void setIntensity(uint8_t percent);
    PatternState patternState(NodeAddress address) const;
    std::optional<Kel::TestPatternState> patternState(uint64_t deviceAddress) const override;
    void forgetPattern(NodeAddress address);

    // Patterns are on by default; switching them on again sends every stored pattern anew.
    void setPatternsEnabled(bool enabled);

    // The feature copies of every type are taken afresh on next use.
    void forgetTypes()
    {
        m_lastType.reset();
        m_typeFeatures.clear();
    }
    // The library was read again: every device showing a pattern is sent it as its type says
    // now (only what changed reaches it).
    void onFixtureTypesChanged();

    void setForceWrites(bool force) { m_forceWrites = force; }
    uint8_t intensity() const { return m_intensity; }

    void onPreferenceValueChanged(int preference, const QVariant& oldValue, const QVariant& newValue);
    void onAboutToUnjoinNode(int nodeId);
    // A device this controller took shows what it was given here, else no pattern: one another
    // controller left on it goes, also one written by a controller that had not yet seen the take.
    void onNodeJoined(int nodeId);
    void onWrittenOverAfterTake(int nodeId, int featureId);
    // Devices read showing no pattern: what their intensity feature held then is the brightness
    // a take returns them to where the show sets none.
    void onNodesChanged(const Archive::ArrayChangeSignal& change);

private:
    // Null when the library lacks the type; m_lastType then holds what was found.
    const TypeFeatureEntry* typeEntry(const FixtureTypeKey& key);
    // The pattern it was given here written again, else no pattern and the show's intensity,
    // where the device reports otherwise.
    void giveShowPatternState(int nodeId);
    // `node` is the device's Node when the caller has it at hand, else it is looked up as needed.
    void applyPattern(NodeAddress address, DevicePatternEntry& entry, const ShowObjects::Node* node);
    void writeIntensity(NodeAddress address, DevicePatternEntry& entry, const ShowObjects::Node* node);
    // What the device's intensity feature holds while it shows the show's picture: the working
    // preset's value when the show sets one, else what the device held before its first pattern.
    QByteArray showIntensity(const ShowObjects::Node& node, const DevicePatternEntry& entry) const;
    // The intensity the device was last read at showing no pattern, empty when it never was.
    QByteArray intensityReadWithoutPattern(const ShowObjects::Node& node, const TypeFeatureEntry& type);
    uint32_t effectivePattern(const DevicePatternEntry& entry) const;
    void write(NodeAddress address, const std::optional<FixtureFeature>& feature, const QByteArray& value);

    uint8_t m_intensity = 100;
    struct AddressHash
    {
        size_t operator()(NodeAddress a) const { return std::hash<uint64_t>()(a.value()); }
    };
    // Addresses in ascending order, for the passes that go through the stored devices.
    std::vector<NodeAddress> storedAddresses() const;

    using DevicePatternMap = std::unordered_map<NodeAddress, DevicePatternEntry, AddressHash>;
    // The stored entry of a device, made on its first pattern.
    DevicePatternEntry& storedEntry(const ShowObjects::Node& node);

    DevicePatternMap m_devicePatterns;
    // Per device, its intensity feature's value as last read while it showed no pattern.
    std::unordered_map<NodeAddress, QByteArray, AddressHash> m_intensityWithoutPattern;
    // Node id to its device's stored entry: lighting every device walks the Nodes in id order
    // and finds each entry without hashing its address. A hint counts only while the entry's
    // address is the Node's; entries stay put while the map only grows, so every removal
    // drops the hints.
    std::vector<DevicePatternMap::value_type*> m_entryOfNode;
    std::map<FixtureTypeKey, std::shared_ptr<const TypeFeatureEntry>> m_typeFeatures;
    FixtureTypeKey m_lastTypeKey;
    std::shared_ptr<const TypeFeatureEntry> m_lastType;
    bool m_highlightShown = false;
    uint32_t m_highlightPattern = TestPatternWhite;
    bool m_useIdentify = false;
    bool m_forceWrites = false;
    // Lighting every device: those another controller holds are passed over, also behind a bridge.
    bool m_lightingAll = false;
    bool m_patternsEnabled = true;
    std::unique_ptr<PatternDeviceNetwork> m_network;
    const FixtureLibrary* m_library;
    PreferencesManager* m_preferences;
};
