#pragma once
// Process-wide list of the computer's Ethernet and wireless adapters. Every network
// function names its adapter by an index into this list; -1 means none. Loopback is
// never listed.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using MacAddress = std::array<uint8_t, 6>;

struct NetworkAdapter {
    std::string displayName;
    std::string adapterName;
    int32_t interfaceIndex = -1;
    uint32_t ipv4Address = 0; // host order
    uint32_t subnetMask = 0;
    uint32_t defaultGateway = 0;
    MacAddress macAddress{};
    bool connected = false;
};

// One interface as the system reports it (the input of enumeration and refresh).
struct SystemInterface {
    std::string name;
    std::string description;
    int32_t index = -1;
    uint32_t ipv4Address = 0;
    uint32_t subnetMask = 0;
    uint32_t defaultGateway = 0;
    MacAddress mac{};
    bool up = false;
};

namespace NetworkAdapters {

bool enumerate();
void cleanup();
int count();
bool displayName(int index, std::string& out);
bool adapterName(int index, std::string& out);
MacAddress macAddress(int index);
uint32_t ipv4Address(int index);
uint32_t subnetMask(int index);
bool isConnected(int index);
int indexOfMac(const MacAddress& mac);
// The system's interface index of the adapter; -1 outside the list.
int interfaceIndex(int index);
// Index of the adapter with this system name; -1 if none.
int indexOfName(const std::string& name);

// "[a.b.c.d] friendly, description" with the description cut before its last '-'.
std::string makeDisplayName(uint32_t address, const std::string& friendlyName, const std::string& description);

// The system query used by enumerate and by the refreshing getters; returns false
// when the system could not be asked. Tests install their own; empty restores the
// system's.
using SystemQuery = std::function<bool(std::vector<SystemInterface>&)>;
void setSystemQuery(SystemQuery query);
bool querySystemInterfaces(std::vector<SystemInterface>& out);

} // namespace NetworkAdapters
