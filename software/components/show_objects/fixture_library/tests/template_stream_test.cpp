/*
 * Tests the reading and writing of fixture templates, configuration options and the two show
 * stores. sampleTemplate supplies a filled template, LegacyStreams::templateItems lays it out as a
 * given file version stored it, and readBack runs the reader over those items and requires that
 * none are left. The table kGateCases repeats this path for versions near changes of the layout,
 * each row with its own check. The store tests wrap the same items with cacheItems, and
 * ShowFileForms sends both stores through binary and text files in a temporary directory.
 */
#include "qt_test_printers.h"
#include "legacy_template_writer.h"
#include "memory_stream.h"

#include "fixture_library/fixture_library.h"
#include "fixture_library/show_template_stores.h"
#include "fixture_library/template_stream.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TestStreams;

namespace {

// The negative minimum shows whether the sign survives both the 32-bit and the 64-bit form; 65535
// fits either.
FixtureFeature streamRangeFeature()
{
    FixtureFeature f;
    f.name = QStringLiteral("Brightness");
    f.type = FixtureFeature::Type_RANGE;
    f.unit = QStringLiteral("%");
    f.id = 6;
    f.encodeByteCount = 2;
    f.access = FixtureFeature::Access_READ_WRITE;
    f.rangeMin = -3;
    f.rangeMax = 100;
    f.encodeMin = 0;
    f.encodeMax = 65535;
    f.alarmLimits = {-5, 90};
    return f;
}

// type keeps its default, which has to be 0: only then does the item writer put out the labels.
FixtureFeature discreteFeature()
{
    FixtureFeature f;
    f.name = QStringLiteral("Mode");
    f.id = 9;
    f.encodeByteCount = 1;
    f.storedInConfig = true;
    // -1 is the case that matters, since labels are stored under unsigned numbers. Just enumLabels
    // goes into the items; enumValues is its inverse and has to be rebuilt on reading.
    for (int32_t value : {-1, 0, 2}) {
        f.enumLabels[value] = QStringLiteral("L%1").arg(value);
        f.enumValues[QStringLiteral("L%1").arg(value)] = value;
    }
    return f;
}

// A two-layer type that fills every stored member with something other than its default.
FixtureTemplate sampleTemplate()
{
    FixtureTemplate t;
    t.name = QStringLiteral("Tile 500");
    t.shortName = QStringLiteral("T500");
    t.seriesName = QStringLiteral("Tile");
    t.typeKey = {1, 10, 3, 2};
    t.category = FixtureTemplate::Category_BRIDGE;
    // The layers differ by i in their sizes, pitches and feature ids, so data that lands in the
    // wrong layer is noticed. The pitches 7.8125 and 3.5 are exact in binary, which allows
    // comparing them for equality.
    for (int i = 0; i < 2; ++i) {
        FixtureTemplate::Layer layer;
        layer.name = QStringLiteral("Layer %1").arg(i);
        layer.shape = i == 0 ? FixtureTemplate::Shape_RECTANGLE : FixtureTemplate::Shape_FREE_PIXEL;
        layer.horizontalPixels = uint16_t(64 + i);
        layer.verticalPixels = uint16_t(32 + i);
        layer.horizontalPixelPitch = 7.8125 + i;
        layer.verticalPixelPitch = 3.5 + i;
        layer.colourCalibration.featureId = uint8_t(40 + i);
        FixtureTemplate::CalibrationBank bank;
        bank.type = FixtureTemplate::CalibrationBank::Type_RAM;
        bank.calibModeValue = uint16_t(2 + i);
        bank.modules = {{0x10000u + i, 0x4000}, {0x14000, 0x4000}};
        layer.colourCalibration.banks = {bank};
        layer.freePixels.outlineShape = FreePixelInfo::Outline_CIRCLE;
        layer.freePixels.referencePixel = uint16_t(1 + i);
        layer.freePixels.realWorldPixels.outline = QSizeF(100, 50);
        layer.freePixels.realWorldPixels.pixels = {QPointF(1.5, 2), QPointF(3, 4)};
        layer.freePixels.oneToOnePixels.outline = QSizeF(16, 8);
        layer.freePixels.oneToOnePixels.pixels = {QPointF(8, 0)};
        t.layers.append(layer);
    }
    t.horizontalPixelOffset = 3;
    t.verticalPixelOffset = 4;
    t.maxAmbientTemperature = 45;
    t.defaultThermalThrottlingStartTemp = -10;
    t.colourDepth = 12;
    t.ethernetPorts = {1000, 100};
    t.features = {discreteFeature(), streamRangeFeature()};
    // In order: feature id, intensity feature id, then the none, white, outline, red, green and
    // blue values. The stream order differs, with intensity after the outline, so a swap shows up
    // as a wrong number.
    t.configurationOptions.testPattern = {5, 6, 10, 11, 12, 13, 14, 15};
    t.configurationOptions.identify.featureId = 9;
    t.configurationOptions.identify.values = ConfigurationOptions::OnOffValues{1, 2};
    t.flexiblePixelQuantityFeatureId = 20;
    t.flexiblePixelPitchFeatureId = 21;
    // Between them the two modes cover both channel forms and, for each optional of a mode, the
    // filled and the empty state.
    DmxMode basic;
    basic.value = 1;
    basic.channels = {{QStringLiteral("Dimmer"), 1}};
    basic.gdtfMode = QStringLiteral("Basic");
    DmxMode pixel;
    pixel.value = 2;
    pixel.addLayerChannel(0, {QStringLiteral("R"), 0});
    pixel.addLayerChannel(1, {QStringLiteral("W"), 1});
    pixel.legacyMode = 3;
    pixel.pixelsPerSegment = 4;
    t.dmxModes.modes = {basic, pixel};
    t.dmxModes.modeFeatureId = 30;
    t.dmxModes.overrideFeatureId = 31;
    t.dmxModes.pixelFlipFeatureId = 32;
    t.dmxModes.gdtfSpec = QStringLiteral("Tile.gdtf");
    t.dmxAddressFeatureId = 33;
    t.dmxUniverseFeatureId = 34;
    t.modulesHorizontal = 2;
    t.modulesVertical = 1;
    t.mvrRotationType = 2;
    return t;
}

// A reader that skips a stored tail is caught by the check for the end; one that asks for an item
// out of place is refused by the stream, which throws. EXPECT_TRUE lets the caller's checks still
// run when items are left over.
FixtureTemplate readBack(const Items &items, uint16_t version)
{
    MemoryInStream in(items, version);
    FixtureTemplate t;
    readFixtureTemplate(t, in);
    EXPECT_TRUE(in.atEnd()) << "version " << version << " left items unread";
    return t;
}

TEST(TemplateStream, WritesTheStoredLayoutAndReadsItBack)
{
    FixtureTemplate t = sampleTemplate();
    // This is not part of the stream; it is set so that the check further down can show it is
    // absent after reading.
    t.layers[0].variableSize.widthDetails = {7, 8, 64, 8};
    MemoryOutStream out;
    writeFixtureTemplate(t, out);
    EXPECT_EQ(out.items, LegacyStreams::templateItems(280, t)) << "keys, types and order of the current layout";
    QVector<uint32_t> enumValues;
    for (const Item &item : out.items) {
        if (item.key == QLatin1String("enumVal"))
            enumValues.append(item.value.value<uint32_t>());
    }
    EXPECT_EQ(enumValues, (QVector<uint32_t>{4294967295u, 0, 2})) << "value order, -1 as its bit pattern";

    const FixtureTemplate back = readBack(out.items, 280);
    FixtureTemplate expected = sampleTemplate();
    for (FixtureTemplate::Layer &layer : expected.layers)
        layer.name.clear(); // names and variable sizes are not stored
    EXPECT_TRUE(back.sameContent(expected));
    EXPECT_FALSE(back.layers[0].variableSize.isVariable());
    EXPECT_EQ(back.features[0].enumLabels.firstKey(), -1);
    EXPECT_EQ(back.features[0].enumValues.value(QStringLiteral("L-1")), -1);
    // A memory snapshot reads the newest form.
    EXPECT_TRUE(readBack(out.items, Archive::InStream::NewestVersion).sameContent(expected));
}

TEST(TemplateStream, FeatureWithUnknownTypeIsRefused)
{
    // Without layers no calibration bank is written, so the feature's type is the one item with
    // that key.
    FixtureTemplate t;
    t.features = {streamRangeFeature()};
    Items items = LegacyStreams::templateItems(280, t, LegacyStreams::arraysOf(t));
    for (Item &item : items) {
        // Only the value changes; the code stays 3, so the stream lets the item through and the
        // number itself meets the reader.
        if (item.key == QLatin1String("type"))
            item.value = QVariant::fromValue(uint32_t(6));
    }
    MemoryInStream in(items, 280);
    FixtureTemplate back;
    EXPECT_THROW(readFixtureTemplate(back, in), std::runtime_error);
}

TEST(TemplateStream, AbsurdCountsAreRefusedBeforeAllocating)
{
    Items items = LegacyStreams::templateItems(280, sampleTemplate());
    for (Item &item : items) {
        // 0xFFFFFFF0 is 4294967280 entries, far more than the stream has items. Asking for a
        // runtime_error matters: a failed allocation would throw bad_alloc, which is not one, and
        // so fail the test.
        if (item.key == QLatin1String("numFeatures") || item.key == QLatin1String("freePixelRealWorldArraySize"))
            item.value = QVariant::fromValue(uint32_t(0xFFFFFFF0u));
    }
    MemoryInStream in(items, 280);
    FixtureTemplate back;
    EXPECT_THROW(readFixtureTemplate(back, in), std::runtime_error);
}

// One row of the version table. name becomes part of the test's name, adjust may be null, and
// check must be set because it is called unconditionally.
struct GateCase
{
    const char *name;
    uint16_t version;
    std::function<void(LegacyStreams::LayerArrays &)> adjust; // stored arrays, may be inconsistent
    std::function<void(const FixtureTemplate &)> check;
};

class TemplateVersionGates : public ::testing::TestWithParam<GateCase>
{
};

TEST_P(TemplateVersionGates, ReadsWhatThatVersionStored)
{
    const GateCase &c = GetParam();
    FixtureTemplate t = sampleTemplate();
    if (c.version < 142)
        t.layers.resize(1); // older files held one layer
    // The arrays are taken after the cut to one layer and before adjust, so that a row changes
    // just the arrays it names while the template itself stays whole.
    LegacyStreams::LayerArrays arrays = LegacyStreams::arraysOf(t);
    if (c.adjust)
        c.adjust(arrays);
    c.check(readBack(LegacyStreams::templateItems(c.version, t, arrays), c.version));
}

// What a 32-bit pattern value holds when its version did not store it.
const uint32_t kUnset32 = 0xFFFFFFFF;

// Rows such as 198, 199 and 200 stand on either side of a gate and check that a member is there or
// keeps its default. Where adjust is nullptr, the arrays stay as the template gives them.
const GateCase kGateCases[] = {
    {"V19OldKeyAndEnd", 19, nullptr,
     [](const FixtureTemplate &t) {
         // The stored id 0x00010A03 splits into 1, 10 and 3; the fourth part, 2 in the sample, is
         // not in the file and reads as 0.
         EXPECT_EQ(t.typeKey, (FixtureTypeKey{1, 10, 3, 0}));
         // Version 19 holds just name, typeId, rows and columns; the rest must come out as
         // defaults.
         EXPECT_TRUE(t.shortName.isEmpty());
         EXPECT_TRUE(t.seriesName.isEmpty());
         EXPECT_EQ(t.category, 0);
         EXPECT_EQ(t.layerShape(0), FixtureTemplate::Shape_RECTANGLE);
         EXPECT_TRUE(t.features.isEmpty());
     }},
    {"V60NoCategory", 60, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.category, 0);
         EXPECT_EQ(t.layerShape(0), FixtureTemplate::Shape_RECTANGLE);
         // The calibration's feature id is stored from 60, its banks only from 84 and the flexible
         // pixel ids from 62; 255 is the default of such an id.
         EXPECT_EQ(t.layers[0].colourCalibration.featureId, 40);
         EXPECT_TRUE(t.layers[0].colourCalibration.banks.isEmpty());
         EXPECT_EQ(t.flexiblePixelQuantityFeatureId, 255);
     }},
    {"V61CategoryButNoShape", 61, [](LegacyStreams::LayerArrays &a) { a.shapes = {FixtureTemplate::Shape_FREE_PIXEL}; },
     [](const FixtureTemplate &t) {
         // The changed shape never reaches the stream, because shapes are stored from 62; a
         // rectangle is the result without one.
         EXPECT_EQ(t.category, FixtureTemplate::Category_BRIDGE);
         EXPECT_EQ(t.layerShape(0), FixtureTemplate::Shape_RECTANGLE);
     }},
    {"V62ShapeFiveMeansRectangle", 62, [](LegacyStreams::LayerArrays &a) { a.shapes = {5}; },
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.layerShape(0), FixtureTemplate::Shape_RECTANGLE);
         EXPECT_EQ(t.flexiblePixelPitchFeatureId, 21);
     }},
    {"V71IntegerPitches", 71, nullptr,
     [](const FixtureTemplate &t) {
         // Version 71 stores whole numbers: 7.8125 was cut to 7 and 3.5 to 3. Module counts start
         // at 80, so the sample's 2 gives way to the default 1.
         EXPECT_EQ(t.layers[0].horizontalPixelPitch, 7.0);
         EXPECT_EQ(t.layers[0].verticalPixelPitch, 3.0);
         EXPECT_EQ(t.modulesHorizontal, 1u);
     }},
    {"V141OneLayerDoublePitches", 141, nullptr,
     [](const FixtureTemplate &t) {
         ASSERT_EQ(t.numLayers(), 1);
         EXPECT_EQ(t.layers[0].horizontalPixels, 64);
         EXPECT_EQ(t.layers[0].verticalPixels, 32);
         EXPECT_EQ(t.layers[0].horizontalPixelPitch, 7.8125);
         EXPECT_EQ(t.layers[0].colourCalibration.banks.size(), 1);
         EXPECT_EQ(t.defaultThermalThrottlingStartTemp, -10);
         EXPECT_EQ(t.dmxModes.modes.size(), 2);
         EXPECT_EQ(t.dmxAddressFeatureId, 255) << "not stored before 144";
     }},
    {"V145NoFreePixels", 145, nullptr,
     [](const FixtureTemplate &t) {
         // Two layers come from the vectors, but version 145 stores one calibration and no free
         // pixels, so layer 1 keeps 255 and an empty list.
         ASSERT_EQ(t.numLayers(), 2);
         EXPECT_EQ(t.dmxAddressFeatureId, 33);
         EXPECT_TRUE(t.layers[0].colourCalibration.banks.size() == 1);
         EXPECT_EQ(t.layers[1].colourCalibration.featureId, 255) << "only layer 0 before 148";
         EXPECT_TRUE(t.layers[1].freePixels.realWorldPixels.pixels.isEmpty());
         EXPECT_EQ(t.layers[1].freePixels.referencePixel, 0xFFFF);
     }},
    {"V143EmptyVectorsStillReadCalibration", 143,
     [](LegacyStreams::LayerArrays &a) {
         // Emptying the arrays leaves t.layers alone, so the items still contain the calibration
         // of layer 0. The reader has no layer to put it in and must consume it all the same, or
         // dmxModes, which follows directly, would not match.
         a.rows.clear();
         a.columns.clear();
         a.shapes.clear();
         a.horizontalPitch.clear();
         a.verticalPitch.clear();
     },
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.numLayers(), 0);
         EXPECT_EQ(t.dmxModes.modeFeatureId, 30) << "stayed in step after the dropped calibration";
     }},
    {"V150ShortShapeVector", 150, [](LegacyStreams::LayerArrays &a) { a.shapes.resize(1); },
     [](const FixtureTemplate &t) {
         // One shape for two layers discards the whole vector: layer 0 does not get the entry it
         // has.
         EXPECT_EQ(t.layerShape(0), FixtureTemplate::Shape_NONE);
         EXPECT_EQ(t.layerShape(1), FixtureTemplate::Shape_NONE);
     }},
    {"V150PitchLengthsDiffer", 150, [](LegacyStreams::LayerArrays &a) { a.verticalPitch.resize(1); },
     [](const FixtureTemplate &t) {
         // The horizontal vector is still complete, yet both pitches fall to 0 when the lengths
         // differ. The calibration is unaffected: 40 + 1 = 41 for layer 1.
         EXPECT_EQ(t.layers[0].horizontalPixelPitch, 0.0);
         EXPECT_EQ(t.layers[1].verticalPixelPitch, 0.0);
         EXPECT_EQ(t.layers[1].colourCalibration.featureId, 41);
     }},
    {"V145RowsColumnsDiffer", 145, [](LegacyStreams::LayerArrays &a) { a.columns.resize(1); },
     [](const FixtureTemplate &t) {
         // Two entries in rows and one in columns give one layer, with 32 and 64 taken from index
         // 0.
         ASSERT_EQ(t.numLayers(), 1);
         EXPECT_EQ(t.layers[0].verticalPixels, 32);
         EXPECT_EQ(t.layers[0].horizontalPixels, 64);
     }},
    {"V160FreePixelCountMismatch", 160, [](LegacyStreams::LayerArrays &a) { a.freePixelLayerCount = 3; },
     [](const FixtureTemplate &t) {
         // Three stored entries for two layers are read and dropped as a whole, including the two
         // that would fit; readBack confirms that none are left unread.
         EXPECT_TRUE(t.layers[0].freePixels.realWorldPixels.pixels.isEmpty());
         EXPECT_EQ(t.layers[1].freePixels.outlineShape, 0);
     }},
    {"V161FreePixelsWithoutReference", 161, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.layers[1].freePixels.realWorldPixels.pixels.size(), 2);
         EXPECT_EQ(t.layers[1].freePixels.oneToOnePixels.outline, QSizeF(16, 8));
         EXPECT_EQ(t.layers[1].freePixels.referencePixel, 0xFFFF);
     }},
    {"V198RangeIn32Bits", 198, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.features[1].rangeMin, -3);
         EXPECT_EQ(t.features[1].encodeMax, 65535);
         EXPECT_EQ(t.features[1].alarmLimits.first, FixtureFeature::UNSET);
         EXPECT_EQ(t.layers[1].freePixels.referencePixel, 2);
     }},
    {"V199RangeIn64BitsNoAlarm", 199, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.features[1].rangeMin, -3);
         EXPECT_EQ(t.features[1].alarmLimits.second, FixtureFeature::UNSET);
     }},
    {"V200Alarm", 200, nullptr,
     [](const FixtureTemplate &t) { EXPECT_EQ(t.features[1].alarmLimits, (std::pair<int64_t, int64_t>{-5, 90})); }},
    {"V240NoGdtfNames", 240, nullptr,
     [](const FixtureTemplate &t) {
         // 240 is the last version without the GDTF members. mvrRotationType starts at 245, so the
         // sample's 2 is missing as well.
         EXPECT_FALSE(t.dmxModes.gdtfSpec);
         EXPECT_FALSE(t.dmxModes.modes[0].gdtfMode);
         EXPECT_FALSE(t.dmxModes.modes[1].legacyMode);
         EXPECT_EQ(t.mvrRotationType, 0);
     }},
    {"V245NoLegacyModes", 245, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.dmxModes.gdtfSpec, QStringLiteral("Tile.gdtf"));
         EXPECT_FALSE(t.dmxModes.modes[1].legacyMode);
         EXPECT_EQ(t.mvrRotationType, 2);
     }},
    {"V275NoLayerChannels", 275, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.dmxModes.modes[1].legacyMode, 3);
         EXPECT_TRUE(t.dmxModes.modes[1].layerChannels.empty());
         EXPECT_FALSE(t.dmxModes.pixelFlipFeatureId);
     }},
    {"V276ConfigurationWithoutGroup", 276, nullptr,
     [](const FixtureTemplate &t) {
         // The configuration items stand bare until 277, so values such as the outline 12 must be
         // read without opening group 157.
         EXPECT_EQ(t.dmxModes.modes[1].layerChannels.size(), 2u);
         EXPECT_EQ(t.dmxModes.pixelFlipFeatureId, 32);
         EXPECT_EQ(t.configurationOptions.testPattern.outlineValue, 12u);
         EXPECT_EQ(t.configurationOptions.testPattern.redValue, kUnset32);
     }},
    {"V277NoRedGreenBlue", 277, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.configurationOptions.testPattern.intensityFeatureId, 6);
         EXPECT_EQ(t.configurationOptions.testPattern.blueValue, kUnset32);
         EXPECT_FALSE(t.configurationOptions.identify.featureId);
     }},
    {"V278NoIdentify", 278, nullptr,
     [](const FixtureTemplate &t) {
         EXPECT_EQ(t.configurationOptions.testPattern.blueValue, 15u);
         EXPECT_FALSE(t.configurationOptions.identify.featureId);
         EXPECT_FALSE(t.configurationOptions.identify.values);
     }},
    {"V279IdentifyFromTwoOptionals", 279, nullptr,
     [](const FixtureTemplate &t) {
         // The items carry off 2 before on 1; the reader has to put each into its own member.
         EXPECT_EQ(t.configurationOptions.identify.featureId, 9);
         ASSERT_TRUE(t.configurationOptions.identify.values);
         EXPECT_EQ(t.configurationOptions.identify.values->on, 1u);
         EXPECT_EQ(t.configurationOptions.identify.values->off, 2u);
     }},
};

// GoogleTest accepts only letters, digits and underscores in these suffixes and needs them to be
// unique, which binds the name of each row.
INSTANTIATE_TEST_SUITE_P(Versions, TemplateVersionGates, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase> &info) { return std::string(info.param.name); });

TEST(ConfigurationStream, Version22KeepsDefaultsAfterWhite)
{
    ConfigurationOptions options;
    options.testPattern = {5, 6, 10, 11, 12, 13, 14, 15};
    // Version 22 stores 5, 10, 11, 6. Reading an outline there would meet the intensity id, whose
    // code is 5 and not 3, and throw.
    LegacyStreams::Builder b(22);
    LegacyStreams::writeConfiguration(b, options);
    MemoryInStream in(b.items, 22);
    ConfigurationOptions back;
    readConfigurationOptions(back, in);
    EXPECT_TRUE(in.atEnd());
    EXPECT_EQ(back.testPattern.whiteValue, 11u);
    EXPECT_EQ(back.testPattern.intensityFeatureId, 6);
    EXPECT_EQ(back.testPattern.outlineValue, kUnset32);
    EXPECT_EQ(back.testPattern.redValue, kUnset32);
}

TEST(ConfigurationStream, Version279WithOnlyTheOffValue)
{
    // Written by hand, because OnOffValues holds both numbers and writeConfiguration therefore
    // cannot produce an off without an on. After the eight pattern items come feature 9, off 7 and
    // an empty on, which must read as 0.
    LegacyStreams::Builder b(279);
    b.val(QString(), uint8_t(5)).val(QString(), uint32_t(0)).val(QString(), uint32_t(1)).val(QString(), uint32_t(2));
    b.val(QString(), uint8_t(6)).val(QString(), uint32_t(3)).val(QString(), uint32_t(4)).val(QString(), uint32_t(5));
    b.opt(std::optional<uint8_t>(9)).opt(std::optional<uint32_t>(7)).opt(std::optional<uint32_t>());
    MemoryInStream in(b.items, 279);
    ConfigurationOptions back;
    readConfigurationOptions(back, in);
    ASSERT_TRUE(back.identify.values);
    EXPECT_EQ(back.identify.values->off, 7u);
    EXPECT_EQ(back.identify.values->on, 0u);
}

// --- the show's template stores --------------------------------------------------

Items cacheItems(uint16_t version, const std::vector<std::pair<FixtureTemplate, uint32_t>> &entries)
{
    // Each entry is the key, then a pair of code 16 with the template in group 100 and its use
    // count. Entries are written in the order given, so a comparison with the cache's output needs
    // the order in which the cache writes them.
    Items items;
    items.append(begin(8, QStringLiteral("templateMap")));
    items.append(value(QStringLiteral("size"), uint32_t(entries.size())));
    for (const auto &[t, count] : entries) {
        items.append(value(QStringLiteral("key"), t.typeKey.toUInt64()));
        items.append(begin(16, QStringLiteral("value")));
        items.append(begin(100, QStringLiteral("first")));
        items += LegacyStreams::templateItems(version, t);
        items.append(end(100));
        items.append(value(QStringLiteral("second"), count));
        items.append(end(16));
    }
    items.append(end(8));
    return items;
}

FixtureTemplate namedTemplate(FixtureTypeKey key, const QString &name)
{
    FixtureTemplate t = sampleTemplate();
    t.typeKey = key;
    t.name = name;
    return t;
}

TEST(FixtureTemplateCacheStore, UseCountsFollowAddAndRelease)
{
    FixtureTemplateCache cache;
    const FixtureTemplate t = namedTemplate({1, 2, 3, 0}, QStringLiteral("First"));
    cache.add(t);
    FixtureTemplate changed = t;
    changed.name = QStringLiteral("Second");
    // The key is already there, so this call raises the count to 2 and the first copy stays, name
    // included.
    cache.add(changed);
    EXPECT_EQ(cache.templateMap().at(t.typeKey).useCount, 2u);
    EXPECT_EQ(cache.templateMap().at(t.typeKey).fixtureTemplate.name, QStringLiteral("First"));
    cache.release(t.typeKey);
    EXPECT_EQ(cache.templateMap().at(t.typeKey).useCount, 1u);
    cache.release(t.typeKey);
    EXPECT_TRUE(cache.templateMap().empty());
    cache.release(t.typeKey); // absent: nothing happens
    EXPECT_EQ(cache.typeId(), 116);
}

TEST(FixtureTemplateCacheStore, ShowReopensWithoutTheLibrary)
{
    FixtureTemplateCache saved;
    const FixtureTemplate a = namedTemplate({1, 2, 3, 0}, QStringLiteral("A"));
    const FixtureTemplate b = namedTemplate({1, 2, 4, 0}, QStringLiteral("B"));
    saved.add(a);
    saved.add(a);
    saved.add(b);
    MemoryOutStream out;
    saved.write(out);
    EXPECT_EQ(out.items, cacheItems(280, {{a, 2}, {b, 1}}));

    FixtureLibrary emptyLibrary; // a computer that has never seen these types
    FixtureTemplateCache reopened;
    MemoryInStream in(out.items, 280);
    reopened.readInto(in, emptyLibrary);
    EXPECT_TRUE(in.atEnd());
    ASSERT_EQ(reopened.templateMap().size(), 2u);
    EXPECT_EQ(reopened.templateMap().at(a.typeKey).useCount, 2u);
    // Reading the cache also enters its templates in the library, marked fromShow.
    // removeShowTemplates then leaves the library empty, since it held nothing else.
    const FixtureTemplate *found = emptyLibrary.findTemplate(b.typeKey);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->fromShow);
    EXPECT_EQ(found->name, QStringLiteral("B"));
    EXPECT_EQ(found->layers.size(), 2);
    emptyLibrary.removeShowTemplates();
    EXPECT_TRUE(emptyLibrary.templates().empty());
    EXPECT_EQ(reopened.templateMap().at(b.typeKey).fixtureTemplate.name, QStringLiteral("B"))
        << "the show keeps its own copy";

    auto copy = reopened.clone();
    EXPECT_EQ(static_cast<FixtureTemplateCache &>(*copy).templateMap().size(), 2u);
}

TEST(FixtureTemplateCacheStore, VeryOldShowNeedsTheLibrary)
{
    FixtureLibrary library;
    MemoryInStream in(cacheItems(41, {{namedTemplate({1, 2, 3, 0}, QStringLiteral("A")), 1}}), 41);
    FixtureTemplateCache cache;
    // EXPECT_THROW would check the type of the exception but not its text, and a different
    // runtime_error, such as a mismatch in the stream, must not pass for this one.
    try {
        cache.readInto(in, library);
        ADD_FAILURE() << "a version-41 show with an unknown type must not open";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "Invalid fixture type detected");
    }
}

TEST(FixtureTemplateCacheStore, Version70FoldsOldSizesIntoTheirProduct)
{
    FixtureLibrary library;
    const FixtureTemplate current = namedTemplate({0x5A4B, 7, 2, 0}, QStringLiteral("Current"));
    ASSERT_TRUE(library.addShowTemplate(current, 280));
    // Differs from the library's template by name alone, which shows later which of the two was
    // kept.
    FixtureTemplate stored = current;
    stored.name = QStringLiteral("Stored");
    const FixtureTemplate size6 = namedTemplate({0x5A4B, 7, 6, 0}, QStringLiteral("Size 6"));
    const FixtureTemplate size17 = namedTemplate({0x5A4B, 7, 17, 0}, QStringLiteral("Orphan"));
    // Product 6 folds into 2, giving 3 + 2 = 5 uses. Product 17 finds no entry to fold into, so
    // its 4 uses disappear with it.
    MemoryInStream in(cacheItems(70, {{stored, 3}, {size6, 2}, {size17, 4}}), 70);
    FixtureTemplateCache cache;
    cache.readInto(in, library);
    ASSERT_EQ(cache.templateMap().size(), 1u) << "product 17 folds into 1, which has no entry";
    const FixtureTemplateCache::Entry &entry = cache.templateMap().at(current.typeKey);
    EXPECT_EQ(entry.useCount, 5u);
    EXPECT_EQ(entry.fixtureTemplate.name, QStringLiteral("Current")) << "the library's template replaces it";
    EXPECT_EQ(library.findTemplate(size6.typeKey), nullptr);
}

TEST(CustomSizeTemplatesStore, AddRemoveAndStreamForm)
{
    CustomSizeTemplates sizes;
    const FixtureTypeKey a{1, 2, 3, 0};
    const FixtureTypeKey b{1, 2, 4, 0};
    sizes.add(a, QSize(24, 12));
    sizes.add(a, QSize(48, 12));
    sizes.add(b, QSize(8, 8));
    MemoryOutStream out;
    sizes.write(out);
    // The sizes of a key form a list of code 7, keyed by index, and not one of code 6 like the
    // template's vectors.
    const Items expected = {
        begin(8, QStringLiteral("customMap")), value(QStringLiteral("size"), uint32_t(2)),
        value(QStringLiteral("key"), a.toUInt64()), begin(7, QStringLiteral("value")),
        value(QStringLiteral("size"), uint32_t(2)), value(QStringLiteral("0"), QSize(24, 12)),
        value(QStringLiteral("1"), QSize(48, 12)), end(7),
        value(QStringLiteral("key"), b.toUInt64()), begin(7, QStringLiteral("value")),
        value(QStringLiteral("size"), uint32_t(1)), value(QStringLiteral("0"), QSize(8, 8)), end(7),
        end(8),
    };
    EXPECT_EQ(out.items, expected);

    CustomSizeTemplates back;
    MemoryInStream in(out.items, 280);
    back.read(in);
    EXPECT_EQ(back.customMap(), sizes.customMap());

    back.remove(a, QSize(24, 12));
    EXPECT_EQ(back.customMap().at(a), QVector<QSize>{QSize(48, 12)});
    back.remove(b, QSize(8, 8));
    EXPECT_EQ(back.customMap().count(b), 0u) << "the last size removes the key";
    // An unknown key must be tolerated; an exception here would fail the test.
    back.remove(FixtureTypeKey{9, 9, 9, 9}, QSize(1, 1));
    EXPECT_EQ(back.typeId(), 128);
}

} // namespace

// --- through the show file forms --------------------------------------------------

#include "fixture_library/archive_types.h"

#include "pylon_core/archive/archive_registry.h"
#include "pylon_core/archive/binary_stream.h"
#include "pylon_core/archive/text_stream.h"

#include <QTemporaryDir>

namespace {

// The parameter picks the file form: true for binary, false for text.
class ShowFileForms : public ::testing::TestWithParam<bool>
{
};

TEST_P(ShowFileForms, TemplateStoresReopenWithoutTheLibrary)
{
    const bool binary = GetParam();
    registerFixtureLibraryArchiveTypes();
    registerFixtureLibraryArchiveTypes(); // a second call changes nothing
    EXPECT_EQ(Archive::ArchiveRegistry::nameForCode(151), QStringLiteral("FixtureTemplateData"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("show"));

    FixtureTemplateCache cache;
    // The accented letter and the characters <&> test the encoding and escaping of strings in both
    // forms.
    const FixtureTemplate t = namedTemplate({1, 2, 3, 0}, QStringLiteral("Panel \u00e9 <&>"));
    cache.add(t);
    cache.add(t);
    CustomSizeTemplates sizes;
    sizes.add(t.typeKey, QSize(24, 12));
    // Both stores share one file, so they must be read in the order they are written: cache, then
    // sizes. The file is closed before the same path is opened again for reading.
    if (binary) {
        Archive::BinaryOutStream out(280);
        out.open(path);
        cache.write(out);
        sizes.write(out);
        out.close();
    } else {
        Archive::TextOutStream out(280);
        out.open(path);
        cache.write(out);
        sizes.write(out);
        out.close();
    }

    FixtureLibrary library;
    FixtureTemplateCache cacheBack;
    CustomSizeTemplates sizesBack;
    if (binary) {
        Archive::BinaryInStream in;
        in.open(path, 280);
        EXPECT_EQ(in.getVersion(), 280);
        cacheBack.readInto(in, library);
        sizesBack.read(in);
    } else {
        Archive::TextInStream in;
        in.open(path, 280);
        cacheBack.readInto(in, library);
        sizesBack.read(in);
    }
    ASSERT_EQ(cacheBack.templateMap().size(), 1u);
    const FixtureTemplateCache::Entry &entry = cacheBack.templateMap().at(t.typeKey);
    EXPECT_EQ(entry.useCount, 2u);
    FixtureTemplate expected = t;
    for (FixtureTemplate::Layer &layer : expected.layers)
        layer.name.clear();
    EXPECT_TRUE(entry.fixtureTemplate.sameContent(expected));
    ASSERT_NE(library.findTemplate(t.typeKey), nullptr);
    EXPECT_TRUE(library.findTemplate(t.typeKey)->fromShow);
    EXPECT_EQ(sizesBack.customMap(), sizes.customMap());
}

INSTANTIATE_TEST_SUITE_P(Forms, ShowFileForms, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Binary" : "Text"; });

} // namespace
