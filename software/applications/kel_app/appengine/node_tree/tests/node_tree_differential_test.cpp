// Seeded random commits in bursts: after each burst the tree that followed them equals a
// tree rebuilt from the show, and every row hangs where the show says it should.

#include "tree_show_fixture.h"
#include "support/hang_deadline.h"

#include "node_tree_sort_model.h"

#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <QTest>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace NodeTreeTest {
namespace {

// Drives the device tree with seeded random show edits and checks it in two independent ways.
// ShowChanger edits the show and mirrors in its own maps what it has put there, so each step can
// pick a valid target. The test runs bursts of one to four steps, lets the model catch up, then
// compares its dump with that of a freshly rebuilt model and checks each row's parent against the
// show objects. A new edit must update the show and the mirror together, or later steps will act
// on objects that are gone.
constexpr uint32_t kNoneRow = ShowObjects::NO_OBJECT_ID;

// Commits of one kind at a time, each inside its own change context, drawn from what the
// show holds. Where the tree's result depends on history (controls of a group and of its
// members, equal device numbers, devices that arrive before their upstream), the generator
// stays clear of it: controls go to fixtures outside groups and to one group whose members
// never change, device numbers are unique, and an upstream device is always older.
class ShowChanger
{
public:
    // All choices come from this one generator, so a failing seed replays the same commits with
    // the same standard library.
    explicit ShowChanger(uint32_t seed) : m_random(seed) {}

    // Builds the part of the show that later steps never remove or regroup: four fixtures outside
    // groups and a group of three. They stay out of m_free, which is what keeps the removing and
    // regrouping steps away from them.
    void setUp(TreeShowTest &)
    {
        Archive::ChangeContext context;
        for (int i = 0; i < 4; ++i)
            m_controllable.push_back(newFixture(kPlainKey, kNoneRow));
        auto group = std::make_unique<ShowObjects::Group>();
        group->name = QStringLiteral("Fixed");
        m_fixedGroup = Archive::addObject(ShowObjects::GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group)));
        for (int i = 0; i < 3; ++i) {
            const uint32_t member = newFixture(kBlockKey, m_fixedGroup);
            m_fixedMembers.push_back(member);
            modifyGroup(m_fixedGroup)->addFixture(member);
        }
        context.commit();
    }

    // Makes one commit. Of the nine equally likely draws, devices and controls get two each and
    // the other kinds one. A step may find nothing to change and commit an empty context.
    void step()
    {
        Archive::ChangeContext context;
        switch (pick(9)) {
        case 0: addFreeFixture(); break;
        case 1: removeFreeFixture(); break;
        case 2: regroupOrRenumber(); break;
        case 3: groupChange(); break;
        case 4: case 5: deviceChange(); break;
        case 6: linkChange(); break;
        default: controlChange(); break;
        }
        context.commit();
    }

private:
    // Gives 0 to n - 1. n must be at least 1, since the distribution needs a range that is not
    // empty.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    // Returns a copy, so the entry stays usable after its container is changed. The container must
    // not be empty, which is why callers test for that first.
    template <typename C>
    auto any(const C &c) { auto it = c.begin(); std::advance(it, pick(int(c.size()))); return *it; }

    static Archive::TypedObjectPtr<ShowObjects::Group> modifyGroup(uint32_t id)
    {
        return Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, id));
    }
    static Archive::TypedObjectPtr<ShowObjects::Fixture> modifyFixture(uint32_t id)
    {
        return Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, id));
    }

    // Stores the group id on the fixture only; the caller must also add the fixture to the group's
    // own list. The id of -1 lets the archive choose one, and the rising counter keeps directory
    // numbers unique.
    uint32_t newFixture(const FixtureTypeKey &type, uint32_t group)
    {
        auto fixture = std::make_unique<ShowObjects::Fixture>(*FixtureLibrary::instance().findTemplate(type),
                                                              QVector<QSize>(), QUuid());
        fixture->groupId = group;
        const uint32_t id = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, -1, Archive::ObjectPtr(std::move(fixture)));
        TreeShowTest::setDirectoryNumber(id, ++m_fixtureNumber);
        return id;
    }

    void addFreeFixture()
    {
        const uint32_t group = !m_freeGroups.empty() && pick(2) ? any(m_freeGroups) : kNoneRow;
        const uint32_t id = newFixture(pick(2) ? kPlainKey : kBlockKey, group);
        if (group != kNoneRow)
            modifyGroup(group)->addFixture(id);
        m_free[id] = group;
    }

    // The link goes before the fixture so that no online fixture object outlives it. Taking the
    // fixture out of its group is left to the caller.
    void removeFixture(uint32_t id)
    {
        unlinkFixture(id);
        Archive::removeObject(ShowObjects::FIXTURE_ARRAY_ID, Archive::getContextObject(1, id));
        TreeShowTest::setDirectoryNumber(id, -1);
    }

    void removeFreeFixture()
    {
        if (m_free.empty())
            return addFreeFixture();
        const auto entry = any(m_free);
        if (entry.second != kNoneRow)
            modifyGroup(entry.second)->removeFixture(entry.first);
        removeFixture(entry.first);
        m_free.erase(entry.first);
    }

    // Half of the calls give a free fixture a new directory number. The others draw a destination,
    // two times in three a group if there is one, and do nothing if the fixture is already there.
    void regroupOrRenumber()
    {
        if (m_free.empty())
            return addFreeFixture();
        const auto entry = any(m_free);
        if (pick(2)) {
            TreeShowTest::setDirectoryNumber(entry.first, ++m_fixtureNumber);
            return;
        }
        const uint32_t to = !m_freeGroups.empty() && pick(3) ? any(m_freeGroups) : kNoneRow;
        if (to == entry.second)
            return;
        // Membership is held twice, in the groups' lists and in the fixture's groupId, so both
        // change within the same commit, and the mirror follows.
        if (entry.second != kNoneRow)
            modifyGroup(entry.second)->removeFixture(entry.first);
        if (to != kNoneRow)
            modifyGroup(to)->addFixture(entry.first);
        modifyFixture(entry.first)->groupId = to;
        m_free[entry.first] = to;
    }

    void groupChange()
    {
        // Draw 0 creates a group while there are fewer than six, draw 1 removes one, and the rest
        // rename and recolour. With six groups, draw 0 falls through to the rename.
        const int what = m_freeGroups.empty() ? 0 : pick(3);
        if (what == 0 && m_freeGroups.size() < 6) {
            auto group = std::make_unique<ShowObjects::Group>();
            group->name = QStringLiteral("G%1").arg(pick(100));
            m_freeGroups.insert(
                Archive::addObject(ShowObjects::GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group))));
        } else if (what == 1) {
            const uint32_t group = any(m_freeGroups);
            // Members are released before their group is removed, so no fixture is left with the
            // id of a missing group.
            for (auto &entry : m_free) {
                if (entry.second == group) {
                    modifyFixture(entry.first)->groupId = kNoneRow;
                    entry.second = kNoneRow;
                }
            }
            Archive::removeObject(ShowObjects::GROUP_ARRAY_ID, Archive::getContextObject(6, group));
            m_freeGroups.erase(group);
        } else if (!m_freeGroups.empty()) {
            auto group = modifyGroup(any(m_freeGroups));
            group->name = QStringLiteral("R%1").arg(pick(100));
            group->colour = Archive::RGBColour(uint8_t(pick(255)), 0, uint8_t(pick(255)));
        }
    }

    // ---- devices

    struct Device
    {
        DeviceSpec spec;
        // Used to build the addresses of devices chained behind this one. For a chained device it
        // is not the unit in its address, but only devices in m_carriers are asked for it.
        uint32_t unit;
    };

    void deviceChange()
    {
        const int what = m_devices.empty() ? 0 : pick(5);
        // Below four devices every call adds one, so the other changes have something to work on.
        // Later about one call in five adds.
        if (what == 0 || m_devices.size() < 4) {
            const uint32_t id = m_nextNode++;
            const uint32_t unit = m_nextUnit++;
            DeviceSpec spec{id, addressOf(unit, 0, 255), int32_t(++m_deviceNumber), pick(2) ? kPlainKey : kBlockKey,
                            pick(2)};
            const int kind = pick(3);
            // Three kinds of new device: a carrier, a device chained behind an existing carrier,
            // or a standalone one that may name an existing device as its upstream. A chained draw
            // with no carrier present ends up as standalone.
            if (kind == 0) {
                spec.address = addressOf(unit, 0, 0);
                m_carriers.insert(id);
            } else if (kind == 1 && !m_carriers.empty()) {
                const Device &carrier = m_devices.at(any(m_carriers));
                spec.address = addressOf(carrier.unit, uint8_t(1 + pick(8)), 0);
                // Copies the second lowest byte into the lowest, so low bytes of 0x0300 become
                // 0x0303.
                spec.address = (spec.address & ~0xFFull) | ((spec.address >> 8) & 0xFF);
                // Only eight positions are drawn per carrier, so repeats happen. The step then
                // ends without a device, and the ids and numbers already drawn are simply skipped.
                if (m_taken.count(spec.address))
                    return;
                m_chained[carrier.spec.id].insert(id);
            } else if (!m_devices.empty() && pick(2)) {
                spec.upstream = m_devices.at(any(m_devices).first).spec.address;
            }
            m_taken.insert(spec.address);
            m_devices[id] = {spec, unit};
            TreeShowTest::putDevice(spec);
            return;
        }
        Device &device = m_devices.at(any(m_devices).first);
        DeviceSpec &spec = device.spec;
        if (what == 1) {
            spec.number = int32_t(++m_deviceNumber);
        } else if (what == 2) {
            // Half of the draws set 0x100, a quarter 0x400 and a quarter clear the flags.
            spec.flags = pick(2) ? 0x100u : (pick(2) ? 0x400u : 0u);
            spec.temperature = int8_t(pick(2) ? 70 : 20);
        } else if (what == 3) {
            // Upstream only to an older device, and the output only with it.
            std::vector<uint32_t> older;
            for (const auto &entry : m_devices) {
                // Ids only rise, so a smaller id means an older device. Linking only to older ones
                // also keeps upstream chains free of loops.
                if (entry.first < spec.id && !NodeAddress(entry.second.spec.address).isSingleDevice())
                    older.push_back(entry.first);
            }
            const uint64_t upstream = !older.empty() && pick(3) ? m_devices.at(any(older)).spec.address : 0;
            // The output is drawn again only when the upstream changes; otherwise the old value is
            // kept.
            if (upstream != spec.upstream)
                spec.output = pick(3);
            spec.upstream = upstream;
        } else {
            removeDevice(spec.id);
            // The references into m_devices are dead once the device is erased, so this must
            // return before the putDevice below.
            return;
        }
        TreeShowTest::putDevice(spec);
    }

    // Removes a device with everything chained behind it and the links to any of them. Devices
    // that name it as upstream keep that address, which then resolves to nothing. The id is taken
    // by value because callers pass it from the entry being erased.
    void removeDevice(uint32_t id)
    {
        if (m_chained.count(id)) {
            // Works on a copy, with the original entry erased first, because each nested call
            // edits the sets in m_chained.
            const std::set<uint32_t> chained = m_chained[id];
            m_chained.erase(id);
            for (const uint32_t device : chained)
                removeDevice(device);
        }
        for (auto &entry : m_chained)
            entry.second.erase(id);
        for (auto it = m_links.begin(); it != m_links.end();) {
            if (it->second == id) {
                Archive::removeObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, Archive::getContextObject(13, it->first));
                it = m_links.erase(it);
            } else {
                ++it;
            }
        }
        Archive::removeObject(ShowObjects::NODE_ARRAY_ID, Archive::getContextObject(8, id));
        m_carriers.erase(id);
        m_devices.erase(id);
    }

    // ---- links

    std::vector<uint32_t> allFixtures() const
    {
        std::vector<uint32_t> fixtures(m_controllable.begin(), m_controllable.end());
        fixtures.insert(fixtures.end(), m_fixedMembers.begin(), m_fixedMembers.end());
        for (const auto &entry : m_free)
            fixtures.push_back(entry.first);
        return fixtures;
    }

    void unlinkFixture(uint32_t fixture)
    {
        if (!m_links.count(fixture))
            return;
        Archive::removeObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, Archive::getContextObject(13, fixture));
        m_links.erase(fixture);
    }

    // Keeps links one to one: a new link takes only a node and a fixture that have none. Draw 0
    // adds, draw 1 removes and the rest move a link; a draw that lacks what it needs moves one if
    // it can, or does nothing.
    void linkChange()
    {
        std::set<uint32_t> linkedNodes;
        for (const auto &entry : m_links)
            linkedNodes.insert(entry.second);
        std::vector<uint32_t> unlinkedNodes;
        for (const auto &entry : m_devices) {
            if (!linkedNodes.count(entry.first))
                unlinkedNodes.push_back(entry.first);
        }
        std::vector<uint32_t> unlinkedFixtures;
        for (const uint32_t fixture : allFixtures()) {
            if (!m_links.count(fixture))
                unlinkedFixtures.push_back(fixture);
        }
        const int what = m_links.empty() ? 0 : pick(3);
        if (what == 0 && !unlinkedNodes.empty() && !unlinkedFixtures.empty()) {
            const uint32_t fixture = any(unlinkedFixtures);
            auto online = std::make_unique<ShowObjects::OnlineFixture>();
            online->nodeId = any(unlinkedNodes);
            m_links[fixture] = online->nodeId;
            Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(online)));
        } else if (what == 1 && !m_links.empty()) {
            unlinkFixture(any(m_links).first);
        } else if (!m_links.empty() && !unlinkedFixtures.empty()) {
            // The link moves to another fixture within one commit.
            const auto link = any(m_links);
            // The link object's id is the fixture's id, so a move is a removal and an addition
            // that carry the same node id. The list of unlinked fixtures was made earlier, so the
            // old fixture cannot be drawn as the new one.
            unlinkFixture(link.first);
            const uint32_t fixture = any(unlinkedFixtures);
            auto online = std::make_unique<ShowObjects::OnlineFixture>();
            online->nodeId = link.second;
            m_links[fixture] = link.second;
            Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixture, Archive::ObjectPtr(std::move(online)));
        }
    }

    // ---- controls: one of a kind per target, on the controllable fixtures and the fixed group

    void controlChange()
    {
        const bool colour = pick(2);
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> &controls = colour ? m_colourControls : m_motionControls;
        const uint32_t array = colour ? ShowObjects::COLOUR_CONTROL_ARRAY_ID : ShowObjects::MOTION_CONTROL_ARRAY_ID;
        // The fixed group and the four controllable fixtures make five targets, so there are at
        // most five controls of each kind.
        std::vector<std::pair<uint32_t, uint32_t>> targets{{ShowObjects::GROUP_ARRAY_ID, m_fixedGroup}};
        for (const uint32_t fixture : m_controllable)
            targets.push_back({ShowObjects::FIXTURE_ARRAY_ID, fixture});
        std::set<std::pair<uint32_t, uint32_t>> used;
        for (const auto &entry : controls)
            used.insert(entry.second);
        std::vector<std::pair<uint32_t, uint32_t>> freeTargets;
        for (const auto &target : targets) {
            if (!used.count(target))
                freeTargets.push_back(target);
        }
        // One bit of four: 1, 2, 4 or 8.
        const int protocol = 1 << pick(4);
        const int what = controls.empty() ? 0 : pick(3);
        if (what == 0 && !freeTargets.empty()) {
            const auto target = any(freeTargets);
            uint32_t id = 0;
            if (colour) {
                id = Archive::addObject(array, -1, Archive::ObjectPtr(std::make_unique<ShowObjects::ColourControl>(
                                                       protocol, 0, 1, target.first, target.second, 0, 0, 0, 0, false)));
            } else {
                id = Archive::addObject(array, -1, Archive::ObjectPtr(std::make_unique<ShowObjects::MotionControl>(
                                                       protocol, 1, target.first, target.second)));
            }
            controls[id] = target;
        } else if (what == 1 && !controls.empty()) {
            const uint32_t id = any(controls).first;
            Archive::removeObject(array, Archive::getContextObject(array, id));
            controls.erase(id);
        } else if (!controls.empty() && !freeTargets.empty()) {
            // The control's current target counts as used, so a retarget always lands on a
            // different one.
            const uint32_t id = any(controls).first;
            const auto target = any(freeTargets);
            const Archive::ObjectPtr changed = Archive::modifyObject(array, id);
            if (auto *control = dynamic_cast<ShowObjects::ColourControl *>(changed.get())) {
                control->controlledArray = target.first;
                control->controlledObject = target.second;
                control->inputProtocol = protocol;
            } else if (auto *motion = dynamic_cast<ShowObjects::MotionControl *>(changed.get())) {
                motion->controlledArray = target.first;
                motion->controlledObject = target.second;
                motion->inputProtocol = protocol;
            }
            controls[id] = target;
        }
    }

    std::mt19937 m_random;
    double m_fixtureNumber = 0;
    uint32_t m_deviceNumber = 0;
    uint32_t m_nextNode = 1;
    uint32_t m_nextUnit = 1;
    std::vector<uint32_t> m_controllable;
    uint32_t m_fixedGroup = 0;
    std::vector<uint32_t> m_fixedMembers;
    std::map<uint32_t, uint32_t> m_free; // fixture -> group
    std::set<uint32_t> m_freeGroups;
    std::map<uint32_t, Device> m_devices;
    std::set<uint32_t> m_carriers;
    // Addresses are never taken out, so one that belonged to a removed device is not used again.
    std::set<uint64_t> m_taken;
    // Carrier id to the ids of the devices chained behind it.
    std::map<uint32_t, std::set<uint32_t>> m_chained;
    std::map<uint32_t, uint32_t> m_links; // fixture -> node
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_colourControls, m_motionControls;
};

class NodeTreeDifferentialTest : public TreeShowTest
{
protected:
    // Where each row must hang, from the show alone.
    void expectRowsHangWhereTheShowSays(const NodeTreeModel &tree)
    {
        // A failed ASSERT leaves only this helper, so the caller has to check HasFailure
        // afterwards.
        Archive::ArrayIterator<ShowObjects::Fixture> fixtures(Archive::iterate(ShowObjects::FIXTURE_ARRAY_ID));
        while (fixtures.next()) {
            const NodeTreeItem *item = tree.fixtureItem(fixtures.current()->objectId());
            ASSERT_NE(item, nullptr);
            const uint32_t group = fixtures.current()->groupId;
            EXPECT_EQ(item->parent(), group == kNoneRow ? static_cast<const NodeTreeItem *>(tree.controllerItem())
                                                     : tree.groupItem(group));
        }
        // Turns the links round, from node to fixture. This loses nothing because the generator
        // gives a node at most one link.
        std::map<uint32_t, uint32_t> linkedTo;
        Archive::ArrayIterator<ShowObjects::OnlineFixture> links(Archive::iterate(ShowObjects::ONLINE_FIXTURE_ARRAY_ID));
        while (links.next())
            linkedTo[links.current()->nodeId] = links.current()->objectId();
        const auto idOf = showNetwork().nodeObjectId;
        Archive::ArrayIterator<ShowObjects::Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
        while (nodes.next()) {
            const ShowObjects::Node &node = *nodes.current();
            const NodeAddress address(node.address);
            const NodeTreeItem *item = tree.deviceItem(node.objectId());
            const NodeTreeItem *expected = nullptr;
            // A link decides first, then the address: a single device belongs under its carrier,
            // and other devices under their upstream. With no upstream, or one that is not in the
            // show, the device hangs under the port of its adapter.
            if (linkedTo.count(node.objectId())) {
                expected = tree.fixtureItem(linkedTo[node.objectId()]);
            } else if (address.isSingleDevice()) {
                const int carrier = idOf(NodeAddress::bridge(address.mac()));
                expected = carrier < 0 ? nullptr : tree.deviceItem(uint32_t(carrier));
            } else {
                const int upstream = node.bridgeAddress ? idOf(NodeAddress(node.bridgeAddress)) : -1;
                expected = upstream >= 0 ? tree.deviceItem(uint32_t(upstream)) : tree.portItem(node.adapterOrdinal);
            }
            // No expected parent means the device must have no row at all, as for a single device
            // whose carrier is missing.
            if (!expected) {
                EXPECT_EQ(item, nullptr) << "node " << node.objectId();
                continue;
            }
            ASSERT_NE(item, nullptr) << "node " << node.objectId();
            EXPECT_EQ(item->parent(), expected) << "node " << node.objectId();
        }
    }
};

TEST_F(NodeTreeDifferentialTest, BurstsOfCommitsEndAsARebuild)
{
    const NodeTree::DisplayFlags flags = NodeTree::ShowColourControls | NodeTree::ShowMotionControls;
    model->setDisplayFlags(flags);
    // The panel's proxy follows every step as well.
    NodeTreeSortModel sorted;
    QAbstractItemModelTester sortedTester(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);
    sorted.setSourceModel(model);
    sorted.sort(0);
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // The tree is emptied before the show under it is reset, and the transponders are
        // connected again only once the new database exists.
        model->clear();
        transponders.clear();
        Archive::resetDatabasesForTest();
        createShowDatabase();
        connectTransponders(*model);
        {
            // The fixture directory goes in before setUp, which gives each new fixture a number.
            Archive::ChangeContext context;
            Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId,
                               Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
            context.commit();
        }
        ShowChanger changer(seed);
        changer.setUp(*this);
        model->rebuild();
        // A separate generator decides burst sizes and flushes, so those draws do not shift the
        // sequence of edits. Seed 2 gives 15838 here.
        std::mt19937 bursts(seed * 7919u);
        for (int burst = 0; burst < 60; ++burst) {
            const int commits = 1 + int(bursts() % 4);
            for (int i = 0; i < commits; ++i)
                changer.step();
            // About half of the bursts are applied by a direct flush. The others wait in the event
            // loop until the model has applied them by itself, within the deadline, so both routes
            // are covered.
            if (bursts() % 2)
                model->flushPendingChanges();
            else
                ASSERT_TRUE(QTest::qWaitFor([&] { return !model->hasPendingChanges(); }, KelTest::kHangDeadlineMs));

            // The fresh model needs the same display flags, because the comparison is of what the
            // two trees show.
            auto fresh = makeModel();
            fresh->setDisplayFlags(flags);
            fresh->rebuild();
            ASSERT_EQ(dumpTree(*model).toStdString(), dumpTree(*fresh).toStdString()) << "burst " << burst;
            expectRowsHangWhereTheShowSays(*model);
            if (HasFailure())
                return;
        }
    }
}

} // namespace
} // namespace NodeTreeTest
