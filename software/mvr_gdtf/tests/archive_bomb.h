#pragma once
// Deflated ZIP archives built at test time, with entries of text or of zeros that
// really inflate to the size their records declare. A MiB of zeros is deflated once
// and its block repeated, so an archive that unpacks to GBs costs a few kB and no
// time to build.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MvrTest {

struct ArchiveEntry
{
    std::string name;
    std::string text;    // the entry's bytes, or
    uint64_t zeros = 0;  // this many zero bytes when set
};

namespace Detail {

inline void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Raw deflate of `input` followed by `zeroMiBs` MiB of zeros, and the CRC of it all.
inline std::vector<uint8_t> Deflate(const std::string& input, uint64_t zeros, uint32_t& crc)
{
    constexpr size_t kMiB = size_t(1) << 20;
    const std::vector<uint8_t> mib(kMiB, 0);
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(2 * kMiB);
    const auto run = [&](const uint8_t* data, size_t size, int flush) {
        std::vector<uint8_t> produced;
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = uInt(size);
        do {
            zs.next_out = buffer.data();
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            produced.insert(produced.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
        } while (zs.avail_out == 0);
        return produced;
    };
    crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(input.data()), uInt(input.size())));
    uint64_t whole = zeros / kMiB;
    if (whole > 0) {
        // After a full flush the compressor starts afresh on a byte boundary: every
        // further MiB of zeros deflates to these same bytes.
        const std::vector<uint8_t> head = run(reinterpret_cast<const uint8_t*>(input.data()), input.size(), Z_FULL_FLUSH);
        const std::vector<uint8_t> block = run(mib.data(), kMiB, Z_FULL_FLUSH);
        out = head;
        const uLong mibCrc = crc32(0, mib.data(), uInt(kMiB));
        for (uint64_t i = 0; i < whole; ++i) {
            out.insert(out.end(), block.begin(), block.end());
            crc = uint32_t(crc32_combine(crc, mibCrc, z_off_t(kMiB)));
        }
        const size_t rest = size_t(zeros % kMiB);
        const std::vector<uint8_t> tail = run(mib.data(), rest, Z_FINISH);
        out.insert(out.end(), tail.begin(), tail.end());
        crc = uint32_t(crc32_combine(crc, crc32(0, mib.data(), uInt(rest)), z_off_t(rest)));
    } else {
        std::vector<uint8_t> all(input.begin(), input.end());
        all.resize(all.size() + size_t(zeros), 0);
        out = run(all.data(), all.size(), Z_FINISH);
        crc = uint32_t(crc32(0, all.data(), uInt(all.size())));
    }
    deflateEnd(&zs);
    return out;
}

}  // namespace Detail

// `count` empty elements: a few bytes of text each, some hundred bytes of tree each once
// parsed, and deflated to almost nothing.
inline std::string EmptyElements(size_t count)
{
    std::string out;
    out.reserve(4 * count);
    for (size_t i = 0; i < count; ++i)
        out += "<a/>";
    return out;
}

// ` a0="value" a1="value" ...`: one start tag's worth of `count` attributes.
inline std::string Attributes(size_t count, const std::string& value = std::string())
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += " a" + std::to_string(i) + "=\"" + value + "\"";
    return out;
}

// `count` elements, each named by a name of `length` letters: few nodes, much text, and
// deflated to almost nothing.
inline std::string LongNames(size_t count, size_t length)
{
    const std::string element = "<a name=\"" + std::string(length, 'n') + "\"/>";
    std::string out;
    out.reserve(element.size() * count);
    for (size_t i = 0; i < count; ++i)
        out += element;
    return out;
}

// A ZIP archive of deflated entries, as a sound writer lays it out.
inline std::vector<uint8_t> DeflatedArchive(const std::vector<ArchiveEntry>& entries)
{
    std::vector<uint8_t> archive, central;
    for (const ArchiveEntry& e : entries) {
        uint32_t crc = 0;
        const std::vector<uint8_t> data = Detail::Deflate(e.text, e.zeros, crc);
        const uint32_t size = uint32_t(e.text.size() + e.zeros);
        const uint32_t offset = uint32_t(archive.size());
        for (std::vector<uint8_t>* out : {&archive, &central}) {
            const bool local = out == &archive;
            Detail::PutU32(*out, local ? 0x04034b50 : 0x02014b50);
            if (!local)
                Detail::PutU16(*out, 20);
            for (uint32_t v : {20, 0, 8, 0, 0})  // version, flags, method, time, date
                Detail::PutU16(*out, v);
            Detail::PutU32(*out, crc);
            Detail::PutU32(*out, uint32_t(data.size()));
            Detail::PutU32(*out, size);
            Detail::PutU16(*out, uint32_t(e.name.size()));
            Detail::PutU16(*out, 0);
            if (!local) {
                for (int i = 0; i < 3; ++i)  // comment length, disk, internal attributes
                    Detail::PutU16(*out, 0);
                Detail::PutU32(*out, 0);
                Detail::PutU32(*out, offset);
            }
            out->insert(out->end(), e.name.begin(), e.name.end());
        }
        archive.insert(archive.end(), data.begin(), data.end());
    }
    const uint32_t centralOffset = uint32_t(archive.size());
    archive.insert(archive.end(), central.begin(), central.end());
    Detail::PutU32(archive, 0x06054b50);
    Detail::PutU16(archive, 0);
    Detail::PutU16(archive, 0);
    Detail::PutU16(archive, uint32_t(entries.size()));
    Detail::PutU16(archive, uint32_t(entries.size()));
    Detail::PutU32(archive, uint32_t(central.size()));
    Detail::PutU32(archive, centralOffset);
    Detail::PutU16(archive, 0);
    return archive;
}

}  // namespace MvrTest
