/*
 * Exercises the feature model in three roles: reading a node's feature values, writing them to a
 * device, and listing them as table rows. Each test starts from a show database holding node 12,
 * which has a current value for feature 7 and both a current and a pending value for feature 8.
 * The write tests also run a real node controller on a link that only records: hand-built status
 * and value messages go in through handlePacket, and the frames that come out are compared byte by
 * byte. The controller, the fixture library singleton and the archive databases outlive a single
 * test, so TearDown clears them.
 */
#include "kel_app/appengine/fixture_feature_model.h"
#include "network_comms/controller/node_controller.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace {

const FixtureTypeKey kType{4, 1, 1, 0};
const MacAddress kUnit{0x00, 0x1B, 0xC5, 0, 0, 0x20};

// Records the frames the controller sends.
class RecordingLink : public NodeLink
{
public:
    bool send(const uint8_t *, const uint8_t *message, size_t length) override
    {
        sent.emplace_back(message, message + length);
        return true;
    }
    MacAddress adapterMac() const override { return {0x02, 0, 0, 0, 0, 1}; }
    void setReceiveCallback(RawInterface::ReceiveCallback, void *) override {}
    std::vector<std::vector<uint8_t>> sent;
};

// A device message as a unit sends it: header, then body.
std::vector<uint8_t> deviceMessage(uint8_t device, uint8_t type, std::vector<uint8_t> body)
{
    std::vector<uint8_t> m{0x10, device, device, 0xFF, 0, type, 0, 0};
    m.insert(m.end(), body.begin(), body.end());
    // Bytes 6 and 7 hold the length of the whole message, header included and high byte first, so
    // they can only be filled in once the body is appended. A 44-byte status gives 8 + 44 = 52,
    // written as 0 and 52.
    m[6] = uint8_t(m.size() >> 8);
    m[7] = uint8_t(m.size());
    return m;
}

std::vector<uint8_t> statusOf(uint8_t device, const FixtureTypeKey &type)
{
    // The three ids fill bytes 0 to 5, high byte first; the rest of the entry stays zero and the
    // variant of the key is not sent.
    std::vector<uint8_t> entry(44, 0);
    const uint16_t ids[3] = {type.manufacturerId, type.seriesId, type.productId};
    for (int i = 0; i < 3; ++i) {
        entry[size_t(2 * i)] = uint8_t(ids[i] >> 8);
        entry[size_t(2 * i + 1)] = uint8_t(ids[i]);
    }
    return deviceMessage(device, 4, entry);
}

class FeatureModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Archive::resetDatabasesForTest();
        Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
        config.autoSaveInterval = Archive::AutoSaveDisabled;
        Archive::createDatabase(config, Archive::showArrayTable());
        auto node = std::make_unique<ShowObjects::Node>();
        node->typeKey = kType;
        // Feature 7 has only a current value. Feature 8 has "n" pending over "o" current, so what
        // a read returns shows which of the two wins.
        node->currentFeatureValues[7] = QByteArray("ab");
        node->pendingFeatureValues[8].value = QByteArray("n");
        node->currentFeatureValues[8] = QByteArray("o");
        Archive::ChangeContext context;
        Archive::addObject(ShowObjects::NODE_ARRAY_ID, 12, Archive::ObjectPtr(std::move(node)));
        context.commit();

        FixtureTemplate t;
        t.typeKey = kType;
        t.name = QStringLiteral("Panel");
        for (uint8_t id : {7, 8}) {
            FixtureFeature f;
            f.id = id;
            f.name = QStringLiteral("F%1").arg(id);
            f.type = FixtureFeature::Type_LABEL;
            f.access = FixtureFeature::Access_READ_WRITE;
            // The byte counts match the values used here: two bytes for "ab", one for "n", "o" and
            // "x".
            f.encodeByteCount = id == 7 ? 2 : 1;
            t.features.append(f);
        }
        library.addShowTemplate(t, 280);
        FixtureLibrary::instance().addShowTemplate(t, 280);
    }
    void TearDown() override
    {
        // The controller goes first, while the library and the databases it worked with still
        // exist.
        NodeController::destroyInstance();
        FixtureLibrary::instance().removeShowTemplates();
        Archive::resetDatabasesForTest();
    }

    // The controller on a recording link with device 1 of a unit read; its Node's id.
    int controllerWithDevice()
    {
        NodeController *controller = NodeController::createInstance(nullptr);
        // The opener ignores the adapter number and hands out the recording link, so it has to be
        // set before the interfaces are created.
        controller->setLinkOpener([this](int) { return link; });
        controller->createRawInterfaces({0});
        EXPECT_TRUE(controller->start());
        const auto receive = [&](const std::vector<uint8_t> &m) {
            controller->handlePacket(m.data(), 0, int(m.size()), kUnit.data());
        };
        // Each answer comes after the read its status asked for went out: an answer to no read
        // on its way is not taken.
        receive(statusOf(0, {4, 1, 9, 0}));
        controller->onSendQueueTimer();
        receive(deviceMessage(0, 17, {0, 0, 0}));
        receive(statusOf(1, kType));
        controller->onSendQueueTimer();
        // Each value follows its feature id and takes the byte count given in the template: 7 with
        // 'a' 'b', then 8 with 'o'. The 5 matches the number of bytes after it.
        receive(deviceMessage(1, 17, {0, 0, 5, 7, 'a', 'b', 8, 'o'}));
        // Drops the reads sent during set-up, so that a test counts only the frames its own writes
        // cause.
        link->sent.clear();
        return controller->nodeObjectId(NodeAddress(kUnit, 1, 1));
    }

    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    FixtureLibrary library;
};

TEST_F(FeatureModelTest, AnswersFromTheCommittedNode)
{
    FixtureFeatureModel model;
    EXPECT_EQ(model.nodeTypeKey(12), kType);
    EXPECT_EQ(model.nodeFeatureValue(12, 7), QByteArray("ab"));
    EXPECT_EQ(model.nodeFeatureValue(12, 8), QByteArray("n")) << "a pending value comes first";
    EXPECT_FALSE(model.nodeFeatureValue(12, 9));
    // A node that no longer exists.
    EXPECT_EQ(model.nodeTypeKey(13), FixtureTypeKey());
    EXPECT_FALSE(model.nodeFeatureValue(13, 7));
    // With a controller running, the refusal below can only come from the missing node.
    controllerWithDevice();
    EXPECT_FALSE(model.writeNodeFeature(13, 7, "x"));
    EXPECT_TRUE(link->sent.empty());
}

TEST_F(FeatureModelTest, WritesGoToTheDeviceThroughTheController)
{
    FixtureFeatureModel model;
    EXPECT_FALSE(model.writeNodeFeature(12, 7, "xy")) << "no controller";
    const int id = controllerWithDevice();
    ASSERT_GE(id, 0);
    EXPECT_FALSE(model.writeNodeFeature(uint32_t(id), 8, QByteArray()));
    // "o" is the value the device reported for feature 8 in controllerWithDevice, so there is
    // nothing to send.
    EXPECT_FALSE(model.writeNodeFeature(uint32_t(id), 8, "o")) << "unchanged";
    EXPECT_FALSE(model.writeNodeFeature(uint32_t(id), 9, "o")) << "a feature the device never reported";
    EXPECT_TRUE(link->sent.empty());
    EXPECT_TRUE(model.writeNodeFeature(uint32_t(id), 8, "x"));
    ASSERT_EQ(link->sent.size(), 1u);
    const std::vector<uint8_t> &write = link->sent[0];
    EXPECT_EQ(write[1], 1) << "addressed to the device";
    EXPECT_EQ(write[5], 18);
    EXPECT_EQ(std::vector<uint8_t>(write.end() - 2, write.end()), (std::vector<uint8_t>{8, 'x'}));
    const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, id);
    // No acknowledgement is fed in, so the value must still be pending here.
    EXPECT_EQ(node->pendingFeatureValues.count(8), 1u) << "kept as pending until the device acknowledges it";
    EXPECT_EQ(model.nodeFeatureValue(uint32_t(id), 8), QByteArray("x")) << "and read back meanwhile";
}

TEST_F(FeatureModelTest, TableOfTheChosenDevice)
{
    FixtureFeatureModel model;
    model.setFixtureLibrary(&library);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A bit number is a node id, so 16 bits cover both node 12 and the missing node 13.
    Pylon::bitvector chosen(16);
    chosen.set(12);
    model.rebuild(chosen);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("F7"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("ab"));
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("n")) << "the pending value";
    Pylon::bitvector gone(16);
    gone.set(13);
    // Choosing only a node that does not exist must empty the table, not leave the rows of the
    // previous choice.
    model.rebuild(gone);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
