#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include "pylon_core/archive/object_ptr.h"

#include <array>

namespace ShowObjects {

using GammaCurve = std::array<uint16_t, 257>;

// Fills the 257 output levels of a power-law curve scaled to a brightness
// percentage; below 32 % the exponent is flattened. 0 % gives an all-zero curve.
void buildGammaCurve(double power, GammaCurve& curve, unsigned brightnessPercent);

// One named gamma correction: one power for all primaries or one per primary.
class GammaSetting : public ObjectBase {
public:
    GammaSetting() = default;

    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    void setPowers(bool linked, double red, double green, double blue);

    QString userName;
    bool isSimple = true;
    bool isLinked = true;
    double redPower = 2.2;
    double greenPower = 2.2;
    double bluePower = 2.2;

    bool operator==(const GammaSetting& o) const;
    bool operator!=(const GammaSetting& o) const { return !(*this == o); }
};

// The curve a preset naming `curve` uses: that one while the show holds it, else curve 0, which
// a show always holds (a deleted curve reads as curve 0). Null only when curve 0 is missing too.
Archive::TypedObjectPtr<GammaSetting> gammaSettingInUse(uint32_t curve, uint32_t databaseId = 0);

}  // namespace ShowObjects
