#include "quick_addressing_tool.h"
#include "quick_addressing_widget.h"
#include "unconfig_confirm_message_box.h"

#include "kel_app/archive_commands/operations/fixture_directory_ops.h"
#include "kel_selection_manager.h"
#include "pattern_fixture.h"
#include "pylon_core/archive/archive.h"
#include "support/scripted_prompts.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <set>

using namespace DeviceSetupTest;
using ShowObjects::Node;

namespace {

const NodeAddress kMovedA(MacAddress{2, 0, 0, 0, 0, 4}, 1, 1);
const NodeAddress kMovedB(MacAddress{2, 0, 0, 0, 0, 5}, 1, 1);

QByteArray numberBytes(uint16_t n) { return bytes({n >> 8, n & 0xFF}); }

Archive::TypedObjectPtr<Node> nodeAt(NodeAddress address)
{
    auto it = Archive::ArrayIterator<Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (it.next()) {
        if (it.current()->address == address.value())
            return it.current();
    }
    return {};
}

void commitNode(int id, const std::function<void(Node&)>& edit)
{
    Archive::ChangeContext context;
    const auto copy = Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, uint32_t(id));
    edit(static_cast<Node&>(*copy));
    context.commit();
}

// The device network as the tool sees it: devices take a number one event later (or never)
// and are linked to the fixture holding their acknowledged number.
class FakeNetwork : public QuickAddressingNetwork
{
public:
    int nodeObjectId(NodeAddress address) const override
    {
        const auto node = nodeAt(address);
        return node ? int(node->objectId()) : -1;
    }
    std::shared_ptr<TopologyNode> buildTopology() const override { return topology; }
    QString renumberNode(NodeAddress address, uint16_t number) override
    {
        if (refused.count(address.value()))
            return QStringLiteral("held by another controller");
        renumbered.emplace_back(address.value(), number);
        const int id = nodeObjectId(address);
        if (id < 0)
            return QString();
        commitNode(id, [&](Node& node) { node.pendingFeatureValues[0].append(1, numberBytes(number)); });
        if (neverAcknowledge.count(address.value()))
            return QString();
        QTimer::singleShot(0, [id, number] {
            if (!Archive::getObject(ShowObjects::NODE_ARRAY_ID, id))
                return;
            commitNode(id, [&](Node& node) {
                node.pendingFeatureValues.erase(0);
                node.currentFeatureValues[0] = numberBytes(number);
            });
        });
        return QString();
    }
    bool numberUnknown(NodeAddress address) const override { return numberFlagged.count(address.value()) != 0; }
    void nameForFixture(NodeAddress address, uint16_t number) override { named.emplace_back(address.value(), number); }
    int32_t fixtureForNode(int32_t nodeId) const override
    {
        const auto found = links.find(nodeId);
        return found == links.end() ? -1 : found->second;
    }
    void refreshAssociations() override
    {
        links.clear();
        const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                ShowObjects::FixtureDirectoryId);
        {
            Archive::ChangeContext removal;
            auto online = Archive::ArrayIterator<>(Archive::iterateInContext(ShowObjects::ONLINE_FIXTURE_ARRAY_ID));
            std::vector<Archive::ObjectPtr> old;
            while (online.next())
                old.push_back(online.current());
            for (const auto& link : old)
                Archive::removeObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, link);
            removal.commit();
        }
        Archive::ChangeContext context;
        std::set<int64_t> linkedFixtures;
        auto it = Archive::ArrayIterator<Node>(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
        while (it.next()) {
            const uint32_t number = it.current()->featureUInt16(false);
            if (number == 0xFFFFFFFF || !directory)
                continue;
            for (auto f = directory->begin(); f != directory->end(); ++f) {
                // One device per fixture, as the association makes it.
                if (f.number() == double(number) && !linkedFixtures.count(f.current()->objectId())) {
                    linkedFixtures.insert(f.current()->objectId());
                    links[int(it.current()->objectId())] = int(f.current()->objectId());
                    auto link = std::make_unique<ShowObjects::OnlineFixture>();
                    link->nodeId = uint32_t(it.current()->objectId());
                    Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, f.current()->objectId(),
                                       Archive::ObjectPtr(std::move(link)));
                }
            }
        }
        context.commit();
    }
    QVector<int> outputInterfaces() const override { return outputs; }

    std::shared_ptr<TopologyNode> topology = std::make_shared<TopologyNode>();
    std::vector<std::pair<uint64_t, uint16_t>> renumbered;
    std::vector<std::pair<uint64_t, uint16_t>> named; // devices the operator picked for a number
    std::set<uint64_t> neverAcknowledge;
    std::set<uint64_t> refused; // devices the gate keeps a number from
    std::set<uint64_t> numberFlagged; // devices whose statuses flag their number as changed
    std::map<int, int> links;
    QVector<int> outputs{3};
};

class QuickAddressingTest : public PatternFixture
{
protected:
    void SetUp() override
    {
        PatternFixture::SetUp();
        KELSelectionManager::createInstance();
        // Two devices that already carry number 10 and drive its fixture.
        addNode(6, kMovedA, kPlainType);
        addNode(7, kMovedB, kPlainType);
        for (int id : {6, 7})
            commitNode(id, [](Node& node) { node.currentFeatureValues[0] = numberBytes(10); });

        Archive::ChangeContext context;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId,
                           Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
        context.commit();
        addFixture(10, kPlainType);
        addFixture(11, kPlainType);
        addFixture(20, kIdentifyType);

        auto net = std::make_unique<FakeNetwork>();
        network = net.get();
        // A bridge chaining two devices, then the identify device, the unknown one and the two
        // numbered ones.
        auto bridge = child(network->topology.get(), kBridge);
        child(bridge.get(), kSub1);
        child(bridge.get(), kSub2);
        for (NodeAddress a : {kIdentifyDevice, kUnknownDevice, kMovedA, kMovedB})
            child(network->topology.get(), a);
        network->refreshAssociations();
        tool = std::make_unique<QuickAddressingTool>(nullptr, patterns.get(), std::move(net), &library);
    }
    void TearDown() override
    {
        tool.reset();
        KELSelectionManager::destroyInstance();
        PatternFixture::TearDown();
    }

    static std::shared_ptr<TopologyNode> child(TopologyNode* parent, NodeAddress address)
    {
        auto node = std::make_shared<TopologyNode>();
        node->address = address.value();
        node->parent = parent;
        parent->children.push_back(node);
        return node;
    }

    uint32_t addFixture(double number, const FixtureTypeKey& type, QVector<QSize> sizes = {})
    {
        Archive::ChangeContext context;
        auto fixture = std::make_unique<ShowObjects::Fixture>();
        fixture->fixTypeKey = type;
        fixture->pixelSize = sizes;
        auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                          ShowObjects::FixtureDirectoryId)
                             .modify(*Archive::getArray(ShowObjects::SINGLETON_ARRAY_ID),
                                     ShowObjects::FixtureDirectoryId);
        uint32_t id = 0;
        FixtureDirectoryOps::add(*directory, number, Archive::ObjectPtr(std::move(fixture)), id);
        context.commit();
        return id;
    }

    // Starts a run over all devices, keeping the addressed ones as they are.
    bool startKeepingAddressed()
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::No);
        const bool started = tool->start();
        EXPECT_TRUE(prompts.allAnswered());
        return started;
    }

    // The pattern codes each device was last asked to show.
    std::map<uint64_t, int> lastPatterns()
    {
        std::map<uint64_t, int> last;
        for (const Write& w : take()) {
            if (w.feature == PatternFeature)
                last[w.address] = uint8_t(w.value.at(0));
        }
        return last;
    }

    FakeNetwork* network = nullptr;
    std::unique_ptr<QuickAddressingTool> tool;
};

TEST_F(QuickAddressingTest, AddressesChainedDevicesOneByOne)
{
    QSignalSpy finished(tool.get(), &QuickAddressingTool::finished);
    QSignalSpy started(tool.get(), &QuickAddressingTool::quickAddressStarted);
    tool->setAcknowledgeWaitMs(50);
    network->neverAcknowledge.insert(kIdentifyDevice.value());

    ASSERT_TRUE(startKeepingAddressed());
    KelTest::ScriptedPrompts prompts;
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(tool->currentDevice(), kSub1) << "devices of types without fixtures and linked ones are not queued";
    // Of the two devices on number 10 only one drives its fixture: the other waits its turn.
    EXPECT_EQ(tool->pendingDevices(),
              (QList<uint64_t>{kSub2.value(), kIdentifyDevice.value(), kMovedB.value()}));
    EXPECT_EQ(lastPatterns(), (std::map<uint64_t, int>{{kSub1.value(), 0x21}, {kSub2.value(), 0x22},
                                                       {kIdentifyDevice.value(), 0x22}, {kMovedB.value(), 0x22}}))
        << "the current device in the highlight colour, the queue in outline";

    // Fixture 10 is held by two devices: each steps aside to a free number of its own.
    EXPECT_TRUE(tool->assignFixtureNumber(10));
    EXPECT_EQ(network->renumbered, (std::vector<std::pair<uint64_t, uint16_t>>{
                                       {kMovedA.value(), 1}, {kMovedB.value(), 2}, {kSub1.value(), 10}}));
    EXPECT_EQ(tool->currentDevice(), kSub2);
    EXPECT_EQ(tool->pendingDevices(),
              (QList<uint64_t>{kIdentifyDevice.value(), kMovedB.value(), kMovedA.value()}));
    const std::map<uint64_t, int> afterFirst = lastPatterns();
    EXPECT_EQ(afterFirst.at(kSub1.value()), 0x20) << "addressed: normal output again";
    EXPECT_EQ(afterFirst.at(kMovedA.value()), 0x22) << "moved away: queued again";
    EXPECT_EQ(afterFirst.at(kSub2.value()), 0x21);

    EXPECT_TRUE(tool->assignFixtureNumber(11));
    EXPECT_EQ(tool->currentDevice(), kIdentifyDevice);

    // The identify device never acknowledges: the run goes on without it; the moved devices
    // find no free fixture of their type and are passed over.
    EXPECT_FALSE(tool->assignFixtureNumber(20));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(tool->skippedDevices(),
              (QList<uint64_t>{kIdentifyDevice.value(), kMovedB.value(), kMovedA.value()}));
    EXPECT_EQ(lastPatterns().at(kIdentifyDevice.value()), 0x22);

    tool->stop();
    for (const auto& [address, pattern] : lastPatterns())
        EXPECT_EQ(pattern, 0x20) << std::hex << address;
    EXPECT_TRUE(prompts.allAnswered());
}

// A device another controller holds is not queued; a number that still does not leave for the
// current device (it passed to another controller meanwhile) is said, the fixture stays waiting
// and the run goes on with the next device.
TEST_F(QuickAddressingTest, ADeviceHeldElsewhereIsNotQueuedAndARefusedNumberIsSaid)
{
    commitNode(network->nodeObjectId(kSub1), [](Node& node) {
        node.statusFlags |= Node::Flag_JOINED_ELSEWHERE;
        node.currentFeatureValues[0] = numberBytes(12);
    });
    QSignalSpy said(tool.get(), &QuickAddressingTool::renumberingRefused);
    tool->setAcknowledgeWaitMs(50);
    ASSERT_TRUE(startKeepingAddressed());
    EXPECT_EQ(tool->currentDevice(), kSub2) << "another controller's device is the current one";
    EXPECT_FALSE(tool->pendingDevices().contains(kSub1.value()));

    network->refused.insert(kSub2.value());
    QSignalSpy stillToAddress(tool.get(), &QuickAddressingTool::fixtureNumberRefused);
    EXPECT_TRUE(tool->assignFixtureNumber(11));
    ASSERT_EQ(said.count(), 1) << "the refused number was not said";
    ASSERT_EQ(stillToAddress.count(), 1);
    EXPECT_EQ(stillToAddress.at(0).at(0).toInt(), 11);
    EXPECT_EQ(said.at(0).at(0).toString(), QStringLiteral("held by another controller"));
    for (const auto& [address, number] : network->renumbered)
        EXPECT_NE(address, kSub1.value()) << "another controller's device was moved to " << number;
    EXPECT_EQ(tool->currentDevice(), kIdentifyDevice);
    EXPECT_EQ(network->fixtureForNode(network->nodeObjectId(kSub2)), -1)
        << "the fixture was given to the device that was refused its number";
}

// Device 02:00:00:00:00:05 is another controller's and cannot step aside, whatever number it
// carries. Where it carries the number clicked, the click gives no device the number (two would
// carry it), says why and leaves the current device lit for another fixture; where it carries the
// lowest free number, a device stepping aside from the number clicked takes the next one. The
// device given the number is named for its fixture. Where its statuses flag its number as changed,
// the number last read of it is not known to be its own still: a click for it is not refused on its
// account, and a device stepping aside is not given it while another number is known free.
TEST_F(QuickAddressingTest, NoDeviceIsGivenANumberADeviceHeldElsewhereCarries)
{
    using Numbers = std::vector<std::pair<uint64_t, uint16_t>>;
    const struct
    {
        const char* name;
        uint16_t held; // the number last read of the held device
        bool flagged;  // its statuses flag its number as changed since
        Numbers renumbered;
        bool refused;
    } rows[] = {
        {"it carries the number clicked", 10, false, {}, true},
        {"it carries the lowest free number", 1, false, {{kMovedA.value(), 2}, {kSub1.value(), 10}}, false},
        {"it flagged the number clicked as changed", 10, true, {{kMovedA.value(), 1}, {kSub1.value(), 10}}, false},
        {"it flagged the lowest free number as changed", 1, true, {{kMovedA.value(), 2}, {kSub1.value(), 10}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        commitNode(network->nodeObjectId(kMovedB), [&](Node& node) {
            node.statusFlags |= Node::Flag_JOINED_ELSEWHERE;
            node.currentFeatureValues[0] = numberBytes(row.held);
        });
        if (row.flagged)
            network->numberFlagged.insert(kMovedB.value());
        QSignalSpy said(tool.get(), &QuickAddressingTool::renumberingRefused);
        QSignalSpy stillToAddress(tool.get(), &QuickAddressingTool::fixtureNumberRefused);
        ASSERT_TRUE(startKeepingAddressed());
        ASSERT_EQ(tool->currentDevice(), kSub1);

        EXPECT_TRUE(tool->assignFixtureNumber(10));
        EXPECT_EQ(network->renumbered, row.renumbered);
        // The plan keeps the fixture of a refused click to address, and only that one.
        ASSERT_EQ(stillToAddress.count(), row.refused ? 1 : 0);
        if (row.refused)
            EXPECT_EQ(stillToAddress.at(0).at(0).toInt(), 10);
        if (!row.refused) {
            EXPECT_EQ(said.count(), 0);
            EXPECT_EQ(network->named, (Numbers{{kSub1.value(), 10}}));
            EXPECT_EQ(tool->currentDevice(), kSub2);
            continue;
        }
        EXPECT_TRUE(network->named.empty());
        ASSERT_EQ(said.count(), 1);
        const QString why = said.at(0).at(0).toString();
        EXPECT_TRUE(why.contains(QStringLiteral("number 10")) && why.contains(QStringLiteral("02:00:00:00:00:05")))
            << why.toStdString();
        EXPECT_EQ(tool->currentDevice(), kSub1) << "the device clicked for was passed over";
        EXPECT_FALSE(tool->isWaiting());
        // A number no held device carries is given as usual.
        EXPECT_TRUE(tool->assignFixtureNumber(11));
        EXPECT_EQ(network->renumbered, (Numbers{{kSub1.value(), 11}}));
        EXPECT_EQ(network->named, (Numbers{{kSub1.value(), 11}}));
    }
}

TEST_F(QuickAddressingTest, TheWaitIgnoresClicksAndEndsWithStop)
{
    ASSERT_TRUE(startKeepingAddressed());
    bool clickAnswer = true;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(tool->isWaiting());
        clickAnswer = tool->assignFixtureNumber(11) || tool->nextDevice();
        tool->stop();
    });
    network->neverAcknowledge.insert(kSub1.value());
    EXPECT_FALSE(tool->assignFixtureNumber(10));
    EXPECT_FALSE(clickAnswer);
    EXPECT_FALSE(tool->isRunning());
    EXPECT_FALSE(tool->isWaiting());
    EXPECT_EQ(tool->currentDevice(), NodeAddress());
    EXPECT_EQ(network->renumbered.size(), 3u) << "the ignored click renumbered nothing";
}

TEST_F(QuickAddressingTest, ADeviceUnpluggedWhileCurrentPassesToTheNext)
{
    ASSERT_TRUE(startKeepingAddressed());
    Archive::ArrayChangeSignal change;
    auto changes = std::make_shared<Archive::ObjectChangeMap>();
    (*changes)[3] = Archive::ObjectChange(3, Archive::ObjectPtr(), Archive::getObject(ShowObjects::NODE_ARRAY_ID, 3));
    change.changes = changes;
    removeNode(3);
    tool->onNodesChanged(change);
    EXPECT_EQ(tool->currentDevice(), kSub2);
    EXPECT_FALSE(tool->skippedDevices().contains(kSub1.value()));
}

// The queue goes unit by unit, units in the order of their first device's output and stable
// within one output; in a unit each device comes before those it chains, and only devices of
// a type with fixtures, on a chosen output, not yet driving a fixture are taken. Types
// alternate within the bridge's unit and an address without a Node sits among them.
TEST_F(QuickAddressingTest, TheQueueFollowsOutputsTopologyAndTypes)
{
    const NodeAddress stray(MacAddress{2, 0, 0, 0, 0, 9}, 1, 1);
    for (int id : {1, 7})
        commitNode(id, [](Node& node) { node.adapterOrdinal = 1; });
    network->topology = std::make_shared<TopologyNode>();
    // A unit named by no address (its first device decides its output), listed first.
    auto group = child(network->topology.get(), NodeAddress());
    child(group.get(), kIdentifyDevice);
    child(group.get(), kMovedB);
    child(group.get(), kMovedA);
    auto bridge = child(network->topology.get(), kBridge);
    auto sub1 = child(bridge.get(), kSub1);
    child(sub1.get(), kUnknownDevice);
    child(bridge.get(), stray);
    child(bridge.get(), kSub2);
    ASSERT_TRUE(startKeepingAddressed());

    const struct
    {
        uint32_t mask;
        QList<uint64_t> queue;
    } cases[] = {
        {0b01, {kSub1.value(), kSub2.value()}},
        {0b10, {kIdentifyDevice.value(), kMovedB.value()}},
        {0b11, {kSub1.value(), kSub2.value(), kIdentifyDevice.value(), kMovedB.value()}},
        {0b100, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool->buildQueue(c.mask), c.queue) << "mask " << c.mask;
}

TEST_F(QuickAddressingTest, ScopeQuestionsAndRefusals)
{
    KELSelectionManager::instance()->selectNode(4, SelectionManager::ClearAndSelect);
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Cancel);
        EXPECT_FALSE(tool->start());
        EXPECT_TRUE(take().empty()) << "a cancelled question lights nothing";
    }
    {
        KelTest::ScriptedPrompts prompts;
        prompts.pressCustom(0);
        ASSERT_TRUE(tool->start());
        EXPECT_EQ(prompts.messages().front().text,
                  QStringLiteral("Do you want to address only the selected devices or all discovered devices?"));
        EXPECT_EQ(tool->scope(), int(QuickAddressSelectedDevices));
        EXPECT_EQ(tool->currentDevice(), kSub2);
        EXPECT_TRUE(tool->pendingDevices().isEmpty()) << "only the selected device";
        tool->stop();
    }
    {
        // Several outputs and none chosen: nothing is asked about the addressed devices.
        network->outputs = {3, 4};
        tool->setOutputChooser([](const QVector<int>&) { return QVector<int>(); });
        KelTest::ScriptedPrompts prompts;
        prompts.pressCustom(1).press(QMessageBox::Ok);
        EXPECT_FALSE(tool->start());
        EXPECT_EQ(prompts.messages().back().text, QStringLiteral("No output interface selected"));
        EXPECT_TRUE(network->renumbered.empty());
    }
}

// The number each device is unaddressed to is one no fixture carries, nor a device another
// controller holds (it cannot step aside): with 02:00:00:00:00:05 held carrying 1, the next.
TEST_F(QuickAddressingTest, UnaddressingGivesEachDeviceItsOwnFreeNumber)
{
    const struct
    {
        const char* name;
        bool heldOnOne;
        uint16_t given;
    } rows[] = {
        {"no device held elsewhere", false, 1},
        {"a device held elsewhere carries 1", true, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        if (row.heldOnOne)
            commitNode(network->nodeObjectId(kMovedB), [](Node& node) {
                node.statusFlags |= Node::Flag_JOINED_ELSEWHERE;
                node.currentFeatureValues[0] = numberBytes(1);
            });
        tool->setAcknowledgeWaitMs(1000);
        int askedScope = -1;
        tool->setUnaddressConfirmation([&](int scope) {
            askedScope = scope;
            return true;
        });
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes);
        ASSERT_TRUE(tool->start());
        EXPECT_EQ(askedScope, 0);
        EXPECT_EQ(prompts.messages().front().text,
                  QStringLiteral("Some devices are already addressed and running. "
                                 "Would you like to unaddress these and start from scratch?"));
        // Only one of the two devices on number 10 was linked by the association.
        ASSERT_FALSE(network->renumbered.empty());
        EXPECT_EQ(network->renumbered.front(), std::make_pair(kMovedA.value(), row.given));
        EXPECT_TRUE(tool->isRunning());
    }
}

// Nothing is unaddressed before the run knows it has devices to address: on an output without
// devices the run ends at once, without the question, and every device keeps its number; on the
// devices' output the addressed ones are offered and, unaddressed, queued.
TEST_F(QuickAddressingTest, NothingIsUnaddressedUnlessTheRunHasDevicesToAddress)
{
    tool->setAcknowledgeWaitMs(1000);
    tool->setUnaddressConfirmation([](int) { return true; });
    network->outputs = {3, 4};
    const struct
    {
        const char* name;
        int output;
        QMessageBox::StandardButton answer;
        QString asked;
        bool unaddressed;
    } cases[] = {
        {"an output without devices", 4, QMessageBox::Ok, QStringLiteral("No unconfigured devices found on the network."),
         false},
        {"the devices' output", 3, QMessageBox::Yes,
         QStringLiteral("Some devices are already addressed and running. "
                        "Would you like to unaddress these and start from scratch?"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool->setOutputChooser([&c](const QVector<int>&) { return QVector<int>{c.output}; });
        KelTest::ScriptedPrompts prompts;
        prompts.press(c.answer);
        EXPECT_EQ(tool->start(), c.unaddressed);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages().front().text, c.asked);
        EXPECT_EQ(!network->renumbered.empty(), c.unaddressed);
        EXPECT_EQ(tool->pendingDevices().contains(kMovedA.value()) || tool->currentDevice() == kMovedA, c.unaddressed)
            << "the unaddressed device waits its turn";
        tool->stop();
    }
}

TEST_F(QuickAddressingTest, NoFixtureDirectoryMeansAClickDoesNothing)
{
    ASSERT_TRUE(startKeepingAddressed());
    Archive::ChangeContext context;
    Archive::removeObject(ShowObjects::SINGLETON_ARRAY_ID,
                          Archive::getObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
    context.commit();
    EXPECT_FALSE(tool->assignFixtureNumber(10));
    EXPECT_TRUE(network->renumbered.empty());
    EXPECT_EQ(tool->currentDevice(), kSub1);
}

// Module sizes a device reports must fit the fixture's own sizes; sizes it does not report
// do not count.
TEST_F(QuickAddressingTest, LayerSizesDecideTheCandidate)
{
    struct Case
    {
        const char* name;
        QVector<QSize> fixture;
        QVector<QSize> reported;
        bool lights;
    };
    const Case cases[] = {
        {"no layers", {}, {QSize(8, 8)}, true},
        {"equal", {QSize(16, 8)}, {QSize(16, 8)}, true},
        {"width differs", {QSize(16, 8)}, {QSize(8, 8)}, false},
        {"height differs", {QSize(16, 8)}, {QSize(16, 16)}, false},
        {"not reported", {QSize(16, 8)}, {QSize(0, 0)}, true},
        {"fewer modules reported", {QSize(16, 8), QSize(16, 8)}, {QSize(16, 8)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Archive::ChangeContext context;
        for (int id : {4, 6, 7, 1})
            Archive::removeObject(ShowObjects::NODE_ARRAY_ID, Archive::getObject(ShowObjects::NODE_ARRAY_ID, id));
        context.commit();
        for (uint32_t number : {10, 11}) {
            Archive::ChangeContext remove;
            auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                              ShowObjects::FixtureDirectoryId)
                                 .modify(*Archive::getArray(ShowObjects::SINGLETON_ARRAY_ID),
                                         ShowObjects::FixtureDirectoryId);
            FixtureDirectoryOps::remove(*directory, number);
            remove.commit();
        }
        network->refreshAssociations();
        addFixture(12, kPlainType, c.fixture);
        commitNode(3, [&](Node& node) { node.moduleSizes = c.reported; });
        KelTest::ScriptedPrompts prompts;
        if (!c.lights)
            prompts.press(QMessageBox::Ok); // "No unconfigured devices found on the network."
        EXPECT_EQ(tool->start(), c.lights);
        EXPECT_TRUE(prompts.allAnswered());
    }
}

TEST(QuickAddressingBar, ButtonsFollowTheRunAndEscapeCloses)
{
    QuickAddressingTool tool(nullptr, nullptr, nullptr);
    QSignalSpy stopped(&tool, &QuickAddressingTool::quickAddressStopped);
    QWidget window;
    QuickAddressingWidget bar(&tool, &window);
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    window.setFocus();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy closed(&bar, &QuickAddressingWidget::closeButtonClicked);

    EXPECT_EQ(bar.objectName(), QStringLiteral("QuickAddressingWidget"));
    EXPECT_EQ(bar.closeButton()->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(bar.isVisible());
    EXPECT_FALSE(bar.nextButton()->isEnabled());
    EXPECT_FALSE(bar.closeButton()->isEnabled());
    EXPECT_FALSE(bar.restartButton()->isVisibleTo(&bar));
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 0) << "disabled before a run";

    emit tool.quickAddressStarted({});
    EXPECT_TRUE(bar.nextButton()->isEnabled());
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    // A shortcut animates the click: the button reports it a moment later.
    for (int i = 0; i < 100 && closed.count() == 0; ++i)
        QTest::qWait(10);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(stopped.count(), 1) << "Close stops the run";
    EXPECT_FALSE(bar.closeButton()->isEnabled()) << "the stop's reset disables the bar";
}

TEST(UnconfigConfirmBox, OnlyTheSKeyConfirms)
{
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int result;
    };
    const Case cases[] = {{Qt::Key_Return, Qt::NoModifier, -1}, {Qt::Key_Space, Qt::NoModifier, -1},
                          {Qt::Key_A, Qt::NoModifier, -1},      {Qt::Key_S, Qt::NoModifier, QDialog::Accepted},
                          {Qt::Key_S, Qt::ShiftModifier, QDialog::Accepted},
                          {Qt::Key_Escape, Qt::NoModifier, QMessageBox::Cancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        UnconfigConfirmMessageBox box(2);
        EXPECT_EQ(box.informativeText(),
                  QStringLiteral("This will unaddress all selected devices. Press \"s\" to continue."));
        QSignalSpy finished(&box, &QDialog::finished);
        box.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, c.key, c.modifiers);
        if (c.result == -1) {
            // Enter and Space press the focused Cancel; nothing but S confirms.
            EXPECT_TRUE(finished.count() == 0 || finished.front().front().toInt() != QDialog::Accepted);
        } else {
            ASSERT_EQ(finished.count(), 1);
            EXPECT_EQ(finished.front().front().toInt(), c.result);
        }
    }
}

} // namespace

namespace {

TEST_F(QuickAddressingTest, DeletingTheToolDuringTheWaitEndsItCleanly)
{
    ASSERT_TRUE(startKeepingAddressed());
    network->neverAcknowledge.insert(kSub1.value());
    QuickAddressingTool* raw = tool.get();
    QTimer::singleShot(0, [&] { tool.reset(); });
    EXPECT_FALSE(raw->assignFixtureNumber(10));
    EXPECT_FALSE(tool);
    for (const auto& [address, pattern] : lastPatterns())
        EXPECT_EQ(pattern, 0x20) << std::hex << address << ": the stop on deletion clears every pattern";
}

// The run stopped, or the tool deleted with the show, while the devices lose their numbers:
// the start ends there, lighting nothing and queueing nothing.
TEST_F(QuickAddressingTest, AStartEndsWhenTheRunGoesDuringTheUnaddressing)
{
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "stopped");
        TearDown();
        SetUp();
        tool->setUnaddressConfirmation([](int) { return true; });
        network->neverAcknowledge = {kMovedA.value(), kMovedB.value()};
        QuickAddressingTool* raw = tool.get();
        QSignalSpy started(raw, &QuickAddressingTool::quickAddressStarted);
        // Acted on once the wait is under way: the confirmation box runs an event loop of its
        // own before it.
        bool acted = false;
        QTimer during;
        during.setInterval(0);
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (!tool || !tool->isWaiting())
                return;
            during.stop();
            acted = true;
            if (deleted)
                tool.reset();
            else
                tool->stop();
        });
        during.start();
        take();
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Yes);
        EXPECT_FALSE(raw->start());
        EXPECT_TRUE(acted) << "the unaddressing was not waited for";
        EXPECT_EQ(started.count(), 0) << "the run went on after the unaddressing";
        for (const auto& [address, pattern] : lastPatterns())
            EXPECT_EQ(pattern, 0x20) << std::hex << address << ": lit after the start ended";
        if (!deleted) {
            EXPECT_FALSE(tool->isRunning());
            EXPECT_TRUE(tool->pendingDevices().isEmpty());
        }
    }
}

} // namespace
