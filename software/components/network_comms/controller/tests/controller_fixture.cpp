/*
 * Plays the device side of the network for tests: it builds status and feature messages byte by
 * byte and feeds them straight into a NodeController that runs on fake links. SetUp must come
 * first, since it creates the archive, fixture types, log sink and controller that the rest relies
 * on. A test then calls startOn to open links, and discover to take a device from status message
 * to registered node. Time comes from the ticks member, so it moves only when a test changes it.
 */
#include "controller_fixture.h"

#include <algorithm>

namespace ControllerTest {

// Static because logSink is a plain callback with no fixture pointer. SetUp empties it so that
// lines from one test don't reach the next.
std::vector<std::pair<uint32_t, std::string>> ControllerFixture::logLines;

namespace {

// Writes the high byte first, so 52 becomes 00 34. The vector must already reach at + 1, as
// nothing is grown here.
void put16(std::vector<uint8_t>& m, size_t at, uint16_t v)
{
    m[at] = uint8_t(v >> 8);
    m[at + 1] = uint8_t(v);
}

void put64(std::vector<uint8_t>& m, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        m[at + size_t(i)] = uint8_t(v >> (56 - 8 * i));
}

FixtureFeature feature(uint8_t id, const char* name, int32_t type, uint16_t bytes)
{
    FixtureFeature f;
    f.id = id;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.encodeByteCount = bytes;
    f.access = FixtureFeature::Access_READ_WRITE;
    return f;
}

FixtureTemplate makeTemplate(const FixtureTypeKey& key, uint8_t category, int layers)
{
    FixtureTemplate t;
    t.typeKey = key;
    t.name = QStringLiteral("Type %1").arg(key.productId);
    t.category = category;
    t.maxAmbientTemperature = 60;
    t.features = {feature(0, "Number", FixtureFeature::Type_RANGE, 2), feature(1, "Serial", FixtureFeature::Type_LABEL, 4),
                  feature(2, "Firmware", FixtureFeature::Type_VERSION, 4), feature(10, "Brightness", FixtureFeature::Type_RANGE, 1),
                  feature(20, "Width", FixtureFeature::Type_RANGE, 1), feature(21, "Calibration", FixtureFeature::Type_RANGE, 1),
                  feature(22, "Pixels", FixtureFeature::Type_RANGE, 1)};
    t.flexiblePixelQuantityFeatureId = 22;
    for (int i = 0; i < layers; ++i) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = 8;
        layer.verticalPixels = 4;
        // Only layer 0 points at the width and calibration features. The bridge type has no
        // layers, so its features 20 and 21 are tied to none.
        if (i == 0) {
            layer.variableSize.widthDetails.featureId = 20;
            layer.colourCalibration.featureId = 21;
        }
        t.layers.append(layer);
    }
    return t;
}

} // namespace

void addTestFixtureTypes()
{
    FixtureLibrary& library = FixtureLibrary::instance();
    library.addShowTemplate(makeTemplate(kBridgeType, FixtureTemplate::Category_BRIDGE, 0), 280);
    library.addShowTemplate(makeTemplate(kPanelType, FixtureTemplate::Category_FIXTURE, 2), 280);
    library.addShowTemplate(makeTemplate(kOtherPanelType, FixtureTemplate::Category_FIXTURE, 1), 280);
}

// An 8-byte header, then 44 bytes per entry: two entries give 96 bytes, the second starting at 52.
// Bytes not written below stay zero.
std::vector<uint8_t> statusMessage(uint8_t first, const std::vector<Entry>& entries)
{
    std::vector<uint8_t> m(8 + 44 * entries.size(), 0);
    m[0] = 0x10;
    m[1] = first;
    // Index of the last device, inclusive: first 1 with two entries gives 2. An empty list would
    // give first - 1, which wraps to 255 for first 0.
    m[2] = uint8_t(first + entries.size() - 1);
    m[3] = 0xFF;
    m[5] = 4;
    put16(m, 6, uint16_t(m.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const size_t at = 8 + 44 * i;
        put16(m, at, e.type.manufacturerId);
        put16(m, at + 2, e.type.seriesId);
        put16(m, at + 4, e.type.productId);
        std::copy(e.owner.begin(), e.owner.end(), m.begin() + long(at + 8));
        m[at + 14] = uint8_t(e.temperature);
        m[at + 15] = e.portByte;
        put64(m, at + 16, e.linkA);
        put64(m, at + 24, e.linkB);
        for (int b = 0; b < 8; ++b)
            m[at + 32 + size_t(b)] = uint8_t(e.mask >> (8 * b)); // little-endian on the wire
        put16(m, at + 40, e.sequence);
        m[at + 42] = e.flags;
    }
    return m;
}

// Each record is an id followed directly by its value, with no length between them, so a value of
// the wrong size shifts every record after it.
std::vector<uint8_t> featureResponse(uint8_t device, const std::vector<std::pair<uint8_t, QByteArray>>& records)
{
    std::vector<uint8_t> m(8, 0);
    m[0] = 0x10;
    m[1] = m[2] = device;
    m[3] = 0xFF;
    m[5] = 17;
    for (const auto& r : records) {
        m.push_back(r.first);
        m.insert(m.end(), r.second.begin(), r.second.end());
    }
    // Written last, because the total is known only once the records are in: one two-byte value
    // gives 8 + 3 = 11.
    put16(m, 6, uint16_t(m.size()));
    return m;
}

void ControllerFixture::logSink(uint32_t priority, int64_t, const char* text, void*)
{
    logLines.emplace_back(priority, text);
}

void ControllerFixture::SetUp()
{
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
    addTestFixtureTypes();
    logLines.clear();
    Pylon::logAddSink(&logSink, nullptr);
    controller = NodeController::createInstance(nullptr);
    controller->setTicks([this] { return ticks; });
    // Each opened link is also kept in m_links so that tests can reach it through link(). Adapter
    // 7 is never stored, so link(7) throws.
    controller->setLinkOpener([this](int adapter) -> std::shared_ptr<NodeLink> {
        auto link = std::make_shared<FakeNodeLink>(MacAddress{0x02, 0, 0, 0, uint8_t(adapter), 0x01});
        if (adapter == 0)
            link = std::make_shared<FakeNodeLink>(kOwnMac);
        if (adapter == 7)
            return nullptr; // an adapter that cannot be opened
        m_links[adapter] = link;
        return link;
    });
}

void ControllerFixture::TearDown()
{
    // Goes before the sink is removed, so anything logged during destruction is still captured.
    // The controller's callbacks also hold this fixture's pointer.
    NodeController::destroyInstance();
    controller = nullptr;
    Pylon::logRemoveSink(&logSink, nullptr);
    FixtureLibrary::instance().removeShowTemplates();
    Archive::resetDatabasesForTest();
}

void ControllerFixture::startOn(const std::vector<int>& adapters)
{
    controller->createRawInterfaces(adapters);
    // A failed assertion leaves only this function; the calling test carries on.
    ASSERT_TRUE(controller->start());
    for (auto& l : m_links)
        l.second->take();
}

void ControllerFixture::receive(const std::vector<uint8_t>& message, int adapter, const MacAddress& from)
{
    controller->handlePacket(message.data(), adapter, int(message.size()), from.data());
}

// Registers the bridge first if the unit has none yet, then the device. Each status comes before
// its answer, because answer sends the waiting reads before delivering the response. Returns the
// node id, or -1 if the device was not discovered. Adapter 0 must have been opened, since link()
// looks it up.
int ControllerFixture::discover(uint8_t index, const Entry& entry, const std::vector<std::pair<uint8_t, QByteArray>>& values)
{
    if (!controller->discoveredNode(NodeAddress::bridge(kUnit))) {
        Entry bridge;
        bridge.type = kBridgeType;
        status(0, bridge);
        // The explicit length keeps both zero bytes; without it the text would end at the first.
        answer(0, {{0, QByteArray("\x00\x00", 2)}});
    }
    status(index, entry);
    // Each feature once, as a device answers: number 0 unless the values give one.
    std::vector<std::pair<uint8_t, QByteArray>> records;
    // Adds number 0 only when the caller gave none, so feature 0 isn't sent twice by default.
    if (std::none_of(values.begin(), values.end(), [](const auto& value) { return value.first == 0; }))
        records.emplace_back(0, QByteArray(2, '\0'));
    records.insert(records.end(), values.begin(), values.end());
    answer(index, records);
    link().take();
    return controller->discoveredNode(device(index)) ? controller->discoveredNode(device(index))->nodeId : -1;
}

Archive::TypedObjectPtr<ShowObjects::Node> ControllerFixture::node(int nodeId) const
{
    return Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeId);
}

} // namespace ControllerTest
