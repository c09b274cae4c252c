/*
 * Combines a fixture template with an optional size choice and answers questions about the result:
 * whether the choice suffices, how many pixels a layer has, how large it is and how it is named.
 * The choice is either a bare pixel count or a width and height; sizeForLayer translates it for
 * one layer, and the pixel and millimetre queries on rectangles build on that. ExactFixtureTypeKey
 * carries the template's key in place of the template, with toKey and resolve leading from one
 * form to the other. Equality and order look at the key and the number of pixels, not at the
 * proportions.
 */
#include "fixture_library/exact_fixture_type.h"

#include "fixture_library/fixture_library.h"
#include "fixture_library/fixture_template.h"

namespace {

// The array exists for its initialisers, which register both types with Qt's meta-type system when
// this file's statics are set up; the ids themselves are not read.
[[maybe_unused]] const int kMetaTypes[] = {
    qRegisterMetaType<ExactFixtureType>("ExactFixtureType"),
    qRegisterMetaType<ExactFixtureTypeKey>("ExactFixtureTypeKey"),
};

std::optional<uint64_t> choicePixelCount(const std::optional<FixtureSizeChoice> &choice)
{
    if (!choice)
        return std::nullopt;
    return pixelCount(*choice);
}

// Choices are the same when their pixel counts are: 10 x 2, 20 x 1 and a bare 20 all match. No
// choice equals only no choice, not a count of 0.
bool sameChoice(const std::optional<FixtureSizeChoice> &a, const std::optional<FixtureSizeChoice> &b)
{
    return choicePixelCount(a) == choicePixelCount(b);
}

// Must compare the same count as sameChoice, so that of two equal choices neither orders before
// the other, as sorted containers require.
bool choiceBefore(const std::optional<FixtureSizeChoice> &a, const std::optional<FixtureSizeChoice> &b)
{
    // No pixel count orders first; std::optional orders an empty value first too.
    return choicePixelCount(a) < choicePixelCount(b);
}

// The pixels a layer is made with at a size for it. A chosen size is taken whole, as placing the
// type from the library makes it and as its millimetres take it, even where only one dimension
// of the layer varies; a bare count gives the varying dimension and the layer's own other one.
QSize madePixelSize(const FixtureTemplate &t, int n, const std::optional<QSize> &size)
{
    const std::optional<VariableSizeInfo> variable = t.layerVariableSize(n);
    // A bare count arrives from sizeForLayer with one side 0, say 12 x 0, so it fails the test for
    // two positive sides and goes to the template.
    if (size && size->width() > 0 && size->height() > 0 && variable && variable->isVariable())
        return *size;
    return t.layerPixelSize(n, size);
}

} // namespace

uint64_t pixelCount(const FixtureSizeChoice &choice)
{
    if (const auto *count = std::get_if<uint64_t>(&choice))
        return *count;
    const QSize &size = std::get<QSize>(choice);
    // A default QSize is -1 x -1; cast to unsigned, its sides would become huge numbers.
    if (size.width() < 0 || size.height() < 0)
        return 0;
    return uint64_t(size.width()) * uint64_t(size.height());
}

bool ExactFixtureType::operator==(const ExactFixtureType &o) const
{
    // Templates are compared by key, not by address, so separate template objects with the same
    // key count as one type. A missing template compares as the default key.
    return templateKey() == o.templateKey() && sameChoice(sizeChoice, o.sizeChoice);
}

bool ExactFixtureType::operator<(const ExactFixtureType &o) const
{
    const FixtureTypeKey a = templateKey();
    const FixtureTypeKey b = o.templateKey();
    if (a != b)
        return a < b;
    return choiceBefore(sizeChoice, o.sizeChoice);
}

ExactFixtureTypeKey ExactFixtureType::toKey() const
{
    // Without a template the size choice is dropped too.
    if (!fixtureTemplate)
        return {};
    return {fixtureTemplate->typeKey, sizeChoice};
}

FixtureTypeKey ExactFixtureType::templateKey() const
{
    return fixtureTemplate ? fixtureTemplate->typeKey : FixtureTypeKey{};
}

// Only a width and height qualify; a bare count gives empty, and gdtfSpec then asks the template
// as if no size had been chosen.
std::optional<QSize> ExactFixtureType::customSize() const
{
    if (sizeChoice) {
        if (const auto *size = std::get_if<QSize>(&*sizeChoice))
            return *size;
    }
    return std::nullopt;
}

std::optional<QString> ExactFixtureType::gdtfSpec() const
{
    if (!fixtureTemplate)
        return std::nullopt;
    return fixtureTemplate->gdtfSpecForSize(customSize());
}

// Judges by the first layer alone. Later layers are not looked at, and the sizes themselves are
// not checked, only whether a choice of the right kind is there.
bool ExactFixtureType::isValid() const
{
    if (!fixtureTemplate || fixtureTemplate->layers.isEmpty())
        return false;
    const FixtureTemplate::Layer &layer = fixtureTemplate->layers.first();
    switch (layer.shape) {
    case FixtureTemplate::Shape_RECTANGLE: {
        // A feature id of 255 marks a dimension that does not vary.
        const bool widthVariable = layer.variableSize.widthDetails.featureId != 255;
        const bool heightVariable = layer.variableSize.heightDetails.featureId != 255;
        if (!widthVariable && !heightVariable)
            return true;
        // With both dimensions varying, a bare count cannot say how the pixels split into rows and
        // columns, so a width and height are required. With one varying, either kind of choice
        // will do.
        if (widthVariable && heightVariable)
            return customSize().has_value();
        return sizeChoice.has_value();
    }
    case FixtureTemplate::Shape_FLEXIBLE:
        return sizeChoice && std::holds_alternative<uint64_t>(*sizeChoice);
    case FixtureTemplate::Shape_SINGLE_PIXEL:
    case FixtureTemplate::Shape_FREE_PIXEL:
        return true;
    default:
        return false;
    }
}

// A chosen width and height go to any layer unchanged. A bare count goes into the dimension that
// varies in layer n, the other being 0: 30 becomes 30 x 0 or 0 x 30. If both vary, the width takes
// it.
std::optional<QSize> ExactFixtureType::sizeForLayer(int n) const
{
    if (!sizeChoice)
        return std::nullopt;
    if (const auto *size = std::get_if<QSize>(&*sizeChoice))
        return *size;
    const auto variable = fixtureTemplate ? fixtureTemplate->layerVariableSize(n) : std::nullopt;
    if (!variable || !variable->isVariable())
        return std::nullopt;
    const int count = int(int32_t(std::get<uint64_t>(*sizeChoice)));
    return variable->widthDetails.featureId != 255 ? QSize(count, 0) : QSize(0, count);
}

int ExactFixtureType::layerCount() const
{
    return fixtureTemplate ? fixtureTemplate->numLayers() : 0;
}

// Does not ask isValid, so a flexible layer without a choice counts 0 here, as does an index out
// of range. layerPixelCounts makes that check for the whole type.
uint64_t ExactFixtureType::layerPixelCount(int n) const
{
    if (!fixtureTemplate || n < 0 || n >= fixtureTemplate->numLayers())
        return 0;
    switch (fixtureTemplate->layerShape(n)) {
    case FixtureTemplate::Shape_RECTANGLE: {
        const QSize size = madePixelSize(*fixtureTemplate, n, sizeForLayer(n));
        if (size.width() < 0 || size.height() < 0)
            return 0;
        return uint64_t(size.width()) * uint64_t(size.height());
    }
    case FixtureTemplate::Shape_FLEXIBLE:
        return choicePixelCount(sizeChoice).value_or(0);
    case FixtureTemplate::Shape_SINGLE_PIXEL:
        return 1;
    case FixtureTemplate::Shape_FREE_PIXEL:
        return uint64_t(fixtureTemplate->layerPixels(n).size());
    default:
        return 0;
    }
}

QVector<uint64_t> ExactFixtureType::layerPixelCounts() const
{
    QVector<uint64_t> counts;
    // An incomplete type gives an empty list, which callers can tell from a list of zero counts.
    if (!isValid())
        return counts;
    for (int n = 0; n < layerCount(); ++n)
        counts.append(layerPixelCount(n));
    return counts;
}

std::optional<QSize> ExactFixtureType::layerPixelSize(int n) const
{
    if (!isValid() || n < 0 || n >= layerCount())
        return std::nullopt;
    const uint16_t shape = fixtureTemplate->layerShape(n);
    // Flexible and free-pixel layers have no grid of rows and columns to report.
    if (shape != FixtureTemplate::Shape_RECTANGLE && shape != FixtureTemplate::Shape_SINGLE_PIXEL)
        return std::nullopt;
    return madePixelSize(*fixtureTemplate, n, sizeForLayer(n));
}

QSizeF ExactFixtureType::layerPhysicalSize(int n) const
{
    if (!isValid())
        return QSizeF(-1, -1);
    return fixtureTemplate->layerPhysicalSize(n, sizeForLayer(n));
}

QSizeF ExactFixtureType::maximumPhysicalSize() const
{
    if (!isValid())
        return QSizeF(-1, -1);
    // The size is worked out for layer 0 and stands for the whole fixture, as in isValid.
    return fixtureTemplate->maximumPhysicalSize(sizeForLayer(0));
}

// An invalid type answers the origin, which is also a possible real result; check isValid first
// where the difference matters. layerOffset does the same.
QPointF ExactFixtureType::layerReferencePoint(int n) const
{
    if (!isValid())
        return QPointF(0, 0);
    return fixtureTemplate->layerReferencePoint(n, sizeForLayer(n));
}

QPointF ExactFixtureType::layerOffset(int n) const
{
    if (!isValid())
        return QPointF(0, 0);
    return fixtureTemplate->layerOffset(n, sizeForLayer(n));
}

QString ExactFixtureType::text() const
{
    if (!fixtureTemplate)
        return QString();
    const uint16_t shape = fixtureTemplate->layerShape(0);
    if (sizeChoice && isValid() && fixtureTemplate->numLayers() > 0
        && (shape == FixtureTemplate::Shape_RECTANGLE || shape == FixtureTemplate::Shape_SINGLE_PIXEL)) {
        // Taken from madePixelSize so that the text agrees with layerPixelCount: a bare 12 on a
        // layer of variable width and own height 8 reads "12x8".
        const QSize size = madePixelSize(*fixtureTemplate, 0, sizeForLayer(0));
        return QStringLiteral("%1 %2x%3").arg(fixtureTemplate->name).arg(size.width()).arg(size.height());
    }
    return fixtureTemplate->name;
}

bool ExactFixtureTypeKey::operator==(const ExactFixtureTypeKey &o) const
{
    return key == o.key && sameChoice(sizeChoice, o.sizeChoice);
}

bool ExactFixtureTypeKey::operator<(const ExactFixtureTypeKey &o) const
{
    if (key != o.key)
        return key < o.key;
    return choiceBefore(sizeChoice, o.sizeChoice);
}

ExactFixtureType ExactFixtureTypeKey::resolve(const FixtureLibrary &library) const
{
    // An unknown key gives a default object, from which the key and size can no longer be
    // recovered, so keep the key if the library may gain the type later. For a key that is found
    // the size choice is passed on unchecked; isValid tells whether it suits the template.
    const FixtureTemplate *found = library.findTemplate(key);
    if (!found)
        return {};
    return {found, sizeChoice};
}
