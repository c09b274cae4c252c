#pragma once
// The device side of the protocol for every emulated unit: answers and state changes
// for received messages, and the fault and inspection commands read from stdin.
#include "emulated_unit.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

namespace Emu {

class DeviceSide
{
public:
    // Sends one frame (destination, source, message); false when the socket refuses it.
    using Send = std::function<bool(const Mac& destination, const Mac& source, uint16_t etherType, const Bytes& message)>;

    DeviceSide(std::vector<EmulatedUnit> units, Send send, FILE* out, FILE* pixelDump);

    // One received Ethernet frame of the device EtherType; prints one line.
    void handleFrame(const uint8_t* frame, size_t length);
    // One command line; false for "quit".
    bool handleCommand(const std::string& line);
    // A long run at full scale: one line per frame sync in place of one per pixel message.
    void setFrameSummary(bool on) { m_frameSummary = on; }
    // Frames the receiving socket dropped since the last call (this emulator fell behind),
    // printed on the summary lines.
    void setDropCounter(std::function<unsigned()> dropped) { m_dropped = std::move(dropped); }

    // "<unit> <device|all> <kind> <n> <count> <action>", as the flash-fault command takes it;
    // false with a reason.
    bool armFlashFault(const std::string& text, std::string& error);

    // Answers held back by a flash delay: milliseconds until the next is due (-1: none),
    // and sending those that are due.
    int msUntilNextAnswer() const;
    void sendDueAnswers();

private:
    struct FrameCounts {
        int pixelData = 0;
        int pixelEntries = 0;
        int deviceDataBlocks = 0;
        int frameSyncs = 0;
    };

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void reply(EmulatedUnit& unit, const Mac& to, Bytes message);
    Bytes header(uint8_t version, uint8_t first, uint8_t last, uint8_t type, size_t length) const;
    std::vector<EmulatedDevice*> addressed(EmulatedUnit& unit, uint8_t first, uint8_t last);
    void sendStatus(EmulatedUnit& unit, const Mac& to);
    std::string handleMessage(EmulatedUnit* unit, const Mac& source, const uint8_t* m, size_t length);
    std::string handleFlash(EmulatedUnit& unit, EmulatedDevice& d, const Mac& source, const uint8_t* m, size_t length);
    std::string handlePixelData(const uint8_t* m, size_t length, const Mac& destination);
    void summarise(uint8_t type, uint8_t frame);
    EmulatedUnit* unitOf(const Mac& mac);
    const FlashFault* flashFault(EmulatedDevice& d, uint8_t type);
    std::string calibrationDetail(const EmulatedDevice& d, uint8_t featureId) const;
    bool handleCalibrationCommand(const std::string& cmd, EmulatedUnit& unit, std::vector<EmulatedDevice*>& devices,
                                  const std::vector<std::string>& args);

    using Clock = std::chrono::steady_clock;
    struct HeldAnswer {
        Clock::time_point due;
        size_t unit; // index into m_units
        Mac to;
        Bytes message;
        bool copy = false; // a copy of an answer already sent
    };

    std::vector<EmulatedUnit> m_units;
    bool m_logHolders = false; // the holders of the devices a message reaches, on its line
    Send m_send;
    FILE* m_out;
    FILE* m_pixelDump;
    bool m_pixelDumpPaused = false;
    std::optional<Mac> m_pixelDumpUnit; // only what reaches this unit is written, when set
    std::map<int, FrameCounts> m_frames; // by frame counter
    bool m_frameSummary = false;
    uint64_t m_received = 0; // messages logged as received ("rx ...") since the start
    std::function<unsigned()> m_dropped;
    bool m_summaryPending = false; // pixel data of m_summaryFrame arrived, its sync not yet
    int m_summaryFrame = -1;
    long m_summaryMessages = 0;
    long m_summaryPixels = 0;
    int m_lastPixelCount = 0;
    Mac m_lastController{};
    std::vector<HeldAnswer> m_held; // in due order
    // Flash requests that arrived while an earlier flash answer was still held back: the
    // controller put a second request on the wire before the first was answered.
    int m_flashOverlaps = 0;
};

} // namespace Emu
