// The layout wizard against the device emulator over the shared test network: a daisy-chain of
// panels behind a bridge is laid out in one go and every panel is given the number of its
// fixture; two units form two chains that the chain page ties to their bands. Skips with the
// failing command where namespaces cannot be made. Every wait is bounded.
#include "discovered_devices.h"
#include "emulated_device_network.h"
#include "layout_commit_manager.h"
#include "layout_device_network.h"
#include "layout_page.h"
#include "layout_properties.h"
#include "layout_wizard.h"
#include "layout_wizard_plan_scene.h"
#include "topology_page.h"
#include "fixture_type_page.h"
#include "fixture_types_view.h"

#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/main/geometry_cache.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/presets/capture_preset.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "support/scripted_prompts.h"
#include "theme/theme.h"

#include <QRegularExpression>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace {

using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;

// These are the addresses of the two emulated units and must match the mac entries in the
// description below. A first octet of 0x02 marks a locally administered address.
const MacAddress kFirstUnit{0x02, 0, 0, 0, 0x0D, 0x01};
const MacAddress kSecondUnit{0x02, 0, 0, 0, 0x0D, 0x02};
// The first three fields match the typeKey arrays of the emulated bridges and panels. If they
// differed, the discovered devices would not be found in the library.
const FixtureTypeKey kBridgeType{7, 1, 1, 0};
const FixtureTypeKey kPanelType{7, 3, 1, 0};

// Two units, each a bridge cabled to a chain of panels (each panel's upstream port B on the
// link of the device before it); the panels carry numbers no fixture has.
const char kUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0d:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "port": 21, "linkA": "0x100", "linkB": "0xff", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 3, 1], "port": 21, "linkA": "0x101", "linkB": "0x100",
          "features": { "0": "0030", "10": "00", "11": "00" } },
        { "typeKey": [7, 3, 1], "port": 21, "linkA": "0x102", "linkB": "0x101",
          "features": { "0": "0031", "10": "00", "11": "00" } },
        { "typeKey": [7, 3, 1], "port": 5, "linkB": "0x102",
          "features": { "0": "0032", "10": "00", "11": "00" } }
      ] },
    { "mac": "02:00:00:00:0d:02", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "port": 21, "linkA": "0x200", "linkB": "0xfe", "features": { "0": "0000" } },
      "devices": [
        { "typeKey": [7, 3, 1], "port": 21, "linkA": "0x201", "linkB": "0x200",
          "features": { "0": "0040", "10": "00", "11": "00" } },
        { "typeKey": [7, 3, 1], "port": 5, "linkB": "0x201",
          "features": { "0": "0041", "10": "00", "11": "00" } }
      ] }
  ]
})";

// The byte count has to suit the values the units hold: two bytes for feature 0, as in 0030, and
// one byte for features 10 and 11.
FixtureFeature feature(uint8_t id, uint16_t bytes)
{
    FixtureFeature f;
    f.id = id;
    f.name = QStringLiteral("F%1").arg(id);
    f.type = FixtureFeature::Type_RANGE;
    f.access = FixtureFeature::Access_READ_WRITE;
    f.encodeByteCount = bytes;
    f.rangeMin = 0;
    f.rangeMax = 100;
    f.encodeMin = 0;
    f.encodeMax = 255;
    return f;
}

void addTypes()
{
    FixtureTemplate bridge;
    bridge.typeKey = kBridgeType;
    bridge.name = QStringLiteral("Bridge");
    // The category is what tells bridges from panels. Of the seven emulated devices, only the five
    // panels may show up in chains and in device lists.
    bridge.category = FixtureTemplate::Category_BRIDGE;
    bridge.features = {feature(0, 2)};
    FixtureLibrary::instance().addShowTemplate(bridge, ShowObjects::CURRENT_SHOW_VERSION);

    FixtureTemplate panel;
    panel.typeKey = kPanelType;
    panel.name = QStringLiteral("Panel");
    panel.features = {feature(0, 2), feature(10, 1), feature(11, 1)};
    // The first two entries are the ids of the one-byte features declared above, and the rest are
    // values to send. The chain page test sees 21 written to feature 10 of the lit device, 22 to
    // one that waits, and 20 once the patterns are cleared.
    panel.configurationOptions.testPattern = {10, 11, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
    FixtureTemplate::Layer layer;
    // Sixteen by eight pixels at a pitch of 10 make 160 by 80, the fixture size that the first
    // test passes to the properties and the scene.
    layer.horizontalPixels = 16;
    layer.verticalPixels = 8;
    layer.horizontalPixelPitch = 10;
    layer.verticalPixelPitch = 10;
    layer.shape = FixtureTemplate::Shape_RECTANGLE;
    panel.layers.push_back(layer);
    FixtureLibrary::instance().addShowTemplate(panel, ShowObjects::CURRENT_SHOW_VERSION);
}

// The singletons the fixture-creating commands need, in the controller's database.
void addShowSingletons()
{
    using namespace ShowObjects;
    // All objects are added within one change context and committed together at the end.
    Archive::ChangeContext context;
    const auto add = [](int32_t id, Archive::ObjectPtr object) { Archive::addObject(SINGLETON_ARRAY_ID, id, std::move(object)); };
    add(FixtureDirectoryId, Archive::ObjectPtr(std::make_unique<FixtureDirectory>()));
    add(ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
    add(GroupListId, Archive::ObjectPtr(std::make_unique<GroupList>()));
    add(FixtureTemplateCacheId, Archive::ObjectPtr(std::make_unique<FixtureTemplateCache>()));
    add(ActivePresetInfoId, Archive::ObjectPtr(std::make_unique<ActivePresetInfo>()));
    add(GlobalControlId, Archive::ObjectPtr(std::make_unique<GlobalControl>()));
    add(MvrPreferencesId, Archive::ObjectPtr(std::make_unique<MvrPreferences>()));
    // Presets 0 and 1 carry setup properties and preset 2 does not.
    for (uint32_t id = 0; id < 3; ++id) {
        auto preset = std::make_unique<CapturePreset>();
        if (id < 2)
            preset->setSetupProperties(SetupCaptureProperties());
        Archive::addObject(CAPTURE_PRESET_ARRAY_ID, id, Archive::ObjectPtr(std::move(preset)));
    }
    context.commit();
}

// Used for failure messages. It descends depth first and writes addresses in hexadecimal, so a
// node 1 with the single child 2 reads 1(2() ).
QString topologyText(const TopologyNode &n)
{
    QString text = QString::number(n.address, 16) + QLatin1Char('(');
    for (const auto &c : n.children)
        text += topologyText(*c) + QLatin1Char(' ');
    return text + QLatin1Char(')');
}

// Runs a real node controller against two emulated units. SetUp builds from the outside in: the
// network, the emulator, the show database, the controller, and last the association of nodes with
// fixtures. The database has to exist before anything is added to it, and the signals are
// connected before the first association.
class LayoutNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Missing namespace support is a property of the machine and skips the test, whereas an
        // emulator or controller that does not start is a failure.
        if (!net.setUp())
            GTEST_SKIP() << qPrintable(net.skipReason());
        ASSERT_TRUE(emulator.start(net, kUnits)) << qPrintable(emulator.error());
        if (!net.enterController())
            GTEST_SKIP() << qPrintable(net.skipReason());
        adapter = NetworkCommsTest::findControllerAdapter(net);
        ASSERT_GE(adapter, 0);
        NetworkCommsTest::createEmptyShowDatabase();
        addShowSingletons();
        addTypes();
        ShowValues::reset();
        // Matches the pitch of the panel type added just before.
        ShowValues::setCurrentPixelPitch(10);
        ArchiveCommands::setUndoStack(&stack);
        controller = NetworkCommsTest::startNodeController(adapter);
        ASSERT_TRUE(controller) << "the raw interface did not open or the controller did not start";
        association = AssociationController::createInstance(1, 520000, 2000);
        // Reports changes to the node array, so devices discovered later reach the association
        // without the test having to pass them on.
        nodes = std::make_unique<Archive::ArrayTransponder>(ShowObjects::NODE_ARRAY_ID);
        QObject::connect(nodes.get(), &Archive::ArrayTransponder::arrayChanged, association,
                         &AssociationController::onNodesChanged);
        // As the program follows the open show: fixtures numbered by the wizard find their devices.
        numbers = std::make_unique<Archive::DirectoryTransponder<ShowObjects::FixtureDirectory>>(
            ShowObjects::FixtureDirectoryId);
        QObject::connect(numbers.get(), &Archive::DirectoryTransponderBase::directoryChanged, association,
                         &AssociationController::onFixtureDirectoryChanged);
        // Covers nodes and fixture numbers that were present before the connections were made.
        // Later changes arrive through the signals.
        association->associateAll();
    }
    void TearDown() override
    {
        // This also runs after a skipped or failed SetUp, when either pointer may still be null,
        // and resetting a null pointer does nothing. The transponders go before the network so
        // that they send no more changes during its teardown.
        numbers.reset();
        nodes.reset();
        // The commands hold a pointer to a member of this fixture, so it is withdrawn before the
        // stack is cleared and later destroyed.
        ArchiveCommands::setUndoStack(nullptr);
        stack.clear();
        ShowValues::reset();
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
    }

    // First and last index are equal, so the address covers exactly one device. The panels of a
    // unit count from 1.
    NodeAddress panel(const MacAddress &unit, uint8_t index) const { return NodeAddress(unit, index, index); }
    // A negative object id means the controller does not know the device yet, and one missing
    // panel is enough to answer false.
    bool discovered(const MacAddress &unit, uint8_t count) const
    {
        for (uint8_t i = 1; i <= count; ++i)
            if (controller->nodeObjectId(panel(unit, i)) < 0)
                return false;
        return true;
    }
    QString topology() const
    {
        std::shared_ptr<TopologyNode> root;
        // The root stays null if no topology was built, in which case the text is empty.
        controller->buildTopology(root);
        return root ? topologyText(*root) : QString();
    }
    // The distinct values of one feature the emulator received for one device, in order.
    std::vector<QString> received(const MacAddress &unit, int device, int featureId)
    {
        // The pattern is an empty negative lookahead, which matches no line, and the time allowed
        // is zero. The call therefore cannot find anything and its result is ignored; it runs
        // before the lines are read.
        emulator.waitForLine(QRegularExpression(QStringLiteral("(?!)")), emulator.lineCount(), 0);
        const QString mac = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(unit.data()), 6).toHex(':'));
        std::vector<QString> values;
        // Picks writes addressed to a single device of the unit. The feature id must stand at the
        // start of a record, directly after the equals sign or a comma, so feature 0 is not found
        // inside 10:21, while records=10:21,0:0001 gives 0001 for it.
        const QRegularExpression write(QStringLiteral("rx FeatureWrite .*dst=%1 range=%2-%2 .*records=(?:.*,)?%3:([0-9a-f]+)")
                                           .arg(mac)
                                           .arg(device)
                                           .arg(featureId));
        for (const QString &line : emulator.lines()) {
            const auto match = write.match(line);
            // Only direct repeats are dropped, so a resent value counts once: 21, 21, 20 becomes
            // 21, 20. A value that returns later is kept, as in 21, 20, 21.
            if (match.hasMatch() && (values.empty() || values.back() != match.captured(1)))
                values.push_back(match.captured(1));
        }
        return values;
    }
    QString lastAt(uint64_t address, int featureId)
    {
        // Chains hold packed 64-bit addresses, which are split here into the unit and the device
        // index that the emulator's log lines use.
        const NodeAddress a(address);
        return last(a.mac(), a.firstIndex(), featureId);
    }
    QString last(const MacAddress &unit, int device, int featureId)
    {
        const std::vector<QString> values = received(unit, device, featureId);
        // A device that never received the feature gives an empty string. The first test relies on
        // this to show that a device was left alone.
        return values.empty() ? QString() : values.back();
    }
    int fixtureOf(const NodeAddress &address) const
    {
        // The result is negative while no fixture is associated with the node, and the waits below
        // poll for that to change.
        return association->fixtureForNode(controller->nodeObjectId(address));
    }
    double numberOfFixture(int fixtureId) const
    {
        const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                ShowObjects::FixtureDirectoryId);
        // Looks up the number by fixture id. A fixture without an entry gives -1, so an
        // expectation fails on the value and the end iterator is never dereferenced.
        const auto found = directory->reverseMap.find(fixtureId);
        return found == directory->reverseMap.end() ? -1 : found->second;
    }
    // The units confirm their new numbers in their status.
    void acknowledge()
    {
        // Asks both units for a status, so a test need not know which of them was renumbered.
        for (const char *unit : {"02:00:00:00:0d:01", "02:00:00:00:0d:02"})
            emulator.command(QStringLiteral("status %1").arg(QLatin1String(unit)));
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
    // This class deletes neither of these itself, which is why they are plain pointers.
    NodeController *controller = nullptr;
    AssociationController *association = nullptr;
    std::unique_ptr<Archive::ArrayTransponder> nodes;
    std::unique_ptr<Archive::DirectoryTransponder<ShowObjects::FixtureDirectory>> numbers;
    int adapter = -1;
    // Plays the part of the show's own history, so its count tells what the user could undo.
    QUndoStack stack;
    GeometryCache geometry;
};

TEST_F(LayoutNetwork, ChainIsLaidOutInOneGoAndNumbered)
{
    // Nothing below works on a partly discovered network, so all five panels have to be known
    // first.
    ASSERT_TRUE(waitFor([&] { return discovered(kFirstUnit, 3) && discovered(kSecondUnit, 2); })) << qPrintable(topology());
    auto network = makeProgramLayoutDeviceNetwork();
    Layout::Properties properties(&FixtureLibrary::instance());
    properties.selectedTypeKeys = {kPanelType};
    properties.fixtureSize = QSizeF(160, 80);
    Layout::DetectedChains chains(network.get(), &properties);
    // Knowing the devices does not mean their links are known too, so the chains are rebuilt on
    // each try until two chains hold all five panels between them.
    ASSERT_TRUE(waitFor([&] {
        chains.rebuild();
        return chains.chainCount() == 2 && chains.chain(0).size() + chains.chain(1).size() == 5;
    })) << qPrintable(topology());
    EXPECT_FALSE(chains.hasForks());
    const std::vector<uint64_t> firstUnitChain{panel(kFirstUnit, 1).value(), panel(kFirstUnit, 2).value(),
                                               panel(kFirstUnit, 3).value()};
    // The order of the two chains is left open and only the order within a chain is checked. For
    // the same reason, the rest of the test works from the length of whichever chain comes first.
    EXPECT_TRUE(chains.chain(0) == firstUnitChain || chains.chain(1) == firstUnitChain)
        << "the bridges are no panels; a chain runs in cabling order";

    Layout::DiscoveredDevices index(1, network.get(), &FixtureLibrary::instance());
    EXPECT_EQ(index.devicesOnPort(0).size(), 5u);

    // A layout one shorter than the first chain: its last device keeps its number.
    const std::vector<uint64_t> chain = chains.chain(0);
    // One column with a row fewer than the chain has devices: two fixtures for the chain of three,
    // or one for the chain of two.
    properties.setDimensions(QSize(1, int(chain.size()) - 1));
    LayoutWizardPlanScene scene(PlanColourScheme::dark());
    scene.setLayerTemplates({LayoutLayerTemplate{QRectF(0, 0, 160, 80), QSize(16, 8), 0, QPointF()}}, QSizeF(160, 80));
    scene.setDimensions(properties.dimensions);
    scene.renumber(Layout::Horizontal, Pylon::TopLeftCorner, 0, 1);
    LayoutCommitManager manager(&properties, &chains, network.get(), &FixtureLibrary::instance(), &geometry);
    ASSERT_TRUE(manager.commitLayout(scene.allCreateInfos()));
    ASSERT_EQ(stack.count(), 1);

    // The write travels through the controller to the emulator, so it has to be waited for.
    // Fixture number 1 arrives as two bytes in hexadecimal.
    ASSERT_TRUE(waitFor([&] { return lastAt(chain[0], 0) == QStringLiteral("0001"); }))
        << qPrintable(emulator.lines().filter(QStringLiteral("FeatureWrite")).join(QLatin1Char('\n')));
    EXPECT_EQ(lastAt(chain.back(), 0), QString()) << "the chain is longer than the layout";

    // The association goes by the numbers the units report, not by those sent to them. A status
    // may come before the new number is in place, so it is requested again on each try.
    ASSERT_TRUE(waitFor([&] {
        acknowledge();
        association->refreshNow();
        return fixtureOf(NodeAddress(chain[0])) >= 0;
    }));
    EXPECT_EQ(numberOfFixture(fixtureOf(NodeAddress(chain[0]))), 1);
    // The last device still reports its old number, and no fixture has that one.
    EXPECT_LT(fixtureOf(NodeAddress(chain.back())), 0);
    Layout::DiscoveredDevices after(1, network.get(), &FixtureLibrary::instance());
    // With a chain of three, two panels are now associated and three remain on offer; with a chain
    // of two, one is associated and four remain.
    EXPECT_EQ(after.devicesOnPort(0).size(), 5u - (chain.size() - 1)) << "associated panels are no longer offered";
}

TEST_F(LayoutNetwork, ChainPageTiesEachUnitToItsBand)
{
    ASSERT_TRUE(waitFor([&] { return discovered(kFirstUnit, 3) && discovered(kSecondUnit, 2); })) << qPrintable(topology());
    PreferencesManager preferences(nullptr);
    DeviceTestPatterns patterns(controller, &FixtureLibrary::instance(), &preferences);
    // The wizard reaches this variable through callbacks that capture it by reference, so it is
    // declared outside the wizard's scope and can be checked after the wizard is gone.
    int videoMode = 0;
    LayoutWizard::Services services;
    services.library = &FixtureLibrary::instance();
    services.network = makeProgramLayoutDeviceNetwork();
    services.geometry = &geometry;
    services.patterns = &patterns;
    services.theme = Tessella::Theme::Dark;
    services.videoMode = [&] { return videoMode; };
    services.setVideoMode = [&](int mode) { videoMode = mode; };
    KelTest::ScriptedPrompts prompts;
    uint64_t litFirst = 0;
    // Addresses are copied out through these two, as the chains belong to the wizard and end with
    // it.
    uint64_t otherFirst = 0;
    {
        // The inner scope destroys the wizard before the test goes on, so the later checks see
        // what it left behind: the restored video mode, the cleared patterns and the finished
        // layout.
        LayoutWizard wizard(std::move(services));
        wizard.show();
        ASSERT_TRUE(wizard.fixtureTypePage()->sourceButton(DiscoveredDevices)->isChecked());
        // The type is chosen before leaving the page, because the chains expected on the next one
        // are built from devices of this type.
        wizard.fixtureTypePage()->typesView()->selectFixtureType(kPanelType);
        wizard.next();
        ASSERT_EQ(wizard.currentId(), LayoutWizard::LayoutPageId);
        EXPECT_EQ(videoMode, LayoutWizard::kDeviceNumberVideoMode);
        ASSERT_EQ(wizard.chains().chainCount(), 2) << qPrintable(topology());
        wizard.layoutPage()->widthBox()->setValue(3);
        wizard.layoutPage()->heightBox()->setValue(2);
        // One chain per row: row 0 runs 1 2 3, row 1 starts again at the left with 4 5 6.
        wizard.layoutPage()->multipleChainsBox()->setChecked(true);
        wizard.layoutPage()->daisyChainBox()->setValue(1);
        wizard.next();
        ASSERT_EQ(wizard.currentId(), LayoutWizard::TopologyPageId);
        // Each band is known by its lowest number. With three fixtures per row, the bands start at
        // 1 and 4, and both are still open.
        EXPECT_EQ(wizard.topologyPage()->openStartNumbers(), (std::set<uint16_t>{1, 4}));
        const std::vector<uint64_t> lit = wizard.chains().chain(0);
        const std::vector<uint64_t> other = wizard.chains().chain(1);
        // Chain 0 is the current one when the page opens. Which unit that is does not matter, so
        // the test only speaks of the lit and the other chain.
        ASSERT_TRUE(waitFor([&] { return lastAt(lit[0], 10) == QStringLiteral("21"); }))
            << "the first device of the current chain is lit";
        EXPECT_EQ(lastAt(lit[1], 10), QStringLiteral("22")) << "the rest of its chain waits";

        // The lit unit is cabled to the second row; the other unit takes the first.
        emit wizard.previewScene()->fixtureClicked(4);
        // One click settles both chains, since a single band is left for the other one. The second
        // device of each chain is awaited because even the shorter chain has two; the first
        // devices are then read without a further wait.
        ASSERT_TRUE(waitFor([&] {
            return lastAt(lit[1], 0) == QStringLiteral("0005") && lastAt(other[1], 0) == QStringLiteral("0002");
        })) << qPrintable(emulator.lines().filter(QStringLiteral("FeatureWrite")).join(QLatin1Char('\n')));
        EXPECT_EQ(lastAt(lit[0], 0), QStringLiteral("0004"));
        EXPECT_EQ(lastAt(other[0], 0), QStringLiteral("0001"));
        EXPECT_EQ(stack.count(), 0) << "the chain steps are the wizard's own until it finishes";

        // Accepting turns the steps of both chains into the single entry checked next.
        wizard.accept();
        ASSERT_EQ(stack.count(), 1);
        EXPECT_EQ(stack.text(0), QStringLiteral("Layout Wizard"));
        litFirst = lit[0];
        otherFirst = other[0];
    }
    EXPECT_EQ(videoMode, 0) << "the video mode is back";
    // Clearing is sent as a write of its own when the wizard goes, so it is awaited like the
    // others.
    ASSERT_TRUE(waitFor([&] { return lastAt(litFirst, 10) == QStringLiteral("20"); })) << "patterns are cleared";

    ASSERT_TRUE(waitFor([&] {
        acknowledge();
        association->refreshNow();
        return fixtureOf(NodeAddress(litFirst)) >= 0 && fixtureOf(NodeAddress(otherFirst)) >= 0;
    }));
    // The fixtures found through the reported numbers must be those of the clicked layout: 4
    // begins the second row, where the lit unit was tied, and 1 begins the first.
    EXPECT_EQ(numberOfFixture(fixtureOf(NodeAddress(litFirst))), 4);
    EXPECT_EQ(numberOfFixture(fixtureOf(NodeAddress(otherFirst))), 1);
    // The stack has a single entry, so this one call has to remove the fixtures of both chains.
    ArchiveCommands::undo();
    EXPECT_EQ(Archive::objectCount(ShowObjects::FIXTURE_ARRAY_ID), 0u) << "one undo takes the whole layout";
}

} // namespace
