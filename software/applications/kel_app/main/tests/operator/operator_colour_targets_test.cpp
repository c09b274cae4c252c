// Colour targets typed in the Colour view are in the show as soon as the panels have them: a
// copy saved from the view holds them, and a program killed while the view still shows comes
// back onto them and sends them to the panels again.

#include "composed_program.h"
#include "operator_colour_devices.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/colour_targets/colour_profile_model.h"
#include "kel_app/widgets/colour_targets/colour_profile_widget.h"
#include "kel_app/widgets/colour_targets/colour_targets_page.h"
#include "kel_app/widgets/device_setup/panel_settings_widget.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/database.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>

namespace Operator {
namespace {

constexpr uint32_t kTypedLuminance = 600;

using ColourDevices::everyDeviceHolds;
using ColourDevices::heldLuminances;
using ColourDevices::writeCubeWall;

// The luminances of the colour targets a show database holds.
QList<uint32_t> storedLuminances(uint32_t database)
{
    QList<uint32_t> out;
    const auto lookup = Archive::getObject<ShowObjects::ColourTargetLookup>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                            ShowObjects::ColourTargetLookupId, database);
    if (lookup) {
        for (const auto &entry : lookup->targets)
            out << entry.second.luminance;
    }
    return out;
}

// The colour target records a show database holds, each as "key: luminance white x white y red x
// ...", so that two records holding the same "not set" coordinates read the same.
QStringList storedRecords(uint32_t database)
{
    QStringList out;
    const auto lookup = Archive::getObject<ShowObjects::ColourTargetLookup>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                            ShowObjects::ColourTargetLookupId, database);
    if (!lookup)
        return {QStringLiteral("no colour target lookup")};
    for (const auto &[key, g] : lookup->targets) {
        QStringList fields{QString::number(g.luminance)};
        for (const double v : {g.whiteX, g.whiteY, g.redX, g.redY, g.greenX, g.greenY, g.blueX, g.blueY})
            fields << QString::number(v);
        out << QStringLiteral("%1/%2: %3").arg(key.id).arg(key.index).arg(fields.join(QLatin1Char(' ')));
    }
    return out;
}

// Advanced > Colour Targets and the wall's profile clicked: the page, ready for a luminance.
void selectTheWallsProfile(ColourTargetsPage **shown)
{
    MainWindow *w = program().mainWindow();
    ASSERT_TRUE(trigger(w->viewAction(MainWindow::Colour)));
    auto *page = w->page(MainWindow::ColourPage)->findChild<ColourTargetsPage *>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([page] { return page->model() && page->model()->rowCount() == 1; }))
        << "the Colour view lists " << (page->model() ? page->model()->rowCount() : -1)
        << " profiles, not the one of the wall's panels";
    ColourProfileWidget *profile = nullptr;
    ASSERT_TRUE(waitFor([&] {
        profile = page->listView()->findChild<ColourProfileWidget *>();
        return profile && profile->isVisible();
    }));
    QTest::mouseClick(profile, Qt::LeftButton, {}, profile->nameLabel()->geometry().center());
    ASSERT_TRUE(waitFor([page] { return page->luminanceBox()->isEnabled(); })) << "the profile did not take the click";
    *shown = page;
}

// Advanced > Colour Targets, the wall's profile clicked, luminance 600 typed: every panel has it.
void typeTargetsInTheColourView(EmulatedDevices &devices)
{
    ColourTargetsPage *page = nullptr;
    ASSERT_NO_FATAL_FAILURE(selectTheWallsProfile(&page));
    DeviceCells::typeOver(page->luminanceBox(), QString::number(kTypedLuminance));
    ASSERT_TRUE(everyDeviceHolds(devices, kTypedLuminance)) << qPrintable(heldLuminances(devices).join(' '));
}

using OperatorColourTargetsTest = OperatorTest;

// Save As and Save Backup while the Colour view still shows: each copy holds the targets.
TEST_F(OperatorColourTargetsTest, ACopySavedFromTheColourViewHoldsTheTargetsTheDevicesHave)
{
    OPERATOR_REQUIRE_NETWORK();
    for (const int operation : {int(FileOperationsDialog::SaveAs), int(FileOperationsDialog::SaveBackup)}) {
        SCOPED_TRACE(operation == FileOperationsDialog::SaveAs ? "Save As" : "Save Backup");
        // Fresh devices: the last round's panels report the targets they were sent. The last
        // round's show goes first: still open, it would send its targets to the fresh panels.
        program().closeShow();
        EmulatedDevices devices;
        ASSERT_TRUE(ColourDevices::start(devices));
        QString error;
        const QString path = writeCubeWall(&error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
        ASSERT_TRUE(everyDeviceHolds(devices, 1500)) << qPrintable(heldLuminances(devices).join(' '));
        ASSERT_NO_FATAL_FAILURE(typeTargetsInTheColourView(devices));
        const QString copy = QDir(program().showFolder()).filePath(QStringLiteral("copy-%1.t6show").arg(operation));
        KelTest::ScriptedPrompts prompts;
        prompts.choose(copy);
        ASSERT_TRUE(showfilesOperation(operation));
        ASSERT_TRUE(waitFor([&] { return prompts.allAnswered() && QFile::exists(copy); })) << "no copy was written";
        settle(100);
        EXPECT_EQ(window()->currentView(), MainWindow::Colour);
        QList<uint32_t> saved;
        readShowFile(copy, [&saved](uint32_t database) { saved = storedLuminances(database); });
        EXPECT_EQ(saved, QList<uint32_t>{kTypedLuminance});
    }
}

// Panels whose red is orange enough that their gamut meets the black-body line near 2470 K:
// 2200 K lies outside what the profile can show.
const char kOrangeRedPrimaries[] = "550 340 300 600 150 60";

// Global Screen Settings at 2200 K on a wall of such panels, then the wall's profile clicked in
// the Colour view and nothing typed: the show and the panels keep 2200 K (the profile's gamut
// narrows the range around the wall's temperature, never moves it to the range's edge), and back
// on the Video Input view the temperature box offers its whole range again.
TEST_F(OperatorColourTargetsTest, AProfileClickedChangesNeitherTheWallsTemperatureNorItsRange)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(ColourDevices::start(devices, kOrangeRedPrimaries));
    QString error;
    const QString path = writeCubeWall(&error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(everyDeviceHolds(devices, 1500)) << qPrintable(heldLuminances(devices).join(' '));
    const auto storedTemperature = [] {
        const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
        return preset && preset->getGlobalProperties() ? int(preset->getGlobalProperties()->colourTemp) : -1;
    };
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    QSpinBox *temperature = panel->content()->colourTemperatureSpinBox();
    DeviceCells::typeOver(temperature, QStringLiteral("2200"));
    ASSERT_TRUE(waitFor([&] { return storedTemperature() == 2200; })) << "the show holds " << storedTemperature();
    // The targets of 2200 K land (after the page's send delay, a clamped luminance perhaps sent
    // twice) before the panels' are read; no single write marks the last of them.
    settle(1000);
    const QStringList held = ColourDevices::heldTargets(devices);
    const int steps = window()->undoStack()->count();

    ColourTargetsPage *page = nullptr;
    ASSERT_NO_FATAL_FAILURE(selectTheWallsProfile(&page));
    // A target the click sent would have gone out after the page's send delay and landed.
    settle(1000);
    EXPECT_EQ(storedTemperature(), 2200) << "a click on a profile changed the wall's temperature";
    EXPECT_EQ(temperature->value(), 2200);
    EXPECT_EQ(window()->undoStack()->count(), steps) << "a click on a profile made a step";
    EXPECT_EQ(ColourDevices::heldTargets(devices).join(' ').toStdString(), held.join(' ').toStdString())
        << "a click on a profile reached the panels";

    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::VideoInput)));
    EXPECT_EQ(temperature->minimum(), 2000);
    EXPECT_EQ(temperature->maximum(), 11000);
    DeviceCells::typeOver(temperature, QStringLiteral("2100"));
    EXPECT_TRUE(waitFor([&] { return storedTemperature() == 2100; })) << "the show holds " << storedTemperature();
}

// The environment variable that names the show for the killed program's case.
const char kKilledShowVariable[] = "KEL_OPERATOR_KILLED_COLOUR_SHOW";

// Run in a program of its own by the case below: the show opened, the targets typed in the
// Colour view, the view left showing until the program is killed.
TEST_F(OperatorColourTargetsTest, ColourViewShownUntilKilled)
{
    const QString path = qEnvironmentVariable(kKilledShowVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by TargetsTypedInTheColourViewSurviveAKill only";
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(ColourDevices::start(devices));
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(everyDeviceHolds(devices, 1500)) << qPrintable(heldLuminances(devices).join(' '));
    QSignalSpy autosaves(&Archive::getDatabase(), &Archive::Database::autoSaveFinished);
    ASSERT_NO_FATAL_FAILURE(typeTargetsInTheColourView(devices));
    // Killed after the next autosave; with nothing to save, as long after as the operator waited.
    autosaves.clear();
    waitFor([&autosaves] { return !autosaves.isEmpty(); }, 15000);
    std::printf("targets sent\n");
    std::fflush(stdout);
    waitFor([] { return false; }, 24 * 3600 * 1000);
}

// The program killed with the Colour view still showing, after the autosave that followed the
// panels taking luminance 600 (15 s later when none came); the program started again on that
// show sends 600 to the panels, not the show's old targets.
TEST_F(OperatorColourTargetsTest, TargetsTypedInTheColourViewSurviveAKill)
{
    OPERATOR_REQUIRE_NETWORK();
    QString error;
    const QString path = writeCubeWall(&error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    program().closeShow();

    QProcess killed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKilledShowVariable), path);
    killed.setProcessEnvironment(environment);
    killed.setProcessChannelMode(QProcess::MergedChannels);
    killed.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=OperatorColourTargetsTest.ColourViewShownUntilKilled")});
    ASSERT_TRUE(killed.waitForStarted(KelTest::kHangDeadlineMs));
    const qint64 pid = killed.processId();
    QByteArray output;
    waitFor([&] {
        output += killed.readAll();
        return output.contains("targets sent") || killed.state() == QProcess::NotRunning;
    }, 10 * KelTest::kHangDeadlineMs);
    killed.kill();
    killed.waitForFinished(KelTest::kHangDeadlineMs);
    output += killed.readAll();
    // The killed program had no chance to remove its test network.
    for (const char *end : {"c", "p"})
        QProcess::execute(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"),
                                                 QStringLiteral("kel%1%2").arg(QLatin1String(end)).arg(pid)});
    ASSERT_TRUE(output.contains("targets sent")) << output.toStdString();

    EmulatedDevices devices;
    ASSERT_TRUE(ColourDevices::start(devices));
    ASSERT_TRUE(program().openShow(path));
    EXPECT_TRUE(everyDeviceHolds(devices, kTypedLuminance)) << qPrintable(heldLuminances(devices).join(' '));
    EXPECT_EQ(storedLuminances(0), QList<uint32_t>{kTypedLuminance});
}

// In the Colour view, the wall's profile clicked and 3000 K typed into the borrowed temperature
// box: the new white cannot reach 1500, so the panels get a lower luminance with it. The edit is
// one step. Undo brings back 1500 at 6500 K at once, Redo the typed state, and after each the
// luminance box shows what the panels hold.
TEST_F(OperatorColourTargetsTest, ATypedTemperatureIsOneStepAndTheBoxFollowsEachUndo)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(ColourDevices::start(devices));
    QString error;
    const QString path = writeCubeWall(&error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(everyDeviceHolds(devices, 1500)) << qPrintable(heldLuminances(devices).join(' '));
    const QStringList before = ColourDevices::heldTargets(devices);

    ColourTargetsPage *page = nullptr;
    ASSERT_NO_FATAL_FAILURE(selectTheWallsProfile(&page));
    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    QSpinBox *temperature = panel->content()->colourTemperatureSpinBox();
    ASSERT_TRUE(page->isAncestorOf(temperature)) << "the Colour view does not show the temperature box";
    QUndoStack *history = window()->undoStack();
    const int steps = history->count();

    DeviceCells::typeOver(temperature, QStringLiteral("3000"));
    QStringList typed;
    ASSERT_TRUE(waitFor([&] {
        typed = ColourDevices::heldTargets(devices);
        return typed.size() == before.size() && typed.count(typed.front()) == typed.size()
            && typed.front().section('/', 0, 0) != QLatin1String("1500") && typed.front().section('/', 1, 1) != before.front().section('/', 1, 1);
    })) << "the panels did not take the temperature with a luminance it can reach: " << qPrintable(typed.join(' '));
    // Anything still to land (a second send of the clamped luminance) lands meanwhile.
    settle(ColourTargetsPage::kSendDelayMs + 1000);
    typed = ColourDevices::heldTargets(devices);
    EXPECT_EQ(history->count(), steps + 1) << "the typed temperature is not one step";
    EXPECT_EQ(page->luminanceBox()->value(), typed.front().section('/', 0, 0).toInt());

    const struct
    {
        const char *step;
        QKeySequence keys;
        QStringList held;
    } walk[] = {
        {"Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), before},
        {"Redo", QKeySequence(Qt::CTRL | Qt::Key_Y), typed},
        {"Undo again", QKeySequence(Qt::CTRL | Qt::Key_Z), before},
    };
    for (const auto &w : walk) {
        SCOPED_TRACE(w.step);
        ASSERT_TRUE(trigger(toolBarShortcut(window(), w.keys)));
        EXPECT_TRUE(waitFor([&] { return ColourDevices::heldTargets(devices) == w.held; }))
            << "the panels hold " << qPrintable(ColourDevices::heldTargets(devices).join(' ')) << ", not "
            << qPrintable(w.held.join(' '));
        const int held = w.held.front().section('/', 0, 0).toInt();
        EXPECT_TRUE(waitFor([&] { return page->luminanceBox()->value() == held; }))
            << "the box shows " << page->luminanceBox()->value() << " while the panels hold " << held;
    }
    EXPECT_EQ(temperature->value(), 6500);
}

// Luminance 600 typed in the Colour view, the view left and entered again, 900 typed: two steps.
// Undo on the tool bar brings the show, the page and every panel back to 600, Redo to 900; after
// a second Undo, leaving the view stores no step of its own (Redo still offered) and the show
// opened again sends 600 to the panels.
TEST_F(OperatorColourTargetsTest, UndoAndRedoOfTypedTargetsReachThePageAndThePanels)
{
    OPERATOR_REQUIRE_NETWORK();
    auto devices = std::make_unique<EmulatedDevices>();
    ASSERT_TRUE(ColourDevices::start(*devices));
    QString error;
    const QString path = writeCubeWall(&error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(everyDeviceHolds(*devices, 1500)) << qPrintable(heldLuminances(*devices).join(' '));

    ColourTargetsPage *page = nullptr;
    const auto typeLuminance = [&](uint32_t luminance) {
        ASSERT_NO_FATAL_FAILURE(selectTheWallsProfile(&page));
        QSpinBox *box = page->luminanceBox();
        DeviceCells::focus(box);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier, 100);
        QTest::keyClicks(box, QString::number(luminance), Qt::NoModifier, 100);
        QTest::keyClick(box, Qt::Key_Return, Qt::NoModifier, 100);
        ASSERT_TRUE(everyDeviceHolds(*devices, luminance)) << qPrintable(heldLuminances(*devices).join(' '));
        ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
    };
    ASSERT_NO_FATAL_FAILURE(typeLuminance(600));
    ASSERT_NO_FATAL_FAILURE(typeLuminance(900));
    ASSERT_EQ(storedLuminances(0), QList<uint32_t>{900});
    ASSERT_NO_FATAL_FAILURE(selectTheWallsProfile(&page));
    QUndoStack *history = window()->undoStack();

    const struct
    {
        const char *step;
        QKeySequence keys;
        uint32_t luminance;
    } steps[] = {
        {"Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), 600},
        {"Redo", QKeySequence(Qt::CTRL | Qt::Key_Y), 900},
        {"Undo again", QKeySequence(Qt::CTRL | Qt::Key_Z), 600},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.step);
        ASSERT_TRUE(trigger(toolBarShortcut(window(), s.keys)));
        EXPECT_EQ(storedLuminances(0), QList<uint32_t>{s.luminance});
        EXPECT_TRUE(everyDeviceHolds(*devices, s.luminance)) << qPrintable(heldLuminances(*devices).join(' '));
        EXPECT_TRUE(waitFor([&] { return page->luminanceBox()->value() == int(s.luminance); }))
            << "the page shows " << page->luminanceBox()->value();
    }
    const int index = history->index();
    const int count = history->count();
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
    settle(ColourTargetsPage::kSendDelayMs + 100);
    EXPECT_EQ(history->index(), index) << "leaving the view stored a step";
    EXPECT_EQ(history->count(), count);
    EXPECT_TRUE(history->canRedo());
    EXPECT_EQ(storedLuminances(0), QList<uint32_t>{600});

    ASSERT_TRUE(program().application()->saveShow());
    const QString saved = program().application()->showPath();
    devices.reset();
    devices = std::make_unique<EmulatedDevices>();
    ASSERT_TRUE(ColourDevices::start(*devices));
    ASSERT_TRUE(program().openShow(saved));
    EXPECT_TRUE(everyDeviceHolds(*devices, 600)) << qPrintable(heldLuminances(*devices).join(' '));
}

// Panels that report no primaries: luminance 1500 typed for their profile, then 3000 K, then
// Ctrl+Z until the history is back at its start. The luminance is not sent (a target needs the
// primaries) and the page says so while the box keeps the typed value. Undone, the show holds
// the records it held before, and leaving the view and saving store none. Opened again with
// panels that now report their primaries (sRGB at 1500 units), the show sends them nothing
// the untouched show would not: each keeps the target it reports.
TEST_F(OperatorColourTargetsTest, TypedTargetsUndoneToTheStartLeaveTheShowAsItWasAndSendNothing)
{
    OPERATOR_REQUIRE_NETWORK();
    auto devices = std::make_unique<EmulatedDevices>();
    ASSERT_TRUE(ColourDevices::start(*devices, nullptr));
    QString error;
    const QString path = writeCubeWall(&error);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ColourTargetsPage *page = nullptr;
    ASSERT_NO_FATAL_FAILURE(selectTheWallsProfile(&page));
    const QStringList before = storedRecords(0);
    QUndoStack *history = window()->undoStack();
    const int start = history->index();

    DeviceCells::typeOver(page->luminanceBox(), QStringLiteral("1500"));
    ASSERT_TRUE(waitFor([&] { return history->index() > start; })) << "the typed luminance made no step";
    EXPECT_EQ(page->luminanceBox()->value(), 1500);
    const QLabel *notice = page->findChild<QLabel *>(QStringLiteral("colourTargetNotice"));
    EXPECT_TRUE(notice && waitFor([notice] { return notice->isVisible(); }))
        << "the page does not say the luminance was not sent";
    EXPECT_EQ(notice ? notice->text().toStdString() : std::string(),
              "The luminance was not sent: the panels of this profile have not reported their primaries, and a "
              "colour target needs them.");
    QStringList notSet;
    while (notSet.size() < 8)
        notSet << QStringLiteral("4294967295");
    EXPECT_TRUE(waitFor([&] { return heldLuminances(*devices) == notSet; }))
        << "the panels hold " << qPrintable(heldLuminances(*devices).join(' ')) << ", not \"not set\"";
    auto *panel = window()->findChild<PanelSettingsWidget *>();
    ASSERT_TRUE(panel && panel->content());
    DeviceCells::typeOver(panel->content()->colourTemperatureSpinBox(), QStringLiteral("3000"));
    ASSERT_TRUE(waitFor([&] { return history->index() >= start + 2; })) << "the typed temperature made no step";
    for (int undo = 0; undo < 10 && history->index() > start; ++undo) {
        const int at = history->index();
        ASSERT_TRUE(trigger(toolBarShortcut(window(), QKeySequence(Qt::CTRL | Qt::Key_Z))));
        ASSERT_TRUE(waitFor([&] { return history->index() < at; })) << "Ctrl+Z undid nothing";
    }
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(storedRecords(0).join('\n').toStdString(), before.join('\n').toStdString());
    EXPECT_TRUE(notice && !notice->isVisible()) << "the notice stayed after the luminance was undone";
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::Setup)));
    settle(ColourTargetsPage::kSendDelayMs + 100);
    EXPECT_EQ(history->index(), start) << "leaving the view stored a step";
    EXPECT_EQ(storedRecords(0).join('\n').toStdString(), before.join('\n').toStdString());
    ASSERT_TRUE(program().application()->saveShow());
    const QString saved = program().application()->showPath();
    QStringList savedRecords;
    readShowFile(saved, [&savedRecords](uint32_t database) { savedRecords = storedRecords(database); });
    EXPECT_EQ(savedRecords.join('\n').toStdString(), before.join('\n').toStdString());

    devices.reset();
    devices = std::make_unique<EmulatedDevices>();
    ASSERT_TRUE(ColourDevices::start(*devices));
    const QStringList reported = ColourDevices::heldTargets(*devices);
    ASSERT_TRUE(program().openShow(saved));
    ASSERT_NO_FATAL_FAILURE(selectTheWallsProfile(&page));
    // A target the opening or the page sent would have gone out after the page's send delay
    // and landed.
    settle(1000);
    EXPECT_EQ(ColourDevices::heldTargets(*devices).join(' ').toStdString(), reported.join(' ').toStdString())
        << "the show opened again changed the targets the panels hold";
}

} // namespace
} // namespace Operator
