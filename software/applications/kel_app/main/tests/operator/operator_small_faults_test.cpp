// Small faults as the operator meets them: an address pasted into a device's cell, control
// configurations imported beside the show's shared control input, write-only features and
// labels beyond ASCII in Device Properties, numbers typed past a field's range, a show kept as
// a folder picked in Showfiles, Open, and a GDTF file the archive checks refuse.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/devices/device_properties_widget.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/file_tree_view.h"
#include "kel_app/widgets/fixtures/fixture_identity_widget.h"
#include "kel_app/widgets/fixtures/fixture_properties_widget.h"
#include "kel_app/widgets/thermal/group_temperature_item_delegate.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "fixture_features/widgets/feature_editors.h"
#include "../../../../../mvr_gdtf/tests/archive_bomb.h"
#include "mvr_gdtf/core/zip_file.h"
#include "../../../appengine/mvr/tests/mvr_test_files.h"
#include "kel_selection_manager.h"
#include "network/network_namespaces.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "sections/small_widgets.h"
#include "show_objects/objects/creation/fixture_create_info.h"
#include "widgets/blankable_spinbox.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/project/project_properties.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <optional>
#include <sys/stat.h>

namespace Operator {
namespace SmallFaults {

using DeviceCells::featureEditor;
using DeviceCells::featureOf;
using DeviceCells::focus;
using DeviceCells::nodeIdOf;
using DeviceCells::propertiesOf;
using DeviceCells::typeOver;
using DeviceCells::typeText;
using DeviceCells::unitMac;
using DeviceCells::unitOf;
namespace {

using namespace ShowObjects;

// A device type of the user library with an address, a mask and a label among its features.
const char kNetTileType[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="1" SeriesId="10" ProductId="7">
  <Name>Tile Net</Name>
  <Checksum>9c06f0e8 06d29e72 55827a48 3477e46c 145d728e</Checksum>
  <PhysicalProperties>
    <Layer Name="Main" LayerId="0">
      <Dimensions>
        <HorizontalPixels>8</HorizontalPixels>
        <VerticalPixels>8</VerticalPixels>
        <HorizontalPixelPitch>10</HorizontalPixelPitch>
        <VerticalPixelPitch>10</VerticalPixelPitch>
      </Dimensions>
    </Layer>
  </PhysicalProperties>
  <ConfigurationOptions>
    <Feature FeatureName="IP Address" FeatureId="20" FeatureType="IpAddress">
      <EncodeBytes>4</EncodeBytes>
      <Access>ReadWrite</Access>
    </Feature>
    <Feature FeatureName="Subnet Mask" FeatureId="21" FeatureType="SubnetMask">
      <EncodeBytes>4</EncodeBytes>
      <Access>ReadWrite</Access>
    </Feature>
    <Feature FeatureName="Label" FeatureId="22" FeatureType="Label">
      <EncodeBytes>8</EncodeBytes>
      <Access>ReadWrite</Access>
    </Feature>
  </ConfigurationOptions>
</T6Model>
)";

// Chooses `text` in the context menu a right click on `widget` opens; false when it has none.
bool chooseInContextMenu(QWidget *widget, const QString &text)
{
    bool chosen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction *action : menu->actions()) {
            if (namedOrShows(action, text) && action->isEnabled()) {
                chosen = true;
                action->trigger();
            }
        }
        menu->close();
    });
    poll.start(20);
    const QPoint at = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    settle(20);
    return chosen;
}

class OperatorSmallFaultsTest : public OperatorTest
{
protected:
    void TearDown() override
    {
        if (!m_userType.isEmpty()) {
            QFile::remove(m_userType);
            QStringList errors;
            FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        }
        OperatorTest::TearDown();
    }

    // Puts the networked tile type into the user library and reads the library again, as the
    // library dialog does when it closes.
    bool installNetTileType()
    {
        QDir().mkpath(AppPaths::userLibraryFolder());
        m_userType = QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("tile_net.xml"));
        QFile file(m_userType);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(kNetTileType);
        file.close();
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        return FixtureLibrary::instance().findTemplate(FixtureTypeKey{1, 10, 7, 0}) != nullptr;
    }


    // Imports `text` as a control configuration into the Remote Controls tab `tab` (0 light,
    // 1 motion); `prompts` holds the answers to the boxes expected.
    void importControls(KelTest::ScriptedPrompts &prompts, int tab, const QByteArray &text)
    {
        Operator::importControls(prompts, tab, text, m_files.filePath(QStringLiteral("controls.csv")));
    }

    QString m_userType;
    QTemporaryDir m_files;
};

// An address pasted into the cell of two devices with different addresses (shown as 0.0.0.0) is
// written to both, whether it came by the paste key, by the context menu or (where the platform
// has an X11 selection: the run of this case under Xvfb) by the middle button.
TEST_F(OperatorSmallFaultsTest, APastedAddressIsWrittenToTheDevices)
{
    OPERATOR_REQUIRE_NETWORK();
    ASSERT_TRUE(installNetTileType()) << "the user library did not take the networked tile type";
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(unitOf({
        R"({"typeKey": [1, 10, 7], "flags": 3, "features": {"0": "0065", "20": "0a000001", "21": "ffffff00"}})",
        R"({"typeKey": [1, 10, 7], "flags": 3, "features": {"0": "0066", "20": "0a000002", "21": "ffffff00"}})",
    }))) << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0 && nodeIdOf(unitMac(1), 2) >= 0; }))
        << "the devices were not found";
    DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1), nodeIdOf(unitMac(1), 2)});
    ASSERT_TRUE(panel);

    const struct
    {
        const char *name;
        const char *address;
        const char *written;
        std::function<void(QWidget *)> paste;
    } cases[] = {
        {"paste key", "192.168.1.20", "c0a80114", [](QWidget *editor) { sendKeys(editor->window(), QKeySequence::Paste); }},
        {"context menu", "192.168.1.21", "c0a80115",
         [](QWidget *editor) { EXPECT_TRUE(chooseInContextMenu(editor, QStringLiteral("Paste"))); }},
        {"middle button", "192.168.1.22", "c0a80116",
         [](QWidget *editor) { QTest::mouseClick(editor, Qt::MiddleButton, {}, editor->rect().center()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool selection = QApplication::clipboard()->supportsSelection();
        if (QByteArray(c.name) == "middle button" && !selection)
            continue; // no X11 selection on this platform
        if (selection)
            QApplication::clipboard()->setText(QLatin1String(c.address), QClipboard::Selection);
        IpAddressFeatureEditor *editor = nullptr;
        ASSERT_TRUE(waitFor([&] { return (editor = featureEditor<IpAddressFeatureEditor>(panel, QStringLiteral("IP Address"))); }))
            << "Device Properties shows no IP Address";
        QApplication::clipboard()->setText(QLatin1String(c.address));
        focus(editor);
        c.paste(editor);
        EXPECT_EQ(editor->text(), QLatin1String(c.address));
        QTest::keyClick(editor, Qt::Key_Return);
        for (const int device : {1, 2}) {
            QString held;
            EXPECT_TRUE(waitFor([&] { return (held = featureOf(devices, device, 20)) == QLatin1String(c.written); }))
                << "device " << device << " holds " << qPrintable(held) << ", not " << c.address;
        }
    }
}

Control::Universe projectInput(bool motion)
{
    const auto project = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    return project ? (motion ? project->motionControl : project->globalControl) : Control::Universe{};
}

int motionControlCount()
{
    int count = 0;
    for (auto it = Archive::iterate(MOTION_CONTROL_ARRAY_ID); it.next();)
        ++count;
    return count;
}

const QByteArray kLightHeader = "Name,Mode,Universe,Address,Pixel Flip\n";
const QByteArray kDmxMotionHeader = "Name,Start Address,X Min Value,Y Min Value,Rotation Min Value,X Max Value,Y Max Value,"
                                    "Rotation Max Value,X Min Position,Y Min Position,Rotation Min Position,X Max Position,"
                                    "Y Max Position,Rotation Max Position\n";

// The input the show's motion controls and global control share stays where it is whatever
// input a control configuration file names: the rows of a motion file on another universe and
// a light file's Global Control row on another input are named as not imported. A show without
// motion controls takes the Global Control row's input as the Patch table does, and one Ctrl+Z
// puts it back.
TEST_F(OperatorSmallFaultsTest, AControlImportLeavesTheSharedInputAlone)
{
    const QByteArray motionOnSacn1 =
        "Motion Control Input, sACN 1\n" + kDmxMotionHeader + "1,1,0,0,0,65535,65535,65535,-32768,-32768,-32768,32767,32767,32767\n";
    const struct
    {
        const char *name;
        int tab;
        QByteArray text;
        bool motionControlFirst; // a motion control on the show's input is imported first
        int motionControlsCreated;
        const char *named; // the refused line the box names; empty: no box
        std::optional<Control::Universe> globalAfter; // empty: unchanged
    } cases[] = {
        {"motion file on sACN 9", 1,
         "Motion Control Input, sACN 9\n" + kDmxMotionHeader + "1,1,0,0,0,65535,65535,65535,-32768,-32768,-32768,32767,32767,32767\n",
         false, 0, "Line 3 was not imported: the motion-control input sACN 9 is not the show's motion-control input sACN 1",
         std::nullopt},
        {"light file with a global control on sACN 5 beside a motion control", 0,
         kLightHeader + "T6 System Controller,Global Control,sACN 5,1\n", true, 0,
         "Line 2 was not imported: the Global Control input sACN 5 is not the show's control input", std::nullopt},
        // A universe no other case sends on: levels arriving there would recall presets.
        {"light file with a global control on sACN 4321 and no motion control", 0,
         kLightHeader + "T6 System Controller,Global Control,sACN 4321,1\n", false, 0, "",
         Control::Universe::sacn(4321)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(program().openFreshShow());
        ASSERT_EQ(motionControlCount(), 0);
        if (c.motionControlFirst) {
            KelTest::ScriptedPrompts first;
            importControls(first, 1, motionOnSacn1);
            ASSERT_EQ(motionControlCount(), 1);
        }
        const Control::Universe motion = projectInput(true);
        const Control::Universe global = projectInput(false);
        ASSERT_NE(global, Control::Universe::sacn(9));
        ASSERT_NE(global, Control::Universe::sacn(5));
        ASSERT_NE(global, Control::Universe::sacn(4321));
        const int before = motionControlCount();
        settle(300); // what opening the show leaves to the event loop is done before the step is counted
        const int steps = window()->undoStack()->index();
        KelTest::ScriptedPrompts prompts;
        if (!QByteArray(c.named).isEmpty())
            prompts.press(QMessageBox::Ok);
        importControls(prompts, c.tab, c.text);
        EXPECT_EQ(motionControlCount() - before, c.motionControlsCreated);
        // The two share one input: with no motion control on it, it moves as a whole.
        EXPECT_EQ(projectInput(true), c.globalAfter.value_or(motion)) << "the motion-control input moved";
        EXPECT_EQ(projectInput(false), c.globalAfter.value_or(global));
        if (QByteArray(c.named).isEmpty()) {
            EXPECT_TRUE(prompts.messages().empty());
        } else {
            ASSERT_EQ(prompts.messages().size(), 1u);
            EXPECT_TRUE(prompts.messages().front().informativeText.startsWith(QLatin1String(c.named)))
                << qPrintable(prompts.messages().front().informativeText);
        }
        if (c.globalAfter) {
            QStringList done;
            for (int i = steps; i < window()->undoStack()->index(); ++i)
                done << window()->undoStack()->text(i);
            EXPECT_EQ(window()->undoStack()->index(), steps + 1) << "the import is not one step: " << qPrintable(done.join(" | "));
            QApplication::setActiveWindow(window());
            sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_Z));
            EXPECT_EQ(projectInput(false), global) << "one undo step puts the input back";
            EXPECT_EQ(projectInput(true), motion);
        }
    }
}

const QByteArray kK2MotionHeader = "Name,Construct,X Axis,Y Axis,Rotation Axis,X Offset,Y Offset,Rotation Offset\n";

// The show's motion controls as it holds them, by target.
std::map<std::pair<uint32_t, uint32_t>, MotionControl> heldMotionControls()
{
    std::map<std::pair<uint32_t, uint32_t>, MotionControl> held;
    Archive::ArrayIterator<MotionControl> controls(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
    while (controls.next())
        held[{controls.current()->controlledArray, controls.current()->controlledObject}] = *controls.current();
    return held;
}

// A show on sACN 1 with fixture 1's motion control imported from a file on sACN 1, which keeps
// every value of its row. A file on K2 for fixture 3 (its axes and offsets mean nothing on
// sACN 1) and one on Art-Net 5 (its addresses are another universe's) are named line by line
// as not imported, and the controls stay as they were.
TEST_F(OperatorSmallFaultsTest, AMotionImportOnAnotherInputIsNamedAndCreatesNothing)
{
    ASSERT_TRUE(program().openFreshShow());
    ASSERT_EQ(projectInput(true), Control::Universe::sacn(1));
    ASSERT_TRUE(heldMotionControls().empty());
    {
        KelTest::ScriptedPrompts prompts;
        importControls(prompts, 1,
                       "Motion Control Input, sACN 1\n" + kDmxMotionHeader
                           + "1,1,100,200,300,60000,60001,60002,-1000,-2000,-3000,1000,2000,3000\n");
        EXPECT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().informativeText);
    }
    const auto imported = heldMotionControls();
    ASSERT_EQ(imported.size(), 1u);
    const MotionControl &first = imported.begin()->second;
    EXPECT_EQ(first.inputProtocol, int32_t(Control::sACN));
    EXPECT_EQ(first.address, 1);
    const MotionControl::DmxAxis axes[3] = {{100, 60000, -1000, 1000}, {200, 60001, -2000, 2000}, {300, 60002, -3000, 3000}};
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(first.dmxAxes[size_t(a)], axes[a]) << "axis " << a;

    const struct
    {
        const char *name;
        QByteArray text;
        const char *named;
    } cases[] = {
        {"K2", "Motion Control Input, K2\n" + kK2MotionHeader + "3,1,0,1,2,0,0,0\n",
         "Line 3 was not imported: the motion-control input K2 0 is not the show's motion-control input sACN 1, which "
         "an import does not change."},
        {"Art-Net 5",
         "Motion Control Input, Art-Net 5\n" + kDmxMotionHeader + "3,7,0,0,0,65535,65535,65535,0,0,0,100,100,100\n"
             + "2,13,0,0,0,65535,65535,65535,0,0,0,100,100,100\n",
         "Line 3 was not imported: the motion-control input Art-Net 5 is not the show's motion-control input sACN 1, "
         "which an import does not change.\nLine 4 was not imported: the motion-control input Art-Net 5 is not the "
         "show's motion-control input sACN 1, which an import does not change."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        importControls(prompts, 1, c.text);
        EXPECT_EQ(heldMotionControls(), imported) << "the controls changed";
        EXPECT_EQ(projectInput(true), Control::Universe::sacn(1));
        ASSERT_EQ(prompts.messages().size(), 1u) << "nothing was named";
        EXPECT_EQ(prompts.messages().front().informativeText, QLatin1String(c.named));
    }
}

// Every line of a control configuration that is not imported is named, not only the first.
TEST_F(OperatorSmallFaultsTest, AControlImportNamesEveryRefusedLine)
{
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    importControls(prompts, 0, kLightHeader + "99,T6 - RGB,Art-Net 4,1,Off\n1,T6 - RGB,Art-Net 4,1,Off\n98,T6 - RGB,Art-Net 4,5,Off\n");
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().informativeText,
              QStringLiteral("Line 2 was not imported: \"99\" is no fixture number and no group of this show.\n"
                             "Line 4 was not imported: \"98\" is no fixture number and no group of this show."));
}

// A FIFO chosen as the control configuration to import (what a link named like a CSV file may lead
// to) is named in the box, without waiting on it: once the import blocked the window for good.
TEST_F(OperatorSmallFaultsTest, AControlImportOfAFifoIsRefusedWithoutWaiting)
{
    const QString fifo = m_files.filePath(QStringLiteral("controls fifo.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const FifoWatchdog watchdog(QFile::encodeName(fifo));
    const int lightBefore = int(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID));
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    importControlsFrom(prompts, 0, fifo);
    ASSERT_TRUE(waitFor([&prompts] { return prompts.allAnswered(); }));
    EXPECT_FALSE(watchdog.fired()) << "the import waited on the FIFO";
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().text,
              QStringLiteral("Could not read \"%1\": It is a FIFO, not a file.").arg(fifo));
    EXPECT_EQ(int(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID)), lightBefore);
}

// A control file's row the page would refuse (a Global Control whose four channels run past 512,
// a motion control whose six do) is named by its line and reason; the rest of the file imports
// as one step, which Ctrl+Z takes back.
TEST_F(OperatorSmallFaultsTest, AControlImportNamesARowThePageWouldRefuseAndImportsTheRest)
{
    const auto lightControlCount = [] {
        int count = 0;
        for (auto it = Archive::iterate(COLOUR_CONTROL_ARRAY_ID); it.next();)
            ++count;
        return count;
    };
    const struct
    {
        const char *name;
        int tab;
        QByteArray text;
        const char *named;
    } cases[] = {
        {"a Global Control at 510 before a light row", 0,
         kLightHeader + "T6 System Controller,Global Control,sACN 1,510\n1,T6 - RGB,Art-Net 4,1,Off\n",
         "Line 2 was not imported: the Global Control address \"510\" is past 509, where its four channels would run "
         "past 512."},
        {"a motion control at 508 beside one at 507", 1,
         "Motion Control Input, sACN 1\n" + kDmxMotionHeader + "1,508,0,0,0,65535,65535,65535,0,0,0,1,1,1\n"
             + "2,507,0,0,0,65535,65535,65535,0,0,0,1,1,1\n",
         "Line 3 was not imported: the address \"508\" is not a whole number from 1 to 507, where the control's six "
         "channels end by 512."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(program().openFreshShow());
        const int lightBefore = lightControlCount();
        const int motionBefore = motionControlCount();
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        importControls(prompts, c.tab, c.text);
        ASSERT_EQ(prompts.messages().size(), 1u) << "nothing was named";
        EXPECT_EQ(prompts.messages().front().informativeText, QLatin1String(c.named));
        EXPECT_EQ(lightControlCount(), lightBefore + (c.tab == 0 ? 1 : 0)) << "the rest of the file was lost";
        EXPECT_EQ(motionControlCount(), motionBefore + (c.tab == 1 ? 1 : 0)) << "the rest of the file was lost";
        QApplication::setActiveWindow(window());
        sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        EXPECT_EQ(lightControlCount(), lightBefore);
        EXPECT_EQ(motionControlCount(), motionBefore);
    }
}

// A write-only feature has no value to show: its cell is blank, not the top of an unset range.
TEST_F(OperatorSmallFaultsTest, AWriteOnlyFeatureShowsBlank)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(unitOf({R"({"typeKey": [1, 10, 1], "flags": 3, "features": {"0": "0065", "8": "00"}})"})))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
    DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1)});
    ASSERT_TRUE(panel);
    RangeFeatureEditor *edge = nullptr;
    ASSERT_TRUE(waitFor([&] { return (edge = featureEditor<RangeFeatureEditor>(panel, QStringLiteral("Edge Top"))); }))
        << "Device Properties shows no Edge Top";
    EXPECT_EQ(edge->spinBox()->text().trimmed(), QString());
}

// The shipped Tile 500's Edge Top (-10 to 10, one byte from 0): 7 typed in Device Properties
// reaches the device as 17, where a type without its range wrote nothing.
TEST_F(OperatorSmallFaultsTest, AnEdgeTopTypedReachesTheDevice)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(unitOf({R"({"typeKey": [1, 10, 1], "flags": 3, "features": {"0": "0065", "8": "00"}})"})))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
    DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1)});
    ASSERT_TRUE(panel);
    RangeFeatureEditor *edge = nullptr;
    ASSERT_TRUE(waitFor([&] { return (edge = featureEditor<RangeFeatureEditor>(panel, QStringLiteral("Edge Top"))); }))
        << "Device Properties shows no Edge Top";
    focus(edge->spinBox());
    QTest::keyClick(edge->spinBox(), Qt::Key_A, Qt::ControlModifier, 100);
    QTest::keyClick(edge->spinBox(), Qt::Key_7, Qt::NoModifier, 100);
    QTest::keyClick(edge->spinBox(), Qt::Key_Return, Qt::NoModifier, 100);
    QString held;
    EXPECT_TRUE(waitFor([&] { return (held = featureOf(devices, 1, 8)) == QLatin1String("11"); }))
        << "the device holds " << qPrintable(held);
}

// A device of a type without thermal data, driving a fixture of the show, reports 20 degrees:
// Device Properties shows the reading with no alarm colour, as there are no limits to hold it
// against.
TEST_F(OperatorSmallFaultsTest, AReadingOfATypeWithoutThermalDataIsNoAlarm)
{
    OPERATOR_REQUIRE_NETWORK();
    ASSERT_TRUE(installNetTileType()) << "the user library did not take the networked tile type";
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(FixtureTypeKey{1, 10, 7, 0});
    ASSERT_TRUE(type);
    ASSERT_EQ(type->maxAmbientTemperature, 0) << "the type is meant to have no thermal data";
    FixtureCreateInfo info = FixtureCreateInfo::fromTemplate(*type);
    info.fixtureNumber = 101;
    for (LayerCreateRecord &layer : info.layers)
        layer.offset = QPointF(5000, 4000);
    ASSERT_EQ(ArchiveCommands::createFixtures({info}, false).size(), 1);
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(unitOf({R"({"typeKey": [1, 10, 7], "flags": 3, "temperature": 20, "features": {"0": "0065"}})"})))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
    const int node = nodeIdOf(unitMac(1), 1);
    ASSERT_TRUE(waitFor([node] { return ::AssociationController::instance()->fixtureForNode(node) >= 0; }))
        << "the device drives no fixture";
    DevicePropertiesWidget *panel = propertiesOf({node});
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([panel] { return panel->temperatureText().contains(QLatin1String("20")); }))
        << "Device Properties shows " << qPrintable(panel->temperatureText());
    EXPECT_EQ(panel->temperatureKind(), NotifyLabel::None);
}

// A label typed beyond ASCII reaches the device as UTF-8, cut before a character that does
// not fit whole, and reads back as typed.
TEST_F(OperatorSmallFaultsTest, ADeviceLabelIsWrittenAsUtf8)
{
    OPERATOR_REQUIRE_NETWORK();
    ASSERT_TRUE(installNetTileType()) << "the user library did not take the networked tile type";
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(unitOf({R"({"typeKey": [1, 10, 7], "flags": 3, "features": {"0": "0065", "22": "5374616765000000"}})"})))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
    DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1)});
    ASSERT_TRUE(panel);
    const struct
    {
        const char *typed;
        const char *held;
        const char *shown;
    } cases[] = {
        {"Bühne", "42c3bc686e650000", "Bühne"},
        {"Bühnenüx", "42c3bc686e656e00", "Bühnen"}, // the second ü would take bytes 8 and 9 of eight
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        LabelFeatureEditor *label = nullptr;
        ASSERT_TRUE(waitFor([&] { return (label = featureEditor<LabelFeatureEditor>(panel, QStringLiteral("Label"))); }))
            << "Device Properties shows no Label";
        focus(label);
        QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
        typeText(label, QString::fromUtf8(c.typed));
        QTest::keyClick(label, Qt::Key_Return);
        QString held;
        EXPECT_TRUE(waitFor([&] { return (held = featureOf(devices, 1, 22)) == QLatin1String(c.held); }))
            << "the device holds " << qPrintable(held);
        EXPECT_TRUE(waitFor([&] {
            label = featureEditor<LabelFeatureEditor>(panel, QStringLiteral("Label"));
            return label && label->text() == QString::fromUtf8(c.shown);
        })) << "the cell shows " << qPrintable(label ? label->text() : QString());
    }
}

// A value typed into Device Properties and entered stays shown: every refresh after Enter
// shows what the device now holds, not the value from before the write until the device's next
// report.
TEST_F(OperatorSmallFaultsTest, DevicePropertiesShowsTheEnteredValueFromEnterOn)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(unitOf({R"({"typeKey": [1, 10, 1], "flags": 3, "features": {"0": "0065", "6": "8000"}})"})))
        << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(1), 1) >= 0; })) << "the device was not found";
    DevicePropertiesWidget *panel = propertiesOf({nodeIdOf(unitMac(1), 1)});
    ASSERT_TRUE(panel);
    RangeFeatureEditor *brightness = nullptr;
    ASSERT_TRUE(waitFor([&] {
        brightness = featureEditor<RangeFeatureEditor>(panel, QStringLiteral("Brightness"));
        return brightness && brightness->spinBox()->value() == 50;
    })) << "Device Properties shows no Brightness of 50";

    // Every value the cell shows from Enter on, and the panel's refreshes.
    QAbstractItemModel *model = panel->featureTable()->model();
    QModelIndex cell;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == QLatin1String("Brightness"))
            cell = model->index(row, 1);
    }
    ASSERT_TRUE(cell.isValid());
    QStringList shown;
    QObject::connect(model, &QAbstractItemModel::dataChanged, panel, [&](const QModelIndex &from, const QModelIndex &to) {
        if (from.row() <= cell.row() && cell.row() <= to.row())
            shown << cell.data().toString();
    });
    QTimer *refresh = nullptr;
    for (QTimer *timer : panel->findChildren<QTimer *>()) {
        if (timer->isActive() && timer->isSingleShot() == false)
            refresh = timer;
    }
    ASSERT_TRUE(refresh) << "Device Properties refreshes nothing";
    int refreshes = 0;
    QObject::connect(refresh, &QTimer::timeout, panel, [&refreshes] { ++refreshes; });

    typeOver(brightness->spinBox(), QStringLiteral("40"));
    QString held;
    ASSERT_TRUE(waitFor([&] { return (held = featureOf(devices, 1, 6)) == QLatin1String("6666"); }))
        << "the device holds " << qPrintable(held);
    // Two refreshes once the device holds the value.
    const int heldAt = refreshes;
    ASSERT_TRUE(waitFor([&] { return refreshes >= heldAt + 2; }));
    for (const QString &value : shown)
        EXPECT_EQ(value, QStringLiteral("40")) << "shown after Enter: " << qPrintable(shown.join(QLatin1Char(' ')));
    EXPECT_EQ(brightness->spinBox()->value(), 40);
}

double fixtureNumber(uint32_t fixture)
{
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!directory)
        return -1;
    const auto found = directory->reverseMap.find(int32_t(fixture));
    return found == directory->reverseMap.end() ? -1 : found->second;
}

// A fixture number typed past the largest one takes the largest, never the digits that fit.
TEST_F(OperatorSmallFaultsTest, AFixtureNumberTypedPastTheRangeTakesTheNearestNumber)
{
    Archive::ArrayIterator<Fixture> fixtures(Archive::iterate(FIXTURE_ARRAY_ID));
    ASSERT_TRUE(fixtures.next());
    const uint32_t fixture = uint32_t(fixtures.current()->objectId());
    KELSelectionManager::instance()->selectFixture(fixture, KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    settle(50);
    auto *properties = window()->page(MainWindow::SetupPage)->findChild<FixturePropertiesWidget *>();
    ASSERT_TRUE(properties);
    BlankableSpinBox *number = properties->fixtureIdentity()->numberBox();
    ASSERT_TRUE(number->isEnabled());
    typeOver(number, QStringLiteral("4294967295"));
    EXPECT_TRUE(waitFor([&] { return fixtureNumber(fixture) == number->maximum(); }))
        << "the fixture is numbered " << fixtureNumber(fixture) << ", the box shows " << qPrintable(number->text());
}

// A throttling start typed past the shutdown temperature takes the highest start the column
// allows, never its first digit.
TEST_F(OperatorSmallFaultsTest, AThrottlingStartTypedPastTheRangeTakesTheNearestTemperature)
{
    ASSERT_TRUE(trigger(window()->viewAction(MainWindow::ThermalThrottling)));
    auto *page = window()->page(MainWindow::ThermalPage)->findChild<Thermal::ThermalThrottlingPage *>();
    ASSERT_TRUE(page);
    QTableView *table = nullptr;
    ASSERT_TRUE(waitFor([&] { return (table = page->currentTable()) && table->model()->rowCount() > 0; }))
        << "the page lists no fixture type";
    QAbstractItemModel *model = table->model();
    int column = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == QLatin1String("Thermal Throttling Start"))
            column = c;
    }
    ASSERT_GE(column, 0);
    const QModelIndex cell = model->index(0, column);
    const int highest = Thermal::GroupTemperatureItemDelegate::editorRange(cell).maximum;
    ASSERT_LT(highest, 999);
    table->scrollTo(cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
    QSpinBox *editor = nullptr;
    ASSERT_TRUE(waitFor([&] { return (editor = table->viewport()->findChild<QSpinBox *>()); })) << "no editor opened";
    typeOver(editor, QStringLiteral("999"));
    EXPECT_TRUE(waitFor([&] { return int(cell.data(Qt::EditRole).value<signed char>()) == highest; }))
        << "the start is " << int(cell.data(Qt::EditRole).value<signed char>()) << ", not " << highest;
}

// A GDTF file dropped into the user library whose archive unpacks to more than a GDTF file may
// hold is named when the library dialog closes, not kept silently as a type without modes.
TEST_F(OperatorSmallFaultsTest, AGdtfFileTheArchiveRefusesIsNamed)
{
    const std::vector<uint8_t> bomb = MvrTest::DeflatedArchive(
        {{"description.xml", MvrTestFiles::gdtfDescription({}, {}, {QStringLiteral("Default")}).toStdString()},
         {"models/big.glb", "", MvrGdtf::Filing::CZIPFileImpl::kMaxEntrySize + 1}});
    const QString dropped = m_files.filePath(QStringLiteral("Bomb@Refused.gdtf"));
    ASSERT_TRUE(MvrTestFiles::writeFile(dropped, QByteArray(reinterpret_cast<const char *>(bomb.data()), int(bomb.size()))));
    ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
    const QString inLibrary = QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("Bomb@Refused.gdtf"));

    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    ModalScript script;
    script.when<DeviceAndFirmwareLibraryDialog>(
        [&](DeviceAndFirmwareLibraryDialog *dialog) { dropOnUserLibraryAndClose(dialog, dropped); });
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Device & Firmware Library"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    EXPECT_TRUE(QFileInfo::exists(inLibrary)) << "the drop did not reach the user library";
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("User GDTF Library"));
    EXPECT_TRUE(prompts.messages().front().text.contains(QStringLiteral("Bomb@Refused.gdtf")))
        << qPrintable(prompts.messages().front().text);
    QFile::remove(inLibrary);
}

// The view of the file dialog's files that it shows (a list or a detailed tree).
QAbstractItemView *shownFileView(QFileDialog *dialog)
{
    for (const char *name : {"listView", "treeView"}) {
        auto *view = dialog->findChild<QAbstractItemView *>(QLatin1String(name));
        if (view && view->isVisible())
            return view;
    }
    return nullptr;
}

// The row of `path` in the shown view of the file dialog, once the view shows it.
QModelIndex rowInFileView(QAbstractItemView *view, const QString &path)
{
    QModelIndex found;
    waitFor([&] {
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex index = view->model()->index(row, 0, root);
            if (index.data(QFileSystemModel::FilePathRole).toString() == path)
                found = index;
        }
        return found.isValid();
    });
    return found;
}

// Showfiles, Open: the show kept as a folder is picked in the file dialog and opened, as a
// show file is, whether the operator types its name and presses Open or double-clicks it or
// presses Enter on it in the dialog's list.
TEST_F(OperatorSmallFaultsTest, ShowfilesOpenOpensAShowKeptAsAFolder)
{
    QString error;
    const QString single = program().writeShow(WallShow(), &error);
    ASSERT_FALSE(single.isEmpty()) << qPrintable(error);
    const QString folderShow = QDir(program().showFolder()).filePath(QStringLiteral("picked.t6show"));
    const KelTest::CommandResult converted = KelTest::runCommand(
        QStringLiteral(KEL_SHOW_TOOL),
        {single, QStringLiteral("--layout"), QStringLiteral("folder"), QStringLiteral("--convert"), folderShow}, 30000,
        [] { QCoreApplication::processEvents(); });
    ASSERT_TRUE(converted.code == 0 && QFileInfo(folderShow).isDir()) << qPrintable(converted.output);

    const struct
    {
        const char *how;
        std::function<void(QFileDialog *, const QString &)> pick;
    } cases[] = {
        {"name typed, Open",
         [](QFileDialog *dialog, const QString &show) {
             dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(show).fileName());
             dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
         }},
        {"double click in the list",
         [](QFileDialog *dialog, const QString &show) {
             QAbstractItemView *view = shownFileView(dialog);
             ASSERT_TRUE(view) << "the dialog shows no list of files";
             const QModelIndex row = rowInFileView(view, show);
             ASSERT_TRUE(row.isValid()) << "the list does not show the folder";
             view->scrollTo(row);
             // A double click is a press and release, then the second press the system reports.
             const QPoint at = view->visualRect(row).center();
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
         }},
        {"Enter in the list",
         [](QFileDialog *dialog, const QString &show) {
             QAbstractItemView *view = shownFileView(dialog);
             ASSERT_TRUE(view) << "the dialog shows no list of files";
             const QModelIndex row = rowInFileView(view, show);
             ASSERT_TRUE(row.isValid()) << "the list does not show the folder";
             view->scrollTo(row);
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(row).center());
             view->setFocus(Qt::OtherFocusReason);
             QTest::keyClick(view, Qt::Key_Return);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(program().openFreshShow());
        KelTest::ScriptedPrompts boxes;
        RealFileDialogs dialogs(boxes);
        bool walkedIn = false;
        ModalScript script;
        script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) {
            // Clicked once this step has returned: the file dialog's own loop must let the next step run.
            QTimer::singleShot(0, dialog->operationButton(FileOperationsDialog::Open), &QAbstractButton::click);
        });
        script.when<QFileDialog>([&](QFileDialog *dialog) {
            dialog->setDirectory(QFileInfo(folderShow).absolutePath());
            c.pick(dialog, folderShow);
            settle(50);
            // Still open: it went into the folder. Escape leaves it, and Showfiles comes back.
            walkedIn = dialog->isVisible();
            if (walkedIn)
                dialog->reject();
        });
        script.when<FileOperationsDialog>([](FileOperationsDialog *dialog) { dialog->reject(); });
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Showfiles"))));
        EXPECT_FALSE(walkedIn) << "the file dialog went into the show's folder";
        EXPECT_TRUE(waitFor([&] {
            return QFileInfo(program().application()->showPath()).canonicalFilePath() == QFileInfo(folderShow).canonicalFilePath();
        })) << "the show open is " << qPrintable(program().application()->showPath());
    }
}

} // namespace
} // namespace SmallFaults
} // namespace Operator
