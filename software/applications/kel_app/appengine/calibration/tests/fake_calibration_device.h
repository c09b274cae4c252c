#pragma once
// A device with calibration flash for the transfer tests. Requests are decoded from the
// bytes on the wire as the device protocol lays them out, independently of the controller's
// codec; bank images are built from the stored form's description by hand.
#include "appengine/calibration/transfer/calibration_device.h"

#include <QDate>
#include <QByteArray>

#include <functional>
#include <vector>

namespace CalibrationTest {

uint32_t referenceCrc(const uint8_t* data, size_t size, uint32_t crc = 0);

struct FlashRequest
{
    uint8_t type = 0;
    uint32_t address = 0;
    uint32_t size = 0;
};

// A bank image of `entries` entries whose coefficient k of entry e is coefficient(e, k).
QByteArray makeBankImage(uint32_t entries, const std::function<uint16_t(uint32_t, int)>& coefficient,
                         uint8_t metadataFill = 0x11);

// What an independent reader makes of a stored bank.
struct StoredBank
{
    bool valid = false; // magic, length and CRC
    QDate date;
    std::vector<uint16_t> coefficients;
};
StoredBank readBankImage(const std::vector<uint8_t>& flash, uint32_t address, uint32_t entries);

class FakeCalibrationDevice : public Calibration::CalibrationDevice
{
public:
    explicit FakeCalibrationDevice(size_t flashSize = 65536) : flash(flashSize, 0xFF) {}

    int sendAndWait(std::vector<uint8_t> request, int timeoutMs, std::vector<uint8_t>* answer) override;
    std::optional<std::vector<uint32_t>> layerCalibrationValues() const override;
    bool writeCalibrationFeature(uint8_t featureId, uint8_t value) override;

    void load(uint32_t address, const QByteArray& image);
    int count(uint8_t type) const;

    std::vector<uint8_t> flash;
    bool hasNode = true;
    std::vector<uint32_t> layerValues{0};
    std::vector<FlashRequest> requests;       // every request that reached the device
    std::vector<int> timeouts;                // time-out of each request
    std::vector<std::pair<uint8_t, uint8_t>> featureWrites;
    // Decides the answer before the device acts: 0 lets it act, else the code returned.
    std::function<int(const FlashRequest&)> fault;
    // May change a read answer (its bytes from 20 on, its count at 16..19) after it is built.
    std::function<void(const FlashRequest&, std::vector<uint8_t>&)> tamper;
    // Runs while a request waits for its answer, as the GUI's events do in the program.
    std::function<void(const FlashRequest&)> whileWaiting;
    int overlaps = 0; // requests sent while another one still waited
    int inFlight = 0;
};

} // namespace CalibrationTest
