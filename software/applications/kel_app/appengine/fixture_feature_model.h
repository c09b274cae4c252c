#pragma once

#include "fixture_features/features/abstract_fixture_feature_model.h"

// The feature table of devices of the open show: types and values from the committed
// Node objects of array 8, writes through the device network's controller.
class FixtureFeatureModel : public AbstractFixtureFeatureModel
{
    Q_OBJECT

public:
    explicit FixtureFeatureModel(QObject *parent = nullptr);

    FixtureTypeKey nodeTypeKey(uint32_t nodeId) const override;
    std::optional<QByteArray> nodeFeatureValue(uint32_t nodeId, uint8_t featureId) const override;
    bool writeNodeFeature(uint32_t nodeId, uint8_t featureId, const QByteArray &value) override;
};
