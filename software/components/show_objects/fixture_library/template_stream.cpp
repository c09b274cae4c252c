/*
 * Stores fixture templates and the records nested in them in an archive stream and reads them
 * back. Values go by position: a reader takes them in the order its writer puts them, and a
 * version test guards each value that older streams lack, so that the target keeps what it held
 * before. The template reader first builds the layer list from the pixel counts, and shapes,
 * pitches, calibration and free pixels are then filled into those layers. A value added to a
 * writer therefore needs a read at the same place in the matching reader, behind a test for the
 * version that introduced it.
 */
#include "fixture_library/template_stream.h"

#include "fixture_library/fixture_template.h"

#include "pylon_core/archive/in_stream.h"
#include "pylon_core/archive/out_stream.h"
#include "pylon_core/archive/stream_containers.h"
#include "pylon_core/log/debug_print.h"

#include <stdexcept>

using Archive::InStream;
using Archive::OutStream;
namespace Code = Archive::TypeCode;

namespace {

// The key for values stored without a name. Many values in a row share it, so only their order
// tells them apart, and reader and writer must keep the same order.
const QString kNoKey;

// Each call needs an endGroup with the same code, and a group opened inside another must be closed
// first.
void beginGroup(OutStream &out, int32_t code, const QString &key)
{
    out.beginTag(code, key, true);
}

// Checks the stream status after closing, so that a failed write inside the group is noticed here
// and not only at the end of the whole template.
void endGroup(OutStream &out, int32_t code)
{
    out.endTag(code);
    out.checkStatus();
}

// The reading counterpart. Readers open a group with beginTag directly but close it here, so the
// status is checked once per group and not after each value.
void endGroup(InStream &in, int32_t code)
{
    in.endTag(code);
    in.checkStatus();
}

// Value-initialises the result, so a number starts at 0 and a bool at false before the stream
// fills it in. The type argument decides how the value is read and must match the type that was
// written, for example uint32_t for a count.
template<typename T>
T readValue(InStream &in, const QString &key)
{
    T value{};
    in.read(value, key);
    return value;
}

// A count read from the file, checked against what the input can still hold.
uint32_t readCount(InStream &in, const QString &key)
{
    const auto count = readValue<uint32_t>(in, key);
    // The check comes before the count is returned, because callers size their containers by it at
    // once: a damaged count has to be caught before it leads to a huge allocation.
    Archive::checkCount(in, count);
    return count;
}

// Stores a presence flag and then the value only if there is one. An empty optional is a group
// holding just false, so the reader must look at the flag before it reads on.
template<typename T>
void writeOptional(OutStream &out, const std::optional<T> &value, const QString &key)
{
    beginGroup(out, Code::Optional, key);
    out.write(value.has_value(), kNoKey);
    if (value)
        out.write(*value, kNoKey);
    endGroup(out, Code::Optional);
}

// Returns an empty optional when the stored flag is false. Callers assign the result, so an
// optional stored as empty also clears a value the target held before.
template<typename T>
std::optional<T> readOptional(InStream &in, const QString &key)
{
    std::optional<T> value;
    in.beginTag(Code::Optional, key);
    if (readValue<bool>(in, kNoKey))
        value = readValue<T>(in, kNoKey);
    endGroup(in, Code::Optional);
    return value;
}

// Stores the element count and then the elements, each under its index as key: two values give
// "size" = 2, then "0" and "1". An empty vector stores just the size 0.
template<typename T>
void writeValueVector(OutStream &out, const QVector<T> &values, const QString &key)
{
    beginGroup(out, Code::Vector, key);
    out.write(uint32_t(values.size()), QStringLiteral("size"));
    for (int i = 0; i < values.size(); ++i)
        out.write(values[i], QString::number(i));
    endGroup(out, Code::Vector);
}

// Reads what writeValueVector stored. T must be the element type used for writing: rows, columns
// and shapes are uint16_t, pixel pitches are double.
template<typename T>
QVector<T> readValueVector(InStream &in, const QString &key)
{
    in.beginTag(Code::Vector, key);
    const uint32_t size = readCount(in, QStringLiteral("size"));
    QVector<T> values(static_cast<int>(size));
    for (uint32_t i = 0; i < size; ++i)
        in.read(values[int(i)], QString::number(i));
    endGroup(in, Code::Vector);
    return values;
}

// --- DMX modes -------------------------------------------------------------------

void writeChannels(OutStream &out, const QVector<DmxChannel> &channels, const QString &key)
{
    // The same layout as writeValueVector, except that each element is a record and so gets a
    // group of its own inside the vector's group.
    beginGroup(out, Code::Vector, key);
    out.write(uint32_t(channels.size()), QStringLiteral("size"));
    for (int i = 0; i < channels.size(); ++i) {
        beginGroup(out, TemplateTypeCode::DmxChannel, QString::number(i));
        out.write(channels[i].name, kNoKey);
        out.write(channels[i].bitDepth, kNoKey);
        endGroup(out, TemplateTypeCode::DmxChannel);
    }
    endGroup(out, Code::Vector);
}

// Reads back the layout of writeChannels. The vector is built at its full size first and its
// elements are then filled in place.
QVector<DmxChannel> readChannels(InStream &in, const QString &key)
{
    in.beginTag(Code::Vector, key);
    const uint32_t size = readCount(in, QStringLiteral("size"));
    QVector<DmxChannel> channels(static_cast<int>(size));
    for (uint32_t i = 0; i < size; ++i) {
        in.beginTag(TemplateTypeCode::DmxChannel, QString::number(i));
        in.read(channels[int(i)].name, kNoKey);
        in.read(channels[int(i)].bitDepth, kNoKey);
        endGroup(in, TemplateTypeCode::DmxChannel);
    }
    endGroup(in, Code::Vector);
    return channels;
}

// Writes the members only; the caller opens and closes the DmxMode group around them. The channels
// of the mode itself come first, then a map from layer number to that layer's channels, then three
// optionals.
void writeDmxMode(OutStream &out, const DmxMode &mode)
{
    out.write(mode.value, kNoKey);
    writeChannels(out, mode.channels, kNoKey);
    beginGroup(out, Code::Map, kNoKey);
    out.write(uint32_t(mode.layerChannels.size()), QStringLiteral("size"));
    for (const auto &[layer, channels] : mode.layerChannels) {
        out.write(layer, QStringLiteral("key"));
        writeChannels(out, channels, QStringLiteral("value"));
    }
    endGroup(out, Code::Map);
    writeOptional(out, mode.legacyMode, kNoKey);
    writeOptional(out, mode.pixelsPerSegment, kNoKey);
    writeOptional(out, mode.gdtfMode, kNoKey);
}

// The optionals were added at different versions, so a stream may hold only some of them. Version
// 243, for example, has the value, the channels and gdtfMode, but neither the layer map nor the
// two optionals before gdtfMode.
void readDmxMode(InStream &in, DmxMode &mode)
{
    const uint16_t version = in.getVersion();
    in.read(mode.value, kNoKey);
    mode.channels = readChannels(in, kNoKey);
    if (version > 275) {
        in.beginTag(Code::Map, kNoKey);
        const uint32_t size = readCount(in, QStringLiteral("size"));
        // Drops entries the target already had, so that the map ends up with the stored layers
        // alone. If a layer number occurs twice in the stream, the later channels replace the
        // earlier ones.
        mode.layerChannels.clear();
        for (uint32_t i = 0; i < size; ++i) {
            const auto layer = readValue<uint8_t>(in, QStringLiteral("key"));
            mode.layerChannels[layer] = readChannels(in, QStringLiteral("value"));
        }
        endGroup(in, Code::Map);
    }
    if (version > 245) {
        mode.legacyMode = readOptional<uint8_t>(in, kNoKey);
        mode.pixelsPerSegment = readOptional<uint16_t>(in, kNoKey);
    }
    // Tested on its own and last, since gdtfMode is older than the values stored in front of it:
    // the tests follow the order in the stream, not the order of the versions.
    if (version > 240)
        mode.gdtfMode = readOptional<QString>(in, kNoKey);
}

// --- template helpers ------------------------------------------------------------

void writeCalibration(OutStream &out, const FixtureTemplate::ColourCalibration &calibration)
{
    out.write(calibration.featureId, QStringLiteral("colourCalibrationFeatureId"));
    out.write(uint32_t(calibration.banks.size()), QStringLiteral("calibrationBankCount"));
    for (const FixtureTemplate::CalibrationBank &bank : calibration.banks) {
        out.write(bank.type, QStringLiteral("type"));
        out.write(bank.calibModeValue, QStringLiteral("calibModeValue"));
        // Despite its key, "dataSize" is the number of modules in the bank, not a size in bytes.
        // Each module then adds an address and a size.
        out.write(uint32_t(bank.modules.size()), QStringLiteral("dataSize"));
        for (const auto &module : bank.modules) {
            out.write(module.moduleAddress, QStringLiteral("moduleAddress"));
            out.write(module.moduleSize, QStringLiteral("moduleSize"));
        }
    }
}

// Starts after the feature id, which the caller reads itself, because streams from version 60 to
// 83 hold the id without any banks. Banks and modules are resized to the stored counts, so entries
// left from earlier use do not survive beyond them.
void readCalibrationBanks(InStream &in, FixtureTemplate::ColourCalibration &calibration)
{
    const uint32_t bankCount = readCount(in, QStringLiteral("calibrationBankCount"));
    calibration.banks.resize(int(bankCount));
    for (FixtureTemplate::CalibrationBank &bank : calibration.banks) {
        in.read(bank.type, QStringLiteral("type"));
        in.read(bank.calibModeValue, QStringLiteral("calibModeValue"));
        const uint32_t moduleCount = readCount(in, QStringLiteral("dataSize"));
        bank.modules.resize(int(moduleCount));
        for (auto &module : bank.modules) {
            in.read(module.moduleAddress, QStringLiteral("moduleAddress"));
            in.read(module.moduleSize, QStringLiteral("moduleSize"));
        }
    }
}

// The prefix keeps the two pixel sets of a layer apart: "freePixelOneToOne" yields keys such as
// "freePixelOneToOneHeight". All pixels of a set share the same two keys, so their order in the
// stream is the order in the vector.
void writePixelSet(OutStream &out, const PixelSet &set, const QString &prefix)
{
    out.write(set.outline.height(), prefix + QStringLiteral("Height"));
    out.write(set.outline.width(), prefix + QStringLiteral("Width"));
    out.write(uint32_t(set.pixels.size()), prefix + QStringLiteral("ArraySize"));
    for (const QPointF &pixel : set.pixels) {
        out.write(pixel.x(), prefix + QStringLiteral("PixelX"));
        out.write(pixel.y(), prefix + QStringLiteral("PixelY"));
    }
}

void readPixelSet(InStream &in, PixelSet &set, const QString &prefix)
{
    // Height is stored before width, while QSizeF takes the width first. Both are read into named
    // values so that the stream order stays visible and the two are not swapped.
    const auto height = readValue<double>(in, prefix + QStringLiteral("Height"));
    const auto width = readValue<double>(in, prefix + QStringLiteral("Width"));
    set.outline = QSizeF(width, height);
    const uint32_t count = readCount(in, prefix + QStringLiteral("ArraySize"));
    set.pixels.resize(int(count));
    for (QPointF &pixel : set.pixels) {
        pixel.setX(readValue<double>(in, prefix + QStringLiteral("PixelX")));
        pixel.setY(readValue<double>(in, prefix + QStringLiteral("PixelY")));
    }
}

// Writes no group around the members, because streams before version 277 hold them bare inside the
// template. The caller adds the group where the format has one.
void writeConfigurationMembers(const ConfigurationOptions &options, OutStream &out)
{
    const ConfigurationOptions::TestPattern &pattern = options.testPattern;
    out.write(pattern.featureId, kNoKey);
    out.write(pattern.noneValue, kNoKey);
    out.write(pattern.whiteValue, kNoKey);
    out.write(pattern.outlineValue, kNoKey);
    out.write(pattern.intensityFeatureId, kNoKey);
    out.write(pattern.redValue, kNoKey);
    out.write(pattern.greenValue, kNoKey);
    out.write(pattern.blueValue, kNoKey);
    writeOptional(out, options.identify.featureId, kNoKey);
    // Written out by hand and not through writeOptional, because the value is a record that needs
    // its own group inside the optional's group.
    beginGroup(out, Code::Optional, kNoKey);
    out.write(options.identify.values.has_value(), kNoKey);
    if (options.identify.values) {
        beginGroup(out, TemplateTypeCode::OnOffValues, kNoKey);
        out.write(options.identify.values->on, kNoKey);
        out.write(options.identify.values->off, kNoKey);
        endGroup(out, TemplateTypeCode::OnOffValues);
    }
    endGroup(out, Code::Optional);
}

// Members from different versions are interleaved: outlineValue sits between two older values, so
// its test has to stay at that place. A stream older than 23 goes straight from whiteValue to
// intensityFeatureId.
void readConfigurationMembers(ConfigurationOptions &options, InStream &in)
{
    const uint16_t version = in.getVersion();
    ConfigurationOptions::TestPattern &pattern = options.testPattern;
    in.read(pattern.featureId, kNoKey);
    in.read(pattern.noneValue, kNoKey);
    in.read(pattern.whiteValue, kNoKey);
    if (version >= 23)
        in.read(pattern.outlineValue, kNoKey);
    in.read(pattern.intensityFeatureId, kNoKey);
    if (version >= 278) {
        in.read(pattern.redValue, kNoKey);
        in.read(pattern.greenValue, kNoKey);
        in.read(pattern.blueValue, kNoKey);
    }
    if (version >= 279)
        options.identify.featureId = readOptional<uint8_t>(in, kNoKey);
    // From version 280 on, the on and off values form one record that is present or absent as a
    // whole. An absent record resets the target, whereas streams before 279 leave it untouched.
    if (version >= 280) {
        in.beginTag(Code::Optional, kNoKey);
        if (readValue<bool>(in, kNoKey)) {
            ConfigurationOptions::OnOffValues values;
            in.beginTag(TemplateTypeCode::OnOffValues, kNoKey);
            in.read(values.on, kNoKey);
            in.read(values.off, kNoKey);
            endGroup(in, TemplateTypeCode::OnOffValues);
            options.identify.values = values;
        } else {
            options.identify.values.reset();
        }
        endGroup(in, Code::Optional);
    } else if (version == 279) {
        // This version kept the two values as separate optionals, off first.
        const auto off = readOptional<uint32_t>(in, kNoKey);
        const auto on = readOptional<uint32_t>(in, kNoKey);
        // Either value may be missing. With off = 5 alone the result is on = 0, off = 5; if on = 9
        // is stored as well, the next step changes only on, which gives on = 9, off = 5.
        if (off)
            options.identify.values = ConfigurationOptions::OnOffValues{0, *off};
        if (on) {
            // With no off value stored there is no record yet to hold the on value, so a default
            // one is created before it is assigned.
            if (!options.identify.values)
                options.identify.values = ConfigurationOptions::OnOffValues{};
            options.identify.values->on = *on;
        }
    }
}

} // namespace

// --- features --------------------------------------------------------------------

void writeFixtureFeature(const FixtureFeature &feature, OutStream &out)
{
    // The upper bound is the one readFixtureFeature enforces by throwing: a feature stored with a
    // higher type would make the whole show unreadable.
    PYLON_TRAP(feature.type < FixtureFeature::Type_DISCRETE
               || feature.type > FixtureFeature::Type_SUBNET_MASK);
    out.write(feature.name, QStringLiteral("name"));
    out.write(uint32_t(feature.type), QStringLiteral("type"));
    out.write(feature.unit, QStringLiteral("unit"));
    out.write(feature.storedInConfig, QStringLiteral("storedInConfig"));
    out.write(feature.id, QStringLiteral("id"));
    out.write(feature.encodeByteCount, QStringLiteral("encodeByteCount"));
    out.write(feature.access, QStringLiteral("access"));
    // Only discrete and range features carry extra values. The reader chooses the same branch from
    // the type it has just read, so the type must be stored ahead of them.
    if (feature.type == FixtureFeature::Type_DISCRETE) {
        out.write(uint32_t(feature.enumLabels.size()), QStringLiteral("numEnums"));
        for (auto it = feature.enumLabels.cbegin(); it != feature.enumLabels.cend(); ++it) {
            // The cast keeps the bit pattern, and the reader casts back to int32_t, so a negative
            // key survives: -1 is stored as 4294967295 and read as -1.
            out.write(uint32_t(it.key()), QStringLiteral("enumVal"));
            out.write(it.value(), QStringLiteral("enumLabel"));
        }
    } else if (feature.type == FixtureFeature::Type_RANGE) {
        out.write(feature.rangeMin, QStringLiteral("rangeMin"));
        out.write(feature.rangeMax, QStringLiteral("rangeMax"));
        out.write(feature.encodeMin, QStringLiteral("encodeMin"));
        out.write(feature.encodeMax, QStringLiteral("encodeMax"));
    }
    beginGroup(out, Code::Pair, QStringLiteral("alarmLimits"));
    out.write(feature.alarmLimits.first, QStringLiteral("first"));
    out.write(feature.alarmLimits.second, QStringLiteral("second"));
    endGroup(out, Code::Pair);
}

void readFixtureFeature(FixtureFeature &feature, InStream &in)
{
    const uint16_t version = in.getVersion();
    in.read(feature.name, QStringLiteral("name"));
    // Read as unsigned, so a single comparison with the highest type also refuses a negative one,
    // which shows up here as a very large number.
    const auto type = readValue<uint32_t>(in, QStringLiteral("type"));
    // A correct writer never stores another type; such a show is refused, not guessed at.
    if (type > uint32_t(FixtureFeature::Type_SUBNET_MASK))
        throw std::runtime_error("Invalid fixture feature type");
    feature.type = int32_t(type);
    in.read(feature.unit, QStringLiteral("unit"));
    in.read(feature.storedInConfig, QStringLiteral("storedInConfig"));
    in.read(feature.id, QStringLiteral("id"));
    in.read(feature.encodeByteCount, QStringLiteral("encodeByteCount"));
    in.read(feature.access, QStringLiteral("access"));
    if (feature.type == FixtureFeature::Type_DISCRETE) {
        // Both maps are emptied first because they are rebuilt together from one stored list. The
        // writer stores only enumLabels; enumValues is its reverse. If two values share a label,
        // both stay in enumLabels, but enumValues leads to the one read last.
        feature.enumLabels.clear();
        feature.enumValues.clear();
        const uint32_t count = readCount(in, QStringLiteral("numEnums"));
        for (uint32_t i = 0; i < count; ++i) {
            const auto value = int32_t(readValue<uint32_t>(in, QStringLiteral("enumVal")));
            const auto label = readValue<QString>(in, QStringLiteral("enumLabel"));
            feature.enumLabels[value] = label;
            feature.enumValues[label] = value;
        }
    } else if (feature.type == FixtureFeature::Type_RANGE) {
        // The order of the targets is the order in the stream, and each entry in keys belongs to
        // the target at the same index. Versions before 199 stored the limits as 32-bit numbers,
        // which are widened here with their sign kept.
        int64_t *const targets[] = {&feature.rangeMin, &feature.rangeMax, &feature.encodeMin,
                                    &feature.encodeMax};
        const char *const keys[] = {"rangeMin", "rangeMax", "encodeMin", "encodeMax"};
        for (int i = 0; i < 4; ++i) {
            const QString key = QLatin1String(keys[i]);
            *targets[i] = version < 199 ? int64_t(readValue<int32_t>(in, key)) : readValue<int64_t>(in, key);
        }
    }
    // Stored for every feature type, after the type's own values. Older streams end the feature
    // here, and the limits keep their defaults.
    if (version >= 200) {
        in.beginTag(Code::Pair, QStringLiteral("alarmLimits"));
        in.read(feature.alarmLimits.first, QStringLiteral("first"));
        in.read(feature.alarmLimits.second, QStringLiteral("second"));
        endGroup(in, Code::Pair);
    }
}

// --- configuration options and DMX modes -------------------------------------------

void writeConfigurationOptions(const ConfigurationOptions &options, OutStream &out)
{
    // Adds no group: a caller that wants the ConfigurationOptions group must open and close it
    // around this call, as the template writer does around the shared members.
    writeConfigurationMembers(options, out);
}

void readConfigurationOptions(ConfigurationOptions &options, InStream &in)
{
    // Expects the stream to stand at the first member, with any surrounding group already opened
    // by the caller.
    readConfigurationMembers(options, in);
}

// Writes the members of the DmxModes record; the caller supplies the group around them. Each mode
// gets its own group with its index as key.
void writeDmxModes(const DmxModes &modes, OutStream &out)
{
    beginGroup(out, Code::Vector, kNoKey);
    out.write(uint32_t(modes.modes.size()), QStringLiteral("size"));
    for (int i = 0; i < modes.modes.size(); ++i) {
        beginGroup(out, TemplateTypeCode::DmxMode, QString::number(i));
        writeDmxMode(out, modes.modes[i]);
        endGroup(out, TemplateTypeCode::DmxMode);
    }
    endGroup(out, Code::Vector);
    out.write(modes.modeFeatureId, kNoKey);
    out.write(modes.overrideFeatureId, kNoKey);
    writeOptional(out, modes.pixelFlipFeatureId, kNoKey);
    writeOptional(out, modes.gdtfSpec, kNoKey);
}

void readDmxModes(DmxModes &modes, InStream &in)
{
    const uint16_t version = in.getVersion();
    in.beginTag(Code::Vector, kNoKey);
    const uint32_t size = readCount(in, QStringLiteral("size"));
    // Modes that are already in the vector are reused and not reset, so a value missing from an
    // older stream keeps what that element held. A freshly constructed target gives the defaults.
    modes.modes.resize(int(size));
    for (uint32_t i = 0; i < size; ++i) {
        in.beginTag(TemplateTypeCode::DmxMode, QString::number(i));
        readDmxMode(in, modes.modes[int(i)]);
        endGroup(in, TemplateTypeCode::DmxMode);
    }
    endGroup(in, Code::Vector);
    in.read(modes.modeFeatureId, kNoKey);
    in.read(modes.overrideFeatureId, kNoKey);
    // The two optionals arrived in reverse order of their place in the stream: versions 241 to 275
    // hold gdtfSpec alone, directly after overrideFeatureId.
    if (version > 275)
        modes.pixelFlipFeatureId = readOptional<uint8_t>(in, kNoKey);
    if (version > 240)
        modes.gdtfSpec = readOptional<QString>(in, kNoKey);
}

void writeFixtureTypeKey(const FixtureTypeKey &key, OutStream &out)
{
    out.write(key.toUInt64(), kNoKey);
}

// --- the template ------------------------------------------------------------------

void writeFixtureTemplate(const FixtureTemplate &t, OutStream &out)
{
    // The format keeps layer data as parallel vectors with one element per layer. Layers of 32 x
    // 64 and 16 x 32 (rows x columns) give rows {32, 16} and columns {64, 32}. All five vectors
    // have the same length, which the reader relies on to rebuild the layers.
    QVector<uint16_t> rows, columns, shapes;
    QVector<double> horizontalPitches, verticalPitches;
    for (const FixtureTemplate::Layer &layer : t.layers) {
        rows.append(layer.verticalPixels);
        columns.append(layer.horizontalPixels);
        shapes.append(layer.shape);
        horizontalPitches.append(layer.horizontalPixelPitch);
        verticalPitches.append(layer.verticalPixelPitch);
    }
    out.write(t.name, QStringLiteral("name"));
    out.write(t.shortName, QStringLiteral("shortName"));
    out.write(t.typeKey.toUInt64(), QStringLiteral("typeId"));
    writeValueVector(out, rows, QStringLiteral("rows"));
    writeValueVector(out, columns, QStringLiteral("columns"));
    out.write(t.category, QStringLiteral("category"));
    writeValueVector(out, shapes, QStringLiteral("shape"));
    out.write(t.seriesName, QStringLiteral("seriesName"));
    writeValueVector(out, horizontalPitches, QStringLiteral("horizontalPixelPitch"));
    writeValueVector(out, verticalPitches, QStringLiteral("verticalPixelPitch"));
    out.write(t.horizontalPixelOffset, QStringLiteral("horizontalPixelOffset"));
    out.write(t.verticalPixelOffset, QStringLiteral("verticalPixelOffset"));
    out.write(t.maxAmbientTemperature, QStringLiteral("maxAmbientTemperature"));
    out.write(t.defaultThermalThrottlingStartTemp, QStringLiteral("defaultThermalThrottlingStartTemp"));
    out.write(t.colourDepth, QStringLiteral("colourDepth"));
    out.write(uint32_t(t.ethernetPorts.size()), QStringLiteral("numEthernetPorts"));
    for (uint16_t port : t.ethernetPorts)
        out.write(port, QStringLiteral("ethernetPort"));
    out.write(uint32_t(t.features.size()), QStringLiteral("numFeatures"));
    for (const FixtureFeature &feature : t.features) {
        beginGroup(out, TemplateTypeCode::FixtureFeature, QStringLiteral("feature"));
        writeFixtureFeature(feature, out);
        endGroup(out, TemplateTypeCode::FixtureFeature);
    }
    beginGroup(out, TemplateTypeCode::ConfigurationOptions, kNoKey);
    writeConfigurationMembers(t.configurationOptions, out);
    endGroup(out, TemplateTypeCode::ConfigurationOptions);
    // No count is stored in front of the calibrations. The reader takes the number of layers from
    // the rows and columns, so these must come earlier in the stream.
    for (const FixtureTemplate::Layer &layer : t.layers)
        writeCalibration(out, layer.colourCalibration);
    beginGroup(out, TemplateTypeCode::DmxModes, QStringLiteral("dmxModes"));
    writeDmxModes(t.dmxModes, out);
    endGroup(out, TemplateTypeCode::DmxModes);
    out.write(t.dmxAddressFeatureId, QStringLiteral("dmxAddressFeatureId"));
    out.write(t.dmxUniverseFeatureId, QStringLiteral("dmxUniverseFeatureId"));
    out.write(t.flexiblePixelQuantityFeatureId, QStringLiteral("flexibleFixturePixelQuantityFeatureId"));
    out.write(t.flexiblePixelPitchFeatureId, QStringLiteral("flexibleFixturePixelPitchFeatureId"));
    out.write(t.modulesHorizontal, QStringLiteral("moduleInfoNHorizontal"));
    out.write(t.modulesVertical, QStringLiteral("moduleInfoNVertical"));
    // The free pixels do carry their own layer count, which lets the reader step over them even
    // when it does not match the layers it has built.
    out.write(uint32_t(t.layers.size()), QStringLiteral("layerCount"));
    for (const FixtureTemplate::Layer &layer : t.layers) {
        out.write(layer.freePixels.outlineShape, QStringLiteral("freePixelShape"));
        writePixelSet(out, layer.freePixels.oneToOnePixels, QStringLiteral("freePixelOneToOne"));
        writePixelSet(out, layer.freePixels.realWorldPixels, QStringLiteral("freePixelRealWorld"));
        out.write(layer.freePixels.referencePixel, QStringLiteral("referencePixel"));
    }
    out.write(t.mvrRotationType, QStringLiteral("mvrRotationType"));
}

// Reads the stream of any version from front to back. Every value that is present must be
// consumed, even one that is then dropped, since the next read begins where the last one stopped.
void readFixtureTemplate(FixtureTemplate &t, InStream &in)
{
    const uint16_t v = in.getVersion();
    in.read(t.name, QStringLiteral("name"));
    if (v >= 20) {
        in.read(t.shortName, QStringLiteral("shortName"));
        t.typeKey = FixtureTypeKey::fromUInt64(readValue<uint64_t>(in, QStringLiteral("typeId")));
    } else {
        // Before version 20 the key was 32 bits wide: the upper 16 bits are the first part, the
        // next two bytes the second and third, and the fourth part did not exist and becomes 0.
        // 0x00010203 gives {1, 2, 3, 0}.
        const auto id = readValue<uint32_t>(in, QStringLiteral("typeId"));
        t.typeKey = FixtureTypeKey{uint16_t(id >> 16), uint16_t((id >> 8) & 0xFF), uint16_t(id & 0xFF), 0};
    }

    t.layers.clear();
    if (v >= 142) {
        const auto rows = readValueVector<uint16_t>(in, QStringLiteral("rows"));
        const auto columns = readValueVector<uint16_t>(in, QStringLiteral("columns"));
        // Equal lengths set the number of layers, which can be 0 if both vectors are empty; later
        // code therefore checks for an empty list before it uses the first layer.
        const int count = rows.size() == columns.size() ? rows.size() : 1;
        t.layers.resize(count);
        // Vectors of different lengths describe one layer; a missing count stays 0.
        for (int i = 0; i < count; ++i) {
            t.layers[i].verticalPixels = rows.value(i);
            t.layers[i].horizontalPixels = columns.value(i);
        }
    } else {
        t.layers.resize(1);
        in.read(t.layers[0].verticalPixels, QStringLiteral("rows"));
        in.read(t.layers[0].horizontalPixels, QStringLiteral("columns"));
    }

    if (v >= 61)
        in.read(t.category, QStringLiteral("category"));
    // A stored shape of NONE is turned into a rectangle, in all versions that store a shape, so
    // that a layer read from a stream does not end up with NONE from it.
    auto storedShape = [](uint16_t shape) {
        return shape == FixtureTemplate::Shape_NONE ? uint16_t(FixtureTemplate::Shape_RECTANGLE) : shape;
    };
    if (v >= 142) {
        const auto shapes = readValueVector<uint16_t>(in, QStringLiteral("shape"));
        // The vector has been read by now, so skipping it leaves the stream in place. With fewer
        // shapes than layers none is applied and the layers keep their default; surplus shapes are
        // ignored.
        if (!t.layers.isEmpty() && shapes.size() >= t.layers.size()) {
            for (int i = 0; i < t.layers.size(); ++i)
                t.layers[i].shape = storedShape(shapes[i]);
        }
    } else if (v >= 62) {
        t.layers[0].shape = storedShape(readValue<uint16_t>(in, QStringLiteral("shape")));
    } else {
        t.layers[0].shape = FixtureTemplate::Shape_RECTANGLE;
    }
    // Streams before version 20 end after the pixel counts, as category and shape came later
    // still. Reading on would run past the template's data.
    if (v < 20)
        return;

    in.read(t.seriesName, QStringLiteral("seriesName"));
    if (v >= 142) {
        const auto horizontal = readValueVector<double>(in, QStringLiteral("horizontalPixelPitch"));
        const auto vertical = readValueVector<double>(in, QStringLiteral("verticalPixelPitch"));
        // Pitches are applied only in pairs and only if every layer gets one. Otherwise all layers
        // keep their default pitch, and none is left with just one of the two values.
        if (!t.layers.isEmpty() && horizontal.size() == vertical.size()
            && horizontal.size() >= t.layers.size()) {
            for (int i = 0; i < t.layers.size(); ++i) {
                t.layers[i].horizontalPixelPitch = horizontal[i];
                t.layers[i].verticalPixelPitch = vertical[i];
            }
        }
    } else if (v >= 72) {
        in.read(t.layers[0].horizontalPixelPitch, QStringLiteral("horizontalPixelPitch"));
        in.read(t.layers[0].verticalPixelPitch, QStringLiteral("verticalPixelPitch"));
    } else {
        // Before version 72 the pitches were whole numbers of 16 bits. They must be read in that
        // type and are converted to double on assignment.
        t.layers[0].horizontalPixelPitch = readValue<uint16_t>(in, QStringLiteral("horizontalPixelPitch"));
        t.layers[0].verticalPixelPitch = readValue<uint16_t>(in, QStringLiteral("verticalPixelPitch"));
    }

    in.read(t.horizontalPixelOffset, QStringLiteral("horizontalPixelOffset"));
    in.read(t.verticalPixelOffset, QStringLiteral("verticalPixelOffset"));
    in.read(t.maxAmbientTemperature, QStringLiteral("maxAmbientTemperature"));
    if (v >= 81)
        in.read(t.defaultThermalThrottlingStartTemp, QStringLiteral("defaultThermalThrottlingStartTemp"));
    in.read(t.colourDepth, QStringLiteral("colourDepth"));
    const uint32_t portCount = readCount(in, QStringLiteral("numEthernetPorts"));
    t.ethernetPorts.resize(int(portCount));
    for (uint16_t &port : t.ethernetPorts)
        in.read(port, QStringLiteral("ethernetPort"));
    const uint32_t featureCount = readCount(in, QStringLiteral("numFeatures"));
    t.features.resize(int(featureCount));
    for (FixtureFeature &feature : t.features) {
        in.beginTag(TemplateTypeCode::FixtureFeature, QStringLiteral("feature"));
        readFixtureFeature(feature, in);
        endGroup(in, TemplateTypeCode::FixtureFeature);
    }

    // The group around the options exists only from version 277 on, while the members inside are
    // the same. Opening it on an older stream would look for a tag that is not there.
    if (v >= 277) {
        in.beginTag(TemplateTypeCode::ConfigurationOptions, kNoKey);
        readConfigurationMembers(t.configurationOptions, in);
        endGroup(in, TemplateTypeCode::ConfigurationOptions);
    } else {
        readConfigurationMembers(t.configurationOptions, in);
    }

    if (v >= 148) {
        // Relies on the layer list built above, as the stream holds one calibration per layer
        // without a count.
        for (FixtureTemplate::Layer &layer : t.layers) {
            in.read(layer.colourCalibration.featureId, QStringLiteral("colourCalibrationFeatureId"));
            readCalibrationBanks(in, layer.colourCalibration);
        }
    } else if (v >= 60) {
        // Older files hold one layer's calibration; without a layer it is read and dropped.
        FixtureTemplate::ColourCalibration calibration;
        in.read(calibration.featureId, QStringLiteral("colourCalibrationFeatureId"));
        // Versions 60 to 83 stored only the feature id, so the banks stay empty for them.
        if (v >= 84)
            readCalibrationBanks(in, calibration);
        if (!t.layers.isEmpty())
            t.layers[0].colourCalibration = calibration;
    }

    if (v >= 140) {
        in.beginTag(TemplateTypeCode::DmxModes, QStringLiteral("dmxModes"));
        readDmxModes(t.dmxModes, in);
        endGroup(in, TemplateTypeCode::DmxModes);
    }
    if (v >= 144) {
        in.read(t.dmxAddressFeatureId, QStringLiteral("dmxAddressFeatureId"));
        in.read(t.dmxUniverseFeatureId, QStringLiteral("dmxUniverseFeatureId"));
    }
    if (v >= 62) {
        in.read(t.flexiblePixelQuantityFeatureId, QStringLiteral("flexibleFixturePixelQuantityFeatureId"));
        in.read(t.flexiblePixelPitchFeatureId, QStringLiteral("flexibleFixturePixelPitchFeatureId"));
    }
    if (v >= 80) {
        in.read(t.modulesHorizontal, QStringLiteral("moduleInfoNHorizontal"));
        in.read(t.modulesVertical, QStringLiteral("moduleInfoNVertical"));
    }
    if (v >= 146) {
        const uint32_t layerCount = readCount(in, QStringLiteral("layerCount"));
        // The counts can differ, for instance when rows and columns of unequal length were reduced
        // to one layer. No stored entry can then be assigned to a layer with certainty, so all are
        // read and dropped.
        const bool matches = layerCount == uint32_t(t.layers.size());
        for (uint32_t k = 0; k < layerCount; ++k) {
            // A new object for each round, so that a stream before version 162, which has no
            // referencePixel, yields the default and not the value of the previous layer.
            FreePixelInfo info;
            in.read(info.outlineShape, QStringLiteral("freePixelShape"));
            readPixelSet(in, info.oneToOnePixels, QStringLiteral("freePixelOneToOne"));
            readPixelSet(in, info.realWorldPixels, QStringLiteral("freePixelRealWorld"));
            if (v >= 162)
                in.read(info.referencePixel, QStringLiteral("referencePixel"));
            if (matches)
                t.layers[int(k)].freePixels = info;
        }
    }
    if (v >= 245)
        in.read(t.mvrRotationType, QStringLiteral("mvrRotationType"));
}
