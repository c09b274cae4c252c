/*
 * Gives each test a fresh show database holding five nodes, a library that knows three of their
 * four types, and a pattern object whose feature writes land in a vector. A test drives the
 * pattern object, which looks nodes up and writes features through the recording network, and then
 * reads the result with take(). The network and the fixture share that one vector, and the pattern
 * object also works on the fixture's library and preferences through plain pointers, so these must
 * outlive it.
 */
#include "pattern_fixture.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

namespace DeviceSetupTest {

// The keys differ only in their third number. SetUp adds no template for 9, which is what makes
// that type unknown.
const FixtureTypeKey kIdentifyType{0x5A4D, 3, 1, 0};
const FixtureTypeKey kPlainType{0x5A4D, 3, 2, 0};
const FixtureTypeKey kBridgeType{0x5A4D, 3, 3, 0};
const FixtureTypeKey kUnknownType{0x5A4D, 3, 9, 0};

// The bridge and its two sub-devices share one MAC address and differ only in the last two
// numbers.
const NodeAddress kIdentifyDevice(MacAddress{2, 0, 0, 0, 0, 1}, 1, 1);
const NodeAddress kBridge(MacAddress{2, 0, 0, 0, 0, 2}, 0, 0);
const NodeAddress kSub1(MacAddress{2, 0, 0, 0, 0, 2}, 1, 1);
const NodeAddress kSub2(MacAddress{2, 0, 0, 0, 0, 2}, 2, 2);
const NodeAddress kUnknownDevice(MacAddress{2, 0, 0, 0, 0, 3}, 1, 1);

// The explicit length is needed because the first byte is zero: read as a C string, the array
// would be empty.
const QByteArray kReportedIntensity("\x00\x60", 2);

std::ostream& operator<<(std::ostream& out, const Write& w)
{
    // The feature id is cast to int because a uint8_t would print as a character; feature 10 with
    // value 0x20 shows as "f10 20".
    return out << std::hex << "{" << w.address << " f" << std::dec << int(w.feature) << " "
               << w.value.toHex().constData() << (w.force ? " forced" : "") << (w.store ? " stored" : "") << "}";
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

int RecordingNetwork::nodeObjectId(NodeAddress address) const
{
    auto it = Archive::ArrayIterator<ShowObjects::Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    // Walks the nodes until one holds the address, and gives -1 when none does.
    while (it.next()) {
        if (it.current()->address == address.value())
            return int(it.current()->objectId());
    }
    return -1;
}

bool RecordingNetwork::writeFeature(NodeAddress address, uint8_t featureId, const QByteArray& value,
                                    bool onlyIfReported, bool force, bool store)
{
    // A failed expectation marks the test as failed but does not stop it, so the write is still
    // recorded. The flag itself is not kept in Write.
    EXPECT_TRUE(onlyIfReported);
    writes->push_back({address.value(), featureId, value, force, store});
    return true;
}

namespace {

FixtureFeature feature(uint8_t id, uint16_t byteCount)
{
    FixtureFeature f;
    f.id = id;
    f.name = QStringLiteral("F%1").arg(id);
    f.type = FixtureFeature::Type_RANGE;
    f.access = FixtureFeature::Access_READ_WRITE;
    f.encodeByteCount = byteCount;
    return f;
}

FixtureTemplate patternType(const FixtureTypeKey& key, bool identify)
{
    FixtureTemplate t;
    t.typeKey = key;
    t.name = QStringLiteral("Panel");
    t.features.append(feature(PatternFeature, 1));
    FixtureFeature intensity = feature(IntensityFeature, 2);
    intensity.rangeMin = 0;
    intensity.rangeMax = 100;
    intensity.encodeMin = 16;
    intensity.encodeMax = 255;
    t.features.append(intensity);
    auto& pattern = t.configurationOptions.testPattern;
    pattern.featureId = PatternFeature;
    pattern.intensityFeatureId = IntensityFeature;
    // Same value as addNode reports for the pattern feature, so the nodes start out showing no
    // pattern.
    pattern.noneValue = 0x20;
    pattern.whiteValue = 0x21;
    pattern.outlineValue = 0x22;
    pattern.redValue = 0x23;
    pattern.greenValue = 0x24;
    pattern.blueValue = 0x25;
    // Without identify, the type has neither the feature nor its configuration entry.
    if (identify) {
        t.features.append(feature(IdentifyFeature, 1));
        t.configurationOptions.identify.featureId = IdentifyFeature;
        t.configurationOptions.identify.values = ConfigurationOptions::OnOffValues{7, 3};
    }
    return t;
}

} // namespace

void PatternFixture::SetUp()
{
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
    library.addShowTemplate(patternType(kIdentifyType, true), 280);
    library.addShowTemplate(patternType(kPlainType, false), 280);
    FixtureTemplate bridge;
    bridge.typeKey = kBridgeType;
    bridge.name = QStringLiteral("Bridge");
    // Feature 40 is none of the pattern, intensity or identify ids, and the bridge's configuration
    // options keep their defaults.
    bridge.features.append(feature(40, 1));
    library.addShowTemplate(bridge, 280);

    addNode(1, kIdentifyDevice, kIdentifyType);
    addNode(2, kBridge, kBridgeType);
    addNode(3, kSub1, kPlainType);
    addNode(4, kSub2, kPlainType);
    addNode(5, kUnknownDevice, kUnknownType);

    preferences = std::make_unique<PreferencesManager>(nullptr);
    auto network = std::make_unique<RecordingNetwork>();
    // Must be set before the network is moved away, since writeFeature dereferences the pointer
    // without a check.
    network->writes = &writes;
    patterns = std::make_unique<DeviceTestPatterns>(std::move(network), &library, preferences.get());
}

void PatternFixture::TearDown()
{
    // Goes first, while the database, library and preferences it was working with still exist.
    patterns.reset();
    Archive::resetDatabasesForTest();
}

std::vector<Write> PatternFixture::take()
{
    std::vector<Write> out;
    // Swapping empties the member but keeps the same vector object, so the network's pointer to it
    // stays valid.
    out.swap(writes);
    return out;
}

void PatternFixture::addNode(int id, NodeAddress address, const FixtureTypeKey& type)
{
    auto node = std::make_unique<ShowObjects::Node>();
    node->typeKey = type;
    node->address = address.value();
    // Bridge and unknown nodes report no feature values at all.
    if (type == kIdentifyType || type == kPlainType)
        node->currentFeatureValues = {{PatternFeature, bytes({0x20})}, {IntensityFeature, kReportedIntensity}};
    Archive::ChangeContext context;
    Archive::addObject(ShowObjects::NODE_ARRAY_ID, id, Archive::ObjectPtr(std::move(node)));
    context.commit();
}

void PatternFixture::removeNode(int id)
{
    Archive::ChangeContext context;
    Archive::removeObject(ShowObjects::NODE_ARRAY_ID, Archive::getObject(ShowObjects::NODE_ARRAY_ID, id));
    context.commit();
}

} // namespace DeviceSetupTest
