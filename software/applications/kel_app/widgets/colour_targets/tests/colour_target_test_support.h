#pragma once
// A small show with the colour singletons, a curve builder fed by a stand-in device network
// that reports colour data per profile, and helpers for gamuts and profiles.

#include "small_show.h"

#include "curves/curve_builder.h"

#include <map>
#include <vector>

namespace ColourTargetTest {

const ShowObjects::ColourTargetKey kKeyA{0x0001000300020001ull, 0};  // type 1/2/3, mode 1, layer 0
const ShowObjects::ColourTargetKey kKeyB{0x0001000500020001ull, 0};
const ShowObjects::ColourTargetKey kKeyC{0x0001000600020001ull, 0};
const ShowObjects::ColourTargetKey kKeyA1{0x0001000300020001ull, 1};  // the same type's layer 1

ShowObjects::ColourGamut gamut(uint32_t luminance, QPointF white, QPointF red, QPointF green, QPointF blue);
// A wide LED gamut at D65 and sRGB.
ShowObjects::ColourGamut wideGamut(uint32_t luminance = 1500);
ShowObjects::ColourGamut srgbGamut(uint32_t luminance = 1000);

class ColourSink : public Video::CurveSink
{
public:
    void sendCurve(uint64_t, uint32_t, const std::vector<uint16_t> &) override {}
    void sendColourTarget(uint64_t, int32_t, uint8_t, const std::array<uint16_t, 8> &) override {}
    bool colourData(const ShowObjects::ColourTargetKey &key, Video::ColourTarget &out) const override;
    int32_t fixtureForNode(int32_t) const override { return -1; }

    // The devices of the key report this; the curve builder learns it at once.
    void report(const ShowObjects::ColourTargetKey &key, const ShowObjects::ColourGamut &native);

private:
    std::map<ShowObjects::ColourTargetKey, Video::ColourTarget> m_data;
};

class ColourShowTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The builder's current target of a key (luminance -1 and NaNs when it has none).
    Video::ColourTarget builderTarget(const ShowObjects::ColourTargetKey &key) const;

    ColourSink sink;
    CurveBuilder *builder = nullptr;
};

} // namespace ColourTargetTest
