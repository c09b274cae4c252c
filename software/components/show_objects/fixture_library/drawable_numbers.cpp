/*
 * Decides whether the numbers of a device type or a placed object lie in the range that can be
 * drawn, and words the refusal when they do not. The small predicates hold the limits, and
 * unusableTemplateReason applies them to a whole template, stopping at the first value that fails.
 * The range sentences are separate functions so that template messages and other callers share the
 * same wording.
 */
#include "fixture_library/drawable_numbers.h"

#include "fixture_library/fixture_template.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Six significant digits keep ordinary values short (2.5) while an absurd one switches to exponent
// form (1e+12) and does not flood the message.
QString millimetres(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

bool isUsableCoordinate(double millimetres)
{
    return std::fabs(millimetres) <= kMaximumCoordinate;
}

bool isUsableLayerPitch(double millimetres)
{
    return millimetres >= 0.0 && millimetres <= kMaximumLayerPitch;
}

bool isUsableOutlineSide(double millimetres)
{
    // Infinity of either sign passes as the mark of an outline left out; NaN fails both tests.
    return std::fabs(millimetres) <= kMaximumCoordinate || std::isinf(millimetres);
}

bool isUsableModuleCount(uint32_t horizontal, uint32_t vertical)
{
    // The single limits are needed beside the product: 0 x 100 multiplies to 0 but is still
    // refused. 4 x 5 = 20 just passes, 3 x 7 = 21 does not.
    return horizontal <= kMaximumModulesPerPanel && vertical <= kMaximumModulesPerPanel
        && uint64_t(horizontal) * uint64_t(vertical) <= kMaximumModulesPerPanel;
}

QString moduleCountRangeText()
{
    return QCoreApplication::translate("DrawableNumbers", "a panel holds at most %1 modules")
        .arg(kMaximumModulesPerPanel);
}

QString coordinateRangeText()
{
    // Fixed notation without decimals writes the limit as 1000000000; the default format would
    // give 1e+09.
    return QCoreApplication::translate("DrawableNumbers", "positions must lie between %1 mm and %2 mm")
        .arg(-kMaximumCoordinate, 0, 'f', 0)
        .arg(kMaximumCoordinate, 0, 'f', 0);
}

// Goes from the module count to the layers in order, and within a layer from pitches to outlines
// to pixels, so a type with several problems reports only the first. An empty string means usable,
// so each refusal must return some text.
QString unusableTemplateReason(const FixtureTemplate &t)
{
    // Name and numbers go into a single arg call, which fills the places in one pass; a "%2"
    // inside a type name is therefore left as it is.
    if (!isUsableModuleCount(t.modulesHorizontal, t.modulesVertical))
        return QCoreApplication::translate("DrawableNumbers",
                                           "The device type %1 has %2 x %3 modules per panel, which cannot be "
                                           "used: %4.")
            .arg(t.name, QString::number(t.modulesHorizontal), QString::number(t.modulesVertical),
                 moduleCountRangeText());
    for (int n = 0; n < t.layers.size(); ++n) {
        const FixtureTemplate::Layer &layer = t.layers[n];
        for (const double pitch : {layer.horizontalPixelPitch, layer.verticalPixelPitch}) {
            if (!isUsableLayerPitch(pitch))
                return QCoreApplication::translate("DrawableNumbers",
                                                   "The device type %1 has a pixel pitch (%2 mm) that cannot be "
                                                   "used: it must lie between 0 mm and %3 mm.")
                    .arg(t.name, millimetres(pitch), QString::number(kMaximumLayerPitch, 'f', 0));
        }
        // Both pixel sets are tested whatever the layer's shape, so a bad value in the set not
        // currently in use also refuses the type.
        for (const PixelSet *set : {&layer.freePixels.realWorldPixels, &layer.freePixels.oneToOnePixels}) {
            if (!isUsableOutlineSide(set->outline.width()) || !isUsableOutlineSide(set->outline.height()))
                return QCoreApplication::translate("DrawableNumbers",
                                                   "The device type %1 has a pixel outline of %2 x %3 mm, which "
                                                   "cannot be used: %4.")
                    .arg(t.name, millimetres(set->outline.width()), millimetres(set->outline.height()),
                         coordinateRangeText());
            for (const QPointF &pixel : set->pixels) {
                if (!isUsableCoordinate(pixel.x()) || !isUsableCoordinate(pixel.y()))
                    return QCoreApplication::translate("DrawableNumbers",
                                                       "The device type %1 has a pixel at (%2 mm, %3 mm), which "
                                                       "cannot be used: %4.")
                        .arg(t.name, millimetres(pixel.x()), millimetres(pixel.y()), coordinateRangeText());
            }
        }
    }
    return QString();
}
