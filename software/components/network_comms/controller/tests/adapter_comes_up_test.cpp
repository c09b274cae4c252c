// The device-network adapter is not ready when the controller starts (the program started
// right after its network was made): the controller opens it once it comes up, says so in
// the log, and the devices are found. Over the shared test network, against the emulator.
#include "controller_fixture.h"
#include "emulated_device_network.h"
#include "support/hang_deadline.h"

#include "pylon_core/log/log.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace ControllerTest;
using KelTest::NetworkNamespaces;
using NetworkCommsTest::EmulatorPeer;
using NetworkCommsTest::waitFor;

const MacAddress kAdapterUnitMac{0x02, 0, 0, 0, 0x0E, 0x01};
const char kAdapterUnits[] = R"({
  "units": [
    { "mac": "02:00:00:00:0e:01", "statusVersion": "1.0",
      "bridge": { "typeKey": [7, 1, 1], "features": { "0": "0000" } },
      "devices": [ { "typeKey": [7, 2, 1], "features": { "0": "0001" } } ] }
  ]
})";

std::vector<std::pair<uint32_t, std::string>> g_lines;

void keepLine(uint32_t priority, int64_t, const char* text, void*)
{
    g_lines.emplace_back(priority, text);
}

std::vector<std::string> linesOf(uint32_t priority)
{
    std::vector<std::string> lines;
    for (const auto& line : g_lines)
        if (line.first == priority && line.second.find("Device network adapter") != std::string::npos)
            lines.push_back(line.second);
    return lines;
}

// How the adapter is kept from being ready, and how it then comes up: `ip` commands, run in turn.
struct NotReady
{
    const char* name;
    std::vector<QStringList> keep;
    std::vector<QStringList> release;
};

void PrintTo(const NotReady& notReady, std::ostream* out)
{
    *out << notReady.name;
}

class AdapterComesUp : public ::testing::TestWithParam<NotReady>
{
protected:
    void SetUp() override
    {
        g_lines.clear();
        Pylon::logAddSink(&keepLine, nullptr);
    }
    void TearDown() override
    {
        NetworkCommsTest::tearDownDeviceNetwork(net, emulator);
        Pylon::logRemoveSink(&keepLine, nullptr);
    }
    // `ip -n <controller namespace> <args>` for each command until one fails, with the
    // controller's link for "LINK"; the failed command and its output, empty when all ran.
    QString ip(const std::vector<QStringList>& commands) const
    {
        for (QStringList args : commands) {
            args.replaceInStrings(QStringLiteral("LINK"), net.controllerLink());
            const KelTest::CommandResult done =
                KelTest::runCommand(QStringLiteral("ip"), QStringList{"-n", net.controllerNamespace()} + args);
            if (done.code != 0)
                return QStringLiteral("`ip %1` failed: %2").arg(args.join(QLatin1Char(' ')), done.output);
        }
        return {};
    }

    NetworkNamespaces net;
    EmulatorPeer emulator;
};

TEST_P(AdapterComesUp, AdapterIsOpenedOnceItIsUpAndTheDevicesAreFound)
{
    if (!net.setUp())
        GTEST_SKIP() << qPrintable(net.skipReason());
    ASSERT_TRUE(emulator.start(net, kAdapterUnits)) << qPrintable(emulator.error());
    const QString keepFailed = ip(GetParam().keep);
    if (!keepFailed.isEmpty())
        GTEST_SKIP() << "test network not available: " << qPrintable(keepFailed);
    if (!net.enterController())
        GTEST_SKIP() << qPrintable(net.skipReason());
    const int adapter = NetworkCommsTest::findControllerAdapter(net);
    ASSERT_GE(adapter, 0) << "the adapter is listed while it is not ready";
    NetworkCommsTest::createEmptyShowDatabase();
    addTestFixtureTypes();

    NodeController* controller = NodeController::createInstance(nullptr);
    controller->createRawInterfaces({adapter});
    EXPECT_TRUE(controller->openedAdapters().empty());
    ASSERT_TRUE(controller->start()) << "started, waiting for its adapter";
    const std::string link = net.controllerLink().toStdString();
    EXPECT_EQ(linesOf(Pylon::LogNetworkWarning),
              std::vector<std::string>{"Device network adapter " + link + " not ready: opened when it comes up\n"});
    waitFor([] { return false; }, 1500);
    EXPECT_FALSE(emulator.waitForLine(QRegularExpression("^rx Poll "), 0, 0)) << "nothing sent while not ready";

    const QString releaseFailed = ip(GetParam().release);
    ASSERT_TRUE(releaseFailed.isEmpty()) << qPrintable(releaseFailed);
    ASSERT_TRUE(emulator.waitForLine(QRegularExpression("^rx Poll "), 0, KelTest::kHangDeadlineMs, nullptr,
                                     [] { QCoreApplication::processEvents(); }))
        << "the emulator received no poll";
    EXPECT_EQ(controller->openedAdapters(), std::vector<int>{adapter});
    EXPECT_TRUE(waitFor([&] { return controller->nodeObjectId(NodeAddress(kAdapterUnitMac, 1, 1)) >= 0; }, KelTest::kHangDeadlineMs))
        << "device 1 found after the adapter came up";
    EXPECT_EQ(linesOf(Pylon::LogNetworkInfo), std::vector<std::string>{"Device network adapter " + link + " is up: opened\n"});
}

INSTANTIATE_TEST_SUITE_P(
    NotReady, AdapterComesUp,
    // A link that is up without an IPv4 address is not "not ready": raw Ethernet needs no
    // address, so it opens at once (the device network's adapter tests show that), and a link
    // kept for the devices alone comes up without one.
    ::testing::Values(NotReady{"Down", {{"link", "set", "LINK", "down"}}, {{"link", "set", "LINK", "up"}}},
                      NotReady{"DownWithoutAddress",
                               {{"addr", "flush", "dev", "LINK"}, {"link", "set", "LINK", "down"}},
                               {{"link", "set", "LINK", "up"}}}),
    [](const ::testing::TestParamInfo<NotReady>& info) { return std::string(info.param.name); });

} // namespace
