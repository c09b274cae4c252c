// OLA, a sender nobody here wrote, drives both receivers over a veth pair between two
// network namespaces that the test creates and removes. tshark checks what we send.
// Traffic stays on the veth pair; every wait is bounded.
#include "edmx/artnet/artnet_device.h"
#include "edmx/artnet/artnet_receive_strategy.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "edmx/edmx_common/syslog_sender.h"
#include "edmx/sacn/sacn_builder.h"
#include "network/network_namespaces.h"
#include "edmx/sacn/sacn_receiver.h"
#include "test_support.h"
#include "support/hang_deadline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fstream>
#include <pwd.h>
#include <set>
#include <atomic>
#include <thread>
#include <unistd.h>

using namespace EdmxTest;

namespace {

// Feeds a real Art-Net and a real sACN receiver from olad, with the test thread inside one
// namespace and olad in the other. SetUpTestSuite builds the link, starts the receivers, then
// starts and patches olad, and the tests share the result through static members. The receivers
// take in data when pollDevices runs on the test thread, so waits go through pollUntil instead of
// plain sleeps. Recorded deliveries and subscriptions carry over from test to test, so a test that
// changes the subscriptions must put universes 2 and 5 back before it ends.
const uint32_t OlaAddress = ip(10, 201, 0, 2);
const uint32_t ReceiverAddress = ip(10, 201, 0, 1);

using KelTest::CommandResult;
using KelTest::NetworkNamespaces;
using KelTest::runCommand;

// The members are static because GoogleTest calls the suite's set-up and tear-down without a
// fixture object.
class OlaPeer : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    // SetUpTestSuite only records why it stopped, and this turns the text into a result for each
    // test. A missing tool or privilege skips the test; a step that should have worked fails it.
    void SetUp() override
    {
        if (!skipReason.isEmpty())
            GTEST_SKIP() << qPrintable(skipReason);
        ASSERT_TRUE(setupError.isEmpty()) << qPrintable(setupError);
    }

    // Runs an OLA tool next to olad, under the same unprivileged user, and hands pollDevices to
    // runCommand as its callback. Both devices must therefore exist before the first call.
    static CommandResult ola(const QString& tool, const QStringList& args, int timeoutMs = KelTest::kHangDeadlineMs)
    {
        return runCommand("ip",
                          QStringList{"netns", "exec", net->peerNamespace(), "setpriv", "--reuid", "nobody",
                                      "--regid", "nogroup", "--clear-groups", tool}
                              + args,
                          timeoutMs, pollDevices);
    }

    // Neither pointer is checked, so this may run only between the building of both devices in
    // SetUpTestSuite and their reset in TearDownTestSuite.
    static void pollDevices()
    {
        artNet->poll();
        sacn->poll();
    }

    // Polls both receivers until the condition holds or the time is up.
    static bool pollUntil(int timeoutMs, const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            // Polling comes before the check, so the condition sees what arrived in this round. A
            // condition that is never true makes pollUntil a pause during which the receivers keep
            // working.
            pollDevices();
            if (done())
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    // Searches from the newest delivery back. The pointer leads into the deliveries list, so it
    // must not be used after another poll or a clear.
    static const Delivery* lastDelivery(const RecordingOutput& out, uint32_t universe)
    {
        for (auto it = out.deliveries.rbegin(); it != out.deliveries.rend(); ++it)
            if (it->universe == universe)
                return &*it;
        return nullptr;
    }

    static QString valuesText(const Bytes& values)
    {
        QStringList parts;
        for (uint8_t v : values)
            parts << QString::number(v);
        return parts.join(',');
    }

    // Returns the first matching packet's columns, or an empty list if none matched. Callers check
    // the size before they index.
    static QStringList fields(const QString& file, const QString& displayFilter, const QStringList& names)
    {
        const auto rows = NetworkNamespaces::captureFields(file, displayFilter, names);
        return rows.empty() ? QStringList() : rows.front();
    }

    static QString skipReason, setupError;
    static std::unique_ptr<NetworkNamespaces> net;
    static int adapter;
    // The Port-Address olad chose for OLA universe 1, read from its device listing during set-up.
    static uint32_t artPortAddress;
    static std::unique_ptr<QTemporaryDir> configDir;
    // Started by the namespace harness, which also stops it. This pointer is never deleted here.
    static QProcess* olad;
    static std::shared_ptr<RecordingOutput> artOutput, sacnOutput;
    static std::unique_ptr<ArtNetDevice> artNet;
    static std::unique_ptr<SacnDevice> sacn;
};

QString OlaPeer::skipReason, OlaPeer::setupError;
std::unique_ptr<NetworkNamespaces> OlaPeer::net;
int OlaPeer::adapter = -1;
uint32_t OlaPeer::artPortAddress = 0;
std::unique_ptr<QTemporaryDir> OlaPeer::configDir;
QProcess* OlaPeer::olad = nullptr;
std::shared_ptr<RecordingOutput> OlaPeer::artOutput, OlaPeer::sacnOutput;
std::unique_ptr<ArtNetDevice> OlaPeer::artNet;
std::unique_ptr<SacnDevice> OlaPeer::sacn;

// Each step needs the ones before it, and a failure returns at once with its reason stored.
// Members of later steps then stay null, which TearDownTestSuite allows for.
void OlaPeer::SetUpTestSuite()
{
    NetworkNamespaces::Options options;
    options.prefix = "edmx";
    // These must agree with ReceiverAddress and OlaAddress above, and with the addresses written
    // out in the olad configuration, the capture filter and the expected reply.
    options.controllerAddress = "10.201.0.1/24";
    options.peerAddress = "10.201.0.2/24";
    net = std::make_unique<NetworkNamespaces>(options);
    if (!net->setUp()) {
        skipReason = net->skipReason();
        return;
    }
    // Checked before the thread changes its namespace and before anything is started.
    for (const char* tool : {"olad", "setpriv", "ola_patch", "ola_set_dmx", "ola_dev_info"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            skipReason = QString("%1 is not installed").arg(tool);
            return;
        }

    // This thread becomes the receiving host: its sockets and adapter list live in the
    // receiver's namespace.
    if (!net->enterController()) {
        skipReason = net->skipReason();
        return;
    }
    // A list made before the move would describe the interfaces of the previous namespace, so it
    // is emptied and read again before the veth end is looked up.
    NetworkAdapters::cleanup();
    NetworkAdapters::enumerate();
    adapter = NetworkAdapters::indexOfName(net->controllerLink().toStdString());
    if (adapter < 0) {
        setupError = "the veth end is not listed as an adapter";
        return;
    }

    artOutput = std::make_shared<RecordingOutput>();
    ArtNetBuilder art;
    // TsharkDecodesOurArtPollReply expects both of these names in the decoded reply.
    art.nodeInfo = {0x0102, 0x2B3C, 0x4D5E, "EdmxTest", "eDMX integration receiver"};
    art.output = artOutput;
    art.syncEnabled = true;
    artNet = art.build();
    sacnOutput = std::make_shared<RecordingOutput>();
    auto receiver = std::make_unique<SacnReceiverBuilder>(sacnOutput);
    receiver->enableSync();
    SacnDeviceBuilder sacnBuilder;
    sacn = sacnBuilder.build(std::move(receiver));
    // These four universes are the four ports that the ArtPollReply test expects, and the
    // Port-Address olad uses has to be one of them for its data to be delivered.
    for (uint32_t u = 0; u < 4; ++u)
        artNet->getReceiver()->subscribe(u);
    for (uint32_t u : {2u, 5u})
        sacn->getReceiver()->subscribe(u);
    if (!artNet->start(adapter) || !sacn->start(adapter)) {
        setupError = "the receivers did not start on the veth end";
        return;
    }

    configDir = std::make_unique<QTemporaryDir>();
    const QString dir = configDir->path();
    auto write = [&dir](const QString& name, const QByteArray& text) {
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(text);
    };
    // Without always_broadcast, olad sends a universe to the nodes it has discovered. Art-Net data
    // therefore reaches the receiver only if its ArtPollReply was understood.
    write("ola-artnet.conf", "enabled = true\nip = 10.201.0.2\nalways_broadcast = false\n");
    write("ola-e131.conf", "enabled = true\nip = 10.201.0.2\n");
    // Each plugin named here is switched off by its own file, so it adds no devices or traffic to
    // the run.
    for (const char* plugin : {"dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                               "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi",
                               "stageprofi", "uartdmx", "usbdmx", "usbserial", "nanoleaf", "dmx4linux"})
        write(QString("ola-%1.conf").arg(plugin), "enabled = false\n");
    // The result points to storage that another user lookup may overwrite, so it is used straight
    // away below.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
        skipReason = "no user 'nobody' to run olad as";
        return;
    }
    // QTemporaryDir creates a directory that only its owner may enter. Both the files and the
    // directory go to nobody, or olad could not read its configuration.
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        (void)::chown((dir + "/" + name).toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid);
    (void)::chown(dir.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid);

    // olad's start-up ArtPoll finds our receiver through its ArtPollReply.
    olad = net->startInPeer("setpriv", {"--reuid", "nobody", "--regid", "nogroup", "--clear-groups", "olad", "-c", dir,
                                        "--no-http"},
                            QProcess::MergedChannels);
    if (!olad) {
        setupError = "olad did not start";
        return;
    }
    // A tool that finds no olad answering starts one of its own with the default configuration:
    // none runs before this one listens on its RPC port.
    if (!net->waitForPeerListener(olad, 9010)) {
        setupError = "olad did not listen on its RPC port 9010: " + QString::fromLocal8Bit(olad->readAll());
        return;
    }
    CommandResult info;
    QElapsedTimer timer;
    timer.start();
    // olad may answer before its devices are listed, so the question is repeated, with 200 ms of
    // polling in between. When the time runs out, the last answer goes on to the check for empty
    // ids below.
    while (timer.elapsed() < KelTest::kHangDeadlineMs) {
        info = ola("ola_dev_info", {});
        if (info.code == 0 && info.output.contains("E1.31") && info.output.contains("ArtNet"))
            break;
        pollUntil(200, [] { return false; });
    }
    // olad numbers its devices itself, so the ids are taken from its listing: "Device 3: ArtNet"
    // yields 3.
    const QRegularExpression artDev("Device (\\d+): ArtNet"), e131Dev("Device (\\d+): E1\\.31");
    const QString artId = artDev.match(info.output).captured(1), e131Id = e131Dev.match(info.output).captured(1);
    if (artId.isEmpty() || e131Id.isEmpty()) {
        setupError = "olad has no Art-Net or E1.31 device: " + info.output;
        return;
    }
    // Port 0 of the Art-Net device carries OLA universe 1. Ports 0 and 1 of the E1.31 device carry
    // universes 2 and 5, the two the sACN receiver subscribed to above.
    for (const QStringList& patch : {QStringList{"-d", artId, "-p", "0", "-u", "1"},
                                     QStringList{"-d", e131Id, "-p", "0", "-u", "2"},
                                     QStringList{"-d", e131Id, "-p", "1", "-u", "5"}}) {
        const CommandResult r = ola("ola_patch", patch);
        if (r.code != 0) {
            setupError = "ola_patch " + patch.join(' ') + ": " + r.output;
            return;
        }
    }
    // The word boundary at the end keeps universe 1 from matching a line for universe 10.
    const QRegularExpression portAddress("ArtNet Universe (\\d+):(\\d+):(\\d+), patched to universe 1\\b");
    const auto m = portAddress.match(ola("ola_dev_info", {"-d", artId}).output);
    if (!m.hasMatch()) {
        setupError = "no Art-Net port-address for OLA universe 1";
        return;
    }
    // The three numbers are net, sub-net and universe. 0:0:1 gives 1, and 1:2:3 gives 0x123, which
    // is 291.
    artPortAddress = m.captured(1).toUInt() << 8 | m.captured(2).toUInt() << 4 | m.captured(3).toUInt();
    // Half a second of polling lets traffic set off by the patching arrive before the first test.
    pollUntil(500, [] { return false; });
}

// Also runs after a set-up that stopped early, hence the null checks. The devices go first, while
// this thread is still in the namespace that holds their sockets.
void OlaPeer::TearDownTestSuite()
{
    if (artNet)
        artNet->stop();
    if (sacn)
        sacn->stop();
    artNet.reset();
    sacn.reset();
    // The harness stops olad by its own process id, returns this thread to its
    // namespace and removes both namespaces.
    olad = nullptr;
    if (net)
        net->tearDown();
    // The list describes interfaces of the removed namespace, so it must not outlive it.
    NetworkAdapters::cleanup();
    net.reset();
    // Comes last because olad used this directory until the harness stopped it.
    configDir.reset();
}

// Steps by 7 from the seed and wraps at 256, so a shifted or lost channel changes the data. With
// seed 3 it runs 3, 10, 17, and channel index 37 gives 262, stored as 6.
Bytes pattern(size_t n, int seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i * 7 + size_t(seed)) & 0xFF);
    return b;
}

// Collects the IPv4 groups the kernel lists for one interface, as host-order addresses. In that
// list an unindented line starts an interface and the indented lines below it hold its groups.
std::set<uint32_t> joinedGroups(const QString& device)
{
    std::set<uint32_t> groups;
    // The thread-self path shows the namespace of the calling thread, which SetUpTestSuite has
    // moved.
    std::ifstream in("/proc/thread-self/net/igmp");
    std::string line;
    bool inDevice = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
            // The name must be followed by a space or a colon, so veth1 does not match a line for
            // veth10.
            inDevice = line.find(device.toStdString() + " ") != std::string::npos
                || line.find(device.toStdString() + ":") != std::string::npos;
            continue;
        }
        if (!inDevice)
            continue;
        const auto first = line.find_first_not_of("\t ");
        if (first == std::string::npos)
            continue;
        // The kernel prints the group's network-order bytes as one host-order hex word.
        groups.insert(ntohl(uint32_t(std::stoul(line.substr(first, 8), nullptr, 16))));
    }
    return groups;
}

} // namespace

TEST_F(OlaPeer, ArtNetUniverseArrivesByteForByte)
{
    // The second pattern is shorter than the first, so channels left over from the 512 would make
    // the comparison fail.
    for (const Bytes& values : {pattern(512, 3), pattern(24, 99)}) {
        ASSERT_EQ(ola("ola_set_dmx", {"-u", "1", "-d", valuesText(values)}).code, 0);
        // Only the newest delivery is compared, because olad may still repeat the previous values
        // and the list also holds deliveries of earlier tests.
        const bool arrived = pollUntil(5000, [&] {
            const Delivery* d = lastDelivery(*artOutput, artPortAddress);
            return d && d->data == values;
        });
        // Looked up again after the wait, since the polls may have moved the list's storage.
        const Delivery* d = lastDelivery(*artOutput, artPortAddress);
        EXPECT_TRUE(arrived) << "last Art-Net delivery: " << (d ? d->data.size() : 0) << " channels";
    }
}

TEST_F(OlaPeer, SacnUniverseArrivesByteForByte)
{
    // sACN states the exact number of channels, so an odd count such as 7 must arrive without
    // padding.
    for (const Bytes& values : {pattern(512, 11), pattern(7, 200)}) {
        ASSERT_EQ(ola("ola_set_dmx", {"-u", "2", "-d", valuesText(values)}).code, 0);
        EXPECT_TRUE(pollUntil(5000, [&] {
            const Delivery* d = lastDelivery(*sacnOutput, 2);
            return d && d->data == values;
        }));
    }
    // Universe 5 comes from the second E1.31 port, which shows that data is filed under its own
    // universe.
    ASSERT_EQ(ola("ola_set_dmx", {"-u", "5", "-d", "1,2,3"}).code, 0);
    EXPECT_TRUE(pollUntil(5000, [&] {
        const Delivery* d = lastDelivery(*sacnOutput, 5);
        return d && d->data == channels({1, 2, 3});
    }));
}

TEST_F(OlaPeer, OnlyTheSubscribedUniversesAreJoined)
{
    // sACN groups are 239.255.x.y, so the upper half is 0xEFFF. The filter leaves out other groups
    // on the interface, such as the all-hosts group 224.0.0.1.
    auto sacnGroups = [] {
        std::set<uint32_t> result;
        for (uint32_t g : joinedGroups(net->controllerLink()))
            if ((g >> 16) == 0xEFFF)
                result.insert(g);
        return result;
    };
    EXPECT_EQ(sacnGroups(), (std::set<uint32_t>{ip(239, 255, 0, 2), ip(239, 255, 0, 5)}));
    sacn->getReceiver()->unsubscribeAll();
    // No poll runs in between, so unsubscribing has to leave the groups at once.
    EXPECT_TRUE(sacnGroups().empty());
    // Later tests count on universes 2 and 5 being joined.
    for (uint32_t u : {2u, 5u})
        sacn->getReceiver()->subscribe(u);
    EXPECT_EQ(sacnGroups().size(), 2u);
}

TEST_F(OlaPeer, TsharkDecodesOurArtPollReply)
{
    if (!NetworkNamespaces::haveTshark())
        GTEST_SKIP() << "tshark is not installed";
    QTemporaryDir captureDir;
    const QString file = captureDir.path() + "/reply.pcap";
    // The filter takes packets that come from the receiver, so the ArtPoll itself is not captured.
    NetworkNamespaces::Capture* capture = net->startCapture("udp src port 6454 and src host 10.201.0.1", file, 15, 1);
    ASSERT_TRUE(capture && capture->live()) << (capture ? qPrintable(capture->report()) : "dumpcap is not installed");

    // An ArtPoll from the sender's side of the pair (its socket lives in that
    // namespace); the receiver answers it while this thread polls.
    std::atomic<int> replyBytes{-1};
    // Linux keeps the network namespace per thread. A thread of its own can enter the sender's
    // side while the test thread stays with the receivers and polls them.
    std::thread poller([&replyBytes] {
        if (!NetworkNamespaces::enterNamespace(net->peerNamespace())) {
            replyBytes = -2;
            return;
        }
        Socket s;
        s.open(false, 0);
        // Port 0 gives this socket a port of its own, so the reply has to go back to the port the
        // ArtPoll came from.
        s.bind(SocketAddress(OlaAddress, 0), -1);
        const Bytes poll = artPoll();
        s.sendTo(poll.data(), int(poll.size()), SocketAddress(ReceiverAddress, 6454));
        uint8_t buffer[600];
        SocketAddress from;
        // This wait is shorter than the 4 seconds of polling below, so the thread normally has its
        // result before the polling ends and join does not block for long.
        if (s.waitReadable(3000) > 0)
            replyBytes = s.receiveFrom(buffer, sizeof buffer, from);
        else
            replyBytes = 0;
        s.close();
    });
    pollUntil(4000, [&] { return replyBytes.load() != -1; });
    poller.join();
    EXPECT_EQ(replyBytes.load(), 239) << "ArtPollReply at the sender";
    ASSERT_TRUE(net->stopCapture(capture, 10000)) << qPrintable(capture->report());

    const QStringList f = fields(file, "artnet.poll_reply",
                                 {"artnet.poll_reply.short_name", "artnet.poll_reply.long_name",
                                  "artnet.poll_reply.num_ports", "artnet.poll_reply.ip_address",
                                  "artnet.poll_reply.port_nr", "artnet.poll_reply.swout_1",
                                  "artnet.poll_reply.swout_4", "artnet.poll_reply.port_types_1", "_ws.malformed"});
    // An empty list would make the indexing below invalid, so this stops the test. Nine requested
    // names give nine columns, even where a column is empty.
    ASSERT_EQ(f.size(), 9) << qPrintable(f.join('|')) << qPrintable(runCommand("tshark", {"-r", file}).output)
                           << qPrintable(capture->report());
    EXPECT_EQ(f[0], "EdmxTest");
    EXPECT_EQ(f[1], "eDMX integration receiver");
    // One port for each subscribed universe, 0 to 3. The first and fourth output addresses below
    // are therefore 0x00 and 0x03.
    EXPECT_EQ(f[2], "4");
    EXPECT_EQ(f[3], "10.201.0.1");
    EXPECT_EQ(f[4], "6454");
    EXPECT_EQ(f[5], "0x00");
    EXPECT_EQ(f[6], "0x03");
    // In Art-Net, bit 7 of a port type says the port can put out data from the network; the zero
    // in the low bits stands for DMX512.
    EXPECT_EQ(f[7], "0x80");
    EXPECT_TRUE(f[8].isEmpty()) << "tshark marks the reply malformed";
}

TEST_F(OlaPeer, TsharkDecodesOurSyslogLines)
{
    if (!NetworkNamespaces::haveTshark())
        GTEST_SKIP() << "tshark is not installed";
    QTemporaryDir captureDir;
    const QString file = captureDir.path() + "/syslog.pcap";
    NetworkNamespaces::Capture* capture = net->startCapture("udp dst port 514", file, 15, 1);
    ASSERT_TRUE(capture && capture->live()) << (capture ? qPrintable(capture->report()) : "dumpcap is not installed");
    // The destination port is given as 0, yet the capture waits for port 514, so the sender has to
    // fill in the syslog port itself.
    SyslogSender::configure(adapter, SocketAddress(OlaAddress, 0), "T6 System Processor", 192);
    SyslogSender::start();
    // A syslog priority is the facility times 8 plus the severity: 134 is 16 * 8 + 6, the two
    // values checked below.
    SyslogSender::sendLine(134, int64_t(::time(nullptr)), "R6-UD booted\n");
    SyslogSender::stop();
    ASSERT_TRUE(net->stopCapture(capture, 10000)) << qPrintable(capture->report());

    const QStringList f = fields(file, "syslog", {"syslog.facility", "syslog.level", "syslog.msg"});
    ASSERT_EQ(f.size(), 3) << qPrintable(f.join('|')) << qPrintable(runCommand("tshark", {"-r", file}).output)
                           << qPrintable(capture->report());
    EXPECT_EQ(f[0], "16"); // local0
    EXPECT_EQ(f[1], "6");  // informational
    // The configured name must stand directly before the text of the line.
    EXPECT_TRUE(f[2].contains("T6 System Processor R6-UD booted")) << qPrintable(f[2]);
}

namespace {

// Runs the python sACN sender in the sender's namespace for a bounded time.
std::unique_ptr<QProcess> startSacnSender(const QString& ns, uint32_t first, uint32_t count, int seconds)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    // start() returns before the script runs. Its errors end up in the merged output, which the
    // caller prints when universes are missing.
    p->start("ip", {"netns", "exec", ns, "python3", QStringLiteral(EDMX_TEST_DIR "/sacn_sender.py"), "10.201.0.2",
                    QString::number(first), QString::number(count), QString::number(seconds)});
    return p;
}

std::set<uint32_t> sacnGroupsOn(const QString& device)
{
    std::set<uint32_t> result;
    for (uint32_t g : joinedGroups(device))
        if ((g >> 16) == 0xEFFF)
            result.insert(g & 0xFFFF);
    return result;
}

} // namespace

// One socket may join only igmp_max_memberships groups (20 by default): the receiver
// spreads the rest over further sockets and still drains every universe in one poll.
TEST_F(OlaPeer, SacnUniversesBeyondOneSocketsGroupLimitAllArrive)
{
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    // Twice the limit of one socket, on top of the joined 2 and 5, needs at least three sockets.
    // With a limit of 20 these are universes 100 to 139, 42 groups in all.
    const uint32_t first = 100, count = uint32_t(Sacn::ReceiveStrategy::membershipsPerSocket()) * 2;
    for (uint32_t u = first; u < first + count; ++u)
        sacn->getReceiver()->subscribe(u);

    std::set<uint32_t> expected{2, 5};
    for (uint32_t u = first; u < first + count; ++u)
        expected.insert(u);
    EXPECT_EQ(sacnGroupsOn(net->controllerLink()), expected);
    EXPECT_TRUE(sacn->getReceiver()->failedMemberships().count() == 0u);

    auto sender = startSacnSender(net->peerNamespace(), first, count, 10);
    std::set<uint32_t> arrived;
    pollUntil(8000, [&] {
        // The first channel must equal the low byte of the universe, so data delivered under the
        // wrong universe does not count as arrived.
        for (const Delivery& d : sacnOutput->deliveries)
            if (d.universe >= first && d.universe < first + count && d.data.size() == 2
                && d.data[0] == uint8_t(d.universe))
                arrived.insert(d.universe);
        // What has been scanned is dropped, so the next round looks at new deliveries only.
        sacnOutput->deliveries.clear();
        return arrived.size() == count;
    });
    // The sender is told to run for 10 seconds, longer than the wait above, so it is stopped here
    // and its exit awaited before its output is read.
    sender->kill();
    sender->waitForFinished(2000);
    EXPECT_EQ(arrived.size(), count) << qPrintable(QString::fromLocal8Bit(sender->readAll()));

    // Leaving frees the groups on every socket, and a later join finds room again.
    sacn->getReceiver()->unsubscribeAll();
    EXPECT_TRUE(sacnGroupsOn(net->controllerLink()).empty());
    for (uint32_t u : {2u, 5u})
        sacn->getReceiver()->subscribe(u);
    EXPECT_EQ(sacnGroupsOn(net->controllerLink()), (std::set<uint32_t>{2, 5}));
}

// A group the kernel refuses on every socket is reported for its universe, and the
// universes that could join keep theirs.
TEST_F(OlaPeer, SacnJoinTheKernelRefusesShowsForItsUniverse)
{
    // With a limit of 0 the kernel refuses new joins on any socket in this namespace, while the
    // groups of 2 and 5, joined earlier, stay.
    const CommandResult lowered = runCommand("ip", {"netns", "exec", net->controllerNamespace(), "sysctl", "-w", "net.ipv4.igmp_max_memberships=0"});
    if (lowered.code != 0)
        GTEST_SKIP() << "sysctl -w net.ipv4.igmp_max_memberships: " << qPrintable(lowered.output);
    sacn->getReceiver()->subscribe(300);
    sacn->getReceiver()->subscribe(301);
    // The limit goes back before any check, so a failed check cannot leave it at 0 for later
    // tests.
    runCommand("ip", {"netns", "exec", net->controllerNamespace(), "sysctl", "-w", "net.ipv4.igmp_max_memberships=20"});

    // The refusal was recorded when subscribe tried to join, and raising the limit does not clear
    // it.
    EXPECT_TRUE(sacn->getReceiver()->membershipFailed(300));
    EXPECT_TRUE(sacn->getReceiver()->membershipFailed(301));
    EXPECT_FALSE(sacn->getReceiver()->membershipFailed(2));
    EXPECT_EQ(sacnGroupsOn(net->controllerLink()), (std::set<uint32_t>{2, 5}));

    // A restart joins again; the report goes once the group is joined.
    sacn->stop();
    ASSERT_TRUE(sacn->start(adapter));
    EXPECT_TRUE(sacn->getReceiver()->failedMemberships().count() == 0u);
    // The subscriptions outlast stop and start, so 300 and 301 are joined now that the limit
    // allows it.
    EXPECT_EQ(sacnGroupsOn(net->controllerLink()), (std::set<uint32_t>{2, 5, 300, 301}));
    // Drops 300 and 301 and returns to the universes the other tests expect.
    sacn->getReceiver()->unsubscribeAll();
    for (uint32_t u : {2u, 5u})
        sacn->getReceiver()->subscribe(u);
}
