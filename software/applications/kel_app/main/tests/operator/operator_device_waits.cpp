/*
 * Gives test cases ways to wait on device traffic and to set up what such waits need: a known
 * firmware in the library and a steady stream of ArtDmx. The waits combine two views, the
 * emulator's log of received polls and the program's own record of each device, so a case can tell
 * that a poll was answered and not just sent. The firmware helper works through the program's
 * dialogs. The console sends from a thread of its own, which shares only atomics and fixed
 * settings with the test thread, so its values and colours must be set before it starts.
 */
#include "operator_device_waits.h"

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/dialogs/device_and_firmware_library_dialog.h"
#include "fixture_features/firmware/firmware_library.h"
#include "fixture_features/widgets/fixture_firmware_delegate.h"
#include "network/network_namespaces.h"
#include "network_comms/controller/node_controller.h"
#include "pylon_core/version/software_version.h"

#include "../../../../../components/fixture_features/tests/bundle_files.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace Operator {

// Consumes one matching log line per round, moving `from` past it so that no poll is counted
// twice.
bool polledSince(EmulatedDevices &devices, const QString &adapterMac, int from, int rounds)
{
    const QRegularExpression poll(QStringLiteral("^rx Poll .* src=%1 ").arg(QRegularExpression::escape(adapterMac)));
    // A round of polls is 5 s, whatever the number of adapters.
    QElapsedTimer waited;
    waited.start();
    // One budget covers all rounds: for two rounds it is 10000 ms plus the hang deadline, and each
    // wait below gets only what is left of it.
    const qint64 deadline = rounds * 5000 + KelTest::kHangDeadlineMs;
    for (int seen = 0; seen < rounds; ++seen) {
        if (!devices.waitForLine(poll.pattern(), from, int(std::max<qint64>(0, deadline - waited.elapsed()))))
            return false;
        // waitForLine tells only that a match exists, so the log is scanned again for its
        // position.
        const QStringList &lines = devices.peer().lines();
        while (from < lines.size() && !poll.match(lines.at(from)).hasMatch())
            ++from;
        ++from; // past the poll just seen
    }
    return true;
}

NodeAddress deviceAddress(const char *unit, int device)
{
    MacAddress mac{};
    // Without its colons "02:00:00:00:0a:01" decodes to six bytes; shorter text leaves the
    // remaining bytes zero, and longer text is cut to the size of the address.
    const QByteArray bytes = QByteArray::fromHex(QByteArray(unit).replace(':', ""));
    std::copy(bytes.begin(), bytes.begin() + std::min<int>(bytes.size(), int(mac.size())), mac.begin());
    return NodeAddress(mac, uint8_t(device), uint8_t(device));
}

bool roundTakenSince(EmulatedDevices &devices, const QString &adapterMac, int from,
                     const std::vector<NodeAddress> &answering)
{
    if (!polledSince(devices, adapterMac, from, 1))
        return false;
    // Each round counts a miss against every device before its first poll goes; the device's
    // answer clears it. Seen after the poll, no misses left means the answers were taken.
    return waitFor([&answering] {
        for (const NodeAddress &address : answering) {
            // A device the program does not know yet counts as unanswered, so the wait goes on.
            const std::optional<DiscoveredNode> known = program().nodeController()->discoveredNode(address);
            if (!known || known->missCount != 0)
                return false;
        }
        return true;
    });
}

// The assertions leave only this function, so a caller that must not go on after a failure has to
// check for one itself.
void holdTileFirmware(const QTemporaryDir &folder)
{
    const FixtureTypeKey tile{1, 10, 1, 0};
    FirmwareLibrary *firmware = program().application()->firmwareLibrary();
    ASSERT_TRUE(firmware);
    // An earlier case of the process gave it already.
    if (Pylon::SoftwareVersion::toString(firmware->firmwareVersion(tile), true) == QLatin1String("1.2.0"))
        return;
    const QString bundle = folder.filePath(QStringLiteral("tile-1.2.0.t6fw"));
    BundleFiles::writeBundle(bundle, {{"bundle.xml", BundleFiles::bundleXml(BundleFiles::simpleBundleBody(1, 10, 1, "1.2.0"))},
                                      {"fw.srec", BundleFiles::srecFile(4096, QByteArray(1024, 'f'))}});
    // A fatal assertion in the helper returns from the helper alone; this wrapper ends the
    // function here too.
    ASSERT_NO_FATAL_FAILURE(throughTheLibraryDialog(bundle));
    // The Device & Firmware Library again: the tile's only version chosen in its list.
    {
        ModalScript script;
        script.when<DeviceAndFirmwareLibraryDialog>([](DeviceAndFirmwareLibraryDialog *dialog) {
            // With no editor, or more than one, nothing is chosen; the dialog still closes and the
            // version check at the end reports the failure.
            const QList<FixtureFirmwareEditor *> editors = dialog->findChildren<FixtureFirmwareEditor *>();
            if (editors.size() == 1) {
                editors.front()->setFocus();
                // A key on a closed list takes the item it moves to.
                QTest::keyClick(editors.front(), Qt::Key_Down);
            }
            dialog->accept();
        });
        ASSERT_TRUE(trigger(findAction(program().mainWindow(), QStringLiteral("Device & Firmware Library"))));
        ASSERT_TRUE(waitFor([&script] { return script.done(); }));
    }
    ASSERT_EQ(Pylon::SoftwareVersion::toString(firmware->firmwareVersion(tile), true), QStringLiteral("1.2.0"));
}

ChasingConsole::ChasingConsole(uint16_t portAddress, char mode, char first, char second, int changeMs)
    : ChasingConsole(portAddress, mode, std::vector<char>{first, second}, changeMs)
{
}

ChasingConsole::ChasingConsole(uint16_t portAddress, char mode, std::vector<char> values, int changeMs)
    : m_portAddress(portAddress), m_mode(mode), m_values(std::move(values)), m_changeMs(changeMs)
{
}

// The sender thread uses this object's members, and destroying a std::thread that is still
// joinable ends the process, so it is joined first.
ChasingConsole::~ChasingConsole()
{
    stop();
}

// The fourth channel stays zero.
QByteArray ChasingConsole::packet(char value, char colour) const
{
    QByteArray channels(4, '\0');
    channels[0] = m_mode;
    channels[1] = value;
    channels[2] = colour;
    return artDmxPacket(m_portAddress, channels);
}

// Returns only once the sender has reported its socket open or failed. Start an object once:
// stop() leaves the stop flag set, and a later sender would leave its loop at once.
bool ChasingConsole::start(QString *error)
{
    KelTest::NetworkNamespaces *net = program().network();
    if (!net) {
        *error = program().networkSkipReason();
        return false;
    }
    const QByteArray to = net->controllerIp().toLatin1();
    const QString peer = net->peerNamespace();
    // One packet per step of both channels' rounds.
    std::vector<QByteArray> packets;
    // The product of both lengths is a multiple of each, so the sequence repeats without a jump:
    // two values and three colours give six packets, pairing 0-0, 1-1, 0-2, 1-0, 0-1, 1-2. Neither
    // list may be empty, as the sender takes the step modulo the packet count.
    for (size_t step = 0; step < m_values.size() * m_colours.size(); ++step)
        packets.push_back(packet(m_values[step % m_values.size()], m_colours[step % m_colours.size()]));
    // Only this thread moves into the peer's namespace; the program's events go on meanwhile.
    m_sender = std::thread([this, to, peer, packets] {
        // A socket belongs to the network namespace it is created in, so the thread enters the
        // peer's namespace first.
        const int fd = KelTest::NetworkNamespaces::enterNamespace(peer) ? ::socket(AF_INET, SOCK_DGRAM, 0) : -1;
        if (fd < 0) {
            m_started.store(-1);
            return;
        }
        m_started.store(1);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6454);
        ::inet_pton(AF_INET, to.constData(), &address.sin_addr);
        const auto begun = std::chrono::steady_clock::now();
        int shown = 0;
        while (!m_stop.load()) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
            // The step follows elapsed time, not packets sent, so slow sends do not stretch the
            // schedule: at 250 ms with a change every 100 ms the step is 2.
            const int step = int(elapsed / m_changeMs);
            // A delay that skips steps, say from 2 to 5, counts as one change, because only one
            // new packet goes out.
            if (step != shown) {
                shown = step;
                m_changes.fetch_add(1);
            }
            const QByteArray &next = packets[size_t(step) % packets.size()];
            ::sendto(fd, next.constData(), size_t(next.size()), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
                     sizeof address);
            ::usleep(25000);
        }
        ::close(fd);
    });
    waitFor([this] { return m_started.load() != 0; }, 5000);
    // Covers a failed socket and a thread that has not reported in time; stop() joins it in both
    // cases.
    if (m_started.load() != 1) {
        stop();
        *error = QStringLiteral("no UDP socket in ") + peer;
        return false;
    }
    return true;
}

// Can be called repeatedly, as the destructor does after an explicit stop: once joined, the thread
// is no longer joinable.
void ChasingConsole::stop()
{
    m_stop.store(true);
    if (m_sender.joinable())
        m_sender.join();
}

} // namespace Operator
