// Linux form of the adapter list: getifaddrs for addresses and flags, /sys/class/net
// for the link type and driver, /proc/net/route for the default gateway.
#include "edmx/edmx_common/platform/network_adapters.h"

#include "edmx/edmx_common/network_helpers.h"

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <net/if_arp.h>
#include <sstream>
#include <unistd.h>

namespace NetworkAdapters {
namespace {

// Guards the list, the initialised flag and the query. Queries run while it is held, and the mutex
// is not recursive, so an installed query must not call back into the functions here that lock it.
std::mutex listMutex;
std::vector<NetworkAdapter> adapters;
bool initialised = false;
SystemQuery systemQuery;

// Takes the last part of the sysfs driver link, so a target ending in "/drivers/e1000e" gives
// "e1000e". An interface without such a link, as virtual ones often are, gets an empty name.
std::string driverName(const std::string& ifname)
{
    char target[256];
    const std::string link = "/sys/class/net/" + ifname + "/device/driver";
    // readlink does not terminate its result, so one byte is kept free for the zero written below.
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    target[n] = 0;
    std::string path(target);
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::map<std::string, uint32_t> defaultGateways()
{
    std::map<std::string, uint32_t> result;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        if (!(fields >> iface >> destination >> gateway))
            continue;
        // Destination zero marks a default route; the first such row of an interface wins.
        if (destination != "00000000" || result.count(iface))
            continue;
        // The kernel prints the address as a host-order hex dump of network-order bytes.
        uint32_t raw = uint32_t(std::stoul(gateway, nullptr, 16));
        result[iface] = ntohl(raw);
    }
    return result;
}

NetworkAdapter recordFrom(const SystemInterface& s)
{
    NetworkAdapter a;
    a.displayName = makeDisplayName(s.ipv4Address, s.name, s.description);
    a.adapterName = s.name;
    a.interfaceIndex = s.index;
    a.ipv4Address = s.ipv4Address;
    a.subnetMask = s.ipv4Address ? s.subnetMask : 0;
    a.defaultGateway = s.ipv4Address ? s.defaultGateway : 0;
    a.macAddress = s.mac;
    a.connected = s.up;
    return a;
}

bool runQuery(std::vector<SystemInterface>& out)
{
    SystemQuery query = systemQuery;
    return query ? query(out) : querySystemInterfaces(out);
}

// Refreshes one record in place when its link state changed (the caller holds the lock).
void refresh(NetworkAdapter& record)
{
    if (record.interfaceIndex < 0)
        return;
    std::vector<SystemInterface> now;
    if (!runQuery(now))
        return;
    for (const SystemInterface& s : now) {
        // Matching goes by the system's interface index, not by list position, since a new query
        // may return the interfaces in another order.
        if (s.index != record.interfaceIndex)
            continue;
        // The record is overwritten in its slot, so adapter indexes held by callers stay valid. An
        // address change without a change of link state leaves the record as it was, and so does
        // an interface that has vanished from the query.
        if (s.up != record.connected)
            record = recordFrom(s);
        return;
    }
}

// Common path of the getters: the range check, the optional refresh and the read happen under one
// lock, so f sees a record that no other thread is changing. An index outside the list, such as
// -1, yields the fallback without running a query.
template <typename T, typename F>
T withRecord(int index, bool refreshFirst, T fallback, F f)
{
    std::lock_guard<std::mutex> lock(listMutex);
    if (index < 0 || index >= int(adapters.size()))
        return fallback;
    if (refreshFirst)
        refresh(adapters[size_t(index)]);
    return f(adapters[size_t(index)]);
}

} // namespace

// Builds the result in a local vector and moves it out at the end, so out is untouched when
// getifaddrs fails.
bool querySystemInterfaces(std::vector<SystemInterface>& out)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    const auto gateways = defaultGateways();
    std::vector<SystemInterface> found;
    // The returned reference lasts only until the next push_back, so the loop below fetches it
    // anew on each pass.
    auto entryFor = [&found](const char* name) -> SystemInterface& {
        for (auto& f : found)
            if (f.name == name)
                return f;
        found.push_back({});
        found.back().name = name;
        return found.back();
    };
    // The link type comes from the packet-level entry (sysfs may show another network
    // namespace than the calling thread's).
    std::map<std::string, bool> ethernet;
    // getifaddrs lists one entry per address and the IPv4 entries carry no hardware type, so the
    // types are collected by name in a first pass. Names without a packet entry read as false
    // below and are skipped. Wireless adapters in normal station mode also report the Ethernet
    // type.
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next)
        if (ifa->ifa_name && ifa->ifa_addr && ifa->ifa_addr->sa_family == AF_PACKET)
            ethernet[ifa->ifa_name] = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr)->sll_hatype == ARPHRD_ETHER;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name || (ifa->ifa_flags & IFF_LOOPBACK) || !ethernet[ifa->ifa_name])
            continue;
        SystemInterface& e = entryFor(ifa->ifa_name);
        // IFF_UP is the administrative state and IFF_RUNNING the operational one; an enabled
        // adapter with its cable unplugged therefore counts as down.
        e.up = (ifa->ifa_flags & IFF_UP) && (ifa->ifa_flags & IFF_RUNNING);
        if (!ifa->ifa_addr)
            continue;
        if (ifa->ifa_addr->sa_family == AF_PACKET) {
            auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
            // Hardware addresses can have another length than six bytes; shorter ones leave the
            // rest zero.
            for (size_t i = 0; i < 6 && i < ll->sll_halen; ++i)
                e.mac[i] = ll->sll_addr[i];
        } else if (ifa->ifa_addr->sa_family == AF_INET && e.ipv4Address == 0) {
            // The first IPv4 address wins; further addresses of the same interface are ignored
            // together with their masks.
            e.ipv4Address = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr);
            if (ifa->ifa_netmask)
                e.subnetMask = ntohl(reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr);
        }
    }
    ::freeifaddrs(list);
    for (SystemInterface& e : found) {
        e.index = int32_t(::if_nametoindex(e.name.c_str()));
        e.description = driverName(e.name);
        auto g = gateways.find(e.name);
        e.defaultGateway = g == gateways.end() ? 0 : g->second;
    }
    out = std::move(found);
    return true;
}

std::string makeDisplayName(uint32_t address, const std::string& friendlyName, const std::string& description)
{
    std::string name = "[" + formatIpv4(address) + "] " + friendlyName;
    if (!description.empty()) {
        const auto dash = description.rfind('-');
        name += ", " + (dash == std::string::npos ? description : description.substr(0, dash));
    }
    return name;
}

void setSystemQuery(SystemQuery query)
{
    std::lock_guard<std::mutex> lock(listMutex);
    systemQuery = std::move(query);
}

bool enumerate()
{
    std::lock_guard<std::mutex> lock(listMutex);
    if (initialised)
        return true;
    // Set before the query runs, so a failed query is not repeated by later calls until cleanup
    // resets the flag.
    initialised = true;
    std::vector<SystemInterface> found;
    if (!runQuery(found))
        return true; // no adapters: every index reads as absent
    for (const SystemInterface& s : found)
        adapters.push_back(recordFrom(s));
    return true;
}

void cleanup()
{
    // The installed query survives a cleanup. Indexes obtained earlier may name other adapters
    // after the next enumerate.
    std::lock_guard<std::mutex> lock(listMutex);
    adapters.clear();
    initialised = false;
}

int count()
{
    std::lock_guard<std::mutex> lock(listMutex);
    return int(adapters.size());
}

// Leaves out unchanged and returns false when the index is outside the list.
bool displayName(int index, std::string& out)
{
    return withRecord(index, false, false, [&out](const NetworkAdapter& a) {
        out = a.displayName;
        return true;
    });
}

bool adapterName(int index, std::string& out)
{
    return withRecord(index, false, false, [&out](const NetworkAdapter& a) {
        out = a.adapterName;
        return true;
    });
}

// Answers from the stored record without asking the system; an index outside the list gives six
// zero bytes.
MacAddress macAddress(int index)
{
    return withRecord(index, false, MacAddress{}, [](const NetworkAdapter& a) { return a.macAddress; });
}

// This getter, subnetMask and isConnected refresh first, so each call with a listed index can cost
// a full system query while the lock is held.
uint32_t ipv4Address(int index)
{
    return withRecord(index, true, 0u, [](const NetworkAdapter& a) { return a.ipv4Address; });
}

uint32_t subnetMask(int index)
{
    return withRecord(index, true, 0u, [](const NetworkAdapter& a) { return a.subnetMask; });
}

bool isConnected(int index)
{
    return withRecord(index, true, false, [](const NetworkAdapter& a) { return a.connected; });
}

int interfaceIndex(int index)
{
    return withRecord(index, false, -1, [](const NetworkAdapter& a) { return int(a.interfaceIndex); });
}

// If several adapters share a MAC, the one listed first is returned.
int indexOfMac(const MacAddress& mac)
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].macAddress == mac)
            return int(i);
    return -1;
}

int indexOfName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(listMutex);
    for (size_t i = 0; i < adapters.size(); ++i)
        if (adapters[i].adapterName == name)
            return int(i);
    return -1;
}

} // namespace NetworkAdapters
