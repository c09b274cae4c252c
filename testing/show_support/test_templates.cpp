/*
 * Builds fixture types in memory and adds them to a library as show templates. panelTemplate gives
 * the common base, which variableTemplate and the withPitch helper then alter. The two install
 * functions share no key, so their types stay distinct when both sets go into one library.
 */
#include "test_templates.h"

#include <cmath>

namespace ShowObjectsTest {

FixtureTemplate panelTemplate(const FixtureTypeKey& key, const QString& name, const QVector<QSize>& layers)
{
    FixtureTemplate t;
    t.typeKey = key;
    t.name = name;
    // Short names need not differ: "Panel One" and "Panel Two" both give "Pane".
    t.shortName = name.left(4);
    for (const QSize& s : layers) {
        FixtureTemplate::Layer layer;
        // The casts keep the low 16 bits, so a side must lie within 0 to 65535.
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
    // The single 0 x 0 layer is there so that layers[0] exists to carry the size details.
    FixtureTemplate t = panelTemplate(key, name, {QSize(0, 0)});
    t.layers[0].variableSize.widthDetails = {10, 1, 64, 1};
    t.layers[0].variableSize.heightDetails = {11, 1, 64, 1};
    return t;
}

// A const at namespace scope is local to its source file by default; the extern declarations in
// the included header are what let other files link to these keys.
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

const FixtureTypeKey kPlanPanelKey{0x5A4B, 5, 1, 0};
const FixtureTypeKey kPlanModularKey{0x5A4B, 5, 2, 0};
const FixtureTypeKey kPlanFreePixelKey{0x5A4B, 5, 3, 0};
const FixtureTypeKey kPlanSinglePixelKey{0x5A4B, 5, 4, 0};
const FixtureTypeKey kPlanFlexibleKey{0x5A4B, 5, 5, 0};

// One of each type makes 24 x 8 = 192, 64 x 16 = 1024, 40 and 1 pixels, 1257 together; the 43 of a
// flexible run bring the row to 1300. A change of size here changes that sum.
void installPlanFixtureTypes(FixtureLibrary& library)
{
    // Works on its own copy and overwrites the pitch of 10 and the rectangle shape that
    // panelTemplate gave each layer.
    const auto withPitch = [](FixtureTemplate t, uint16_t shape) {
        for (FixtureTemplate::Layer& layer : t.layers) {
            layer.horizontalPixelPitch = 5;
            layer.verticalPixelPitch = 5;
            layer.shape = shape;
        }
        return t;
    };
    library.addShowTemplate(withPitch(panelTemplate(kPlanPanelKey, "Plan Panel", {{24, 8}}),
                                      FixtureTemplate::Shape_RECTANGLE), 280);
    FixtureTemplate modular = withPitch(panelTemplate(kPlanModularKey, "Plan Tiles", {{64, 16}}),
                                        FixtureTemplate::Shape_RECTANGLE);
    // 64 x 16 pixels over 4 x 2 modules leaves 16 x 8 pixels to each module.
    modular.modulesHorizontal = 4;
    modular.modulesVertical = 2;
    library.addShowTemplate(modular, 280);
    FixtureTemplate ring = withPitch(panelTemplate(kPlanFreePixelKey, "Plan Ring", {{1, 1}}),
                                     FixtureTemplate::Shape_FREE_PIXEL);
    // Refers into ring itself, so the layer list must not grow while info is in use, and the
    // pixels must be filled in before ring is added to the library.
    FreePixelInfo& info = ring.layers[0].freePixels;
    info.outlineShape = FreePixelInfo::Outline_CIRCLE;
    info.referencePixel = 0;
    for (PixelSet* set : {&info.oneToOnePixels, &info.realWorldPixels}) {
        set->outline = QSizeF(100, 100);
        // Steps of 9 degrees on a radius of 40: point 0 is at (40, 0) and point 10 at about (0,
        // 40). The last is at 351 degrees, so the start is not repeated, and the circle's width of
        // 80 stays below the outline's 100.
        for (int i = 0; i < 40; ++i) {
            const double angle = i * 6.283185307179586 / 40;
            set->pixels.append(QPointF(40 * std::cos(angle), 40 * std::sin(angle)));
        }
    }
    library.addShowTemplate(ring, 280);
    library.addShowTemplate(withPitch(panelTemplate(kPlanSinglePixelKey, "Plan Dot", {{1, 1}}),
                                      FixtureTemplate::Shape_SINGLE_PIXEL), 280);
    library.addShowTemplate(withPitch(panelTemplate(kPlanFlexibleKey, "Plan Run", {{1, 1}}),
                                      FixtureTemplate::Shape_FLEXIBLE), 280);
}

}  // namespace ShowObjectsTest
