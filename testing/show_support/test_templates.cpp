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
    t.maxAmbientTemperature = 60;
    t.defaultThermalThrottlingStartTemp = 45;
    return t;
}

FixtureTemplate variableTemplate(const FixtureTypeKey& key, const QString& name)
{
    FixtureTemplate t = panelTemplate(key, name, {QSize(0, 0)});
    t.layers[0].variableSize.widthDetails = {10, 1, 64, 1};
    t.layers[0].variableSize.heightDetails = {11, 1, 64, 1};
    return t;
}

const FixtureTypeKey kOneLayerKey{0x5A4B, 1, 1, 0};
const FixtureTypeKey kTwoLayerKey{0x5A4B, 1, 2, 0};
const FixtureTypeKey kFourLayerKey{0x5A4B, 1, 4, 0};
const FixtureTypeKey kVariableKey{0x5A4B, 3, 1, 0};

void installShowFixtureTypes(FixtureLibrary& library)
{
    library.addShowTemplate(panelTemplate(kOneLayerKey, "Panel One", {{16, 8}}), 280);
    library.addShowTemplate(panelTemplate(kTwoLayerKey, "Panel Two", {{8, 8}, {4, 4}}), 280);
    library.addShowTemplate(panelTemplate(kFourLayerKey, "Panel Four", {{8, 4}, {8, 4}, {4, 2}, {2, 2}}), 280);
    library.addShowTemplate(variableTemplate(kVariableKey, "Strip"), 280);
}

}  // namespace ShowObjectsTest
