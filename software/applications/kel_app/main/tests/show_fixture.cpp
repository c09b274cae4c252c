/*
 * Gives each geometry test a fresh show database and a library of small fixture types, then lets
 * it add objects and change their placements. SetUp stores capture preset 0 with a default setup,
 * and the other writing helpers modify that same preset, so they work only after SetUp has run.
 * Objects are added and changed inside a ChangeContext and take effect at commit(). An object and
 * its placement share one id.
 */
#include "show_fixture.h"

#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"

using namespace ShowObjects;

namespace GeometryTest {

const FixtureTypeKey kPanel = key(1);
const FixtureTypeKey kModular = key(2);
const FixtureTypeKey kFlexible = key(3);
const FixtureTypeKey kFreeCircle = key(4);
const FixtureTypeKey kFreeSquare = key(5);
const FixtureTypeKey kFreeCross = key(6);
const FixtureTypeKey kFlexibleRun = key(7);
const FixtureTypeKey kMissing = key(99);

namespace {

// The pixel counts are narrowed to 16 bits, so w and h must lie between 0 and 65535. With the
// pitch of 10 a 4 x 2 layer spans 40 x 20.
FixtureTemplate::Layer layer(uint16_t shape, int w, int h)
{
    FixtureTemplate::Layer l;
    l.shape = shape;
    l.horizontalPixels = uint16_t(w);
    l.verticalPixels = uint16_t(h);
    l.horizontalPixelPitch = 10;
    l.verticalPixelPitch = 10;
    return l;
}

FixtureTemplate makeType(const FixtureTypeKey &k, const QString &name, const QVector<FixtureTemplate::Layer> &layers)
{
    FixtureTemplate t;
    t.typeKey = k;
    t.name = name;
    t.layers = layers;
    return t;
}

FixtureTemplate::Layer freeLayer(uint16_t outlineShape)
{
    FixtureTemplate::Layer l = layer(FixtureTemplate::Shape_FREE_PIXEL, 0, 0);
    l.freePixels.outlineShape = outlineShape;
    l.freePixels.realWorldPixels.outline = QSizeF(40, 20);
    l.freePixels.realWorldPixels.pixels = {QPointF(0, 0), QPointF(20, 0)};
    return l;
}

// Neighbours that touch, rows of different spans and a pixel off the pitch.
FixtureTemplate::Layer crossLayer()
{
    // Only the outline and the pixel list of the base layer are replaced. The row at y = 10 holds
    // x = 0, 10 and 20, the rows at 0 and 20 hold just x = 10, and (43, 27) fits no multiple of
    // 10.
    FixtureTemplate::Layer l = freeLayer(FreePixelInfo::Outline_RECTANGLE);
    l.freePixels.realWorldPixels.outline = QSizeF(50, 30);
    l.freePixels.realWorldPixels.pixels = {QPointF(10, 0),  QPointF(0, 10),  QPointF(10, 10),
                                           QPointF(20, 10), QPointF(10, 20), QPointF(43, 27)};
    return l;
}

Archive::ObjectPtr makeObject(std::unique_ptr<Archive::ObjectBase> object) { return Archive::ObjectPtr(std::move(object)); }

} // namespace

void ShowTest::SetUp()
{
    // Values and databases of an earlier test are dropped before the new database is made, so a
    // test doesn't depend on the ones run before it.
    ShowValues::reset();
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    // Without this a timed save could run in the middle of a test.
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());

    library.addShowTemplate(makeType(kPanel, "Panel", {layer(FixtureTemplate::Shape_RECTANGLE, 4, 2)}), 280);
    library.addShowTemplate(makeType(kModular, "Modular", {layer(FixtureTemplate::Shape_RECTANGLE, 4, 2),
                                                           layer(FixtureTemplate::Shape_RECTANGLE, 2, 2)}),
                            280);
    library.addShowTemplate(makeType(kFlexible, "Strip", {layer(FixtureTemplate::Shape_FLEXIBLE, 1, 1)}), 280);
    library.addShowTemplate(makeType(kFlexibleRun, "Run", {layer(FixtureTemplate::Shape_FLEXIBLE, 100, 1)}), 280);
    library.addShowTemplate(makeType(kFreeCircle, "Ring", {freeLayer(FreePixelInfo::Outline_CIRCLE)}), 280);
    library.addShowTemplate(makeType(kFreeSquare, "Tile", {freeLayer(FreePixelInfo::Outline_RECTANGLE)}), 280);
    library.addShowTemplate(makeType(kFreeCross, "Cross", {crossLayer()}), 280);

    Archive::ChangeContext context;
    auto preset = std::make_unique<CapturePreset>();
    // changePreset copies the setup out of the preset, so there has to be one from the start, even
    // if it holds only defaults.
    preset->setSetupProperties(SetupCaptureProperties());
    Archive::addObject(CAPTURE_PRESET_ARRAY_ID, 0, makeObject(std::move(preset)));
    context.commit();
}

void ShowTest::TearDown()
{
    Archive::resetDatabasesForTest();
    ShowValues::reset();
}

void ShowTest::addFixture(uint32_t id, const FixtureTypeKey &type, const QVector<Placement> &layers,
                          uint32_t groupId, const QVector<QPointF> &flexiblePixels, bool split)
{
    auto fixture = std::make_unique<Fixture>();
    fixture->fixTypeKey = type;
    fixture->groupId = groupId;
    // One pixel size is stored per placement, taken from the template layer of the same index:
    // kModular with two placements gets 4 x 2 and 2 x 2. A type the library lacks, such as
    // kMissing, gives a null template and 4 x 2 for each layer.
    const FixtureTemplate *t = library.findTemplate(type);
    for (int i = 0; i < layers.size(); ++i)
        fixture->pixelSize.append(t ? QSize(t->layerHorizontalPixels(i), t->layerVerticalPixels(i)) : QSize(4, 2));
    for (const QPointF &p : flexiblePixels)
        fixture->flexiFixInfo.pixels.append(PixelData{p.x(), p.y(), true});

    LayerTransformations list;
    list.split = split;
    for (const Placement &p : layers) {
        LayerTransformation l;
        l.offset = p.offset;
        l.rotation = p.rotation;
        l.scaleFactor = p.scale;
        l.mirrored = p.mirrored;
        list.layers.append(l);
    }

    // One context covers both steps, so the fixture and its placement arrive in the same commit.
    Archive::ChangeContext context;
    Archive::addObject(FIXTURE_ARRAY_ID, id, makeObject(std::move(fixture)));
    Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0))
        ->setFixtureTransformation(id, list);
    context.commit();
}

// Only the group's side of the membership is written here. A fixture's own groupId comes from
// addFixture, so a test that needs both must pass matching ids.
void ShowTest::addGroup(uint32_t id, const QVector<uint32_t> &members, const QPointF &offset, const QPointF &anchor,
                        int16_t rotation)
{
    auto group = std::make_unique<Group>();
    for (uint32_t m : members)
        group->addFixture(m);
    Archive::ChangeContext context;
    Archive::addObject(GROUP_ARRAY_ID, id, makeObject(std::move(group)));
    GroupTransformation g;
    g.offset = offset;
    g.rotationAnchor = anchor;
    g.rotation = rotation;
    Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0))->setGroupTransformation(id, g);
    context.commit();
}

std::pair<Archive::ObjectPtr, Archive::ObjectPtr> ShowTest::changePreset(
    const std::function<void(SetupCaptureProperties &)> &change)
{
    // The old object is fetched before modifyObject and the new one after commit(), so the pair
    // shows the preset on both sides of the change.
    const Archive::ObjectPtr before = Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0);
    Archive::ChangeContext context;
    auto preset = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, 0));
    SetupCaptureProperties setup = *preset->getSetupProperties();
    change(setup);
    preset->setSetupProperties(setup);
    context.commit();
    return {before, Archive::getObject(CAPTURE_PRESET_ARRAY_ID, 0)};
}

const Fixture &ShowTest::fixture(uint32_t id) const
{
    const auto object = Archive::objectCast<Fixture>(Archive::getObject(FIXTURE_ARRAY_ID, id));
    return *object;
}

} // namespace GeometryTest
