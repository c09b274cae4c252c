/*
 * Checks the byte layout, checksum, validity rule and copying of calibration packets, and how many
 * entries a fixture layer needs. The expected checksum comes from a separate bitwise routine,
 * which is itself tested against a known value, so that an error in the program's own routine
 * cannot hide in the expectation.
 */
#include "qt_test_printers.h"
#include "fixture_library/calibration_packet.h"
#include "fixture_library/fixture_template.h"

#include <gtest/gtest.h>

namespace {

// Bit-at-a-time CRC-32, most significant bit first, polynomial 0x04C11DB7, no
// reflection and no final inversion: written apart from the program's table-driven one.
uint32_t referenceCrc(const QByteArray &data, uint32_t crc)
{
    for (const char byte : data) {
        // Goes through uint8_t because char may be signed: 0xF5 would otherwise be extended to
        // 0xFFFFFFF5 and disturb the upper bits.
        crc ^= uint32_t(uint8_t(byte)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

uint32_t littleEndian(const QByteArray &bytes, int offset)
{
    return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8
        | uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

TEST(CalibrationPacketCrc, ReferenceCrcMatchesThePublishedCheckValue)
{
    // The MPEG-2 variant of this CRC starts from all ones; its check value is published.
    EXPECT_EQ(referenceCrc(QByteArray("123456789"), 0xFFFFFFFFu), 0x0376E6E7u);
}

TEST(CalibrationPacketCrc, FinaliseWritesHeaderAndCrcOverMetadataAndEntries)
{
    // Covers no entry, one and many. With 64 entries the packet has 88 + 1152 = 1240 bytes, and
    // its length field holds 1228, as the first 12 bytes are not counted.
    for (const uint32_t n : {0u, 1u, 64u}) {
        CalibrationPacket packet;
        packet.allocate(n);
        for (int i = 0; i < CalibrationPacket::kMetadataSize; ++i)
            packet.header()[CalibrationPacket::kMetadataOffset + i] = uint8_t(i * 7 + 1);
        if (n > 0)
            packet.setMatrixElement(n - 1, 2, 1, 0x1234);
        packet.finalise();

        const QByteArray bytes = packet.toBytes();
        ASSERT_EQ(bytes.size(), int(88 + 18 * n));
        EXPECT_EQ(packet.byteSize(), 88 + 18 * n);
        EXPECT_EQ(littleEndian(bytes, 0), 0x00C0EFF5u);
        EXPECT_EQ(littleEndian(bytes, 4), 76 + 18 * n);
        // The checksum starts from 0 here, not from all ones, and covers everything after the 12
        // bytes of leading fields.
        const uint32_t expected = referenceCrc(bytes.mid(12), 0);
        EXPECT_EQ(littleEndian(bytes, 8), expected) << "n = " << n;
        EXPECT_TRUE(packet.isValid());
        if (n > 0) {
            // Element (2, 1) of the last entry lies at entry offset 2 x (3 x 2 + 1).
            EXPECT_EQ(uint8_t(bytes[88 + 18 * int(n - 1) + 14]), 0x34);
            EXPECT_EQ(uint8_t(bytes[88 + 18 * int(n - 1) + 15]), 0x12);
        }
    }
}

TEST(CalibrationPacketValidity, ChangesLengthFieldAndReset)
{
    CalibrationPacket packet;
    packet.allocate(4);
    EXPECT_EQ(packet.matrixElement(3, 2, 2), 0xFFFF) << "fresh entries hold no calibration";
    packet.finalise();
    ASSERT_TRUE(packet.isValid());

    // A change after finalise makes the checksum stale until finalise runs again.
    packet.setMatrixElement(0, 0, 0, 100);
    EXPECT_FALSE(packet.isValid());
    packet.finalise();
    EXPECT_TRUE(packet.isValid());

    packet.header()[4] ^= 0x55; // the length field plays no part
    EXPECT_TRUE(packet.isValid());
    packet.header()[CalibrationPacket::kMetadataOffset + 40] ^= 1;
    EXPECT_FALSE(packet.isValid()) << "metadata is covered";

    const CalibrationPacket copy = packet;
    EXPECT_TRUE(copy.hasBuffer());
    EXPECT_EQ(copy.toBytes(), packet.toBytes());
    // Equal bytes at different addresses show that the copy owns its own entries.
    EXPECT_NE(copy.entries(), packet.entries());

    packet.reset();
    EXPECT_FALSE(packet.hasBuffer());
    // Without a buffer the size is that of the header alone.
    EXPECT_EQ(packet.byteSize(), 88u);
    EXPECT_FALSE(packet.isValid());
}

TEST(CalibrationPacketBytes, ReadsEntryCountFromTheFixtureTypeNotTheLengthField)
{
    CalibrationPacket written;
    written.allocate(2);
    written.setMatrixElement(1, 1, 1, 0xBEEF);
    written.finalise();
    QByteArray region = written.toBytes() + QByteArray(32, '\xFF'); // rest of the erased region
    region[4] = char(0xFF); // a wrong length field

    CalibrationPacket read;
    ASSERT_TRUE(read.fromBytes(region, 2));
    EXPECT_TRUE(read.isValid());
    EXPECT_EQ(read.matrixElement(1, 1, 1), 0xBEEF);
    // Two entries need 88 + 36 = 124 bytes.
    EXPECT_FALSE(read.fromBytes(region.left(100), 2)) << "too few bytes for two entries";

    FixtureTemplate t;
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 64;
    layer.verticalPixels = 32;
    t.layers.append(layer);
    t.modulesHorizontal = 2;
    t.modulesVertical = 4;
    // 64 x 32 = 2048 pixels spread over 2 x 4 modules make 256 entries. A module count of 0 must
    // give 0 and not divide by zero.
    EXPECT_EQ(CalibrationPacket::entryCountForLayer(t, 0), 256u);
    t.modulesVertical = 0;
    EXPECT_EQ(CalibrationPacket::entryCountForLayer(t, 0), 0u);
}

} // namespace
