#pragma once

#include "fixture_library/configuration_options.h"
#include "fixture_library/dmx_modes.h"
#include "fixture_library/fixture_feature.h"
#include "fixture_library/fixture_type_key.h"

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <cstdint>
#include <optional>

// Pixel positions of a free-pixel layer, in millimetres.
struct PixelSet
{
    QSizeF outline{0.0, 0.0};
    bool showNumber = true;
    QVector<QPointF> pixels;

    bool operator==(const PixelSet &o) const
    {
        return outline == o.outline && showNumber == o.showNumber && pixels == o.pixels;
    }
};

struct FreePixelInfo
{
    enum OutlineShape : uint16_t { Outline_NONE = 0, Outline_CIRCLE = 1, Outline_RECTANGLE = 2 };

    uint16_t outlineShape = Outline_NONE;
    PixelSet oneToOnePixels;
    PixelSet realWorldPixels;
    uint16_t referencePixel = 0xFFFF;

    bool operator==(const FreePixelInfo &o) const
    {
        return outlineShape == o.outlineShape && oneToOnePixels == o.oneToOnePixels
            && realWorldPixels == o.realWorldPixels && referencePixel == o.referencePixel;
    }
};

// Which layer dimensions a user may change, within a range or from a list.
struct VariableSizeInfo
{
    struct Details
    {
        uint8_t featureId = 255;
        uint8_t minimum = 0;
        uint8_t maximum = 0;
        uint8_t step = 0;

        bool hasRange() const { return minimum != 0 && maximum != 0 && step != 0; }
        bool operator==(const Details &o) const
        {
            return featureId == o.featureId && minimum == o.minimum && maximum == o.maximum
                && step == o.step;
        }
    };
    struct StandardSize
    {
        QSize size;
        std::optional<QString> gdtfSpec;
        bool operator==(const StandardSize &o) const { return size == o.size && gdtfSpec == o.gdtfSpec; }
    };

    Details widthDetails;
    Details heightDetails;
    QVector<StandardSize> standardSizes;

    bool isVariable() const;
    QSize defaultSize() const;
    QSize minimumSize() const;
    bool hasWidthRange() const { return widthDetails.hasRange(); }
    std::optional<QString> gdtfSpecForSize(const QSize &size) const;

    bool operator==(const VariableSizeInfo &o) const
    {
        return widthDetails == o.widthDetails && heightDetails == o.heightDetails
            && standardSizes == o.standardSizes;
    }
};

class FixtureTemplate
{
public:
    enum Category : uint8_t {
        Category_FIXTURE = 0,
        Category_BRIDGE = 1,
        Category_SUB_FIXTURE = 2,
    };
    enum Shape : uint16_t {
        Shape_RECTANGLE = 0,
        Shape_FLEXIBLE = 1,
        Shape_SINGLE_PIXEL = 2,
        Shape_FREE_PIXEL = 3,
        Shape_NONE = 5,
    };

    // One calibration bank of a layer: the flash region of every LED module.
    struct CalibrationBank
    {
        enum Type : uint8_t {
            Type_FACTORY_CALIBRATED = 0,
            Type_UNCALIBRATED = 1,
            Type_FIELD_ADJUSTED = 2,
            Type_RAM = 3,
            Type_NONE = 255,
        };
        struct Module
        {
            uint32_t moduleAddress = 0;
            uint32_t moduleSize = 0;
            bool operator==(const Module &o) const
            {
                return moduleAddress == o.moduleAddress && moduleSize == o.moduleSize;
            }
        };

        uint8_t type = Type_NONE;
        uint16_t calibModeValue = 0xFFFF;
        QVector<Module> modules;

        bool operator==(const CalibrationBank &o) const
        {
            return type == o.type && calibModeValue == o.calibModeValue && modules == o.modules;
        }
    };

    struct ColourCalibration
    {
        uint8_t featureId = 255;
        QVector<CalibrationBank> banks;
        bool operator==(const ColourCalibration &o) const
        {
            return featureId == o.featureId && banks == o.banks;
        }
    };

    struct Layer
    {
        QString name;
        uint16_t verticalPixels = 0;
        uint16_t horizontalPixels = 0;
        double horizontalPixelPitch = 0.0;
        double verticalPixelPitch = 0.0;
        uint16_t shape = Shape_NONE;
        FreePixelInfo freePixels;
        VariableSizeInfo variableSize;
        ColourCalibration colourCalibration;

        bool operator==(const Layer &o) const;
    };

    QString name;
    QString shortName;
    QString seriesName;
    FixtureTypeKey typeKey;
    uint8_t category = Category_FIXTURE;
    QVector<Layer> layers;
    bool oneToOne = false;
    uint16_t horizontalPixelOffset = 0;
    uint16_t verticalPixelOffset = 0;
    uint8_t maxAmbientTemperature = 0;
    int8_t defaultThermalThrottlingStartTemp = 0;
    uint8_t colourDepth = 16;
    QVector<uint16_t> ethernetPorts;
    QVector<FixtureFeature> features;
    ConfigurationOptions configurationOptions;
    uint8_t flexiblePixelQuantityFeatureId = 255;
    uint8_t flexiblePixelPitchFeatureId = 255;
    DmxModes dmxModes;
    uint8_t dmxAddressFeatureId = 255;
    uint8_t dmxUniverseFeatureId = 255;
    uint32_t modulesHorizontal = 1;
    uint32_t modulesVertical = 1;
    uint8_t mvrRotationType = 0;
    bool fromShow = false;

    // Template level.
    int numLayers() const { return layers.size(); }
    // In 64 bits: two 32-bit counts from an unchecked type must not wrap into a small product.
    uint64_t modulesPerPanel() const { return uint64_t(modulesHorizontal) * modulesVertical; }
    uint8_t getCategory() const { return category; }
    const FixtureFeature &feature(uint8_t id) const;
    const FixtureFeature &dmxModeFeature() const;
    QString dmxModeName(uint8_t modeValue) const;
    std::optional<DmxMode> dmxMode(uint8_t modeValue) const;
    std::optional<DmxMode> dmxModeByName(const QString &name) const;
    bool hasDmxModes() const;
    bool supportsBuiltInPixelModes() const;
    const QVector<FixtureFeature> &flaggedFeatures() const;
    std::optional<QString> gdtfSpecForSize(const std::optional<QSize> &size) const;
    double minimumPixelPitch() const;
    uint32_t segmentCount(uint32_t pixelsPerSegment, const std::optional<QSize> &size = std::nullopt) const;
    // Device-type checksum over identity, names, layer sizes and the feature count.
    QString checksum() const;

    // Per layer; an index past the last layer answers fixed defaults.
    uint16_t layerShape(int n) const;
    uint16_t layerHorizontalPixels(int n) const;
    uint16_t layerVerticalPixels(int n) const;
    double layerHorizontalPixelPitch(int n) const;
    double layerVerticalPixelPitch(int n) const;
    std::optional<VariableSizeInfo> layerVariableSize(int n) const;
    std::optional<ColourCalibration> layerColourCalibration(int n) const;
    const FreePixelInfo &layerFreePixelInfo(int n) const;
    const PixelSet &layerPixelSet(int n) const;
    const QVector<QPointF> &layerPixels(int n) const;
    QSize layerPixelSize(int n, const std::optional<QSize> &choice) const;
    QSizeF layerPhysicalSize(int n, const std::optional<QSize> &choice) const;
    QSizeF physicalSizeForPixels(int n, const QSize &pixels) const;
    QSizeF maximumPhysicalSize(const std::optional<QSize> &choice) const;
    QPointF layerReferencePoint(int n, const std::optional<QSize> &choice) const;
    QPointF layerOffset(int n, const std::optional<QSize> &choice) const;
    // How far layer n's stored offset lies from the corner where the fixture is placed, in a
    // show of the given pixel pitch, so that every layer of the fixture covers its one outline:
    // the plan draws a layer half the show's pitch on from its offset, and the layer's outline
    // starts half the layer's own pitch before its first pixel (a free-pixel layer's, half its
    // size before its centre). Every path that places a fixture's layers uses it; (0, 0) past
    // the last layer or for pitches that are no numbers.
    QPointF layerPlacementShift(int n, double showPitch) const;
    // Where layer n's offset lies from layer `reference`'s when the layers cover one outline,
    // the fixture turned by `rotation` degrees (the plan's sense: clockwise, y down).
    QPointF layerPlacementFrom(int reference, int n, double showPitch, int rotation) const;

    // Equality of everything a reader fills (not the two library flags or the cache).
    bool sameContent(const FixtureTemplate &o) const;

private:
    const Layer *layer(int n) const { return n >= 0 && n < layers.size() ? &layers[n] : nullptr; }

    mutable QVector<FixtureFeature> m_flaggedFeatures;
    mutable bool m_flaggedFeaturesBuilt = false;
};
