// Numbers typed past a field's range, as the operator types them into the program's numeric
// inputs: each becomes the nearest value in range, and that value reaches the far end (the
// device, the new show, the wizard's layout, the stored preference, the fixture, the renumbered
// fixtures), never the digits that happened to fit.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "fixture_features/widgets/feature_editors.h"
#include "fixture_type_page.h"
#include "fixture_types_view.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "kel_app/widgets/dialogs/preferences_dialog.h"
#include "kel_app/widgets/dialogs/workspace_preferences_widget.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/fixture_transform_widget.h"
#include "kel_app/widgets/fixtures/renumber_dialog.h"
#include "kel_app/widgets/mvr/import_background_image_dialog.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "kel_app/widgets/show_files/new_show_pages.h"
#include "kel_app/widgets/show_files/new_show_wizard.h"
#include "kel_app/widgets/show_files/workspace_area_page.h"
#include "kel_selection_manager.h"
#include "input/delta_spin_box.h"
#include "kel_app/main/geometry_cache.h"
#include "network_comms/controller/node_controller.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "layout_page.h"
#include "layout_wizard.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QUndoStack>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace Operator {
namespace TypedNumbers {

using DeviceCells::featureEditor;
using DeviceCells::featureOf;
using DeviceCells::nodeIdOf;
using DeviceCells::propertiesOf;
using DeviceCells::typeOver;
using DeviceCells::unitMac;
using DeviceCells::unitOf;

namespace {

using namespace ShowObjects;
using OperatorTypedNumbersTest = OperatorTest;

uint32_t firstFixture()
{
    auto it = Archive::iterate(FIXTURE_ARRAY_ID);
    return it.next() ? uint32_t(it.current()->objectId()) : 0;
}

// The smallest fixture number of the show; -1 without one.
double smallestFixtureNumber()
{
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    return directory && !directory->map.empty() ? directory->map.begin()->first : -1;
}

// Showfiles, New: a One to One show named `name` through the wizard, with `type` run on its
// workspace page; Finish on the DMX page.
void newOneToOneShow(const QString &name, const std::function<void(NewShow::WorkspaceAreaPage *)> &type)
{
    ModalScript script;
    script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
        dialog->operationButton(FileOperationsDialog::New)->click();
    });
    script.when<NewShowWizard>([&](NewShowWizard *wizard) {
        auto *names = qobject_cast<NewShow::NameAndPathPage *>(wizard->page(NewShowWizard::NamePage));
        QTest::keyClicks(names->nameEdit(), name);
        wizard->next();
        QComboBox *modes = qobject_cast<NewShow::InterpolationModePage *>(wizard->page(NewShowWizard::ModePage))->modeCombo();
        modes->setCurrentIndex(modes->findData(int(OneToOne)));
        wizard->next();
        ASSERT_EQ(wizard->currentId(), int(NewShowWizard::WorkspacePage));
        type(qobject_cast<NewShow::WorkspaceAreaPage *>(wizard->currentPage()));
        while (wizard->currentId() != NewShowWizard::DmxPage && wizard->currentId() != -1)
            wizard->next();
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Showfiles"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the New Show wizard did not run";
    ASSERT_TRUE(waitFor([] { return program().mainWindow()->page(MainWindow::SetupPage) != nullptr; }))
        << "the new show did not open";
}

// Every numeric input named here takes a number typed past its range as the nearest value in
// range: the far end gets that value. Today's boxes dropped the keystroke that left the range and
// kept the digits before it (999 became 99).
TEST_F(OperatorTypedNumbersTest, ANumberTypedPastAFieldsRangeReachesTheFarEndAsTheNearestValue)
{
    std::unique_ptr<EmulatedDevices> devices;
    int fixturesBefore = 0;
    const struct
    {
        const char *field;
        const char *typed;
        bool needsDevices;
        // Reaches the field as the operator does, types into it with Return and ends the
        // dialog as the operator does.
        std::function<void(const QString &typed)> enter;
        std::function<double()> farEnd;
        double expected;
    } cases[] = {
        {"Device Properties, Brightness: the device receives 100 %", "999", true,
         [&](const QString &typed) {
             devices = std::make_unique<EmulatedDevices>();
             ASSERT_TRUE(devices->start(unitOf({R"({"typeKey": [1, 10, 1], "flags": 3, "features": {"0": "0065", "6": "8000"}})"})))
                 << qPrintable(devices->error());
             ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
             DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1)});
             ASSERT_TRUE(panel);
             RangeFeatureEditor *brightness = nullptr;
             ASSERT_TRUE(waitFor([&] { return (brightness = featureEditor<RangeFeatureEditor>(panel, QStringLiteral("Brightness"))); }))
                 << "Device Properties shows no Brightness";
             typeOver(brightness->spinBox(), typed);
         },
         [&] {
             // The feature's 0..100 % spans the 16-bit code 0..65535.
             double percent = -1;
             waitFor([&] { return (percent = featureOf(*devices, 1, 6).toInt(nullptr, 16) * 100.0 / 65535.0) == 100.0; });
             return percent;
         },
         100},
        {"New Show wizard, Width: the show's canvas is as wide as a workspace may be", "99999", false,
         [](const QString &typed) {
             newOneToOneShow(QStringLiteral("typed width"), [&](NewShow::WorkspaceAreaPage *page) { typeOver(page->widthBox(), typed); });
         },
         [] { return double(ShowValues::currentCanvasSize().width()); }, 4096},
        {"New Show wizard, Height: the show's canvas is as high as a workspace may be", "5000", false,
         [](const QString &typed) {
             newOneToOneShow(QStringLiteral("typed height"), [&](NewShow::WorkspaceAreaPage *page) { typeOver(page->heightBox(), typed); });
         },
         [] { return double(ShowValues::currentCanvasSize().height()); }, 2160},
        {"Layout Wizard, Width: a row of 16 panels of 64 pixels fills the 1024-pixel canvas (4 rows)", "999", false,
         [&](const QString &typed) {
             fixturesBefore = int(Archive::objectCount(FIXTURE_ARRAY_ID));
             ModalScript script;
             script.when<LayoutWizard>([&](LayoutWizard *wizard) {
                 Layout::FixtureTypePage *types = wizard->fixtureTypePage();
                 types->sourceButton(LibraryFixtures)->click();
                 types->typesView()->selectFixtureType(FixtureTypeKey{1, 10, 1, 0});
                 wizard->next();
                 ASSERT_EQ(wizard->layoutPage()->heightBox()->value(), 4);
                 typeOver(wizard->layoutPage()->widthBox(), typed);
                 if (wizard->isVisible())
                     wizard->button(QWizard::FinishButton)->click();
             });
             ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Layout Wizard"))));
             ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Layout Wizard did not run";
         },
         [&] {
             waitFor([&] { return int(Archive::objectCount(FIXTURE_ARRAY_ID)) - fixturesBefore >= 64; });
             return double(int(Archive::objectCount(FIXTURE_ARRAY_ID)) - fixturesBefore);
         },
         64},
        {"Preferences, rotation shortcut R: the stored preference", "999", false,
         [](const QString &typed) {
             ModalScript script;
             script.when<PreferencesDialog>([&](PreferencesDialog *dialog) {
                 dialog->tabs()->setCurrentWidget(dialog->workspace());
                 typeOver(dialog->workspace()->rotationR(), typed);
                 if (dialog->isVisible())
                     dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
             });
             ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Preferences"))));
             ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "Preferences did not open";
         },
         [] {
             const int stored = PreferencesManager::instance()->value(PreferencesManager::PlanRotationShortcutR).toInt();
             PreferencesManager::instance()->setValue(PreferencesManager::PlanRotationShortcutR, 90);
             return double(stored);
         },
         359},
        {"Fixture Properties, Angle: the fixture's angle", "999", false,
         [](const QString &typed) {
             KELSelectionManager::instance()->selectFixture(firstFixture(),
                                                            KELSelectionManager::ClearFirst | KELSelectionManager::Select);
             auto *properties = showSetupPanel<FixturePropertiesWidget>();
             ASSERT_TRUE(properties);
             typeOver(properties->transform()->angleBox(), typed);
         },
         [] {
             const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, firstFixture());
             int angle = fixture ? int16_t(fixture->presetLayerRotation(0, 0)) : -1000;
             waitFor([&] {
                 const auto now = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, firstFixture());
                 return (angle = now ? int16_t(now->presetLayerRotation(0, 0)) : -1000) == 180;
             });
             return double(angle);
         },
         180},
        {"Renumber Tool, Start Address: the smallest number of the renumbered fixtures", "999999", false,
         [](const QString &typed) {
             KELSelectionManager::instance()->clearSelection(FIXTURE_ARRAY_ID);
             ModalScript script;
             script.when<RenumberDialog>([&](RenumberDialog *dialog) {
                 typeOver(dialog->startBox(), typed);
                 if (dialog->isVisible())
                     dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
             });
             ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Renumber Tool"))));
             ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "the Renumber Tool did not open";
         },
         [] {
             waitFor([] { return smallestFixtureNumber() == 50000; });
             return smallestFixtureNumber();
         },
         50000},
    };
    QString skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        if (c.needsDevices && !program().network()) {
            skipped += QLatin1String(c.field) + QStringLiteral(": ") + program().networkSkipReason() + QLatin1Char('\n');
            continue;
        }
        ASSERT_TRUE(program().openFreshShow());
        KelTest::ScriptedPrompts prompts;
        c.enter(QString::fromLatin1(c.typed));
        if (HasFatalFailure())
            return;
        EXPECT_EQ(c.farEnd(), c.expected) << "typed " << c.typed;
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
        devices.reset();
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << qPrintable(skipped);
}

// Keys pressed 200 ms apart (100 ms before each press and each release) and taken at most this
// far apart: below the write delay, which a timer may end 5 % early.
constexpr qint64 kPacePauseMs = 270;
constexpr int kPaceAttempts = 5;

// Device Properties, Brightness (0 to 100 %), typed with 100 ms between keys: the device is sent
// the whole entry taken into the range, 300 ms after the last key or at Return, and nothing
// of the digits typed before it; the cell keeps the entry while the operator types.
TEST_F(OperatorTypedNumbersTest, ANumberTypedAtAPersonsPaceReachesTheDeviceWhole)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(unitOf({R"({"typeKey": [1, 10, 1], "flags": 3, "features": {"0": "0065", "6": "8000"}})"})))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
    DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1)});
    ASSERT_TRUE(panel);
    const struct
    {
        const char *typed;
        bool enter;
        const char *held; // the 16-bit code of the percentage
    } cases[] = {
        {"150", false, "ffff"},
        {"75", true, "bfff"},
        {"999", true, "ffff"},
    };
    // What the device is sent for an entry typed into Brightness, and the longest pause between
    // two of its keys as the program took them.
    const auto typeEntry = [&](const QString &text, bool enter, const QString &code, QStringList *written) -> qint64 {
        RangeFeatureEditor *brightness = nullptr;
        if (!waitFor([&] { return (brightness = featureEditor<RangeFeatureEditor>(panel, QStringLiteral("Brightness"))); })) {
            ADD_FAILURE() << "Device Properties shows no Brightness";
            return 0;
        }
        QDoubleSpinBox *box = brightness->spinBox();
        const int from = devices.peer().lineCount();
        DeviceCells::focus(box);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QString typed;
        // A click as keyClick sends it, the press timed: the entry changes, and its write timer
        // starts, as a key goes down.
        QElapsedTimer sincePress;
        qint64 longest = 0;
        for (const QChar key : text) {
            QTest::keyPress(box, key.toLatin1(), Qt::NoModifier, 100);
            if (sincePress.isValid())
                longest = std::max(longest, sincePress.elapsed());
            sincePress.start();
            QTest::keyRelease(box, key.toLatin1(), Qt::NoModifier, 100);
            typed += key;
            EXPECT_EQ(box->text(), typed) << "the cell changed under the cursor";
        }
        if (enter)
            QTest::keyClick(box, Qt::Key_Return, Qt::NoModifier, 100);
        QString held;
        EXPECT_TRUE(waitFor([&] { return !(held = featureOf(devices, 1, 6)).isEmpty() && held == code; }))
            << "the device holds " << qPrintable(held);
        settle(RangeFeatureEditor::kWriteDelayMs + 200);
        for (const QString &line : devices.peer().lines().mid(from)) {
            if (line.startsWith(QLatin1String("rx FeatureWrite")))
                *written << line.section(QLatin1String("records="), 1);
        }
        return longest;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // A machine that stalls between two keys for most of the write delay types slower than
        // the person of this case: that entry is typed again, the device first given 1 %.
        bool atPace = false;
        for (int attempt = 0; attempt < kPaceAttempts && !atPace && !HasFailure(); ++attempt) {
            if (attempt > 0) {
                QStringList reset;
                typeEntry(QStringLiteral("1"), true, QStringLiteral("028f"), &reset);
            }
            QStringList written;
            const qint64 longest = typeEntry(QString::fromLatin1(c.typed), c.enter, QLatin1String(c.held), &written);
            atPace = longest < kPacePauseMs;
            if (atPace)
                EXPECT_EQ(written.join(QLatin1Char(' ')).toStdString(), QStringLiteral("6:%1").arg(QLatin1String(c.held)).toStdString())
                    << "what the device was sent";
        }
        EXPECT_TRUE(atPace || HasFailure()) << "the machine never took the keys at a person's pace";
    }
}

// Device Properties shows Brightness 75 %, typed there and taken by the device; the unit restarts
// within 2 s holding 25 % (0x4000): the device is read again and Device Properties shows 25,
// where it kept showing 75 and no feature read went to the device.
TEST_F(OperatorTypedNumbersTest, ADeviceThatRestartedIsReadAgain)
{
    OPERATOR_REQUIRE_NETWORK();
    const auto unit = [](const char *brightness) {
        return unitOf({QStringLiteral(R"({"typeKey": [1, 10, 1], "flags": 3, "features": {"0": "0065", "6": "%1"}})")
                           .arg(QLatin1String(brightness))
                           .toLatin1()});
    };
    auto devices = std::make_unique<EmulatedDevices>();
    ASSERT_TRUE(devices->start(unit("8000"))) << qPrintable(devices->error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
    DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1)});
    ASSERT_TRUE(panel);
    const auto shown = [&]() -> double {
        RangeFeatureEditor *editor = featureEditor<RangeFeatureEditor>(panel, QStringLiteral("Brightness"));
        return editor ? editor->spinBox()->value() : -1;
    };
    RangeFeatureEditor *brightness = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return (brightness = featureEditor<RangeFeatureEditor>(panel, QStringLiteral("Brightness"))) != nullptr;
    })) << "Device Properties shows no Brightness";
    typeOver(brightness->spinBox(), QStringLiteral("75"));
    QString held;
    ASSERT_TRUE(waitFor([&] { return (held = featureOf(*devices, 1, 6)) == QLatin1String("bfff"); }))
        << "the device holds " << qPrintable(held);
    ASSERT_TRUE(waitFor([] {
        const auto device = program().nodeController()->discoveredNode(NodeAddress(unitMac(1), 1, 1));
        return device && device->writeQueue && device->writeQueue->pending.empty()
            && device->writeQueue->lastAcknowledged != 0;
    }, 15000)) << "the program never saw the device take the write";

    devices->command(QStringLiteral("quit"), nullptr, 200);
    devices.reset();
    settle(500);
    devices = std::make_unique<EmulatedDevices>();
    ASSERT_TRUE(devices->start(unit("4000"))) << qPrintable(devices->error());
    EXPECT_TRUE(devices->waitForLine(QStringLiteral("^rx FeatureReadRequest .*ids=.*\\b6\\b"), 0, 15000))
        << "no feature read went to the restarted device";
    EXPECT_TRUE(waitFor([&] { return qRound(shown()) == 25; }, 15000)) << "Device Properties shows " << shown();
}

// Types `text` into the box at a person's pace and confirms it with Return.
void typeAndConfirm(QAbstractSpinBox *box, const QString &text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text, Qt::NoModifier, 100);
    QTest::keyClick(box, Qt::Key_Return);
    settle(50);
}

struct Placed
{
    QPointF offset; // layer 0, millimetres
    int rotation = 0;
};

Placed placedNow(uint32_t fixture)
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    const LayerTransformation layer = preset->fixtureTransformations(fixture).layers.value(0);
    return {layer.offset, layer.rotation};
}

// Two panels side by side, the second turned a quarter: X and Angle read blank in Fixture
// Properties. Each offset typed there and confirmed moves or turns both panels by it, also when it
// equals the one before, is negative or reaches past the workspace (the two stop at its edge as one
// block, keeping their layout); each is one step that Ctrl+Z takes back, and nothing is said. The
// angle comes round past 179 degrees.
TEST_F(OperatorTypedNumbersTest, AnOffsetTypedForPanelsThatDifferIsAppliedEachTimeItIsConfirmed)
{
    PreferencesManager *preferences = PreferencesManager::instance();
    const QVariant units = preferences->value(PreferencesManager::PlanPositionUnits);
    preferences->setValue(PreferencesManager::PlanPositionUnits, 0u); // millimetres
    const uint32_t left = objectIdOfFixtureNumber(1);
    const uint32_t right = objectIdOfFixtureNumber(2);
    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    FixtureTransformWidget *transform = properties->transform();
    KELSelectionManager *selection = KELSelectionManager::instance();
    selection->selectFixture(right, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    typeAndConfirm(transform->angleBox(), QStringLiteral("90"));
    ASSERT_EQ(placedNow(right).rotation, 90) << "the set-up turn did not land";
    ASSERT_TRUE(editorHoldOver(transform->editor())) << "the set-up turn's edit never ended";
    selection->selectFixtures(selectionOfFixtureNumbers({1, 2}), KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    ASSERT_EQ(transform->xBox()->mode(), DeltaDoubleSpinBox::Delta) << "the panels' X is not blank";
    ASSERT_EQ(transform->angleBox()->mode(), DeltaSpinBox::Delta) << "the panels' angle is not blank";

    const double workspaceWidth = ShowValues::currentCanvasSize().width() * ShowValues::currentPixelPitch();
    double blockShift = std::nan("");
    const std::map<uint32_t, Placed> opened{{left, placedNow(left)}, {right, placedNow(right)}};
    const struct
    {
        const char *typed;
        bool angle;
        // Where each panel is expected after the entry, from where it was.
        std::function<void(uint32_t fixture, const Placed &was, const Placed &now)> expect;
    } entries[] = {
        {"180", true,
         [&](uint32_t fixture, const Placed &, const Placed &now) { EXPECT_EQ(now.rotation, fixture == left ? -180 : -90); }},
        {"-200", true,
         [&](uint32_t fixture, const Placed &, const Placed &now) { EXPECT_EQ(now.rotation, fixture == left ? -20 : 70); }},
        {"5", false, [](uint32_t, const Placed &was, const Placed &now) { EXPECT_NEAR(now.offset.x() - was.offset.x(), 5, 1e-9); }},
        {"5", false, [](uint32_t, const Placed &was, const Placed &now) { EXPECT_NEAR(now.offset.x() - was.offset.x(), 5, 1e-9); }},
        {"-3", false, [](uint32_t, const Placed &was, const Placed &now) { EXPECT_NEAR(now.offset.x() - was.offset.x(), -3, 1e-9); }},
        {"9000", false,
         [&](uint32_t fixture, const Placed &was, const Placed &now) {
             // The two move as one block, as a drag moves them: the block stops at the
             // workspace's edge and each panel keeps its place in the layout.
             EXPECT_GT(now.offset.x(), was.offset.x());
             if (std::isnan(blockShift))
                 blockShift = now.offset.x() - was.offset.x();
             else
                 EXPECT_NEAR(now.offset.x() - was.offset.x(), blockShift, 1e-9) << "the panels moved apart";
             if (fixture != right)
                 return;
             Pylon::bitvector both(2000);
             both.set(left);
             both.set(right);
             EXPECT_NEAR(GeometryCache::instance().fixturesBoundingRect(both, true).right(), workspaceWidth, 1e-6)
                 << "the panels do not stop at the workspace's edge";
         }},
    };
    KelTest::ScriptedPrompts prompts;
    QUndoStack *history = window()->undoStack();
    const int stepsBefore = history->index();
    int entered = 0;
    for (const auto &entry : entries) {
        SCOPED_TRACE(testing::Message() << (entry.angle ? "angle " : "X ") << entry.typed);
        const std::map<uint32_t, Placed> was{{left, placedNow(left)}, {right, placedNow(right)}};
        typeAndConfirm(entry.angle ? static_cast<QAbstractSpinBox *>(transform->angleBox()) : transform->xBox(),
                       QString::fromLatin1(entry.typed));
        for (uint32_t fixture : {left, right}) {
            SCOPED_TRACE(fixture == left ? "left panel" : "right panel");
            entry.expect(fixture, was.at(fixture), placedNow(fixture));
        }
        ++entered;
        EXPECT_EQ(history->index(), stepsBefore + entered) << "the entry is not one step of its own";
        // A pause longer than an edit's, as between two entries.
        ASSERT_TRUE(editorHoldOver(transform->editor())) << "the entry's edit never ended";
    }
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);

    for (int step = 0; step < entered; ++step)
        ASSERT_TRUE(trigger(toolBarShortcut(window(), QKeySequence(Qt::CTRL | Qt::Key_Z))));
    for (uint32_t fixture : {left, right}) {
        SCOPED_TRACE(fixture == left ? "left panel" : "right panel");
        EXPECT_NEAR(placedNow(fixture).offset.x(), opened.at(fixture).offset.x(), 1e-9) << "undo did not take every move back";
        EXPECT_EQ(placedNow(fixture).rotation, opened.at(fixture).rotation) << "undo did not take every turn back";
    }
    preferences->setValue(PreferencesManager::PlanPositionUnits, units);
}

// A number typed past a box's range at a person's pace and confirmed by clicking OK with the
// mouse: the style's buttons take no focus from a click, so nothing ended the box's edit before
// the dialog read it, and it read the last digits that fit (60000 became 6000). Each dialog takes
// in the typed text first, whatever ended it: the far end gets the nearest value in range.
TEST_F(OperatorTypedNumbersTest, ANumberTypedPastTheRangeAndConfirmedWithTheMouseIsTheNearestValue)
{
    const auto typeAtAPersonsPace = [](QAbstractSpinBox *box, const QString &typed) {
        DeviceCells::focus(box);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        for (const QChar key : typed)
            QTest::keyClick(box, key.toLatin1(), Qt::NoModifier, 100);
    };
    // The style's buttons take the focus from the keyboard only: the click leaves it in the box.
    const auto clickOk = [](QDialogButtonBox *buttons) {
        QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center(), 100);
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString png = folder.filePath(QStringLiteral("venue.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(png));
    const struct
    {
        const char *dialog;
        const char *typed;
        std::function<void(const QString &typed)> enter;
        std::function<double()> farEnd;
        double expected;
    } cases[] = {
        {"Renumber Selected Fixtures, Start Address: the smallest fixture number", "60000",
         [&](const QString &typed) {
             setupView(window())->setFocus();
             sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_A));
             ModalScript script;
             script.when<RenumberDialog>([&](RenumberDialog *dialog) {
                 dialog->modeCard(RenumberDialog::SelectedFixtures)->click();
                 typeAtAPersonsPace(dialog->startBox(), typed);
                 clickOk(dialog->buttonBox());
             });
             sendKeys(window(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
             ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "Ctrl+Alt+R did not open the renumbering";
         },
         [] {
             waitFor([] { return smallestFixtureNumber() == 50000; });
             return smallestFixtureNumber();
         },
         50000},
        {"Import Background Image, Opacity: the show's background opacity", "150",
         [&](const QString &typed) {
             ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportBackgroundImage));
             ImportBackgroundImageDialog *dialog = nullptr;
             ASSERT_TRUE(waitFor([&] { return (dialog = shownTopLevel<ImportBackgroundImageDialog>()) != nullptr; }))
                 << "the background image dialog did not open";
             {
                 KelTest::ScriptedPrompts chosen;
                 chosen.choose(png);
                 QTest::mouseClick(dialog->chooseButton(), Qt::LeftButton);
             }
             ASSERT_TRUE(dialog->opacitySpinBox()->isEnabled()) << "no image was taken";
             typeAtAPersonsPace(dialog->opacitySpinBox(), typed);
             clickOk(dialog->buttons());
             settle(100);
         },
         [] {
             const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
             return project ? project->backgroundImageOpacity * 100 : -1;
         },
         100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dialog);
        ASSERT_TRUE(program().openFreshShow());
        KelTest::ScriptedPrompts prompts;
        c.enter(QString::fromLatin1(c.typed));
        if (HasFatalFailure())
            return;
        EXPECT_EQ(c.farEnd(), c.expected) << "typed " << c.typed;
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    }
}

} // namespace
} // namespace TypedNumbers
} // namespace Operator
