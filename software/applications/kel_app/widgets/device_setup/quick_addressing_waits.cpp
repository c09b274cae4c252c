// Quick Addressing's waits: the devices it renumbers confirm their numbers (or leave) while the
// operator's input is held, and those that had not confirmed when a wait ended are followed.
#include "quick_addressing_tool.h"

#include "quick_addressing_objects.h"
#include "operator_input_hold.h"

#include "pylon_core/archive/archive_transponders.h"
#include "pylon_core/log/log.h"
#include "pylon_core/progress/device_wait.h"
#include "pylon_core/progress/device_work.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

using namespace QuickAddressingObjects;

bool QuickAddressingTool::unaddressDevices()
{
    const auto directory = fixtureDirectory();
    if (!directory)
        return true;
    // Each device a number of its own that no fixture and no other controller's device carries.
    const HeldNumbers held = numbersHeldElsewhere(*m_network);
    uint16_t next = lowestFreeNumber(*directory, 1, held);
    m_nodeWaitSet = Pylon::bitvector(kNodeWaitBits);
    for (const auto& link : objectsOf<ShowObjects::OnlineFixture>(ShowObjects::ONLINE_FIXTURE_ARRAY_ID)) {
        if (m_scope == QuickAddressSelectedFixtures && !contains(m_scopeSelection, link->objectId()))
            continue;
        if (m_scope == QuickAddressSelectedDevices && !contains(m_scopeSelection, link->nodeId))
            continue;
        const auto node = nodeObject(int(link->nodeId));
        if (!node)
            continue;
        m_network->renumberNode(NodeAddress(node->address), next);
        m_nodeWaitSet.set(uint64_t(node->objectId()));
        m_unaddressed.insert(node->address);
        next = lowestFreeNumber(*directory, double(next) + 1, held);
    }
    const QPointer<QuickAddressingTool> alive(this);
    const bool waited = waitForAcknowledgements();
    if (!alive)
        return false;
    m_network->refreshAssociations();
    return waited;
}

bool QuickAddressingTool::pruneWaitSet()
{
    for (uint64_t id : Pylon::bitvector(m_nodeWaitSet)) {
        const auto node = nodeObject(int(id));
        if (!node || !node->pendingFeatureValues.count(0))
            m_nodeWaitSet.clear(id);
    }
    return m_nodeWaitSet.count() == 0;
}

bool QuickAddressingTool::waitForAcknowledgements()
{
    m_stoppedDuringWait = false;
    if (pruneWaitSet())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, &QuickAddressingTool::endWait);
    Archive::ArrayTransponder nodes(ShowObjects::NODE_ARRAY_ID);
    connect(&nodes, &Archive::ArrayTransponder::arrayChanged, this, [this] {
        if (pruneWaitSet())
            endWait();
    });
    // The show must not change under the run while the devices take their numbers: what the
    // operator does meanwhile is dropped, and the status line says why.
    m_inputHold = std::make_unique<OperatorInputHold>();
    connect(m_inputHold.get(), &OperatorInputHold::closeAsked, this, &QuickAddressingTool::windowCloseAsked);
    m_waitLoop = &loop;
    m_waitEnding = false;
    emit waitingChanged(true);
    deadline.start(m_acknowledgeWaitMs);
    // Timers and the network still run in the wait: the tool may be deleted meanwhile (the
    // program ended from outside closes the show).
    const QPointer<QuickAddressingTool> alive(this);
    bool ended = false;
    {
        // Asked to end, the program stops the run as Stop does and ends once the wait is over.
        const Pylon::DeviceWork run([this] { stop(); });
        // A wait on devices as any other: work a timer or a console starts is held until it is
        // over, and a notice opened meanwhile does not hold it.
        const Pylon::DeviceWait waiting;
        // -1: the program is ending and the loop did not wait; no device answered meanwhile.
        ended = loop.exec() == -1;
    }
    if (!alive)
        return false;
    if (ended)
        m_stoppedDuringWait = true;
    m_waitLoop = nullptr;
    releaseInput();
    if (!pruneWaitSet() && !m_stoppedDuringWait) {
        QStringList late;
        for (uint64_t id : m_nodeWaitSet)
            if (const auto node = nodeObject(int(id))) {
                late << deviceText(*node);
                m_unconfirmed.insert(id);
            }
        Pylon::logPrint(Pylon::LogNetworkWarning, "Quick addressing: %u devices did not acknowledge their number: %s",
                        unsigned(m_nodeWaitSet.count()), qPrintable(late.join(QStringLiteral("; "))));
        // Those of an earlier wait that have not confirmed yet are named with them.
        emit notAcknowledged(unconfirmedNames());
    }
    return !m_stoppedDuringWait;
}

void QuickAddressingTool::followUnconfirmed()
{
    bool changed = false;
    for (auto it = m_unconfirmed.begin(); it != m_unconfirmed.end();) {
        const auto node = nodeObject(int(*it));
        if (node && node->pendingFeatureValues.count(0)) {
            ++it;
            continue;
        }
        it = m_unconfirmed.erase(it);
        changed = true;
    }
    if (changed)
        emit notAcknowledged(unconfirmedNames());
}

QStringList QuickAddressingTool::unconfirmedNames() const
{
    QStringList names;
    for (uint64_t id : m_unconfirmed)
        if (const auto node = nodeObject(int(id)))
            names << deviceText(*node);
    return names;
}

void QuickAddressingTool::endWait()
{
    if (!m_waitLoop)
        return;
    m_waitEnding = true;
    m_waitLoop->quit();
    // The input is taken again once the wait returned; a box opened inside the wait, which
    // holds its loop until answered, gets it from the next round of events.
    QTimer::singleShot(0, this, &QuickAddressingTool::releaseInput);
}

void QuickAddressingTool::releaseInput()
{
    // A release left from an earlier wait leaves a later one holding.
    if (!m_inputHold || (m_waitLoop && !m_waitEnding))
        return;
    m_inputHold.reset();
    emit waitingChanged(false);
}
