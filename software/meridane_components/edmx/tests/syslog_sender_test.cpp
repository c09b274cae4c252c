// Syslog lines: format, threshold, tag length, and one sink while running.
#include "edmx/edmx_common/platform/network_adapters.h"
#include "edmx/edmx_common/syslog_sender.h"
#include "pylon_core/log/log.h"
#include "test_support.h"

#include <cstdlib>
#include <ctime>
#include <set>

using namespace EdmxTest;

namespace {

class SyslogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected lines spell out a UTC time, so the process time zone is pinned; tzset()
        // makes the new TZ value take effect.
        setenv("TZ", "UTC", 1);
        tzset();
        NetworkAdapters::cleanup();
        // The replacement query has to be in place before enumerate(), which builds the adapter
        // list from it.
        NetworkAdapters::setSystemQuery([](std::vector<SystemInterface>& out) {
            SystemInterface s;
            s.name = "eth0";
            s.index = 2;
            s.ipv4Address = ip(192, 168, 1, 10);
            s.up = true;
            out = {s};
            return true;
        });
        NetworkAdapters::enumerate();
    }
    void TearDown() override
    {
        // Also runs after a skipped or failed test body, so a sink that is still running does not
        // reach the next test.
        SyslogSender::stop();
        NetworkAdapters::setSystemQuery(nullptr);
        NetworkAdapters::cleanup();
    }
};

int64_t dec11At061658()
{
    // tm_mon counts from 0, so 11 is December, and timegm() reads the fields as UTC whatever TZ
    // says.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 11;
    t.tm_hour = 6;
    t.tm_min = 16;
    t.tm_sec = 58;
    return int64_t(timegm(&t));
}

} // namespace

TEST_F(SyslogTest, LineFormat)
{
    SyslogSender::configure(0, SocketAddress(ip(127, 0, 0, 1), 9999), "T6 System Processor", 192);
    EXPECT_EQ(SyslogSender::formatLine(134, dec11At061658(), "R6-UD booted\n"),
              "<134>Dec 11 06:16:58 192:168:1:10  T6 System Processor R6-UD booted\n");
    // A time of -1 leaves the date out altogether.
    EXPECT_EQ(SyslogSender::formatLine(6, -1, "x"), "<6>192:168:1:10  T6 System Processor x");

    // Adapter 7 does not exist, so the host part becomes 0:0:0:0, and the tag of 40 characters is
    // cut to 31.
    SyslogSender::configure(7, SocketAddress(), std::string(40, 'T'), 192);
    EXPECT_EQ(SyslogSender::formatLine(6, -1, "x"), "<6>0:0:0:0  " + std::string(31, 'T') + " x");
    // A record longer than the datagram is cut to 1471 bytes.
    EXPECT_EQ(SyslogSender::formatLine(6, -1, std::string(3000, 'a').c_str()).size(), 1471u);
}

TEST_F(SyslogTest, LoggedRecordsUpToTheThresholdAreSentOncePerRecordWhileRunning)
{
    Socket server;
    ASSERT_TRUE(server.open(false, 0));
    if (!server.bind(SocketAddress(ip(127, 0, 0, 1), SyslogSender::Port), -1))
        GTEST_SKIP() << "port 514 on loopback cannot be bound here";
    // The configured port is 1 while the server listens on SyslogSender::Port, so records arrive
    // only if the sender uses its own port.
    SyslogSender::configure(0, SocketAddress(ip(127, 0, 0, 1), 1), "tag", 192);
    SyslogSender::stop(); // without a start: nothing
    SyslogSender::start();
    SyslogSender::start(); // a restart leaves one sink and one socket
    // The threshold 192 is inclusive: 191 and 192 pass and 193 is dropped. Two sinks would deliver
    // four datagrams instead of two.
    for (unsigned priority : {191u, 193u, 192u})
        Pylon::logPrint(priority, "%s", "record");
    SyslogSender::stop();
    // Priority 150 is within the threshold, so only the stop() before it keeps this record from
    // being sent.
    Pylon::logPrint(150, "%s", "after stop");
    std::vector<std::string> received;
    // Waits up to a second for each expected datagram, then 100 ms more to catch a surplus one.
    while (server.waitReadable(received.size() < 2 ? 1000 : 100) > 0) {
        char buffer[1500];
        SocketAddress from;
        const int n = server.receiveFrom(buffer, sizeof buffer, from);
        if (n <= 0)
            break;
        received.emplace_back(buffer, size_t(n));
    }
    server.close();
    ASSERT_EQ(received.size(), 2u);
    for (size_t i = 0; i < received.size(); ++i) {
        const std::string prefix = i == 0 ? "<191>" : "<192>";
        EXPECT_EQ(received[i].rfind(prefix, 0), 0u) << received[i];
        EXPECT_NE(received[i].find(" 192:168:1:10  tag record"), std::string::npos) << received[i];
    }
}
