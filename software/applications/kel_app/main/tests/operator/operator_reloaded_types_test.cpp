// A user device type whose file the operator replaces while a show of it is open: once the
// Device & Firmware Library closes, what the show's start built from the types (the video
// engine's fixture slots, the DMX override features, the light controls' feature index, the
// thermal limits' tables, the alarm bands, the plan's geometry, the universes listened to and the
// pixel tally) is what a start on the same show and library builds now, and the devices get what
// the newer file asks and are read as their newer type.

#include "operator_reloaded_types.h"

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/appengine/edmx_status/edmx_universe_data.h"
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/appengine/thermal/alarms/alarms_manager.h"
#include "kel_app/appengine/thermal/show/thermal_show_follower.h"
#include "kel_app/appengine/thermal/state/thermal_environment.h"
#include "kel_app/appengine/thermal/state/thermal_manager.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/thermal_services.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/show_info_widget.h"
#include "sections/small_widgets.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/devices/node_tree_views.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "kel_selection_manager.h"
#include "engine/video_engine.h"
#include "overrides/dmx_overrides.h"
#include "panel_processing/panel_processor.h"
#include "remote_control/control_action_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "network_comms/controller/node_controller.h"
#include "node_tree_model.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "support/scripted_prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace Operator {
namespace ReloadedTypes {
namespace {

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

QString alarmBandsText(Thermal::AlarmsManager &alarms)
{
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kTypeKey);
    if (!type)
        return QStringLiteral("no type\n");
    QString text;
    for (const auto &[featureId, band] : alarms.definitionsFor(*type))
        text += QStringLiteral("feature %1 %2: band %3..%4 raw %5\n")
                    .arg(featureId).arg(band.featureName).arg(band.alarmLow).arg(band.alarmHigh).arg(band.raw);
    return text;
}

// The universe list's rows and, last, the Art-Net universes subscribed.
QString universesText(const EdmxUniverseData &list, const std::vector<uint16_t> &subscribed)
{
    QString text;
    for (int row = 0; row < list.rowCount(); ++row)
        text += QStringLiteral("protocol %1 universe %2 users %3\n")
                    .arg(list.protocol(row)).arg(list.universeNumber(row)).arg(list.userCount(row));
    QStringList numbers;
    for (uint16_t n : subscribed)
        numbers << QString::number(n);
    return text + QStringLiteral("subscribed %1\n").arg(numbers.join(QLatin1Char(',')));
}

std::vector<uint16_t> artNetRows(const EdmxUniverseData &list)
{
    std::vector<uint16_t> numbers;
    for (int row = 0; row < list.rowCount(); ++row)
        if (list.protocol(row) == int32_t(ShowObjects::Control::ArtNet))
            numbers.push_back(list.universeNumber(row));
    return numbers;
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
    const uint32_t group = groupTheFixtures();
    const QVector<uint32_t> fixtures{objectIdOfFixtureNumber(1), objectIdOfFixtureNumber(2)};
    pixelMapFromUniverse1(group);
    LiveController *live = program().application()->liveController();
    ASSERT_TRUE(live);
    ThermalServices *thermal = program().application()->thermalServices();
    ASSERT_TRUE(thermal && thermal->manager() && thermal->alarmsManager());
    // What the plan and the alarms hold before the reload, as a watched device and a shown plan
    // have them.
    const QString bandsBefore = alarmBandsText(*thermal->alarmsManager());
    const QString geometryBefore = geometryText(GeometryCache::instance(), fixtures, group);
    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(row.after)));
    throughTheLibraryDialog(after, true);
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
        QuietEnvironment environment(thermal->manager()->environment());
        Thermal::ThermalManager manager(environment);
        Thermal::ThermalShowFollower fresh(manager, FixtureLibrary::instance());
        fresh.start();
        EXPECT_EQ(thermalText(*thermal->manager()), thermalText(manager)) << "the thermal tables";
        fresh.stop();
    }
    {
        Thermal::AlarmsManager fresh({}, FixtureLibrary::instance());
        EXPECT_EQ(alarmBandsText(*thermal->alarmsManager()), alarmBandsText(fresh))
            << "the alarm bands; before the reload:\n" << qPrintable(bandsBefore);
    }
    {
        EdmxUniverseData fresh;
        fresh.refresh();
        EXPECT_EQ(universesText(*live->universeData(), live->subscribedArtNet()),
                  universesText(fresh, artNetRows(fresh)))
            << "the universes listened to";
    }
    const uint64_t tallied = talliedByReading();
    EXPECT_EQ(ShowObjects::totalPixelCount().load(), tallied) << "the pixel tally";
    {
        const auto *info = window()->findChild<ShowInfoWidget *>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mappedPixelsValue()->text(), QString::number(tallied)) << "the status bar's Mapped Pixels";
    }
    {
        GeometryCache fresh;
        fresh.rebuildAll();
        EXPECT_EQ(geometryText(GeometryCache::instance(), fixtures, group), geometryText(fresh, fixtures, group))
            << "the plan's geometry; before the reload:\n" << qPrintable(geometryBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reloads, OperatorReloadedTypesTable,
    ::testing::Values(ReloadCase{"GainsALayer", kPlain, kTwoLayers},
                      ReloadCase{"LosesALayer", kTwoLayers, kPlain},
                      ReloadCase{"GainsDmxModesWithAnOverride", kPlain, kDmxModes},
                      ReloadCase{"GainsPatchFeatures", kPlain, kPatch},
                      ReloadCase{"LosesPatchFeatures", kPatch, kPlain},
                      ReloadCase{"BecomesThermalCapable", kPlain, kThermal},
                      ReloadCase{"ThrottlesSooner", kThermal, kThermalSooner},
                      ReloadCase{"TwiceThePitch", kPlain, kTwicePitch},
                      ReloadCase{"GainsAnAlarm", kPlain, kAlarmFrom50},
                      ReloadCase{"AlarmsSooner", kAlarmFrom80, kAlarmFrom50},
                      ReloadCase{"GainsFreePixels", kFewFreePixels, kManyFreePixels}),
    [](const ::testing::TestParamInfo<ReloadCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace ReloadedTypes
} // namespace Operator

namespace Operator {
namespace ReloadedTypes {
namespace {

const char kUnit[] = "02:00:00:00:0c:01";

// Devices 1 and 2 of one unit, of the type, numbered as the show's two fixtures; with
// `temperature`, its Temperature feature reads that in tenths of a degree; `more`: further
// features in the emulator's JSON.
QByteArray reloadTiles(int temperature = -1, const QString &more = QString())
{
    QList<QByteArray> devices;
    for (int number = 1; number <= 2; ++number) {
        QString features = QStringLiteral(R"("0": "%1")").arg(number, 4, 16, QLatin1Char('0')) + more;
        if (temperature >= 0)
            features += QStringLiteral(R"(, "%1": "%2")").arg(kTemperatureFeature).arg(temperature, 4, 16, QLatin1Char('0'));
        devices << QStringLiteral(R"({"typeKey": [1, 10, 11], "flags": 3, "features": {%1}})").arg(features).toLatin1();
    }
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
    throughTheLibraryDialog(after, true);
    QString scales;
    EXPECT_TRUE(waitFor([&] { return !(scales = scalesAt(devices, dump, kUnit)).isEmpty() && scales != full; },
                        2 * KelTest::kHangDeadlineMs))
        << "the device at 90 C is not throttled: scales " << qPrintable(scales) << ", full " << qPrintable(full);
}

// The show's devices are online when their type's newer file gains a layer and the DMX patch
// features: once the library dialog closes, each device has the layers of its type as it is now,
// and is read for the features its type gained.
TEST_F(OperatorReloadedTypesTest, DevicesOnlineTakeTheLayersAndFeaturesTheirTypeGained)
{
    OPERATOR_REQUIRE_NETWORK();
    openAShowOf(kPlain);
    if (HasFatalFailure())
        return;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(reloadTiles(-1, QStringLiteral(R"(, "10": "0005", "11": "0003")"))))
        << qPrintable(devices.error());
    int nodeId = -1;
    ASSERT_TRUE(waitFor([&] { return (nodeId = DeviceCells::nodeIdOf(DeviceCells::unitMac(1), 1)) >= 0; },
                        KelTest::kHangDeadlineMs))
        << "the device was not found";
    const TypeVersion grown{2, false, true};
    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(grown)));
    throughTheLibraryDialog(after, true);
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(kTypeKey);
    ASSERT_TRUE(type && type->numLayers() == 2);
    const auto node = [nodeId] {
        return Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, uint32_t(nodeId));
    };
    ASSERT_TRUE(node());
    EXPECT_EQ(node()->layerCount, 2u);
    EXPECT_EQ(node()->moduleSizes, (QVector<QSize>{QSize(32, 32), QSize(8, 8)}));
    EXPECT_EQ(node()->calibrationFeatureIds.size(), 2);
    QByteArray address;
    EXPECT_TRUE(waitFor([&] { return (address = node()->featureValue(10, true)) == QByteArray::fromHex("0005"); },
                        KelTest::kHangDeadlineMs))
        << "the device was not read for its DMX address: " << address.toHex().constData();
}

// The type's Temperature alarm band runs from 80 C; its devices read 60 C, which is no alarm.
// The newer file corrects the band to start at 50 C: once the library dialog closes, the devices
// at 60 C raise their alarm, as a program started on the newer file does.
TEST_F(OperatorReloadedTypesTest, ADeviceInsideTheCorrectedAlarmBandRaisesItsAlarm)
{
    OPERATOR_REQUIRE_NETWORK();
    openAShowOf(kAlarmFrom80);
    if (HasFatalFailure())
        return;
    Thermal::AlarmsManager *alarms = program().application()->thermalServices()->alarmsManager();
    ASSERT_TRUE(alarms);
    RecordedLines log;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(reloadTiles(600))) << qPrintable(devices.error());
    int node = -1;
    ASSERT_TRUE(waitFor([&] { return (node = DeviceCells::nodeIdOf(DeviceCells::unitMac(1), 1)) >= 0 && alarms->isWatched(node); },
                        KelTest::kHangDeadlineMs))
        << "the device is not watched for alarms";
    settle(500);
    ASSERT_FALSE(log.contains(QStringLiteral("Alarm triggered"))) << "60 C raised an alarm of the band from 80 C";

    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(kAlarmFrom50)));
    throughTheLibraryDialog(after, true);
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Alarm triggered for Temperature (value 60)")); },
                        KelTest::kHangDeadlineMs))
        << "no alarm for the device at 60 C; the log:\n" << qPrintable(log.lines().join(QLatin1Char('\n')));
}

// The type's Temperature alarm band takes in 0 C; the devices answer their Temperature in one byte of
// two, which cannot be read, so the program holds zero bytes in its place: they raise no alarm.
// When a device reports 60 C, whole, its alarm is raised with that value.
TEST_F(OperatorReloadedTypesTest, ATemperatureTheDeviceNeverReportedRaisesNoAlarm)
{
    OPERATOR_REQUIRE_NETWORK();
    openAShowOf(kAlarmTakingInZero);
    if (HasFatalFailure())
        return;
    Thermal::AlarmsManager *alarms = program().application()->thermalServices()->alarmsManager();
    ASSERT_TRUE(alarms);
    RecordedLines log;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(reloadTiles(-1, QStringLiteral(R"(, "%1": "00")").arg(kTemperatureFeature))))
        << qPrintable(devices.error());
    int node = -1;
    ASSERT_TRUE(waitFor([&] { return (node = DeviceCells::nodeIdOf(DeviceCells::unitMac(1), 1)) >= 0 && alarms->isWatched(node); },
                        KelTest::kHangDeadlineMs))
        << "the device is not watched for alarms";
    const QString unreadable = QStringLiteral("answers feature %1 in a record that cannot be read").arg(kTemperatureFeature);
    ASSERT_TRUE(waitFor([&] { return log.contains(unreadable); }, KelTest::kHangDeadlineMs))
        << "the short Temperature was not found unreadable; the log:\n" << qPrintable(log.lines().join(QLatin1Char('\n')));

    ASSERT_TRUE(devices.command(QStringLiteral("feature %1 1 %2 0258").arg(QLatin1String(kUnit)).arg(kTemperatureFeature)));
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Alarm triggered for Temperature (value 60)")); },
                        KelTest::kHangDeadlineMs))
        << "no alarm for the device at 60 C; the log:\n" << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_FALSE(log.contains(QStringLiteral("Alarm triggered for Temperature (value 0)")))
        << "an alarm on the zero bytes held for a Temperature never reported; the log:\n"
        << qPrintable(log.lines().join(QLatin1Char('\n')));
}

// How the operator lights both devices, and the values of the type's file the devices show while
// lit: before the file is corrected (patterns from 0x20) and after (from 0x30).
struct LitCase
{
    const char *name;
    bool lightAll; // Light All; else both selected in Discovered Devices and H pressed
    QStringList before;
    QStringList after;
};

void PrintTo(const LitCase &row, std::ostream *out)
{
    *out << row.name;
}

class OperatorLitDevicesTest : public OperatorReloadedTypesTest, public ::testing::WithParamInterface<LitCase>
{
};

// Both devices lit: by Light All, which cycles red, blue and green, or highlighted, which shows
// the highlight colour (white). The file is corrected and dropped on the library: the devices
// already lit show the corrected values.
TEST_P(OperatorLitDevicesTest, TestPatternsSendWhatTheTypeSaysAfterAReload)
{
    OPERATOR_REQUIRE_NETWORK();
    const LitCase &row = GetParam();
    TypeVersion before;
    before.patterns = 0x20;
    openAShowOf(before);
    if (HasFatalFailure())
        return;
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(reloadTiles(-1, QStringLiteral(R"(, "5": "00", "6": "0000")")))) << qPrintable(devices.error());
    DeviceActions *actions = program().application()->deviceActions();
    ASSERT_TRUE(actions);
    QAction *lightAll = actions->lightAllAction();
    ASSERT_TRUE(waitFor([&] { return lightAll->isEnabled(); }, KelTest::kHangDeadlineMs))
        << "the devices were not found";
    const auto shown = [&devices](int device) { return DeviceCells::featureOf(devices, device, 5); };
    const auto bothShowOneOf = [&](const QStringList &values) {
        return values.contains(shown(1)) && values.contains(shown(2));
    };
    if (row.lightAll) {
        ASSERT_TRUE(trigger(lightAll));
    } else {
        window()->show();
        auto *tree = showSetupPanel<DiscoveredDevicesWidget>();
        ASSERT_TRUE(tree);
        QTreeView *view = tree->view();
        const auto rowOf = [](int device) {
            const int node = DeviceCells::nodeIdOf(DeviceCells::unitMac(1), uint8_t(device));
            return node < 0 ? QModelIndex()
                            : program().nodeTree()->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(node));
        };
        ASSERT_TRUE(waitFor([&] { return rowOf(1).isValid() && rowOf(2).isValid(); }, KelTest::kHangDeadlineMs))
            << "the devices have no rows";
        view->expandAll();
        settle(50);
        clickRow(view, rowOf(1));
        clickRow(view, rowOf(2), Qt::ControlModifier);
        ASSERT_EQ(KELSelectionManager::instance()->ids(ShowObjects::NODE_ARRAY_ID).count(), 2u)
            << "the clicks did not select both devices";
        sendKeys(window(), QKeySequence(Qt::Key_H));
        ASSERT_TRUE(actions->highlightSelectedAction()->isChecked()) << "H did not highlight";
    }
    ASSERT_TRUE(waitFor([&] { return bothShowOneOf(row.before); }, KelTest::kHangDeadlineMs))
        << row.name << " did not light the devices: they show " << qPrintable(shown(1)) << " and "
        << qPrintable(shown(2));

    TypeVersion corrected = before;
    corrected.patterns = 0x30;
    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(corrected)));
    throughTheLibraryDialog(after, true);
    EXPECT_TRUE(waitFor([&] { return bothShowOneOf(row.after); }, KelTest::kHangDeadlineMs))
        << "the lit devices show " << qPrintable(shown(1)) << " and " << qPrintable(shown(2))
        << ", not the corrected values";
}

INSTANTIATE_TEST_SUITE_P(
    Lit, OperatorLitDevicesTest,
    ::testing::Values(LitCase{"LightAll", true, {"23", "24", "25"}, {"33", "34", "35"}},
                      LitCase{"HighlightedWhite", false, {"21"}, {"31"}}),
    [](const ::testing::TestParamInfo<LitCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace ReloadedTypes
} // namespace Operator

namespace Operator {
namespace ReloadedTypes {
namespace {

// The group of two fixtures of 100 free pixels each is pixel-mapped from Art-Net universe 1, a
// segment a pixel: one universe. The type's newer file has 400 pixels, three universes: once the
// library dialog closes, levels sent on universe 3 arrive, and the universe list shows them.
TEST_F(OperatorReloadedTypesTest, LevelsOnAUniverseThePixelsOfTheNewerTypeNeedArrive)
{
    OPERATOR_REQUIRE_NETWORK();
    openAShowOf(kFewFreePixels);
    if (HasFatalFailure())
        return;
    pixelMapFromUniverse1(groupTheFixtures());
    LiveController *live = program().application()->liveController();
    ASSERT_TRUE(live);
    const ShowObjects::Control::Universe third = ShowObjects::Control::Universe::artNet(3);
    ASSERT_EQ(live->universeData()->rowOf(third), -1) << "100 pixels a fixture already take universe 3";

    const QString after = m_files.filePath(QStringLiteral("after/") + kTypeFile);
    ASSERT_TRUE(writeFile(after, typeFile(kManyFreePixels)));
    throughTheLibraryDialog(after, true);
    ASSERT_TRUE(FixtureLibrary::instance().findTemplate(kTypeKey));
    const auto arrives = [live, &third] {
        const int row = live->universeData()->rowOf(third);
        return row >= 0 && live->universeData()->status(row) == EdmxUniverseData::Active;
    };
    QString error;
    bool arrived = false;
    for (int attempt = 0; attempt < 10 && !arrived; ++attempt) {
        ASSERT_TRUE(sendArtDmx(2, QByteArray(510, char(0x40)), 3, &error)) << qPrintable(error); // universe 3
        arrived = waitFor(arrives, 500);
    }
    EXPECT_TRUE(arrived) << "universe 3 is " << (live->universeData()->rowOf(third) < 0 ? "not listed" : "listed, with nothing arriving");
}

} // namespace
} // namespace ReloadedTypes
} // namespace Operator
