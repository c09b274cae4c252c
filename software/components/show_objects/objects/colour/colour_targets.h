#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <QList>
#include <cmath>
#include <map>
#include <set>

namespace ShowObjects {

// One colour profile: fixture type and calibration mode in the id, the layer in the index.
struct ColourTargetKey {
    uint64_t id = 0;
    uint8_t index = 0;
    bool operator<(const ColourTargetKey& o) const { return id != o.id ? id < o.id : index < o.index; }
    bool operator==(const ColourTargetKey& o) const { return id == o.id && index == o.index; }
};

// Target chromaticities (CIE 1931 x, y) and luminance of one profile.
struct ColourGamut {
    uint32_t luminance = 0;
    double whiteX = 0, whiteY = 0, redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0;
    // A coordinate not measured (NaN) is the same as another not measured: two records that
    // hold the same values are equal, so that storing them again is no change.
    bool operator==(const ColourGamut& o) const
    {
        return luminance == o.luminance && same(whiteX, o.whiteX) && same(whiteY, o.whiteY) && sameBesidesWhite(o);
    }
    bool operator!=(const ColourGamut& o) const { return !(*this == o); }
    // Luminance and primaries alike; the white point is left out (it follows the temperature).
    bool sameBesidesWhite(const ColourGamut& o) const
    {
        return luminance == o.luminance && same(redX, o.redX) && same(redY, o.redY) && same(greenX, o.greenX)
            && same(greenY, o.greenY) && same(blueX, o.blueX) && same(blueY, o.blueY);
    }
    // A device that reported no luminance, or a coordinate it could not measure, cannot be
    // aimed at.
    bool isUsable() const
    {
        return luminance != 0xFFFFFFFFu && !std::isnan(whiteX) && !std::isnan(whiteY) && !std::isnan(redX)
            && !std::isnan(redY) && !std::isnan(greenX) && !std::isnan(greenY) && !std::isnan(blueX)
            && !std::isnan(blueY);
    }

private:
    static bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
};

// Key of received colour data: the device's address bits, module number and index.
struct DeviceModuleKey {
    std::array<uint16_t, 5> parts{};
    bool operator<(const DeviceModuleKey& o) const { return parts < o.parts; }
    bool operator==(const DeviceModuleKey& o) const { return parts == o.parts; }
};

class ColourTargetLookup : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    std::map<ColourTargetKey, ColourGamut> targets;
    bool operator==(const ColourTargetLookup& o) const { return targets == o.targets; }
};

class ColourStatus : public ObjectBase {
public:
    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    void setLinkedKeys(const QList<std::set<ColourTargetKey>>& keys) { linkedKeys = keys; }

    std::set<ColourTargetKey> detectedKeys;
    QList<std::set<ColourTargetKey>> linkedKeys;
    bool showColourWindow = true;

    bool operator==(const ColourStatus& o) const
    {
        return detectedKeys == o.detectedKeys && linkedKeys == o.linkedKeys && showColourWindow == o.showColourWindow;
    }
};

}  // namespace ShowObjects
