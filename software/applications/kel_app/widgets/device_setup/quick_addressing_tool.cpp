/*
 * Runs quick addressing: one device at a time is lit, the operator picks a fixture for it, and the
 * device is given that fixture's number. start() settles scope, types and outputs and fills the
 * queue; nextDevice() settles the device that was lit and lights the next; assignFixtureNumber()
 * sends the number, waits for the devices and moves on. Changes to the show's fixtures and nodes
 * edit the same lists while the run goes on, and stop() clears them. Questions and waits run
 * nested event loops, so the run can be stopped, or the tool deleted, in the middle of a method.
 */
#include "quick_addressing_tool.h"

#include "quick_addressing_objects.h"

#include "kel_app/appengine/device_setup/device_test_patterns.h"
#include "kel_app/archive_commands/operations/fixture_directory_ops.h"
#include "kel_selection_manager.h"
#include "operator_input_hold.h"
#include "output_selection_widget.h"
#include "unconfig_confirm_message_box.h"

#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/log/log.h"
#include "pylon_core/progress/device_work.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using ShowObjects::Fixture;
using ShowObjects::Node;
using namespace QuickAddressingObjects;

namespace {

// Another controller holds it: no number of this run can reach it.
bool heldElsewhere(const Node& node)
{
    return (node.statusFlags & Node::Flag_JOINED_ELSEWHERE) != 0;
}

bool isFixtureLinked(uint64_t fixtureId)
{
    return Archive::getArray(ShowObjects::ONLINE_FIXTURE_ARRAY_ID)
        && Archive::getObject(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, int64_t(fixtureId));
}

// A device reporting no size for a module (or fewer modules than the fixture has layers)
// leaves that module unchecked.
bool layerSizesMatch(const Fixture& fixture, const Node& node, const FixtureLibrary* library)
{
    // For a fixture with flexiFix pixels the reported width has to equal the number of pixels,
    // also where nothing is reported: 0 against 50 is no match. Other fixtures are compared side
    // by side with their own pixelSize, and a layer without an entry there is passed over.
    const int layers = fixture.layerCount(library);
    for (int i = 0; i < layers; ++i) {
        const QSize reported = i < node.moduleSizes.size() ? node.moduleSizes.at(i) : QSize(0, 0);
        if (!fixture.flexiFixInfo.pixels.isEmpty()) {
            if (reported.width() != fixture.flexiFixInfo.pixels.size())
                return false;
            continue;
        }
        if (i >= fixture.pixelSize.size())
            continue;
        const QSize own = fixture.pixelSize.at(i);
        // Width and height are judged apart, and a reported 0 fits anything: 128 x 0 matches a
        // layer of 128 x 64, while 64 x 0 does not.
        if (reported.width() != 0 && reported.width() != own.width())
            return false;
        if (reported.height() != 0 && reported.height() != own.height())
            return false;
    }
    return true;
}

} // namespace

QuickAddressingTool::QuickAddressingTool(QObject* parent, DeviceTestPatterns* testPatterns,
                                         std::unique_ptr<QuickAddressingNetwork> network,
                                         const FixtureLibrary* library)
    : QObject(parent), m_testPatterns(testPatterns), m_network(std::move(network)),
      m_library(library ? library : &FixtureLibrary::instance()), m_nodeWaitSet(kNodeWaitBits)
{
    // Qt needs the type registered by name before a signal can carry the map through a queued
    // connection.
    qRegisterMetaType<PendingFixtures>("PendingFixtures");
}

QuickAddressingTool::~QuickAddressingTool()
{
    // No word of the wait's end: the window that shows it may be going too.
    if (m_waitLoop)
        m_waitLoop->quit();
    m_inputHold.reset();
    // The signals stop() emits still reach their slots from here, as the QObject base is destroyed
    // only after this body.
    stop();
}

QWidget* QuickAddressingTool::dialogParent() const { return qobject_cast<QWidget*>(parent()); }

bool QuickAddressingTool::isDeviceLinked(int nodeId) const { return m_network->fixtureForNode(nodeId) != -1; }

// A fixture whose link leads to a device in m_unaddressed counts as free, so it can be given out
// again although the link still stands. A link whose Node cannot be found leaves the fixture
// taken.
bool QuickAddressingTool::isFixtureTaken(uint64_t fixtureId) const
{
    if (!isFixtureLinked(fixtureId))
        return false;
    const auto link = Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID,
                                                                     int64_t(fixtureId));
    const auto node = link ? nodeObject(int(link->nodeId)) : Archive::TypedObjectPtr<Node>();
    return !(node && m_unaddressed.count(node->address));
}

// Returns true once a device is lit. False covers a cancelled question, no chosen output, a stop
// during a question and an empty queue. Called while a run is going, it does not ask for the scope
// or the unaddressing again, but renews the fixtures, the outputs and the queue.
bool QuickAddressingTool::start()
{
    const bool fresh = !m_running;
    // The questions below run event loops: the tool may be stopped or deleted (the show closed)
    // while one is open, and then nothing more is done.
    const QPointer<QuickAddressingTool> alive(this);
    m_stopAsked = false;
    // The order of the two tests matters: m_stopAsked is a member and may be read only while the
    // tool still exists.
    const auto goesOn = [&alive, this] { return alive && !m_stopAsked; };
    if (fresh) {
        // chooseScope() gives false when the operator cancels; goesOn() is asked after it, because
        // the question's event loop may have ended the tool.
        if (!chooseScope() || !goesOn())
            return false;
        collectTypes();
        m_unaddressed.clear();
        m_leftDevices.clear();
    }
    rebuildPendingFixtures();
    const uint32_t mask = selectOutputs();
    if (mask == 0)
        return false;
    if (fresh) {
        // No device loses its number before the run knows it has devices to address: those
        // the unaddressing would free count, as they would be queued after it.
        if (queueFor(mask, true).isEmpty()) {
            // Reached before any question about unaddressing, so a run with nothing to do leaves
            // all numbers as they were.
            warnNoDevices();
            return false;
        }
        if (!confirmUnaddressExisting() || !goesOn())
            return false;
    }
    // The devices just unaddressed are queued whether or not they confirmed their new number yet.
    m_pendingDevices = m_unaddressed.empty() ? buildQueue(mask) : queueFor(mask, true);
    for (uint64_t device : m_pendingDevices)
        m_testPatterns->showPendingPattern(NodeAddress(device));
    // Sent before nextDevice(), so listeners have the whole set of waiting fixtures before
    // currentFixtureChanged() names the type of the first device.
    emit quickAddressStarted(m_pendingFixtures);
    if (nextDevice()) {
        // Set only once a device is lit. Until then a fresh start is not disturbed by
        // onFixturesChanged() and onNodesChanged(), which return early while it is false.
        m_running = true;
        return true;
    }
    warnNoDevices();
    return false;
}

void QuickAddressingTool::warnNoDevices() const
{
    Pylon::Prompt::warning(dialogParent(), tr("Quick Address"), tr("No unconfigured devices found on the network."));
}

// Sets m_scope, and m_scopeSelection where the scope is a selection. Selected devices come before
// selected fixtures or groups: with both selected, the question is about devices. With nothing
// selected the run covers everything and no question is put. False means the operator cancelled.
bool QuickAddressingTool::chooseScope()
{
    KELSelectionManager* selection = KELSelectionManager::instance();
    const auto anySelected = [selection](unsigned arrayId) {
        return selection && selection->isSelected(arrayId, SelectionManager::allIds);
    };
    if (anySelected(ShowObjects::NODE_ARRAY_ID)) {
        Pylon::MessagePrompt prompt;
        prompt.title = tr("Quick Address");
        prompt.text = tr("Do you want to address only the selected devices or all discovered devices?");
        prompt.buttons = QMessageBox::Cancel;
        prompt.escapeButton = QMessageBox::Cancel;
        prompt.customButtons = QStringList{tr("Selected Devices"), tr("All Discovered Devices")};
        const Pylon::PromptAnswer answer = Pylon::Prompt::ask(dialogParent(), prompt);
        if (answer.customButton < 0)
            return false;
        // The index follows the order of customButtons, which differs between the two questions:
        // here 0 is the selection, in the fixture question below it is 1.
        if (answer.customButton == 0) {
            m_scope = QuickAddressSelectedDevices;
            m_scopeSelection = selection->ids(ShowObjects::NODE_ARRAY_ID);
        } else {
            m_scope = QuickAddressAll;
        }
        return true;
    }
    if (anySelected(ShowObjects::FIXTURE_ARRAY_ID) || anySelected(ShowObjects::GROUP_ARRAY_ID)) {
        Pylon::MessagePrompt prompt;
        prompt.title = tr("Quick Address");
        prompt.text = tr("Do you want to address only the selected fixtures or all fixtures on the workspace?");
        prompt.buttons = QMessageBox::Cancel;
        prompt.escapeButton = QMessageBox::Cancel;
        prompt.customButtons = QStringList{tr("All Fixtures"), tr("Selected Fixtures")};
        const Pylon::PromptAnswer answer = Pylon::Prompt::ask(dialogParent(), prompt);
        if (answer.customButton < 0)
            return false;
        if (answer.customButton == 1) {
            m_scope = QuickAddressSelectedFixtures;
            // With groups but no fixture selected, the selection manager is asked for the fixtures
            // instead. Either way m_scopeSelection holds fixture ids in this scope, and Node ids
            // in the scope of selected devices.
            m_scopeSelection = anySelected(ShowObjects::FIXTURE_ARRAY_ID) ? selection->ids(ShowObjects::FIXTURE_ARRAY_ID)
                                                                            : selection->selectedFixtures();
        } else {
            m_scope = QuickAddressAll;
        }
        return true;
    }
    m_scope = QuickAddressAll;
    return true;
}

// True lets start() go on, false ends it. Yes needs a second confirmation and a completed
// unaddressDevices(); No goes on and leaves the addressed devices alone; Cancel ends the run.
bool QuickAddressingTool::confirmUnaddressExisting()
{
    if (!hasAddressedDevicesInScope())
        return true;
    // Picked by m_scope, so the order has to follow the values of the scope constants. The macro
    // only marks the texts for translation; tr() looks them up when the question is put.
    static const char* const sentences[] = {
        QT_TRANSLATE_NOOP("QuickAddressingTool", "Some devices are already addressed and running."),
        QT_TRANSLATE_NOOP("QuickAddressingTool", "Some of the selected fixtures are already addressed and running."),
        QT_TRANSLATE_NOOP("QuickAddressingTool", "Some of the selected devices are already addressed and running."),
    };
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = tr("Quick Address");
    prompt.text = tr(sentences[std::clamp(m_scope, 0, 2)]) + QLatin1Char(' ')
        + tr("Would you like to unaddress these and start from scratch?");
    prompt.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    prompt.escapeButton = QMessageBox::Cancel;
    const QMessageBox::StandardButton button = Pylon::Prompt::ask(dialogParent(), prompt).button;
    if (button == QMessageBox::Yes) {
        // A function set in m_confirmUnaddress answers in place of the message box.
        const bool confirmed = m_confirmUnaddress
            ? m_confirmUnaddress(m_scope)
            : UnconfigConfirmMessageBox(m_scope, dialogParent()).exec() == QDialog::Accepted;
        // Cancel ends the run as Cancel on the question before does, without a box; a run
        // stopped while the devices lose their numbers does not start.
        return confirmed && unaddressDevices();
    }
    // After No, m_unaddressed is still empty, so start() fills the queue with buildQueue(), which
    // leaves linked devices out.
    return button == QMessageBox::No;
}

bool QuickAddressingTool::hasAddressedDevicesInScope() const
{
    switch (m_scope) {
    case QuickAddressAll:
        // For the whole show a single entry among the online fixtures is enough; the Node behind
        // it is not looked up.
        return Archive::getArray(ShowObjects::ONLINE_FIXTURE_ARRAY_ID)
            && Archive::objectCount(ShowObjects::ONLINE_FIXTURE_ARRAY_ID) != 0;
    case QuickAddressSelectedFixtures:
        for (uint64_t fixture : m_scopeSelection) {
            const auto link = Archive::getArray(ShowObjects::ONLINE_FIXTURE_ARRAY_ID)
                ? Archive::getObject<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID, int64_t(fixture))
                : Archive::TypedObjectPtr<ShowObjects::OnlineFixture>();
            // A link counts only if its Node is in the show: one with nodeId 0xFFFFFFFF, or to a
            // Node that is gone, leaves the fixture unaddressed.
            if (link && link->nodeId != 0xFFFFFFFF && nodeObject(int(link->nodeId)))
                return true;
        }
        return false;
    default:
        for (uint64_t node : m_scopeSelection) {
            if (isDeviceLinked(int(node)))
                return true;
        }
        return false;
    }
}

// The types decide both sides of the run: queueFor() takes devices by typeKey,
// rebuildPendingFixtures() takes fixtures by fixTypeKey. With devices selected the types come from
// those devices, otherwise from the fixtures in scope.
void QuickAddressingTool::collectTypes()
{
    m_addressTypes.clear();
    if (m_scope == QuickAddressSelectedDevices) {
        for (uint64_t id : m_scopeSelection) {
            if (const auto node = nodeObject(int(id)))
                m_addressTypes.insert(node->typeKey);
        }
        return;
    }
    for (const auto& fixture : objectsOf<Fixture>(ShowObjects::FIXTURE_ARRAY_ID)) {
        if (m_scope == QuickAddressAll || contains(m_scopeSelection, fixture->objectId()))
            m_addressTypes.insert(fixture->fixTypeKey);
    }
}

// Groups the fixtures in scope by type, as one set of object ids per type. Linked fixtures are put
// in as well; whether one is still free is asked later through isFixtureTaken(). A type without
// fixtures gets no entry, which nextDevice() relies on when it tests a device's type.
void QuickAddressingTool::rebuildPendingFixtures()
{
    m_pendingFixtures.clear();
    for (const auto& fixture : objectsOf<Fixture>(ShowObjects::FIXTURE_ARRAY_ID)) {
        if (!m_addressTypes.count(fixture->fixTypeKey))
            continue;
        if (m_scope == QuickAddressSelectedFixtures && !contains(m_scopeSelection, fixture->objectId()))
            continue;
        m_pendingFixtures[fixture->fixTypeKey].set(uint64_t(fixture->objectId()), true);
    }
}

// Gives a mask with one bit per output, where the bit is the output's position in the list and not
// its adapter index. With outputs 3, 5 and 7 and a choice of 5 and 7, bits 1 and 2 are set and the
// mask is 6. 0 means that nothing was chosen and ends start().
uint32_t QuickAddressingTool::selectOutputs()
{
    const QVector<int> outputs = m_network->outputInterfaces();
    // Nothing to choose between: bit 0 alone is set and no dialog is shown.
    if (outputs.size() < 2)
        return 1;
    const QVector<int> chosen = m_chooseOutputs ? m_chooseOutputs(outputs) : askOutputInterfaces(outputs);
    // A cancelled dialog gives an empty list too, so it ends with the same warning.
    if (chosen.isEmpty()) {
        Pylon::Prompt::warning(dialogParent(), tr("Quick Address"), tr("No output interface selected"));
        return 0;
    }
    uint32_t mask = 0;
    for (int adapter : chosen) {
        const int position = outputs.indexOf(adapter);
        // An adapter that is not among the outputs has position -1 and is left out. Shifting a
        // 32-bit value by 32 or more is undefined, hence the upper limit.
        if (position >= 0 && position < 32)
            mask |= 1u << position;
    }
    return mask;
}

QVector<int> QuickAddressingTool::askOutputInterfaces(const QVector<int>&) const
{
    // Lives on the stack and owns the widgets below, so the chosen ids have to be read before the
    // function returns.
    QDialog dialog(dialogParent(), Qt::Dialog | Qt::FramelessWindowHint);
    dialog.setWindowTitle(QStringLiteral("T6 Interface Selection"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Please select the T6 outputs to use when searching for fixtures"), &dialog));
    auto* outputs = new OutputSelectionWidget(0, &dialog);
    layout->addWidget(outputs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    QVector<int> chosen;
    if (dialog.exec() != QDialog::Accepted)
        return chosen;
    for (uint64_t id : outputs->selectedOutputIds())
        chosen.append(int(id));
    return chosen;
}

// Foretells whether unaddressing in the current scope would free a linked device, so that
// queueFor() can count it before it has lost its number. With fixtures selected, the fixture the
// device drives decides; with devices selected, the device's own id does.
bool QuickAddressingTool::wouldBeUnaddressed(int nodeId) const
{
    switch (m_scope) {
    case QuickAddressAll:
        return true;
    case QuickAddressSelectedFixtures: {
        const int32_t fixture = m_network->fixtureForNode(nodeId);
        return fixture >= 0 && contains(m_scopeSelection, uint64_t(fixture));
    }
    default:
        return contains(m_scopeSelection, uint64_t(nodeId));
    }
}

QList<uint64_t> QuickAddressingTool::buildQueue(uint32_t mask) const { return queueFor(mask, false); }

// Walks the device tree and gives the addresses to light, in the order the operator will meet
// them: by adapter, then depth first. With afterUnaddressing, linked devices that the unaddressing
// frees are taken in too. The result is empty when there is no tree or no array of Nodes.
QList<uint64_t> QuickAddressingTool::queueFor(uint32_t mask, bool afterUnaddressing) const
{
    QList<uint64_t> queue;
    const std::shared_ptr<TopologyNode> root = m_network->buildTopology();
    Archive::ArchiveArray* nodes = Archive::getArray(ShowObjects::NODE_ARRAY_ID);
    if (!root || !nodes)
        return queue;
    // The walk reads one Node per device: straight from the array, without a typed copy of
    // the handle.
    const auto deviceNode = [nodes](int nodeId) -> std::pair<Archive::ObjectPtr, const Node*> {
        Archive::ObjectPtr entry = nodeId < 0 ? Archive::ObjectPtr() : nodes->getEntry(nodeId);
        const Node* node = dynamic_cast<const Node*>(entry.get());
        return {std::move(entry), node};
    };

    // A unit sorts by the adapter of its first device, down the first children.
    const auto adapterOf = [&](const TopologyNode* node) {
        // Address 0 marks an entry of the tree that is no device itself, such as a unit. The first
        // children are followed down to one with an address; a branch without any sorts as adapter
        // 0.
        while (node && node->address == 0)
            node = node->children.empty() ? nullptr : node->children.front().get();
        if (!node)
            return 0;
        const Node* object = deviceNode(m_network->nodeObjectId(NodeAddress(node->address))).second;
        return object ? int(object->adapterOrdinal) : 0;
    };
    std::vector<std::pair<int, const TopologyNode*>> top;
    top.reserve(root->children.size());
    for (const auto& child : root->children) {
        if (child)
            top.emplace_back(adapterOf(child.get()), child.get());
    }
    // Stable, so units on one adapter keep the order of the tree: A, B, C and D on adapters 1, 0,
    // 1 and 0 become B, D, A, C.
    std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Devices come in long runs of one type: the type is looked up once per run.
    FixtureTypeKey lastType;
    bool lastTypeWanted = false;
    // Needed beside lastType, since the first device's key could equal a default-made one and
    // would then never be looked up.
    bool haveLastType = false;
    // Depth first, each node before its children, children in order.
    std::vector<const TopologyNode*> stack;
    // Pushed back to front, because the stack hands out the last one first.
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        stack.push_back(it->second);
    while (!stack.empty()) {
        const TopologyNode* node = stack.back();
        stack.pop_back();
        if (node->address != 0) {
            const int id = m_network->nodeObjectId(NodeAddress(node->address));
            const auto [handle, object] = deviceNode(id);
            if (object && !(haveLastType && object->typeKey == lastType)) {
                lastType = object->typeKey;
                lastTypeWanted = m_addressTypes.count(lastType) != 0;
                haveLastType = true;
            }
            // A device is queued if its type is wanted, no other controller holds it, its
            // adapter's bit is set, it lies in a device selection if there is one, and it has no
            // link or is about to lose it. The ordinal is taken modulo 32 to keep the shift in
            // range. With mask 6, adapters 1 and 2 pass and adapter 0 does not.
            if (object && lastTypeWanted && !heldElsewhere(*object) && (mask >> (uint32_t(object->adapterOrdinal) % 32) & 1u)
                && (m_scope != QuickAddressSelectedDevices || contains(m_scopeSelection, uint64_t(id)))
                && (!isDeviceLinked(id) || (afterUnaddressing && wouldBeUnaddressed(id))))
                queue.append(node->address);
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            if (*it)
                stack.push_back(it->get());
        }
    }
    return queue;
}

// First settles the device that was lit: gone, it is dropped; still without a fixture, it is
// skipped; linked, its pattern is cleared. Then it takes devices from the queue until one has a
// free fixture that fits, and lights it. True means a device is lit; false means that the run has
// ended or that a wait is going on.
bool QuickAddressingTool::nextDevice()
{
    // A click or Next while devices take their numbers is ignored.
    if (m_waitLoop)
        return false;
    if (m_currentDevice != 0) {
        const NodeAddress current(m_currentDevice);
        const int id = m_network->nodeObjectId(current);
        if (id == -1) {
            // gone: dropped
        } else if (!isDeviceLinked(id)) {
            // A skipped device goes to m_skippedDevices and not back into the queue. stop() needs
            // that list to clear its pattern.
            m_testPatterns->showPendingPattern(current);
            m_skippedDevices.append(m_currentDevice);
        } else {
            // Fixtures may have come or gone since the last step, so the sets are made anew before
            // the type is judged.
            rebuildPendingFixtures();
            const Pylon::bitvector& left = m_pendingFixtures[m_currentTypeKey];
            // No fixture of this type is in scope any more, so the devices of the type still
            // queued have nothing to be matched with and are moved to the skipped ones in one go.
            if (left.count() == 0) {
                for (auto it = m_pendingDevices.begin(); it != m_pendingDevices.end();) {
                    const auto node = nodeObject(m_network->nodeObjectId(NodeAddress(*it)));
                    if (node && node->typeKey == m_currentTypeKey) {
                        m_skippedDevices.append(*it);
                        // erase() invalidates the iterator and returns the next one, so only the
                        // other branch steps forward.
                        it = m_pendingDevices.erase(it);
                    } else {
                        ++it;
                    }
                }
                // Also takes away the empty entry that operator[] makes for a missing type. Left
                // in, it would keep m_pendingFixtures.empty() from ending the run.
                m_pendingFixtures.erase(m_currentTypeKey);
            }
            m_testPatterns->clearPattern(current);
        }
        m_currentDevice = 0;
    }

    for (;;) {
        if (m_pendingDevices.isEmpty() || m_pendingFixtures.empty()) {
            // Ended by devices that left, not by the operator's last click: no box says it.
            const bool left = m_devicesLeaving;
            // Taken back before the signal, so that a later end is not put down to these devices
            // again.
            m_devicesLeaving = false;
            if (left)
                emit endedAsDevicesLeft(m_leftDevices);
            else
                emit finished();
            return false;
        }
        m_currentDevice = m_pendingDevices.takeFirst();
        const auto node = nodeObject(m_network->nodeObjectId(NodeAddress(m_currentDevice)));
        // The queue may be older than the show: a device that has left, was taken by another
        // controller or has a type without fixtures is dropped without being listed as skipped.
        if (!node || heldElsewhere(*node) || !m_pendingFixtures.count(node->typeKey)) {
            m_currentDevice = 0;
            continue;
        }
        Archive::TypedObjectPtr<Fixture> candidate;
        // Looks only for proof that some fixture could take the device: in scope, free, of its
        // type and with fitting layers. Which fixture it becomes is the operator's choice, made
        // through assignFixtureNumber().
        for (const auto& fixture : objectsOf<Fixture>(ShowObjects::FIXTURE_ARRAY_ID)) {
            if (m_scope == QuickAddressSelectedFixtures && !contains(m_scopeSelection, fixture->objectId()))
                continue;
            if (isFixtureTaken(fixture->objectId()) || fixture->fixTypeKey != node->typeKey)
                continue;
            if (!layerSizesMatch(*fixture, *node, m_library))
                continue;
            candidate = fixture;
            break;
        }
        // m_currentDevice stays set for this call, which is how the first part of the method knows
        // the device to skip. Each call has taken one device off the queue, so the recursion comes
        // to an end.
        if (!candidate)
            return nextDevice(); // passes the device over: back to the outline, skipped
        m_currentTypeKey = candidate->fixTypeKey;
        // A device is lit again, so if the run ends after this, it is no longer the departure of
        // earlier devices that ended it.
        m_devicesLeaving = false;
        m_testPatterns->highlightDevice(NodeAddress(m_currentDevice));
        emit currentFixtureChanged(m_currentTypeKey, m_pendingFixtures[m_currentTypeKey]);
        return true;
    }
}

// Gives the lit device the number of the fixture the operator picked, after moving other devices
// off that number, then waits and goes on to the next device. True means that a device is lit,
// also when the number was refused and the same one stays lit. False is given during a wait,
// without a fixture directory, after a wait that failed and when the run has ended.
bool QuickAddressingTool::assignFixtureNumber(uint16_t number)
{
    if (m_waitLoop)
        return false;
    // No device is lit to take the number, so the call only tries to light one.
    if (m_currentDevice == 0)
        return nextDevice();
    const auto directory = fixtureDirectory();
    if (!directory)
        return false;

    // Another controller's devices number for its own show and cannot step aside: a number one
    // of them carries is given to no device here, for two would carry it. The click takes
    // nothing; the device stays lit for another fixture.
    const std::vector<Archive::TypedObjectPtr<Node>> devices = objectsOf<Node>(ShowObjects::NODE_ARRAY_ID);
    for (const auto& node : devices) {
        // One that flagged its number as changed may no longer carry it: not known, not refused.
        if (node->address != m_currentDevice && heldElsewhere(*node) && node->featureUInt16(true) == number
            && !m_network->numberUnknown(NodeAddress(node->address))) {
            emit renumberingRefused(
                tr("number %1 is carried by %2, which another controller holds and which cannot step aside.")
                    .arg(number)
                    .arg(deviceText(*node)));
            emit fixtureNumberRefused(number);
            return true;
        }
    }
    const HeldNumbers heldNumbers = numbersHeldElsewhere(*m_network);
    const NodeAddress current(m_currentDevice);
    // Its number is this run's own now.
    m_unaddressed.erase(m_currentDevice);
    // Starts empty at each click; the bits are the object ids of the devices whose answer this
    // click waits for.
    m_nodeWaitSet = Pylon::bitvector(kNodeWaitBits);
    // Devices already on the number step aside, each to a number of its own that no fixture and
    // no other controller's device carries.
    double nextFree = 1;
    // The directory knows the fixtures' numbers but not those handed out here, so nextFree moves
    // past each one given. With fixtures on 1, 2, 3 and 5 and two other devices on 5, the first
    // goes to 4; the search then starts at 5, which a fixture has, and the second goes to 6.
    for (const auto& node : devices) {
        if (node->featureUInt16(true) != number || node->address == m_currentDevice || heldElsewhere(*node))
            continue;
        m_nodeWaitSet.set(uint64_t(node->objectId()));
        const uint16_t moved = lowestFreeNumber(*directory, nextFree, heldNumbers);
        nextFree = double(moved) + 1;
        const QString refused = m_network->renumberNode(NodeAddress(node->address), moved);
        if (!refused.isEmpty())
            emit renumberingRefused(refused);
        // Forced, because the device may still be linked to the fixture it is being moved away
        // from. It joins the end of the queue and gets its turn later in the run.
        considerDevice(int(node->objectId()), true);
    }
    // Nothing that does not leave for the device is waited for: the fixture stays waiting, and
    // the device is passed over. The device is the operator's pick for the number's fixture.
    m_network->nameForFixture(current, number);
    const QString refused = m_network->renumberNode(current, number);
    const int currentId = m_network->nodeObjectId(current);
    if (!refused.isEmpty()) {
        emit renumberingRefused(refused);
        // Tells listeners which number did not go out, beside the text for the operator.
        emit fixtureNumberRefused(number);
    } else if (currentId >= 0)
        m_nodeWaitSet.set(uint64_t(currentId));
    // Runs an event loop, in which the run may be stopped. After a false nothing more of the run
    // is touched.
    if (!waitForAcknowledgements())
        return false;
    // Has to come before nextDevice(), which asks for the link of the current device. With the old
    // associations a device that has just taken its number could pass for one without a fixture
    // and be skipped.
    m_network->refreshAssociations();
    // The number did not leave, so there is no outcome to judge: with 0 nextDevice() goes straight
    // to the queue.
    if (!refused.isEmpty())
        m_currentDevice = 0;
    return nextDevice();
}

// Adds a device to the end of a run under way, if its type is wanted, it is not queued already and
// no other controller holds it. A linked device is turned away unless force is set. Later arrivals
// keep the order they came in, not that of the tree.
void QuickAddressingTool::considerDevice(int nodeId, bool force)
{
    // A run on selected devices keeps to them and takes in no newcomers.
    if (m_scope == QuickAddressSelectedDevices)
        return;
    const auto node = nodeObject(nodeId);
    if (!node || heldElsewhere(*node) || !m_addressTypes.count(node->typeKey) || m_pendingDevices.contains(node->address))
        return;
    if (!force && isDeviceLinked(nodeId))
        return;
    m_pendingDevices.append(node->address);
    m_testPatterns->showPendingNodePattern(nodeId);
}

// Keeps the waiting fixtures in step with the show during a run. An entry with only an old object
// was removed, one with only a new object was added; a fixture that merely changed has both and is
// passed over.
void QuickAddressingTool::onFixturesChanged(const Archive::ArrayChangeSignal& change)
{
    if (!m_running || !change.changes)
        return;
    for (const auto& [id, objectChange] : *change.changes) {
        if (objectChange.oldObject && !objectChange.newObject) {
            const auto fixture = Archive::objectCast<Fixture>(objectChange.oldObject);
            if (!fixture)
                continue;
            const auto entry = m_pendingFixtures.find(fixture->fixTypeKey);
            if (entry == m_pendingFixtures.end())
                continue;
            entry->second.clear(id);
            // A type without waiting fixtures must not stay in the map: nextDevice() ends the run
            // once the map is empty and drops devices whose type is missing from it.
            if (entry->second.count() == 0)
                m_pendingFixtures.erase(entry);
        } else if (!objectChange.oldObject && objectChange.newObject) {
            const auto fixture = Archive::objectCast<Fixture>(objectChange.newObject);
            // A run on selected fixtures was fixed when the operator chose it, so a fixture added
            // later does not join.
            if (!fixture || m_scope == QuickAddressSelectedFixtures)
                continue;
            if (m_scope == QuickAddressSelectedDevices && !m_addressTypes.count(fixture->fixTypeKey))
                continue;
            m_pendingFixtures[fixture->fixTypeKey].set(id, true);
        }
    }
}

// Offers new devices to the run and takes those that left out of its lists. If the lit device is
// among them, the run moves on after the whole change has been read.
void QuickAddressingTool::onNodesChanged(const Archive::ArrayChangeSignal& change)
{
    // Devices not confirmed are followed also once the run is over: the line naming them stays.
    if (!m_unconfirmed.empty())
        followUnconfirmed();
    if (!m_running || !change.changes)
        return;
    // All the devices that left are named before the run moves on: they may end it.
    bool currentLeft = false;
    // Compared at the end, so that devicesLeft() is sent only when this change added a name. The
    // list it carries also names those that left earlier in the run.
    const int leftBefore = int(m_leftDevices.size());
    for (const auto& [id, objectChange] : *change.changes) {
        if (!objectChange.oldObject && objectChange.newObject) {
            considerDevice(int(id), false);
        } else if (objectChange.oldObject && !objectChange.newObject) {
            // The Node is no longer in the array, so its address and name are read from the old
            // object in the change.
            const auto node = Archive::objectCast<Node>(objectChange.oldObject);
            if (!node)
                continue;
            // Asked before the lists are changed below, as afterwards the device would be found in
            // none of them.
            const bool inRun = node->address == m_currentDevice || m_pendingDevices.contains(node->address)
                || m_skippedDevices.contains(node->address);
            if (inRun) {
                m_leftDevices << deviceText(*node);
                // Nothing can be written to it now. Forgotten, it is given the show's picture
                // when it comes back, not the pattern of a run that has moved on or ended.
                m_testPatterns->forgetPattern(NodeAddress(node->address));
            }
            if (node->address == m_currentDevice) {
                m_currentDevice = 0;
                currentLeft = true;
            }
            m_pendingDevices.removeOne(node->address);
            m_skippedDevices.removeOne(node->address);
            m_unaddressed.erase(node->address);
        }
    }
    // Inside a wait the run moves on once the wait is over; their leaving still ends it then.
    if (currentLeft) {
        // Set before nextDevice(), which reads it to choose between endedAsDevicesLeft() and
        // finished() when nothing is left to light.
        m_devicesLeaving = true;
        nextDevice();
    }
    // A run that goes on without them names them; one they ended has said so.
    if (m_running && int(m_leftDevices.size()) > leftBefore)
        emit devicesLeft(m_leftDevices);
}

// Ends the run at whatever point it is, also from inside a question or a wait. The patterns are
// cleared while the lists still name the devices, and m_running is false by the time
// quickAddressStopped() goes out. m_leftDevices is kept until the next fresh start.
void QuickAddressingTool::stop()
{
    // start() reads this after each of its questions and gives up if it was set meanwhile.
    m_stopAsked = true;
    // Ending, the program sends nothing more: the devices this run took off their fixtures stay
    // at the numbers the unaddressing gave them, and the next start says so.
    if (Pylon::DeviceWork::stopAsked() && !m_unaddressed.empty()) {
        QStringList devices;
        for (uint64_t address : m_unaddressed) {
            const auto node = nodeObject(m_network->nodeObjectId(NodeAddress(address)));
            // A device that has no Node any more can still be named by its address.
            devices << (node ? deviceText(*node) : addressText(NodeAddress(address)));
        }
        Pylon::logPrint(Pylon::LogNetworkWarning, "Quick addressing: ended with %u devices at temporary numbers: %s",
                        unsigned(devices.size()), qPrintable(devices.join(QStringLiteral("; "))));
        emit endedAtTemporaryNumbers(devices);
    }
    if (m_waitLoop) {
        // Set before the wait is ended, so that the code resuming after it can tell a stop from an
        // ordinary end.
        m_stoppedDuringWait = true;
        endWait();
    }
    for (uint64_t device : m_pendingDevices)
        m_testPatterns->clearPattern(NodeAddress(device));
    if (m_currentDevice != 0)
        m_testPatterns->clearPattern(NodeAddress(m_currentDevice));
    // Skipped devices still show the pending pattern nextDevice() gave them.
    for (uint64_t device : m_skippedDevices)
        m_testPatterns->clearPattern(NodeAddress(device));
    emit quickAddressReset();
    m_currentTypeKey = FixtureTypeKey();
    m_pendingDevices.clear();
    m_currentDevice = 0;
    m_skippedDevices.clear();
    m_pendingFixtures.clear();
    m_addressTypes.clear();
    m_unaddressed.clear();
    m_devicesLeaving = false;
    m_running = false;
    emit quickAddressStopped();
}

// Empties the lists of the run but, unlike stop(), leaves m_running, m_unaddressed and the
// patterns on the devices as they are and does not send quickAddressStopped().
void QuickAddressingTool::reset()
{
    emit quickAddressReset();
    m_currentTypeKey = FixtureTypeKey();
    m_pendingDevices.clear();
    m_currentDevice = 0;
    m_skippedDevices.clear();
    m_pendingFixtures.clear();
    m_addressTypes.clear();
}

void QuickAddressingTool::restart()
{
    reset();
    if (!start()) {
        // Comes before finished(), so that its listeners find the patterns cleared and the run no
        // longer marked as running.
        stop();
        emit finished();
    }
}
