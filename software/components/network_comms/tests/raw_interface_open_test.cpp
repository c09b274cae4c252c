// Adapters that cannot carry device frames give no interface, without touching the
// network: the adapter list is replaced for each case.
#include "network_comms/codec/node_packet_header.h"
#include "network_comms/transport/raw_interface.h"
#include "pylon_core/log/debug_print.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

std::mutex linesMutex;
std::string debugLines;
void captureDebug(const char* text)
{
    std::lock_guard<std::mutex> lock(linesMutex);
    debugLines += text;
}

class RawInterfaceOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The string is shared by the whole test program and would otherwise still hold the
        // previous test's text.
        debugLines.clear();
        previous = Pylon::setDebugOutputHandler(captureDebug);
    }
    void TearDown() override
    {
        Pylon::setDebugOutputHandler(previous);
        // Both the query and the list built from it are process-wide, so both are reset to keep
        // the fake adapter out of later tests.
        NetworkAdapters::setSystemQuery(nullptr);
        NetworkAdapters::cleanup();
    }
    // Makes `name` the only adapter, at list index 0. The old list is dropped first and the query
    // is set before enumerate, which fills the list from it.
    void listOnly(const std::string& name)
    {
        NetworkAdapters::cleanup();
        NetworkAdapters::setSystemQuery([name](std::vector<SystemInterface>& out) {
            SystemInterface s;
            s.name = name;
            s.index = 1;
            s.ipv4Address = 0x7F000001;
            s.mac = {0x02, 0, 0, 0, 0, 1};
            s.up = true;
            out = {s};
            return true;
        });
        NetworkAdapters::enumerate();
    }
    Pylon::DebugOutputHandler previous = nullptr;
};

TEST_F(RawInterfaceOpen, AdaptersThatCannotCarryFramesGiveNoInterface)
{
    listOnly("no-such-adapter0");
    struct Case {
        const char* name;
        int index;
        const char* line;
    };
    // With one adapter listed, 5 and -1 miss the list, while 0 finds an entry whose name has no
    // device behind it.
    const Case cases[] = {
        {"index outside the list", 5, "Unable to get adapter name"},
        {"no index", -1, "Unable to get adapter name"},
        {"no capture device of that name", 0, ""},
    };
    for (const Case& c : cases) {
        // Two cases expect the same text, so a message left from the first would let the second
        // pass without printing anything.
        debugLines.clear();
        EXPECT_EQ(RawInterface::open(c.index, kNodeEtherType, false), nullptr) << c.name;
        EXPECT_NE(debugLines.find(c.line), std::string::npos) << c.name << ": " << debugLines;
    }
    // Loopback is skipped even when the list names it.
    listOnly("lo");
    EXPECT_EQ(RawInterface::open(0, kNodeEtherType, false), nullptr);
    // The text was not cleared after the loop, so this also covers its last case: neither the
    // unknown name nor loopback got as far as this message.
    EXPECT_EQ(debugLines.find("Opening interface"), std::string::npos) << debugLines;
}

TEST_F(RawInterfaceOpen, PacketCaptureLibraryIsUsable)
{
    EXPECT_TRUE(RawInterface::initialisePacketCapture()) << debugLines;
}

} // namespace
