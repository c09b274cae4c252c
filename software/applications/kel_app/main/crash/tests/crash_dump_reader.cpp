/*
 * Decodes a crash dump from a 48-byte header followed by sections, each a 16-byte head and its
 * payload, up to the end section. An early return keeps the fields read so far, so valid, complete
 * and error tell how far they count.
 */
#include "crash_dump_reader.h"

namespace {

// Goes from the last byte down, so bytes 02 01 give 0x0102 on any host. The caller must have
// checked that at + size fits.
uint64_t le(const QByteArray &bytes, int at, int size)
{
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

} // namespace

ReadDump readDump(const QByteArray &bytes)
{
    ReadDump dump;
    if (bytes.size() < 48 || bytes.left(8) != QByteArray("KELDUMP\0", 8)) {
        dump.error = QStringLiteral("no dump header");
        return dump;
    }
    if (le(bytes, 8, 4) != 1) {
        dump.error = QStringLiteral("unknown format version");
        return dump;
    }
    dump.processId = uint32_t(le(bytes, 12, 4));
    dump.threadId = uint32_t(le(bytes, 16, 4));
    dump.signal = int32_t(le(bytes, 20, 4));
    dump.signalCode = int32_t(le(bytes, 24, 4));
    dump.faultAddress = le(bytes, 32, 8);
    dump.time = int64_t(le(bytes, 40, 8));
    int at = 48;
    while (at + 16 <= bytes.size()) {
        const uint32_t type = uint32_t(le(bytes, at, 4));
        const uint64_t length = le(bytes, at + 8, 8);
        at += 16;
        // Compared in 64 bits before the narrowing to int below, so a huge length cannot wrap into
        // a small one.
        if (length > uint64_t(bytes.size() - at)) {
            dump.error = QStringLiteral("section %1 runs past the end").arg(type);
            return dump;
        }
        const QByteArray payload = bytes.mid(at, int(length));
        at += int(length);
        switch (type) {
        case 0:
            dump.complete = true;
            dump.valid = at == bytes.size();
            if (!dump.valid)
                dump.error = QStringLiteral("bytes after the end section");
            return dump;
        case 1:
            if (payload.size() >= 8) {
                dump.machine = uint32_t(le(payload, 0, 4));
                dump.registerCount = uint32_t(le(payload, 4, 4));
                if (payload.size() != 8 + int(dump.registerCount) * 8) {
                    dump.error = QStringLiteral("register count does not match the section");
                    return dump;
                }
                // Machine 62 has it at payload offset 8 + 7 * 8 = 64; an unlisted machine leaves
                // stackPointer zero.
                const int spIndex = dump.machine == 62 ? 7 : dump.machine == 183 ? 31 : -1;
                if (spIndex >= 0 && uint32_t(spIndex) < dump.registerCount)
                    dump.stackPointer = le(payload, 8 + spIndex * 8, 8);
            }
            break;
        case 2:
            if (payload.size() >= 8) {
                dump.stackAddress = le(payload, 0, 8);
                dump.stack = payload.mid(8);
            }
            break;
        case 3:
            dump.memoryMap = payload;
            break;
        // Unknown types are skipped, as the position is already past their payload.
        default:
            break;
        }
    }
    // A dump cut off between sections counts as valid but not complete, with error set.
    dump.error = QStringLiteral("no end section");
    dump.valid = true;
    return dump;
}
