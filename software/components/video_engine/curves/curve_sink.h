#pragma once

#include "show_objects/objects/colour/colour_targets.h"

#include <QObject>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Video {

// A colour target or a device's colour report: luminance (-1 none) and the CIE 1931 xy of
// white, red, green and blue, in this order.
struct ColourTarget
{
    int32_t luminance = -1;
    std::array<double, 8> xy{NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN};
    bool operator==(const ColourTarget &o) const;
};

// What the curve builder needs of the device network: curve and colour-target sends, the
// colour data devices reported, and which fixture a device drives. Kept narrow so that the
// builder can be driven without a network.
class CurveSink : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Curves of any length but 257 points are dropped by the network.
    virtual void sendCurve(uint64_t address, uint32_t selector, const std::vector<uint16_t> &points) = 0;
    virtual void sendColourTarget(uint64_t address, int32_t luminance, uint8_t layer,
                                  const std::array<uint16_t, 8> &values) = 0;
    virtual bool colourData(const ShowObjects::ColourTargetKey &key, ColourTarget &out) const = 0;
    // Fixture id driven by the device object, or -1.
    virtual int32_t fixtureForNode(int32_t nodeId) const = 0;

signals:
    void colourDataReady(const ShowObjects::ColourTargetKey &key);
};

} // namespace Video
