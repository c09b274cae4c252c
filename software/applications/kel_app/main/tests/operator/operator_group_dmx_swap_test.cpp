// A group's fixture-DMX light control after an MVR import swapped one member to another type,
// read at the emulated devices: the new member is driven as its neighbours are, a mode and a
// universe changed together at a device each count on their own (the universe reaches every
// member, the mode the mixed group cannot take is set back and the operator told), the page
// shows the channels the devices read, and the control file the program writes reads back.

#include "composed_program.h"
#include "operator_device_cells.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"
#include "support/hang_deadline.h"

#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/remote_control/colour_controls_data_set.h"
#include "kel_app/widgets/remote_control/control_rows.h"
#include "kel_app/widgets/remote_control/remote_controls_page.h"
#include "kel_app/widgets/remote_control/remote_controls_spreadsheet.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "spreadsheet/var_data.h"
#include "support/scripted_prompts.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

namespace Operator {
// Named apart: the unity build shares unnamed namespaces between case files.
namespace GroupDmxSwap {
namespace {

using namespace DeviceCells;
using namespace ShowObjects;

// Two bars that declare their DMX mode, override, pixel flip and patch (address, universe)
// features, each with its GDTF file: "Pixel" reads 4 channels on the short bar, 20 on the long.
const char kShortBarFile[] = "patch_bar.xml";
const char kShortBar[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="2" SeriesId="3" ProductId="13">
  <Name>Patch Bar</Name>
  <Checksum>80e011d5 e59e393f 6e68b293 e65f10ee 3e7c7fed</Checksum>
  <PhysicalProperties>
    <Dimensions>
      <HorizontalPixels>12</HorizontalPixels>
      <VerticalPixels>1</VerticalPixels>
      <HorizontalPixelPitch>20</HorizontalPixelPitch>
      <VerticalPixelPitch>20</VerticalPixelPitch>
    </Dimensions>
  </PhysicalProperties>
  <ConfigurationOptions>
    <DmxPatchControl AddressFeatureId="54" UniverseFeatureId="55"/>
    <Feature FeatureName="DMX Mode" FeatureId="51" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <Access>ReadWrite</Access>
      <EnumMap>
        <Enum EnumVal="1" EnumLabel="Basic"/>
        <Enum EnumVal="2" EnumLabel="Pixel"/>
      </EnumMap>
    </Feature>
    <Feature FeatureName="DMX Override" FeatureId="52" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <Access>ReadWrite</Access>
    </Feature>
    <Feature FeatureName="Pixel Flip" FeatureId="53" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <Access>ReadWrite</Access>
    </Feature>
    <Feature FeatureName="DMX Address" FeatureId="54" FeatureType="Range">
      <EncodeBytes>2</EncodeBytes>
      <Access>ReadWrite</Access>
      <Range><RangeMin>1</RangeMin><RangeMax>512</RangeMax><EncodeMin>1</EncodeMin><EncodeMax>512</EncodeMax></Range>
    </Feature>
    <Feature FeatureName="DMX Universe" FeatureId="55" FeatureType="Range">
      <EncodeBytes>2</EncodeBytes>
      <Access>ReadWrite</Access>
      <Range><RangeMin>1</RangeMin><RangeMax>63999</RangeMax><EncodeMin>1</EncodeMin><EncodeMax>63999</EncodeMax></Range>
    </Feature>
  </ConfigurationOptions>
  <DMXModes ModeFeatureId="51" OverrideFeatureId="52" PixelFlipFeatureId="53" GDTFSpec="Patch_Bar_Short.gdtf">
    <DMXMode Value="1" GDTFMode="Basic">
      <Channel Name="Dimmer"/>
      <Channel Name="Strobe"/>
    </DMXMode>
    <DMXMode Value="2" GDTFMode="Pixel">
      <Channel Name="Dimmer"/>
      <Channel Name="Red"/>
      <Channel Name="Green"/>
      <Channel Name="Blue"/>
    </DMXMode>
  </DMXModes>
</T6Model>
)";
const char kLongBarFile[] = "patch_bar_long.xml";
const char kLongBar[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<T6Model xmlns="fixtures.kel-wall.local" ManufacturerId="2" SeriesId="3" ProductId="14">
  <Name>Patch Bar Long</Name>
  <Checksum>61f06fde 80fff52b ae1652a0 d5ba3618 1745d864</Checksum>
  <PhysicalProperties>
    <Dimensions>
      <HorizontalPixels>24</HorizontalPixels>
      <VerticalPixels>1</VerticalPixels>
      <HorizontalPixelPitch>20</HorizontalPixelPitch>
      <VerticalPixelPitch>20</VerticalPixelPitch>
    </Dimensions>
  </PhysicalProperties>
  <ConfigurationOptions>
    <DmxPatchControl AddressFeatureId="54" UniverseFeatureId="55"/>
    <Feature FeatureName="DMX Mode" FeatureId="51" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <Access>ReadWrite</Access>
      <EnumMap>
        <Enum EnumVal="1" EnumLabel="Basic"/>
        <Enum EnumVal="2" EnumLabel="Pixel"/>
      </EnumMap>
    </Feature>
    <Feature FeatureName="DMX Override" FeatureId="52" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <Access>ReadWrite</Access>
    </Feature>
    <Feature FeatureName="Pixel Flip" FeatureId="53" FeatureType="Discrete">
      <EncodeBytes>1</EncodeBytes>
      <Access>ReadWrite</Access>
    </Feature>
    <Feature FeatureName="DMX Address" FeatureId="54" FeatureType="Range">
      <EncodeBytes>2</EncodeBytes>
      <Access>ReadWrite</Access>
      <Range><RangeMin>1</RangeMin><RangeMax>512</RangeMax><EncodeMin>1</EncodeMin><EncodeMax>512</EncodeMax></Range>
    </Feature>
    <Feature FeatureName="DMX Universe" FeatureId="55" FeatureType="Range">
      <EncodeBytes>2</EncodeBytes>
      <Access>ReadWrite</Access>
      <Range><RangeMin>1</RangeMin><RangeMax>63999</RangeMax><EncodeMin>1</EncodeMin><EncodeMax>63999</EncodeMax></Range>
    </Feature>
  </ConfigurationOptions>
  <DMXModes ModeFeatureId="51" OverrideFeatureId="52" PixelFlipFeatureId="53" GDTFSpec="Patch_Bar_Long.gdtf">
    <DMXMode Value="1" GDTFMode="Basic">
      <Channel Name="Dimmer"/>
      <Channel Name="Strobe"/>
    </DMXMode>
    <DMXMode Value="2" GDTFMode="Pixel">
      <Channel Name="Dimmer"/>
      <Channel Name="Red 1"/><Channel Name="Green 1"/><Channel Name="Blue 1"/>
      <Channel Name="Red 2"/><Channel Name="Green 2"/><Channel Name="Blue 2"/>
      <Channel Name="Red 3"/><Channel Name="Green 3"/><Channel Name="Blue 3"/>
      <Channel Name="Red 4"/><Channel Name="Green 4"/><Channel Name="Blue 4"/>
      <Channel Name="Red 5"/><Channel Name="Green 5"/><Channel Name="Blue 5"/>
      <Channel Name="Red 6"/><Channel Name="Green 6"/><Channel Name="Blue 6"/>
      <Channel Name="Strobe"/>
    </DMXMode>
  </DMXModes>
</T6Model>
)";
const QStringList kGdtfFiles = {QStringLiteral("Patch_Bar_Short.gdtf"), QStringLiteral("Patch_Bar_Long.gdtf")};

constexpr int kMode = 51, kOverride = 52, kFlip = 53, kAddress = 54, kUniverse = 55;
// The long bar that takes number 3 once fixture 3 is one: the unit's fourth device.
constexpr int kLongDevice = 4;

// Short bars numbered 1 to 3 and a long bar numbered 3, on one unit, in the short bar's Basic
// mode, unpatched and unflipped.
QByteArray barUnit()
{
    const auto device = [](int product, int number) {
        return QStringLiteral(R"({"typeKey": [2, 3, %1], "flags": 3, "features": {"0": "%2", "51": "01", "52": "00", )"
                              R"("53": "00", "54": "0001", "55": "0001"}})")
            .arg(product)
            .arg(number, 4, 16, QLatin1Char('0'))
            .toLatin1();
    };
    return unitOf({device(13, 1), device(13, 2), device(13, 3), device(14, 3)});
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The devices that drive the group, after the swap: short bars 1 and 2 and the long bar.
const QList<int> kMembers = {1, 2, kLongDevice};

// What every member holds of the features, "" when all agree with `expected`; else who differs.
QString membersDiffer(EmulatedDevices &devices, const std::map<int, QString> &expected)
{
    QStringList differ;
    for (const int device : kMembers)
        for (const auto &[feature, value] : expected) {
            const QString held = featureOf(devices, device, feature);
            if (held != value)
                differ << QStringLiteral("device %1 feature %2 holds %3, not %4")
                              .arg(device)
                              .arg(feature)
                              .arg(held, value);
        }
    return differ.join(QStringLiteral("; "));
}

// The light control of the group: kind, DMX mode, protocol, universe, address and flip.
struct GroupControl
{
    uint8_t kind = 0;
    uint8_t mode = 0;
    int32_t protocol = 0;
    uint16_t universe = 0;
    uint16_t address = 0;
    bool flip = false;
    bool operator==(const GroupControl &o) const
    {
        return kind == o.kind && mode == o.mode && protocol == o.protocol && universe == o.universe
            && address == o.address && flip == o.flip;
    }
};
std::vector<GroupControl> lightControls()
{
    std::vector<GroupControl> controls;
    for (Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID)); it.next();) {
        const ColourControl &c = *it.current();
        if (c.controlledArray == GROUP_ARRAY_ID)
            controls.push_back(
                {c.modeKind, c.dmxModeValue, c.inputProtocol, c.inputUniverse, c.startAddress, c.pixelFlip});
    }
    return controls;
}
void PrintTo(const GroupControl &c, std::ostream *out)
{
    *out << "kind " << int(c.kind) << " mode " << int(c.mode) << " protocol " << c.protocol << " universe "
         << c.universe << " address " << c.address << " flip " << c.flip;
}

// Last Used of the group's control as DMX & Motion Control's Patch view shows it.
QString lastUsedOnThePage()
{
    MainWindow *window = program().mainWindow();
    if (!trigger(findAction(window, QStringLiteral("DMX & Motion Control"))))
        return QStringLiteral("no page");
    RemoteControl::RemoteControlsPage *page = window->remoteControlsPage();
    page->tabBar()->setCurrentIndex(0);
    page->lightViewModeBox()->setCurrentIndex(
        page->lightViewModeBox()->findData(RemoteControl::RemoteControlsPage::PatchView));
    Spreadsheet *sheet = page->patchViewer()->spreadsheet();
    const int column = sheet->dataCache().columnKeys().indexOf(RemoteControl::ColourControlsDataSet::LastUsed);
    QString text = QStringLiteral("no row");
    waitFor([&] {
        for (uint32_t row = 0; row < sheet->dataCache().getNumRows(); ++row) {
            RowKey key;
            if (!sheet->adapter().getRowKey(row, key))
                continue;
            const auto control = Archive::getObject<ColourControl>(
                COLOUR_CONTROL_ARRAY_ID, page->patchDataSet()->controlIdAt(uint32_t(RemoteControl::rowIndexOf(key))));
            const auto *cell =
                column < 0 ? nullptr : sheet->dataCache().getCell(uint32_t(column), row, 0).value.as<StringVarData>();
            if (control && control->controlledArray == GROUP_ARRAY_ID && cell) {
                text = cell->text;
                return true;
            }
        }
        return false;
    }, 3000);
    return text;
}

// Import & Export, Export Control Configuration, the name typed into the product's own file
// dialog and Return pressed, as the operator saves it.
void exportControlsThroughTheDialog(const QString &target)
{
    KelTest::ScriptedPrompts boxes;
    RealFileDialogs dialogs(boxes);
    ModalScript script;
    script.when<ImportExportDialog>([](ImportExportDialog *hub) {
        hub->card(ImportExportDialog::ExportControlConfiguration)->click();
    });
    script.when<QFileDialog>([&](QFileDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->selectAll();
        QTest::keyClicks(name, target);
        // A second Return where the first only took the completer's suggestion.
        for (int enter = 0; enter < 2 && dialog->isVisible(); ++enter) {
            QTest::keyClick(name, Qt::Key_Return);
            settle(100);
        }
        if (dialog->isVisible())
            dialog->reject();
    });
    ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Import & Export"))));
    ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    settle(100);
    ASSERT_TRUE(boxes.messages().empty()) << qPrintable(boxes.messages().front().text);
}

// A wall of three short bars, both bar types in the user library with their GDTF files.
class OperatorGroupDmxSwapTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_files.isValid());
        PreferencesManager::instance()->setValue(PreferencesManager::GdtfSpec, QVariantMap());
        const QDir user(AppPaths::userLibraryFolder());
        ASSERT_TRUE(QDir().mkpath(user.path()));
        ASSERT_TRUE(writeFile(user.filePath(kShortBarFile), kShortBar));
        ASSERT_TRUE(writeFile(user.filePath(kLongBarFile), kLongBar));
        for (const QString &gdtf : kGdtfFiles)
            ASSERT_TRUE(
                MvrTestFiles::writeGdtf(user.filePath(gdtf), {QStringLiteral("Basic"), QStringLiteral("Pixel")}));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        for (const uint16_t product : {13, 14})
            ASSERT_TRUE(FixtureLibrary::instance().findTemplate(FixtureTypeKey{2, 3, product, 0}))
                << qPrintable(errors.join('\n'));
        ASSERT_TRUE(program().application()->rescanUserGdtfLibrary(false));
        // plan_tool writes the wall from a library folder holding the short bar.
        WallShow wall;
        wall.library = toolLibraryWith(m_files.path(), user.filePath(kShortBarFile));
        ASSERT_FALSE(wall.library.isEmpty());
        wall.type = QStringLiteral("2.3.13");
        wall.grid = QStringLiteral("3x1");
        QString error;
        const QString path = program().writeShow(wall, &error);
        ASSERT_FALSE(path.isEmpty()) << qPrintable(error);
        ASSERT_TRUE(program().openShow(path));
    }

    void TearDown() override
    {
        // The show first: its types leave the library with it.
        program().closeShow();
        const QDir user(AppPaths::userLibraryFolder());
        for (const char *file : {kShortBarFile, kLongBarFile})
            QFile::remove(user.filePath(QLatin1String(file)));
        for (const QString &gdtf : kGdtfFiles)
            QFile::remove(user.filePath(gdtf));
        program().application()->rescanUserGdtfLibrary(false);
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        OperatorTest::TearDown();
    }

    QTemporaryDir m_files;
};

// The bars grouped with Ctrl+G and the group given the short bar's "Pixel" mode from a control
// file; the show's MVR export names bar 3 the long bar and is imported with the wizard's
// defaults. Bar 3 is now a long bar in the group and gets the group's settings; the page's
// Last Used covers the long bar's 20 channels. A mode and a universe changed together at short
// bar 1: the universe reaches every member (and Ctrl+Z, Ctrl+Y walk it back and forth there),
// the mode, which the mixed group cannot take, is set back at bar 1 and the log says so. The
// control file exported through the file dialog and imported again after Delete All Controls
// gives the group the control it had; with remote control off every member holds its override.
TEST_F(OperatorGroupDmxSwapTest, ASwappedMembersGroupIsDrivenAlikeAndItsControlFileReadsBack)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(barUnit())) << qPrintable(devices.error());
    ASSERT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData"), 0, KelTest::kHangDeadlineMs))
        << "no pixel data reached the devices";

    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Setup"))));
    KelPlanView *plan = setupView(window());
    ASSERT_TRUE(plan);
    focus(plan);
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+A")));
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+G")));
    ASSERT_TRUE(waitFor([] { return Archive::objectCount(GROUP_ARRAY_ID) == 1; })) << "the bars were not grouped";
    QString group;
    {
        Archive::ArrayIterator<Group> groups(Archive::iterate(GROUP_ARRAY_ID));
        ASSERT_TRUE(groups.next());
        group = groups.current()->name;
        ASSERT_FALSE(group.isEmpty()) << "the group has no name";
    }
    {
        KelTest::ScriptedPrompts prompts;
        importControls(prompts, 0,
                       "Name,Mode,Universe,Address,Pixel Flip\n" + group.toUtf8() + ",Patch Bar - Pixel,sACN 3,100,On\n",
                       m_files.filePath(QStringLiteral("group.csv")));
        ASSERT_TRUE(prompts.messages().empty()) << qPrintable(prompts.messages().front().informativeText);
    }
    ASSERT_EQ(lightControls().size(), 1u) << "the group's control was not imported";
    const std::map<int, QString> patched = {{kMode, "02"}, {kFlip, "01"}, {kAddress, "0064"}, {kUniverse, "0003"}};
    for (const int device : {1, 2, 3})
        for (const auto &[feature, value] : patched) {
            QString held;
            ASSERT_TRUE(waitFor([&] { return (held = featureOf(devices, device, feature)) == value; }))
                << "short bar " << device << " feature " << feature << " holds " << qPrintable(held);
        }

    // Bar 3 becomes a long bar through the show's own MVR file.
    const QString mvr = m_files.filePath(QStringLiteral("swapped.mvr"));
    ASSERT_NO_FATAL_FAILURE(exportThroughTheHub(mvr));
    std::optional<uint64_t> bar3;
    {
        Mvr::FileHandle handle;
        const uint32_t id3 = objectIdOfFixtureNumber(3);
        const auto fixture3 = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id3);
        ASSERT_TRUE(fixture3);
        for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(mvr)))
            if (f.uuid == fixture3->uuid)
                bar3 = f.fixtureId;
    }
    ASSERT_TRUE(bar3) << "the export holds no bar 3";
    ASSERT_TRUE(MvrTestFiles::editFixtures(mvr, {{int(*bar3), 0.0, QStringLiteral("Patch_Bar_Long.gdtf")}}));
    ASSERT_NO_FATAL_FAILURE(importWithTheDefaults(mvr));
    const auto swapped = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, objectIdOfFixtureNumber(3));
    ASSERT_TRUE(swapped);
    ASSERT_EQ(swapped->fixTypeKey.toUInt64(), (FixtureTypeKey{2, 3, 14, 0}).toUInt64()) << "bar 3 was not swapped";
    ASSERT_NE(swapped->groupId, NO_OBJECT_ID) << "the long bar left the group";
    ASSERT_EQ(lightControls().size(), 1u);
    QString differ;
    EXPECT_TRUE(waitFor([&] { return (differ = membersDiffer(devices, patched)).isEmpty(); }))
        << "after the swap: " << qPrintable(differ);
    EXPECT_EQ(lastUsedOnThePage().toStdString(), "119") << "Last Used is not where the long bar's channels end";

    // A mode and a universe changed together at short bar 1.
    RecordedLines log;
    ASSERT_TRUE(devices.command(QStringLiteral("feature 02:00:00:00:0c:01 1 %1 01").arg(kMode)));
    ASSERT_TRUE(devices.command(QStringLiteral("feature 02:00:00:00:0c:01 1 %1 0007").arg(kUniverse)));
    ASSERT_TRUE(waitFor([] { return !lightControls().empty() && lightControls().front().universe == 7; }))
        << "the universe changed at the device did not reach the control";
    std::map<int, QString> moved = patched;
    moved[kUniverse] = QStringLiteral("0007");
    EXPECT_TRUE(waitFor([&] { return (differ = membersDiffer(devices, moved)).isEmpty(); }))
        << "after the edits at bar 1: " << qPrintable(differ);
    settle(500);
    EXPECT_EQ(membersDiffer(devices, moved), QString()) << "a member left the control's settings afterwards";
    EXPECT_EQ(lightControls().front().mode, 2) << "the mixed group took the mode";
    EXPECT_TRUE(waitFor([&] {
        return log.lines().filter(QStringLiteral("Device 1")).filter(QStringLiteral("DMX mode")).size() == 1;
    }, 2000)) << "the operator is not told the mode was set back:\n" << qPrintable(log.lines().join('\n'));

    // The universe is a step of its own: Ctrl+Z takes it back at every member, Ctrl+Y gives it again.
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Setup"))));
    focus(plan);
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(waitFor([&] { return (differ = membersDiffer(devices, patched)).isEmpty(); }))
        << "after Ctrl+Z: " << qPrintable(differ);
    EXPECT_EQ(lightControls().front().universe, 3);
    settle(100);
    sendKeys(window(), QKeySequence(QStringLiteral("Ctrl+Y")));
    EXPECT_TRUE(waitFor([&] { return (differ = membersDiffer(devices, moved)).isEmpty(); }))
        << "after Ctrl+Y: " << qPrintable(differ);
    ASSERT_EQ(lightControls().front().universe, 7);

    // The control file round trip, through the product's own dialogs and actions.
    const std::vector<GroupControl> exported = lightControls();
    const QString csv = m_files.filePath(QStringLiteral("Rig.csv"));
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("DMX & Motion Control"))));
    window()->remoteControlsPage()->tabBar()->setCurrentIndex(0);
    ASSERT_NO_FATAL_FAILURE(exportControlsThroughTheDialog(csv));
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << "no control file at " << qPrintable(csv);
    EXPECT_EQ(written.readAll().split('\n').value(1), group.toUtf8() + ",Patch Bar - Pixel,sACN 7,100,On");
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes);
        ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Delete All Controls"))));
        ASSERT_TRUE(waitFor([] { return lightControls().empty(); })) << "the controls were not deleted";
    }
    {
        KelTest::ScriptedPrompts prompts;
        prompts.choose(csv);
        ASSERT_TRUE(pressHubCard(ImportExportDialog::ImportControlConfiguration));
        settle(100);
        for (const auto &m : prompts.messages())
            ADD_FAILURE() << qPrintable(m.title) << ": " << qPrintable(m.informativeText);
    }
    EXPECT_EQ(lightControls(), exported);
    EXPECT_TRUE(waitFor([&] { return (differ = membersDiffer(devices, moved)).isEmpty(); }))
        << "after the import: " << qPrintable(differ);

    // Remote control switched off: every member, the long bar too, is held by its override.
    ASSERT_EQ(membersDiffer(devices, {{kOverride, "00"}}), QString()) << "a member is held while remote control is on";
    ASSERT_TRUE(trigger(findAction(window(), QStringLiteral("Disable DMX & Motion Controls"))));
    EXPECT_TRUE(waitFor([&] { return (differ = membersDiffer(devices, {{kOverride, "01"}})).isEmpty(); }))
        << "with remote control off: " << qPrintable(differ);
}

} // namespace
} // namespace GroupDmxSwap
} // namespace Operator
