#pragma once

#include "overrides/override_feature_sink.h"

class NodeController;

namespace Video {

// The overrides' feature writes through the node controller.
class NodeControllerOverrideSink : public OverrideFeatureSink
{
    Q_OBJECT

public:
    explicit NodeControllerOverrideSink(NodeController *controller, QObject *parent = nullptr);

    void writeOverride(uint64_t nodeAddress, uint8_t featureId, uint8_t value, bool force) override;

private:
    NodeController *m_controller;
};

} // namespace Video
