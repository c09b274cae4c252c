#pragma once
// Patches discovered devices to the show's fixtures one device at a time: the device being
// addressed lights in the highlight colour, the others still waiting show the outline, and
// the operator clicks the fixture the lit panel belongs to; the device takes that fixture's
// number. GUI thread only.

#include "quick_addressing_network.h"

#include "pylon_core/archive/change_signals.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/fixture_library/fixture_type_key.h"

#include <QList>
#include <QStringList>
#include <QObject>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <set>

class DeviceTestPatterns;
class FixtureLibrary;
class OperatorInputHold;
class QEventLoop;
class QWidget;

enum QuickAddressingScope : int { QuickAddressAll = 0, QuickAddressSelectedFixtures = 1, QuickAddressSelectedDevices = 2 };

using PendingFixtures = std::map<FixtureTypeKey, Pylon::bitvector>;
Q_DECLARE_METATYPE(PendingFixtures)

class QuickAddressingTool : public QObject
{
    Q_OBJECT

public:
    // Two poll rounds of the device network.
    static constexpr int kAcknowledgeWaitMs = 10000;

    QuickAddressingTool(QObject* parent, DeviceTestPatterns* testPatterns,
                        std::unique_ptr<QuickAddressingNetwork> network, const FixtureLibrary* library = nullptr);
    ~QuickAddressingTool() override;

    bool start();
    void stop();
    bool nextDevice();
    bool assignFixtureNumber(uint16_t number);
    void onFixturesChanged(const Archive::ArrayChangeSignal& change);
    void onNodesChanged(const Archive::ArrayChangeSignal& change);
    void reset();
    void restart();

    bool isRunning() const { return m_running; }
    // The run as tests read it: the wait, the device lit, the queue and the devices passed over.
    bool isWaiting() const { return m_waitLoop != nullptr; }
    NodeAddress currentDevice() const { return NodeAddress(m_currentDevice); }
    const QList<uint64_t>& pendingDevices() const { return m_pendingDevices; }
    const QList<uint64_t>& skippedDevices() const { return m_skippedDevices; }
    int scope() const { return m_scope; }

    // Tests shorten the wait for acknowledgements and answer the two dialogs of their own.
    void setAcknowledgeWaitMs(int ms) { m_acknowledgeWaitMs = ms; }
    void setUnaddressConfirmation(std::function<bool(int scope)> confirm) { m_confirmUnaddress = std::move(confirm); }
    void setOutputChooser(std::function<QVector<int>(const QVector<int>& outputs)> choose)
    {
        m_chooseOutputs = std::move(choose);
    }

    // Whether a device drives the fixture other than one this run unaddressed.
    bool isFixtureTaken(uint64_t fixtureId) const;

    // The queue a run would visit on these outputs (bit k: k-th output), front first.
    QList<uint64_t> buildQueue(uint32_t mask) const;

signals:
    void quickAddressStarted(const PendingFixtures& pendingFixtures);
    void quickAddressReset();
    void quickAddressStopped();
    void currentFixtureChanged(const FixtureTypeKey& typeKey, const Pylon::bitvector& pendingFixtures);
    void finished();
    // Devices are taking their numbers: the operator's input is held off until they did.
    void waitingChanged(bool waiting);
    // The devices of the run that have not confirmed their new number since a wait ran out
    // (the run went on with them), each time they change; none once they confirmed or left.
    void notAcknowledged(const QStringList& devices);
    // Devices of the run left the network and the run goes on without them: all that left so far.
    void devicesLeft(const QStringList& devices);
    // The run ended because the devices it was addressing left the network (named).
    void endedAsDevicesLeft(const QStringList& devices);
    // The program is ending while devices this run unaddressed have no number of the run yet:
    // they keep their temporary numbers (named), for the next start to say.
    void endedAtTemporaryNumbers(const QStringList& devices);
    // The number the operator gave did not leave for the device: what kept it, per device.
    void renumberingRefused(const QString& why);
    // The operator's click for the fixture of `number` gave the number to no device: that
    // fixture is still to address. Said before the click's handling returns.
    void fixtureNumberRefused(int number);
    // The window system asked to close `window` (a QWindow) while the devices took their
    // numbers; the wait did not deliver it.
    void windowCloseAsked(QObject* window);

private:
    QWidget* dialogParent() const;
    bool chooseScope();
    bool confirmUnaddressExisting();
    void warnNoDevices() const;
    // The queue, or the queue as it would be once the devices in scope were unaddressed.
    QList<uint64_t> queueFor(uint32_t mask, bool afterUnaddressing) const;
    // Whether unaddressing in this scope takes the device off its fixture.
    bool wouldBeUnaddressed(int nodeId) const;
    bool hasAddressedDevicesInScope() const;
    void collectTypes();
    void rebuildPendingFixtures();
    uint32_t selectOutputs();
    QVector<int> askOutputInterfaces(const QVector<int>& outputs) const;
    void considerDevice(int nodeId, bool force);
    // False when the run was stopped (or the tool deleted) while the devices took their numbers.
    bool unaddressDevices();
    // Waits, handling events but no operator input, until every device of the wait set
    // acknowledged its number, left, or the wait ran out; false when the run was stopped
    // meanwhile.
    bool waitForAcknowledgements();
    // The wait is over: its loop quits, and the operator's input is taken again even while a
    // box opened inside the wait still holds the loop.
    void endWait();
    void releaseInput();
    bool pruneWaitSet();
    // Drops the devices that confirmed or left from those not confirmed; says it if any went.
    void followUnconfirmed();
    QStringList unconfirmedNames() const;
    bool isDeviceLinked(int nodeId) const;

    bool m_running = false;
    std::set<FixtureTypeKey> m_addressTypes;
    uint64_t m_currentDevice = 0;
    QList<uint64_t> m_pendingDevices;
    QList<uint64_t> m_skippedDevices;
    PendingFixtures m_pendingFixtures;
    FixtureTypeKey m_currentTypeKey;
    int m_scope = QuickAddressAll;
    Pylon::bitvector m_scopeSelection;
    DeviceTestPatterns* m_testPatterns;
    std::unique_ptr<QuickAddressingNetwork> m_network;
    const FixtureLibrary* m_library;
    Pylon::bitvector m_nodeWaitSet;
    // Devices whose wait ran out before they confirmed their number, by object id, until they do.
    std::set<uint64_t> m_unconfirmed;
    // The devices this run took off their fixtures and has not given a number yet: until they
    // confirm, their old links still show, and neither they nor those fixtures are taken.
    std::set<uint64_t> m_unaddressed;
    // Devices of the run that left the network, and whether their leaving moves the run on.
    QStringList m_leftDevices;
    bool m_devicesLeaving = false;
    QEventLoop* m_waitLoop = nullptr;
    std::unique_ptr<OperatorInputHold> m_inputHold;
    bool m_waitEnding = false;
    bool m_stoppedDuringWait = false;
    // Stop was asked since the last start began (a question of the start may be open).
    bool m_stopAsked = false;
    int m_acknowledgeWaitMs = kAcknowledgeWaitMs;
    std::function<bool(int scope)> m_confirmUnaddress;
    std::function<QVector<int>(const QVector<int>&)> m_chooseOutputs;
};
