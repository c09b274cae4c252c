// Adapter records are refreshed by getters that the GUI, video and discovery threads
// call at the same time.
#include "edmx/edmx_common/platform/network_adapters.h"
#include "test_support.h"

#include <atomic>
#include <thread>

using namespace EdmxTest;

TEST(AdapterThreads, GettersSeeWholeRecordsWhileLinkStateFlips)
{
    std::atomic<bool> up{true};
    NetworkAdapters::cleanup();
    // The query holds a reference to the local variable up, so it has to be replaced before the
    // test returns.
    NetworkAdapters::setSystemQuery([&up](std::vector<SystemInterface>& out) {
        SystemInterface s;
        s.name = "eth0";
        s.index = 2;
        // The flag is loaded once, so the address and mask below agree with it even if it flips
        // meanwhile.
        s.up = up.load();
        // Up: 2.0.0.10/8; down: no address.
        s.ipv4Address = s.up ? ip(2, 0, 0, 10) : 0;
        s.subnetMask = s.up ? ip(255, 0, 0, 0) : 0;
        out = {s};
        return true;
    });
    ASSERT_TRUE(NetworkAdapters::enumerate());
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    auto reader = [&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            const uint32_t a = NetworkAdapters::ipv4Address(0);
            const bool connected = NetworkAdapters::isConnected(0);
            std::string name;
            NetworkAdapters::displayName(0, name);
            if ((a != 0 && a != ip(2, 0, 0, 10)) || name.empty())
                ++torn;
            (void)connected;
        }
    };
    std::thread r1(reader), r2(reader);
    for (int i = 0; i < 500; ++i)
        up = !up;
    // Ends the readers early if they still have rounds left; both are joined before torn is
    // checked.
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(torn.load(), 0);
    NetworkAdapters::setSystemQuery(nullptr);
    NetworkAdapters::cleanup();
}
