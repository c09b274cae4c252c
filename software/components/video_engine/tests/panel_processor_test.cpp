#include "panel_processing/panel_processor.h"

#include "api/video_event.h"

#include "show_support/show_database.h"
#include "show_support/test_templates.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace ShowObjects;

namespace {

const FixtureTypeKey kPitchType{0x5A4B, 9, 1, 0};

// A show with a 5.21 mm pixel pitch and fixtures of a 4 × 2 type whose pixels are 5.21 mm apart.
class PanelProcessorTest : public ShowObjectsTest::ShowDatabaseTest
{
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        FixtureTemplate t = ShowObjectsTest::panelTemplate(kPitchType, QStringLiteral("Pitch"), {QSize(4, 2)});
        t.layers[0].horizontalPixelPitch = 5.21;
        t.layers[0].verticalPixelPitch = 5.21;
        FixtureLibrary::instance().addShowTemplate(t, 280);
        Archive::ChangeContext context;
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId,
                           Archive::ObjectPtr(std::make_unique<FixtureDirectory>()));
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId,
                           Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        auto preset = std::make_unique<CapturePreset>();
        preset->setSetupProperties(SetupCaptureProperties());
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, Archive::ObjectPtr(std::move(preset)));
        context.commit();
    }

    void addFixture(uint32_t id, double number, uint32_t group = NO_OBJECT_ID)
    {
        Archive::ChangeContext context;
        auto fixture = std::make_unique<Fixture>();
        fixture->fixTypeKey = kPitchType;
        fixture->pixelSize = {QSize(4, 2)};
        fixture->groupId = group;
        Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
        auto directory = Archive::objectCast<FixtureDirectory>(
            Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
        directory->map[number] = int32_t(id);
        directory->reverseMap[int32_t(id)] = number;
        context.commit();
    }

    void placeLayer(uint32_t id, QPointF offset, int16_t rotation)
    {
        Archive::ChangeContext context;
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        LayerTransformations t = makeLayerTransformations(1);
        t.setOffset(offset, 0);
        t.setRotation(rotation, 0);
        preset->setFixtureTransformation(id, t);
        context.commit();
    }

    void addControl(uint32_t id, uint32_t protocol, uint16_t universe, uint32_t fixture)
    {
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, id,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(
                               int32_t(protocol), universe, 3, FIXTURE_ARRAY_ID, fixture, Control::Colour::Rgb, 0, 0,
                               0, false)));
        context.commit();
    }

    Archive::ArrayChangeSignal controlAdded(uint32_t id)
    {
        auto changes = std::make_shared<Archive::ObjectChangeMap>();
        (*changes)[id] = Archive::ObjectChange(id, Archive::getObject(COLOUR_CONTROL_ARRAY_ID, id), {});
        Archive::ArrayChangeSignal signal;
        signal.changes = changes;
        return signal;
    }
};

} // namespace

TEST_F(PanelProcessorTest, LayerGeometryInFixedPointFromOffsetsPitchAndRotation)
{
    addFixture(1, 1);
    placeLayer(1, QPointF(52.1, 0), 0);
    addFixture(2, 2, 0);
    placeLayer(2, QPointF(0, 0), 90);
    {
        Archive::ChangeContext context;
        Pylon::bitvector members(2000);
        members.set(2);
        Archive::addObject(GROUP_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<Group>(members)));
        auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
        GroupTransformation g;
        g.rotation = 270;
        preset->setGroupTransformation(0, g);
        context.commit();
    }
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();

    const PanelProcessing::FixtureCacheEntry one = processor.slotCopy(1);
    ASSERT_TRUE(one.inUse);
    ASSERT_EQ(one.layers.size(), 1u);
    const PanelProcessing::LayerCacheEntry &l = one.layers[0];
    EXPECT_EQ(l.originX, 2560);
    EXPECT_EQ(l.originY, 0);
    EXPECT_EQ(l.columnStepX, 256);
    EXPECT_EQ(l.columnStepY, 0);
    EXPECT_EQ(l.rowStepY, 256);
    EXPECT_EQ(l.pixelBytes, 24u);
    EXPECT_EQ(l.bufferSize, 34u);
    EXPECT_EQ(one.fixtureNumber, 1);

    const PanelProcessing::FixtureCacheEntry two = processor.slotCopy(2);
    EXPECT_EQ(two.layers.at(0).rotation, 360) << "layer 90 and group 270 add up, not to an axis-aligned value";
    EXPECT_FALSE(processor.isSlotActive(3));
    EXPECT_TRUE(processor.moduleImage(1, 1).empty()) << "a layer past the slot's layers";
    EXPECT_EQ(processor.moduleImage(1, 0).size(), 24u);
}

TEST_F(PanelProcessorTest, UniverseSetKeepsControlBlocksInOrderAndWithinCapacity)
{
    addFixture(1, 1);
    addFixture(2, 2);
    addFixture(3, 3);
    addControl(10, Control::sACN, 5, 1);
    PanelProcessor processor(nullptr, nullptr, 2);
    processor.start();
    EXPECT_EQ(processor.slotCopy(1).controlKind, PanelProcessing::RgbControl);
    EXPECT_EQ(processor.slotCopy(1).controlOffset, 2);

    const uint8_t data[3] = {9, 8, 7};
    processor.setUniverseData(Control::sACN, 5, data, 3);
    EXPECT_EQ(processor.liveControlValues(Control::sACN, 5).left(4), QByteArray("\x09\x08\x07\x00", 4));

    // Art-Net sorts before sACN: the sACN block moves to the second place, reads zero until
    // new data arrives, and its control is bound at the new offset.
    addControl(11, Control::ArtNet, 2, 2);
    processor.onColourControlsChanged(controlAdded(11));
    EXPECT_EQ(processor.universeSet(),
              (std::set<PanelProcessor::UniverseKey>{{Control::ArtNet, 2}, {Control::sACN, 5}}));
    EXPECT_EQ(processor.slotCopy(1).controlOffset, 512 + 2);
    EXPECT_EQ(processor.slotCopy(2).controlOffset, 2);
    EXPECT_EQ(processor.liveControlValues(Control::sACN, 5), QByteArray(512, '\0'));

    // A third universe is past the capacity: its control drives nothing.
    addControl(12, Control::sACN, 9, 3);
    processor.onColourControlsChanged(controlAdded(12));
    EXPECT_EQ(processor.universeSet().size(), 2u);
    EXPECT_EQ(processor.slotCopy(3).controlKind, PanelProcessing::NoControl);
    EXPECT_TRUE(processor.liveControlValues(Control::sACN, 9).isEmpty());
}

TEST_F(PanelProcessorTest, UniverseDataIsCutAtOneUniverseAndTheWatchedUniverseAsksForARefresh)
{
    addFixture(1, 1);
    addControl(10, Control::ArtNet, 1, 1);
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();
    std::vector<uint8_t> oversized(600, 0x55);
    processor.setUniverseData(Control::ArtNet, 1, oversized.data(), oversized.size());
    EXPECT_EQ(processor.liveControlValues(Control::ArtNet, 1), QByteArray(512, '\x55'));

    QCoreApplication::removePostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    const uint8_t same[512] = {};
    processor.setUniverseData(Control::ArtNet, 1, same, 512);
    processor.setUniverseData(Control::ArtNet, 1, same, 512);
    int posted = 0;
    struct Filter : QObject
    {
        int *count;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == VideoEvent::eventType()
                && static_cast<VideoEvent *>(e)->kind() == VideoEvent::LiveLightValuesChanged)
                ++*count;
            return false;
        }
    } filter;
    filter.count = &posted;
    QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), VideoEvent::eventType());
    QCoreApplication::instance()->removeEventFilter(&filter);
    EXPECT_EQ(posted, 1) << "unchanged data posts nothing";
}

TEST_F(PanelProcessorTest, DirectoryChangesRenumberRemoveAndAddSlots)
{
    addFixture(1, 7);
    addControl(10, Control::ArtNet, 1, 1);
    PanelProcessor processor(nullptr, nullptr, 4);
    processor.start();

    auto changes = std::make_shared<Archive::DirectoryChanges>();
    (*changes)[1] = {8.0, 7.0};
    Archive::DirectoryChangeSignal signal;
    signal.changes = changes;
    processor.onFixtureDirectoryChanged(signal);
    EXPECT_EQ(processor.slotCopy(1).fixtureNumber, 8);
    EXPECT_EQ(processor.slotCopy(1).controlKind, PanelProcessing::RgbControl);

    (*changes)[1] = {std::numeric_limits<double>::infinity(), 8.0};
    processor.onFixtureDirectoryChanged(signal);
    const PanelProcessing::FixtureCacheEntry removed = processor.slotCopy(1);
    EXPECT_FALSE(removed.inUse);
    EXPECT_EQ(removed.controlKind, PanelProcessing::NoControl);
    EXPECT_EQ(removed.motionControl, -1);
    EXPECT_EQ(removed.layers.size(), 1u) << "its layers stay until the slot is built again";

    addFixture(4, 12);
    (*changes).clear();
    (*changes)[4] = {12.0, std::numeric_limits<double>::infinity()};
    processor.onFixtureDirectoryChanged(signal);
    EXPECT_TRUE(processor.slotCopy(4).inUse);
    EXPECT_EQ(processor.slotCopy(4).outputIndex, -1);

    processor.stop();
    EXPECT_FALSE(processor.isSlotActive(4));
}
