/*
 * Answers questions about a fixture type: its features and DMX modes, and the pixels, pitch, size
 * and placement of its layers. Lookups that miss return neutral values or shared empty objects
 * instead of failing, so callers can pass an unknown id or layer index. Physical sizes are built
 * from pixel counts and pitch, and offsets and placement shifts are built from those sizes in
 * turn. The oneToOne flag swaps the pitch, and the pixel set of free-pixel layers, underneath
 * these calculations, so results change when it is switched.
 */
#include "fixture_library/fixture_template.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Replaces a layer's own pitch on both axes while oneToOne is set. The stored pitches stay
// untouched, so clearing the flag brings them back.
constexpr double kOneToOnePitch = 8.0;

// Shared objects like this one let the lookups return a reference even on a miss. A default
// feature has the invalid id and no byte count, so callers can detect the miss with isValid().
const FixtureFeature &emptyFeature()
{
    static const FixtureFeature feature;
    return feature;
}

const FreePixelInfo &defaultFreePixelInfo()
{
    static const FreePixelInfo info;
    return info;
}

const PixelSet &emptyPixelSet()
{
    static const PixelSet set;
    return set;
}

} // namespace

bool VariableSizeInfo::isVariable() const
{
    // A size can vary only if a feature controls at least one dimension; 255 is
    // FixtureFeature::INVALID_ID. Standard sizes or a range must then offer something to choose.
    if (widthDetails.featureId == 255 && heightDetails.featureId == 255)
        return false;
    return !standardSizes.isEmpty() || widthDetails.hasRange() || heightDetails.hasRange();
}

QSize VariableSizeInfo::defaultSize() const
{
    // The order of standardSizes matters: the first entry is the default.
    if (!standardSizes.isEmpty())
        return standardSizes.first().size;
    return minimumSize();
}

QSize VariableSizeInfo::minimumSize() const
{
    return QSize(widthDetails.minimum, heightDetails.minimum);
}

std::optional<QString> VariableSizeInfo::gdtfSpecForSize(const QSize &size) const
{
    // Both dimensions must match exactly; a size between two standard ones has no spec of its own.
    for (const StandardSize &standard : standardSizes) {
        if (standard.size == size)
            return standard.gdtfSpec;
    }
    return std::nullopt;
}

// FixtureTemplate::sameContent relies on this through its layer lists, so a field left out here
// would make differing templates compare as equal.
bool FixtureTemplate::Layer::operator==(const Layer &o) const
{
    return name == o.name && verticalPixels == o.verticalPixels
        && horizontalPixels == o.horizontalPixels && horizontalPixelPitch == o.horizontalPixelPitch
        && verticalPixelPitch == o.verticalPixelPitch && shape == o.shape
        && freePixels == o.freePixels && variableSize == o.variableSize
        && colourCalibration == o.colourCalibration;
}

const FixtureFeature &FixtureTemplate::feature(uint8_t id) const
{
    // Checked first because a feature whose id was never set also carries INVALID_ID and would
    // otherwise match. Among features sharing an id, the first wins.
    if (id == FixtureFeature::INVALID_ID)
        return emptyFeature();
    for (const FixtureFeature &candidate : features) {
        if (candidate.id == id)
            return candidate;
    }
    return emptyFeature();
}

const FixtureFeature &FixtureTemplate::dmxModeFeature() const
{
    return feature(dmxModes.modeFeatureId);
}

QString FixtureTemplate::dmxModeName(uint8_t modeValue) const
{
    const FixtureFeature &modeFeature = dmxModeFeature();
    if (!modeFeature.isValid())
        return QString();
    // The label comes from the mode feature's enum, not from the list of modes, so a mode may have
    // a label without an entry there and the reverse. An unknown value gives an empty string.
    return modeFeature.enumLabels.value(modeValue);
}

std::optional<DmxMode> FixtureTemplate::dmxMode(uint8_t modeValue) const
{
    for (const DmxMode &mode : dmxModes.modes) {
        if (mode.value == modeValue)
            return mode;
    }
    return std::nullopt;
}

std::optional<DmxMode> FixtureTemplate::dmxModeByName(const QString &modeName) const
{
    for (const DmxMode &mode : dmxModes.modes) {
        // Modes without a gdtfMode are skipped; upper and lower case count as the same.
        if (mode.gdtfMode && mode.gdtfMode->compare(modeName, Qt::CaseInsensitive) == 0)
            return mode;
    }
    return std::nullopt;
}

bool FixtureTemplate::hasDmxModes() const
{
    return std::any_of(dmxModes.modes.begin(), dmxModes.modes.end(),
                       [](const DmxMode &mode) { return mode.hasChannels(); });
}

bool FixtureTemplate::supportsBuiltInPixelModes() const
{
    // Modes may be listed as long as none has channels.
    return !hasDmxModes() && layers.size() == 1;
}

const QVector<FixtureFeature> &FixtureTemplate::flaggedFeatures() const
{
    // A separate flag is needed because an empty list is a valid result. The first call writes to
    // the object despite the const, which is why FixtureLibrary makes that call while loading,
    // before other threads read the template. Features changed after that are not picked up.
    if (!m_flaggedFeaturesBuilt) {
        for (const FixtureFeature &candidate : features) {
            if (candidate.flags & FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW)
                m_flaggedFeatures.append(candidate);
        }
        m_flaggedFeaturesBuilt = true;
    }
    return m_flaggedFeatures;
}

std::optional<QString> FixtureTemplate::gdtfSpecForSize(const std::optional<QSize> &size) const
{
    // Without a size the spec of the whole type applies; with one, only the first layer's standard
    // sizes are searched.
    if (!size)
        return dmxModes.gdtfSpec;
    if (layers.isEmpty())
        return std::nullopt;
    return layers.first().variableSize.gdtfSpecForSize(*size);
}

double FixtureTemplate::minimumPixelPitch() const
{
    // Stays infinite when there are no layers, so callers must expect that. The layers' own
    // pitches are read here, regardless of oneToOne.
    double smallest = std::numeric_limits<double>::infinity();
    for (const Layer &l : layers)
        smallest = std::min({smallest, l.horizontalPixelPitch, l.verticalPixelPitch});
    return smallest;
}

uint32_t FixtureTemplate::segmentCount(uint32_t pixelsPerSegment, const std::optional<QSize> &size) const
{
    if (pixelsPerSegment == 0)
        return 0;
    const QSize pixels = size ? *size : QSize(layerHorizontalPixels(0), layerVerticalPixels(0));
    // A partly filled segment counts as a whole one: 100 x 50 pixels at 170 per segment is 29.4,
    // so 30. Multiplying as floats avoids integer overflow.
    const float count = std::ceil(float(pixels.width()) * float(pixels.height()) / float(pixelsPerSegment));
    return count > 0.0f ? uint32_t(count) : 0;
}

uint16_t FixtureTemplate::layerShape(int n) const
{
    const Layer *l = layer(n);
    return l ? l->shape : uint16_t(Shape_NONE);
}

uint16_t FixtureTemplate::layerHorizontalPixels(int n) const
{
    const Layer *l = layer(n);
    return l ? l->horizontalPixels : 0;
}

uint16_t FixtureTemplate::layerVerticalPixels(int n) const
{
    const Layer *l = layer(n);
    return l ? l->verticalPixels : 0;
}

double FixtureTemplate::layerHorizontalPixelPitch(int n) const
{
    // Tested before the layer is looked up, so in this mode even an unknown layer index gets the
    // fixed pitch instead of 0.
    if (oneToOne)
        return kOneToOnePitch;
    const Layer *l = layer(n);
    return l ? l->horizontalPixelPitch : 0.0;
}

double FixtureTemplate::layerVerticalPixelPitch(int n) const
{
    if (oneToOne)
        return kOneToOnePitch;
    const Layer *l = layer(n);
    return l ? l->verticalPixelPitch : 0.0;
}

std::optional<VariableSizeInfo> FixtureTemplate::layerVariableSize(int n) const
{
    const Layer *l = layer(n);
    if (!l)
        return std::nullopt;
    return l->variableSize;
}

std::optional<FixtureTemplate::ColourCalibration> FixtureTemplate::layerColourCalibration(int n) const
{
    const Layer *l = layer(n);
    if (!l)
        return std::nullopt;
    return l->colourCalibration;
}

const FreePixelInfo &FixtureTemplate::layerFreePixelInfo(int n) const
{
    const Layer *l = layer(n);
    return l ? l->freePixels : defaultFreePixelInfo();
}

const PixelSet &FixtureTemplate::layerPixelSet(int n) const
{
    const Layer *l = layer(n);
    if (!l)
        return emptyPixelSet();
    // Free-pixel layers keep separate positions and outlines for the two modes, since a fixed
    // pitch cannot be applied to freely placed pixels.
    return oneToOne ? l->freePixels.oneToOnePixels : l->freePixels.realWorldPixels;
}

const QVector<QPointF> &FixtureTemplate::layerPixels(int n) const
{
    return layerPixelSet(n).pixels;
}

QSize FixtureTemplate::layerPixelSize(int n, const std::optional<QSize> &choice) const
{
    const Layer *l = layer(n);
    if (!l)
        return QSize(-1, -1);
    const VariableSizeInfo &variable = l->variableSize;
    if (choice && variable.isVariable()) {
        // Only a dimension controlled by a feature follows the choice. A 16 x 64 layer with
        // variable width and a choice of 32 x 10 becomes 32 x 64.
        return QSize(variable.widthDetails.featureId != 255 ? choice->width() : l->horizontalPixels,
                     variable.heightDetails.featureId != 255 ? choice->height() : l->verticalPixels);
    }
    return QSize(l->horizontalPixels, l->verticalPixels);
}

QSizeF FixtureTemplate::layerPhysicalSize(int n, const std::optional<QSize> &choice) const
{
    const Layer *l = layer(n);
    if (!l)
        return QSizeF(-1, -1);
    // Free pixels have no grid to multiply out, so their size is the outline of the active pixel
    // set and the choice has no effect.
    if (l->shape == Shape_FREE_PIXEL)
        return layerPixelSet(n).outline;
    const QSize pixels = (choice && l->variableSize.isVariable())
        ? *choice
        : QSize(l->horizontalPixels, l->verticalPixels);
    return physicalSizeForPixels(n, pixels);
}

QSizeF FixtureTemplate::physicalSizeForPixels(int n, const QSize &pixels) const
{
    return QSizeF(pixels.width() * layerHorizontalPixelPitch(n),
                  pixels.height() * layerVerticalPixelPitch(n));
}

QSizeF FixtureTemplate::maximumPhysicalSize(const std::optional<QSize> &choice) const
{
    if (layers.size() == 1)
        return layerPhysicalSize(0, choice);
    // Width and height are taken independently, so the result may match no single layer: 200 x 50
    // and 100 x 80 give 200 x 80. Without layers it is 0 x 0.
    float width = 0.0f;
    float height = 0.0f;
    for (int n = 0; n < layers.size(); ++n) {
        const QSizeF size = layerPhysicalSize(n, choice);
        width = std::max(width, float(size.width()));
        height = std::max(height, float(size.height()));
    }
    return QSizeF(width, height);
}

QPointF FixtureTemplate::layerReferencePoint(int n, const std::optional<QSize> &choice) const
{
    const Layer *l = layer(n);
    // Free-pixel layers go first because they refer to half their outline in either mode. Grid
    // layers use half a pixel instead: a pitch of 10 gives (-5, -5).
    if (l && l->shape == Shape_FREE_PIXEL) {
        const QSizeF size = layerPhysicalSize(n, choice);
        return QPointF(-size.width() / 2, -size.height() / 2);
    }
    if (oneToOne)
        return QPointF(-kOneToOnePitch / 2, -kOneToOnePitch / 2);
    if (!l)
        return QPointF(0, 0);
    return QPointF(-l->horizontalPixelPitch / 2, -l->verticalPixelPitch / 2);
}

QPointF FixtureTemplate::layerOffset(int n, const std::optional<QSize> &choice) const
{
    const Layer *l = layer(n);
    if (l && l->shape == Shape_FREE_PIXEL)
        return QPointF(0, 0);
    const QSizeF size = layerPhysicalSize(n, choice);
    double p = 0.0;
    double q = 0.0;
    if (oneToOne) {
        p = q = kOneToOnePitch;
    } else if (l) {
        p = l->horizontalPixelPitch;
        q = l->verticalPixelPitch;
    }
    // This is the centre of the first pixel as seen from the middle of the layer. Four pixels at
    // pitch 10 are 40 wide, so the first centre lies at -20 + 5 = -15.
    return QPointF(-size.width() / 2 + p / 2, -size.height() / 2 + q / 2);
}

QPointF FixtureTemplate::layerPlacementShift(int n, double showPitch) const
{
    const Layer *l = layer(n);
    if (!l)
        return QPointF(0, 0);
    QPointF shift;
    if (l->shape == Shape_FREE_PIXEL) {
        const QSizeF size = layerPhysicalSize(n, std::nullopt);
        shift = QPointF(size.width() / 2, size.height() / 2);
    } else {
        // Half the difference between the layer's pitch and the show's: 10 against 8 shifts by 1.
        // A free-pixel layer shifts by half its outline instead, the exact opposite of its
        // reference point.
        shift = QPointF((layerHorizontalPixelPitch(n) - showPitch) / 2, (layerVerticalPixelPitch(n) - showPitch) / 2);
    }
    // A pitch or outline that is infinite or not a number must not reach the placement, so the
    // whole shift is dropped even if one axis is usable.
    return std::isfinite(shift.x()) && std::isfinite(shift.y()) ? shift : QPointF(0, 0);
}

QPointF FixtureTemplate::layerPlacementFrom(int reference, int n, double showPitch, int rotation) const
{
    // Only the difference between the two layers' shifts is turned, so a layer placed from itself
    // does not move. The remainder of a negative angle is negative in C++, hence the added 360
    // below: -90 becomes 270 and reaches its exact case.
    const QPointF d = layerPlacementShift(n, showPitch) - layerPlacementShift(reference, showPitch);
    // Quarter turns exactly, as the plan's transforms take them.
    const int degrees = ((rotation % 360) + 360) % 360;
    double c = 0, s = 0;
    switch (degrees) {
    case 0: c = 1; break;
    case 90: s = 1; break;
    case 180: c = -1; break;
    case 270: s = -1; break;
    default: {
        const double a = degrees * 0.017453292519943295;
        c = std::cos(a);
        s = std::sin(a);
    }
    }
    // At 90 degrees a difference of (2, 1) becomes (-1, 2).
    return QPointF(d.x() * c - d.y() * s, d.x() * s + d.y() * c);
}

// Compares what describes the type itself. The fromShow and oneToOne flags and the lazily built
// texts and lists are left out, so a show's copy can equal the library's template. A newly added
// field has to be listed here to count.
bool FixtureTemplate::sameContent(const FixtureTemplate &o) const
{
    // Features are compared field by field and in order, so the same features in another sequence
    // count as different.
    auto sameFeatures = [](const QVector<FixtureFeature> &a, const QVector<FixtureFeature> &b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i) {
            const FixtureFeature &x = a[i];
            const FixtureFeature &y = b[i];
            if (x.name != y.name || x.type != y.type || x.unit != y.unit
                || x.storedInConfig != y.storedInConfig || x.id != y.id
                || x.encodeByteCount != y.encodeByteCount || x.access != y.access
                || x.rangeMin != y.rangeMin || x.rangeMax != y.rangeMax
                || x.encodeMin != y.encodeMin || x.encodeMax != y.encodeMax
                || x.enumLabels != y.enumLabels || x.enumValues != y.enumValues
                || x.alarmLimits != y.alarmLimits || x.flags != y.flags)
                return false;
        }
        return true;
    };
    return name == o.name && shortName == o.shortName && seriesName == o.seriesName
        && typeKey == o.typeKey && category == o.category && layers == o.layers
        && horizontalPixelOffset == o.horizontalPixelOffset
        && verticalPixelOffset == o.verticalPixelOffset
        && maxAmbientTemperature == o.maxAmbientTemperature
        && defaultThermalThrottlingStartTemp == o.defaultThermalThrottlingStartTemp
        && colourDepth == o.colourDepth && ethernetPorts == o.ethernetPorts
        && sameFeatures(features, o.features) && configurationOptions == o.configurationOptions
        && flexiblePixelQuantityFeatureId == o.flexiblePixelQuantityFeatureId
        && flexiblePixelPitchFeatureId == o.flexiblePixelPitchFeatureId
        && dmxModes == o.dmxModes && dmxAddressFeatureId == o.dmxAddressFeatureId
        && dmxUniverseFeatureId == o.dmxUniverseFeatureId
        && modulesHorizontal == o.modulesHorizontal && modulesVertical == o.modulesVertical
        && mvrRotationType == o.mvrRotationType;
}
