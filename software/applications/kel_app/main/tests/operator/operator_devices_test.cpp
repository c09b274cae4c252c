// The device side as the operator meets it: fixtures laid out while the show is open find
// their devices, the device network follows the adapter chosen in Preferences, the device
// panels offer their menus, highlighting waits for devices, and Show Options tells which K2
// system was heard.

#include "composed_program.h"
#include "operator_helpers.h"
#include "support/hang_deadline.h"
#include "support/scripted_prompts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/widgets/device_setup/device_actions.h"
#include "kel_app/widgets/device_setup/dmx_motion_settings_widget.h"
#include "kel_app/widgets/device_setup/network_interfaces_selection_widget.h"
#include "kel_app/widgets/devices/configured_devices_widget.h"
#include "kel_app/widgets/devices/discovered_devices_widget.h"
#include "kel_app/widgets/devices/node_tree_views.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "kel_app/widgets/dialogs/preferences_dialog.h"
#include "kel_app/widgets/dialogs/project_options_dialog.h"
#include "bundle_files.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "fixture_features/firmware/firmware_library.h"
#include "fixture_features/widgets/fixture_firmware_delegate.h"
#include "fixture_type_page.h"
#include "fixture_types_view.h"
#include "layout_page.h"
#include "layout_wizard.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "node_tree_model.h"
#include "node_tree_sort_model.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/version/software_version.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <QMenu>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <initializer_list>

namespace Operator {
namespace {

const FixtureTypeKey kDevicesTile{1, 10, 1, 0};

// Opens a modal dialog of type T through `open` and hands it to `drive` once it shows; the
// dialog is rejected afterwards if `drive` left it open. False when no such dialog came.
template <class T>
bool withModal(const std::function<void()> &open, const std::function<void(T *)> &drive)
{
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = dynamic_cast<T *>(modal)) {
            poll.stop();
            seen = true;
            QPointer<T> guarded(dialog);
            drive(dialog);
            if (guarded && guarded->isVisible())
                guarded->reject();
        } else if (clock.elapsed() > KelTest::kHangDeadlineMs) {
            poll.stop();
            if (auto *other = qobject_cast<QDialog *>(modal))
                other->reject();
        }
    });
    poll.start(20);
    open();
    return seen;
}

// The menu a context-menu event on `viewport` at `position` opens: the texts of its actions,
// empty when none opened.
QStringList menuAt(QWidget *viewport, const QPoint &position)
{
    QStringList texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            poll.stop();
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    texts << action->text();
            menu->close();
        }
    });
    poll.start(20);
    QTimer::singleShot(3000, &poll, &QTimer::stop);
    // What a right click on the viewport delivers.
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, viewport->mapToGlobal(position));
    QApplication::sendEvent(viewport, &event);
    settle(50);
    return texts;
}

int nodeIdOf(const MacAddress &unit, uint8_t device)
{
    NodeController *nodes = program().nodeController();
    return nodes ? nodes->nodeObjectId(NodeAddress(unit, device, device)) : -1;
}

MacAddress unitMac(int unit)
{
    return MacAddress{0x02, 0, 0, 0, 0x0a, uint8_t(unit)};
}

using OperatorDevicesTest = OperatorTest;

// Fixture 9, laid out by the wizard in the open show, drives the ninth device at once.
TEST_F(OperatorDevicesTest, ALayoutWizardFixtureDrivesItsDeviceWithoutReopening)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(3, 3))) << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(3), 3) >= 0; }, KelTest::kHangDeadlineMs)) << "the ninth device was not found";
    const int node = nodeIdOf(unitMac(3), 3);
    AssociationController *associations = AssociationController::instance();
    ASSERT_TRUE(associations);
    EXPECT_LT(associations->fixtureForNode(node), 0) << "the show has no fixture 9 yet";

    QAction *wizardAction = findAction(window(), QStringLiteral("Layout Wizard"));
    ASSERT_TRUE(wizardAction);
    const bool opened = withModal<LayoutWizard>([wizardAction] { trigger(wizardAction); }, [](LayoutWizard *wizard) {
        wizard->fixtureTypePage()->sourceButton(LibraryFixtures)->click();
        wizard->fixtureTypePage()->typesView()->selectFixtureType(kDevicesTile);
        wizard->next();
        if (wizard->currentId() != LayoutWizard::LayoutPageId)
            return;
        wizard->layoutPage()->widthBox()->setValue(1);
        wizard->layoutPage()->heightBox()->setValue(1);
        wizard->layoutPage()->startBox()->setValue(9);
        wizard->button(QWizard::FinishButton)->click();
    });
    ASSERT_TRUE(opened) << "the Layout Wizard did not open";
    const int fixture = fixtureNumbered(9);
    ASSERT_GE(fixture, 0) << "the wizard made no fixture 9";

    // A message for a range of the unit's devices that holds the third counts.
    const int from = devices.peer().lineCount();
    EXPECT_TRUE(waitFor([&] { return associations->fixtureForNode(node) == fixture; }, KelTest::kHangDeadlineMs))
        << "fixture 9 is not associated with device 9";
    EXPECT_TRUE(devices.waitForLine(QStringLiteral("^rx PixelData type=1 .*dst=02:00:00:00:0a:03 range=[0-3]-([3-9]|[1-9][0-9]+) "), from, KelTest::kHangDeadlineMs))
        << "device 9 receives no pixels";
}

// Preferences > System > "T6 Out" moves the device network: the devices on the new link are
// found and joined.
TEST_F(OperatorDevicesTest, ChoosingAnotherOutputAdapterMovesTheDeviceNetwork)
{
    OPERATOR_REQUIRE_NETWORK();
    KelTest::NetworkNamespaces *net = program().network();
    const QString controllerEnd = QStringLiteral("kmove0");
    const QString peerEnd = QStringLiteral("kmove1");
    const QStringList commands[] = {
        {"-n", net->controllerNamespace(), "link", "add", controllerEnd, "type", "veth", "peer", "name", peerEnd},
        {"-n", net->controllerNamespace(), "link", "set", peerEnd, "netns", net->peerNamespace()},
        {"-n", net->controllerNamespace(), "addr", "add", "10.212.0.1/24", "dev", controllerEnd},
        {"-n", net->peerNamespace(), "addr", "add", "10.212.0.2/24", "dev", peerEnd},
        {"-n", net->controllerNamespace(), "link", "set", controllerEnd, "up"},
        {"-n", net->peerNamespace(), "link", "set", peerEnd, "up"},
    };
    for (const QStringList &command : commands) {
        const KelTest::CommandResult done = KelTest::runCommand(QStringLiteral("ip"), command);
        if (done.code != 0)
            GTEST_SKIP() << "`ip " << qPrintable(command.join(' ')) << "` failed: " << qPrintable(done.output);
    }
    // The program lists adapters at start-up; the new link is listed as if it had been
    // plugged in before: last, the others keeping their places.
    std::vector<std::string> known;
    for (int index = 0; index < NetworkAdapters::count(); ++index) {
        std::string name;
        NetworkAdapters::adapterName(index, name);
        known.push_back(name);
    }
    NetworkAdapters::setSystemQuery([known](std::vector<SystemInterface> &out) {
        if (!NetworkAdapters::querySystemInterfaces(out))
            return false;
        std::stable_sort(out.begin(), out.end(), [&known](const SystemInterface &a, const SystemInterface &b) {
            const auto place = [&known](const SystemInterface &s) {
                return size_t(std::find(known.begin(), known.end(), s.name) - known.begin());
            };
            return place(a) < place(b);
        });
        return true;
    });
    const int before = NetworkAdapters::indexOfName(net->controllerLink().toStdString());
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    ASSERT_EQ(NetworkAdapters::indexOfName(net->controllerLink().toStdString()), before);
    ASSERT_GE(NetworkAdapters::indexOfName(controllerEnd.toStdString()), 0);

    // One tile numbered 1 behind the new link (the emulator takes the last --interface).
    EmulatedDevices moved;
    const QByteArray unit = "{\"units\": [{\"mac\": \"02:00:00:00:0b:01\", \"statusVersion\": \"1.0\", "
                            "\"bridge\": {\"typeKey\": [1, 1, 1], \"features\": {\"0\": \"0000\"}}, "
                            "\"devices\": [{\"typeKey\": [1, 10, 1], \"flags\": 3, \"features\": {\"0\": \"0001\"}}]}]}";
    ASSERT_TRUE(moved.peer().start(*net, unit, {}, {QStringLiteral("--interface"), peerEnd})) << qPrintable(moved.peer().error());

    PreferencesManager *preferences = PreferencesManager::instance();
    const QVariant original = preferences->value(PreferencesManager::T6OutputInterface);
    QAction *preferencesAction = findAction(window(), QStringLiteral("Preferences"));
    ASSERT_TRUE(preferencesAction);
    bool chosen = false;
    const int from = moved.peer().lineCount();
    withModal<PreferencesDialog>([preferencesAction] { trigger(preferencesAction); }, [&](PreferencesDialog *dialog) {
        auto *selection = dialog->findChild<NetworkInterfacesSelectionWidget *>();
        NetworkInterfaceEditor *output = selection ? selection->editor(PreferencesManager::T6OutputInterface) : nullptr;
        if (!output)
            return;
        for (int row = 0; row < output->count(); ++row) {
            if (output->itemText(row).contains(controllerEnd)) {
                output->setCurrentIndex(row);
                chosen = true;
            }
        }
        if (chosen)
            dialog->accept();
    });
    ASSERT_TRUE(chosen) << "the new link is not offered as \"T6 Out\"";
    EXPECT_EQ(program().application()->outputInterfaceIndex(), NetworkAdapters::indexOfName(controllerEnd.toStdString()));
    EXPECT_TRUE(moved.waitForLine(QStringLiteral("^rx Join type=5 .*dst=02:00:00:00:0b:01 range=1-1"), from, KelTest::kHangDeadlineMs))
        << "the device on the new link was never joined";

    preferences->setValue(PreferencesManager::T6OutputInterface, original);
    KelTest::runCommand(QStringLiteral("ip"), {"-n", net->controllerNamespace(), "link", "del", controllerEnd});
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    NetworkAdapters::setSystemQuery(nullptr);
}

// "Highlight Selected Fixtures (H)" can only be used once there are devices to highlight.
TEST_F(OperatorDevicesTest, HighlightIsEnabledOnceDevicesAppear)
{
    OPERATOR_REQUIRE_NETWORK();
    DeviceActions *actions = program().application()->deviceActions();
    ASSERT_TRUE(actions);
    QAction *highlight = actions->highlightSelectedAction();
    EXPECT_FALSE(highlight->isEnabled()) << "no device yet";
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(1, 2))) << qPrintable(devices.error());
    EXPECT_TRUE(waitFor([highlight] { return highlight->isEnabled(); }, KelTest::kHangDeadlineMs));
}

// A right click on a fixture of Configured Devices and on a device of Discovered Devices
// opens the menu of the window's actions for it.
TEST_F(OperatorDevicesTest, EachDevicePanelOpensItsMenuOnARightClick)
{
    OPERATOR_REQUIRE_NETWORK();
    EmulatedDevices devices;
    ASSERT_TRUE(devices.start(tileUnits(3, 3))) << qPrintable(devices.error());
    ASSERT_TRUE(waitFor([] { return nodeIdOf(unitMac(3), 3) >= 0; }, KelTest::kHangDeadlineMs)) << "the ninth device was not found";
    NodeTreeModel *tree = program().nodeTree();

    auto *configured = showSetupPanel<ConfiguredDevicesWidget>();
    ASSERT_TRUE(configured);
    configured->view()->expandAll();
    const QModelIndex fixture = configured->sortModel()->mapFromSource(
        tree->indexForArchiveKey(ShowObjects::FIXTURE_ARRAY_ID, uint32_t(fixtureNumbered(1))));
    ASSERT_TRUE(fixture.isValid());
    configured->view()->scrollTo(fixture);
    const QStringList configuredMenu =
        menuAt(configured->view()->viewport(), configured->view()->visualRect(fixture).center());
    EXPECT_EQ(configuredMenu, (QStringList{QStringLiteral("Select All Fixtures of Same Type"),
                                           QStringLiteral("Toggle Fixture/Device Selection")}));

    auto *discovered = showSetupPanel<DiscoveredDevicesWidget>();
    ASSERT_TRUE(discovered);
    ASSERT_TRUE(waitFor([&] {
        return tree->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(nodeIdOf(unitMac(3), 3))).isValid();
    })) << "device 9 has no row";
    const QModelIndex device = tree->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(nodeIdOf(unitMac(3), 3)));
    discovered->view()->expandAll();
    discovered->view()->scrollTo(device);
    const QStringList discoveredMenu =
        menuAt(discovered->view()->viewport(), discovered->view()->visualRect(device).center());
    EXPECT_EQ(discoveredMenu, QStringList{QStringLiteral("Select All Fixtures of Same Type")});
}

// A translation installed while the program runs reaches the device actions' tool tips
// through the Configured Devices panel.
class ToolTipTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (QByteArray(context) == "DeviceActions" && QByteArray(source) == "Highlight Selected Fixtures (H)")
            return QStringLiteral("Ausgewählte Geräte hervorheben (H)");
        return {};
    }
    bool isEmpty() const override { return false; }
};

TEST_F(OperatorDevicesTest, ALanguageChangeRetranslatesTheDeviceActions)
{
    DeviceActions *actions = program().application()->deviceActions();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(showSetupPanel<ConfiguredDevicesWidget>());
    ToolTipTranslator translator;
    QCoreApplication::installTranslator(&translator);
    settle(100);
    const QString translated = actions->highlightSelectedAction()->toolTip();
    QCoreApplication::removeTranslator(&translator);
    settle(100);
    EXPECT_EQ(translated, QStringLiteral("Ausgewählte Geräte hervorheben (H)"));
    EXPECT_EQ(actions->highlightSelectedAction()->toolTip(), QStringLiteral("Highlight Selected Fixtures (H)"));
}

// A K2 system on the eDMX network: Show Options names the protocol version it heard.
TEST_F(OperatorDevicesTest, ShowOptionsSaysWhichK2VersionWasDetected)
{
    OPERATOR_REQUIRE_NETWORK();
    KelTest::NetworkNamespaces *net = program().network();
    // A K2 datagram without entries: header value 0x0102, sent every 20 ms for up to 20 s.
    const QString script = QStringLiteral(
        "import socket,time\n"
        "d=bytearray(30); d[0:12]=b'KINESYS NET\\0'; d[13]=3; d[14]=1; d[15]=2\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_IF,socket.inet_aton('%1'))\n"
        "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_TTL,1)\n"
        "for i in range(1000):\n"
        "    s.sendto(bytes(d),('239.195.0.1',6061)); time.sleep(0.02)\n")
                               .arg(net->peerIp());
    QProcess *sender = net->startInPeer(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(sender) << "python3 did not start in the peer's namespace";
    const bool heard = waitFor(
        [] {
            const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                    ShowObjects::ProjectPropertiesId);
            return project && project->k2ProtocolVersion == 0x0102;
        }, KelTest::kHangDeadlineMs);
    KelTest::NetworkNamespaces::stopProcess(sender, 500);
    ASSERT_TRUE(heard) << "the program never heard the K2 system";

    QAction *options = findAction(window(), QStringLiteral("Show Options"));
    ASSERT_TRUE(options);
    QString shown;
    const bool opened = withModal<ProjectOptionsDialog>([options] { trigger(options); }, [&](ProjectOptionsDialog *dialog) {
        if (auto *page = dialog->findChild<DmxMotionSettingsWidget *>())
            shown = page->versionValue()->text();
    });
    ASSERT_TRUE(opened) << "Show Options did not open";
    EXPECT_EQ(shown, QStringLiteral("0x0102"));
}

// A restart of the program: the operator tests run one program per process, so the case runs
// the program twice as children of its own process. Both runs find the same firmware bundles in
// the user library; the second takes over the first run's stored preferences (all but the
// adapters of its own test network), as a restart on the same computer would.
const char kRunFolderVariable[] = "KEL_OPERATOR_RUN_DIR";

QString settingsFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Zephon Rorovedurori/R6-UD.conf");
}

// Runs as the application object is made, before its start-up reads the library and preferences.
void takeOverEarlierRun()
{
    const QString run = qEnvironmentVariable(kRunFolderVariable);
    if (run.isEmpty())
        return;
    const QDir bundles(run + QStringLiteral("/user_library"));
    for (const QString &name : bundles.entryList(QDir::Files))
        QFile::copy(bundles.filePath(name), AppPaths::userLibraryFolder() + name);
    const QString earlierFile = run + QStringLiteral("/settings.conf");
    if (!QFile::exists(earlierFile))
        return;
    const QSettings earlier(earlierFile, QSettings::IniFormat);
    QSettings current(settingsFile(), QSettings::IniFormat);
    for (const QString &key : earlier.allKeys()) {
        if (!current.contains(key))
            current.setValue(key, earlier.value(key));
    }
}
Q_COREAPP_STARTUP_FUNCTION(takeOverEarlierRun)

QString runFolder()
{
    return qEnvironmentVariable(kRunFolderVariable);
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// First run: the operator picks the version that the library did not pick itself.
TEST_F(OperatorDevicesTest, FirmwareRunChoosesAnotherVersion)
{
    if (runFolder().isEmpty())
        GTEST_SKIP() << "a run of AFirmwareVersionChosenSurvivesARestart";
    QAction *library = findAction(window(), QStringLiteral("Device & Firmware Library"));
    ASSERT_TRUE(library);
    FirmwareLibrary *firmware = program().application()->firmwareLibrary();
    ASSERT_TRUE(firmware);
    const QString before = Pylon::SoftwareVersion::toString(firmware->firmwareVersion(kDevicesTile), true);
    QString chosen;
    const bool opened =
        withModal<DeviceAndFirmwareLibraryDialog>([library] { trigger(library); }, [&](DeviceAndFirmwareLibraryDialog *dialog) {
            const QList<FixtureFirmwareEditor *> editors = dialog->findChildren<FixtureFirmwareEditor *>();
            if (editors.size() != 1 || editors.front()->count() != 2)
                return;
            FixtureFirmwareEditor *editor = editors.front();
            editor->setFocus();
            // A key on a closed combo box activates the item it moves to.
            QTest::keyClick(editor, editor->currentIndex() == 1 ? Qt::Key_Up : Qt::Key_Down);
            chosen = editor->currentText();
            dialog->accept();
        });
    ASSERT_TRUE(opened) << "the Device & Firmware Library did not open";
    ASSERT_FALSE(chosen.isEmpty()) << "the dialog does not offer the two versions of the tile";
    ASSERT_NE(chosen, before);
    EXPECT_EQ(Pylon::SoftwareVersion::toString(firmware->firmwareVersion(kDevicesTile), true), chosen);
    // What the program stores reaches its settings file.
    const QString key = QStringLiteral("LibraryCurrentFirmwareVersions");
    ASSERT_TRUE(waitFor([&] {
        const QSettings stored(settingsFile(), QSettings::IniFormat);
        for (const QString &name : stored.allKeys())
            if (name.endsWith(key))
                return true;
        return false;
    })) << "the choice is not in " << qPrintable(settingsFile());
    writeText(runFolder() + QStringLiteral("/default.txt"), before);
    writeText(runFolder() + QStringLiteral("/chosen.txt"), chosen);
    ASSERT_TRUE(QFile::copy(settingsFile(), runFolder() + QStringLiteral("/settings.conf")));
}

// Second run: the start-up applies the stored choice.
TEST_F(OperatorDevicesTest, FirmwareRunFindsTheChosenVersion)
{
    if (runFolder().isEmpty())
        GTEST_SKIP() << "a run of AFirmwareVersionChosenSurvivesARestart";
    const QString chosen = readText(runFolder() + QStringLiteral("/chosen.txt"));
    ASSERT_FALSE(chosen.isEmpty());
    ASSERT_NE(chosen, readText(runFolder() + QStringLiteral("/default.txt")));
    EXPECT_EQ(Pylon::SoftwareVersion::toString(program().application()->firmwareLibrary()->firmwareVersion(kDevicesTile), true),
              chosen);
}

// Runs each step, a case of OperatorDevicesTest, as a program of its own whose user library
// starts with the files of `run`'s user_library folder.
void runInChildren(const QTemporaryDir &run, std::initializer_list<const char *> steps)
{
    for (const char *step : steps) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRunFolderVariable), run.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=OperatorDevicesTest.%1").arg(QLatin1String(step))});
        ASSERT_TRUE(child.waitForStarted(KelTest::kHangDeadlineMs)) << step;
        waitFor([&child] { return child.state() == QProcess::NotRunning; }, 180000);
        const QString output = QString::fromLocal8Bit(child.readAll());
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << step << "\n" << qPrintable(output);
        ASSERT_EQ(child.exitCode(), 0) << step << "\n" << qPrintable(output);
        ASSERT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << step << "\n" << qPrintable(output);
    }
}

TEST(OperatorFirmwareRestart, AFirmwareVersionChosenSurvivesARestart)
{
    if (!runFolder().isEmpty())
        GTEST_SKIP() << "already a run of this case";
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    ASSERT_TRUE(QDir().mkpath(run.filePath(QStringLiteral("user_library"))));
    for (const QByteArray &version : {QByteArray("1.0.0"), QByteArray("1.2.0")}) {
        BundleFiles::writeBundle(run.filePath(QStringLiteral("user_library/tile-%1.t6fw").arg(QString::fromLatin1(version))),
                                 {{"bundle.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(1, 10, 1, version))},
                                  {"fw.srec", BundleFiles::srecFile(4096, "firmware " + version)}});
    }
    runInChildren(run, {"FirmwareRunChoosesAnotherVersion", "FirmwareRunFindsTheChosenVersion"});
}

// A device-type file, or a firmware bundle, whose document type declares one entity of 4000
// letters and names it 300000 times: each reference within the reader's expansion limit, all of
// them together GBs of text that ended the program at every start.
const FixtureTypeKey kEntitiesType{1, 99, 1, 0};

QByteArray entitiesDeviceType()
{
    return BundleFiles::withEntityReferences(
        "<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"99\" "
        "ProductId=\"1\"><Name>Entities</Name><Checksum>0</Checksum></T6Model>\n",
        "T6Model", "Name");
}

// A device-type file and a firmware bundle description of some hundred kB, each with one element
// of 60,000 attributes: the reader compares each attribute with the ones before it, so each took
// tens of seconds of the start-up, and was accepted.
const FixtureTypeKey kWideType{1, 98, 1, 0};

QByteArray wideElement()
{
    QByteArray tag = "<Notes";
    for (int i = 0; i < 60000; ++i)
        tag += " a" + QByteArray::number(i) + "=\"\"";
    return tag + "/>";
}

// The run started with such files in the user library: the start-up named each in its box with
// the reason and went on without them, with the shipped library whole.
TEST_F(OperatorDevicesTest, EntitiesRunStartsWithoutTheFile)
{
    if (runFolder().isEmpty())
        GTEST_SKIP() << "a run of AStartUpRefusesADeviceTypeFileThatDeclaresEntities";
    const auto named = [](const char *title, const QString &file, const char *reason) {
        for (const Pylon::MessagePrompt &box : program().startUpBoxes()) {
            if (box.title == QLatin1String(title) && box.text.contains(file) && box.text.contains(QLatin1String(reason)))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(named("User Fixture Library", QStringLiteral("entities.xml"), "Entity declarations"));
    EXPECT_TRUE(named("User Fixture Library", QStringLiteral("wide.xml"), "An element carries more than 4096 attributes"));
    EXPECT_TRUE(named("Firmware Library", QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("wide.t6fw")),
                      "An element carries more than 4096 attributes"));
    EXPECT_EQ(FixtureLibrary::instance().findTemplate(kEntitiesType), nullptr);
    EXPECT_EQ(FixtureLibrary::instance().findTemplate(kWideType), nullptr);
    EXPECT_EQ(program().application()->firmwareLibrary()->availableFirmware().count(kWideType), 0u);
    EXPECT_NE(FixtureLibrary::instance().findTemplate(kDevicesTile), nullptr);
    EXPECT_TRUE(window()->isVisible());
}

TEST(OperatorLibraryFiles, AStartUpRefusesADeviceTypeFileThatDeclaresEntities)
{
    if (!runFolder().isEmpty())
        GTEST_SKIP() << "already a run of this case";
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    ASSERT_TRUE(QDir().mkpath(run.filePath(QStringLiteral("user_library"))));
    QFile file(run.filePath(QStringLiteral("user_library/entities.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(entitiesDeviceType());
    file.close();
    QFile wide(run.filePath(QStringLiteral("user_library/wide.xml")));
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    FixtureTemplate wideType;
    wideType.typeKey = kWideType;
    wideType.name = wideType.shortName = QStringLiteral("Wide");
    wideType.seriesName = QStringLiteral("Series");
    wide.write("<?xml version=\"1.0\"?>\n<T6Model xmlns=\"fixtures.kel-wall.local\" ManufacturerId=\"1\" SeriesId=\"98\" "
               "ProductId=\"1\"><Name>Wide</Name><SeriesName>Series</SeriesName><Checksum>"
               + wideType.checksum().toLatin1() + "</Checksum>" + wideElement() + "</T6Model>\n");
    wide.close();
    BundleFiles::writeBundle(run.filePath(QStringLiteral("user_library/wide.t6fw")),
                             {{"bundle.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(1, 98, 1, "1.0.0") + wideElement())},
                              {"fw.srec", BundleFiles::srecFile(4096, "firmware")}});
    runInChildren(run, {"EntitiesRunStartsWithoutTheFile"});
}

// Such a bundle of a few kB dropped on the user library of the Device & Firmware Library ended
// the program when the dialog closed; the bundle is refused, named with the reason when the
// dialog closes, and the program goes on.
TEST_F(OperatorDevicesTest, AFirmwareBundleThatDeclaresEntitiesIsRefusedWhenAdded)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const FixtureTypeKey key{1, 10, 9, 0};
    const QString dropped = elsewhere.filePath(QStringLiteral("entities.t6fw"));
    BundleFiles::writeBundle(
        dropped, {{"bundle.xml", BundleFiles::withEntityReferences(
                                     BundleFiles::bundleXml(BundleFiles::simpleBundleBody(1, 10, 9, "1.0.0")),
                                     "FirmwareBundle", "Version")},
                  {"fw.srec", BundleFiles::srecFile(4096, "firmware")}});
    ASSERT_LT(QFileInfo(dropped).size(), 100000);
    ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
    const QString inLibrary = QDir(AppPaths::userLibraryFolder()).filePath(QStringLiteral("entities.t6fw"));
    FirmwareLibrary *firmware = program().application()->firmwareLibrary();
    ASSERT_TRUE(firmware);
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    const bool opened = withModal<DeviceAndFirmwareLibraryDialog>(
        [] { trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))); },
        [&](DeviceAndFirmwareLibraryDialog *dialog) { dropOnUserLibraryAndClose(dialog, dropped); });
    ASSERT_TRUE(opened) << "the Device & Firmware Library did not open";
    EXPECT_TRUE(QFileInfo::exists(inLibrary)) << "the drop did not reach the user library";
    settle(200);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(firmware->availableFirmware().count(key), 0u);
    EXPECT_EQ(firmware->firmwareVersion(key), Pylon::SoftwareVersion());
    ASSERT_EQ(prompts.messages().size(), 1u) << "the refused bundle was not named";
    EXPECT_EQ(prompts.messages().front().title, QStringLiteral("Firmware Library"));
    EXPECT_TRUE(prompts.messages().front().text.contains(inLibrary)) << qPrintable(prompts.messages().front().text);
    EXPECT_TRUE(prompts.messages().front().text.contains(QStringLiteral("Entity declarations are not allowed")))
        << qPrintable(prompts.messages().front().text);

    // Taken out, the bundle is no longer named; put back, it is named again.
    ASSERT_TRUE(QFile::remove(inLibrary));
    KelTest::ScriptedPrompts afterRemoval;
    ASSERT_TRUE(withModal<DeviceAndFirmwareLibraryDialog>(
        [] { trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))); },
        [](DeviceAndFirmwareLibraryDialog *dialog) {
            dialog->tabs()->setCurrentIndex(dialog->userLibraryTab());
            settle(50);
            dialog->reject();
        }));
    settle(200);
    EXPECT_TRUE(afterRemoval.messages().empty());
    KelTest::ScriptedPrompts again;
    again.press(QMessageBox::Ok);
    ASSERT_TRUE(withModal<DeviceAndFirmwareLibraryDialog>(
        [] { trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))); },
        [&](DeviceAndFirmwareLibraryDialog *dialog) { dropOnUserLibraryAndClose(dialog, dropped); }));
    settle(200);
    ASSERT_EQ(again.messages().size(), 1u) << "the bundle put back was not named again";
    EXPECT_TRUE(again.messages().front().text.contains(inLibrary)) << qPrintable(again.messages().front().text);
    QFile::remove(inLibrary);
    firmware->scanFolder(AppPaths::userLibraryFolder(), nullptr, false, false);
}

} // namespace
} // namespace Operator
