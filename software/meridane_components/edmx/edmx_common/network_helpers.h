#pragma once
// IPv4 helpers around the adapter list: address text, classes and masks, the default
// eDMX address and the adapters chosen in the preferences.
#include <cstdint>
#include <functional>
#include <string>

std::string formatIpv4(uint32_t address);

// The preference holding the eDMX interface MAC and the device-network output one.
enum AdapterPreference : int { OutputInterfacePreference = 15, EdmxInterfacePreference = 17 };

// Reads an adapter preference as a MAC in the low 48 bits (first byte most
// significant); installed by the application's preferences service.
using AdapterPreferenceReader = std::function<uint64_t(int preference)>;
void setAdapterPreferenceReader(AdapterPreferenceReader reader);

int edmxAdapterIndex();
int outputAdapterIndex();
uint32_t defaultEdmxAddress();
uint32_t defaultEdmxSubnetMask();
int ipv4AddressClass(uint32_t address);
uint32_t defaultSubnetMask(int addressClass);
uint32_t validSubnetMask(uint32_t mask, int addressClass);
uint32_t lastAddressOfRange(uint32_t first, uint32_t universeCount);
