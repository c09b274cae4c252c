/*
 * Describes a one-panel wall, starts two emulated units from generated bank files and drives the
 * Fixture Adjuster over them. describeWall comes before the show is written, startDevices before
 * adjustPanel, and leave once the case is done. The bank files in m_files are both what the
 * emulated modules are loaded from and what fieldBankVerdict later compares the flash with, so
 * this object has to live as long as either is needed.
 */
#include "operator_calibrated_panel.h"

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/calibration/service/calibration_tweaker.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/calibration/fixture_adjuster_widget.h"
#include "network/network_namespaces.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "support/scripted_prompts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace Operator {

namespace {

// Shared by describeWall and leave, so that what is taken out of the library is the very file that
// was put in.
QString userLibraryFile()
{
    return QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("calibrated_panel.xml"));
}

} // namespace

CalibratedPanel::CalibratedPanel(bool shippedType) : m_shipped(shippedType) {}

QString CalibratedPanel::testTypeFile()
{
    return QStringLiteral(KEL_TEST_SOURCE_DIR "/../calibration_xvfb/calibrated_panel.xml");
}

QString CalibratedPanel::typeFile() const
{
    return m_shipped ? QStringLiteral(KEL_OPERATOR_LIBRARY "/modular.xml") : testTypeFile();
}

void CalibratedPanel::describeWall(WallShow &wall)
{
    ASSERT_TRUE(m_files.isValid());
    if (m_shipped) {
        wall.type = QStringLiteral("2.2.1");
    } else {
        // plan_tool writes the wall from a library folder; the program knows the type from its
        // user library.
        const QString toolLibrary = m_files.filePath(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(toolLibrary));
        ASSERT_TRUE(QFile::copy(QStringLiteral(KEL_OPERATOR_LIBRARY "/manufacturers.xml"),
                                toolLibrary + QStringLiteral("/manufacturers.xml")));
        ASSERT_TRUE(QFile::copy(testTypeFile(), toolLibrary + QStringLiteral("/calibrated_panel.xml")));
        ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
        // QFile::copy does not overwrite, so a file already there would make the copy below fail.
        QFile::remove(userLibraryFile());
        ASSERT_TRUE(QFile::copy(testTypeFile(), userLibraryFile()));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        wall.library = toolLibrary;
        wall.type = QStringLiteral("9.4.1");
    }
    wall.grid = QStringLiteral("1x1");
    wall.canvas = QStringLiteral("256x128");
    wall.origin = QStringLiteral("64,32");
}

void CalibratedPanel::leave()
{
    // Leaving the adjuster asks about what was read but never stored.
    Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    MainWindow *window = program().mainWindow();
    if (window->currentView() == MainWindow::CalibTweaker) {
        KelTest::ScriptedPrompts prompts;
        // The answer is lined up before the view change that raises the question, and only when
        // there is something unstored to ask about.
        if (tweaker->hasUnstoredAdjustments(false))
            prompts.press(QMessageBox::No);
        trigger(window->viewAction(MainWindow::Setup));
    }
    // The show is closed while the library still has its type; the removal and the reload come
    // after. For the shipped type the file was not put there by this object, and the removal
    // simply finds nothing.
    program().closeShow();
    QFile::remove(userLibraryFile());
    QStringList errors;
    FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
}

bool CalibratedPanel::startDevices(EmulatedDevices &devices, QString &skip)
{
    const QString python = KelTest::pythonWithCrcmod(skip);
    if (python.isEmpty())
        return false;
    // Seeds 1 and 2 become modules 0 and 1 of kUnit, seeds 3 and 4 those of kSpare. A case
    // therefore checks module m of the panel against seed 1 + m and of the spare against 3 + m.
    // The entry count, 64 * 32 / 2 = 1024, has to be the same here and in fieldBankVerdict.
    for (int seed = 1; seed <= 4; ++seed) {
        const KelTest::CommandResult r = KelTest::runCommand(
            python, {QStringLiteral(KEL_CALIBRATION_BANKS_PY), QStringLiteral("write"), bankFile(seed), QStringLiteral("--entries"),
                     QString::number(kEntries), QStringLiteral("--seed"), QString::number(seed)});
        if (r.code != 0) {
            ADD_FAILURE() << "the bank writer: " << qPrintable(r.output);
            return false;
        }
    }
    // The shipped type's panels run the bank the type names first (its factory bank), are 32
    // pixels high and take colour targets on their layer.
    const QString device = m_shipped
        ? QStringLiteral(R"({"typeKey": [2, 2, 1], "flags": 3, "layers": 1, "typeFile": "%1", )"
                         R"("features": {"0": "%2", "40": "20"}, )"
                         R"("bankImages": [{"layer": 0, "bank": "Factory", "modules": ["%3", "%4"]}]})")
        : QStringLiteral(R"({"typeKey": [9, 4, 1], "flags": 3, "typeFile": "%1", "features": {"0": "%2", "41": "01"}, )"
                         R"("bankImages": [{"layer": 0, "bank": "Factory", "modules": ["%3", "%4"]}]})");
    const QString unit = QStringLiteral(R"({"mac": "%1", "statusVersion": "1.0", )"
                                        R"("bridge": {"typeKey": [1, 1, 1], "features": {"0": "0000"}}, )"
                                        R"("devices": [%2]})");
    // Feature 0 carries the panel's number, "0001" or "0009". Giving all values to one arg call
    // fills the places in a single pass, so a percent sign and digit in a file path are not taken
    // for another place.
    const QString json = QStringLiteral(R"({"units": [%1, %2]})")
                             .arg(unit.arg(QLatin1String(kUnit), device.arg(typeFile(), QStringLiteral("0001"), bankFile(1), bankFile(2))),
                                  unit.arg(QLatin1String(kSpare), device.arg(typeFile(), QStringLiteral("0009"), bankFile(3), bankFile(4))));
    if (!devices.start(json.toUtf8())) {
        ADD_FAILURE() << qPrintable(devices.error());
        return false;
    }
    return true;
}

bool CalibratedPanel::adjustPanel(uint32_t fixture)
{
    MainWindow *window = program().mainWindow();
    if (!trigger(window->viewAction(MainWindow::CalibTweaker)))
        return false;
    click(setupView(window)->viewport(), layerPoint(window, fixture));
    Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    // The layer is looked up again at each poll, because it may not exist yet right after the
    // click. Being idle is not enough by itself: the layer must also be there and fetched.
    return waitFor([tweaker, fixture] {
        const Calibration::FixtureTweaker *layer = tweaker->findFixtureTweaker(fixture, 0);
        return !tweaker->isBusy() && layer && layer->isFetched();
    });
}

QPushButton *CalibratedPanel::storeButton()
{
    auto *adjuster = program().mainWindow()->findChild<FixtureAdjusterWidget *>();
    return adjuster ? adjuster->button(FixtureAdjusterWidget::StoreToFixtures) : nullptr;
}

QString CalibratedPanel::bankFile(int seed) const
{
    return m_files.filePath(QStringLiteral("bank%1.bin").arg(seed));
}

QString CalibratedPanel::fieldBankVerdict(EmulatedDevices &devices, const char *unit, int module, int seed, const QString &levels)
{
    // The last two characters of the address keep the units' files apart without putting colons in
    // the name: module 0 of kUnit is saved as "stored-01-0.bin", that of kSpare as
    // "stored-02-0.bin".
    const QString stored = m_files.filePath(QStringLiteral("stored-%1-%2.bin").arg(QLatin1String(unit).right(2)).arg(module));
    // Removed first, so that a verdict cannot come from an earlier save of the same module.
    QFile::remove(stored);
    if (!devices.command(QStringLiteral("save-bank %1 1 0 FieldAdjusted %2 %3").arg(QLatin1String(unit)).arg(module).arg(stored)))
        return QStringLiteral("the emulator saved no bank");
    QString why;
    const KelTest::CommandResult r = KelTest::runCommand(
        KelTest::pythonWithCrcmod(why),
        {QStringLiteral(KEL_CALIBRATION_BANKS_PY), QStringLiteral("check"), stored, QStringLiteral("--source"), bankFile(seed),
         QStringLiteral("--entries"), QString::number(kEntries), QStringLiteral("--levels"), levels});
    // The exit code is not looked at: the output is returned as it stands, so a case can search it
    // for the fields it expects and print it when they are not there.
    return r.output.trimmed();
}

QJsonObject CalibratedPanel::fieldAdjustedAgainst(EmulatedDevices &devices, const char *unit, int module, int seed)
{
    // Text that is not JSON, such as "the emulator saved no bank", gives an empty object whose
    // fields all read as false. A case that expects a mismatch therefore also needs a check that
    // expects true.
    return QJsonDocument::fromJson(fieldBankVerdict(devices, unit, module, seed, QStringLiteral("100,100,100")).toUtf8()).object();
}

QString CalibratedPanel::runningBank(EmulatedDevices &devices, const char *unit)
{
    QStringList lines;
    if (!devices.command(QStringLiteral("state %1 1").arg(QLatin1String(unit)), &lines))
        return QStringLiteral("no state");
    for (const QString &line : lines) {
        // Takes the text after "banks=0:" up to the next white space, from the first line that has
        // it: " banks=0:Factory" gives "Factory". The texts returned on failure equal no bank
        // name, so a comparison fails and shows the reason.
        const QRegularExpressionMatch bank = QRegularExpression(QStringLiteral(" banks=0:(\\S+)")).match(line);
        if (bank.hasMatch())
            return bank.captured(1);
    }
    return QStringLiteral("no bank");
}

void CalibratedPanel::readySlowStoreOfRed90(EmulatedDevices &devices)
{
    const uint32_t fixture = objectIdOfFixtureNumber(1);
    // The archive holds an object under the fixture's id once a device is linked to it; the
    // adjuster has no device to read before that.
    ASSERT_TRUE(waitFor([fixture] { return bool(Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture)); }))
        << "the panel's device was not linked to fixture 1";
    ASSERT_TRUE(adjustPanel(fixture)) << "the panel's banks were not read";
    auto *adjuster = program().mainWindow()->findChild<FixtureAdjusterWidget *>();
    ASSERT_TRUE(adjuster);
    QSpinBox *red = adjuster->manualAdjustment()->spinBox(0);
    ASSERT_TRUE(waitFor([red] { return red->isEnabled(); })) << "the red level cannot be typed";
    DeviceCells::typeOver(red, QStringLiteral("90"));
    Calibration::CalibrationTweaker *tweaker = Calibration::CalibrationTweaker::instance();
    QPushButton *store = storeButton();
    ASSERT_TRUE(store);
    // The preview of the typed level (sent once the program's preview delay is over) is over
    // before the store.
    ASSERT_TRUE(waitFor([tweaker] { return tweaker->isPreviewPending(); })) << "the typed level is not previewed";
    // Without the wait above, this one could pass in the gap between the typing and the moment the
    // preview becomes pending.
    ASSERT_TRUE(waitFor([store, tweaker] { return !tweaker->isPreviewPending() && store->isEnabled() && !tweaker->isBusy(); }))
        << "Store to Fixtures is refused";
    // Set last, so that reading the banks and the preview run at normal speed. It stays in force
    // after the store, until it is cleared or the emulator ends.
    ASSERT_TRUE(devices.command(QStringLiteral("flash-fault %1 all any 1 100000 delay:150").arg(QLatin1String(kUnit))));
}

} // namespace Operator
