// The Fixture Adjuster over a calibrated panel on the device network: a bank the panel's device
// cannot be switched to is neither shown as running nor passed over in silence, and Store writes
// the device the fixture is linked to now, where its type says now.

#include "composed_program.h"
#include "operator_calibrated_panel.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/calibration/calibration_bank_widget.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "kel_app/widgets/calibration/fixture_adjuster_widget.h"
#include "kel_app/widgets/calibration/manual_adjustment_widget.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "show_objects/objects/colour/colour_maths.h"
#include "network/network_namespaces.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <tuple>

namespace Operator {
namespace {

// A two-module panel whose layer runs a factory (value 1), field adjusted (3) or RAM (2) bank
// through feature 41.
const char *const kUnit = CalibratedPanel::kUnit;

// One unit with one panel of that type, numbered 1, running its factory bank.
QByteArray calibratedUnit()
{
    return QStringLiteral("{\"units\": [{\"mac\": \"%1\", \"statusVersion\": \"1.0\", "
                          "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
                          "\"devices\": [{\"typeKey\": [9, 4, 1], \"flags\": 3, \"typeFile\": \"%2\", "
                          "\"features\": {\"0\": \"0001\", \"41\": \"01\"}}]}]}")
        .arg(QLatin1String(kUnit), CalibratedPanel::testTypeFile())
        .toUtf8();
}

QString runningBank(EmulatedDevices &devices)
{
    return CalibratedPanel::runningBank(devices);
}

class OperatorCalibrationBankTest : public OperatorTest
{
protected:
    // The calibrated type the wall and the devices are of: the test type unless a case says.
    virtual bool shippedType() const { return false; }

    void SetUp() override
    {
        OperatorTest::SetUp();
        m_panel = std::make_unique<CalibratedPanel>(shippedType());
        WallShow wall;
        ASSERT_NO_FATAL_FAILURE(m_panel->describeWall(wall));
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    void TearDown() override
    {
        if (m_panel)
            m_panel->leave();
        OperatorTest::TearDown();
    }

    std::unique_ptr<CalibratedPanel> m_panel;
};

// Fixture Adjuster, a click on the panel, then its device leaves the network; "Field Adjusted"
// chosen on the strip cannot reach it: the strip goes back to the bank the panel runs and a box
// says which fixture kept it.
TEST_F(OperatorCalibrationBankTest, ABankSwitchTheDeviceCannotTakeIsShownAsRefused)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(calibratedUnit())) << qPrintable(devices.error());
    const uint32_t fixture = objectIdOfFixtureNumber(1);
    ASSERT_TRUE(waitFor([fixture] { return bool(Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture)); }))
        << "the panel's device was not linked to fixture 1";
    const auto link = Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture);
    const uint32_t node = link->nodeId;

    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::CalibTweaker)));
    auto *strip = window()->page(MainWindow::SetupPage)->findChild<CalibrationBankWidget *>();
    ASSERT_TRUE(strip);
    click(setupView(window())->viewport(), layerPoint(window(), fixture));
    QComboBox *combo = strip->combo();
    ASSERT_TRUE(waitFor([combo] { return combo->isEnabled() && combo->currentText() == QLatin1String("Factory Calibrated"); }))
        << "the strip shows \"" << qPrintable(combo->currentText()) << "\" for the panel read";

    ASSERT_TRUE(devices.command(QStringLiteral("silence %1 on").arg(QLatin1String(kUnit))));
    ASSERT_TRUE(waitFor([node] { return !Archive::getObject(ShowObjects::NODE_ARRAY_ID, node); }))
        << "the silent device was not dropped";

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down); // Factory Calibrated -> Field Adjusted
    settle(50);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Factory Calibrated")) << "the strip shows a bank that does not run";
    ASSERT_EQ(prompts.messages().size(), 1u) << "the refused switch was passed over in silence";
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Calibration Bank"));
    EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("Field Adjusted")))
        << qPrintable(prompts.messages()[0].text);
    EXPECT_TRUE(prompts.messages()[0].informativeText.startsWith(QStringLiteral("1: ")))
        << qPrintable(prompts.messages()[0].informativeText);
    EXPECT_EQ(runningBank(devices), QStringLiteral("Factory"));
}


// Fixture 1's panel (device 1 of kUnit, numbered 1) and a spare of its type numbered 9 on a
// unit of its own; each module's factory bank made by the outside bank writer from its own seed.
class OperatorCalibrationStoreTest : public OperatorCalibrationBankTest
{
protected:
    static constexpr const char *kSpare = CalibratedPanel::kSpare;

    // The devices started; the case is skipped (reason given) where the bank tools are missing.
    void startOrSkip(EmulatedDevices &devices)
    {
        QString skip;
        if (!m_panel->startDevices(devices, skip) && !skip.isEmpty())
            GTEST_SKIP() << qPrintable(skip);
    }

    // The devices started, fixture 1 linked to the panel and the panel's banks read by the adjuster.
    void readThePanel(EmulatedDevices &devices, uint32_t &fixture)
    {
        startOrSkip(devices);
        if (IsSkipped() || HasFailure())
            return;
        fixture = objectIdOfFixtureNumber(1);
        const uint32_t id = fixture;
        ASSERT_TRUE(waitFor([id] { return bool(Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, id)); }))
            << "the panel's device was not linked to fixture 1";
        ASSERT_TRUE(m_panel->adjustPanel(fixture)) << "the panel's banks were not read: "
                                                   << qPrintable(window()->findChild<FixtureAdjusterWidget *>()->commsLog().join('|'));
    }

    // "Store to Fixtures" clicked; true once the store has run.
    bool clickStore()
    {
        QPushButton *store = CalibratedPanel::storeButton();
        if (!store)
            return false;
        Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
        // A device read in the meantime keeps the buttons refused until it has answered.
        if (!waitFor([store, tweaker] { return store->isEnabled() && !tweaker->isBusy(); }))
            return false;
        QTest::mouseClick(store, Qt::LeftButton);
        return waitFor([tweaker] { return !tweaker->isBusy() && !tweaker->hasUnstoredAdjustments(false); },
                       KelTest::kHangDeadlineMs);
    }

    QString fieldBankVerdict(EmulatedDevices &devices, const char *unit, int module, int seed, const QString &levels)
    {
        return m_panel->fieldBankVerdict(devices, unit, module, seed, levels);
    }

    QJsonObject fieldAdjustedAgainst(EmulatedDevices &devices, const char *unit, int module, int seed)
    {
        return m_panel->fieldAdjustedAgainst(devices, unit, module, seed);
    }
};

// The adjuster reads fixture 1's panel; a spare takes number 1, the panel is renumbered away
// and the operator takes the spare offered in its place. Store reads the spare and writes its field adjusted bank, built on the spare's own
// factory bank and not on the banks read from the panel; the panel, which now lights no
// fixture of ours, is never written.
TEST_F(OperatorCalibrationStoreTest, StoreWritesTheDeviceThatTookTheFixturesNumber)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    uint32_t fixture = 0;
    readThePanel(devices, fixture);
    if (IsSkipped() || HasFailure())
        return;
    int spareNode = -1;
    ASSERT_TRUE(waitFor([&] { return (spareNode = DeviceCells::nodeIdOf(DeviceCells::unitMac(2), 1)) >= 0; })) << "the spare is not known";

    ASSERT_TRUE(spareTakesFixture1(devices, kUnit, 1, kSpare, spareNode));
    const int from = devices.peer().lineCount();
    ASSERT_TRUE(clickStore()) << "the store did not run";
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx FlashWriteRequest .*dst=%1 ").arg(QLatin1String(kSpare)), from, 0))
        << "nothing was written to the spare linked to fixture 1";
    QString found;
    EXPECT_FALSE(devices.waitForLine(QStringLiteral("^rx Flash(Erase|Write)Request .*dst=%1 ").arg(QLatin1String(kUnit)),
                                     from, 0, &found))
        << "the device that left fixture 1 was written: " << qPrintable(found);

    // Read before it was written: the bank it holds now carries the spare's factory data (seeds
    // 3 and 4), as only a read of the spare can give it, and not the panel's (seeds 1 and 2).
    for (const auto &[module, spareSeed, panelSeed] : {std::tuple{0, 3, 1}, std::tuple{1, 4, 2}}) {
        const QJsonObject own = fieldAdjustedAgainst(devices, kSpare, module, spareSeed);
        EXPECT_TRUE(own.value(QStringLiteral("valid")).toBool()) << "module " << module << ": " << qPrintable(QJsonDocument(own).toJson(QJsonDocument::Compact));
        EXPECT_TRUE(own.value(QStringLiteral("metadata")).toBool() && own.value(QStringLiteral("coefficients")).toBool())
            << "module " << module << " of the spare is not built on the spare's own factory bank: "
            << qPrintable(QJsonDocument(own).toJson(QJsonDocument::Compact));
        const QJsonObject panels = fieldAdjustedAgainst(devices, kSpare, module, panelSeed);
        EXPECT_FALSE(panels.value(QStringLiteral("metadata")).toBool() || panels.value(QStringLiteral("coefficients")).toBool())
            << "module " << module << " of the spare holds the panel's banks, never read from the spare";
    }
}

// Red 90 typed into the adjuster and Store: the panel's field bank is its factory bank at 90 %
// red. A spare takes number 1 and the operator takes it over; it is read afresh and the adjuster still shows Red 90. Store
// writes what it shows to the spare: its own factory bank at 90 % red, as the emulator's flash
// holds it, and never its factory bank unchanged.
TEST_F(OperatorCalibrationStoreTest, AnAdjustmentStoredBeforeASpareTookTheNumberIsStoredOnTheSpare)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    uint32_t fixture = 0;
    readThePanel(devices, fixture);
    if (IsSkipped() || HasFailure())
        return;
    int spareNode = -1;
    ASSERT_TRUE(waitFor([&] { return (spareNode = DeviceCells::nodeIdOf(DeviceCells::unitMac(2), 1)) >= 0; })) << "the spare is not known";

    auto *adjuster = window()->findChild<FixtureAdjusterWidget *>();
    ASSERT_TRUE(adjuster);
    QSpinBox *red = adjuster->manualAdjustment()->spinBox(0);
    ASSERT_TRUE(waitFor([red] { return red->isEnabled(); })) << "the red level cannot be typed";
    DeviceCells::typeOver(red, QStringLiteral("90"));
    ASSERT_TRUE(clickStore()) << "the first store did not run";
    const QString asShown = QStringLiteral("\"coefficients\": true");
    for (int m = 0; m < 2; ++m)
        ASSERT_TRUE(fieldBankVerdict(devices, kUnit, m, 1 + m, QStringLiteral("90,100,100")).contains(asShown))
            << "module " << m << " of the panel: " << qPrintable(fieldBankVerdict(devices, kUnit, m, 1 + m, QStringLiteral("90,100,100")));

    ASSERT_TRUE(spareTakesFixture1(devices, kUnit, 1, kSpare, spareNode));
    Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    ASSERT_TRUE(waitFor([&] {
        const Calibration::FixtureTweaker *layer = tweaker->findFixtureTweaker(fixture, 0);
        return !tweaker->isBusy() && layer && layer->isFetched() && tweaker->hasUnstoredAdjustments(true);
    })) << "the spare was not read, or the adjustment was taken as stored on it";
    EXPECT_EQ(red->value(), 90) << "the adjuster no longer shows the adjustment";

    const int from = devices.peer().lineCount();
    ASSERT_TRUE(clickStore()) << "the store did not run";
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx FlashWriteRequest .*dst=%1 ").arg(QLatin1String(kSpare)), from, 0));
    for (int m = 0; m < 2; ++m) {
        const QString verdict = fieldBankVerdict(devices, kSpare, m, 3 + m, QStringLiteral("90,100,100"));
        EXPECT_TRUE(verdict.contains(asShown) && verdict.contains(QStringLiteral("\"valid\": true")))
            << "module " << m << " of the spare does not hold what the adjuster shows: " << qPrintable(verdict);
    }
}

// Every flash answer of the panel comes a while after its request and a copy of it a while after
// the answer: before the next answer, or while the next request of its kind waits, or after its
// answer. The adjuster reads the panel, a red level is typed and stored: the store completes and is
// kept (the panel runs its Field Adjusted bank, nothing is left unstored), and the field adjusted
// bank the emulator's flash holds is the panel's own factory bank at that red, each chunk read and
// written as the panel holds it.
TEST_F(OperatorCalibrationStoreTest, FlashAnswersSentTwiceLateReadAndStoreWhatThePanelHolds)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    startOrSkip(devices);
    if (IsSkipped() || HasFailure())
        return;
    const struct
    {
        const char *name;
        const char *fault; // each answer held HOLD ms, its copy GAP ms after it: twice:GAP:HOLD
        const char *red;
    } rows[] = {
        {"held 30 ms, the copy 40 ms later", "twice:40:30", "90"},
        {"held 30 ms, the copy 5 ms later", "twice:5:30", "80"},
        {"held 80 ms, the copy 100 ms later", "twice:100:80", "70"},
    };
    ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 %2").arg(QLatin1String(kUnit), QLatin1String(rows[0].fault))));
    const uint32_t fixture = objectIdOfFixtureNumber(1);
    ASSERT_TRUE(waitFor([fixture] { return bool(Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture)); }))
        << "the panel's device was not linked to fixture 1";
    ASSERT_TRUE(m_panel->adjustPanel(fixture)) << "the panel's banks were not read: "
                                               << qPrintable(window()->findChild<FixtureAdjusterWidget *>()->commsLog().join('|'));
    auto *adjuster = window()->findChild<FixtureAdjusterWidget *>();
    ASSERT_TRUE(adjuster);
    QSpinBox *red = adjuster->manualAdjustment()->spinBox(0);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all clear").arg(QLatin1String(kUnit))));
        ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 %2").arg(QLatin1String(kUnit), QLatin1String(row.fault))));
        ASSERT_TRUE(waitFor([red] { return red->isEnabled(); })) << "the red level cannot be typed";
        DeviceCells::typeOver(red, QLatin1String(row.red));
        ASSERT_TRUE(clickStore()) << "the store did not complete: " << qPrintable(adjuster->commsLog().join('|'));
        EXPECT_EQ(runningBank(devices), QStringLiteral("FieldAdjusted")) << "the store was not kept";
        for (int m = 0; m < 2; ++m) {
            const QString verdict = fieldBankVerdict(devices, kUnit, m, 1 + m, QStringLiteral("%1,100,100").arg(QLatin1String(row.red)));
            EXPECT_TRUE(verdict.contains(QStringLiteral("\"coefficients\": true")) && verdict.contains(QStringLiteral("\"valid\": true")))
                << "module " << m << " does not hold its own factory bank at " << row.red << " % red: " << qPrintable(verdict);
        }
    }
}

// The adjuster reads the panel; its type's file is corrected (the field adjusted bank's
// regions grow from 0x5000 to 0x8000 bytes, the second module moving to match) and dropped on
// the library. Store erases the regions the type now names.
TEST_F(OperatorCalibrationStoreTest, StoreErasesTheRegionsTheTypeNamesAfterTheLibraryIsReadAgain)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    uint32_t fixture = 0;
    readThePanel(devices, fixture);
    if (IsSkipped() || HasFailure())
        return;

    QFile original(CalibratedPanel::testTypeFile());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray corrected = original.readAll();
    const QByteArray field = "<CalibrationBank BankType=\"FieldAdjusted\" CalibModeValue=\"3\">\n"
                             "          <Module Address=\"0x200000\" Size=\"5000\"/>\n"
                             "          <Module Address=\"0x205000\" Size=\"5000\"/>";
    ASSERT_TRUE(corrected.contains(field)) << "the type file no longer has the field bank this case corrects";
    corrected.replace(field, "<CalibrationBank BankType=\"FieldAdjusted\" CalibModeValue=\"3\">\n"
                             "          <Module Address=\"0x200000\" Size=\"8000\"/>\n"
                             "          <Module Address=\"0x208000\" Size=\"8000\"/>");
    const QString file = m_panel->filePath(QStringLiteral("corrected/calibrated_panel.xml"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(corrected) == corrected.size());
    out.close();
    throughTheLibraryDialog(file, true);
    ASSERT_TRUE(waitFor([] {
        const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(FixtureTypeKey{9, 4, 1, 0});
        return type && type->layers.size() == 1 && type->layers[0].colourCalibration.banks.size() == 3
            && type->layers[0].colourCalibration.banks[1].modules.value(0).moduleSize == 0x8000;
    })) << "the library did not take the corrected type";

    const int from = devices.peer().lineCount();
    ASSERT_TRUE(clickStore()) << "the store did not run";
    const QString erase = QStringLiteral("^rx FlashEraseRequest .*dst=%1 .* address=%2 size=%3 ").arg(QLatin1String(kUnit));
    EXPECT_TRUE(devices.waitForLine(erase.arg(0x200000).arg(0x8000), from, 0)) << "module 0 was not erased as the type says";
    EXPECT_TRUE(devices.waitForLine(erase.arg(0x208000).arg(0x8000), from, 0)) << "module 1 was not erased as the type says";
    QString found;
    EXPECT_FALSE(devices.waitForLine(QStringLiteral("^rx FlashEraseRequest .*size=%1 ").arg(0x5000), from, 0, &found))
        << "a region of the type's old description was erased: " << qPrintable(found);
}

// The same, on a wall of the shipped calibrated type ("Cube Module") and emulated units of it
// that hold its factory bank.
class OperatorShippedCalibrationTest : public OperatorCalibrationStoreTest
{
protected:
    bool shippedType() const override { return true; }
};

// The Fixture Adjuster reads the panel, Red 90 is typed and stored: the field adjusted bank the
// shipped type names holds the factory bank at 90 % red, and the panel runs it.
TEST_F(OperatorShippedCalibrationTest, TheAdjusterStoresToAPanelOfTheShippedType)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    uint32_t fixture = 0;
    readThePanel(devices, fixture);
    if (IsSkipped() || HasFailure())
        return;
    auto *adjuster = window()->findChild<FixtureAdjusterWidget *>();
    QSpinBox *red = adjuster->manualAdjustment()->spinBox(0);
    ASSERT_TRUE(waitFor([red] { return red->isEnabled(); })) << "the red level cannot be typed";
    DeviceCells::typeOver(red, QStringLiteral("90"));
    ASSERT_TRUE(clickStore()) << "the store did not run: " << qPrintable(adjuster->commsLog().join('|'));
    EXPECT_TRUE(adjuster->commsLog().join('|').contains(QStringLiteral("Storing Field Adjusted bank data")))
        << qPrintable(adjuster->commsLog().join('|'));
    for (int m = 0; m < 2; ++m) {
        const QString verdict = fieldBankVerdict(devices, kUnit, m, 1 + m, QStringLiteral("90,100,100"));
        EXPECT_TRUE(verdict.contains(QStringLiteral("\"valid\": true")) && verdict.contains(QStringLiteral("\"coefficients\": true")))
            << "module " << m << ": " << qPrintable(verdict);
    }
    EXPECT_EQ(runningBank(devices), QStringLiteral("FieldAdjusted"));
}

// A panel of the shipped type on its factory bank reports its colour data; 2200 K typed into the
// Global Screen Settings reaches it as a colour target with the 2200 K white.
TEST_F(OperatorShippedCalibrationTest, ATypedTemperatureReachesAPanelOnItsFactoryBank)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    startOrSkip(devices);
    if (IsSkipped() || HasFailure())
        return;
    ASSERT_TRUE(devices.command(QStringLiteral("colour %1 1 0 1500 313 329 640 330 300 600 150 60").arg(QLatin1String(kUnit))));
    ASSERT_EQ(runningBank(devices), QStringLiteral("Factory"));
    const auto heldTarget = [&devices] {
        QStringList lines;
        devices.command(QStringLiteral("state %1 1").arg(QLatin1String(kUnit)), &lines);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("targets=(?:\\S*,)?0:([\\d/]+)")).match(lines.join(QLatin1Char(' ')));
        return m.hasMatch() ? m.captured(1) : QString();
    };
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    DeviceCells::typeOver(panel->content()->colourTemperatureSpinBox(), QStringLiteral("2200"));
    double x = 0;
    double y = 0;
    ShowObjects::blackbodyChromaticity(2200, x, y);
    // Thousandths on the wire: within one of the white's coordinates.
    const auto atWhite = [x, y](const QString &target) {
        const QStringList parts = target.split(QLatin1Char('/'));
        return parts.size() >= 3 && std::abs(parts[1].toInt() - x * 1000) <= 1.0 && std::abs(parts[2].toInt() - y * 1000) <= 1.0;
    };
    EXPECT_TRUE(waitFor([&] { return atWhite(heldTarget()); }, KelTest::kHangDeadlineMs))
        << "the panel holds the colour target \"" << qPrintable(heldTarget()) << "\", not one with the white " << x << ", " << y;
}

} // namespace
} // namespace Operator
