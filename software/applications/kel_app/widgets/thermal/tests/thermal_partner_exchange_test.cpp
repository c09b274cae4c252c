// Two controllers on the namespace test network: peer A (the thermal_peer tool, its clocks
// twenty times faster) heats up group "Bühne"; controller B (this process, over its own show,
// its clock moved by the test) follows A's limit, lists A online, and after A falls silent
// for 40 s lists it offline and returns to full intensity. Neither takes in its own datagrams.
#include "thermal_views_show.h"
#include "support/hang_deadline.h"

#include "widgets/thermal/thermal_partners_model.h"

#include "appengine/thermal/transport/processor_comms_manager.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "network/network_namespaces.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace Thermal;
using namespace ThermalTest;
using namespace ShowObjects;
using KelTest::NetworkNamespaces;

namespace {

uint32_t ipOf(const QString& text)
{
    const QStringList p = text.split('.');
    return p[0].toUInt() << 24 | p[1].toUInt() << 16 | p[2].toUInt() << 8 | p[3].toUInt();
}

class ThermalPartnerExchange : public ThermalViewsTest {
public:
    static void SetUpTestSuite()
    {
        net = std::make_unique<NetworkNamespaces>();
        if (!net->setUp() || !net->enterController()) {
            skipReason = net->skipReason();
            return;
        }
        NetworkAdapters::cleanup();
        NetworkAdapters::enumerate();
        adapter = NetworkAdapters::indexOfName(net->controllerLink().toStdString());
    }
    static void TearDownTestSuite()
    {
        if (net)
            net->tearDown();
        NetworkAdapters::cleanup();
        net.reset();
    }

protected:
    void SetUp() override
    {
        ThermalViewsTest::SetUp();
        if (!skipReason.isEmpty())
            GTEST_SKIP() << qPrintable(skipReason);
        ASSERT_GE(adapter, 0) << "the controller's veth end is not listed as an adapter";
    }

    // Lines A printed so far; waits up to `ms` for one that starts with `prefix`, keeping
    // this controller's socket served meanwhile.
    bool waitForLine(QProcess* peer, const QString& prefix, int ms, QString* found = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            peer->waitForReadyRead(20);
            while (peer->canReadLine()) {
                const QString line = QString::fromUtf8(peer->readLine()).trimmed();
                peerLines << line;
                if (line.startsWith(prefix)) {
                    if (found)
                        *found = line;
                    return true;
                }
            }
        }
        return false;
    }
    void tick(int count)
    {
        for (int i = 0; i < count; ++i) {
            env.advance(1000);
            manager.onTimer(false);
        }
    }

    static std::unique_ptr<NetworkNamespaces> net;
    static QString skipReason;
    static int adapter;
    QStringList peerLines;
};

std::unique_ptr<NetworkNamespaces> ThermalPartnerExchange::net;
QString ThermalPartnerExchange::skipReason;
int ThermalPartnerExchange::adapter = -1;

TEST_F(ThermalPartnerExchange, AFollowerTakesItsPartnersLimitAndDropsItAfterFortySecondsOfSilence)
{
    const uint32_t own = ipOf(net->controllerIp()), peer = ipOf(net->peerIp());
    const QString stage = QStringLiteral("B\u00FChne");
    const uint32_t a = addFixture(kPanel), b = addFixture(kPanel);
    const uint32_t group = addGroup(stage, {a, b});
    // B's panels report no temperature of their own: only A's limit counts for them. (With
    // readings of their own below the start, B's own limit would climb back from the level
    // A imposed step by step, as the curve goes.)
    editSettings([&](UserThermalSettings& s) {
        s.mode = UserThermalSettings::GroupThrottling;
        s.setGroupFlag(group, true);
        s.addSyncAddress(peer);
        s.addSyncAddress(own); // were our own datagrams taken in, they would count
    });

    ProcessorCommsManager comms(adapter);
    comms.setPartnerSink([this](uint32_t sender, const PartnerEntries& entries) {
        manager.mergePartnerValues(sender, entries);
    });
    comms.openSocket();
    ASSERT_TRUE(comms.isOpen());
    env.forwardSends = [&](const GroupLimits& limits) { comms.sendThermalValues(limits); };
    manager.setOwnAddress(own);
    open();
    ASSERT_EQ(manager.groupState(int(group))->effectiveLimit, 65535);

    QProcess* peerProcess = net->startInPeer(QStringLiteral(KEL_THERMAL_PEER),
                                             {"--adapter", net->peerLink(), "--group", stage + ":3", "--partner",
                                              net->controllerIp(), "--speed", "20"});
    ASSERT_NE(peerProcess, nullptr);
    QString ready;
    ASSERT_TRUE(waitForLine(peerProcess, "ready", KelTest::kHangDeadlineMs, &ready)) << qPrintable(peerLines.join('\n'));
    EXPECT_EQ(ready, QStringLiteral("ready %1 open").arg(net->peerIp()));

    peerProcess->write(QStringLiteral("temp %1 90\n").arg(stage).toUtf8());
    ASSERT_TRUE(waitForLine(peerProcess, QStringLiteral("limit %1 local 0").arg(stage), KelTest::kHangDeadlineMs))
        << qPrintable(peerLines.join('\n'));
    QElapsedTimer clock;
    clock.start();
    while (!(manager.groupState(int(group))->effectiveLimit == 0) && clock.elapsed() < KelTest::kHangDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(manager.groupState(int(group))->effectiveLimit, 0) << "A's datagram did not arrive";
    int ticks = 0;
    while ((env.levels[int(a)] != 0 || env.levels[int(b)] != 0) && ticks < 20)
        tick(1), ++ticks;
    EXPECT_LE(ticks, 10) << "B follows A within ten ticks of A's datagram";
    EXPECT_EQ(manager.groupThrottle(int(group)).status, Full);

    ThermalPartnersModel partners(&manager);
    partners.reload();
    ASSERT_EQ(partners.rowCount(), 3);
    EXPECT_EQ(partners.index(0, 1).data().toString(), "Ourself");
    const int peerRow = net->controllerIp() < net->peerIp() ? 2 : 1; // partners follow in ascending order
    EXPECT_EQ(partners.index(peerRow, 0).data().toString(), net->peerIp());
    EXPECT_EQ(partners.index(peerRow, 1).data().toString(), "Online");
    EXPECT_EQ(partners.index(peerRow, 2).data().toString(), "100%");

    // B's own broadcasts reached A but never B itself.
    tick(11);
    ASSERT_TRUE(waitForLine(peerProcess, QStringLiteral("merge %1").arg(net->controllerIp()), KelTest::kHangDeadlineMs))
        << qPrintable(peerLines.join('\n'));
    EXPECT_FALSE(manager.hasPartnerData(own));
    for (const QString& line : peerLines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("merge %1").arg(net->peerIp()))) << qPrintable(line);

    peerProcess->write("quit\n");
    ASSERT_TRUE(peerProcess->waitForFinished(KelTest::kHangDeadlineMs));
    QCoreApplication::processEvents(); // what A sent last
    tick(45);
    EXPECT_FALSE(manager.hasPartnerData(peer));
    EXPECT_EQ(partners.index(peerRow, 1).data().toString(), "Offline");
    tick(10);
    EXPECT_EQ(env.levels[int(a)], 65535);
    EXPECT_EQ(manager.throttleStatus(), None);
    comms.closeSocket();
}

} // namespace
