// Device-side changes, faults and inspection, one command per stdin line (README.md).
#include "device_side.h"

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace Emu {

namespace {

// Accepts exactly these two words and leaves `out` alone for anything else.
bool onOff(const std::string& word, bool& out)
{
    if (word != "on" && word != "off")
        return false;
    out = word == "on";
    return true;
}

// Base 0 takes hex with "0x" and octal with a leading 0, so "0x10" is 16 and "010" is 8. Trailing
// characters, as in "12x", fail. `out` may already be overwritten when the result is false.
bool toNumber(const std::string& word, uint64_t max, uint64_t& out)
{
    try {
        size_t used = 0;
        out = std::stoull(word, &used, 0);
        return used == word.size() && out <= max;
    } catch (...) {
        return false;
    }
}

} // namespace

// Returns false for "quit" alone; a blank line, a success and an error all return true, so a
// mistyped command does not stop the emulator. The checks narrow step by step: commands that need
// no unit, then those that name a unit, then those that name its devices. Arguments are checked
// before state changes, and a script can wait for the "ok" or "error" line.
bool DeviceSide::handleCommand(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty())
        return true;
    const std::string& cmd = w[0];
    if (cmd == "quit")
        return false;
    // Prints only; the callers add ", true" to its call so that an error also keeps the command
    // loop going.
    auto fail = [this, &cmd](const char* why) { print("error %s: %s", cmd.c_str(), why); };

    if (cmd == "received") {
        // The drop counter is an optional callback; without one the count is given as 0. This line
        // is the whole answer, no "ok" follows.
        print("received %llu dropped %u", static_cast<unsigned long long>(m_received), m_dropped ? m_dropped() : 0u);
        return true;
    }
    if (cmd == "counts") {
        for (const auto& f : m_frames)
            print("frame %d pixel=%d entries=%d blocks=%d syncs=%d", f.first, f.second.pixelData,
                  f.second.pixelEntries, f.second.deviceDataBlocks, f.second.frameSyncs);
        print("ok counts");
        return true;
    }
    if (cmd == "pixel-dump") { // pixel-dump on [unit] | off: a long run keeps only the frames it asks for
        Mac only{};
        const bool on = w.size() >= 2 && w[1] == "on";
        // "on" may be followed by a unit, "off" by nothing. Syntax, unit and dump file are all
        // checked before the pause flag or the unit filter changes.
        if (!(on && w.size() <= 3) && !(w.size() == 2 && w[1] == "off"))
            return fail("usage: pixel-dump on [<unit>] | off"), true;
        if (on && w.size() == 3 && !unitOf(parseMac(w[2], only) ? only : Mac{}))
            return fail("no such unit"), true;
        if (!m_pixelDump)
            return fail("started without --pixel-dump"), true;
        m_pixelDumpPaused = !on;
        // "on" without a unit clears an earlier filter, so the frames of all units count again.
        // "off" leaves the filter as it is.
        if (on)
            m_pixelDumpUnit = w.size() == 3 ? std::optional<Mac>(only) : std::nullopt;
        if (!m_pixelDumpPaused) {
            // The order matters: frames still in the buffer must be written before the file is
            // cut, or they would turn up in the emptied file. The cut does not move the write
            // position, so without the seek the next frame would land at the old offset behind a
            // gap of zeros.
            std::fflush(m_pixelDump);
            if (::ftruncate(::fileno(m_pixelDump), 0) != 0 || std::fseek(m_pixelDump, 0, SEEK_SET) != 0)
                return fail("cannot empty the dump file"), true;
        }
        print("ok pixel-dump");
        return true;
    }
    if (cmd == "send") { // send <destination> <source> <ethertype> <hex message>
        Mac to, from;
        uint64_t etherType;
        Bytes message;
        // The word count is tested first because the later tests index w[1] to w[4].
        if (w.size() != 5 || !parseMac(w[1], to) || !parseMac(w[2], from) || !toNumber(w[3], 0xFFFF, etherType)
            || !parseHex(w[4], message))
            return fail("usage: send <dst-mac> <src-mac> <ethertype> <hex>"), true;
        if (!m_send(to, from, uint16_t(etherType), message))
            return fail("the socket refused the frame"), true;
        print("ok send");
        return true;
    }

    if (cmd == "mark") { // mark <text>: the text as a line of its own, after every frame taken before
        // The text is taken from the line itself, not from the split words, so its inner spacing
        // survives. "mark " is five characters; a bare "mark" prints an empty text.
        print("mark %s", line.size() > 5 ? line.substr(5).c_str() : "");
        print("ok mark");
        return true;
    }

    // Every other command names a unit by MAC.
    Mac mac;
    // A missing word, an unreadable MAC and an unknown unit all end as a null pointer and give the
    // same answer.
    EmulatedUnit* unit = w.size() > 1 && parseMac(w[1], mac) ? unitOf(mac) : nullptr;
    if (!unit)
        return fail("no such unit"), true;

    bool flag = false;
    if (cmd == "silence" || cmd == "truncate" || cmd == "overlong") {
        // After this check the chained conditional below picks the member to set, with "overlong"
        // as its last case. A command added to this group needs its own branch there.
        if (w.size() != 3 || !onOff(w[2], flag))
            return fail("usage: <command> <unit> on|off"), true;
        (cmd == "silence" ? unit->silent : cmd == "truncate" ? unit->truncateReplies : unit->overlongReplies) = flag;
        print("ok %s", cmd.c_str());
        return true;
    }
    if (cmd == "lose-answers") { // lose-answers <unit> <controller-mac> on|off
        Mac to;
        if (w.size() != 4 || !parseMac(w[2], to) || !onOff(w[3], flag))
            return fail("usage: lose-answers <unit> <controller-mac> on|off"), true;
        // The loss is kept per controller, so one controller can miss the unit's answers while
        // another still gets them.
        if (flag)
            unit->answersLostTo.insert(to);
        else
            unit->answersLostTo.erase(to);
        print("ok lose-answers");
        return true;
    }
    if (cmd == "log-holders") { // log-holders <unit> on|off: for every unit
        if (w.size() != 3 || !onOff(w[2], flag))
            return fail("usage: log-holders <unit> on|off"), true;
        // The flag belongs to the whole emulator; the unit in the command is needed only to pass
        // the common check above.
        m_logHolders = flag;
        print("ok log-holders");
        return true;
    }
    if (cmd == "lose") { // lose <unit> <type> <count>: the next count messages of that type to it
        int type = 0, count = 0;
        try {
            // With the wrong number of words the "x" makes stoi throw, so w[3] is not read when it
            // may not exist. The handler then turns every parse error into the one range check
            // below.
            type = std::stoi(w.size() == 4 ? w[2] : std::string("x"));
            count = std::stoi(w[3]);
        } catch (const std::exception&) {
            type = -1;
        }
        if (type < 0 || type > 255 || count < 0)
            return fail("usage: lose <unit> <type> <count>"), true;
        // A new count replaces what was left of an earlier one for this type; it is not added.
        unit->toLose[uint8_t(type)] = count;
        print("ok lose");
        return true;
    }
    if (cmd == "status") {
        // The status goes to the controller remembered last, or to everyone while none is
        // remembered.
        sendStatus(*unit, m_lastController == Mac{} ? kBroadcast : m_lastController);
        print("ok status");
        return true;
    }
    if (cmd == "burst") { // burst <unit> <destination> <count>: statuses numbered 1..count in bytes 40..41
        Mac to;
        uint64_t count;
        if (w.size() != 4 || !parseMac(w[2], to) || !toNumber(w[3], 100000, count))
            return fail("usage: burst <unit> <dst-mac> <count>"), true;
        // The burst speaks for the unit's first device, so the unit must have at least one.
        EmulatedDevice& d = unit->devices.front();
        int sent = 0;
        for (uint64_t i = 1; i <= count; ++i) {
            Bytes m = header(0x10, d.index, d.index, 4, 52);
            putBe(m, 8, d.typeKey[0], 2);
            putBe(m, 10, d.typeKey[1], 2);
            putBe(m, 12, d.typeKey[2], 2);
            putBe(m, 48, i, 2);
            // A frame the socket refuses does not end the burst. The answer is "ok" in either
            // case, and its `sent` figure tells how many were taken.
            sent += m_send(to, unit->mac, kEtherType, m) ? 1 : 0;
        }
        print("ok burst sent=%d", sent);
        return true;
    }

    // The rest name a device: an index or "all".
    if (w.size() < 3)
        return fail("name a device"), true;
    // Pointers into the unit's own list, so changes reach the real devices; they hold because no
    // command here adds or removes a device.
    std::vector<EmulatedDevice*> devices;
    if (w[2] == "all") {
        for (EmulatedDevice& d : unit->devices)
            devices.push_back(&d);
    } else {
        uint64_t index;
        EmulatedDevice* d = toNumber(w[2], 255, index) ? unit->device(int(index)) : nullptr;
        if (!d)
            return fail("no such device"), true;
        devices.push_back(d);
    }
    // Counted from the word after the device, so args[0] is the fourth word of the line, while the
    // usage texts list unit and device too.
    const std::vector<std::string> args(w.begin() + 3, w.end());
    // These commands print their own "ok" or "error", so they return here and do not reach the
    // "ok" at the end.
    if (cmd == "flash-fault" || cmd == "flash-stats" || cmd == "load-bank" || cmd == "save-bank")
        return handleCalibrationCommand(cmd, *unit, devices, args);

    if (cmd == "withhold-acks" || cmd == "drop-writes" || cmd == "bad-crc" || cmd == "flash-mismatch"
        || cmd == "loop" || cmd == "flash-echo" || cmd == "refuse-join") {
        // One on/off word sets the same flag on each named device. The last branch of the chain
        // below stands for "flash-mismatch", so a name added to the condition without its own
        // branch would set that flag.
        if (args.size() != 1 || !onOff(args[0], flag))
            return fail("usage: <command> <unit> <device> on|off"), true;
        for (EmulatedDevice* d : devices)
            (cmd == "withhold-acks" ? d->withholdAcks
             : cmd == "drop-writes" ? d->dropWrites
             : cmd == "bad-crc"     ? d->badCrc
             : cmd == "loop"        ? d->loopedLink
             : cmd == "flash-echo"  ? d->flashEcho
             : cmd == "refuse-join" ? d->refuseJoin
                                    : d->flashMismatch) = flag;
    } else if (cmd == "restart-numbering") {
        unit->lastSequence = 0; // the unit's one sequence, whichever device is named
    } else if (cmd == "feature") { // feature <unit> <device> <id> <hex> [<id> <hex>]...: changed on the device at once
        // All pairs are read before a device is touched, so one bad pair changes nothing. The loop
        // stops at the bad pair and the counts then differ: four words with an unreadable second
        // value give one change where two are expected.
        std::vector<std::pair<uint8_t, Bytes>> changes;
        for (size_t i = 0; i + 1 < args.size(); i += 2) {
            uint64_t id;
            Bytes value;
            if (!toNumber(args[i], 255, id) || !parseHex(args[i + 1], value) || value.empty())
                break;
            changes.emplace_back(uint8_t(id), value);
        }
        if (args.empty() || args.size() % 2 != 0 || changes.size() != args.size() / 2)
            return fail("usage: feature <unit> <device> <id> <hex> [<id> <hex>]..."), true;
        for (EmulatedDevice* d : devices) {
            for (const auto& [id, value] : changes) {
                // The new value replaces the old one whole and may differ from it in length.
                d->features[id] = value;
                // The mask has 64 bits, one per id: id 3 sets the value 8. A shift by 64 or more
                // is undefined, so higher ids change without being marked as pending.
                if (id < 64)
                    d->pendingMask |= 1ull << id;
            }
        }
    } else if (cmd == "owner") {
        Mac owner;
        if (args.size() != 1 || !parseMac(args[0], owner))
            return fail("usage: owner <unit> <device> <mac>"), true;
        for (EmulatedDevice* d : devices)
            d->owner = owner;
    } else if (cmd == "type") {
        uint64_t key[3];
        if (args.size() != 3 || !toNumber(args[0], 0xFFFF, key[0]) || !toNumber(args[1], 0xFFFF, key[1])
            || !toNumber(args[2], 0xFFFF, key[2]))
            return fail("usage: type <unit> <device> <manufacturer> <series> <product>"), true;
        for (EmulatedDevice* d : devices)
            d->typeKey = {uint16_t(key[0]), uint16_t(key[1]), uint16_t(key[2])};
    } else if (cmd == "temperature") {
        uint64_t t;
        // The sign is taken off first because the two sides have different limits: "-128" is read
        // as 128 with a maximum of 128 and stored as -128, while "128" exceeds 127 and is refused.
        const bool negative = args.size() == 1 && !args[0].empty() && args[0][0] == '-';
        if (args.size() != 1 || !toNumber(negative ? args[0].substr(1) : args[0], negative ? 128 : 127, t))
            return fail("usage: temperature <unit> <device> <-128..127>"), true;
        for (EmulatedDevice* d : devices)
            d->temperature = int8_t(negative ? -int(t) : int(t));
    } else if (cmd == "colour") { // colour <unit> <device> <layer> <luminance> <8 coordinates>: what the layer reports
        uint64_t layer, luminance, v[8];
        // Ten words: layer, luminance and eight coordinates. The first failure clears `good` and
        // ends the loop, so the arrays are not read beyond a short command.
        bool good = args.size() == 10 && toNumber(args[0], 254, layer) && toNumber(args[1], 0xFFFFFFFF, luminance);
        for (size_t i = 0; good && i < 8; ++i)
            good = toNumber(args[2 + i], 0xFFFF, v[i]);
        if (!good)
            return fail("usage: colour <unit> <device> <layer> <luminance> <wx> <wy> <rx> <ry> <gx> <gy> <bx> <by>"), true;
        ColourTarget t;
        t.luminance = uint32_t(luminance);
        for (size_t i = 0; i < 8; ++i)
            t.values[i] = uint16_t(v[i]);
        // Replaces the layer's whole target; "state" prints it back under the same layer number.
        for (EmulatedDevice* d : devices)
            d->colourTargets[int(layer)] = t;
    } else if (cmd == "dump-flash") {
        uint64_t address, length;
        // Exactly one device, since the answer is a single line; "all" works only on a unit with
        // one device.
        if (devices.size() != 1 || args.size() != 2 || !toNumber(args[0], 0xFFFFFFFF, address)
            || !toNumber(args[1], 65536, length))
            return fail("usage: dump-flash <unit> <device> <address> <length>"), true;
        Bytes bytes;
        for (uint64_t i = 0; i < length; ++i) {
            auto it = devices[0]->flash.find(uint32_t(address + i));
            // Flash is a sparse map: an address without an entry is shown as FF, and looking it up
            // with find does not create it.
            bytes.push_back(it == devices[0]->flash.end() ? 0xFF : it->second);
        }
        print("flash %s %d %llu %s", macText(unit->mac).c_str(), devices[0]->index, (unsigned long long)address,
              hexText(bytes.data(), bytes.size()).c_str());
    } else if (cmd == "state") {
        // One line per device, in the order of the unit's list. The sequence number is the unit's
        // and so repeats on each line.
        for (EmulatedDevice* d : devices) {
            std::ostringstream s;
            s << "state " << macText(unit->mac) << " " << int(d->index) << " owner=" << macText(d->owner)
              << " seq=" << unit->lastSequence << " selector=" << d->curveSelector << " resets=" << d->resets
              << " flashbytes=" << d->flash.size() << " features=";
            bool first = true;
            for (const auto& f : d->features) {
                s << (first ? "" : ",") << int(f.first) << ":" << hexText(f.second.data(), f.second.size());
                first = false;
            }
            // Left out altogether for a device without calibration layers. Otherwise each layer
            // shows the bank its feature value selects, or "-".
            if (!d->calibration.empty()) {
                s << " banks=";
                for (size_t layer = 0; layer < d->calibration.size(); ++layer)
                    s << (layer ? "," : "") << layer << ":" << d->runningBank(layer);
            }
            s << " targets=";
            first = true;
            for (const auto& t : d->colourTargets) {
                s << (first ? "" : ",") << t.first << ":" << t.second.luminance;
                for (uint16_t v : t.second.values)
                    s << "/" << v;
                first = false;
            }
            s << " curves=";
            first = true;
            for (const auto& c : d->curves) {
                // Three samples stand for the whole curve, so each stored curve needs at least 257
                // entries.
                s << (first ? "" : ",") << c.first << ":" << c.second[0] << "/" << c.second[128] << "/" << c.second[256];
                first = false;
            }
            print("%s", s.str().c_str());
        }
    } else {
        // Reached only with a valid unit and device; a mistyped command without them is answered
        // with "no such unit" or "name a device" instead.
        return fail("unknown command"), true;
    }
    print("ok %s", cmd.c_str());
    return true;
}

// Arms a fault from the words of a flash-fault command without its name, for example "<unit>
// <device> write 1 2 drop". Errors are handed back in `error`, not printed. The fault's `base`
// keeps its initial value here, while the command sets it from the counts so far.
bool DeviceSide::armFlashFault(const std::string& text, std::string& error)
{
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    Mac mac;
    EmulatedUnit* unit = w.size() > 2 && parseMac(w[0], mac) ? unitOf(mac) : nullptr;
    if (!unit) {
        error = "no such unit";
        return false;
    }
    std::vector<EmulatedDevice*> devices;
    uint64_t index = 0;
    // A single index selects at most the devices that carry it; an unreadable one selects none and
    // ends as "no such device".
    for (EmulatedDevice& d : unit->devices)
        if (w[1] == "all" || (toNumber(w[1], 255, index) && d.index == index))
            devices.push_back(&d);
    FlashFault fault;
    if (devices.empty()) {
        error = "no such device";
        return false;
    }
    // The words are parsed before the first device gets the fault, so an error arms nothing.
    if (!parseFlashFault(std::vector<std::string>(w.begin() + 2, w.end()), fault, error))
        return false;
    for (EmulatedDevice* d : devices)
        d->flashFaults.push_back(fault);
    return true;
}

// Returns true on every path, so the caller keeps reading commands. The last branch serves both
// load-bank and save-bank, which share their arguments and the lookup of the module's region.
bool DeviceSide::handleCalibrationCommand(const std::string& cmd, EmulatedUnit& unit,
                                          std::vector<EmulatedDevice*>& devices, const std::vector<std::string>& args)
{
    auto fail = [this, &cmd](const std::string& why) {
        print("error %s: %s", cmd.c_str(), why.c_str());
        return true;
    };
    if (cmd == "flash-fault") { // flash-fault <unit> <device> clear | <kind> <n> <count> <action>
        // "clear" drops all faults of the named devices, including those armed through
        // armFlashFault.
        if (args.size() == 1 && args[0] == "clear") {
            for (EmulatedDevice* d : devices)
                d->flashFaults.clear();
        } else {
            FlashFault fault;
            std::string why;
            if (!parseFlashFault(args, fault, why))
                return fail(why);
            for (EmulatedDevice* d : devices) {
                // The devices may have counted different numbers of operations, so `base` is set
                // anew before each copy is stored. It is the count for the fault's own kind: after
                // 12 writes a write fault gets base 12.
                fault.base = d->flashCounts[fault.type];
                d->flashFaults.push_back(fault);
            }
        }
    } else if (cmd == "flash-stats") {
        // The reads, erases and writes are the device's own; the overlaps are counted for the
        // whole emulator, so each line shows the same figure.
        for (EmulatedDevice* d : devices)
            print("flash-stats %s %d reads=%llu erases=%llu writes=%llu overlaps=%d", macText(unit.mac).c_str(), d->index,
                  (unsigned long long)d->flashCounts[8], (unsigned long long)d->flashCounts[10],
                  (unsigned long long)d->flashCounts[12], m_flashOverlaps);
    } else { // load-bank | save-bank <unit> <device> <layer> <bank> <module> <file>
        uint64_t layer = 0, module = 0;
        uint32_t address = 0, size = 0;
        // One region and one file, hence one device: "all" is refused on a unit with several.
        if (devices.size() != 1 || args.size() != 4 || !toNumber(args[0], 255, layer) || !toNumber(args[2], 255, module))
            return fail("usage: " + cmd + " <unit> <device> <layer> <bank> <module> <file>");
        EmulatedDevice& d = *devices[0];
        if (!d.bankModule(size_t(layer), args[1], size_t(module), address, size))
            return fail("the type file has no such bank module");
        if (cmd == "load-bank") {
            Bytes image;
            if (!readFile(args[3], image))
                return fail("cannot read " + args[3]);
            // A smaller image is accepted and overwrites only the start of the region; the rest
            // keeps its bytes. A larger one would run into whatever lies behind it.
            if (image.size() > size)
                return fail("the image is larger than the module region");
            d.loadFlash(address, image);
        } else {
            // Starts as FF, so addresses without an entry are saved the same way dump-flash shows
            // them.
            Bytes region(size, 0xFF);
            // lower_bound gives no key below `address`, so the unsigned difference cannot wrap,
            // and no end address has to be computed that might overflow. With address 0x1000 and
            // size 0x100, key 0x10FF fills index 255 and key 0x1100 ends the loop.
            for (auto it = d.flash.lower_bound(address); it != d.flash.end() && it->first - address < size; ++it)
                region[it->first - address] = it->second;
            FILE* out = std::fopen(args[3].c_str(), "wb");
            const bool written = out && std::fwrite(region.data(), 1, region.size(), out) == region.size();
            // Closing writes out what is still buffered, so a full disk may show only here; a
            // complete fwrite alone does not prove the file. The file is closed even when fwrite
            // came up short, and that case is reported next.
            if (out && std::fclose(out) != 0)
                return fail("cannot write " + args[3]);
            if (!written)
                return fail("cannot write " + args[3]);
        }
    }
    print("ok %s", cmd.c_str());
    return true;
}

} // namespace Emu
