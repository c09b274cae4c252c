// The Fixture Adjuster's "Calibration Bank" strip over a calibrated panel on the device network:
// a bank the panel's device cannot be switched to is neither shown as running nor passed over
// in silence.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/calibration/calibration_bank_widget.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "support/scripted_prompts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace Operator {
namespace {

// A two-module panel whose layer runs a factory (value 1), field adjusted (3) or RAM (2) bank
// through feature 41.
const QString kTypeFile = QStringLiteral(KEL_TEST_SOURCE_DIR "/../calibration_xvfb/calibrated_panel.xml");
const char kUnit[] = "02:00:00:00:0c:01";

// One unit with one panel of that type, numbered 1, running its factory bank.
QByteArray calibratedUnit()
{
    return QStringLiteral("{\"units\": [{\"mac\": \"%1\", \"statusVersion\": \"1.0\", "
                          "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
                          "\"devices\": [{\"typeKey\": [9, 4, 1], \"flags\": 3, \"typeFile\": \"%2\", "
                          "\"features\": {\"0\": \"0001\", \"41\": \"01\"}}]}]}")
        .arg(QLatin1String(kUnit), kTypeFile)
        .toUtf8();
}

// The bank the emulated panel runs, as its state reports it ("Factory", "FieldAdjusted", ...).
QString runningBank(EmulatedDevices &devices)
{
    QStringList lines;
    if (!devices.command(QStringLiteral("state %1 1").arg(QLatin1String(kUnit)), &lines))
        return QStringLiteral("no state");
    for (const QString &line : lines) {
        const QRegularExpressionMatch bank = QRegularExpression(QStringLiteral(" banks=0:(\\S+)")).match(line);
        if (bank.hasMatch())
            return bank.captured(1);
    }
    return QStringLiteral("no bank");
}

class OperatorCalibrationBankTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        ASSERT_TRUE(m_files.isValid());
        // plan_tool writes the wall from a library folder; the program knows the type from
        // its user library.
        const QString toolLibrary = m_files.filePath(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(toolLibrary));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_OPERATOR_LIBRARY "/manufacturers.xml"),
                                toolLibrary + QStringLiteral("/manufacturers.xml")));
        ASSERT_TRUE(QFile::copy(kTypeFile, toolLibrary + QStringLiteral("/calibrated_panel.xml")));
        ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
        ASSERT_TRUE(QFile::copy(kTypeFile, userLibraryFile()));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        WallShow wall;
        wall.library = toolLibrary;
        wall.type = QStringLiteral("9.4.1");
        wall.grid = QStringLiteral("1x1");
        wall.canvas = QStringLiteral("256x128");
        wall.origin = QStringLiteral("64,32");
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    void TearDown() override
    {
        // Leaving the adjuster asks about what was read but never stored.
        Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
        if (window()->currentView() == MainWindow::CalibTweaker) {
            KelTest::ScriptedPrompts prompts;
            if (tweaker->hasUnstoredAdjustments(false))
                prompts.press(QMessageBox::No);
            trigger(window()->viewAction(MainWindow::Setup));
        }
        program().closeShow();
        QFile::remove(userLibraryFile());
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        OperatorTest::TearDown();
    }

    static QString userLibraryFile() { return QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("calibrated_panel.xml")); }

    QTemporaryDir m_files;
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

} // namespace
} // namespace Operator
