// Controller settings cache: first start, normalisation and failed writes.
#include "edmx/edmx_common/controller_settings_cache.h"
#include "edmx/edmx_common/network_helpers.h"
#include "test_support.h"

#include <QSignalSpy>

using namespace EdmxTest;

namespace {

// Checks what the settings cache loads, corrects and writes back when it is built, and how it
// behaves when a write fails. Settings is a plain in-memory settings object, and MemoryFile plays
// the settings file, counting successful writes and failing on request. The cache does its loading
// and correcting in its constructor, so each test prepares the file first, then builds the cache
// and compares what it holds with what was stored.
struct Settings : ControllerSettingsAccess {
    bool dhcp = true;
    uint32_t address = 0;
    uint32_t mask = 0;
    // 0xFF stands for no protocol chosen: the cache turns it into 4, while a stored 3 is kept.
    uint8_t protocol = 0xFF;

    std::unique_ptr<ControllerSettingsAccess> clone() const override { return std::make_unique<Settings>(*this); }
    bool edmxDhcpEnabled() const override { return dhcp; }
    void setEdmxDhcpEnabled(bool e) override { dhcp = e; }
    uint32_t edmxIpAddress() const override { return address; }
    void setEdmxIpAddress(uint32_t a) override { address = a; }
    uint32_t edmxSubnetMask() const override { return mask; }
    void setEdmxSubnetMask(uint32_t m) override { mask = m; }
    uint8_t artNetProtocolId() const override { return protocol; }
    void setArtNetProtocolId(uint8_t id) override { protocol = id; }
};

// The settings file: what was last written, or nothing.
struct MemoryFile : ControllerSettingsFile {
    // Hands out a clone, so changes the cache makes to its object reach the stored one only
    // through save. Null means there is no file.
    ControllerSettingsPtr load(const QString& path, int) override
    {
        loadedPath = path;
        return stored ? ControllerSettingsPtr(stored->clone()) : nullptr;
    }
    bool save(const QString&, const ControllerSettingsAccess& s, int version) override
    {
        // Checked before anything is counted or replaced, so a failed write leaves the earlier
        // content and writes counts successes only.
        if (failSaves)
            return false;
        ++writes;
        lastVersion = version;
        // The cast needs s to be a Settings, which holds because load and createDefault hand out
        // nothing else. release() passes the clone's ownership to the shared pointer.
        stored = std::shared_ptr<Settings>(static_cast<Settings*>(s.clone().release()));
        return true;
    }
    ControllerSettingsPtr createDefault() override { return std::make_shared<Settings>(); }

    std::shared_ptr<Settings> stored;
    bool failSaves = false;
    int writes = 0;
    int lastVersion = 0;
    QString loadedPath;
};

// Dereferences without a check, so the cache must hold settings; the tests call it anew after each
// store.
const Settings& held(const ControllerSettingsCache& cache)
{
    return static_cast<const Settings&>(*cache.controllerSettings());
}

// file is the starting state; the fields after it are what is expected once the cache is built.
struct StartCase {
    const char* name;
    std::shared_ptr<Settings> file; // null: no file, or an object of another class
    int writes;
    uint32_t address;
    uint32_t mask;
    uint8_t protocol;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// dhcp keeps its default of true, so the cases with a file also show that the cache turns it off.
std::shared_ptr<Settings> fileWith(uint32_t address, uint32_t mask, uint8_t protocol)
{
    auto s = std::make_shared<Settings>();
    s->address = address;
    s->mask = mask;
    s->protocol = protocol;
    return s;
}

class CacheStart : public ::testing::TestWithParam<StartCase> {
protected:
    // The reader is set through a free function and would outlast the fixture, so it is cleared
    // after each case.
    void TearDown() override { setAdapterPreferenceReader(nullptr); }
};

} // namespace

TEST_P(CacheStart, LoadsOrCreatesAndNormalises)
{
    const StartCase& c = GetParam();
    auto file = std::make_shared<MemoryFile>();
    // Shares the case's object instead of copying it. save replaces the pointer and leaves the
    // object alone, so the case's data stays unchanged.
    file->stored = c.file;
    ControllerSettingsCache cache(file, "/docs");
    // A first start writes defaults, defaults with the eDMX mask and the normalised copy.
    EXPECT_EQ(file->loadedPath, "/docs/controller_settings");
    EXPECT_EQ(file->writes, c.writes);
    EXPECT_EQ(file->lastVersion, 280);
    // Must stop the test on null, because held() below dereferences the pointer.
    ASSERT_NE(cache.controllerSettings(), nullptr);
    EXPECT_FALSE(held(cache).dhcp);
    EXPECT_EQ(held(cache).address, c.address) << formatIpv4(held(cache).address);
    EXPECT_EQ(held(cache).mask, c.mask);
    EXPECT_EQ(held(cache).protocol, c.protocol);
    EXPECT_EQ(file->stored->address, c.address); // what is held is what is in the file
}

INSTANTIATE_TEST_SUITE_P(
    Files, CacheStart,
    ::testing::Values(StartCase{"NoFile", nullptr, 3, ip(2, 130, 0, 0), ip(255, 0, 0, 0), 4},
                      StartCase{"ProtocolUnset", fileWith(ip(2, 1, 1, 1), ip(255, 0, 0, 0), 0xFF), 1,
                                ip(2, 1, 1, 1), ip(255, 0, 0, 0), 4},
                      StartCase{"ProtocolThreeKept", fileWith(ip(2, 1, 1, 1), ip(255, 0, 0, 0), 3), 1,
                                ip(2, 1, 1, 1), ip(255, 0, 0, 0), 3},
                      StartCase{"AddressWithoutMaskKept", fileWith(ip(10, 0, 0, 5), 0, 4), 1, ip(10, 0, 0, 5), 0,
                                4},
                      StartCase{"NoAddressGetsDefaultAndMask", fileWith(0, 0, 4), 1, ip(2, 130, 0, 0),
                                ip(255, 0, 0, 0), 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControllerSettingsCacheTest, CopiesAreIndependentAndStoreAndNotifyAlwaysSignals)
{
    auto file = std::make_shared<MemoryFile>();
    file->stored = fileWith(ip(2, 1, 1, 1), ip(255, 0, 0, 0), 4);
    ControllerSettingsCache cache(file, "/docs");
    // Attached after the cache is built, so it counts only signals from the calls below.
    QSignalSpy spy(&cache, &ControllerSettingsCache::controllerSettingsChanged);

    ControllerSettingsPtr edit = cache.copy();
    static_cast<Settings&>(*edit).address = ip(2, 9, 9, 9);
    EXPECT_EQ(held(cache).address, ip(2, 1, 1, 1)); // editing a copy changes nothing held
    cache.storeAndNotify(edit);
    EXPECT_EQ(held(cache).address, ip(2, 9, 9, 9));
    EXPECT_EQ(spy.count(), 1);

    // Switched on only now, so that the cache already holds good settings to fall back on.
    file->failSaves = true;
    ControllerSettingsPtr rejected = cache.copy();
    static_cast<Settings&>(*rejected).address = ip(2, 7, 7, 7);
    cache.storeAndNotify(rejected);
    // The signal comes even though the write failed, so a receiver cannot take it as proof that
    // the settings changed.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(held(cache).address, ip(2, 9, 9, 9)); // a failed write keeps what was held
}

TEST(ControllerSettingsCacheTest, NothingIsHeldWhenEvenTheDefaultsCannotBeWritten)
{
    auto file = std::make_shared<MemoryFile>();
    // Set before the cache is built, so its very first write fails.
    file->failSaves = true;
    ControllerSettingsCache cache(file, "/docs");
    EXPECT_EQ(cache.controllerSettings(), nullptr);
    // Both getters return null in this state, so callers have to check before using the result.
    EXPECT_EQ(cache.copy(), nullptr);
}
