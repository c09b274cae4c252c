/*
 * Builds in memory the stream items that a fixture template has in a given file version, so that
 * tests can compare them with what the program writes or feed them to its reader. A Builder holds
 * the version and the list; the write functions take it by reference, append to it and branch on
 * its version. templateItems runs them in stored order, taking each layer's size, shape and pitch
 * from a LayerArrays, which arraysOf fills, and the rest from the template. Call order is the
 * format itself, as items are replayed one by one.
 */
#pragma once

// Writes the stream items of a fixture template as a program of the given file version
// wrote them, following the stored layout version by version. It is kept apart from
// the program's own writer so that a shared mistake cannot pass unseen.

#include "memory_stream.h"

#include "fixture_library/fixture_template.h"

namespace LegacyStreams {

using TestStreams::Items;

// Each method returns the builder, so a chain reads in stored order. The caller must pair open and
// close by code.
class Builder
{
public:
    explicit Builder(uint16_t version) : v(version) {}

    const uint16_t v;
    Items items;

    // The type code comes from the C++ type of value, so the type is part of the format: a count
    // passed as int would carry code 0 instead of 3 and be refused on reading. That is why callers
    // cast sizes to uint32_t.
    template<typename T>
    Builder &val(const QString &key, const T &value)
    {
        items.append(TestStreams::value(key, value));
        return *this;
    }
    Builder &open(int32_t code, const QString &key = QString())
    {
        items.append(TestStreams::begin(code, key));
        return *this;
    }
    Builder &close(int32_t code)
    {
        items.append(TestStreams::end(code));
        return *this;
    }
    // The count comes first, then the elements keyed by their index. Two columns 64 and 65 become
    // begin 6, size 2, "0" 64, "1" 65, end 6; an empty vector still writes its group with size 0.
    template<typename T>
    Builder &vec(const QString &key, const QVector<T> &values)
    {
        open(6, key).val(QStringLiteral("size"), uint32_t(values.size()));
        for (int i = 0; i < values.size(); ++i)
            val(QString::number(i), values[i]);
        return close(6);
    }
    // The flag tells the reader whether a value follows, so an empty optional takes three items
    // and a filled one four.
    template<typename T>
    Builder &opt(const std::optional<T> &value)
    {
        open(37).val(QString(), value.has_value());
        if (value)
            val(QString(), *value);
        return close(37);
    }
};

struct LayerArrays
{
    // Rows count vertical pixels and columns horizontal ones. The lengths may differ, which a list
    // of layers could not express.
    QVector<uint16_t> rows, columns, shapes;
    QVector<double> horizontalPitch, verticalPitch;
    int freePixelLayerCount = -1; // -1: the number of layers
};

inline LayerArrays arraysOf(const FixtureTemplate &t)
{
    LayerArrays a;
    for (const FixtureTemplate::Layer &layer : t.layers) {
        a.rows.append(layer.verticalPixels);
        a.columns.append(layer.horizontalPixels);
        a.shapes.append(layer.shape);
        a.horizontalPitch.append(layer.horizontalPixelPitch);
        a.verticalPitch.append(layer.verticalPixelPitch);
    }
    return a;
}

// The type decides which block follows the common members: labels for 0, limits for 1, neither for
// other values.
inline void writeFeature(Builder &b, const FixtureFeature &f)
{
    b.val(QStringLiteral("name"), f.name).val(QStringLiteral("type"), uint32_t(f.type));
    b.val(QStringLiteral("unit"), f.unit).val(QStringLiteral("storedInConfig"), f.storedInConfig);
    b.val(QStringLiteral("id"), f.id).val(QStringLiteral("encodeByteCount"), f.encodeByteCount);
    b.val(QStringLiteral("access"), f.access);
    if (f.type == 0) {
        b.val(QStringLiteral("numEnums"), uint32_t(f.enumLabels.size()));
        // The map runs in ascending signed order and the cast keeps the bits, so -1 is written
        // first, as 4294967295.
        for (auto it = f.enumLabels.cbegin(); it != f.enumLabels.cend(); ++it)
            b.val(QStringLiteral("enumVal"), uint32_t(it.key())).val(QStringLiteral("enumLabel"), it.value());
    } else if (f.type == 1) {
        const int64_t values[] = {f.rangeMin, f.rangeMax, f.encodeMin, f.encodeMax};
        const char *keys[] = {"rangeMin", "rangeMax", "encodeMin", "encodeMax"};
        for (int i = 0; i < 4; ++i) {
            // Below 199 the limits are 32-bit items with code 0, so sample values must fit an
            // int32_t; from 199 they are 64-bit ones with code 36.
            if (b.v < 199)
                b.val(QLatin1String(keys[i]), int32_t(values[i]));
            else
                b.val(QLatin1String(keys[i]), values[i]);
        }
    }
    if (b.v >= 200) {
        b.open(16, QStringLiteral("alarmLimits"));
        b.val(QStringLiteral("first"), f.alarmLimits.first).val(QStringLiteral("second"), f.alarmLimits.second);
        b.close(16);
    }
}

// Members with empty keys can be told apart only by place and type code, so each version gate must
// stand exactly where its members do. Version 22 gives four items (feature, none, white,
// intensity), 23 adds the outline as the fourth of five, and 278 makes eight.
inline void writeConfiguration(Builder &b, const ConfigurationOptions &o)
{
    const auto &p = o.testPattern;
    b.val(QString(), p.featureId).val(QString(), p.noneValue).val(QString(), p.whiteValue);
    if (b.v >= 23)
        b.val(QString(), p.outlineValue);
    b.val(QString(), p.intensityFeatureId);
    if (b.v >= 278)
        b.val(QString(), p.redValue).val(QString(), p.greenValue).val(QString(), p.blueValue);
    if (b.v >= 279)
        b.opt(o.identify.featureId);
    if (b.v >= 280) {
        b.open(37).val(QString(), o.identify.values.has_value());
        if (o.identify.values)
            b.open(158).val(QString(), o.identify.values->on).val(QString(), o.identify.values->off).close(158);
        b.close(37);
    } else if (b.v == 279) {
        // Version 279 has two separate optionals, off before on, where 280 has one optional with
        // on before off. With on 1 and off 2 this branch writes 2, then 1.
        b.opt(o.identify.values ? std::optional<uint32_t>(o.identify.values->off) : std::nullopt);
        b.opt(o.identify.values ? std::optional<uint32_t>(o.identify.values->on) : std::nullopt);
    }
}

// The key depends on where the list stands: empty as a member of a mode, "value" inside the map of
// layer channels.
inline void writeChannels(Builder &b, const QVector<DmxChannel> &channels, const QString &key)
{
    b.open(6, key).val(QStringLiteral("size"), uint32_t(channels.size()));
    for (int i = 0; i < channels.size(); ++i)
        b.open(150, QString::number(i)).val(QString(), channels[i].name).val(QString(), channels[i].bitDepth).close(150);
    b.close(6);
}

// The gates here use >, so the number named is the last version without the member: 240 lacks
// gdtfMode and 241 has it.
inline void writeDmxModes(Builder &b, const DmxModes &m)
{
    b.open(152, QStringLiteral("dmxModes"));
    b.open(6).val(QStringLiteral("size"), uint32_t(m.modes.size()));
    for (int i = 0; i < m.modes.size(); ++i) {
        const DmxMode &mode = m.modes[i];
        b.open(151, QString::number(i)).val(QString(), mode.value);
        writeChannels(b, mode.channels, QString());
        if (b.v > 275) {
            b.open(8).val(QStringLiteral("size"), uint32_t(mode.layerChannels.size()));
            for (const auto &[layer, channels] : mode.layerChannels) {
                b.val(QStringLiteral("key"), layer);
                writeChannels(b, channels, QStringLiteral("value"));
            }
            b.close(8);
        }
        if (b.v > 245)
            b.opt(mode.legacyMode).opt(mode.pixelsPerSegment);
        if (b.v > 240)
            b.opt(mode.gdtfMode);
        b.close(151);
    }
    b.close(6);
    b.val(QString(), m.modeFeatureId).val(QString(), m.overrideFeatureId);
    if (b.v > 275)
        b.opt(m.pixelFlipFeatureId);
    if (b.v > 240)
        b.opt(m.gdtfSpec);
    b.close(152);
}

// No group encloses a bank, so the counts alone tell the reader where it ends. A bank with two
// modules takes seven items: type, mode value, dataSize 2 and two pairs.
inline void writeBanks(Builder &b, const FixtureTemplate::ColourCalibration &c)
{
    b.val(QStringLiteral("calibrationBankCount"), uint32_t(c.banks.size()));
    for (const auto &bank : c.banks) {
        b.val(QStringLiteral("type"), bank.type).val(QStringLiteral("calibModeValue"), bank.calibModeValue);
        b.val(QStringLiteral("dataSize"), uint32_t(bank.modules.size()));
        for (const auto &module : bank.modules)
            b.val(QStringLiteral("moduleAddress"), module.moduleAddress).val(QStringLiteral("moduleSize"), module.moduleSize);
    }
}

inline void writePixelSet(Builder &b, const PixelSet &set, const QString &prefix)
{
    b.val(prefix + QStringLiteral("Height"), set.outline.height()).val(prefix + QStringLiteral("Width"), set.outline.width());
    b.val(prefix + QStringLiteral("ArraySize"), uint32_t(set.pixels.size()));
    for (const QPointF &p : set.pixels)
        b.val(prefix + QStringLiteral("PixelX"), p.x()).val(prefix + QStringLiteral("PixelY"), p.y());
}

// The members of a template's group as version v stored them. Layer-level values come
// from the arrays, so that tests can store inconsistent ones.
inline Items templateItems(uint16_t v, const FixtureTemplate &t, const LayerArrays &a)
{
    Builder b(v);
    // value(0) yields a default layer when there are none, and 0 for an empty array below, so a
    // template without layers can still be written.
    const FixtureTemplate::Layer first = t.layers.value(0);
    b.val(QStringLiteral("name"), t.name);
    if (v >= 20) {
        b.val(QStringLiteral("shortName"), t.shortName).val(QStringLiteral("typeId"), t.typeKey.toUInt64());
    } else {
        // The old id packs 16 bits of manufacturer, 8 of series and 8 of product; the fourth part
        // of the key is lost. {1, 10, 3, 2} becomes 0x00010A03.
        const uint32_t id = (uint32_t(t.typeKey.manufacturerId) << 16) | ((t.typeKey.seriesId & 0xFF) << 8)
            | (t.typeKey.productId & 0xFF);
        b.val(QStringLiteral("typeId"), id);
    }
    // From 142 the same keys hold vectors with one entry per layer; before that they hold the
    // plain values of layer 0.
    if (v >= 142)
        b.vec(QStringLiteral("rows"), a.rows).vec(QStringLiteral("columns"), a.columns);
    else
        b.val(QStringLiteral("rows"), a.rows.value(0)).val(QStringLiteral("columns"), a.columns.value(0));
    if (v >= 61)
        b.val(QStringLiteral("category"), t.category);
    if (v >= 142)
        b.vec(QStringLiteral("shape"), a.shapes);
    else if (v >= 62)
        b.val(QStringLiteral("shape"), a.shapes.value(0));
    // The oldest layout ends here, after name, typeId, rows and columns.
    if (v < 20)
        return b.items;
    b.val(QStringLiteral("seriesName"), t.seriesName);
    if (v >= 142) {
        b.vec(QStringLiteral("horizontalPixelPitch"), a.horizontalPitch).vec(QStringLiteral("verticalPixelPitch"), a.verticalPitch);
    } else if (v >= 72) {
        b.val(QStringLiteral("horizontalPixelPitch"), a.horizontalPitch.value(0));
        b.val(QStringLiteral("verticalPixelPitch"), a.verticalPitch.value(0));
    } else {
        // The cast drops the fraction: 7.8125 is stored as 7 and 3.5 as 3.
        b.val(QStringLiteral("horizontalPixelPitch"), uint16_t(a.horizontalPitch.value(0)));
        b.val(QStringLiteral("verticalPixelPitch"), uint16_t(a.verticalPitch.value(0)));
    }
    b.val(QStringLiteral("horizontalPixelOffset"), t.horizontalPixelOffset);
    b.val(QStringLiteral("verticalPixelOffset"), t.verticalPixelOffset);
    b.val(QStringLiteral("maxAmbientTemperature"), t.maxAmbientTemperature);
    if (v >= 81)
        b.val(QStringLiteral("defaultThermalThrottlingStartTemp"), t.defaultThermalThrottlingStartTemp);
    b.val(QStringLiteral("colourDepth"), t.colourDepth);
    b.val(QStringLiteral("numEthernetPorts"), uint32_t(t.ethernetPorts.size()));
    for (uint16_t port : t.ethernetPorts)
        b.val(QStringLiteral("ethernetPort"), port);
    b.val(QStringLiteral("numFeatures"), uint32_t(t.features.size()));
    for (const FixtureFeature &f : t.features) {
        b.open(113, QStringLiteral("feature"));
        writeFeature(b, f);
        b.close(113);
    }
    if (v >= 277)
        b.open(157);
    writeConfiguration(b, t.configurationOptions);
    if (v >= 277)
        b.close(157);
    // From 148 the calibrations are counted by t.layers, so shortened arrays do not shorten them.
    // Versions 60 to 147 store layer 0 alone, and below 84 just its feature id.
    if (v >= 148) {
        for (const FixtureTemplate::Layer &layer : t.layers) {
            b.val(QStringLiteral("colourCalibrationFeatureId"), layer.colourCalibration.featureId);
            writeBanks(b, layer.colourCalibration);
        }
    } else if (v >= 60) {
        b.val(QStringLiteral("colourCalibrationFeatureId"), first.colourCalibration.featureId);
        if (v >= 84)
            writeBanks(b, first.colourCalibration);
    }
    if (v >= 140)
        writeDmxModes(b, t.dmxModes);
    if (v >= 144)
        b.val(QStringLiteral("dmxAddressFeatureId"), t.dmxAddressFeatureId).val(QStringLiteral("dmxUniverseFeatureId"), t.dmxUniverseFeatureId);
    if (v >= 62) {
        b.val(QStringLiteral("flexibleFixturePixelQuantityFeatureId"), t.flexiblePixelQuantityFeatureId);
        b.val(QStringLiteral("flexibleFixturePixelPitchFeatureId"), t.flexiblePixelPitchFeatureId);
    }
    if (v >= 80)
        b.val(QStringLiteral("moduleInfoNHorizontal"), t.modulesHorizontal).val(QStringLiteral("moduleInfoNVertical"), t.modulesVertical);
    if (v >= 146) {
        const int count = a.freePixelLayerCount < 0 ? t.layers.size() : a.freePixelLayerCount;
        b.val(QStringLiteral("layerCount"), uint32_t(count));
        for (int k = 0; k < count; ++k) {
            // A count above the number of layers, as with freePixelLayerCount 3 for two layers, is
            // filled up with default entries.
            const FreePixelInfo info = t.layers.value(k).freePixels;
            b.val(QStringLiteral("freePixelShape"), info.outlineShape);
            writePixelSet(b, info.oneToOnePixels, QStringLiteral("freePixelOneToOne"));
            writePixelSet(b, info.realWorldPixels, QStringLiteral("freePixelRealWorld"));
            if (v >= 162)
                b.val(QStringLiteral("referencePixel"), info.referencePixel);
        }
    }
    if (v >= 245)
        b.val(QStringLiteral("mvrRotationType"), t.mvrRotationType);
    return b.items;
}

inline Items templateItems(uint16_t v, const FixtureTemplate &t)
{
    return templateItems(v, t, arraysOf(t));
}

} // namespace LegacyStreams
