#pragma once
// The device a fixture layer's calibration banks live on, as the transfers need it: flash
// requests answered one at a time, the calibration feature value of each of its layers, and
// the feature write that switches banks. The program's form goes through the node
// controller; tests put an emulated flash behind the same calls.
#include "network_comms/codec/node_address.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace Calibration {

class CalibrationDevice
{
public:
    virtual ~CalibrationDevice();

    // A layer value that names no bank.
    static constexpr uint32_t kNoValue = 0xFFFFFFFF;

    // 0 ok, 1 not sent, 2 time-out, 3 device failure, 4 bad CRC in the answer.
    virtual int sendAndWait(std::vector<uint8_t> request, int timeoutMs, std::vector<uint8_t>* answer) = 0;
    // The current calibration feature value of every layer; empty when the device has no
    // Node object.
    virtual std::optional<std::vector<uint32_t>> layerCalibrationValues() const = 0;
    // A forced write of one byte that leaves the Node object as it is.
    virtual bool writeCalibrationFeature(uint8_t featureId, uint8_t value) = 0;
    // True when both reach the same device.
    virtual bool isSameDevice(const CalibrationDevice& other) const { return this == &other; }
    // The device as the operator reads it ("aa:bb:cc:dd:ee:ff, 1"); empty without an address.
    virtual QString text() const { return QString(); }
};

// The device at one address, reached through the program's node controller.
class NodeCalibrationDevice : public CalibrationDevice
{
public:
    explicit NodeCalibrationDevice(NodeAddress address) : m_address(address) {}

    int sendAndWait(std::vector<uint8_t> request, int timeoutMs, std::vector<uint8_t>* answer) override;
    std::optional<std::vector<uint32_t>> layerCalibrationValues() const override;
    bool writeCalibrationFeature(uint8_t featureId, uint8_t value) override;
    bool isSameDevice(const CalibrationDevice& other) const override;
    QString text() const override;

    NodeAddress address() const { return m_address; }

private:
    NodeAddress m_address;
};

} // namespace Calibration
