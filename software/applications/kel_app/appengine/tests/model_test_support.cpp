/*
 * Gives model tests an empty show database and small fixture types to fill a library with. SetUp()
 * starts from cleared global state and stores one custom-size object, which storeSizes() changes
 * and storedSizes() reads, so both need SetUp() to have run. The type builders touch no database:
 * they return plain values that a test adds to its library itself.
 */
#include "model_test_support.h"

#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/show_array_table.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

namespace ModelTest {

FixtureTemplate makeType(const TypeParams &params)
{
    FixtureTemplate t;
    t.typeKey = params.key;
    t.name = params.name;
    t.category = params.category;
    FixtureTemplate::Layer layer;
    layer.shape = params.shape;
    layer.horizontalPixels = uint16_t(params.pixels.width());
    layer.verticalPixels = uint16_t(params.pixels.height());
    layer.horizontalPixelPitch = layer.verticalPixelPitch = params.pitch;
    // Exactly one layer, which variableType() relies on when it changes layers[0].
    t.layers = {layer};
    return t;
}

FixtureTemplate variableType(const FixtureTypeKey &key, const QString &name, const QVector<QSize> &standardSizes)
{
    // The pixel size is left at 0 by 0 because the size of such a type is not fixed by the type
    // itself.
    FixtureTemplate t = makeType({key, name, FixtureTemplate::Category_FIXTURE, FixtureTemplate::Shape_RECTANGLE, 10.0,
                                  QSize(0, 0)});
    VariableSizeInfo &v = t.layers[0].variableSize;
    v.widthDetails = {10, 2, 64, 2};
    v.heightDetails = {11, 4, 32, 4};
    for (const QSize &s : standardSizes)
        v.standardSizes.append({s, std::nullopt});
    return t;
}

void ShowModelTest::SetUp()
{
    ShowValues::reset();
    Archive::resetDatabasesForTest();
    Archive::DatabaseConfig config = Archive::showDatabaseConfig(QStringLiteral("t6show"));
    // Without automatic saving, a test's show is not written to disk behind its back.
    config.autoSaveInterval = Archive::AutoSaveDisabled;
    Archive::createDatabase(config, Archive::showArrayTable());
    Archive::ChangeContext context;
    Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, 9, Archive::ObjectPtr(std::make_unique<CustomSizeTemplates>()));
    context.commit();
}

void ShowModelTest::TearDown()
{
    Archive::resetDatabasesForTest();
    ShowValues::reset();
}

QVector<QSize> ShowModelTest::storedSizes(const FixtureTypeKey &key) const
{
    const auto stored = Archive::objectCast<CustomSizeTemplates>(Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID, 9));
    // Looks the type up without creating an entry, so asking about a type with no stored sizes
    // gives an empty list and leaves the show unchanged.
    const auto it = stored->customMap().find(key);
    return it == stored->customMap().end() ? QVector<QSize>() : it->second;
}

void ShowModelTest::storeSizes(const FixtureTypeKey &key, const QVector<QSize> &sizes)
{
    Archive::ChangeContext context;
    // The object is changed inside the open context, and the commit below ends the change for all
    // sizes at once.
    auto stored = Archive::objectCast<CustomSizeTemplates>(Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, 9));
    for (const QSize &s : sizes)
        stored->add(key, s);
    context.commit();
}

void ShowModelTest::setInterpolationMode(uint8_t mode)
{
    Archive::ChangeContext context;
    // A new object at id 3, where SetUp() puts nothing. All properties other than the mode keep
    // their defaults.
    auto properties = std::make_unique<ShowObjects::ProjectProperties>();
    properties->interpolationMode = mode;
    Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, 3, Archive::ObjectPtr(std::move(properties)));
    context.commit();
}

} // namespace ModelTest
