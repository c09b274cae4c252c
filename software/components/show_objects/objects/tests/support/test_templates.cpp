/*
 * Builds fixture types in memory for the tests, with the variable-size builder starting from a
 * one-layer panel so both share pitch, shape and temperature limits.
 */
#include "test_templates.h"

namespace ShowObjectsTest {

FixtureTemplate panelTemplate(const FixtureTypeKey& key, const QString& name, const QVector<QSize>& layers)
{
    FixtureTemplate t;
    t.typeKey = key;
    t.name = name;
    t.shortName = name.left(4);
    for (const QSize& s : layers) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = uint16_t(s.width());
        layer.verticalPixels = uint16_t(s.height());
        layer.horizontalPixelPitch = 10;
        layer.verticalPixelPitch = 10;
        layer.shape = FixtureTemplate::Shape_RECTANGLE;
        t.layers.push_back(layer);
    }
    // The thermal tests expect 60 and 45 back as the shutdown and start values of a setting left
    // unset.
    t.maxAmbientTemperature = 60;
    t.defaultThermalThrottlingStartTemp = 45;
    return t;
}

FixtureTemplate variableTemplate(const FixtureTypeKey& key, const QString& name)
{
    // The 0 x 0 size still creates one layer, which the lines below need at index 0.
    FixtureTemplate t = panelTemplate(key, name, {QSize(0, 0)});
    t.layers[0].variableSize.widthDetails = {10, 1, 64, 1};
    t.layers[0].variableSize.heightDetails = {11, 1, 64, 1};
    return t;
}

}  // namespace ShowObjectsTest
