// Light controls follow their fixtures: a flexible run's pixel count typed in the Fixture
// Properties changes which channels of a lighting desk's Art-Net each pixel shows at the device.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/flexible_fixture_layout_widget.h"
#include "kel_app/widgets/remote_control/colour_controls_data_set.h"
#include "kel_app/widgets/remote_control/control_rows.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/remote_control/remote_controls_spreadsheet.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "spreadsheet/var_data.h"
#include "support/scripted_prompts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QMessageBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <vector>

namespace Operator {
namespace {

using namespace ShowObjects;

using OperatorLightControlsTest = OperatorTest;

// One unit with one "Strip 100" flexible run numbered 1, as the one-fixture show's run is; it
// reports no pixel count of its own, so the run's count is the show's.
QByteArray oneStripUnit()
{
    return "{\"units\": [{\"mac\": \"02:00:00:00:0b:01\", \"statusVersion\": \"1.0\", "
           "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
           "\"devices\": [{\"typeKey\": [1, 20, 1], \"flags\": 3, \"features\": {\"0\": \"0001\", \"21\": \"0a\"}}]}]}";
}

// The red bytes of the last pixel entry of `pixels` pixels the device was sent; empty before one.
std::vector<int> lastReds(const QString &dumpFile, int pixels)
{
    QFile dump(dumpFile);
    std::vector<int> reds;
    if (!dump.open(QIODevice::ReadOnly))
        return reds;
    for (const QByteArray &line : dump.readAll().split('\n')) {
        const int at = line.indexOf("pixels=");
        const QByteArray bytes = at < 0 ? QByteArray() : QByteArray::fromHex(line.mid(at + 7).trimmed());
        if (!line.contains("range=1-1") || bytes.size() != 3 * pixels)
            continue;
        reds.clear();
        for (int p = 0; p < pixels; ++p)
            reds.push_back(uint8_t(bytes[3 * p]));
    }
    return reds;
}

// A flexible run of 4 pixels with a Pixel Map control of 2 segments on Art-Net universe 1;
// the desk sends segment 1 red 10, segment 2 red 20 and, behind them, the next patch's 77 and
// 88. The operator types 8 pixels: each segment is now 4 pixels wide and the run shows
// 10 10 10 10 20 20 20 20, not the next patch's channels.
TEST_F(OperatorLightControlsTest, APixelCountTypedForARunKeepsItsPixelMapControlOnItsChannels)
{
    OPERATOR_REQUIRE_NETWORK();
    QString error;
    const std::optional<uint32_t> shown = openShowOfOneRun(&error);
    ASSERT_TRUE(shown) << qPrintable(error);
    const uint32_t run = *shown;

    KELSelectionManager::instance()->selectFixture(run, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    QSpinBox *pixelCount = properties->flexibleLayout()->pixelCountBox();
    const auto runPixels = [run] {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, run);
        return fixture ? fixture->flexiFixInfo.pixels.size() : -1;
    };
    DeviceCells::typeOver(pixelCount, QStringLiteral("4"));
    ASSERT_TRUE(waitFor([&] { return runPixels() == 4; })) << "the run has " << runPixels() << " pixels";
    {
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(
                               int32_t(Control::ArtNet), 1, 1, FIXTURE_ARRAY_ID, run, Control::Colour::PixelMap, 0,
                               1, 2, false)));
        context.commit();
    }

    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(oneStripUnit(), dump)) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the run:\n" << qPrintable(devices.peer().lines().join(QLatin1Char('\n')));

    QByteArray desk(12, '\0');
    desk[0] = 10, desk[3] = 20, desk[6] = 77, desk[9] = 88;
    const auto deskShows = [&](const std::vector<int> &reds, int pixels) {
        ASSERT_TRUE(devices.command(QStringLiteral("pixel-dump on")));
        bool shown = false;
        std::vector<int> last;
        for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
            ASSERT_TRUE(sendArtDmx(0, desk, 3, &error)) << qPrintable(error); // Art-Net universe 1
            shown = waitFor([&] { return (last = lastReds(dump, pixels)) == reds; }, 500);
        }
        EXPECT_TRUE(shown) << "the run's reds: " << ::testing::PrintToString(last);
    };
    ASSERT_NO_FATAL_FAILURE(deskShows({10, 10, 20, 20}, 4));

    DeviceCells::typeOver(pixelCount, QStringLiteral("8"));
    ASSERT_TRUE(waitFor([&] { return runPixels() == 8; })) << "the run has " << runPixels() << " pixels";
    deskShows({10, 10, 10, 10, 20, 20, 20, 20}, 8);
}

// A run whose device reports its pixel count in the two bytes its type declares: the count typed
// at an operator's pace goes out in those two bytes, the device takes it and the run is online
// again with its new pixels, where a one-byte count was refused and left the run dark.
TEST_F(OperatorLightControlsTest, APixelCountTypedForARunReachesItsDeviceAndTheRunComesBack)
{
    OPERATOR_REQUIRE_NETWORK();
    QString error;
    const std::optional<uint32_t> shown = openShowOfOneRun(&error);
    ASSERT_TRUE(shown) << qPrintable(error);
    const uint32_t run = *shown;

    KELSelectionManager::instance()->selectFixture(run, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    QSpinBox *pixelCount = properties->flexibleLayout()->pixelCountBox();
    const auto runPixels = [run] {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, run);
        return fixture ? fixture->flexiFixInfo.pixels.size() : -1;
    };
    const auto typeCount = [&](const QString &count) {
        DeviceCells::focus(pixelCount);
        QTest::keyClick(pixelCount, Qt::Key_A, Qt::ControlModifier, 100);
        QTest::keyClicks(pixelCount, count, Qt::NoModifier, 100);
        QTest::keyClick(pixelCount, Qt::Key_Return, Qt::NoModifier, 100);
    };
    typeCount(QStringLiteral("4"));
    ASSERT_TRUE(waitFor([&] { return runPixels() == 4; })) << "the run has " << runPixels() << " pixels";

    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start("{\"units\": [{\"mac\": \"02:00:00:00:0b:01\", \"statusVersion\": \"1.0\", "
                              "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
                              "\"devices\": [{\"typeKey\": [1, 20, 1], \"flags\": 3, "
                              "\"features\": {\"0\": \"0001\", \"20\": \"0004\", \"21\": \"0a\"}}]}]}",
                              dump))
        << qPrintable(devices.error());
    const auto online = [run] { return bool(Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, run)); };
    ASSERT_TRUE(waitFor(online)) << "the run of 4 never came online";

    const int from = devices.peer().lines().size();
    typeCount(QStringLiteral("6"));
    ASSERT_TRUE(waitFor([&] { return runPixels() == 6; })) << "the run has " << runPixels() << " pixels";
    QString write;
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx FeatureWrite .*records=20:0006"), from, KelTest::kHangDeadlineMs,
                                    &write))
        << "the device was not sent the count:\n"
        << qPrintable(devices.peer().lines().mid(from).join(QLatin1Char('\n')));
    EXPECT_TRUE(waitFor(online)) << "the run of 6 is not online again";
    ASSERT_TRUE(devices.command(QStringLiteral("pixel-dump on")));
    EXPECT_TRUE(waitFor([&] { return !lastReds(dump, 6).empty(); })) << "no pixels of the run of 6 reached the device";
}

// A run of 60 pixels online; Up pressed twice in Pixel Count, 250 ms apart, before the device
// reported the first new count: the device ends up holding 62 (0x003e) and the run is online
// with 62 pixels, where the second count never reached it and the run stayed dark for good.
TEST_F(OperatorLightControlsTest, TwoPixelCountsInQuickSuccessionLeaveTheRunOnlineWithTheLast)
{
    OPERATOR_REQUIRE_NETWORK();
    QString error;
    const std::optional<uint32_t> shown = openShowOfOneRun(&error);
    ASSERT_TRUE(shown) << qPrintable(error);
    const uint32_t run = *shown;

    KELSelectionManager::instance()->selectFixture(run, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    QSpinBox *pixelCount = properties->flexibleLayout()->pixelCountBox();
    const auto runPixels = [run] {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, run);
        return fixture ? fixture->flexiFixInfo.pixels.size() : -1;
    };
    DeviceCells::typeOver(pixelCount, QStringLiteral("60"));
    ASSERT_TRUE(waitFor([&] { return runPixels() == 60; })) << "the run has " << runPixels() << " pixels";

    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(DeviceCells::unitOf({R"({"typeKey": [1, 20, 1], "flags": 3,
                                                      "features": {"0": "0001", "20": "003c", "21": "0a"}})"}),
                              dump))
        << qPrintable(devices.error());
    const auto online = [run] { return bool(Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, run)); };
    ASSERT_TRUE(waitFor(online)) << "the run of 60 never came online";

    const int from = devices.peer().lineCount();
    DeviceCells::focus(pixelCount);
    QTest::keyClick(pixelCount, Qt::Key_Up);
    QTest::keyClick(pixelCount, Qt::Key_Up, Qt::NoModifier, 250);
    ASSERT_TRUE(waitFor([&] { return runPixels() == 62; })) << "the run has " << runPixels() << " pixels";
    ASSERT_TRUE(
        devices.waitForLine(QStringLiteral("^rx FeatureWrite .*records=20:003d"), from, KelTest::kHangDeadlineMs))
        << "the first count never reached the device";
    QString held;
    EXPECT_TRUE(waitFor([&] { return (held = DeviceCells::featureOf(devices, 1, 20)) == QLatin1String("003e"); }))
        << "the device holds " << qPrintable(held) << " after:\n"
        << qPrintable(devices.peer().lines().mid(from).filter(QStringLiteral("FeatureWrite")).join(QLatin1Char('\n')));
    EXPECT_TRUE(waitFor(online)) << "the run of 62 is not online again";
    ASSERT_TRUE(devices.command(QStringLiteral("pixel-dump on")));
    EXPECT_TRUE(waitFor([&] { return !lastReds(dump, 62).empty(); })) << "no pixels of the run of 62 reached the device";
}

// "Strip Byte": a flexible run whose type keeps its pixel count in one byte, though its range
// reaches 1000. The count's feature is named with markup, as a type file may name it.
const char kByteStripFile[] = "byte_strip.xml";
const char kByteStripType[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="1" SeriesId="20" ProductId="9">
  <Name>Strip Byte</Name>
  <SeriesName>Strip</SeriesName>
  <Checksum>8ca86ac2 6342df3e 0d9d3769 dfb94216 549b7508</Checksum>
  <PhysicalProperties>
    <Dimensions>
      <HorizontalPixels>100</HorizontalPixels>
      <VerticalPixels>1</VerticalPixels>
      <HorizontalPixelPitch>10</HorizontalPixelPitch>
      <VerticalPixelPitch>10</VerticalPixelPitch>
    </Dimensions>
    <Shape>Flexible</Shape>
  </PhysicalProperties>
  <ConfigurationOptions>
    <FlexibleFixture PixelQuantityFeatureId="20" PixelPitchFeatureId="21"/>
    <VariableSize>
      <WidthDetails FeatureId="20" Minimum="1" Maximum="1000" Step="1"/>
    </VariableSize>
    <Feature FeatureName="Pixel &lt;b&gt;Count&lt;/b&gt;" FeatureId="20" FeatureType="Range">
      <EncodeBytes>1</EncodeBytes>
      <Range><RangeMin>1</RangeMin><RangeMax>1000</RangeMax><EncodeMin>1</EncodeMin><EncodeMax>1000</EncodeMax></Range>
    </Feature>
    <Feature FeatureName="Pixel Pitch" FeatureId="21" FeatureType="Range">
      <Unit>mm</Unit>
      <EncodeBytes>1</EncodeBytes>
      <Range><RangeMin>1</RangeMin><RangeMax>255</RangeMax><EncodeMin>1</EncodeMin><EncodeMax>255</EncodeMax></Range>
    </Feature>
  </ConfigurationOptions>
</T6Model>
)";

// A show of one Strip Byte run, its type in the user library as the library dialog leaves it.
class OperatorByteCountTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
        QFile type(QDir(AppPaths::userLibraryFolder()).filePath(QLatin1String(kByteStripFile)));
        ASSERT_TRUE(type.open(QIODevice::WriteOnly | QIODevice::Truncate));
        type.write(kByteStripType);
        type.close();
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        ASSERT_TRUE(FixtureLibrary::instance().findTemplate(FixtureTypeKey{1, 20, 9, 0}))
            << qPrintable(errors.join('\n'));
        WallShow wall;
        wall.library = toolLibraryWith(m_files.path(), type.fileName());
        ASSERT_FALSE(wall.library.isEmpty());
        wall.type = QStringLiteral("1.20.9");
        wall.grid = QStringLiteral("1x1");
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    void TearDown() override
    {
        // The show first: its types leave the library with it.
        program().closeShow();
        QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(QLatin1String(kByteStripFile)));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        OperatorTest::TearDown();
    }

    QTemporaryDir m_files;
};

// 300 typed in Pixel Count for a run whose type carries the count in one byte: the operator is
// told, naming the feature as the type writes it, the box and the run keep 100 pixels, and the
// device is sent nothing (300's low byte, 0x2c, went out, and the run reporting 44 pixels never
// fitted again).
TEST_F(OperatorByteCountTest, ACountTheTypesFeatureCannotCarryIsRefusedWhereItIsTyped)
{
    OPERATOR_REQUIRE_NETWORK();
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    ASSERT_TRUE(fixtures.next());
    const uint32_t run = uint32_t(fixtures.current()->objectId());
    const auto runPixels = [run] {
        const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, run);
        return fixture ? fixture->flexiFixInfo.pixels.size() : -1;
    };
    ASSERT_EQ(runPixels(), 100);
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(DeviceCells::unitOf({R"({"typeKey": [1, 20, 9], "flags": 3,
                                                      "features": {"0": "0001", "20": "64", "21": "0a"}})"})))
        << qPrintable(devices.error());
    const auto online = [run] { return bool(Archive::getObject(ONLINE_FIXTURE_ARRAY_ID, run)); };
    ASSERT_TRUE(waitFor(online)) << "the run of 100 never came online";

    KELSelectionManager::instance()->selectFixture(run, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    QSpinBox *pixelCount = properties->flexibleLayout()->pixelCountBox();
    const int from = devices.peer().lineCount();
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    DeviceCells::focus(pixelCount);
    QTest::keyClick(pixelCount, Qt::Key_A, Qt::ControlModifier, 100);
    QTest::keyClicks(pixelCount, QStringLiteral("300"), Qt::NoModifier, 100);
    QTest::keyClick(pixelCount, Qt::Key_Return, Qt::NoModifier, 100);
    EXPECT_TRUE(waitFor([&] { return prompts.allAnswered(); }, 2000)) << "the operator was not told";
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Pixel Count"));
    EXPECT_TRUE(prompts.messages().front().text.contains(QStringLiteral("255")))
        << qPrintable(prompts.messages().front().text);
    EXPECT_TRUE(prompts.messages().front().text.contains(QStringLiteral("\"Pixel <b>Count</b>\"")))
        << "the feature is not named as written: " << qPrintable(prompts.messages().front().text);
    EXPECT_EQ(prompts.messages().front().textFormat, Qt::PlainText);
    // A refused count goes nowhere: the device is sent none for three seconds (a write goes out
    // at once, its resends 120 ms apart), and the run and its box keep 100 after them.
    EXPECT_FALSE(devices.waitForLine(QStringLiteral("^rx FeatureWrite .*records=20:"), from, 3000))
        << "the device was sent a count";
    EXPECT_EQ(runPixels(), 100);
    EXPECT_EQ(pixelCount->value(), 100);
    EXPECT_TRUE(online()) << "the run went dark";
}

// The colour scales each device of a unit was last sent, as "red,green,blue", by device index;
// a packet for a range of devices holds one entry per device, in order.
std::map<int, QString> lastScales(const QString &dumpFile)
{
    QFile dump(dumpFile);
    std::map<int, QString> scales;
    if (!dump.open(QIODevice::ReadOnly))
        return scales;
    const QRegularExpression entry(QStringLiteral("range=(\\d+)-\\d+ .* entry=(\\d+) scales=(\\d+,\\d+,\\d+) "));
    for (const QByteArray &line : dump.readAll().split('\n')) {
        const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
        if (m.hasMatch())
            scales[m.captured(1).toInt() + m.captured(2).toInt()] = m.captured(3);
    }
    return scales;
}

// A show saved before the patch rule tightened holds a Hybrid control at Art-Net 1 / 510 (fixture
// 1) and an RGB control at 512 (fixture 2), beside an RGB control that fits at 1 (fixture 3). It
// opens with one box naming the two that no longer fit; the Patch table marks their rows "Does
// not fit" where it gave a last channel; and the devices agree with the table: the desk's
// channels reach fixture 3, while fixtures 1 and 2 show what the uncontrolled fixture 4 shows
// (the RGB control at 512 no longer blacks its fixture out with a red from 512 and 0 for the rest).
TEST_F(OperatorLightControlsTest, AnOlderShowsControlsThatNoLongerFitAreNamedMarkedAndDriveNothing)
{
    OPERATOR_REQUIRE_NETWORK();
    WallShow wall;
    wall.grid = QStringLiteral("4x1");
    QString error;
    const QString path = program().writeShow(wall, &error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    const uint32_t hybrid = objectIdOfFixtureNumber(1), overrun = objectIdOfFixtureNumber(2),
                   fits = objectIdOfFixtureNumber(3);
    {
        // As an earlier version stored them: the patch check of today is not asked.
        Archive::ChangeContext context;
        const auto add = [](uint32_t fixture, uint16_t address, uint8_t kind) {
            return uint32_t(Archive::addObject(COLOUR_CONTROL_ARRAY_ID, -1,
                                               Archive::ObjectPtr(std::make_unique<ColourControl>(
                                                   int32_t(Control::ArtNet), 1, address, FIXTURE_ARRAY_ID, fixture,
                                                   kind, 0, 1, 2, false))));
        };
        add(hybrid, 510, Control::Colour::Hybrid);
        add(overrun, 512, Control::Colour::Rgb);
        add(fits, 1, Control::Colour::Rgb);
        context.commit();
    }
    Archive::saveDatabase();

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    ASSERT_TRUE(program().openShow(path));
    EXPECT_TRUE(waitFor([&] { return prompts.allAnswered(); }, 2000)) << "the show opened without a word";
    EXPECT_EQ(prompts.messages().size(), 1u);
    const QString told = prompts.messages().empty() ? QString() : prompts.messages().front().text;
    EXPECT_EQ(prompts.messages().empty() ? QString() : prompts.messages().front().title,
              QStringLiteral("Light Controls Do Not Fit"));
    EXPECT_TRUE(told.contains(QRegularExpression(QStringLiteral("Fixture 1\\b.*: T6 - Hybrid on Art-Net 1 at address 510"))))
        << qPrintable(told);
    EXPECT_TRUE(told.contains(QRegularExpression(QStringLiteral("Fixture 2\\b.*: T6 - RGB on Art-Net 1 at address 512"))))
        << qPrintable(told);
    EXPECT_FALSE(told.contains(QStringLiteral("Fixture 3"))) << qPrintable(told);

    window()->show();
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
    RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
    ASSERT_TRUE(page && window()->currentView() == MainWindow::RemoteControls);
    page->lightViewModeBox()->setCurrentIndex(
        page->lightViewModeBox()->findData(RemoteControl::RemoteControlsPage::PatchView));
    Spreadsheet *sheet = page->patchViewer()->spreadsheet();
    const int column = sheet->dataCache().columnKeys().indexOf(RemoteControl::ColourControlsDataSet::LastUsed);
    ASSERT_GE(column, 0);
    // Last Used and its text colour by the fixture each row's control drives.
    std::map<uint32_t, std::pair<QString, uint32_t>> lastUsed;
    ASSERT_TRUE(waitFor([&] {
        lastUsed.clear();
        for (uint32_t row = 0; row < sheet->dataCache().getNumRows(); ++row) {
            RowKey key;
            if (!sheet->adapter().getRowKey(row, key))
                continue;
            const auto control = Archive::getObject<ColourControl>(
                COLOUR_CONTROL_ARRAY_ID, page->patchDataSet()->controlIdAt(uint32_t(RemoteControl::rowIndexOf(key))));
            const auto *cell = sheet->dataCache().getCell(uint32_t(column), row, 0).value.as<StringVarData>();
            if (control && cell)
                lastUsed[control->controlledObject] = {cell->text, cell->textColourIndex()};
        }
        return lastUsed.size() == 3;
    })) << "the Patch table shows " << lastUsed.size() << " light controls";
    const uint32_t normal = lastUsed[fits].second;
    EXPECT_EQ(lastUsed[fits].first, QStringLiteral("3"));
    for (const uint32_t fixture : {hybrid, overrun}) {
        EXPECT_EQ(lastUsed[fixture].first, QStringLiteral("Does not fit")) << "fixture id " << fixture;
        EXPECT_NE(lastUsed[fixture].second, normal) << "fixture id " << fixture << " is not marked";
    }

    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(1, 4), dump)) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the wall:\n" << qPrintable(devices.peer().lines().join(QLatin1Char('\n')));
    ASSERT_TRUE(devices.command(QStringLiteral("pixel-dump on")));
    // Fixture 3 green only; channels 510 to 512 all 0: no intensity and Pixel Map mode for the
    // Hybrid, no red for the RGB control at 512.
    QByteArray desk(512, '\0');
    desk[1] = char(255);
    std::map<int, QString> scales;
    bool deskReached = false;
    for (int attempt = 0; attempt < 20 && !deskReached; ++attempt) {
        ASSERT_TRUE(sendArtDmx(0, desk, 3, &error)) << qPrintable(error); // Art-Net universe 1
        deskReached = waitFor([&] {
            scales = lastScales(dump);
            return scales.size() == 4 && scales[3].startsWith(QStringLiteral("0,")) && scales[3].endsWith(QStringLiteral(",0"))
                && scales[3] != QStringLiteral("0,0,0");
        }, 500);
    }
    ASSERT_TRUE(deskReached) << "the desk's green never reached fixture 3: " << ::testing::PrintToString(scales);
    settle(300);
    scales = lastScales(dump);
    EXPECT_EQ(scales[1], scales[4]) << "the Hybrid control at 510 drives its fixture";
    EXPECT_EQ(scales[2], scales[4]) << "the RGB control at 512 drives its fixture";
    EXPECT_NE(scales[4], QStringLiteral("0,0,0"));
}

} // namespace
} // namespace Operator
