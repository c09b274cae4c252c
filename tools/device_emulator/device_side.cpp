/*
 * Acts as the receiving end of an Ethernet device protocol, changing the state of emulated units
 * and answering as they would. handleFrame checks a frame, counts the per-frame messages and
 * passes the message to handleMessage once for each unit its destination matches. That changes the
 * addressed devices, sending flash requests on to handleFlash, and answers leave through reply,
 * where a unit's answer faults are applied. Handlers return text instead of printing it, so that
 * it can join the message's log line. Flash answers may wait in m_held, so the caller's loop has
 * to keep asking msUntilNextAnswer and calling sendDueAnswers.
 */
#include "device_side.h"

#include <cstring>

#include <algorithm>
#include <cstdarg>
#include <sstream>

namespace Emu {

namespace {

// The position in the table is the type byte itself, so the "?" at 0 and 15 must stay to keep
// later names in place. Types from 23 up fail the size test and also give "?".
const char* typeName(uint8_t type)
{
    static const char* names[] = {"?", "PixelData", "FrameSync", "Poll", "Status", "Join", "Unjoin", "Curve",
                                  "FlashReadRequest", "FlashReadResponse", "FlashEraseRequest", "FlashEraseResponse",
                                  "FlashWriteRequest", "FlashWriteResponse", "Reset", "?", "FeatureReadRequest",
                                  "FeatureReadResponse", "FeatureWrite", "ColourTargetWrite",
                                  "ColourTargetReadRequest", "ColourTargetReadResponse", "DeviceDataBlock"};
    return type < sizeof names / sizeof names[0] ? names[type] : "?";
}

// The checksum in bytes 8 to 11 covers byte 12 onwards, so call this after the last change to the
// payload. The message must hold at least 12 bytes, or the size subtraction wraps.
void setCrc(Bytes& m)
{
    putBe(m, 8, crc32BitByBit(m.data() + 12, m.size() - 12), 4);
}

bool crcMatches(const uint8_t* m, size_t length)
{
    // The length test comes first because length - 12 would wrap for a shorter message.
    return length >= 12 && be(m + 8, 4) == crc32BitByBit(m + 12, length - 12);
}

} // namespace

DeviceSide::DeviceSide(std::vector<EmulatedUnit> units, Send send, FILE* out, FILE* pixelDump)
    : m_units(std::move(units)), m_send(std::move(send)), m_out(out), m_pixelDump(pixelDump)
{
}

// The received count goes by the first three characters of the format string, so rewording a log
// line that starts with "rx " changes what is counted.
void DeviceSide::print(const char* format, ...)
{
    // Counted here, so that a log emptied by whoever reads it loses none from the count.
    if (std::strncmp(format, "rx ", 3) == 0)
        ++m_received;
    va_list args;
    va_start(args, format);
    std::vfprintf(m_out, format, args);
    va_end(args);
    // Formats carry no newline of their own. The flush lets a process reading the output see each
    // line as soon as it is written.
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

// Returns a pointer into m_units, valid as long as that vector is not resized, or nullptr when no
// unit has this address.
EmulatedUnit* DeviceSide::unitOf(const Mac& mac)
{
    for (EmulatedUnit& u : m_units)
        if (u.mac == mac)
            return &u;
    return nullptr;
}

// Bytes 3 and 4 are the layer range, preset to 255-0 and overwritten by answers that concern a
// layer. The length must be at least 8, and a caller that appends afterwards must write bytes 6
// and 7 again, as the feature read does.
Bytes DeviceSide::header(uint8_t version, uint8_t first, uint8_t last, uint8_t type, size_t length) const
{
    Bytes m(length, 0);
    m[0] = version;
    m[1] = first;
    m[2] = last;
    m[3] = 0xFF;
    m[4] = 0x00;
    m[5] = type;
    putBe(m, 6, length, 2);
    return m;
}

// Takes the message by value, so the faults below alter a private copy and a caller can send the
// same answer twice.
void DeviceSide::reply(EmulatedUnit& unit, const Mac& to, Bytes message)
{
    // Only the answer is lost here; whatever the request changed in the unit stays changed.
    if (unit.silent || unit.answersLostTo.count(to))
        return;
    if (unit.truncateReplies && !message.empty())
        message.pop_back(); // the length field now promises one byte more than arrives
    if (unit.overlongReplies)
        message.insert(message.end(), 32, 0xEE); // bytes past the length field
    if (!m_send(to, unit.mac, kEtherType, message))
        print("error send of %zu bytes failed", message.size());
}

// Both ends of the range count, and first above last selects nothing. The pointers lead into
// unit.devices and must not outlive a change to that vector.
std::vector<EmulatedDevice*> DeviceSide::addressed(EmulatedUnit& unit, uint8_t first, uint8_t last)
{
    std::vector<EmulatedDevice*> out;
    for (EmulatedDevice& d : unit.devices)
        if (d.index >= first && d.index <= last)
            out.push_back(&d);
    return out;
}

namespace {

// Port byte: port B in bits 0..2, port A in bits 4..6; per port, bits 0..1 a link,
// bit 2 the link leads upstream.
constexpr uint8_t kPortBLink = 0x01, kPortBUpstream = 0x04, kPortALink = 0x10, kPortAUpstream = 0x40;

// Holds the cable fields as they are reported, so that a loop changes the status message but not
// the device's stored wiring.
struct ReportedLinks {
    uint8_t portByte;
    uint64_t linkA, linkB;
    std::vector<TopologyEntry> topology;
};

// What a device's status says of its cables; a looped device reports the link it is
// reached by on both ports, port A and its topology block leading downstream.
ReportedLinks reportedLinks(const EmulatedDevice& d)
{
    if (!d.loopedLink)
        return {d.portByte, d.linkA, d.linkB, d.topology};
    // Port A's link is taken only if A alone is marked upstream; with both or neither marked, port
    // B's is used. A port byte of 0x41 gives linkA, 0x15 gives linkB.
    const uint64_t upstream = (d.portByte & kPortAUpstream) && !(d.portByte & kPortBUpstream) ? d.linkA : d.linkB;
    std::vector<TopologyEntry> topology = d.topology;
    // The entry count travels in one byte, so a full list of 255 does not get the extra entry.
    if (topology.size() < 255)
        topology.push_back({1, upstream});
    return {uint8_t(kPortALink | kPortBLink | kPortBUpstream), upstream, upstream, topology};
}

} // namespace

// Reports every device of the unit, whatever range the poll named. A unit without devices sends
// nothing.
void DeviceSide::sendStatus(EmulatedUnit& unit, const Mac& to)
{
    const size_t entrySize = 44;
    // The topology block has a fixed size of one count byte and 255 entries of 9 bytes: 1 + 9 *
    // 255 = 2296. A device must therefore never list more than 255 entries, while unused ones stay
    // zero.
    const size_t recordSize = unit.statusOneOne ? entrySize + 2296 : entrySize;
    // Version 1.0 packs consecutive devices into one message of at most 1500 bytes;
    // version 1.1 records are sent one per message.
    const size_t perMessage = unit.statusOneOne ? 1 : (1500 - 8) / entrySize;
    // For version 1.0, 1492 / 44 gives 33 records per message, so 70 devices go out as 33, 33 and
    // 4.
    for (size_t start = 0; start < unit.devices.size(); start += perMessage) {
        const size_t count = std::min(perMessage, unit.devices.size() - start);
        // A record carries no index of its own, only the header's range does, so the devices must
        // be stored in index order without gaps.
        const uint8_t first = unit.devices[start].index;
        const uint8_t last = unit.devices[start + count - 1].index;
        Bytes m = header(unit.statusOneOne ? 0x11 : 0x10, first, last, 4, 8 + count * recordSize);
        for (size_t j = 0; j < count; ++j) {
            const EmulatedDevice& d = unit.devices[start + j];
            const size_t at = 8 + j * recordSize;
            putBe(m, at, d.typeKey[0], 2);
            putBe(m, at + 2, d.typeKey[1], 2);
            putBe(m, at + 4, d.typeKey[2], 2);
            std::copy(d.owner.begin(), d.owner.end(), m.begin() + long(at) + 8);
            const ReportedLinks links = reportedLinks(d);
            m[at + 14] = uint8_t(d.temperature);
            m[at + 15] = links.portByte;
            putBe(m, at + 16, links.linkA, 8);
            putBe(m, at + 24, links.linkB, 8);
            for (int b = 0; b < 8; ++b) // the feature mask is the one little-endian field
                m[at + 32 + size_t(b)] = uint8_t(d.pendingMask >> (8 * b));
            // The sequence number belongs to the unit, so all its devices report the same one.
            putBe(m, at + 40, unit.lastSequence, 2);
            m[at + 42] = d.flags;
            if (unit.statusOneOne) {
                const size_t block = at + entrySize;
                m[block] = uint8_t(links.topology.size());
                for (size_t k = 0; k < links.topology.size(); ++k) {
                    m[block + 1 + 9 * k] = links.topology[k].flags;
                    putBe(m, block + 2 + 9 * k, links.topology[k].link, 8);
                }
            }
        }
        reply(unit, to, m);
    }
}

void DeviceSide::handleFrame(const uint8_t* frame, size_t length)
{
    // 14 bytes are the two addresses and the EtherType, which is not checked here.
    if (length < 14) {
        print("rx short frame bytes=%zu", length);
        return;
    }
    Mac destination, source;
    std::copy(frame, frame + 6, destination.begin());
    std::copy(frame + 6, frame + 12, source.begin());
    const uint8_t* m = frame + 14;
    const size_t received = length - 14;
    // At least 8 bytes must be there before the length field at 6 can be read. That field counts
    // the header too and may be smaller than what arrived, since Ethernet pads short frames: a
    // 10-byte sync in a 46-byte payload is valid. Code below must use messageLength, not received.
    if (received < 8 || be(m + 6, 2) < 8 || be(m + 6, 2) > received) {
        print("rx malformed src=%s dst=%s bytes=%zu", macText(source).c_str(), macText(destination).c_str(), received);
        return;
    }
    const size_t messageLength = be(m + 6, 2);
    const uint8_t type = m[5];
    std::string detail;
    // Per-frame messages are counted once, whichever units they reach.
    if (type == 1 && messageLength >= 42) {
        detail = handlePixelData(m, messageLength, destination);
    } else if (type == 2 && messageLength >= 10) {
        ++m_frames[m[8]].frameSyncs;
        detail = " frame=" + std::to_string(m[8]);
    } else if (type == 22 && messageLength >= 16) {
        ++m_frames[m[8]].deviceDataBlocks;
        // The channel data starts at byte 16, so 512 channels need a length of 528. A mismatch is
        // only noted in the log, and the message still counts.
        const size_t channels = be(m + 14, 2);
        detail = " frame=" + std::to_string(m[8]) + " channels=" + std::to_string(channels)
            + (16 + channels == messageLength ? "" : " size-mismatch");
    }
    // The devices keep no state from per-frame messages: counted above, summarised here.
    if (m_frameSummary && (type == 1 || type == 2) && !detail.empty()) {
        // Returning here skips the units, so these messages use up no armed losses and add nothing
        // to m_received. One too short for its handler has an empty detail and still gets a full
        // line.
        summarise(type, m[8]);
        return;
    }
    bool addressedAny = false;
    for (EmulatedUnit& u : m_units) {
        // A broadcast reaches every unit in turn, and their details are joined on one line.
        if (destination != kBroadcast && destination != u.mac)
            continue;
        addressedAny = true;
        // Who holds each device the message reaches as it arrives (not for polls and per-frame
        // messages, which every controller sends every device).
        std::string holders;
        // Collected before handleMessage runs, because a join, unjoin or reset changes the owners.
        // Broadcasts are left out.
        if (m_logHolders && destination == u.mac && type != 1 && type != 2 && type != 3 && type != 22) {
            for (const EmulatedDevice* d : addressed(u, m[1], m[2]))
                holders += (holders.empty() ? "" : ",") + std::to_string(d->index) + ":" + macText(d->owner);
            holders = " holders=" + (holders.empty() ? std::string("-") : holders);
        }
        const auto lose = u.toLose.find(type);
        // Each loss uses up one of the number armed for this type. Only this unit misses the
        // message; other units still get a broadcast.
        if (lose != u.toLose.end() && lose->second > 0) {
            --lose->second;
            detail += " lost" + holders;
            continue;
        }
        detail += handleMessage(&u, source, m, messageLength) + holders;
    }
    // Printed after the handling, so answers have been sent, and any send error logged, before
    // this line appears.
    print("rx %s type=%d src=%s dst=%s range=%d-%d layers=%d-%d len=%zu bytes=%zu%s%s", typeName(type), type,
          macText(source).c_str(), macText(destination).c_str(), m[1], m[2], m[3], m[4], messageLength, received,
          addressedAny ? "" : " unaddressed", detail.c_str());
}

// Per frame: "sync frame= messages= pixels= dropped=" when a frame's sync follows its pixel
// data, "unsynced frame= messages= dropped=" when the next frame's pixel data comes first.
void DeviceSide::summarise(uint8_t type, uint8_t frame)
{
    // Pixel data for frames 7, 7 and 8 followed by sync 8 prints "unsynced" for 7 with two
    // messages, then "sync" for 8 with one.
    if (type == 1) {
        if (m_summaryPending && frame != m_summaryFrame)
            print("unsynced frame=%d messages=%ld dropped=%u", m_summaryFrame, m_summaryMessages,
                  m_dropped ? m_dropped() : 0u);
        if (!m_summaryPending || frame != m_summaryFrame) {
            m_summaryFrame = frame;
            m_summaryMessages = m_summaryPixels = 0;
            m_summaryPending = true;
        }
        ++m_summaryMessages;
        // Relies on handlePixelData having just run for this same message and left its pixel count
        // behind.
        m_summaryPixels += m_lastPixelCount;
        return;
    }
    // A sync whose frame has no pixel data pending reports zero messages and pixels.
    const bool ours = m_summaryPending && frame == m_summaryFrame;
    print("sync frame=%d messages=%ld pixels=%ld dropped=%u", frame, ours ? m_summaryMessages : 0L,
          ours ? m_summaryPixels : 0L, m_dropped ? m_dropped() : 0u);
    m_summaryPending = false;
}

// Walks the entries from byte 42, each a 10-byte head followed by 3 bytes per pixel. One entry of
// 64 pixels ends at 42 + 10 + 192 = 244, which must equal the message length or the detail says
// "entries-overrun".
std::string DeviceSide::handlePixelData(const uint8_t* m, size_t length, const Mac& destination)
{
    // With a unit filter set, broadcasts are still dumped, since they reach that unit too.
    const bool dumped = m_pixelDump && !m_pixelDumpPaused
        && (!m_pixelDumpUnit || destination == *m_pixelDumpUnit || destination == kBroadcast);
    FrameCounts& counts = m_frames[m[8]];
    ++counts.pixelData;
    size_t at = 42;
    int entries = 0, pixels = 0;
    // The whole head must fit before its count is read. An entry that runs past the end is neither
    // counted nor dumped, and stopping there leaves `at` different from the length.
    while (at + 10 <= length) {
        const size_t count = be(m + at + 8, 2);
        if (at + 10 + 3 * count > length)
            break;
        if (dumped) {
            std::fprintf(m_pixelDump,
                         "frame=%d range=%d-%d layers=%d-%d index=%d entry=%d scales=%u,%u,%u at=%d,%d pixels=%s\n",
                         m[8], m[1], m[2], m[3], m[4], m[10], entries, be(m + at, 2), be(m + at + 2, 2),
                         be(m + at + 4, 2), m[at + 6], m[at + 7], hexText(m + at + 10, 3 * count).c_str());
            std::fflush(m_pixelDump);
        }
        ++entries;
        pixels += int(count);
        at += 10 + 3 * count;
    }
    counts.pixelEntries += entries;
    m_lastPixelCount = pixels;
    std::ostringstream detail;
    detail << " frame=" << int(m[8]) << " index=" << int(m[10]) << " count=" << int(m[11]) << " entries=" << entries
           << " pixels=" << pixels << (at == length ? "" : " entries-overrun");
    return detail.str();
}

// Applies one message to one unit and returns text for the log line. Messages too short for their
// type change nothing and yield "short"; types without a case yield an empty text.
std::string DeviceSide::handleMessage(EmulatedUnit* unit, const Mac& source, const uint8_t* m, size_t length)
{
    const uint8_t type = m[5];
    std::ostringstream detail;
    const auto devices = addressed(*unit, m[1], m[2]);
    // A write reaching a device that drops writes is lost whole: nothing applied, nothing
    // acknowledged.
    if ((type == 7 || type == 18 || type == 19) && length >= 10
        && std::any_of(devices.begin(), devices.end(), [](const EmulatedDevice* d) { return d->dropWrites; })) {
        detail << " seq=" << be(m + 8, 2) << " dropped";
        return detail.str();
    }
    switch (type) {
    case 3: // Poll
        m_lastController = source;
        sendStatus(*unit, source);
        break;
    case 5: // Join
        if (length < 16) {
            detail << " short";
            break;
        }
        // The timeout is logged but not stored.
        detail << " timeout=" << be(m + 12, 4);
        // A join replaces the present owner without asking; only a device set to refuse keeps its
        // old one.
        for (EmulatedDevice* d : devices)
            if (!d->refuseJoin)
                d->owner = source;
        break;
    case 6: // Unjoin
        // The sender is not compared with the owner, so any controller's unjoin frees the device.
        for (EmulatedDevice* d : devices)
            d->owner = Mac{};
        break;
    case 7: { // Curve
        // 16 header bytes and 257 values of 2 bytes make 530.
        if (length < 530) {
            detail << " short";
            break;
        }
        const uint16_t sequence = uint16_t(be(m + 8, 2));
        // The selector is sent low byte first, unlike the fields around it: 02 00 00 00 is 2.
        const uint32_t selector = uint32_t(m[12]) | uint32_t(m[13]) << 8 | uint32_t(m[14]) << 16 | uint32_t(m[15]) << 24;
        detail << " seq=" << sequence << " selector=" << selector << " datalen=" << be(m + 10, 2);
        for (EmulatedDevice* d : devices) {
            d->curveSelector = selector;
            d->curve.assign(257, 0);
            for (size_t i = 0; i < 257; ++i)
                d->curve[i] = uint16_t(be(m + 16 + 2 * i, 2));
            // `curve` holds the latest curve written, `curves` the latest for each selector.
            d->curves[selector] = d->curve;
        }
        unit->acknowledge(devices, sequence);
        break;
    }
    case 8:
    case 10:
    case 12:
        // Every addressed device handles the request and answers by itself, so a range of three
        // can bring three answers.
        for (EmulatedDevice* d : devices)
            detail << handleFlash(*unit, *d, source, m, length);
        break;
    case 14: { // Reset
        const bool codeOk = length >= 12 && be(m + 8, 4) == 0x5AC33CA5u;
        detail << (codeOk ? " code=ok" : " code=bad");
        if (codeOk)
            for (EmulatedDevice* d : devices) {
                // Features, curves and flash contents survive a reset.
                ++d->resets;
                d->owner = Mac{};
                // The unit's numbering restarts with the unit itself (its bridge), not with
                // one of the devices behind it.
                if (d->index == 0)
                    unit->lastSequence = 0;
            }
        break;
    }
    case 16: { // FeatureReadRequest
        // 8 header bytes and a 32-byte mask with one bit for each of 256 ids.
        if (length < 40) {
            detail << " short";
            break;
        }
        std::vector<int> ids;
        // Id 10 is bit 2 of byte 9, since 10 / 8 = 1 and 10 % 8 = 2.
        for (int id = 0; id < 256; ++id)
            if (m[8 + id / 8] >> (id % 8) & 1)
                ids.push_back(id);
        detail << " ids=";
        for (size_t i = 0; i < ids.size(); ++i)
            detail << (i ? "," : "") << ids[i];
        for (EmulatedDevice* d : devices) {
            Bytes r = header(0x10, d->index, d->index, 17, 8);
            for (int id : ids) {
                // Ids the device lacks are skipped without a mark, so a device with none of them
                // answers with the bare 8-byte header.
                auto it = d->features.find(uint8_t(id));
                if (it == d->features.end())
                    continue;
                r.push_back(uint8_t(id));
                r.insert(r.end(), it->second.begin(), it->second.end());
                // Reading a feature clears its pending bit, even if reply then loses the answer.
                // The mask has 64 bits, and a shift by 64 or more would be undefined.
                if (id < 64)
                    d->pendingMask &= ~(1ull << id);
            }
            // The header was built for 8 bytes, so the length is written again now that the
            // records are in.
            putBe(r, 6, r.size(), 2);
            reply(*unit, source, r);
        }
        break;
    }
    case 18: { // FeatureWrite
        if (length < 10) {
            detail << " short";
            break;
        }
        const uint16_t sequence = uint16_t(be(m + 8, 2));
        detail << " seq=" << sequence << " records=";
        for (EmulatedDevice* d : devices) {
            size_t at = 10;
            bool first = true;
            while (at < length) {
                // A record is an id and a value with no length of its own; the size comes from the
                // value the device already holds. After an unknown id the next record cannot be
                // found, so the rest is skipped for this device while earlier records stay
                // applied. A 4-byte value at 10 puts the next record at 15.
                auto it = d->features.find(m[at]);
                if (it == d->features.end() || at + 1 + it->second.size() > length) {
                    detail << (first ? "" : ",") << "bad@" << at;
                    break;
                }
                std::copy(m + at + 1, m + at + 1 + it->second.size(), it->second.begin());
                detail << (first ? "" : ",") << int(m[at]) << ":" << hexText(m + at + 1, it->second.size());
                // Done after the copy, so runningBank is asked with the new value in place.
                for (size_t layer = 0; layer < d->calibration.size(); ++layer)
                    if (d->calibration[layer].featureId == m[at])
                        detail << "(bank=" << layer << ":" << d->runningBank(layer) << ")";
                first = false;
                at += 1 + it->second.size();
            }
        }
        unit->acknowledge(devices, sequence);
        break;
    }
    case 19: { // ColourTargetWrite
        if (length < 30) {
            detail << " short";
            break;
        }
        const uint16_t sequence = uint16_t(be(m + 8, 2));
        // Layers count from 1 in the message and from 0 in the map: 3 becomes 2, and 255 is taken
        // as layer 0.
        const int layer = m[3] == 0xFF ? 0 : m[3] - 1;
        ColourTarget t;
        t.luminance = be(m + 10, 4);
        for (size_t i = 0; i < 8; ++i)
            t.values[i] = uint16_t(be(m + 14 + 2 * i, 2));
        detail << " seq=" << sequence << " layer=" << layer << " luminance=" << t.luminance;
        for (EmulatedDevice* d : devices)
            d->colourTargets[layer] = t;
        unit->acknowledge(devices, sequence);
        break;
    }
    case 20: { // ColourTargetReadRequest
        if (length < 9) {
            detail << " short";
            break;
        }
        const int layer = m[3] == 0xFF ? 0 : m[3] - 1;
        detail << " layer=" << layer << " calibration=" << int(m[8]);
        for (EmulatedDevice* d : devices) {
            // The count test keeps operator[] from adding an entry for a layer that was never
            // written; such a layer reads as a default target.
            const ColourTarget t = d->colourTargets.count(layer) ? d->colourTargets[layer] : ColourTarget();
            Bytes r = header(0x10, d->index, d->index, 21, 29);
            // The answer repeats the layer bytes of the request in place of the header's defaults.
            r[3] = m[3];
            r[4] = m[4];
            putBe(r, 9, t.luminance, 4);
            for (size_t i = 0; i < 8; ++i)
                putBe(r, 13 + 2 * i, t.values[i], 2);
            reply(*unit, source, r);
        }
        break;
    }
    default:
        break;
    }
    return detail.str();
}

// Returns the first armed fault that covers the current request. The request must already be
// counted, as n starts at 1 for the first one after `base`: with first 2 and count 3, requests 2,
// 3 and 4 are hit. Type 0 matches any kind and uses the total in flashCounts[0].
const FlashFault* DeviceSide::flashFault(EmulatedDevice& d, uint8_t type)
{
    for (const FlashFault& f : d.flashFaults) {
        if (f.type != 0 && f.type != type)
            continue;
        const uint64_t n = d.flashCounts[f.type] - f.base;
        if (n >= f.first && n - f.first < f.count)
            return &f;
    }
    return nullptr;
}

// The order matters: check, count, pick the fault, change the flash, build the answer, seal it
// with the checksum, then send or hold it.
std::string DeviceSide::handleFlash(EmulatedUnit& unit, EmulatedDevice& d, const Mac& source, const uint8_t* m,
                                    size_t length)
{
    std::ostringstream detail;
    if (length < 20)
        return " short";
    const bool crcOk = crcMatches(m, length);
    const uint32_t address = be(m + 12, 4);
    const uint32_t size = be(m + 16, 4);
    detail << " address=" << address << " size=" << size << (crcOk ? " crc=ok" : " crc=bad");
    if (!crcOk)
        return detail.str(); // a device ignores a request it cannot trust
    const uint8_t type = m[5];
    // Requests with a bad checksum have returned by now, so they do not move the counts that
    // faults are armed against.
    ++d.flashCounts[type];
    ++d.flashCounts[0];
    detail << " n=" << d.flashCounts[type];
    // Held copies do not count as an overlap, because the answer they repeat is queued or sent on
    // its own account.
    if (std::any_of(m_held.begin(), m_held.end(), [](const HeldAnswer& h) { return !h.copy; })) {
        ++m_flashOverlaps;
        detail << " overlap";
    }
    const FlashFault* fault = flashFault(d, type);
    const FlashFault::Action action = fault ? fault->action : FlashFault::Delay;
    // Returns before the switch, so a dropped erase or write leaves the flash untouched.
    if (fault && action == FlashFault::Drop)
        return detail.str() + " dropped";
    const bool fail = fault && action == FlashFault::Fail;
    Bytes r;
    switch (type) {
    case 8: {
        // A read over 1024 bytes is treated like a failure: size 2000 gives n = 0 and a 20-byte
        // answer.
        const uint32_t n = size <= 1024 && !fail ? size : 0; // 0 reports a failure
        r = header(0x10, d.index, d.index, 9, 20 + n);
        if (d.flashEcho)
            putBe(r, 12, address, 4);
        putBe(r, 16, n, 4);
        for (uint32_t i = 0; i < n; ++i) {
            auto it = d.flash.find(address + i);
            // Only written bytes are stored; the others read as 0xFF, as erased flash does.
            r[20 + i] = it == d.flash.end() ? 0xFF : it->second;
        }
        if (fault && action == FlashFault::Corrupt && n > 0)
            r[20 + n - 1] ^= 0x5A; // the message stays sound, the bank data does not
        break;
    }
    case 10:
        if (!fail) {
            // Erasing means removing entries. lower_bound starts at or after the address, so the
            // difference is not negative, and comparing it avoids address + size, which could wrap
            // at 32 bits. Address 4096 with size 4096 clears 4096 to 8191.
            for (auto it = d.flash.lower_bound(address); it != d.flash.end() && it->first - address < size;)
                it = d.flash.erase(it);
        }
        r = header(0x10, d.index, d.index, 11, 21);
        if (d.flashEcho) {
            putBe(r, 12, address, 4);
            putBe(r, 16, size, 4);
        }
        r[20] = fail ? 0 : 1;
        break;
    case 12: {
        // No answer is sent for a bad size, though the request has been counted. The 1024 limit is
        // tested before the sum, which therefore cannot overflow.
        if (size == 0 || size > 1024 || 20 + size > length)
            return detail.str() + " bad-size";
        if (!fail) {
            for (uint32_t i = 0; i < size; ++i)
                d.flash[address + i] = m[20 + i];
        }
        r = header(0x10, d.index, d.index, 13, 20 + size);
        if (d.flashEcho) {
            putBe(r, 12, address, 4);
            putBe(r, 16, size, 4);
        }
        for (uint32_t i = 0; i < size; ++i)
            r[20 + i] = m[20 + i];
        // Inverting the first returned byte shows the controller a mismatch. With flashMismatch
        // alone the data was stored correctly; with a failure nothing was stored.
        if (d.flashMismatch || fail)
            r[20] ^= 0xFF;
        break;
    }
    default:
        return detail.str();
    }
    if (fail)
        detail << " failed";
    // Must follow every change to the payload, so corrupted data still carries a matching
    // checksum. badCrc then flips one bit of the checksum itself.
    setCrc(r);
    if (d.badCrc)
        r[11] ^= 0x01;
    if (fault && action == FlashFault::Delay && fault->delayMs > 0) {
        // The unit is kept as an index found by pointer subtraction, so `unit` must be an element
        // of m_units.
        HeldAnswer held{Clock::now() + std::chrono::milliseconds(fault->delayMs), size_t(&unit - m_units.data()), source,
                        std::move(r)};
        // upper_bound places an answer after those due at the same time, so ties leave in the
        // order they were queued.
        const auto at = std::upper_bound(m_held.begin(), m_held.end(), held.due,
                                         [](Clock::time_point due, const HeldAnswer& h) { return due < h.due; });
        m_held.insert(at, std::move(held));
        detail << " held=" << fault->delayMs;
        return detail.str();
    }
    if (fault && action == FlashFault::Twice && (fault->delayMs > 0 || fault->holdMs > 0)) {
        // The answer `holdMs` after the request, its copy `delayMs` after the answer.
        const auto hold = [this](HeldAnswer held) {
            const auto at = std::upper_bound(m_held.begin(), m_held.end(), held.due,
                                             [](Clock::time_point due, const HeldAnswer& h) { return due < h.due; });
            m_held.insert(at, std::move(held));
        };
        // With holdMs 20 and delayMs 50 the answer goes at 20 ms and the copy at 70 ms; with
        // holdMs 0 the answer goes at once and the copy at 50 ms.
        const Clock::time_point answered = Clock::now() + std::chrono::milliseconds(fault->holdMs);
        if (fault->holdMs > 0)
            hold({answered, size_t(&unit - m_units.data()), source, r, false});
        else
            reply(unit, source, r);
        hold({answered + std::chrono::milliseconds(fault->delayMs), size_t(&unit - m_units.data()), source, r, true});
        detail << " twice:" << fault->delayMs << ":" << fault->holdMs;
        // Returning here keeps the common reply at the end from sending a third answer.
        return detail.str();
    } else if (fault && action == FlashFault::Twice) {
        // The first of two immediate answers; the common reply below sends the second.
        reply(unit, source, r);
        detail << " twice";
    }
    reply(unit, source, r);
    return detail.str();
}

int DeviceSide::msUntilNextAnswer() const
{
    if (m_held.empty())
        return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(m_held.front().due - Clock::now()).count();
    // The cast drops fractions, so 4.6 ms becomes 4, and the added 1 keeps the caller from waking
    // too early. An overdue answer gives 1, never the -1 that means none.
    return int(std::max<long long>(0, wait) + 1);
}

// The unit's silent, lost and length faults are applied by reply at this moment, not when the
// request came in.
void DeviceSide::sendDueAnswers()
{
    const auto now = Clock::now();
    // The list is in due order, so the first answer not yet due ends the loop.
    while (!m_held.empty() && m_held.front().due <= now) {
        HeldAnswer held = std::move(m_held.front());
        m_held.erase(m_held.begin());
        reply(m_units[held.unit], held.to, std::move(held.message));
    }
}

} // namespace Emu
