/*
 * Tests the reading of fixture model XML into a FixtureTemplate, together with the checksum that
 * guards it. Documents come from data files or are assembled in memory, go through
 * readModelDocument, and come back as an error text, a template, the aliases and a model count,
 * which the tests compare. A checksum mismatch replaces an earlier error message, yet the template
 * read so far is still returned. Helpers therefore either embed a checksum taken from a matching
 * in-memory template, or leave it out and accept "Checksum error". The debug output handler and
 * its list of captured lines are shared state, so the test that sets the handler also restores it.
 */
#include "qt_test_printers.h"
#include "device_type_test_support.h"

#include "fixture_library/fixture_library.h"

#include "pylon_core/log/debug_print.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DeviceTypeTest;

namespace {

// --- reading the hand-written fixture files -----------------------------------------

TEST(DeviceTypeFiles, PanelWithLayersFeaturesAndControls)
{
    // The reference t points into r, so r has to live as long as the checks below. The error is
    // asserted first because a failed read still returns a template, possibly half filled, and the
    // later comparisons would then hide the cause under a row of follow-on failures.
    const ModelResult r = readModelDocument(dataFile(QStringLiteral("panel_layers.xml")));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const FixtureTemplate &t = r.fixtureTemplate;
    EXPECT_EQ(t.typeKey, (FixtureTypeKey{1, 10, 1, 0}));
    EXPECT_EQ(t.shortName, QStringLiteral("T500"));
    EXPECT_EQ(r.aliases, QVector<FixtureTypeKey>{(FixtureTypeKey{1, 10, 100, 0})});
    EXPECT_EQ(t.mvrRotationType, 1);
    // Fatal on purpose: layers[0] and layers[1] are indexed below, which is out of bounds if fewer
    // layers were read.
    ASSERT_EQ(t.numLayers(), 2);
    EXPECT_EQ(t.layers[0].name, QStringLiteral("Main"));
    EXPECT_EQ(t.layers[0].shape, FixtureTemplate::Shape_RECTANGLE) << "no Shape means Rectangle";
    EXPECT_EQ(t.layers[1].verticalPixelPitch, 62.5);
    EXPECT_EQ(t.layerPhysicalSize(0, std::nullopt), QSizeF(500, 500));
    EXPECT_EQ(t.maxAmbientTemperature, 45);
    EXPECT_EQ(t.defaultThermalThrottlingStartTemp, 40);
    EXPECT_EQ(t.ethernetPorts, (QVector<uint16_t>{1000, 1000}));
    EXPECT_EQ(t.dmxAddressFeatureId, 10);
    EXPECT_EQ(t.dmxUniverseFeatureId, 11);

    const ConfigurationOptions &options = t.configurationOptions;
    EXPECT_EQ(options.testPattern.featureId, 5);
    EXPECT_EQ(options.testPattern.intensityFeatureId, 6);
    // Compared by position, so two pattern values stored in each other's place would fail here
    // even though the set of values is the same.
    EXPECT_EQ(options.testPattern.choices(), (std::array<uint32_t, 6>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(options.identify.featureId, 9);
    // The values may be absent, so their presence is asserted before the two dereferences that
    // follow.
    ASSERT_TRUE(options.identify.values);
    EXPECT_EQ(options.identify.values->on, 1u);
    EXPECT_EQ(options.identify.values->off, 0u);

    // feature() looks a feature up by its id, not by its position: ids 5 to 8 are fetched although
    // the list holds four entries. flaggedFeatures() further down is a plain list and is indexed
    // by position.
    ASSERT_EQ(t.features.size(), 4);
    const FixtureFeature &pattern = t.feature(5);
    EXPECT_TRUE(pattern.storedInConfig);
    EXPECT_EQ(pattern.access, FixtureFeature::Access_READ_WRITE);
    EXPECT_EQ(pattern.enumLabels.value(1), QStringLiteral("White"));
    EXPECT_EQ(pattern.enumValues.value(QStringLiteral("None")), 0);
    const FixtureFeature &brightness = t.feature(6);
    EXPECT_EQ(brightness.unit, QStringLiteral("%"));
    EXPECT_EQ(brightness.encodeMax, 65535) << "EncodeMax before EncodeMin is fine";
    EXPECT_EQ(brightness.rangeMax, 100);
    EXPECT_EQ(brightness.alarmLimits, (std::pair<int64_t, int64_t>{-5, 90}));
    EXPECT_EQ(t.feature(7).encodeByteCount, 8) << "only Range features are limited to 4 bytes";
    EXPECT_FALSE(t.feature(8).storedInConfig) << "\"yes\" is not a true value";
    EXPECT_EQ(t.feature(8).access, FixtureFeature::Access_WRITE_ONLY) << "read on after the flag";
    ASSERT_EQ(t.flaggedFeatures().size(), 1);
    EXPECT_EQ(t.flaggedFeatures()[0].id, 8);
}

TEST(DeviceTypeFiles, FlexibleRun)
{
    const ModelResult r = readModelDocument(dataFile(QStringLiteral("flex_run.xml")));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const FixtureTemplate &t = r.fixtureTemplate;
    EXPECT_EQ(t.shortName, QStringLiteral("Strip 100")) << "short name defaults to the name";
    EXPECT_EQ(t.layerShape(0), FixtureTemplate::Shape_FLEXIBLE);
    EXPECT_EQ(t.flexiblePixelQuantityFeatureId, 20);
    EXPECT_EQ(t.flexiblePixelPitchFeatureId, 21);
    // The width details tie the layer to feature 20, the same id that is stored as the pixel
    // quantity feature, so the run's width is a count of pixels from 1 to 255. The comparison
    // takes the four numbers as feature id, minimum, maximum and step.
    EXPECT_EQ(t.layers[0].variableSize.widthDetails, (VariableSizeInfo::Details{20, 1, 255, 1}));
    EXPECT_TRUE(t.layers[0].variableSize.isVariable());
    EXPECT_EQ(t.feature(21).unit, QStringLiteral("mm"));
}

TEST(DeviceTypeFiles, FreePixelFixture)
{
    const ModelResult r = readModelDocument(dataFile(QStringLiteral("free_pixel.xml")));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const FixtureTemplate &t = r.fixtureTemplate;
    EXPECT_EQ(t.category, FixtureTemplate::Category_SUB_FIXTURE);
    EXPECT_EQ(t.mvrRotationType, 0) << "an unknown rotation keyword changes nothing";
    const FixtureTemplate::Layer &layer = t.layers[0];
    EXPECT_EQ(layer.shape, FixtureTemplate::Shape_FREE_PIXEL);
    EXPECT_EQ(layer.verticalPixels, 4) << "rows are the pixel count";
    EXPECT_EQ(layer.horizontalPixels, 1);
    EXPECT_EQ(layer.freePixels.outlineShape, FreePixelInfo::Outline_CIRCLE);
    EXPECT_EQ(layer.freePixels.referencePixel, 2);
    // The float 100.5f is exact in binary, so widening it to double gives exactly 100.5 and adds
    // no rounding error to the comparison.
    EXPECT_EQ(layer.freePixels.realWorldPixels.outline, QSizeF(100, double(100.5f)));
    EXPECT_FALSE(layer.freePixels.realWorldPixels.showNumber);
    EXPECT_EQ(layer.freePixels.realWorldPixels.pixels[1], QPointF(100, 50));
    // One-to-one positions are in pixels, stored times 8; two elements accumulate.
    const PixelSet &oneToOne = layer.freePixels.oneToOnePixels;
    // The four pixels are the total over both OneToOnePixels elements. With the factor of 8, a
    // stored (32, 16) was written as (4, 2) and a stored (16, 32) as (2, 4).
    ASSERT_EQ(oneToOne.pixels.size(), 4);
    EXPECT_EQ(oneToOne.pixels[1], QPointF(32, 16));
    EXPECT_EQ(oneToOne.pixels[2], QPointF(16, 32));
    EXPECT_EQ(oneToOne.outline.width(), 0.0) << "the second element had no outline: (0, 0) x 8";
}

TEST(DeviceTypeFiles, ModularPanelWithCalibrationBanks)
{
    const ModelResult r = readModelDocument(dataFile(QStringLiteral("modular.xml")));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const FixtureTemplate &t = r.fixtureTemplate;
    EXPECT_EQ(t.modulesHorizontal, 2u);
    EXPECT_EQ(t.modulesVertical, 1u);
    EXPECT_EQ(t.horizontalPixelOffset, 3);
    const FixtureTemplate::Layer &layer = t.layers[0];
    ASSERT_EQ(layer.variableSize.standardSizes.size(), 2);
    EXPECT_EQ(layer.variableSize.standardSizes[0].size, QSize(64, 16)) << "empty width is the layer's";
    EXPECT_EQ(layer.variableSize.standardSizes[0].gdtfSpec, QStringLiteral("Cube_64x16.gdtf"));
    EXPECT_EQ(layer.variableSize.standardSizes[1].size, QSize(32, 32));
    EXPECT_TRUE(layer.variableSize.isVariable());
    const auto &calibration = layer.colourCalibration;
    EXPECT_EQ(calibration.featureId, 41);
    // The reader refuses a bank whose number of modules differs from the panel's grid. With 2 x 1
    // modules and an empty error, both banks hold two entries, so modules[1] below exists once the
    // bank count itself is confirmed.
    ASSERT_EQ(calibration.banks.size(), 2);
    EXPECT_EQ(calibration.banks[0].type, FixtureTemplate::CalibrationBank::Type_FACTORY_CALIBRATED);
    EXPECT_EQ(calibration.banks[0].modules[1].moduleAddress, 0x14000u);
    EXPECT_EQ(calibration.banks[0].modules[1].moduleSize, 0x4000u);
    EXPECT_EQ(calibration.banks[1].type, FixtureTemplate::CalibrationBank::Type_RAM);
    EXPECT_EQ(calibration.banks[1].calibModeValue, 2);
    EXPECT_EQ(calibration.banks[1].modules[0].moduleAddress, 0xA0000u);
    EXPECT_EQ(calibration.banks[1].modules[1].moduleSize, 26u);
}

TEST(DeviceTypeFiles, DmxModesAndFieldBank)
{
    const ModelResult r = readModelDocument(dataFile(QStringLiteral("dmx_modes.xml")));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    const FixtureTemplate &t = r.fixtureTemplate;
    EXPECT_EQ(r.aliases.size(), 2);
    const DmxModes &modes = t.dmxModes;
    EXPECT_EQ(modes.modeFeatureId, 51);
    EXPECT_EQ(modes.overrideFeatureId, 52);
    EXPECT_EQ(modes.pixelFlipFeatureId, 53);
    EXPECT_EQ(modes.gdtfSpec, QStringLiteral("Beam_Bar.gdtf"));
    ASSERT_EQ(modes.modes.size(), 3);
    EXPECT_EQ(modes.modes[0].channels.size(), 2);
    EXPECT_FALSE(modes.modes[0].pixelsPerSegment);
    const DmxMode &pixel = modes.modes[1];
    EXPECT_EQ(pixel.legacyMode, 1);
    EXPECT_EQ(pixel.pixelsPerSegment, 2) << "the later of SegmentCount and PixelsPerSegment wins";
    EXPECT_EQ(pixel.channels[0].bitDepth, DmxChannel::BitDepth_16);
    // at(0) on a map without that key throws, so the presence of layer 0 is asserted before its
    // channels are read.
    ASSERT_EQ(pixel.layerChannels.count(0), 1u);
    EXPECT_EQ(pixel.layerChannels.at(0).size(), 3);
    // Twelve pixels at two per segment make 6 segments. Three layer channels in each segment give
    // 18, and the channels outside the layer add 2, so the mode takes 20 in all.
    EXPECT_EQ(pixel.channelCount({12}), 2u + 3u * 6u);
    const DmxMode &white = modes.modes[2];
    EXPECT_EQ(white.pixelsPerSegment, 1) << "layer channels default to one pixel per segment";
    EXPECT_EQ(white.channels.size(), 1);
    EXPECT_EQ(t.dmxModeName(2), QStringLiteral("Pixel"));
    EXPECT_EQ(t.layers[0].colourCalibration.banks[0].type,
              FixtureTemplate::CalibrationBank::Type_FIELD_ADJUSTED);
}

// --- the model checksum, computed apart from the program ----------------------------

// One python run for all models: starting the interpreter is the slow part.
QStringList pythonChecksums(const QJsonArray &models)
{
    // Sends the models as one JSON array on standard input and expects one checksum per output
    // line, in the order of the array. If the interpreter does not start, the result is an empty
    // list, which the caller catches by comparing sizes.
    QProcess python;
    python.start(QStringLiteral("python3"), {dataDir() + QStringLiteral("/model_checksum.py")});
    if (!python.waitForStarted())
        return {};
    python.write(QJsonDocument(models).toJson());
    // Closing the channel marks the end of the input. A script that reads its standard input to
    // the end would otherwise keep waiting, and the process would not finish.
    python.closeWriteChannel();
    // The return value is not examined. If the wait runs out or the script stops early, lines are
    // absent from the output and the size check in the caller fails.
    python.waitForFinished();
    return QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Turns a template into the plain values that the script hashes. Numbers are passed at full width,
// so any narrowing has to be done by the script itself and is thereby compared with the program's.
// Of the features just the count is given, and the fourth value of typeKey is left out, so an
// agreeing checksum cannot depend on either a feature's content or that value.
QJsonObject describe(const FixtureTemplate &t)
{
    QJsonArray layers;
    // The layer is a bare array without keys, so the order is a contract with the script: vertical
    // pixels, horizontal pixels, horizontal pitch, vertical pitch.
    for (const FixtureTemplate::Layer &layer : t.layers)
        layers.append(QJsonArray{layer.verticalPixels, layer.horizontalPixels, layer.horizontalPixelPitch,
                                 layer.verticalPixelPitch});
    return QJsonObject{{QStringLiteral("ids"), QJsonArray{t.typeKey.manufacturerId, t.typeKey.seriesId,
                                                          t.typeKey.productId}},
                       {QStringLiteral("name"), t.name},
                       {QStringLiteral("shortName"), t.shortName},
                       {QStringLiteral("seriesName"), t.seriesName},
                       {QStringLiteral("layers"), layers},
                       {QStringLiteral("features"), t.features.size()}};
}

// Compares checksum() with a separate computation, first for a template with awkward values and
// then for the five data files. The lists models and computed grow in step, so the same index
// refers to the same template in both.
TEST(ModelChecksum, AgreesWithAnIndependentSha1)
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 is not installed; the independent checksum cannot be computed";
    FixtureTemplate t;
    // The two bytes of 0x1234 differ, as do those of 0xBEEF and of 0x0102 below, so a hash fed
    // with swapped bytes would not agree.
    t.typeKey = {0x1234, 0xBEEF, 7, 3};
    t.name = QStringLiteral("Panneau \u00e9toile \u2713"); // Latin-1 letter and a unit above 0xFF
    t.shortName = QStringLiteral("P\u00e9");
    t.seriesName = QStringLiteral("S");
    FixtureTemplate::Layer layer;
    layer.verticalPixels = 0x0102;
    layer.horizontalPixels = 65535;
    // A fraction this close to 4 tells cutting off from rounding: the whole number is 3 when cut
    // and 4 when rounded.
    layer.horizontalPixelPitch = 3.99;
    // The whole number 70000 is 0x11170, so what remains in 16 bits is 0x1170, or 4464. Clamping
    // to 65535 would give another checksum.
    layer.verticalPixelPitch = 70000.5; // only the low 16 bits of the whole number enter
    t.layers = {layer, FixtureTemplate::Layer()};
    // A count of 300 does not fit in one byte, so both sides also have to agree on how a larger
    // count enters the hash. Blank features will do, as their content is not part of it.
    t.features.resize(300);

    // Every fixture file holds the checksum python computes from what the reader read.
    QJsonArray models{describe(t)};
    QStringList computed{t.checksum()};
    for (const char *file : {"panel_layers.xml", "flex_run.xml", "free_pixel.xml", "modular.xml", "dmx_modes.xml"}) {
        const ModelResult r = readModelDocument(dataFile(QLatin1String(file)));
        // Asserted before the template is used: a file that fails to read could still add a
        // half-filled template whose two checksums agree, and the test would pass without having
        // shown anything about the file.
        ASSERT_TRUE(r.error.isEmpty()) << file << ": " << r.error.toStdString();
        models.append(describe(r.fixtureTemplate));
        computed.append(r.fixtureTemplate.checksum());
    }
    const QStringList expected = pythonChecksums(models);
    // Six entries are expected, the built template and five files. An empty or short list from the
    // script stops the test here, before the lists are compared.
    ASSERT_EQ(expected.size(), computed.size());
    EXPECT_EQ(computed, expected);
    // A SHA-1 has 20 bytes, which is 40 hexadecimal digits. With the four spaces counted on the
    // next line the text is 44 characters long, a length the checksum tests below rely on.
    EXPECT_EQ(computed[0].size(), 44);
    EXPECT_EQ(computed[0].count(QLatin1Char(' ')), 4);
}

// captureDebugLine receives nothing but the text and has no place for a context, so the lines are
// collected at namespace scope. A test has to clear the list before it captures, or lines from an
// earlier read would stay in it.
QStringList capturedDebugLines;

// Output handler for the length of one read. It converts the text to a QString, which is a copy,
// so nothing refers to the caller's buffer after the return.
void captureDebugLine(const char *text)
{
    capturedDebugLines.append(QString::fromUtf8(text));
}

// Three ways to fail the comparison: content that no longer matches the checksum, a checksum that
// differs in letter case alone, and no Checksum element at all. They lead to the same message.
TEST(ModelChecksum, TamperedOrUpperCaseChecksumFails)
{
    QByteArray tampered = dataFile(QStringLiteral("panel_layers.xml"));
    // If the file did not contain this name, replace() would change nothing, the read would
    // succeed and the error comparison below would fail. The edit therefore cannot silently go
    // missing.
    tampered.replace("<Name>Tile 500</Name>", "<Name>Tile 501</Name>");
    capturedDebugLines.clear();
    // The earlier handler is put back right after the read and before any check, so a failing
    // expectation cannot leave the capture in place for other tests.
    const Pylon::DebugOutputHandler previous = Pylon::setDebugOutputHandler(captureDebugLine);
    const ModelResult r = readModelDocument(tampered);
    Pylon::setDebugOutputHandler(previous);
    EXPECT_EQ(r.error, QStringLiteral("Checksum error"));
    // The debug line names the file's text first, then the computed one.
    const QString inFile = QString::fromLatin1(tampered.mid(tampered.indexOf("<Checksum>") + 10, 44));
    // The offset 10 is the length of "<Checksum>" and 44 that of the checksum text. The template
    // returned with the error already carries the changed name, so its checksum() is the computed
    // value the line has to show. Comparing the whole list also proves that nothing else was
    // printed during the read.
    EXPECT_EQ(capturedDebugLines,
              QStringList{QStringLiteral("Got hash %1, should have been %2\n").arg(inFile, r.fixtureTemplate.checksum())});

    QByteArray upper = dataFile(QStringLiteral("flex_run.xml"));
    // start is the first character of the checksum text and end the position just after it. Both
    // are taken before the text is changed, and the upper-case text has the same length, so they
    // fit the untouched file as well.
    const int start = upper.indexOf("<Checksum>") + 10;
    const int end = upper.indexOf("</Checksum>");
    upper.replace(start, end - start, upper.mid(start, end - start).toUpper());
    EXPECT_EQ(readModelDocument(upper).error, QStringLiteral("Checksum error"));

    QByteArray missing = dataFile(QStringLiteral("flex_run.xml"));
    // Removes the whole element: start - 10 is where "<Checksum>" begins, and end + 11 is just
    // past "</Checksum>". For a text of 44 characters that is 10 + 44 + 11 = 65 bytes.
    missing.replace(start - 10, end + 11 - (start - 10), QByteArray());
    EXPECT_EQ(readModelDocument(missing).error, QStringLiteral("Checksum error"));
}

// --- messages of broken models -------------------------------------------------------

// A small valid model (one 8 x 4 layer) with a snippet of XML placed before or after
// its physical properties. The checksum is that of the base model with the given
// number of features, so the snippet's own message survives where it should.
QByteArray probeModel(const char *snippet, bool snippetFirst, int features, const char *ids)
{
    // This template has to mirror what the reader builds from the XML below, field by field, as
    // far as the checksum covers it. Changing a size, pitch or name in one of the two places alone
    // would turn the expected messages into "Checksum error".
    FixtureTemplate base;
    base.typeKey = {1, 1, 1, 0};
    // The document gives no short name, and the reader then takes the name for it, so both are set
    // to the same text here.
    base.name = base.shortName = QStringLiteral("Probe");
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 8;
    layer.verticalPixels = 4;
    layer.horizontalPixelPitch = layer.verticalPixelPitch = 10.0;
    base.layers.append(layer);
    // Blank entries are enough, because the checksum takes in the number of features and not what
    // they contain.
    base.features.resize(features);
    const QByteArray physical =
        "<PhysicalProperties><Layer><Dimensions><HorizontalPixels>8</HorizontalPixels>"
        "<VerticalPixels>4</VerticalPixels><HorizontalPixelPitch>10</HorizontalPixelPitch>"
        "<VerticalPixelPitch>10</VerticalPixelPitch></Dimensions></Layer></PhysicalProperties>";
    // Name and checksum stand ahead of the snippet, so both have been read by the time a broken
    // snippet stops the reader.
    QByteArray body = "<Name>Probe</Name><Checksum>" + base.checksum().toLatin1() + "</Checksum>";
    // The order decides whether a layer exists when the snippet is read. With the snippet first,
    // an error in it ends the read before the layer is reached, and the checksum no longer fits.
    body += snippetFirst ? QByteArray(snippet) + physical : physical + QByteArray(snippet);
    return "<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" " + QByteArray(ids) + ">"
        + body + "</T6Model>";
}

// One broken or borderline model and the error text expected for it. The last three members have
// defaults, so a row names them when its case depends on them.
struct MessageCase
{
    // Becomes the last part of the test's name. GoogleTest accepts letters, digits and underscores
    // there and requires the names within a suite to be unique.
    const char *name;
    // XML placed directly under T6Model, beside the physical properties. It may hold a second
    // PhysicalProperties element, whose settings then apply to the layer that is already there.
    const char *snippet;
    // An empty text means that the model must be read without an error.
    const char *message;
    // Number of features the reader has accepted by the time it stops. For a bad RangeMax after
    // EncodeBytes the feature already counts, so 1 is needed for its message to survive. With the
    // bad RangeMax ahead of EncodeBytes the feature is incomplete, the count stays 0 and the
    // message about sub-elements takes over.
    int features = 0;
    // A lower-case Category shows the effect. After the layer it reports its own message, because
    // the checksum still fits. Before the layer the reader stops with no layer read, and the
    // result is "Checksum error".
    bool snippetFirst = false;
    // Attributes of the root element, written out whole so that a case can spoil one of them. An
    // id of 65535 is refused just like one that is not a number.
    const char *ids = "ManufacturerId=\"1\" SeriesId=\"1\" ProductId=\"1\"";
};

class BrokenModelMessages : public ::testing::TestWithParam<MessageCase>
{
};

// Runs once for each row of kMessageCases and compares the complete text, so a change of wording
// in the reader has to be repeated in the table.
TEST_P(BrokenModelMessages, ReportTheSpecifiedText)
{
    const MessageCase &c = GetParam();
    const ModelResult r = readModelDocument(probeModel(c.snippet, c.snippetFirst, c.features, c.ids));
    EXPECT_EQ(r.error, QString::fromUtf8(c.message));
}

const char *const kFeatureHead = "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" ";

// Some rows come in pairs. A bank must hold as many modules as the grid, here 1 x 1: when the
// second of two modules fails, one entry is left, the count fits and the module's message stays;
// when a single module fails, the bank is empty and the count message replaces it. For the grid, 4
// x 5 = 20 passes and 5 x 5 = 25 fails. 65536 x 65536 would be 0 in 32 bits. 0 x 21 is refused
// although its product is 0, while 0 x 20 passes.
const MessageCase kMessageCases[] = {
    {"Valid", "<Category>Bridge</Category><Unknown a=\"1\"><Deep><Deeper/></Deep></Unknown>", ""},
    {"ProductId65535", "", "Missing one or more model id attributes from T6Model element", 0, false,
     "ManufacturerId=\"1\" SeriesId=\"1\" ProductId=\"65535\""},
    {"SeriesIdInvalid", "", "Missing one or more model id attributes from T6Model element", 0, false,
     "ManufacturerId=\"1\" SeriesId=\"one\" ProductId=\"1\""},
    {"AliasIncomplete", "<Alias ManufacturerId=\"1\" SeriesId=\"2\"/>", "Error parsing Alias from T6Model element"},
    {"CategoryLowerCaseLast", "<Category>fixture</Category>", "Invalid value given for Category"},
    {"CategoryLowerCaseFirst", "<Category>fixture</Category>", "Checksum error", 0, true},
    {"MaxAmbientText", "<PhysicalProperties><MaxAmbientTemperature>hot</MaxAmbientTemperature></PhysicalProperties>",
     "Invalid value given for MaxAmbientTemperature"},
    {"ColourDepthTooWide", "<PhysicalProperties><ColourDepth>70000</ColourDepth></PhysicalProperties>",
     "Invalid value given for ColourDepth"},
    {"LayerIdRepeated", "<PhysicalProperties><Layer LayerId=\"0\"/></PhysicalProperties>", "Invalid value for Layer ID"},
    {"ShapeUnknown", "<PhysicalProperties><Shape>Round</Shape></PhysicalProperties>", "Invalid value given for Shape"},
    {"OutlineUnknown", "<PhysicalProperties><OutlineShape>Square</OutlineShape></PhysicalProperties>",
     "Invalid value given for OutlineShape"},
    {"ReferencePixelNegative", "<PhysicalProperties><ReferencePixel>-1</ReferencePixel></PhysicalProperties>",
     "Invalid value given for ReferencePixel"},
    {"OffsetText", "<PhysicalProperties><Dimensions><HorizontalPixelOffset>x</HorizontalPixelOffset></Dimensions></PhysicalProperties>",
     "Invalid value given for HorizontalPixelOffset"},
    {"PitchNotANumber", "<PhysicalProperties><Dimensions><VerticalPixelPitch>nan</VerticalPixelPitch></Dimensions></PhysicalProperties>",
     "Invalid value given for VerticalPixelPitch"},
    {"PixelsTooMany", "<PhysicalProperties><Dimensions><VerticalPixels>65536</VerticalPixels></Dimensions></PhysicalProperties>",
     "Invalid value given for VerticalPixels"},
    {"PortSpeedText", "<PhysicalProperties><EthernetPorts><EthernetPort Speed=\"fast\"/></EthernetPorts></PhysicalProperties>",
     "Invalid value given for EthernetPort Speed"},
    {"ModulesText", "<PhysicalProperties><Modules><HorizontalModulesPerPanel>two</HorizontalModulesPerPanel></Modules></PhysicalProperties>",
     "Invalid value given for HorizontalModulesPerPanel"},
    // A panel holds at most 20 modules; the grid is checked after the model, in 64 bits, with
    // both counts named.
    {"ModulesPastAPanel", "<PhysicalProperties><Modules><HorizontalModulesPerPanel>50000</HorizontalModulesPerPanel><VerticalModulesPerPanel>50000</VerticalModulesPerPanel></Modules></PhysicalProperties>",
     "Invalid module count: 50000 x 50000 modules per panel, a panel holds at most 20 modules"},
    {"ModulesWrapTo0In32Bits", "<PhysicalProperties><Modules><HorizontalModulesPerPanel>65536</HorizontalModulesPerPanel><VerticalModulesPerPanel>65536</VerticalModulesPerPanel></Modules></PhysicalProperties>",
     "Invalid module count: 65536 x 65536 modules per panel, a panel holds at most 20 modules"},
    {"ModulesDownAt32Bits", "<PhysicalProperties><Modules><VerticalModulesPerPanel>4294967295</VerticalModulesPerPanel></Modules></PhysicalProperties>",
     "Invalid module count: 1 x 4294967295 modules per panel, a panel holds at most 20 modules"},
    {"ModulesNoneAcrossManyDown", "<PhysicalProperties><Modules><HorizontalModulesPerPanel>0</HorizontalModulesPerPanel><VerticalModulesPerPanel>21</VerticalModulesPerPanel></Modules></PhysicalProperties>",
     "Invalid module count: 0 x 21 modules per panel, a panel holds at most 20 modules"},
    {"ModulesGridPastAPanel", "<PhysicalProperties><Modules><HorizontalModulesPerPanel>5</HorizontalModulesPerPanel><VerticalModulesPerPanel>5</VerticalModulesPerPanel></Modules></PhysicalProperties>",
     "Invalid module count: 5 x 5 modules per panel, a panel holds at most 20 modules"},
    {"ModulesGridFillsAPanel", "<PhysicalProperties><Modules><HorizontalModulesPerPanel>4</HorizontalModulesPerPanel><VerticalModulesPerPanel>5</VerticalModulesPerPanel></Modules></PhysicalProperties>",
     ""},
    {"ModulesNoneAcross", "<PhysicalProperties><Modules><HorizontalModulesPerPanel>0</HorizontalModulesPerPanel><VerticalModulesPerPanel>20</VerticalModulesPerPanel></Modules></PhysicalProperties>",
     ""},
    {"VariableNoMinimum", "<ConfigurationOptions><VariableSize><WidthDetails FeatureId=\"7\" Minimum=\"0\" Maximum=\"10\"/></VariableSize></ConfigurationOptions>",
     "Missing variable size minimum"},
    {"VariableNoFeature", "<ConfigurationOptions><VariableSize><WidthDetails Minimum=\"8\" Maximum=\"64\" Step=\"8\"/></VariableSize></ConfigurationOptions>",
     "Missing variable size feature id"},
    {"VariableNoMaximum", "<ConfigurationOptions><VariableSize><HeightDetails FeatureId=\"7\" Minimum=\"8\" Step=\"8\"/></VariableSize></ConfigurationOptions>",
     "Missing variable size maximum"},
    {"VariableNoStep", "<ConfigurationOptions><VariableSize><HeightDetails FeatureId=\"7\" Minimum=\"8\" Maximum=\"9\"/></VariableSize></ConfigurationOptions>",
     "Missing variable size step"},
    {"VariableStepText", "<ConfigurationOptions><VariableSize><HeightDetails FeatureId=\"7\" Step=\"x\"/></VariableSize></ConfigurationOptions>",
     "Invalid value given for variable size step"},
    {"StandardSizeWithX", "<ConfigurationOptions><VariableSize><StandardSize>24x12</StandardSize></VariableSize></ConfigurationOptions>",
     "Invalid value given for StandardSize"},
    {"StandardSizeHuge", "<ConfigurationOptions><VariableSize><StandardSize>99999999999999:1</StandardSize></VariableSize></ConfigurationOptions>",
     "Invalid value given for StandardSize"},
    {"CalibrationNoFeature", "<ConfigurationOptions><ColourCalibration/></ConfigurationOptions>",
     "Missing colour calibration feature id"},
    {"BankTypeUnknown", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank BankType=\"Flash\" CalibModeValue=\"1\"/></ColourCalibration></ConfigurationOptions>",
     "Invalid value given for field bank type"},
    {"BankNoModeValue", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank BankType=\"RAM\"/></ColourCalibration></ConfigurationOptions>",
     "Missing field data calibration mode value"},
    {"BankNoType", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank CalibModeValue=\"1\"/></ColourCalibration></ConfigurationOptions>",
     "Missing field bank type"},
    {"ModuleAddressText", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank BankType=\"RAM\" CalibModeValue=\"1\"><Module Address=\"10\" Size=\"1\"/><Module Address=\"zz\" Size=\"1\"/></CalibrationBank></ColourCalibration></ConfigurationOptions>",
     "Invalid value given for colour calibration module address"},
    {"ModuleNoSize", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank BankType=\"RAM\" CalibModeValue=\"1\"><Module Address=\"0x10\" Size=\"1\"/><Module Address=\"10\"/></CalibrationBank></ColourCalibration></ConfigurationOptions>",
     "Missing one or more attributes from Module element"},
    // A failed module leaves its bank short, and the bank check then replaces the message.
    {"ModuleFailsAlone", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank BankType=\"RAM\" CalibModeValue=\"1\"><Module Size=\"1\"/></CalibrationBank></ColourCalibration></ConfigurationOptions>",
     "Calibration bank contains incorrect number of module entries"},
    {"BankModuleCount", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank BankType=\"RAM\" CalibModeValue=\"1\"><Module Address=\"10\" Size=\"1\"/><Module Address=\"20\" Size=\"1\"/></CalibrationBank></ColourCalibration></ConfigurationOptions>",
     "Calibration bank contains incorrect number of module entries"},
    {"BankWithoutModules", "<ConfigurationOptions><ColourCalibration FeatureId=\"3\"><CalibrationBank BankType=\"RAM\" CalibModeValue=\"1\"/></ColourCalibration></ConfigurationOptions>",
     "Calibration bank contains incorrect number of module entries"},
    {"TestPatternNoRed", "<ConfigurationOptions><TestPatternControl FeatureId=\"5\" NoneValue=\"0\" WhiteValue=\"1\" OutlineValue=\"2\" IntensityFeatureId=\"6\" GreenValue=\"4\" BlueValue=\"5\"/></ConfigurationOptions>",
     "Missing one or more attributes from TestPatternControl element"},
    {"TestPatternWhiteNegative", "<ConfigurationOptions><TestPatternControl WhiteValue=\"-1\"/></ConfigurationOptions>",
     "Invalid value given for white test pattern value"},
    {"IdentifyFeature255", "<ConfigurationOptions><IdentifyControl FeatureId=\"511\" OffValue=\"0\" OnValue=\"1\"/></ConfigurationOptions>",
     "Missing one or more attributes from IdentifyControl"},
    {"IdentifyOnText", "<ConfigurationOptions><IdentifyControl OnValue=\"on\"/></ConfigurationOptions>",
     "Invalid value given for Identify On value"},
    {"FlexibleNoQuantity", "<ConfigurationOptions><FlexibleFixture/></ConfigurationOptions>", "Missing pixel quantity feature id"},
    {"FlexibleNoPitch", "<ConfigurationOptions><FlexibleFixture PixelQuantityFeatureId=\"3\"/></ConfigurationOptions>",
     "Missing pixel pitch feature id"},
    {"FeatureNoEncodeBytes", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Range\"/></ConfigurationOptions>",
     "Missing one or more sub-elements from Feature"},
    {"DiscreteWithUnit", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Discrete\"><Unit>%</Unit><EncodeBytes>1</EncodeBytes></Feature></ConfigurationOptions>",
     "Missing one or more sub-elements from Feature"},
    {"FeatureId255", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"255\" FeatureType=\"Label\"><EncodeBytes>1</EncodeBytes></Feature></ConfigurationOptions>",
     "Missing one or more sub-elements from Feature"},
    {"RangeEightBytes", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Range\"><EncodeBytes>8</EncodeBytes></Feature></ConfigurationOptions>",
     "Invalid value given for EncodeBytes - 4 byte range is the maximum supported"},
    {"LabelWithRange", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Label\"><Range/></Feature></ConfigurationOptions>",
     "Range element not allowed for features of type Label"},
    {"RangeWithEnumMap", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Range\"><EnumMap/></Feature></ConfigurationOptions>",
     "EnumMap element not allowed for features of type Range"},
    {"FeatureSameId", "<ConfigurationOptions><Feature FeatureName=\"A\" FeatureId=\"12\" FeatureType=\"Label\"><EncodeBytes>1</EncodeBytes></Feature><Feature FeatureName=\"B\" FeatureId=\"12\" FeatureType=\"Label\"/></ConfigurationOptions>",
     "Feature has same Id as another feature", 1},
    {"FeatureIdBeyond8Bits", "<ConfigurationOptions><Feature FeatureName=\"A\" FeatureId=\"12\" FeatureType=\"Label\"><EncodeBytes>1</EncodeBytes></Feature><Feature FeatureName=\"B\" FeatureId=\"268\" FeatureType=\"Label\"><EncodeBytes>1</EncodeBytes></Feature></ConfigurationOptions>",
     "", 2},
    {"FeatureTypeUnknown", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Toggle\"/></ConfigurationOptions>",
     "Invalid FeatureType"},
    {"FeatureNoName", "<ConfigurationOptions><Feature FeatureId=\"12\" FeatureType=\"Label\"/></ConfigurationOptions>",
     "Missing one or more attributes from Feature element"},
    {"AccessUnknown", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Label\"><EncodeBytes>1</EncodeBytes><Access>Full</Access></Feature></ConfigurationOptions>",
     "Invalid Access in Feature"},
    {"RangeMaxSentinelCompleteFeature", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Range\"><EncodeBytes>1</EncodeBytes><Range><RangeMax>9223372036854775807</RangeMax></Range></Feature></ConfigurationOptions>",
     "Invalid value given for RangeMax", 1},
    {"RangeMaxBeforeEncodeBytes", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Range\"><Range><RangeMax>x</RangeMax></Range><EncodeBytes>1</EncodeBytes></Feature></ConfigurationOptions>",
     "Missing one or more sub-elements from Feature"},
    {"EnumNoLabel", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Discrete\"><EncodeBytes>1</EncodeBytes><EnumMap><Enum EnumVal=\"1\"/></EnumMap></Feature></ConfigurationOptions>",
     "Missing one or more attributes from Enum element", 1},
    {"AlarmNoMinimum", "<ConfigurationOptions><Feature FeatureName=\"F\" FeatureId=\"12\" FeatureType=\"Range\"><EncodeBytes>1</EncodeBytes><Alarm RangeMax=\"3\"/></Feature></ConfigurationOptions>",
     "Missing one or more attributes from Alarm element", 1},
    {"DmxModeFeatureText", "<DMXModes ModeFeatureId=\"x\"/>", "Invalid value given for DmxModeFeatureId"},
    {"DmxModeValueTooWide", "<DMXModes><DMXMode Value=\"300000\"/></DMXModes>", "Invalid value given for DmxModeFeatureValue"},
    {"DmxPixelsPerSegmentNegative", "<DMXModes><DMXMode PixelsPerSegment=\"-2\"/></DMXModes>",
     "Invalid value given for DmxMode pixels per segment"},
    {"DmxChannelDepth12", "<DMXModes><DMXMode Value=\"1\"><Channel Name=\"R\" BitDepth=\"12\"/></DMXMode></DMXModes>",
     "Invalid value given for DmxChannelBitDepth"},
    {"DmxChannelEmptyName", "<DMXModes><DMXMode Value=\"1\"><Channel Name=\"\"/></DMXMode></DMXModes>",
     "Invalid value given for DmxChannelName"},
    {"DmxChannelLayerText", "<DMXModes><DMXMode Value=\"1\"><Channel Name=\"R\" Layer=\"top\"/></DMXMode></DMXModes>",
     "Invalid value for DmxChannel Layer"},
    {"NotWellFormed", "<Category>Fixture</Categor>", "Opening and ending tag mismatch."},
    {"ElementInsideText", "<Category>Fix<b/>ture</Category>", "Expected character data."},
    {"NotWellFormedInCoveredText", "<Name>x</Nam>", "Checksum error"},
    {"RepeatedAttribute", "<Alias ManufacturerId=\"1\" ManufacturerId=\"2\" SeriesId=\"1\" ProductId=\"2\"/>",
     "Attribute 'ManufacturerId' redefined."},
    {"ShapeBeforeAnyLayer", "<PhysicalProperties><Shape>Rectangle</Shape></PhysicalProperties>",
     "Checksum error", 0, true},
};

// The lambda names each test after its row instead of an index, so a failure reads as
// .../LayerIdRepeated and a single case can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenModelMessages, ::testing::ValuesIn(kMessageCases),
                         [](const ::testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });

// Counterpart of the ShapeBeforeAnyLayer row. There the checksum belongs to a model with one
// layer, which hides the reader's message; here it belongs to a model with none, so the template
// still fits when the read stops and the message about the element is kept.
TEST(BrokenModels, ChildMessageSurvivesOnlyWithoutLayers)
{
    // Before any layer, a shape has nothing to act on; the model holds no layer, so the
    // checksum of an empty model lets the reader's own message through.
    FixtureTemplate empty;
    empty.typeKey = {1, 1, 1, 0};
    empty.name = empty.shortName = QStringLiteral("Probe");
    const QByteArray document = "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"1\" "
                                "ProductId=\"1\"><Name>Probe</Name><Checksum>"
        + empty.checksum().toLatin1()
        + "</Checksum><PhysicalProperties><OutlineShape>Circle</OutlineShape></PhysicalProperties></T6Model>";
    const ModelResult r = readModelDocument(document);
    EXPECT_EQ(r.error, QStringLiteral("OutlineShape element found before any layer"));
    // The refused OutlineShape must not create a layer on its own, in contrast to Dimensions,
    // which does so in the next test.
    EXPECT_TRUE(r.fixtureTemplate.layers.isEmpty());
}

// Offers five layers where four are kept. The Dimensions element outside a Layer makes the first
// one with 2 pixels, and the loop adds ids 1 to 4 with 3, 4, 5 and 6 pixels. Ids 1 to 3 fill the
// list, so layers[3] has 5 pixels and the layer with 6 is dropped.
TEST(BrokenModels, LayerLimitAndDimensionsWithoutLayer)
{
    QByteArray layers = "<PhysicalProperties><Dimensions><HorizontalPixels>2</HorizontalPixels></Dimensions>";
    for (int i = 1; i <= 4; ++i)
        layers += "<Layer LayerId=\"" + QByteArray::number(i) + "\"><Dimensions><HorizontalPixels>"
            + QByteArray::number(i + 2) + "</HorizontalPixels></Dimensions></Layer>";
    layers += "</PhysicalProperties>";
    const ModelResult r = readModelDocument("<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" "
                                            "SeriesId=\"1\" ProductId=\"1\"><Name>N</Name>"
                                            + layers + "</T6Model>");
    EXPECT_EQ(r.error, QStringLiteral("Checksum error")) << "no checksum given";
    // Fatal, as layers[3] is read below. The layers can be examined despite the error because the
    // template comes back with it.
    ASSERT_EQ(r.fixtureTemplate.numLayers(), 4) << "a fifth layer is skipped silently";
    EXPECT_EQ(r.fixtureTemplate.layers[0].horizontalPixels, 2) << "Dimensions alone made the first layer";
    EXPECT_EQ(r.fixtureTemplate.layers[3].horizontalPixels, 5);
}

// --- free-pixel sets ---------------------------------------------------------------

struct PixelSetCase
{
    const char *name;
    const char *sets; // pixel-set elements inside one FreePixel layer
    // Expected contents in the order outline, showNumber, pixels. A row writes {} for a set whose
    // element is absent from the XML, so the test also confirms that such a set keeps its default
    // state.
    PixelSet realWorld;
    PixelSet oneToOne;
};

class FreePixelSets : public ::testing::TestWithParam<PixelSetCase>
{
};

// Wraps the row's elements in a model with a single FreePixel layer and compares both pixel sets,
// including the one the row does not mention. That way a value stored in the wrong set is noticed.
TEST_P(FreePixelSets, ReadAsWritten)
{
    const PixelSetCase &c = GetParam();
    const QByteArray document = "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"1\" "
                                "ProductId=\"1\"><Name>P</Name><PhysicalProperties><Layer><Shape>FreePixel</Shape>"
        + QByteArray(c.sets) + "</Layer></PhysicalProperties></T6Model>";
    const ModelResult r = readModelDocument(document);
    // The document has no Checksum element, so this is the expected outcome and the template is
    // still filled for the checks below.
    EXPECT_EQ(r.error, QStringLiteral("Checksum error")) << "nothing else fails";
    ASSERT_EQ(r.fixtureTemplate.numLayers(), 1);
    const FreePixelInfo &info = r.fixtureTemplate.layers[0].freePixels;
    // Compared by member: the fuzzy size comparison does not hold for infinity.
    EXPECT_EQ(info.realWorldPixels.outline.width(), c.realWorld.outline.width());
    // A fuzzy comparison works on the difference of two values, and infinity minus infinity is not
    // a number, so equal infinite heights would count as different. Comparing the doubles directly
    // with == holds for them.
    EXPECT_EQ(info.realWorldPixels.outline.height(), c.realWorld.outline.height());
    EXPECT_EQ(info.realWorldPixels.showNumber, c.realWorld.showNumber);
    EXPECT_EQ(info.realWorldPixels.pixels, c.realWorld.pixels);
    EXPECT_EQ(info.oneToOnePixels.outline.width(), c.oneToOne.outline.width());
    EXPECT_EQ(info.oneToOnePixels.outline.height(), c.oneToOne.outline.height());
    EXPECT_EQ(info.oneToOnePixels.showNumber, c.oneToOne.showNumber);
    EXPECT_EQ(info.oneToOnePixels.pixels, c.oneToOne.pixels);
}

// Expected height for an Outline that gives a width alone. The scaling by 8 leaves no trace in it,
// since 8 times infinity is infinity.
const double kInfinity = std::numeric_limits<double>::infinity();

// One-to-one values are multiplied by 8, so an outline of 3 x 2 becomes 24 x 16 and the pixel (2,
// 3) becomes (16, 24); real-world values stay as written. Unreadable numbers and an absent x count
// as 0. ShowNumber ignores letter case, the last readable value wins, and other text changes
// nothing. A second OneToOnePixels element adds its pixels to the first, while a second
// RealWorldPixels element replaces the first completely, including the outline, which falls back
// to 0 x 0.
const PixelSetCase kPixelSetCases[] = {
    {"OneToOneTimesEight", "<OneToOnePixels><Outline width=\"3\" height=\"2\"/><pixel x=\"2\" y=\"3\"/></OneToOnePixels>",
     {}, {{24, 16}, true, {{16, 24}}}},
    {"OutlineWithoutHeightIsInfinite", "<OneToOnePixels><Outline width=\"1\"/></OneToOnePixels>",
     {}, {{8, kInfinity}, true, {}}},
    {"UnreadableOutlineAndPixelAreZero",
     "<RealWorldPixels><Outline width=\"wide\" height=\"5\"/><pixel y=\"x\"/></RealWorldPixels>",
     {{0, 5}, true, {{0, 0}}}, {}},
    {"ShowNumberInCapitals", "<RealWorldPixels><ShowNumber>FALSE</ShowNumber></RealWorldPixels>"
                             "<OneToOnePixels><ShowNumber>fAlSe</ShowNumber><ShowNumber>TRUE</ShowNumber></OneToOnePixels>",
     {{0, 0}, false, {}}, {{0, 0}, true, {}}},
    {"ShowNumberOtherTextLeavesIt", "<RealWorldPixels><ShowNumber>FALSE</ShowNumber><ShowNumber>no</ShowNumber>"
                                    "</RealWorldPixels>",
     {{0, 0}, false, {}}, {}},
    {"OneToOneSetsAccumulate", "<OneToOnePixels><pixel x=\"1\" y=\"0\"/></OneToOnePixels>"
                               "<OneToOnePixels><pixel x=\"0\" y=\"1\"/></OneToOnePixels>",
     {}, {{0, 0}, true, {{8, 0}, {0, 8}}}},
    {"RealWorldKeepsTheSecond", "<RealWorldPixels><Outline width=\"9\" height=\"9\"/><pixel x=\"1\" y=\"1\"/>"
                                "</RealWorldPixels><RealWorldPixels><pixel x=\"2\" y=\"2\"/></RealWorldPixels>",
     {{0, 0}, true, {{2, 2}}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreePixelSets, ::testing::ValuesIn(kPixelSetCases),
                         [](const ::testing::TestParamInfo<PixelSetCase> &info) { return std::string(info.param.name); });

// --- feature and DMX mode details ----------------------------------------------------

// Reads a model whose configuration options hold the given elements; the checksum is
// not given, so the model fails with "Checksum error" after everything was read.
FixtureTemplate readOptions(const QByteArray &options, const QByteArray &dmxModes = QByteArray())
{
    // The surrounding model has one layer of 4 x 1 pixels, which is what a Layer="0" channel or a
    // per-pixel count in the snippets refers to. The DMX modes go in after the closing tag of
    // ConfigurationOptions, as they are a sibling of it under T6Model.
    const ModelResult r = readModelDocument(
        "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"1\" ProductId=\"1\">"
        "<Name>P</Name><PhysicalProperties><Layer><Dimensions><HorizontalPixels>4</HorizontalPixels>"
        "<VerticalPixels>1</VerticalPixels></Dimensions></Layer></PhysicalProperties><ConfigurationOptions>"
        + options + "</ConfigurationOptions>" + dmxModes + "</T6Model>");
    EXPECT_EQ(r.error, QStringLiteral("Checksum error")) << "nothing else fails";
    // Returned by value, so the caller's template does not depend on the local result. The
    // expectation above is not fatal, so callers assert the sizes they need before they index.
    return r.fixtureTemplate;
}

// Reads two features in one go: a Range feature with a false flag element in front of other
// children, and a Discrete one that gives the enum value 1 twice.
TEST(FeatureDetails, EdgeWindowAlarmAndRepeatedEnums)
{
    const FixtureTemplate t = readOptions(
        "<Feature FeatureName=\"Edge\" FeatureId=\"1\" FeatureType=\"Range\"><EncodeBytes>1</EncodeBytes>"
        "<EdgeCompensationWindow>false</EdgeCompensationWindow><Access>ReadWrite</Access>"
        "<Alarm RangeMin=\"40\"/></Feature>"
        "<Feature FeatureName=\"Mode\" FeatureId=\"2\" FeatureType=\"Discrete\"><EncodeBytes>1</EncodeBytes>"
        "<EnumMap><Enum EnumVal=\"1\" EnumLabel=\"Old\"/><Enum EnumVal=\"1\" EnumLabel=\"New\"/></EnumMap></Feature>");
    ASSERT_EQ(t.features.size(), 2);
    const FixtureFeature &edge = t.feature(1);
    // The mask isolates one bit, so the check does not depend on what other flags the feature may
    // have.
    EXPECT_EQ(edge.flags & FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW, 0u) << "false leaves the flag clear";
    EXPECT_EQ(edge.access, FixtureFeature::Access_READ_WRITE) << "the child after it is read";
    // A lone RangeMin is accepted and used for both limits, giving (40, 40). The reverse case, an
    // Alarm with RangeMax alone, is an error and has its row in kMessageCases.
    EXPECT_EQ(edge.alarmLimits, (std::pair<int64_t, int64_t>{40, 40})) << "only a minimum gives equal limits";
    const FixtureFeature &mode = t.feature(2);
    // The two maps treat the repeated value differently. Going from value to label, "New"
    // overwrites "Old" under key 1. Going from label to value the keys differ, so both labels
    // remain and lead to 1.
    EXPECT_EQ(mode.enumLabels, (QMap<int32_t, QString>{{1, QStringLiteral("New")}}));
    EXPECT_EQ(mode.enumValues, (QMap<QString, int32_t>{{QStringLiteral("Old"), 1}, {QStringLiteral("New"), 1}}))
        << "the reverse map keeps the earlier label";
}

// Shows how channels are sorted into general and per-layer ones. In the first mode Dim and W stay
// general, as "yes" in lower case does not repeat, while R and G are repeated and belong to layer
// 0.
TEST(FeatureDetails, RepeatedChannelsAndPixelsPerSegment)
{
    const FixtureTemplate t = readOptions(
        QByteArray(),
        "<DMXModes ModeFeatureId=\"5\"><DMXMode Value=\"1\"><Channel Name=\"Dim\"/>"
        "<Channel Name=\"R\" Repeat=\"Yes\"/><Channel Name=\"G\" Repeat=\"Yes\" Layer=\"0\"/>"
        "<Channel Name=\"W\" Repeat=\"yes\"/></DMXMode>"
        "<DMXMode Value=\"2\" SegmentCount=\"4\" PixelsPerSegment=\"2\"><Channel Name=\"R\" Repeat=\"Yes\"/>"
        "</DMXMode></DMXModes>");
    const DmxModes &modes = t.dmxModes;
    ASSERT_EQ(modes.modes.size(), 2);
    const DmxMode &first = modes.modes[0];
    EXPECT_EQ(first.pixelsPerSegment, 1) << "repeated channels without a count: one pixel each";
    ASSERT_EQ(first.layerChannels.count(0), 1u);
    EXPECT_EQ(first.layerChannels.at(0).size(), 2) << "with and without Layer both land in layer 0";
    EXPECT_EQ(first.channels.size(), 2) << "only \"Yes\" repeats a channel";
    // Four pixels at one per segment make 4 segments with 2 repeated channels each, which is 8.
    // The 2 general channels bring the total to 10.
    EXPECT_EQ(first.channelCount({4}), 2u + 2u * 4u);
    // SegmentCount stands before PixelsPerSegment in the element, so the 2 given last is what
    // stays.
    EXPECT_EQ(modes.modes[1].pixelsPerSegment, 2);
}

// --- hostile documents --------------------------------------------------------------

// A model without layers whose checksum is right, so that only the snippet can fail it.
QByteArray emptyModelWith(const QByteArray &doctype, const QByteArray &snippet)
{
    // Has to match the document below, which contains no physical properties and hence no layer.
    // The snippet must not add a layer or a feature, or the checksum would stop fitting and hide
    // the result under test.
    FixtureTemplate empty;
    empty.typeKey = {1, 1, 1, 0};
    empty.name = empty.shortName = QStringLiteral("Probe");
    // The document type goes between the XML declaration and the root element, the one place where
    // XML allows it. An empty doctype gives an ordinary document.
    return "<?xml version=\"1.0\"?>\n" + doctype
        + "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"1\" ProductId=\"1\">"
          "<Name>Probe</Name><Checksum>"
        + empty.checksum().toLatin1() + "</Checksum>" + snippet + "</T6Model>";
}

// Declares a real, readable file as an external entity and checks that the document is refused
// with the reader's own message.
TEST(HostileDocuments, ExternalEntitiesAreNeverLoaded)
{
    // Deletes the directory and the file in it when the test ends, so it has to stay in scope
    // until after the read.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // The content is a valid Category on purpose. With any other text, a loaded entity would end
    // in a category error and could be mistaken for a refusal.
    secret.write("Fixture");
    // Closing flushes the text to disk, so the file is complete before the reader could open it.
    secret.close();
    // Two kinds of reference are tried. The general entity leak is used in the body, inside
    // Category. The parameter entity remote is expanded inside the document type itself, so a
    // parser that loads external entities would fetch it even if the body used none.
    const QByteArray doctype = "<!DOCTYPE T6Model [\n<!ENTITY leak SYSTEM \"file://" + secret.fileName().toUtf8()
        + "\">\n<!ENTITY % remote SYSTEM \"file://" + secret.fileName().toUtf8() + "\">\n%remote;\n]>\n";
    // Were the entity loaded, the category would read "Fixture" and the model pass. The
    // declaration refuses the file before the model is read.
    const ModelResult r = readModelDocument(emptyModelWith(doctype, "<Category>&leak;</Category>"));
    EXPECT_EQ(r.error, QStringLiteral("Entity declarations are not allowed in library files"));
    // No model may be counted, which shows that the refusal came before the T6Model element was
    // taken in.
    EXPECT_EQ(r.models, 0);
}

// Builds a short document whose single reference would grow enormously. a0 has 16 characters and
// each further level repeats the one before ten times, so a12 stands for 16 x 10^12 characters.
TEST(HostileDocuments, EntityExpansionIsLimited)
{
    QByteArray doctype = "<!DOCTYPE T6Model [\n<!ENTITY a0 \"xxxxxxxxxxxxxxxx\">\n";
    for (int i = 1; i <= 12; ++i)
        doctype += "<!ENTITY a" + QByteArray::number(i) + " \"" + QByteArray("&a" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    doctype += "]>\n";
    const ModelResult r = readModelDocument(emptyModelWith(doctype, "<Category>&a12;</Category>"));
    // Looks for a fragment that "entity" and "entities" have in common, in any letter case. Both
    // the reader's refusal of declarations and a parser message about entity limits therefore
    // satisfy it, as long as the cause is named.
    EXPECT_TRUE(r.error.contains(QLatin1String("entit"), Qt::CaseInsensitive)) << r.error.toStdString();
}

TEST(HostileDocuments, DeeplyNestedUnknownElementsAreSkipped)
{
    const int depth = 1000000; // deep enough to exhaust the stack of a recursive skip
    // Three bytes for each opening tag and four for each closing tag add up to 7,000,000 bytes,
    // all of them properly nested, so the depth is the sole difficulty in the document.
    const QByteArray nested = QByteArray("<x>").repeated(depth) + QByteArray("</x>").repeated(depth);
    // Category follows the nested block so that the test also sees where the skip ends. Stopping a
    // level too early or too late would leave the category unread and the check for Bridge would
    // fail.
    const ModelResult r = readModelDocument(emptyModelWith(QByteArray(), nested + "<Category>Bridge</Category>"));
    EXPECT_EQ(r.error, QString());
    EXPECT_EQ(r.fixtureTemplate.category, FixtureTemplate::Category_BRIDGE);
}

// Feeds damaged input to the reader and mainly requires it to return. For cut-off files it also
// requires that no model is reported as read without an error.
TEST(HostileDocuments, TruncatedAndGarbageInputNeverCrash)
{
    const QByteArray good = dataFile(QStringLiteral("dmx_modes.xml"));
    // With an empty file the loops below would run zero times and the test would pass without
    // trying anything.
    ASSERT_FALSE(good.isEmpty());
    // Every prefix of a good file, and a file with bytes flipped along its length.
    for (int length = 0; length < good.size(); length += 7) {
        // Lengths go 0, 7, 14 and so on, staying below the full size. The first one is an empty
        // document, and the complete file is not among them.
        const ModelResult r = readModelDocument(good.left(length));
        // Either an error or a model count of 0 is acceptable. What must not happen is an empty
        // error together with a counted model, since the caller would take the partial data for a
        // whole file.
        EXPECT_FALSE(r.error.isEmpty() && r.models > 0) << "prefix " << length << " read as complete";
    }
    // QByteArray shares its data until one copy is written to, so the first change below detaches
    // flipped and leaves good as it was.
    QByteArray flipped = good;
    for (int i = 0; i < flipped.size(); i += 13)
        flipped[i] = char(flipped[i] ^ 0x5A);
    // Every 13th byte was altered, and XOR with a nonzero value changes a byte for certain. The
    // outcome is not compared, because the damage may produce various messages; returning normally
    // is the test.
    readModelDocument(flipped);
    // The array carries its own length, so all 4096 zero bytes reach the reader instead of being
    // taken for an empty string.
    readModelDocument(QByteArray(4096, '\0'));
}

} // namespace
