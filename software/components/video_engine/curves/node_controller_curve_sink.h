#pragma once

#include "curves/curve_sink.h"

class NodeController;

namespace Video {

// The curve builder's sends through the node controller; device-to-fixture links from the
// association controller when there is one.
class NodeControllerCurveSink : public CurveSink
{
    Q_OBJECT

public:
    explicit NodeControllerCurveSink(NodeController *controller, QObject *parent = nullptr);

    void sendCurve(uint64_t address, uint32_t selector, const std::vector<uint16_t> &points) override;
    void sendColourTarget(uint64_t address, int32_t luminance, uint8_t layer,
                          const std::array<uint16_t, 8> &values) override;
    bool colourData(const ShowObjects::ColourTargetKey &key, ColourTarget &out) const override;
    int32_t fixtureForNode(int32_t nodeId) const override;

private:
    NodeController *m_controller;
};

} // namespace Video
