#pragma once
// Records shared by the Art-Net device, its strategy and its packet handlers.
#include "edmx/edmx_common/bitvector.h"
#include "edmx/edmx_common/edmx_data_bufferer.h"
#include "edmx/edmx_common/platform/network_adapters.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class EdmxDataOutput;
class Socket;

struct ArtNetNodeInfo {
    uint16_t version = 0;
    uint16_t oemCode = 0;
    uint16_t estaCode = 0;
    std::string shortName;
    std::string longName;
};

struct ArtNetDeviceData {
    uint32_t style = 0;
    ArtNetNodeInfo nodeInfo;
    MacAddress mac{};
    uint32_t ip = 0;
    uint32_t broadcast = 0;
    uint32_t network = 0;
    uint32_t mask = 0;
    Edmx::bitvector receivedUniverses;
    std::shared_ptr<EdmxDataOutput> output;
    Socket* socket = nullptr;
};

namespace ArtNet {

constexpr uint16_t Port = 6454;
constexpr uint16_t OpPoll = 0x2000;
constexpr uint16_t OpPollReply = 0x2100;
constexpr uint16_t OpDmx = 0x5000;
constexpr uint16_t OpSync = 0x5200;
constexpr uint32_t MaxUniverse = 32768;

enum PacketType : uint8_t { PollType = 0, PollReplyType = 1, DmxType = 2, SyncType = 3 };

// One sender's latest ArtDmx; the source key is the sender's IPv4 address.
struct InputBuffer {
    uint8_t data[DmxChannels];
    uint32_t length;
    uint32_t source;
    int64_t time;
};

inline bool sameSource(const InputBuffer& a, const InputBuffer& b) { return a.source == b.source; }

using Bufferer = EdmxDataBufferer<InputBuffer>;

struct SyncEntry {
    Edmx::bitvector universes;
    int64_t time = 0;
};
using SyncData = std::map<uint32_t, SyncEntry>;

// Universes that no sender's last sync names leave synchronised mode (their held data is
// dropped): the syncing universes follow the senders' sets whenever one of them changes.
void endUnnamedSync(const SyncData& syncData, Bufferer& bufferer);

constexpr int64_t SourceTimeoutMs = 6000;
constexpr int64_t SyncTimeoutMs = 4000;

// Opcode of a datagram that starts with the Art-Net ID; -1 otherwise.
int opcodeOf(const uint8_t* data, int64_t size);

} // namespace ArtNet
