#include "kel_app/appengine/fixture_feature_model.h"
#include "kel_app/appengine/network_seam/node_controller.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

namespace {

const FixtureTypeKey kType{4, 1, 1, 0};

struct Write
{
    uint32_t node;
    uint8_t feature;
    QByteArray value;
};

class RecordingController : public NodeController
{
public:
    bool writeFeature(uint32_t node, uint8_t feature, const QByteArray &value, int count, int flags,
                      int delay) override
    {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(delay, 0);
        writes.push_back({node, feature, value});
        return accept;
    }
    std::vector<Write> writes;
    bool accept = true;
};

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
        node->currentFeatureValues[7] = QByteArray("ab");
        node->pendingFeatureValues[8].value = QByteArray("n");
        node->currentFeatureValues[8] = QByteArray("o");
        Archive::ChangeContext context;
        Archive::addObject(ShowObjects::NODE_ARRAY_ID, 12, Archive::ObjectPtr(std::move(node)));
        context.commit();
        NodeController::setInstance(&controller);

        FixtureTemplate t;
        t.typeKey = kType;
        t.name = QStringLiteral("Panel");
        for (uint8_t id : {7, 8}) {
            FixtureFeature f;
            f.id = id;
            f.name = QStringLiteral("F%1").arg(id);
            f.type = FixtureFeature::Type_LABEL;
            f.access = FixtureFeature::Access_READ_WRITE;
            f.encodeByteCount = id == 7 ? 2 : 1;
            t.features.append(f);
        }
        library.addShowTemplate(t, 280);
    }
    void TearDown() override
    {
        NodeController::setInstance(nullptr);
        Archive::resetDatabasesForTest();
    }

    RecordingController controller;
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
    EXPECT_FALSE(model.writeNodeFeature(13, 7, "x"));
    EXPECT_TRUE(controller.writes.empty());
}

TEST_F(FeatureModelTest, WritesGoToTheControllerAndEmptyValuesNever)
{
    FixtureFeatureModel model;
    EXPECT_FALSE(model.writeNodeFeature(12, 7, QByteArray()));
    EXPECT_TRUE(controller.writes.empty());
    EXPECT_TRUE(model.writeNodeFeature(12, 7, "\x03"));
    controller.accept = false;
    EXPECT_FALSE(model.writeNodeFeature(12, 7, "\x04"));
    ASSERT_EQ(controller.writes.size(), 2u);
    EXPECT_EQ(controller.writes[0].node, 12u);
    EXPECT_EQ(controller.writes[0].feature, 7);
    NodeController::setInstance(nullptr);
    EXPECT_FALSE(model.writeNodeFeature(12, 7, "\x03"));
}

TEST_F(FeatureModelTest, TableOfTheChosenDevice)
{
    FixtureFeatureModel model;
    model.setFixtureLibrary(&library);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Pylon::bitvector chosen(16);
    chosen.set(12);
    model.rebuild(chosen);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("F7"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("ab"));
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("n")) << "the pending value";
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("xy")));
    ASSERT_EQ(controller.writes.size(), 1u);
    EXPECT_EQ(controller.writes[0].node, 12u);
    EXPECT_EQ(controller.writes[0].feature, 8);
    EXPECT_EQ(controller.writes[0].value, QByteArray("x"));
    Pylon::bitvector gone(16);
    gone.set(13);
    model.rebuild(gone);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
