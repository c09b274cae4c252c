// What a lighting desk sends on the show's global-control universe (Art-Net from the test
// network's peer) and the remote-control actions, as far as the show, the pages, the devices
// and the log: the global control's values, motion positions, preset recalls through the preset
// locks, the global control moved to another universe, and the program's own handlers of the
// remote-control actions.

#include "composed_program.h"
#include "operator_colour_devices.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"
#include "kel_selection_manager.h"
#include "support/hang_deadline.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/show_settings_commands.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/fixtures/fixture_identity_widget.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/fixtures/group_identity_widget.h"
#include "widgets/blankable_spinbox.h"
#include "kel_app/widgets/remote_control/colour_controls_data_set.h"
#include "kel_app/widgets/remote_control/control_input_dialog.h"
#include "kel_app/widgets/remote_control/control_rows.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/remote_control/remote_controls_spreadsheet.h"
#include "kel_app/main/video_mode_control.h"
#include "api/remote_control_action.h"
#include "api/video.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/control_universe.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "kel_app/main/services/preferences_manager.h"
#include "show_objects/objects/project/project_properties.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QFile>
#include <QRegularExpression>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace Operator {
namespace {

using namespace ShowObjects;

// Art-Net universe 2 is port-address 1; the show's global control starts at channel 1: mode,
// preset, colour high, colour low.
constexpr int kGlobalUniverse = 2;
constexpr uint16_t kPortAddress = kGlobalUniverse - 1;

uint16_t colourTemperature()
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->colourTemp : 0;
}

// X of the show's motion control 0, as the Live Values page and the plan read it.
double motionX()
{
    const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, 0);
    return control ? control->position(MotionControl::PositionX) : -1.0;
}

// Motion control 0 moves the show's first fixture by X from channels 5 and 6, 0 to 1000.
void patchMotionControl()
{
    auto control = std::make_unique<MotionControl>(int32_t(Control::ArtNet), uint16_t(5), FIXTURE_ARRAY_ID, 1);
    for (auto &axis : control->dmxAxes)
        axis = MotionControl::DmxAxis{0, 65535, 0, 1000};
    Archive::ChangeContext context;
    Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0, Archive::ObjectPtr(std::move(control)));
    context.commit();
}

// Y of the show's motion control 0.
double motionY()
{
    const auto control = Archive::getObject<MotionControl>(MOTION_CONTROL_ARRAY_ID, 0);
    return control ? control->position(MotionControl::PositionY) : -1.0;
}

uint8_t brightness()
{
    const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0);
    return preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->maxBrightness : 0;
}

// Preset value band of a slot: 51 to 54 is preset 1, 55 to 58 preset 2.
char presetValue(int slot)
{
    return char(47 + 4 * slot + 1);
}

// Live video that is not black: the screen capture takes what lies on the screen, so a window
// of one colour over the whole screen is the picture the wall shows in mode 0.
std::unique_ptr<QWidget> showPicture()
{
    auto picture = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    QPalette palette = picture->palette();
    palette.setColor(QPalette::Window, QColor(200, 120, 40));
    picture->setPalette(palette);
    picture->setAutoFillBackground(true);
    picture->setGeometry(QGuiApplication::primaryScreen()->geometry());
    picture->show();
    QTest::qWaitForWindowExposed(picture.get());
    return picture;
}

// Live video whose every row has a colour of its own: a fixture moved up or down shows
// another picture.
std::unique_ptr<QWidget> showGradient()
{
    auto picture = std::make_unique<QLabel>(nullptr, Qt::FramelessWindowHint);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QPixmap pixels(screen.size());
    QPainter painter(&pixels);
    QLinearGradient gradient(0, 0, 0, screen.height());
    gradient.setColorAt(0, QColor(0, 0, 40));
    gradient.setColorAt(1, QColor(250, 200, 120));
    painter.fillRect(pixels.rect(), gradient);
    painter.end();
    picture->setPixmap(pixels);
    picture->setGeometry(screen);
    picture->show();
    QTest::qWaitForWindowExposed(picture.get());
    return picture;
}

// What each device of the two units of tileUnits() is sent now, "unit:device": its distinct
// pixel entries over a stretch of frames. Incomplete when a device got none in the time.
std::map<QString, QStringList> picturesNow(EmulatedDevices &devices, const QString &dump)
{
    std::map<QString, QStringList> pictures;
    const QRegularExpression entry(QStringLiteral("range=(\\d+)-(\\d+) .* pixels=([0-9a-f]*)"));
    for (int unit = 1; unit <= 2; ++unit) {
        const auto read = [&] {
            QFile file(dump);
            if (!file.open(QIODevice::ReadOnly))
                return;
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QRegularExpressionMatch m = entry.match(QString::fromLatin1(line));
                if (!m.hasMatch() || m.captured(1) != m.captured(2))
                    continue;
                QStringList &picture = pictures[QStringLiteral("%1:%2").arg(unit).arg(m.captured(1))];
                if (!picture.contains(m.captured(3)))
                    picture << m.captured(3);
            }
        };
        if (!devices.command(QStringLiteral("pixel-dump on 02:00:00:00:0a:%1").arg(unit, 2, 10, QLatin1Char('0'))))
            return pictures;
        settle(400);
        read();
    }
    devices.command(QStringLiteral("pixel-dump off"));
    for (auto &picture : pictures)
        picture.second.sort();
    return pictures;
}

// Whether every device shows the wall black: the entries dumped since `pixel-dump on` over
// `ms`, at least one per device, all zero.
bool wallStaysBlack(EmulatedDevices &devices, const QString &dump, int ms, QString *seen)
{
    if (!devices.command(QStringLiteral("pixel-dump on")))
        return false;
    settle(ms);
    const QStringList pixels = dumpedPixels(dump);
    *seen = QStringLiteral("%1 entries, last %2").arg(pixels.size()).arg(pixels.isEmpty() ? QString() : pixels.last().left(24));
    return pixels.size() >= 8 && std::all_of(pixels.cbegin(), pixels.cend(), allZero);
}

// Whether the devices are sent the picture again within the hang deadline.
bool wallShowsPicture(EmulatedDevices &devices, const QString &dump)
{
    return devices.command(QStringLiteral("pixel-dump on")) && waitFor([&] {
        const QStringList pixels = dumpedPixels(dump);
        return pixels.size() >= 8 && !allZero(pixels.last());
    }, KelTest::kHangDeadlineMs);
}

class OperatorRemoteTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        WallShow wall;
        wall.globalArtNetUniverse = kGlobalUniverse;
        // The screen area lies within the offscreen platform's 800 x 600 screen, so live video
        // captures what is shown there.
        wall.canvas = QStringLiteral("800x600");
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    // Presets 1 and 2 hold the global part at 30 % and 60 %; the edit preset is at 80 %.
    void storeBrightnessPresets()
    {
        int sequence = 100;
        for (const auto &[slot, level] : {std::pair<uint32_t, uint8_t>{1, 30}, {2, 60}}) {
            ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(level, ++sequence));
            ASSERT_TRUE(ArchiveCommands::savePreset(slot, QStringLiteral("Level %1").arg(level), 0,
                                                    CapturePreset::Global, Pylon::bitvector()));
        }
        ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(80, ++sequence));
        ASSERT_EQ(brightness(), 80);
    }

    void sendGlobal(char mode, char preset, QByteArray extra = {})
    {
        QByteArray channels(4, '\0');
        channels[0] = mode;
        channels[1] = preset;
        channels += extra;
        QString error;
        if (!sendArtDmx(kPortAddress, channels, 12, &error))
            FAIL() << qPrintable(error);
    }

    // The operator moves the Global Control to Art-Net `universe` in the Patch table: Universe,
    // "Other ...", that universe, and Yes to moving the show's motion controls with it, which is
    // asked about only when the show has any.
    void moveGlobalControlInThePatchTable(uint16_t universe, bool motionControls)
    {
        window()->show();
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
        RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
        ASSERT_TRUE(page && window()->currentView() == MainWindow::RemoteControls);
        page->lightViewModeBox()->setCurrentIndex(
            page->lightViewModeBox()->findData(RemoteControl::RemoteControlsPage::PatchView));
        Spreadsheet *sheet = page->patchViewer()->spreadsheet();
        // The display row of the global control.
        int globalRow = -1;
        ASSERT_TRUE(waitFor([&] {
            for (uint32_t row = 0; row < sheet->dataCache().getNumRows(); ++row) {
                RowKey key;
                if (sheet->adapter().getRowKey(row, key)
                    && page->patchDataSet()->controlIdAt(uint32_t(RemoteControl::rowIndexOf(key)))
                        == RemoteControl::ColourControlsDataSet::GlobalRow)
                    globalRow = int(row);
            }
            return globalRow >= 0;
        })) << "the Patch table shows no global row";
        const int column = sheet->dataCache().columnKeys().indexOf(RemoteControl::ColourControlsDataSet::Universe);
        ASSERT_GE(column, 0);
        QTest::mouseClick(sheet, Qt::LeftButton, Qt::NoModifier,
                          QPoint(sheet->columnX(column) + sheet->columnWidth(column) / 2,
                                 sheet->rowY(globalRow) + sheet->rowHeight() / 2));
        QTest::keyClick(sheet, Qt::Key_Return);
        auto *universes = qobject_cast<QComboBox *>(sheet->editor());
        ASSERT_TRUE(universes) << "Return opened no list on the Universe cell";
        ASSERT_EQ(universes->itemText(universes->count() - 1), QStringLiteral("Other ..."));

        KelTest::ScriptedPrompts prompts;
        if (motionControls)
            prompts.press(QMessageBox::Yes);
        ModalScript script;
        script.when<RemoteControl::ControlInputDialog>([universe](RemoteControl::ControlInputDialog *dialog) {
            QComboBox *protocols = dialog->controlComboBox();
            protocols->setCurrentIndex(protocols->findText(inputProtocolName(Control::ArtNet)));
            QSpinBox *box = dialog->universeSpinBox();
            box->selectAll();
            QTest::keyClicks(box, QString::number(universe));
            QTest::mouseClick(dialog->buttonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::keyClick(universes->view(), Qt::Key_End);
        QTest::keyClick(universes->view(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&script] { return script.done(); })) << "Other ... asked for no input";
        const auto input = [] {
            const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
            return project ? project->globalControl : Control::Universe{};
        };
        ASSERT_TRUE(waitFor([&] { return input() == Control::Universe{Control::ArtNet, universe}; }))
            << "the Global Control is on " << qPrintable(Control::Universe::toString(input().protocol, input().universe));
        EXPECT_TRUE(prompts.allAnswered()) << "the motion controls' move was not asked about";
        EXPECT_EQ(prompts.messages().size(), size_t(motionControls)) << "a question about no motion controls";
    }
};

// The Live Values page's global row reads the global control's components.
TEST_F(OperatorRemoteTest, GlobalControlValuesReachTheShowsControl)
{
    OPERATOR_REQUIRE_NETWORK();
    QByteArray colour;
    colour += char(0x80);
    colour += char(0x01);
    QByteArray channels(2, '\0');
    channels[0] = char(140); // blackout
    channels += colour;
    QString error;
    ASSERT_TRUE(sendArtDmx(kPortAddress, channels, 12, &error)) << qPrintable(error);
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == 2; }, KelTest::kHangDeadlineMs)) << "mode " << Video::videoMode();
    const auto component = [](int index) {
        const auto global = Archive::getObject<GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId);
        return global ? int(global->component(index)) : -1;
    };
    EXPECT_TRUE(waitFor([&] { return component(GlobalControl::ScreenMode) == 140; }, KelTest::kHangDeadlineMs))
        << "the global control reads " << component(GlobalControl::ScreenMode);
    EXPECT_EQ(component(GlobalControl::ColourTemperature), 0x8001);
}

// A motion control on the same universe: its position reaches the show's control, which the
// Live Values page and the plan read.
TEST_F(OperatorRemoteTest, MotionControlPositionsReachTheShowsControl)
{
    OPERATOR_REQUIRE_NETWORK();
    patchMotionControl();
    QByteArray motion(6, '\0');
    motion[0] = char(0xFF); // X high byte at channel 5
    motion[1] = char(0xFF);
    sendGlobal(0, 0, motion);
    EXPECT_TRUE(waitFor([&] { return motionX() > 999.0; }, KelTest::kHangDeadlineMs)) << "X reads " << motionX();
}

TEST_F(OperatorRemoteTest, DmxPresetRecallGoesThroughThePresetManager)
{
    OPERATOR_REQUIRE_NETWORK();
    storeBrightnessPresets();
    const int undoBefore = window()->undoStack()->count();
    RecordedLines log;
    sendGlobal(0, presetValue(1));
    EXPECT_TRUE(waitFor([] { return brightness() == 30; }, KelTest::kHangDeadlineMs)) << "brightness " << int(brightness());
    EXPECT_TRUE(log.contains(QStringLiteral("Recalling preset Level 30"))) << qPrintable(log.lines().join('\n'));
    // Live input, as the console's blackout: no step of the operator's history. Undo takes back
    // the operator's own last step as it was recorded (80 % over 60 %).
    EXPECT_EQ(window()->undoStack()->count(), undoBefore) << "the recall went into the operator's history";
    ArchiveCommands::undo();
    EXPECT_EQ(brightness(), 60) << "Undo did not take back the operator's own step";
}

TEST_F(OperatorRemoteTest, DmxRecallOfAPresetAgainstTheLocksIsRefused)
{
    OPERATOR_REQUIRE_NETWORK();
    storeBrightnessPresets();
    // Locking pins the global part to preset 2.
    ASSERT_TRUE(ArchiveCommands::execute(new SetPresetLockedCommand(2, CapturePreset::Global, true)));
    ASSERT_EQ(brightness(), 60);
    RecordedLines log;
    sendGlobal(0, presetValue(1));
    settle(500);
    EXPECT_EQ(brightness(), 60) << "a preset of a locked part was recalled";
    EXPECT_FALSE(log.contains(QStringLiteral("Recalling preset"))) << qPrintable(log.lines().join('\n'));
    // The locked preset itself may be recalled.
    sendGlobal(0, presetValue(2));
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("Recalling preset Level 60")); }, KelTest::kHangDeadlineMs))
        << qPrintable(log.lines().join('\n'));
}

// A show saved with a locked preset opens with that preset applied.
TEST_F(OperatorRemoteTest, LockedPresetsAreAppliedWhenTheShowOpens)
{
    storeBrightnessPresets();
    ASSERT_TRUE(ArchiveCommands::execute(new SetPresetLockedCommand(1, CapturePreset::Global, true)));
    // The edit preset moves away from the locked one before the show is saved.
    ASSERT_TRUE(ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(80, 200));
    ASSERT_TRUE(program().application()->saveShow());
    const QString path = program().application()->showPath();
    ASSERT_EQ(brightness(), 80);
    ASSERT_TRUE(program().openShow(path));
    EXPECT_TRUE(waitFor([] { return brightness() == 30; }, KelTest::kHangDeadlineMs)) << "brightness " << int(brightness());
}

// The device settings a preset keeps (the devices' writable feature values) go back to the
// devices when the operator recalls it (F1 recalls preset 1).
TEST_F(OperatorRemoteTest, RecalledPresetWritesItsDeviceSettingsToTheDevices)
{
    OPERATOR_REQUIRE_NETWORK();
    QByteArray units = tileUnits();
    units.replace("\"features\": {\"0\": \"", "\"features\": {\"6\": \"8000\", \"0\": \"");
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(units)) << qPrintable(devices.error());
    Pylon::bitvector stored(8192);
    const auto reported = [&] {
        stored = Pylon::bitvector(8192);
        int count = 0;
        for (Archive::ArrayIterator<Node> it(Archive::iterate(NODE_ARRAY_ID)); it.next();) {
            if (!it.current()->featureValue(6, false).isEmpty()) {
                stored.set(uint64_t(it.current()->objectId()));
                ++count;
            }
        }
        return count >= 8;
    };
    ASSERT_TRUE(waitFor(reported, KelTest::kHangDeadlineMs)) << "the devices' brightness was not reported";
    ASSERT_TRUE(programHolds({"02:00:00:00:0a:01", "02:00:00:00:0a:02"}, 4)) << "the wall's devices were not taken";
    ASSERT_TRUE(ArchiveCommands::savePreset(1, QStringLiteral("Devices"), 0, CapturePreset::Feature, stored));

    PreferencesManager::instance()->setValue(PreferencesManager::EnablePresetShortcuts, true);
    window()->show();
    window()->activateWindow();
    const int from = devices.peer().lineCount();
    QTest::keyClick(window(), Qt::Key_F1);
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx FeatureWrite .*records=([^ ]*,)?6:8000"), from, KelTest::kHangDeadlineMs))
        << "no device was sent its stored brightness";
}

// The operator's edit meets a box while a console recalls a preset: fixture 1's number typed
// over fixture 2's (the page asks first, clicked Yes) and group "B" named "A" like the other
// group (refused, the page says so, OK clicked). The console's recall lands while the box is
// open and stays; the edit runs on the show it was asked about, its question comes before it and
// its refusal after it, never from inside it; a refusal is also said on the status line.
TEST_F(OperatorRemoteTest, AConsolesRecallDuringAnEditsBoxStaysAndTheEditRunsOnWhatWasAsked)
{
    OPERATOR_REQUIRE_NETWORK();
    storeBrightnessPresets();
    window()->show();
    auto *properties = showSetupPanel<FixturePropertiesWidget>();
    ASSERT_TRUE(properties);
    const uint32_t first = objectIdOfFixtureNumber(1);
    const uint32_t second = objectIdOfFixtureNumber(2);
    ASSERT_NE(first, NO_OBJECT_ID);
    ASSERT_NE(second, NO_OBJECT_ID);
    GroupCreateInfo members;
    members.fixtureIds = selectionOfFixtureNumbers({5});
    const QList<int> groupA = ArchiveCommands::createGroups({members});
    members.fixtureIds = selectionOfFixtureNumbers({6});
    const QList<int> groupB = ArchiveCommands::createGroups({members});
    ASSERT_EQ(groupA.size(), 1);
    ASSERT_EQ(groupB.size(), 1);
    const auto one = [](int id) {
        Pylon::bitvector groups(MAX_N_GROUPS);
        groups.set(uint64_t(id));
        return groups;
    };
    ASSERT_TRUE(ArchiveCommands::setGroupName(one(groupA[0]), QStringLiteral("A")));
    ASSERT_TRUE(ArchiveCommands::setGroupName(one(groupB[0]), QStringLiteral("B")));
    const auto groupName = [](int id) {
        const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, id);
        return group ? group->name : QString();
    };

    struct Row
    {
        const char *what;
        std::function<void()> edit;
        int slot;    // the preset the console recalls meanwhile
        uint8_t level; // its brightness
        QStringList boxes; // the titles of the boxes the edit opens
        QMessageBox::StandardButton answer;
        int steps; // the steps the row adds: the edit when it runs (the recall is live input)
        QString refusal; // on the status line
        std::function<bool()> edited; // the show after the row
    };
    const Row rows[] = {
        {"a number another fixture holds",
         [&] {
             BlankableSpinBox *number = properties->fixtureIdentity()->numberBox();
             EXPECT_TRUE(waitFor([&] {
                 KELSelectionManager::instance()->selectFixture(first, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
                 settle(50);
                 return number->isEnabled() && number->value() == 1;
             })) << "the Fixture panel shows no fixture 1";
             DeviceCells::typeOver(number, QStringLiteral("2"));
         },
         1, 30, {QStringLiteral("Fixture Number Conflict")}, QMessageBox::Yes, 1, QString(),
         [&] { return objectIdOfFixtureNumber(2) == first && objectIdOfFixtureNumber(1) == second; }},
        {"a group named as the other group",
         [&] {
             QLineEdit *name = properties->groupIdentity()->nameEdit();
             EXPECT_TRUE(waitFor([&] {
                 KELSelectionManager::instance()->selectGroups(one(groupB[0]), KELSelectionManager::ClearFirst | KELSelectionManager::Select);
                 settle(50);
                 return name->isEnabled() && name->text() == QStringLiteral("B");
             })) << "the Fixture panel shows no group B";
             name->setFocus();
             QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(name, QStringLiteral("A"), Qt::NoModifier, 60);
             QTest::keyClick(name, Qt::Key_Return);
             settle(50);
         },
         2, 60, {QStringLiteral("Change Group Name")}, QMessageBox::Ok, 0,
         QStringLiteral("Two groups cannot have the same name, as thermal throttling relies on distinct group names"),
         [&] { return groupName(groupA[0]) == QStringLiteral("A") && groupName(groupB[0]) == QStringLiteral("B"); }},
    };
    // The boxes the operator sees, answered with a click.
    Pylon::QtPromptHandler real;
    const Pylon::Prompt::ScopedHandler showing(&real);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        window()->statusBar()->clearMessage();
        const int stepsBefore = window()->undoStack()->count();
        bool recalled = false;
        const auto recall = [&] {
            sendGlobal(0, presetValue(row.slot));
            recalled = waitFor([&] { return brightness() == row.level; }, KelTest::kHangDeadlineMs);
        };
        QStringList boxes;
        ModalScript script;
        script.when<QMessageBox>([&](QMessageBox *box) {
            boxes << box->windowTitle();
            recall();
            QAbstractButton *answer = box->button(row.answer);
            if (answer)
                QTest::mouseClick(answer, Qt::LeftButton);
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        row.edit();
        if (!recalled)
            recall();
        EXPECT_TRUE(recalled) << "the console's recall of preset " << row.slot << " was lost: brightness "
                              << int(brightness());
        EXPECT_EQ(boxes.join(QStringLiteral(" | ")).toStdString(), row.boxes.join(QStringLiteral(" | ")).toStdString())
            << "the boxes opened";
        EXPECT_TRUE(waitFor(row.edited)) << "the show is not what the operator was asked about";
        EXPECT_EQ(window()->undoStack()->count(), stepsBefore + row.steps);
        EXPECT_EQ(brightness(), row.level) << "the edit undid the console's recall";
        if (row.refusal.isEmpty())
            EXPECT_TRUE(window()->statusBar()->currentMessage().isEmpty()) << qPrintable(window()->statusBar()->currentMessage());
        else
            EXPECT_TRUE(window()->statusBar()->currentMessage().contains(row.refusal))
                << "the status line reads \"" << qPrintable(window()->statusBar()->currentMessage()) << "\"";
        // Nothing left for a later box.
        settle(100);
    }
}

// The remote-control actions the program handles itself.
TEST_F(OperatorRemoteTest, LightAllAndGammaFromPresetActionsAreHandled)
{
    DeviceActions *actions = program().application()->deviceActions();
    ASSERT_TRUE(actions);
    QCoreApplication::postEvent(program().application(),
                                new RemoteControlAction(RemoteControlAction::LightAllDevices, true));
    EXPECT_TRUE(waitFor([&] { return actions->lightAllAction()->isChecked(); }, KelTest::kHangDeadlineMs));
    QCoreApplication::postEvent(program().application(),
                                new RemoteControlAction(RemoteControlAction::LightAllDevices, false));
    EXPECT_TRUE(waitFor([&] { return !actions->lightAllAction()->isChecked(); }, KelTest::kHangDeadlineMs));

    const int undoBefore = window()->undoStack()->count();
    QCoreApplication::postEvent(program().application(),
                                new RemoteControlAction(RemoteControlAction::GlobalGammaFromPreset, 42));
    EXPECT_TRUE(waitFor([] { return brightness() == 42; }, KelTest::kHangDeadlineMs)) << "brightness " << int(brightness());
    EXPECT_EQ(window()->undoStack()->count(), undoBefore + 1);
}

// A console on Art-Net universe 2 holds the wall in blackout at 6500 K and moves the first
// fixture to X 1000. The operator moves the Global Control to universe 5, where nothing is sent
// yet, in the Patch table (Universe, "Other ...", Art-Net 5, and Yes to moving the motion
// controls with it): the emulated devices stay black, the preset stays at 6500 K and the
// fixture keeps its place. The first frame of the console on universe 5 is applied as it is:
// its mode 0 lifts the blackout and the devices show the screen's picture again.
TEST_F(OperatorRemoteTest, MovingTheGlobalControlInputKeepsWhatTheConsoleSet)
{
    OPERATOR_REQUIRE_NETWORK();
    patchMotionControl();
    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), dump)) << qPrintable(devices.error());
    const std::unique_ptr<QWidget> picture = showPicture();
    ASSERT_TRUE(wallShowsPicture(devices, dump)) << "the screen's picture did not reach the devices";

    QByteArray held(8, '\0');
    held[0] = char(140);  // blackout
    held[2] = char(0x80); // 6500 K
    held[4] = char(0xFF); // X at channels 5 and 6
    held[5] = char(0xFF);
    QString error;
    ASSERT_TRUE(sendArtDmx(kPortAddress, held, 12, &error)) << qPrintable(error);
    ASSERT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::Blackout && colourTemperature() == 6500; }))
        << "mode " << Video::videoMode() << ", " << colourTemperature() << " K";
    ASSERT_TRUE(waitFor([] { return motionX() > 999.0; })) << "X reads " << motionX();
    settle(300); // frames already on their way
    QString seen;
    ASSERT_TRUE(wallStaysBlack(devices, dump, 300, &seen)) << "the console's blackout did not reach the devices: "
                                                          << qPrintable(seen);

    ASSERT_NO_FATAL_FAILURE(moveGlobalControlInThePatchTable(5, true));

    // Frames go on while nothing arrives on universe 5.
    EXPECT_TRUE(wallStaysBlack(devices, dump, 500, &seen)) << "the blackout was lifted by no console: "
                                                         << qPrintable(seen);
    EXPECT_EQ(Video::videoMode(), VideoModeControl::Blackout);
    EXPECT_EQ(colourTemperature(), 6500);
    EXPECT_GT(motionX(), 999.0) << "the fixture moved on levels nobody sends";

    QByteArray lifted(8, '\0');
    lifted[2] = char(0x80);
    lifted[4] = char(0xFF);
    lifted[5] = char(0xFF);
    ASSERT_TRUE(sendArtDmx(4, lifted, 12, &error)) << qPrintable(error);
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::LiveVideo; }))
        << "the console's mode 0 did not lift the blackout: mode " << Video::videoMode();
    EXPECT_TRUE(wallShowsPicture(devices, dump)) << "the devices stayed black";
    EXPECT_EQ(colourTemperature(), 6500);
    EXPECT_GT(motionX(), 999.0);
}

// A console on Art-Net universe 2 holds the wall in blackout. The operator picks "K2" as the
// motion input on the Motion Controls tab, typed into the list at a person's pace: K2 has no
// universe, so nothing is asked and the Global Control stays on Art-Net 2, where the console's
// mode 0 still lifts the blackout at the devices.
TEST_F(OperatorRemoteTest, ChoosingK2ForMotionKeepsTheConsolesGlobalControl)
{
    OPERATOR_REQUIRE_NETWORK();
    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), dump)) << qPrintable(devices.error());
    const std::unique_ptr<QWidget> picture = showPicture();
    ASSERT_TRUE(wallShowsPicture(devices, dump)) << "the screen's picture did not reach the devices";
    QByteArray held(4, '\0');
    held[0] = char(140); // blackout
    QString error;
    ASSERT_TRUE(sendArtDmx(kPortAddress, held, 12, &error)) << qPrintable(error);
    ASSERT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::Blackout; })) << "mode " << Video::videoMode();

    window()->show();
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
    RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
    ASSERT_TRUE(page && window()->currentView() == MainWindow::RemoteControls);
    QTabBar *tabs = page->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    // The page outlives the case: the next case finds it on the Light Controls tab again.
    const std::unique_ptr<QTabBar, void (*)(QTabBar *)> backToLight(tabs, [](QTabBar *bar) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    });
    QComboBox *input = page->motionInputBox();
    window()->activateWindow();
    QApplication::setActiveWindow(window());
    input->setFocus(Qt::OtherFocusReason);
    KelTest::ScriptedPrompts prompts; // nothing to ask: K2 moves no global input
    QTest::keyClicks(input, QStringLiteral("K2"), Qt::NoModifier, 100);
    const auto project = [] { return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId); };
    ASSERT_TRUE(waitFor([&] { return project()->motionControl.protocol == uint32_t(Control::K2); }))
        << "the motion input is " << qPrintable(input->currentText());
    EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    const Control::Universe global = project()->globalControl;
    EXPECT_EQ(global, Control::Universe::artNet(kGlobalUniverse))
        << "the Global Control is on " << qPrintable(Control::Universe::toString(global.protocol, global.universe));

    QByteArray lifted(4, '\0');
    ASSERT_TRUE(sendArtDmx(kPortAddress, lifted, 12, &error)) << qPrintable(error);
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::LiveVideo; }))
        << "the console's mode 0 did not lift the blackout: mode " << Video::videoMode();
    EXPECT_TRUE(wallShowsPicture(devices, dump)) << "the devices stayed black";
}

// The Global Control on Art-Net universe 2, where a console sends. The operator picks "K2" as
// the motion input, then "sACN" (Up on the closed list): the universe offered is the Global
// Control's, and the question names where the Global Control would go, from and to; No keeps
// it. Then "Art-Net" from the opened list: the motion input joins the console's universe
// without a question, and the console's blackout still reaches the devices.
TEST_F(OperatorRemoteTest, LeavingK2ForMotionOffersTheGlobalControlsUniverse)
{
    OPERATOR_REQUIRE_NETWORK();
    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), dump)) << qPrintable(devices.error());
    const std::unique_ptr<QWidget> picture = showPicture();
    ASSERT_TRUE(wallShowsPicture(devices, dump)) << "the screen's picture did not reach the devices";

    window()->show();
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
    RemoteControl::RemoteControlsPage *page = window()->remoteControlsPage();
    ASSERT_TRUE(page && window()->currentView() == MainWindow::RemoteControls);
    QTabBar *tabs = page->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    const std::unique_ptr<QTabBar, void (*)(QTabBar *)> backToLight(tabs, [](QTabBar *bar) {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(0).center());
    });
    QComboBox *input = page->motionInputBox();
    window()->activateWindow();
    QApplication::setActiveWindow(window());
    input->setFocus(Qt::OtherFocusReason);
    const auto project = [] { return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId); };
    const auto named = [](const Control::Universe &u) {
        return Control::Universe::toString(u.protocol, u.universe).toStdString();
    };
    {
        KelTest::ScriptedPrompts prompts; // K2 moves no global input
        QTest::keyClicks(input, QStringLiteral("K2"), Qt::NoModifier, 100);
        ASSERT_TRUE(waitFor([&] { return project()->motionControl.protocol == uint32_t(Control::K2); }))
            << "the motion input is " << qPrintable(input->currentText());
        ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
    }
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::No);
        QTest::keyClick(input, Qt::Key_Up); // the closed list moves to the entry above K2
        settle(100);
        ASSERT_EQ(prompts.messages().size(), 1u) << "choosing sACN asked nothing; the list reads "
                                                 << qPrintable(input->currentText());
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Change Motion Control Input"));
        EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("from Art-Net 2 to sACN 2")))
            << qPrintable(prompts.messages()[0].text);
        EXPECT_EQ(input->currentText(), QStringLiteral("K2")) << "No did not keep the motion input";
        EXPECT_EQ(project()->globalControl, Control::Universe::artNet(kGlobalUniverse)) << named(project()->globalControl);
    }
    {
        KelTest::ScriptedPrompts prompts; // the Global Control's own input: nothing to ask
        // The list opened (F4), two entries up from K2, Return.
        QTest::keyClick(input, Qt::Key_F4);
        ASSERT_TRUE(waitFor([input] { return input->view()->isVisible(); })) << "F4 opened no list";
        QTest::keyClick(input->view(), Qt::Key_Up, Qt::NoModifier, 100);
        QTest::keyClick(input->view(), Qt::Key_Up, Qt::NoModifier, 100);
        QTest::keyClick(input->view(), Qt::Key_Return, Qt::NoModifier, 100);
        ASSERT_TRUE(waitFor([&] { return project()->motionControl.protocol == uint32_t(Control::ArtNet); }))
            << "the motion input is " << qPrintable(input->currentText());
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().text);
        EXPECT_EQ(page->motionUniverseEdit()->value(), kGlobalUniverse);
        EXPECT_EQ(project()->motionControl, Control::Universe::artNet(kGlobalUniverse)) << named(project()->motionControl);
        EXPECT_EQ(project()->globalControl, Control::Universe::artNet(kGlobalUniverse)) << named(project()->globalControl);
    }

    QByteArray held(4, '\0');
    held[0] = char(140); // blackout
    QString error;
    ASSERT_TRUE(sendArtDmx(kPortAddress, held, 12, &error)) << qPrintable(error);
    EXPECT_TRUE(waitFor([] { return Video::videoMode() == VideoModeControl::Blackout; }))
        << "the console's blackout did not reach the program: mode " << Video::videoMode();
    settle(300); // frames already on their way
    QString seen;
    EXPECT_TRUE(wallStaysBlack(devices, dump, 300, &seen)) << "the console's blackout did not reach the devices: "
                                                         << qPrintable(seen);
}

// The white point of the colour targets each device of a Cube Module wall holds, "x/y" in
// thousandths ("-": none).
QStringList heldWhitePoints(EmulatedDevices &devices)
{
    QStringList points = ColourDevices::heldTargets(devices);
    for (QString &point : points)
        point = point == QStringLiteral("-") ? point : point.section(QLatin1Char('/'), 1, 2);
    return points;
}

// A console idles on Art-Net universe 3 (512 zero bytes, sent again as a console keeps its
// universe alive) while the operator opens a Cube Module wall whose Global Control listens
// there, at 6500 K, and blacks it out on the tool bar. Opening the show is no move of the
// input: the console's next frames change nothing. The wall stays black and at 6500 K in the
// program, at the devices (D65) and in the file once the show is closed.
TEST_F(OperatorRemoteTest, AShowOpenedUnderAnIdleConsoleKeepsItsColourTemperatureAndBlackout)
{
    OPERATOR_REQUIRE_NETWORK();
    constexpr int kIdleUniverse = 3; // another than the show open now: the open sets a new input
    EmulatedDevices devices;
    ASSERT_TRUE(ColourDevices::start(devices));
    WallShow wall;
    wall.globalArtNetUniverse = kIdleUniverse;
    QString error;
    const QString path = ColourDevices::writeCubeWall(&error, wall);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    const QByteArray idle(512, '\0');
    ASSERT_TRUE(sendArtDmx(kIdleUniverse - 1, idle, 12, &error)) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_EQ(colourTemperature(), 6500);
    ASSERT_TRUE(ColourDevices::everyDeviceHolds(devices, 1500)) << qPrintable(heldWhitePoints(devices).join(' '));
    const QStringList opened = heldWhitePoints(devices);
    QAction *blackout = toolBarAction(window(), QStringLiteral("Blackout"));
    ASSERT_TRUE(trigger(blackout));
    ASSERT_EQ(Video::videoMode(), VideoModeControl::Blackout);

    for (int keepAlive = 0; keepAlive < 3; ++keepAlive) {
        ASSERT_TRUE(sendArtDmx(kIdleUniverse - 1, idle, 12, &error)) << qPrintable(error);
        settle(300);
    }
    EXPECT_EQ(colourTemperature(), 6500) << "the idle console set the wall's colour temperature";
    EXPECT_EQ(Video::videoMode(), VideoModeControl::Blackout) << "the idle console lifted the blackout";
    EXPECT_TRUE(blackout->isChecked());
    QStringList d65;
    for (int i = 0; i < opened.size(); ++i)
        d65 << QStringLiteral("313/329");
    EXPECT_EQ(opened, d65);
    EXPECT_EQ(heldWhitePoints(devices), d65) << "the devices' white point moved on an idle console";

    program().closeShow();
    uint16_t saved = 0;
    readShowFile(path, [&saved](uint32_t database) {
        const auto preset = Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0, database);
        saved = preset && preset->getGlobalProperties() ? preset->getGlobalProperties()->colourTemp : 0;
    });
    EXPECT_EQ(saved, 6500) << "the file holds what the idle console set";
}

// A console on Art-Net universe 2 holds a Cube Module wall at 4250 K: every device's colour
// target carries that white point. The operator moves the Global Control to universe 5 in the
// Patch table, where nothing is sent yet: the devices keep the console's white point. The
// first frame of the console on universe 5, at 6500 K, brings every device to D65.
TEST_F(OperatorRemoteTest, MovingTheGlobalControlInputKeepsTheDevicesWhitePoint)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(ColourDevices::start(devices));
    WallShow wall;
    wall.globalArtNetUniverse = kGlobalUniverse;
    QString error;
    const QString path = ColourDevices::writeCubeWall(&error, wall);
    ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
    ASSERT_TRUE(program().openShow(path));
    ASSERT_TRUE(ColourDevices::everyDeviceHolds(devices, 1500)) << qPrintable(heldWhitePoints(devices).join(' '));
    const QStringList opened = heldWhitePoints(devices);

    QByteArray warm(4, '\0');
    warm[2] = char(0x40); // 4250 K
    ASSERT_TRUE(sendArtDmx(kPortAddress, warm, 12, &error)) << qPrintable(error);
    ASSERT_TRUE(waitFor([] { return colourTemperature() == 4250; })) << colourTemperature() << " K";
    QStringList console;
    ASSERT_TRUE(waitFor([&] {
        console = heldWhitePoints(devices);
        return console.count(console.first()) == console.size() && console.first() != opened.first();
    })) << "the devices hold " << qPrintable(console.join(' ')) << ", opened on " << qPrintable(opened.join(' '));

    ASSERT_NO_FATAL_FAILURE(moveGlobalControlInThePatchTable(5, false));
    // Frames go on while nothing arrives on universe 5.
    settle(500);
    EXPECT_EQ(heldWhitePoints(devices).join(' ').toStdString(), console.join(' ').toStdString())
        << "the white point moved on levels nobody sends";
    EXPECT_EQ(colourTemperature(), 4250);

    QByteArray d65(4, '\0');
    d65[2] = char(0x80); // 6500 K
    ASSERT_TRUE(sendArtDmx(4, d65, 12, &error)) << qPrintable(error);
    QStringList expected;
    for (int i = 0; i < console.size(); ++i)
        expected << QStringLiteral("313/329");
    EXPECT_TRUE(waitFor([&] { return heldWhitePoints(devices) == expected; }))
        << "the new console's 6500 K did not reach the devices: " << qPrintable(heldWhitePoints(devices).join(' '));
}

// The whole wall grouped (Ctrl+A, Ctrl+G) and the group moved by a motion control on the
// console's universe; one member deleted in the plan and the deletion undone (Ctrl+Z). The
// screen's picture changes colour from row to row: once the console moves the group 100
// pixels down, every member's device shows another picture, the restored member's included.
TEST_F(OperatorRemoteTest, AGroupMemberRestoredByUndoMovesWithItsGroup)
{
    OPERATOR_REQUIRE_NETWORK();
    KelPlanView *plan = setupView(window());
    ASSERT_TRUE(plan);
    DeviceCells::focus(plan);
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(GROUP_ARRAY_ID) == 1; })) << "the wall was not grouped";
    uint32_t group = NO_OBJECT_ID;
    for (Archive::ArrayIterator<Group> it(Archive::iterate(GROUP_ARRAY_ID)); it.next();)
        group = uint32_t(it.current()->objectId());
    {
        auto control = std::make_unique<MotionControl>(int32_t(Control::ArtNet), uint16_t(5), GROUP_ARRAY_ID, group);
        for (auto &axis : control->dmxAxes)
            axis = MotionControl::DmxAxis{0, 65535, 0, 1000};
        Archive::ChangeContext context;
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, 0, Archive::ObjectPtr(std::move(control)));
        context.commit();
    }

    // Nothing selected (the new group was), then the one member.
    click(plan->viewport(), QPoint(2, 2));
    settle(100);
    KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({3}),
                                                    KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    DeviceCells::focus(plan);
    sendKeys(window(), QKeySequence(Qt::Key_Delete));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(FIXTURE_ARRAY_ID) == 7; }))
        << Archive::objectCount(FIXTURE_ARRAY_ID) << " fixtures after the member's deletion";
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+Z")));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(FIXTURE_ARRAY_ID) == 8; })) << "the deletion was not undone";

    QTemporaryDir folder;
    const QString dump = folder.filePath(QStringLiteral("pixels.txt"));
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(), dump)) << qPrintable(devices.error());
    // The window out of the picture's way while the screen is captured.
    window()->hide();
    const std::shared_ptr<void> showAgain(nullptr, [this](void *) { window()->show(); });
    const std::unique_ptr<QWidget> picture = showGradient();
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the devices";
    settle(500);
    const std::map<QString, QStringList> before = picturesNow(devices, dump);
    ASSERT_EQ(before.size(), 8u) << "not every device got pixels";

    QByteArray moved(8, '\0');
    moved[2] = char(0x80); // 6500 K
    moved[6] = char(0x19); // Y 100 at channels 7 and 8
    moved[7] = char(0x9A);
    QString error;
    ASSERT_TRUE(sendArtDmx(kPortAddress, moved, 12, &error)) << qPrintable(error);
    ASSERT_TRUE(waitFor([] { return motionY() > 99.0 && motionY() < 101.0; })) << "Y reads " << motionY();
    settle(500); // frames placed before the move
    const std::map<QString, QStringList> after = picturesNow(devices, dump);
    ASSERT_EQ(after.size(), 8u) << "not every device got pixels";
    // A panel beyond the screen's edge shows black wherever it goes; the restored member (1:3)
    // stands on the screen.
    QStringList kept, shown;
    for (const auto &device : before) {
        if (std::all_of(device.second.cbegin(), device.second.cend(), allZero))
            continue;
        shown << device.first;
        if (after.at(device.first) == device.second)
            kept << QStringLiteral("%1 (%2 entries, %3)").arg(device.first).arg(device.second.size())
                        .arg(device.second.join(QLatin1Char('/')).left(200));
    }
    ASSERT_TRUE(shown.contains(QStringLiteral("1:3"))) << "the screen reaches " << qPrintable(shown.join(' '));
    EXPECT_TRUE(kept.isEmpty()) << "devices (unit:device) whose picture did not move with their group: " << qPrintable(kept.join(' '));
}

} // namespace
} // namespace Operator
