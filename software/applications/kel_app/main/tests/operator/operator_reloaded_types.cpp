/*
 * Builds device-type files in several versions and gives the tests a show that uses them. A
 * version's description is turned into XML together with a matching in-memory template that
 * supplies the checksum; the file goes through the library dialog, and a two-fixture show is then
 * written and opened from it. The show's path is kept so that its file can be read again later.
 * The text helpers turn plan geometry into strings, so that a live cache and a fresh one can be
 * compared. Opening the show has to come before grouping its fixtures or tallying its pixels.
 */
#include "operator_reloaded_types.h"

#include "operator_helpers.h"

#include "kel_app/main/services/app_paths.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <memory>

namespace Operator {
namespace ReloadedTypes {

namespace {

// Range and encoding both run from 0 to 512, so a value is encoded as itself. 512 does not fit in
// one byte, hence the callers pass 2 for bytes. The name goes into the XML unescaped.
QByteArray feature(int id, const char *name, int bytes)
{
    return "    <Feature FeatureName=\"" + QByteArray(name) + "\" FeatureId=\"" + QByteArray::number(id)
        + "\" FeatureType=\"Range\">\n      <EncodeBytes>" + QByteArray::number(bytes)
        + "</EncodeBytes>\n      <Access>ReadWrite</Access>\n      <Range><RangeMin>0</RangeMin><RangeMax>"
          "512</RangeMax><EncodeMin>0</EncodeMin><EncodeMax>512</EncodeMax></Range>\n    </Feature>\n";
}

} // namespace

// The device-type file of that version, checksum and all.
QByteArray typeFile(const TypeVersion &version)
{
    // This template is used for nothing but its checksum(), taken at the very end. Each layer or
    // feature written to the XML below is therefore also added here; a new element of either kind
    // needs both.
    FixtureTemplate type;
    type.typeKey = kTypeKey;
    type.name = type.shortName = QStringLiteral("Tile Reload");
    // One row per layer, so version.layers may be at most 2. The second layer spans 8 * 62.5 = 500
    // each way; the first spans the same when its pitch is 15.625, as 32 * 15.625 = 500.
    const struct { int pixels; double pitch; } sizes[] = {{32, version.pitch}, {8, 62.5}};
    QByteArray layers;
    for (int n = 0; n < version.layers; ++n) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = uint16_t(sizes[n].pixels);
        layer.horizontalPixelPitch = layer.verticalPixelPitch = sizes[n].pitch;
        const QByteArray pixels = QByteArray::number(sizes[n].pixels);
        const QByteArray pitch = QByteArray::number(sizes[n].pitch);
        if (n == 0 && version.freePixels) {
            // A free-pixel layer counts its pixels as one column.
            layer.horizontalPixels = 1;
            layer.verticalPixels = uint16_t(version.freePixels);
            QByteArray realWorld;
            QByteArray oneToOne;
            // Pixels fill rows of 32, the division being done on integers before the pitch is
            // applied. Pixel 33 gets column 1, row 1: one pitch along and down in the real world,
            // and 1,1 in the one-to-one map. The 32 by 32 outline has room for 1024 pixels.
            for (int i = 0; i < version.freePixels; ++i) {
                realWorld += "<pixel x=\"" + QByteArray::number(i % 32 * sizes[n].pitch) + "\" y=\""
                    + QByteArray::number(i / 32 * sizes[n].pitch) + "\"/>";
                oneToOne += "<pixel x=\"" + QByteArray::number(i % 32) + "\" y=\"" + QByteArray::number(i / 32) + "\"/>";
            }
            layers += "    <Layer Name=\"Layer 0\" LayerId=\"0\"><Dimensions><HorizontalPixelPitch>" + pitch
                + "</HorizontalPixelPitch><VerticalPixelPitch>" + pitch
                + "</VerticalPixelPitch></Dimensions><Shape>FreePixel</Shape>\n      <RealWorldPixels>"
                  "<Outline width=\"500\" height=\"500\"/>"
                + realWorld + "</RealWorldPixels>\n      <OneToOnePixels><Outline width=\"32\" height=\"32\"/>" + oneToOne
                + "</OneToOnePixels></Layer>\n";
            type.layers.append(layer);
            continue;
        }
        type.layers.append(layer);
        layers += "    <Layer Name=\"Layer " + QByteArray::number(n) + "\" LayerId=\"" + QByteArray::number(n)
            + "\"><Dimensions><HorizontalPixels>" + pixels + "</HorizontalPixels><VerticalPixels>" + pixels
            + "</VerticalPixels><HorizontalPixelPitch>" + pitch + "</HorizontalPixelPitch><VerticalPixelPitch>" + pitch
            + "</VerticalPixelPitch></Dimensions></Layer>\n";
    }
    // These elements follow the layers inside PhysicalProperties, so they share that buffer. With
    // maxAmbient at 0, throttleStart is not written either.
    if (version.maxAmbient)
        layers += "    <MaxAmbientTemperature>" + QByteArray::number(version.maxAmbient)
            + "</MaxAmbientTemperature>\n    <DefaultThermalThrottlingStart>"
            + QByteArray::number(version.throttleStart) + "</DefaultThermalThrottlingStart>\n";
    // Kept apart because they end up in different places: options inside ConfigurationOptions,
    // modes directly under the root.
    QByteArray options;
    QByteArray modes;
    // The alarm bounds are in the range's units, not encoded ones: 0 to 100 is encoded as 0 to
    // 1000, so an alarm from 60 starts at an encoded 600. Zero leaves the whole feature out.
    if (version.alarmFrom) {
        options += "    <Feature FeatureName=\"Temperature\" FeatureId=\"" + QByteArray::number(kTemperatureFeature)
            + "\" FeatureType=\"Range\">\n      <EncodeBytes>2</EncodeBytes>\n      <Access>ReadOnly</Access>\n"
              "      <Range><RangeMin>0</RangeMin><RangeMax>100</RangeMax><EncodeMin>0</EncodeMin>"
              "<EncodeMax>1000</EncodeMax></Range>\n      <Alarm RangeMin=\""
            + QByteArray::number(version.alarmFrom) + "\" RangeMax=\"100\"/>\n    </Feature>\n";
        type.features.resize(type.features.size() + 1);
    }
    // The number is a base that shifts the pattern values: 10 gives white 11, outline 12, red 13,
    // green 14 and blue 15, while none stays 0. The feature is encoded in one byte, so a base
    // above 250 would push blue past 255.
    if (version.patterns) {
        const auto value = [&version](int offset) { return QByteArray::number(version.patterns + offset); };
        options += "    <TestPatternControl FeatureId=\"5\" NoneValue=\"0\" WhiteValue=\"" + value(1) + "\" OutlineValue=\""
            + value(2) + "\" IntensityFeatureId=\"6\" RedValue=\"" + value(3) + "\" GreenValue=\"" + value(4)
            + "\" BlueValue=\"" + value(5)
            + "\"/>\n    <Feature FeatureName=\"Test Pattern\" FeatureId=\"5\" FeatureType=\"Discrete\">\n"
              "      <EncodeBytes>1</EncodeBytes>\n      <Access>ReadWrite</Access>\n    </Feature>\n"
            + feature(6, "Brightness", 2);
        type.features.resize(type.features.size() + 2);
    }
    if (version.patch) {
        options += "    <DmxPatchControl AddressFeatureId=\"10\" UniverseFeatureId=\"11\"/>\n";
        options += feature(10, "DMX Address", 2) + feature(11, "DMX Universe", 2);
        type.features.resize(type.features.size() + 2);
    }
    if (version.dmxModes) {
        options += "    <Feature FeatureName=\"DMX Mode\" FeatureId=\"51\" FeatureType=\"Discrete\">\n"
                   "      <EncodeBytes>1</EncodeBytes>\n      <Access>ReadWrite</Access>\n"
                   "      <EnumMap><Enum EnumVal=\"1\" EnumLabel=\"Basic\"/></EnumMap>\n    </Feature>\n"
                   "    <Feature FeatureName=\"DMX Override\" FeatureId=\"52\" FeatureType=\"Discrete\">\n"
                   "      <EncodeBytes>1</EncodeBytes>\n      <Access>ReadWrite</Access>\n"
                   "      <EnumMap><Enum EnumVal=\"0\" EnumLabel=\"Off\"/><Enum EnumVal=\"1\" EnumLabel=\"On\"/>"
                   "</EnumMap>\n    </Feature>\n";
        // The mode's Value matches the "Basic" entry of feature 51, and the two ids must be those
        // of the features just added.
        modes = "  <DMXModes ModeFeatureId=\"51\" OverrideFeatureId=\"52\">\n"
                "    <DMXMode Value=\"1\"><Channel Name=\"Dimmer\"/><Channel Name=\"Strobe\"/></DMXMode>\n"
                "  </DMXModes>\n";
        type.features.resize(type.features.size() + 2);
    }
    // The ids 1, 10 and 11 form the type "1.10.11" that the show is written with.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"10\" ProductId=\"11\">\n"
           "  <Name>Tile Reload</Name>\n  <Checksum>" + type.checksum().toLatin1()
        + "</Checksum>\n  <PhysicalProperties>\n" + layers + "  </PhysicalProperties>\n"
        + (options.isEmpty() ? QByteArray() : "  <ConfigurationOptions>\n" + options + "  </ConfigurationOptions>\n")
        + modes + "</T6Model>\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile does not create missing folders, so they are made first; if that fails, the open fails
    // and false is returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// arg() prints a double with six significant digits, so tiny rounding differences between two
// geometries do not make the texts differ.
QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Gives equal text for two caches that agree on the fixtures, their group and the overall bounds.
// Each id must be below kFixtureEntries, the size of the bit set.
QString geometryText(GeometryCache &cache, const QVector<uint32_t> &fixtures, uint32_t group)
{
    QString text;
    Pylon::bitvector all(GeometryCache::kFixtureEntries);
    for (uint32_t id : fixtures) {
        all.set(id);
        const GeometryCache::FixtureEntry &entry = cache.fixtureEntry(id);
        text += QStringLiteral("fixture %1: exists %2, fits turned %3\n")
                    .arg(id).arg(entry.exists).arg(cache.fixtureFitsWithRotation(id, 90));
        for (const GeometryCache::LayerRecord &layer : entry.layers)
            text += QStringLiteral("  layer %1 pitch %2x%3 on the plan %4\n")
                        .arg(rectText(layer.rect)).arg(layer.pitch.width()).arg(layer.pitch.height())
                        .arg(rectText(layer.worldTransform.mapRect(layer.rect)));
    }
    QStringList outline;
    for (const QPointF &point : cache.groupOutline(group))
        outline << QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
    text += QStringLiteral("group %1 outline %2, bounds %3, fits turned %4\n")
                .arg(group).arg(outline.join(QLatin1Char(' ')), rectText(cache.groupBoundingRect(group)))
                .arg(cache.groupFitsWithRotation(group, 90));
    text += QStringLiteral("all fixtures %1\n").arg(rectText(cache.fixturesBoundingRect(all, true)));
    return text;
}

void OperatorReloadedTypesTest::SetUp()
{
    OperatorTest::SetUp();
    ASSERT_TRUE(m_files.isValid());
}

void OperatorReloadedTypesTest::TearDown()
{
    // The show first: its types leave the library with it.
    program().closeShow();
    // Removed before the load below, which reads the folder again, so that the next test does not
    // start with this type.
    QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kTypeFile));
    QStringList errors;
    FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
    OperatorTest::TearDown();
}

// A failed ASSERT here only leaves this function, so the caller has to check HasFatalFailure()
// before going on. The file gets a folder of its own because later versions carry the same file
// name.
void OperatorReloadedTypesTest::openAShowOf(const TypeVersion &version)
{
    const QString file = m_files.filePath(QStringLiteral("before/") + kTypeFile);
    ASSERT_TRUE(writeFile(file, typeFile(version)));
    throughTheLibraryDialog(file, false);
    ASSERT_TRUE(FixtureLibrary::instance().findTemplate(kTypeKey)) << "the user library did not take the type";
    WallShow wall;
    wall.library = toolLibraryWith(m_files.path(), file);
    ASSERT_FALSE(wall.library.isEmpty());
    wall.type = QStringLiteral("1.10.11");
    wall.grid = QStringLiteral("2x1");
    QString error;
    m_showPath = program().writeShow(wall, &error);
    ASSERT_FALSE(m_showPath.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(m_showPath));
}

// The tally is global and already holds the open show's pixels, so it is set to zero for the read
// and put back afterwards. With 2048 held and 2048 in the file, the result is 2048 rather than
// 4096. Nothing else may change the tally meanwhile, and the result stays 0 if the callback is not
// called.
uint64_t OperatorReloadedTypesTest::talliedByReading()
{
    std::atomic<uint64_t> &tally = ShowObjects::totalPixelCount();
    const uint64_t held = tally.load();
    tally = 0;
    uint64_t read = 0;
    readShowFile(m_showPath, [&](uint32_t) { read = tally.load(); });
    tally = held;
    return read;
}

uint32_t OperatorReloadedTypesTest::groupTheFixtures()
{
    // ClearFirst drops any earlier selection, so the Group action acts on these two fixtures
    // alone.
    KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({1, 2}),
                                                    KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    EXPECT_TRUE(trigger(findAction(window(), QStringLiteral("Group"))));
    const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID,
                                                                  objectIdOfFixtureNumber(2));
    // EXPECT is used because ASSERT cannot leave a function that returns a value; on failure the
    // caller can get NO_OBJECT_ID.
    EXPECT_TRUE(fixture && fixture->groupId != ShowObjects::NO_OBJECT_ID) << "the fixtures were not grouped";
    return fixture ? fixture->groupId : ShowObjects::NO_OBJECT_ID;
}

void OperatorReloadedTypesTest::pixelMapFromUniverse1(uint32_t group)
{
    // The context is opened before the control is added, and commit() ends the change.
    Archive::ChangeContext context;
    Archive::addObject(ShowObjects::COLOUR_CONTROL_ARRAY_ID, -1,
                       Archive::ObjectPtr(std::make_unique<ShowObjects::ColourControl>(
                           int32_t(ShowObjects::Control::ArtNet), 1, 1, ShowObjects::GROUP_ARRAY_ID, group,
                           ShowObjects::Control::Colour::PixelMap, 0, 0, 1, false)));
    context.commit();
}

} // namespace ReloadedTypes
} // namespace Operator
