/*
 * Holds the steps shared by code that reads or writes containers and bit vectors. A container
 * opens with its tag and size, the caller handles the elements, and endContainer closes the tag
 * and then checks the stream's status. The bit vector functions do all of this in one call,
 * packing eight bits to a byte.
 */
#include "show_objects/objects/archive_seam/stream.h"

namespace ShowObjects {

uint32_t beginReadContainer(InStream& in, int32_t code, const QString& key, uint64_t minBytesPerElement)
{
    in.beginTag(code, key);
    uint32_t size = 0;
    in.read(size, QStringLiteral("size"));
    // The size comes from the archive, so it is checked before a caller can use it.
    Archive::checkCount(in, size, minBytesPerElement);
    return size;
}

void beginWriteContainer(OutStream& out, int32_t code, const QString& key, uint32_t size)
{
    out.beginTag(code, key, true);
    out.write(size, QStringLiteral("size"));
}

void endContainer(InStream& in, int32_t code)
{
    in.endTag(code);
    in.checkStatus();
}

void endContainer(OutStream& out, int32_t code)
{
    out.endTag(code);
    out.checkStatus();
}

}  // namespace ShowObjects

namespace ShowObjects {

void readBitvector(InStream& in, Pylon::bitvector& bits, const QString& key)
{
    in.beginTag(TypeCode::Bitvector, key);
    uint32_t count = 0;
    in.read(count, QStringLiteral("bitvectorSize"));
    // Rounds up to whole bytes, so 10 bits take (10 + 7) / 8 = 2. The sum is 64-bit because in 32
    // bits a count of 0xFFFFFFFF would wrap to 6 and give 0 bytes.
    const uint32_t bytes = uint32_t((uint64_t(count) + 7) / 8);
    Archive::checkCount(in, bytes);
    bits = Pylon::bitvector(count);
    for (uint32_t i = 0; i < bytes; ++i) {
        uint8_t b = 0;
        in.read(b, indexKey(i));
        for (uint32_t j = 0; j < 8; ++j)
            if (b & (1u << j))
                bits.set(uint64_t(i) * 8 + j);
    }
    in.endTag(TypeCode::Bitvector);
    in.checkStatus();
}

void writeBitvector(OutStream& out, const Pylon::bitvector& bits, const QString& key)
{
    out.beginTag(TypeCode::Bitvector, key, true);
    out.write(uint32_t(bits.size()), QStringLiteral("bitvectorSize"));
    const uint64_t bytes = (bits.size() + 7) / 8;
    for (uint64_t i = 0; i < bytes; ++i) {
        uint8_t b = 0;
        // The lowest bit comes first, matching readBitvector: element 10 is bit 2 of byte 1.
        for (uint32_t j = 0; j < 8; ++j)
            if (bits.test(i * 8 + j))
                b = uint8_t(b | (1u << j));
        out.write(b, indexKey(uint32_t(i)));
    }
    out.endTag(TypeCode::Bitvector);
    out.checkStatus();
}

}  // namespace ShowObjects
