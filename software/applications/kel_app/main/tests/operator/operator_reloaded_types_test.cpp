// A user device type whose file the operator replaces while a show of it is open: once the
// Device & Firmware Library closes, what the show's start built from the types (the video
// engine's fixture slots, the DMX override features, the light controls' feature index and the
// thermal limits' tables) is what a start on the same show and library builds now, and the
// devices get what the newer file asks.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/appengine/thermal/show/thermal_show_follower.h"
#include "kel_app/appengine/thermal/state/thermal_environment.h"
#include "kel_app/appengine/thermal/state/thermal_manager.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/thermal_services.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "engine/video_engine.h"
#include "overrides/dmx_overrides.h"
#include "panel_processing/panel_processor.h"
#include "remote_control/control_action_manager.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "support/scripted_prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace Operator {
namespace ReloadedTypes {
namespace {

const FixtureTypeKey kTypeKey{1, 10, 11, 0};
const QString kTypeFile = QStringLiteral("tile_reload.xml");

// What a version of the "Tile Reload" file declares.
struct TypeVersion
{
    int layers = 1;          // 32 px at 15.625 mm, then 8 px at 62.5 mm
    bool dmxModes = false;   // a DMX mode feature with its override feature
    bool patch = false;      // DMX address and universe features
    int maxAmbient = 0;      // with a throttling start: thermal-capable
    int throttleStart = 0;
    int patterns = 0;        // test patterns (feature 5, intensity 6): white at this + 1, outline,
                             // red, green and blue after it
};

QByteArray feature(int id, const char *name, int bytes)
{
    return "    <Feature FeatureName=\"" + QByteArray(name) + "\" FeatureId=\"" + QByteArray::number(id)
        + "\" FeatureType=\"Range\">\n      <EncodeBytes>" + QByteArray::number(bytes)
        + "</EncodeBytes>\n      <Access>ReadWrite</Access>\n      <Range><RangeMin>0</RangeMin><RangeMax>"
          "512</RangeMax><EncodeMin>0</EncodeMin><EncodeMax>512</EncodeMax></Range>\n    </Feature>\n";
}

// The device-type file of that version, checksum and all.
QByteArray typeFile(const TypeVersion &version)
{
    FixtureTemplate type;
    type.typeKey = kTypeKey;
    type.name = type.shortName = QStringLiteral("Tile Reload");
    const struct { int pixels; double pitch; } sizes[] = {{32, 15.625}, {8, 62.5}};
    QByteArray layers;
    for (int n = 0; n < version.layers; ++n) {
        FixtureTemplate::Layer layer;
        layer.horizontalPixels = layer.verticalPixels = uint16_t(sizes[n].pixels);
        layer.horizontalPixelPitch = layer.verticalPixelPitch = sizes[n].pitch;
        type.layers.append(layer);
        const QByteArray pixels = QByteArray::number(sizes[n].pixels);
        const QByteArray pitch = QByteArray::number(sizes[n].pitch);
        layers += "    <Layer Name=\"Layer " + QByteArray::number(n) + "\" LayerId=\"" + QByteArray::number(n)
            + "\"><Dimensions><HorizontalPixels>" + pixels + "</HorizontalPixels><VerticalPixels>" + pixels
            + "</VerticalPixels><HorizontalPixelPitch>" + pitch + "</HorizontalPixelPitch><VerticalPixelPitch>" + pitch
            + "</VerticalPixelPitch></Dimensions></Layer>\n";
    }
    if (version.maxAmbient)
        layers += "    <MaxAmbientTemperature>" + QByteArray::number(version.maxAmbient)
            + "</MaxAmbientTemperature>\n    <DefaultThermalThrottlingStart>"
            + QByteArray::number(version.throttleStart) + "</DefaultThermalThrottlingStart>\n";
    QByteArray options;
    QByteArray modes;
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
        modes = "  <DMXModes ModeFeatureId=\"51\" OverrideFeatureId=\"52\">\n"
                "    <DMXMode Value=\"1\"><Channel Name=\"Dimmer\"/><Channel Name=\"Strobe\"/></DMXMode>\n"
                "  </DMXModes>\n";
        type.features.resize(type.features.size() + 2);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"10\" ProductId=\"11\">\n"
           "  <Name>Tile Reload</Name>\n  <Checksum>" + type.checksum().toLatin1()
        + "</Checksum>\n  <PhysicalProperties>\n" + layers + "  </PhysicalProperties>\n"
        + (options.isEmpty() ? QByteArray() : "  <ConfigurationOptions>\n" + options + "  </ConfigurationOptions>\n")
        + modes + "</T6Model>\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// --- each structure as text, so that a difference reads as what differs ---------------------

QString slotsText(const PanelProcessor &processor, const QVector<uint32_t> &fixtures)
{
    QString text;
    for (uint32_t id : fixtures) {
        const PanelProcessing::FixtureCacheEntry slot = processor.slotCopy(id);
        text += QStringLiteral("slot %1: inUse %2 split %3 packets %4 control %5/%6/%7 segment %8 motion %9\n")
                    .arg(id).arg(slot.inUse).arg(slot.split).arg(slot.packetCount).arg(slot.controlKind)
                    .arg(slot.controlOffset).arg(slot.controlChannels).arg(slot.segmentPixels).arg(slot.motionControl);
        for (const PanelProcessing::LayerCacheEntry &layer : slot.layers)
            text += QStringLiteral("  layer %1x%2 pitch %3/%4 bytes %5 estimate %6 origin %7,%8 steps %9,%10\n")
                        .arg(layer.width).arg(layer.height).arg(layer.horizontalPitch).arg(layer.verticalPitch)
                        .arg(layer.pixelBytes).arg(layer.packetEstimate).arg(layer.originX).arg(layer.originY)
                        .arg(layer.columnStepX).arg(layer.rowStepY);
    }
    return text;
}

QString overridesText(const Video::DmxOverrides &overrides)
{
    QString text;
    for (const auto &[type, featureId] : overrides.overrideFeatures())
        text += QStringLiteral("%1: %2\n").arg(type.toString()).arg(featureId);
    return text;
}

QString featureIndexText(const ControlActionManager &manager)
{
    QString text;
    for (const auto &entry : FixtureLibrary::instance().templates()) {
        const ControlActionManager::FeatureIds ids = manager.featureIds(entry.first);
        text += QStringLiteral("%1: mode %2 address %3 universe %4 flip %5/%6\n")
                    .arg(entry.first.toString()).arg(ids.dmxMode).arg(ids.startAddress).arg(ids.universe)
                    .arg(ids.hasPixelFlip).arg(ids.pixelFlip);
    }
    return text;
}

QString thermalText(const Thermal::ThermalManager &manager)
{
    QString text;
    for (const auto &[group, state] : manager.groups()) {
        text += QStringLiteral("group %1 enabled %2\n").arg(group).arg(state.enabled);
        for (const auto &[type, typeState] : state.types) {
            QStringList fixtures;
            for (int fixture : typeState.fixtures)
                fixtures << QString::number(fixture);
            QStringList addresses;
            for (uint64_t address : typeState.addresses)
                addresses << QString::number(address, 16);
            const Thermal::ThermalTypeSettings &s = typeState.settings;
            text += QStringLiteral("  %1: fixtures %2 addresses %3 limits %4/%5/%6/%7\n")
                        .arg(type.toString(), fixtures.join(QLatin1Char(',')), addresses.join(QLatin1Char(',')))
                        .arg(s.start).arg(s.shutdown).arg(s.endLevel).arg(s.ignoreCount);
        }
    }
    return text;
}

// The fresh thermal tables read the program's devices and send nothing anywhere.
class QuietEnvironment : public Thermal::ThermalEnvironment
{
public:
    explicit QuietEnvironment(const Thermal::ThermalEnvironment &program) : m_program(program) {}
    uint64_t elapsedMilliseconds() const override { return m_program.elapsedMilliseconds(); }
    uint64_t tickCountMs() const override { return m_program.tickCountMs(); }
    bool deviceTemperature(uint64_t address, int8_t &celsius) const override
    {
        return m_program.deviceTemperature(address, celsius);
    }
    void setFixtureSlotLevel(int, uint16_t) override {}
    void sendThermalValues(const Thermal::GroupLimits &) override {}
    bool isPartner(uint32_t) const override { return false; }
    bool deviceType(uint64_t address, FixtureTypeKey &type) const override
    {
        return m_program.deviceType(address, type);
    }

private:
    const Thermal::ThermalEnvironment &m_program;
};

struct ReloadCase
{
    const char *name;
    TypeVersion before;
    TypeVersion after;
};

void PrintTo(const ReloadCase &row, std::ostream *out)
{
    *out << row.name;
}

class OperatorReloadedTypesTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
    }

    void TearDown() override
    {
        // The show first: its types leave the library with it.
        program().closeShow();
        QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kTypeFile));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        OperatorTest::TearDown();
    }

    // The version put into the user library through the library dialog, and a show of two
    // fixtures of it written by plan_tool from a library folder holding that same file, opened.
    void openAShowOf(const TypeVersion &version)
    {
        const QString file = m_files.filePath(QStringLiteral("before/") + kTypeFile);
        ASSERT_TRUE(writeFile(file, typeFile(version)));
        dropThroughTheLibraryDialog(file, false);
        ASSERT_TRUE(FixtureLibrary::instance().findTemplate(kTypeKey)) << "the user library did not take the type";
        WallShow wall;
        wall.library = toolLibraryWith(m_files.path(), file);
        ASSERT_FALSE(wall.library.isEmpty());
        wall.type = QStringLiteral("1.10.11");
        wall.grid = QStringLiteral("2x1");
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    QTemporaryDir m_files;
};

class OperatorReloadedTypesTable : public OperatorReloadedTypesTest, public ::testing::WithParamInterface<ReloadCase>
{
};

// Each structure the show's start built from the types, after the reload, against one a start
// builds now from the same show and library.
TEST_P(OperatorReloadedTypesTable, WhatWasBuiltFromTheTypesIsBuiltAgainOnAReload)
{
    const ReloadCase &row = GetParam();
    openAShowOf(row.before);
    if (HasFatalFailure())
        return;
    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(row.after)));
    dropThroughTheLibraryDialog(after, true);
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kTypeKey);
    ASSERT_TRUE(type);
    ASSERT_EQ(type->numLayers(), row.after.layers) << "the newer file did not replace the type";

    Video::VideoEngine *engine = program().videoEngine();
    ASSERT_TRUE(engine) << "the video engine did not start";
    {
        PanelProcessor fresh(nullptr, nullptr, Platform::maxControlUniverses());
        fresh.start();
        EXPECT_EQ(slotsText(engine->panelProcessor(), {0, 1}), slotsText(fresh, {0, 1})) << "the engine's slots";
        fresh.stop();
    }
    {
        const std::shared_ptr<Video::DmxOverrides> overrides = program().application()->dmxOverrides();
        ASSERT_TRUE(overrides);
        Video::DmxOverrides fresh(nullptr, nullptr, FixtureLibrary::instance());
        fresh.start();
        EXPECT_EQ(overridesText(*overrides), overridesText(fresh)) << "the override features";
        fresh.stop();
    }
    {
        ControlActionManager *manager = window()->controlActionManager();
        ASSERT_TRUE(manager);
        ControlActionManager fresh(nullptr, FixtureLibrary::instance(), ControlActionManager::DeviceAccess{});
        fresh.rebuildControlIndex();
        EXPECT_EQ(featureIndexText(*manager), featureIndexText(fresh)) << "the control feature index";
    }
    {
        ThermalServices *thermal = program().application()->thermalServices();
        ASSERT_TRUE(thermal && thermal->manager());
        QuietEnvironment environment(thermal->manager()->environment());
        Thermal::ThermalManager manager(environment);
        Thermal::ThermalShowFollower fresh(manager, FixtureLibrary::instance());
        fresh.start();
        EXPECT_EQ(thermalText(*thermal->manager()), thermalText(manager)) << "the thermal tables";
        fresh.stop();
    }
}

const TypeVersion kPlain;
const TypeVersion kTwoLayers{2};
const TypeVersion kDmxModes{1, true};
const TypeVersion kPatch{1, false, true};
const TypeVersion kThermal{1, false, false, 45, 40};
const TypeVersion kThermalSooner{1, false, false, 45, 35};

INSTANTIATE_TEST_SUITE_P(
    Reloads, OperatorReloadedTypesTable,
    ::testing::Values(ReloadCase{"GainsALayer", kPlain, kTwoLayers},
                      ReloadCase{"GainsDmxModesWithAnOverride", kPlain, kDmxModes},
                      ReloadCase{"GainsPatchFeatures", kPlain, kPatch},
                      ReloadCase{"LosesPatchFeatures", kPatch, kPlain},
                      ReloadCase{"BecomesThermalCapable", kPlain, kThermal},
                      ReloadCase{"ThrottlesSooner", kThermal, kThermalSooner}),
    [](const ::testing::TestParamInfo<ReloadCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace ReloadedTypes
} // namespace Operator

namespace Operator {
namespace ReloadedTypes {
namespace {

const char kUnit[] = "02:00:00:00:0c:01";

// Devices 1 and 2 of one unit, of the type, numbered as the show's two fixtures; `features`
// adds to what they report.
QByteArray reloadTiles(const QString &features = QString())
{
    QList<QByteArray> devices;
    for (int number = 1; number <= 2; ++number)
        devices << QStringLiteral(R"({"typeKey": [1, 10, 11], "flags": 3, "features": {"0": "%1"%2}})")
                       .arg(number, 4, 16, QLatin1Char('0'))
                       .arg(features)
                       .toLatin1();
    return DeviceCells::unitOf(devices);
}

// The wall is throttled globally and its devices report 90 C, but their type names no thermal
// limits, so they are driven at full. The type's newer file names its limits (45 C, throttling
// from 40 C): once the library dialog closes, the hot devices are throttled, without the show
// being opened again.
TEST_F(OperatorReloadedTypesTest, HotDevicesAreThrottledOnceTheirTypeNamesItsLimits)
{
    OPERATOR_REQUIRE_NETWORK();
    openAShowOf(kPlain);
    if (HasFatalFailure())
        return;
    const QString dump = m_files.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(reloadTiles(), dump)) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the devices";
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::ThermalThrottling)));
    auto *page = window()->page(MainWindow::ThermalPage)->findChild<Thermal::ThermalThrottlingPage *>();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->button(Thermal::ThermalThrottlingPage::GlobalThrottling), Qt::LeftButton);
    QTest::mouseClick(page->button(Thermal::ThermalThrottlingPage::TurnOn), Qt::LeftButton);
    const QString full = scalesAt(devices, dump, kUnit);
    ASSERT_FALSE(full.isEmpty()) << "no pixel data at the unit";
    ASSERT_TRUE(devices.command(QStringLiteral("temperature %1 all 90").arg(QLatin1String(kUnit))));
    settle(3 * Thermal::ThermalShowFollower::kTickMs);
    ASSERT_EQ(scalesAt(devices, dump, kUnit), full) << "a type without limits was throttled";

    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(kThermal)));
    dropThroughTheLibraryDialog(after, true);
    QString scales;
    EXPECT_TRUE(waitFor([&] { return !(scales = scalesAt(devices, dump, kUnit)).isEmpty() && scales != full; },
                        2 * KelTest::kHangDeadlineMs))
        << "the device at 90 C is not throttled: scales " << qPrintable(scales) << ", full " << qPrintable(full);
}

// Both devices lit by Light All, which cycles red, blue and green (0x23 to 0x25 in the type's
// file). The file is corrected (0x33 to 0x35) and dropped on the library: the devices already
// lit show the corrected colours.
TEST_F(OperatorReloadedTypesTest, TestPatternsSendWhatTheTypeSaysAfterAReload)
{
    OPERATOR_REQUIRE_NETWORK();
    TypeVersion before;
    before.patterns = 0x20;
    openAShowOf(before);
    if (HasFatalFailure())
        return;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(reloadTiles(QStringLiteral(R"(, "5": "00", "6": "0000")")))) << qPrintable(devices.error());
    DeviceActions *actions = program().application()->deviceActions();
    ASSERT_TRUE(actions);
    QAction *lightAll = actions->lightAllAction();
    ASSERT_TRUE(waitFor([&] { return lightAll->isEnabled(); }, KelTest::kHangDeadlineMs))
        << "the devices were not found";
    const auto shown = [&devices](int device) { return DeviceCells::featureOf(devices, device, 5); };
    const auto bothShowOneOf = [&](const QStringList &values) {
        return values.contains(shown(1)) && values.contains(shown(2));
    };
    ASSERT_TRUE(trigger(lightAll));
    ASSERT_TRUE(waitFor([&] { return bothShowOneOf({"23", "24", "25"}); }, KelTest::kHangDeadlineMs))
        << "Light All did not light the devices: they show " << qPrintable(shown(1)) << " and " << qPrintable(shown(2));

    TypeVersion corrected = before;
    corrected.patterns = 0x30;
    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(corrected)));
    dropThroughTheLibraryDialog(after, true);
    EXPECT_TRUE(waitFor([&] { return bothShowOneOf({"33", "34", "35"}); }, KelTest::kHangDeadlineMs))
        << "the lit devices show " << qPrintable(shown(1)) << " and " << qPrintable(shown(2))
        << ", not the corrected colours";

}

} // namespace
} // namespace ReloadedTypes
} // namespace Operator
