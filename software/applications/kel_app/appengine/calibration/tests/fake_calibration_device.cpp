/*
 * Stands in for a device's calibration flash in memory, so bank transfers can be tested without a
 * link. sendAndWait checks a request's header and CRC, logs it, runs whileWaiting and then fault,
 * and only after that reads, erases or writes the flash vector. The bank helpers build and judge
 * stored images with the same referenceCrc that checks requests. Request fields are big-endian,
 * while bank images are little-endian.
 */
#include "fake_calibration_device.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace CalibrationTest {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

// Bit by bit, polynomial 0x04C11DB7, MSB first, no reflection, no final inversion.
uint32_t referenceCrc(const uint8_t* data, size_t size, uint32_t crc)
{
    // One byte 0x01 from a zero start becomes 0x01000000, reaches the top bit after seven shifts,
    // and the eighth gives 0x04C11DB7. Empty data returns the start value.
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

QByteArray makeBankImage(uint32_t entries, const std::function<uint16_t(uint32_t, int)>& coefficient,
                         uint8_t metadataFill)
{
    QByteArray image(int(88 + 18 * entries), '\0');
    auto* b = reinterpret_cast<uint8_t*>(image.data());
    putLe32(b, 0x00C0EFF5);
    // The length counts what follows the first 12 bytes: for 1024 entries the image has 18520
    // bytes and this field holds 18508.
    putLe32(b + 4, 76 + 18 * entries);
    std::fill(b + 12, b + 88, metadataFill);
    for (uint32_t e = 0; e < entries; ++e) {
        for (int k = 0; k < 9; ++k) {
            const uint16_t v = coefficient(e, k);
            b[88 + 18 * e + 2 * k] = uint8_t(v);
            b[88 + 18 * e + 2 * k + 1] = uint8_t(v >> 8);
        }
    }
    // The CRC goes in last because it covers the metadata and coefficients filled in above.
    putLe32(b + 8, referenceCrc(b + 12, size_t(image.size()) - 12));
    return image;
}

StoredBank readBankImage(const std::vector<uint8_t>& flash, uint32_t address, uint32_t entries)
{
    StoredBank bank;
    const size_t size = 88 + 18 * size_t(entries);
    // A bank reaching past the flash comes back invalid and without coefficients.
    if (address + size > flash.size())
        return bank;
    const uint8_t* b = flash.data() + address;
    bank.valid = le32(b) == 0x00C0EFF5 && le32(b + 4) == 76 + 18 * entries && le32(b + 8) == referenceCrc(b + 12, size - 12);
    // Date and coefficients are filled in even when the check above fails, so callers must test
    // valid themselves. The default metadata fill 0x11 gives 4369 for day and month, which is no
    // valid QDate.
    bank.date = QDate(le16(b + 54), le16(b + 52), le16(b + 50));
    for (size_t i = 0; i < 9 * size_t(entries); ++i)
        bank.coefficients.push_back(le16(b + 88 + 2 * i));
    return bank;
}

void FakeCalibrationDevice::load(uint32_t address, const QByteArray& image)
{
    std::copy(image.begin(), image.end(), flash.begin() + address);
}

int FakeCalibrationDevice::count(uint8_t type) const
{
    return int(std::count_if(requests.begin(), requests.end(), [type](const auto& r) { return r.type == type; }));
}

int FakeCalibrationDevice::sendAndWait(std::vector<uint8_t> m, int timeoutMs, std::vector<uint8_t>* answer)
{
    // The request must be well formed on the wire.
    EXPECT_GE(m.size(), 20u);
    // EXPECT_GE does not stop the function, so this return keeps the header reads below inside the
    // message.
    if (m.size() < 20)
        return 3;
    EXPECT_EQ(m[0], 0x10);
    EXPECT_EQ(m[3], 0xFF);
    EXPECT_EQ(m[4], 0x00);
    EXPECT_EQ(size_t(m[6] << 8 | m[7]), m.size());
    EXPECT_EQ(be32(m.data() + 8), referenceCrc(m.data() + 12, m.size() - 12));
    FlashRequest request{m[5], be32(m.data() + 12), be32(m.data() + 16)};
    EXPECT_LE(request.size, request.type == 10 ? flash.size() : 1024u);
    // Logged before fault decides, so refused requests count too.
    requests.push_back(request);
    timeouts.push_back(timeoutMs);
    // True only when whileWaiting of an earlier request has led to this call.
    if (inFlight > 0)
        ++overlaps;
    if (whileWaiting) {
        ++inFlight;
        whileWaiting(request);
        --inFlight;
    }
    if (fault) {
        if (const int code = fault(request))
            return code;
    }
    // The 64-bit sum keeps an address such as 0xFFFFFC00 plus 1024 from wrapping to 0 and passing.
    if (uint64_t(request.address) + request.size > flash.size())
        return 3;
    switch (request.type) {
    case 8: {
        std::vector<uint8_t> a(20 + request.size);
        a[0] = 0x10;
        a[3] = 0xFF;
        a[5] = 9;
        // Bytes 12..15 are not read by the controller: a unit may leave them zero.
        putBe32(a.data() + 16, request.size);
        std::copy_n(flash.begin() + request.address, request.size, a.begin() + 20);
        if (tamper)
            tamper(request, a);
        if (answer)
            *answer = a;
        return 0;
    }
    case 10:
        std::fill_n(flash.begin() + request.address, request.size, 0xFF);
        return 0;
    case 12:
        EXPECT_EQ(m.size(), 20 + request.size);
        std::copy(m.begin() + 20, m.end(), flash.begin() + request.address);
        return 0;
    default:
        ADD_FAILURE() << "unexpected request type " << int(request.type);
        return 3;
    }
}

std::optional<std::vector<uint32_t>> FakeCalibrationDevice::layerCalibrationValues() const
{
    if (!hasNode)
        return std::nullopt;
    return layerValues;
}

bool FakeCalibrationDevice::writeCalibrationFeature(uint8_t featureId, uint8_t value)
{
    featureWrites.emplace_back(featureId, value);
    // Whatever the feature id, only the first layer follows the write; an empty list stays empty.
    if (!layerValues.empty())
        layerValues[0] = value;
    return true;
}

} // namespace CalibrationTest
