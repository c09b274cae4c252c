#pragma once
// Where a planned patch starts, and how several controls share the channels.

#include <QMetaType>
#include <cstdint>

namespace RemoteControl {

// For K2 the address is a construct number.
struct Address {
    uint16_t universe = 0;
    uint16_t address = 0;
    bool operator==(const Address& o) const { return universe == o.universe && address == o.address; }
    bool operator!=(const Address& o) const { return !(*this == o); }
};

enum class PatchMode { ConsecutiveChannels = 0, SameChannel = 1 };

}  // namespace RemoteControl

Q_DECLARE_METATYPE(RemoteControl::Address)
Q_DECLARE_METATYPE(RemoteControl::PatchMode)
