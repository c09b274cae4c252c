/*
 * Builds a small show for device tree tests and keeps a tree model in step with it. SetUp installs
 * four fixture types, commits an empty fixture directory, creates the model and then joins the
 * archive's transponders to the model's slots. From there the helpers open a change context, edit
 * archive objects and commit, and the model learns of the edit through those signals, not by a
 * direct call. dumpTree goes the other way and turns the model's rows back into text that a test
 * can compare. The pieces depend on each other, so TearDown takes them apart before the show
 * database goes.
 */
#include "tree_show_fixture.h"

#include "show_support/test_templates.h"

#include "kel_app/main/services/controller_model.h"

#include "icon_registry.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"

#include <QDir>
#include <QIcon>
#include "theme/theme.h"

namespace NodeTreeTest {

// Block and Plain are two products of one series; Strip and Bridge each have a series of their own
// under the same manufacturer id.
const FixtureTypeKey kBlockKey{0x6B01, 1, 1, 0};
const FixtureTypeKey kPlainKey{0x6B01, 1, 2, 0};
const FixtureTypeKey kStripKey{0x6B01, 2, 1, 0};
const FixtureTypeKey kBridgeKey{0x6B01, 9, 1, 0};

// The low 24 bits of unit fill the last three bytes, so 0x010203 gives 02:6B:00:01:02:03. Units
// that differ only above bit 23 would get the same address.
MacAddress macOf(uint32_t unit)
{
    return MacAddress{0x02, 0x6B, 0x00, uint8_t(unit >> 16), uint8_t(unit >> 8), uint8_t(unit)};
}

// Gives the packed form that Node::address stores and that the lookup in showNetwork compares
// against.
uint64_t addressOf(uint32_t unit, uint8_t first, uint8_t last)
{
    return NodeAddress(macOf(unit), first, last).value();
}

namespace {

// Must run before addFixture, which looks its template up in this library by key.
void installTypes()
{
    FixtureLibrary &library = FixtureLibrary::instance();
    FixtureTemplate block = ShowObjectsTest::panelTemplate(kBlockKey, "Block Panel", {{16, 8}});
    block.layers[0].colourCalibration.banks = QVector<FixtureTemplate::CalibrationBank>(3);
    block.modulesHorizontal = 2;
    block.modulesVertical = 1;
    FixtureFeature edge;
    edge.id = 40;
    edge.flags = FixtureFeature::Flag_EDGE_COMPENSATION_WINDOW;
    block.features.push_back(edge);
    library.addShowTemplate(block, ShowObjects::CURRENT_SHOW_VERSION);
    library.addShowTemplate(ShowObjectsTest::panelTemplate(kPlainKey, "Plain Panel", {{16, 8}}),
                            ShowObjects::CURRENT_SHOW_VERSION);
    library.addShowTemplate(ShowObjectsTest::variableTemplate(kStripKey, "Strip"), ShowObjects::CURRENT_SHOW_VERSION);
    FixtureTemplate bridge = ShowObjectsTest::panelTemplate(kBridgeKey, "Bridge", {{0, 0}});
    // The bridge comes from the same panel helper as the others, so its category has to be set by
    // hand to tell it apart.
    bridge.category = FixtureTemplate::Category_BRIDGE;
    library.addShowTemplate(bridge, ShowObjects::CURRENT_SHOW_VERSION);
}

// Turns an icon back into its id by comparing cache keys, which works because copies of one QIcon
// share a key. A null icon gives 0, and an icon outside ids 60 to 94 gives -1, so a dump still
// shows that something unexpected was there.
int iconIdOf(const QVariant &value)
{
    const QIcon icon = value.value<QIcon>();
    if (icon.isNull())
        return 0;
    for (int id = 60; id < 95; ++id) {
        if (Icons::icon(id).cacheKey() == icon.cacheKey())
            return id;
    }
    return -1;
}

// Writes one line per row, indented two spaces per level, with the icon ids, item flags and
// display flags behind the name. Values come through index.data() where a role exists; the item
// itself is read only for state such as patchFlags and onlineCount.
void dumpRows(const NodeTreeModel &model, const QModelIndex &parent, int depth, QString &out)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const NodeTreeItem *item = model.itemForIndex(index);
        QString line = QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        line += QStringLiteral(" |i%1 p%2 o%3 f%4 d%5")
                    .arg(iconIdOf(index.data(Qt::DecorationRole)))
                    .arg(iconIdOf(index.data(NodeTree::PatchIconRole)))
                    .arg(iconIdOf(index.data(NodeTree::OnlineOverlayRole)))
                    .arg(int(model.flags(index)))
                    .arg(int(index.data(NodeTree::DisplayFlagsRole).value<NodeTree::DisplayFlags>()));
        // The type check is what makes the static_cast valid, here and in the two cases below.
        if (item->getType() == NodeTreeItem::Type::Fixture)
            line += QStringLiteral(" m%1").arg(static_cast<const NodeTreeLogicalFixtureItem *>(item)->patchFlags);
        if (item->getType() == NodeTreeItem::Type::Group) {
            const auto *group = static_cast<const NodeTreeGroupItem *>(item);
            line += QStringLiteral(" m%1 n%2").arg(group->patchFlags).arg(group->onlineCount);
        }
        if (item->getType() == NodeTreeItem::Type::Device)
            line += static_cast<const NodeTreeDeviceItem *>(item)->highlighted ? QStringLiteral(" H") : QString();
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (!tip.isEmpty())
            line += QStringLiteral(" \"") + tip + QLatin1Char('"');
        out += line + QLatin1Char('\n');
        // Recursing before the next sibling puts children directly under their parent's line.
        dumpRows(model, index, depth + 1, out);
    }
}

} // namespace

QString dumpTree(const NodeTreeModel &model)
{
    QString out;
    dumpRows(model, QModelIndex(), 0, out);
    return out;
}

// A test that wants the process-wide model must set processWideModel before this runs, for
// instance in its constructor, because the choice is made once here and TearDown reads the same
// flag.
void TreeShowTest::SetUp()
{
    ShowDatabaseTest::SetUp();
    Icons::registerResources();
    QDir::setSearchPaths(QStringLiteral("tessella"), Tessella::themeSearchPaths(Tessella::Theme::Dark));
    installTypes();
    {
        // The inner scope closes this context before the model is created. The directory must
        // exist early because setDirectoryNumber modifies it and never creates it.
        Archive::ChangeContext context;
        Archive::addObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId,
                           Archive::ObjectPtr(std::make_unique<ShowObjects::FixtureDirectory>()));
        context.commit();
    }
    if (processWideModel) {
        Platform::initDeviceType(Platform::R6_UD);
        NodeTreeModel::createInstance();
        model = NodeTreeModel::instance();
        model->setNetwork(showNetwork());
    } else {
        ownedModel = makeModel();
        model = ownedModel.get();
    }
    // In Fatal mode the first broken model rule, such as a wrong row count or parent, aborts the
    // test run instead of only logging.
    tester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    KELSelectionManager::createInstance(model, model);
    connectTransponders(*model);
}

// Transponders go first so that no signal arrives at a model being taken down, then the selection
// manager and tester that were given the model, and only then the model. With the process-wide
// model, ownedModel is empty and its reset does nothing.
void TreeShowTest::TearDown()
{
    transponders.clear();
    KELSelectionManager::destroyInstance();
    tester.reset();
    ownedModel.reset();
    if (processWideModel)
        NodeTreeModel::destroyInstance();
    model = nullptr;
    ShowDatabaseTest::TearDown();
}

// The caller owns the result. It is not joined to any transponder yet, so it needs
// connectTransponders to follow later commits.
std::unique_ptr<NodeTreeModel> TreeShowTest::makeModel(int ports) const
{
    auto result = std::make_unique<NodeTreeModel>(ports);
    result->setNetwork(showNetwork());
    return result;
}

NodeTreeModel::Network TreeShowTest::showNetwork() const
{
    NodeTreeModel::Network network;
    // Captures nothing, so it stays valid apart from this test object. It scans the node array on
    // each call, which lets it find devices added after the model was set up; an address with no
    // node gives -1.
    network.nodeObjectId = [](NodeAddress address) {
        Archive::ArrayIterator<ShowObjects::Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
        while (nodes.next()) {
            if (nodes.current()->address == address.value())
                return int(nodes.current()->objectId());
        }
        return -1;
    };
    return network;
}

// Can be called again for a second model, which then gets its own set of transponders. They all
// live until TearDown, yet a second model may be destroyed sooner, since Qt drops the connections
// of a destroyed receiver.
void TreeShowTest::connectTransponders(NodeTreeModel &target)
{
    for (uint32_t array : {ShowObjects::FIXTURE_ARRAY_ID, ShowObjects::GROUP_ARRAY_ID, ShowObjects::NODE_ARRAY_ID,
                           ShowObjects::COLOUR_CONTROL_ARRAY_ID, ShowObjects::MOTION_CONTROL_ARRAY_ID,
                           ShowObjects::ONLINE_FIXTURE_ARRAY_ID}) {
        auto transponder = std::make_unique<Archive::ArrayTransponder>(array);
        QObject::connect(transponder.get(), &Archive::ArrayTransponder::arrayChanged, &target,
                         &NodeTreeModel::onArrayChanged);
        // Moving the unique_ptr leaves the object at its address, so the connection made above
        // still holds.
        transponders.push_back(std::move(transponder));
    }
    auto directory = std::make_unique<Archive::DirectoryTransponder<ShowObjects::FixtureDirectory>>(
        uint32_t(ShowObjects::FixtureDirectoryId));
    QObject::connect(directory.get(), &Archive::DirectoryTransponderBase::directoryChanged, &target,
                     &NodeTreeModel::onDirectoryChanged);
    transponders.push_back(std::move(directory));
}

// Keeps map (number to fixture) and reverseMap (fixture to number) as mirrors of each other.
// Moving fixture 7 from 3 to 5 erases 3 and 7 first, then writes 5 to 7 and 7 to 5. A negative
// number only takes the fixture out.
void TreeShowTest::setDirectoryNumber(uint32_t fixtureId, double number)
{
    auto directory = Archive::objectCast<ShowObjects::FixtureDirectory>(
        Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::FixtureDirectoryId));
    const auto old = directory->reverseMap.find(int32_t(fixtureId));
    if (old != directory->reverseMap.end()) {
        // The old number is read through the iterator, so this must come before the erase that
        // invalidates it.
        directory->map.erase(old->second);
        directory->reverseMap.erase(old);
    }
    if (number >= 0) {
        directory->map[number] = int32_t(fixtureId);
        directory->reverseMap[int32_t(fixtureId)] = number;
    }
}

// Fixture, group membership and directory number go into one commit, so the model is not shown a
// half-made fixture. The type must be in the library, as the template is dereferenced straight
// away.
uint32_t TreeShowTest::addFixture(const FixtureTypeKey &type, double number, uint32_t group, int32_t id)
{
    const FixtureTemplate *t = FixtureLibrary::instance().findTemplate(type);
    Archive::ChangeContext context;
    auto fixture = std::make_unique<ShowObjects::Fixture>(*t, QVector<QSize>(), QUuid::createUuid());
    fixture->groupId = group;
    const uint32_t added = Archive::addObject(ShowObjects::FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
    // Membership is stored on both sides, in the fixture's groupId and in the group's list. The
    // group's side has to wait for the id that addObject returns.
    if (group != ShowObjects::NO_OBJECT_ID) {
        auto g = Archive::objectCast<ShowObjects::Group>(Archive::modifyObject(ShowObjects::GROUP_ARRAY_ID, group));
        g->addFixture(added);
    }
    setDirectoryNumber(added, number);
    context.commit();
    return added;
}

// Works in the opposite order to addFixture: the group is added first, because its id is needed
// for the members' groupId. The members must already exist.
uint32_t TreeShowTest::addGroup(std::initializer_list<uint32_t> members, const QString &name)
{
    Archive::ChangeContext context;
    auto group = std::make_unique<ShowObjects::Group>();
    group->name = name;
    for (uint32_t member : members)
        group->addFixture(member);
    const uint32_t id = Archive::addObject(ShowObjects::GROUP_ARRAY_ID, -1, Archive::ObjectPtr(std::move(group)));
    for (uint32_t member : members) {
        auto fixture =
            Archive::objectCast<ShowObjects::Fixture>(Archive::modifyObject(ShowObjects::FIXTURE_ARRAY_ID, member));
        fixture->groupId = id;
    }
    context.commit();
    return id;
}

void TreeShowTest::putDevice(const DeviceSpec &spec)
{
    // Shared by the update and the create path, so a device put twice ends up with exactly the
    // values of the last spec.
    const auto fill = [&spec](ShowObjects::Node &node) {
        node.typeKey = spec.type;
        node.address = spec.address;
        node.adapterOrdinal = spec.output;
        node.bridgeAddress = spec.upstream;
        node.statusFlags = spec.flags;
        node.temperature = uint8_t(spec.temperature);
        node.overTemperatureThreshold = 60;
        // Cleared first, so a number from an earlier spec does not survive an update with number
        // -1.
        node.currentFeatureValues.clear();
        // Two bytes, high byte first: 258 is stored as 01 02.
        if (spec.number >= 0)
            node.currentFeatureValues[0] = QByteArray(1, char(spec.number >> 8)) + QByteArray(1, char(spec.number & 0xFF));
        node.currentFeatureValues[1] = spec.serial.toUtf8();
        node.moduleSizes = {QSize(0, 0)};
        if (spec.type == kStripKey) {
            node.widthFeatureIds = {10};
            node.heightFeatureIds = {11};
            // The length is passed because the data starts with a zero byte, at which a plain C
            // string would end. The bytes read 24 and 3, high byte first, and must agree with the
            // module size below.
            node.currentFeatureValues[10] = QByteArray("\x00\x18", 2);
            node.currentFeatureValues[11] = QByteArray("\x00\x03", 2);
            node.moduleSizes = {QSize(24, 3)};
        }
    };
    if (Archive::getContextObject(ShowObjects::NODE_ARRAY_ID, spec.id)) {
        fill(*Archive::objectCast<ShowObjects::Node>(Archive::modifyObject(ShowObjects::NODE_ARRAY_ID, spec.id)));
        return;
    }
    auto node = std::make_unique<ShowObjects::Node>();
    fill(*node);
    Archive::addObject(ShowObjects::NODE_ARRAY_ID, spec.id, Archive::ObjectPtr(std::move(node)));
}

// Commits a single device. To change several devices in one commit, open a context and call
// putDevice for each.
void TreeShowTest::addDevice(const DeviceSpec &spec)
{
    Archive::ChangeContext context;
    putDevice(spec);
    context.commit();
}

// The online fixture is stored under the fixture's own id, so removeObject with the online array
// and that same id undoes the link.
void TreeShowTest::link(uint32_t fixtureId, uint32_t nodeId)
{
    Archive::ChangeContext context;
    auto online = std::make_unique<ShowObjects::OnlineFixture>();
    online->nodeId = nodeId;
    Archive::addObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, fixtureId, Archive::ObjectPtr(std::move(online)));
    context.commit();
}

// Array and id together name the target, so the same helper serves a fixture or a group. The
// archive's returned id is passed on for later removal.
uint32_t TreeShowTest::addColourControl(uint32_t array, uint32_t target, int32_t protocol)
{
    Archive::ChangeContext context;
    auto control = std::make_unique<ShowObjects::ColourControl>();
    control->controlledArray = array;
    control->controlledObject = target;
    control->inputProtocol = protocol;
    const uint32_t id =
        Archive::addObject(ShowObjects::COLOUR_CONTROL_ARRAY_ID, -1, Archive::ObjectPtr(std::move(control)));
    context.commit();
    return id;
}

uint32_t TreeShowTest::addMotionControl(uint32_t array, uint32_t target, int32_t protocol)
{
    Archive::ChangeContext context;
    auto control = std::make_unique<ShowObjects::MotionControl>();
    control->controlledArray = array;
    control->controlledObject = target;
    control->inputProtocol = protocol;
    const uint32_t id =
        Archive::addObject(ShowObjects::MOTION_CONTROL_ARRAY_ID, -1, Archive::ObjectPtr(std::move(control)));
    context.commit();
    return id;
}

void TreeShowTest::removeObject(uint32_t array, uint32_t id)
{
    Archive::ChangeContext context;
    Archive::removeObject(array, Archive::getContextObject(array, id));
    context.commit();
}

// Lists direct children only, in row order. A null item gives an empty list through the loop
// condition.
QStringList TreeShowTest::childNames(const NodeTreeItem *item) const
{
    QStringList names;
    for (int row = 0; item && row < item->childCount(); ++row)
        names << item->child(row)->name();
    return names;
}

} // namespace NodeTreeTest
