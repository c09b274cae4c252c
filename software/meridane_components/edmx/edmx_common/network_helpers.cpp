/*
 * Resolves adapter preferences to list indexes and does IPv4 arithmetic on host-order addresses.
 * The installed reader yields a MAC, which is looked up in the adapter list; the default address
 * is built from that adapter's MAC. The mask functions take the class number that ipv4AddressClass
 * returns.
 */
#include "edmx/edmx_common/network_helpers.h"

#include "edmx/edmx_common/platform/network_adapters.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex readerMutex;
AdapterPreferenceReader preferenceReader;

int adapterIndexOfPreference(int preference)
{
    AdapterPreferenceReader reader;
    {
        // The reader is copied under the lock and called outside it, so a slow reader does not
        // hold up its replacement.
        std::lock_guard<std::mutex> lock(readerMutex);
        reader = preferenceReader;
    }
    if (!reader)
        return -1;
    const uint64_t value = reader(preference);
    MacAddress mac;
    for (int i = 0; i < 6; ++i)
        mac[size_t(i)] = uint8_t(value >> (8 * (5 - i)));
    return NetworkAdapters::indexOfMac(mac);
}
} // namespace

std::string formatIpv4(uint32_t a)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(a >> 24), int((a >> 16) & 255), int((a >> 8) & 255),
                  int(a & 255));
    return text;
}

void setAdapterPreferenceReader(AdapterPreferenceReader reader)
{
    std::lock_guard<std::mutex> lock(readerMutex);
    preferenceReader = std::move(reader);
}

int edmxAdapterIndex() { return adapterIndexOfPreference(EdmxInterfacePreference); }
int outputAdapterIndex() { return adapterIndexOfPreference(OutputInterfacePreference); }

uint32_t defaultEdmxAddress()
{
    const MacAddress mac = NetworkAdapters::macAddress(edmxAdapterIndex());
    // The cast wraps the sum at 256: MAC bytes 200, 1, 2 at the end give 200 + 130 - 256 = 74,
    // hence 2.74.1.2.
    return (2u << 24) | (uint32_t(uint8_t(mac[3] + 130)) << 16) | (uint32_t(mac[4]) << 8) | mac[5];
}

uint32_t defaultEdmxSubnetMask() { return 0xFF000000u; }

int ipv4AddressClass(uint32_t a)
{
    if (!(a & 0x80000000u))
        return 0;
    if ((a >> 30) == 0x2)
        return 1;
    if ((a >> 29) == 0x6)
        return 2;
    if ((a >> 28) == 0xE)
        return 3;
    return 4;
}

uint32_t defaultSubnetMask(int c)
{
    switch (c) {
    case 0: return 0xFF000000u;
    case 1: return 0xFFFF0000u;
    case 2: return 0xFFFFFF00u;
    default: return 0;
    }
}

uint32_t validSubnetMask(uint32_t m, int c)
{
    uint32_t required = 0, fallback = 0xFF000000u;
    if (c >= 0 && c <= 2)
        required = fallback = defaultSubnetMask(c);
    if ((m & required) != required || m == 0)
        return fallback;
    int run = 0;
    while (run < 31 && (m & (0x80000000u >> run)))
        ++run;
    // The bits after the leading ones must be zero: 0xFFFF0F00 has run 16 and below 0x0000FFFF,
    // which leaves 0x0F00, so the fallback is returned.
    const uint32_t below = run >= 32 ? 0 : (0xFFFFFFFFu >> run);
    if (m & below)
        return fallback;
    return m;
}

uint32_t lastAddressOfRange(uint32_t first, uint32_t universeCount) { return first + universeCount / 4 - 1; }
