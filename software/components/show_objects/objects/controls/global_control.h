#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <array>

namespace ShowObjects {

// Live values of a control's channels, addressed as components.
class ControlValues {
public:
    virtual ~ControlValues() = default;
    virtual uint16_t component(int index) const = 0;
    virtual void setComponent(int index, uint16_t value) = 0;
    virtual uint16_t componentDefault(int index) const = 0;
};

// Four DMX channels that control the whole screen: screen mode, preset recall
// and a 16-bit colour temperature. Only the start address is stored.
class GlobalControl : public ObjectBase, public ControlValues {
public:
    enum Component { ScreenMode = 0, PresetRecall = 1, ColourTemperature = 2 };

    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    uint16_t component(int index) const override;
    void setComponent(int index, uint16_t value) override;
    uint16_t componentDefault(int index) const override;

    uint16_t startAddress = 0;  // 1 to 512; 0 = not patched

    bool operator==(const GlobalControl& o) const { return startAddress == o.startAddress; }

private:
    std::array<uint16_t, 3> m_live{};
};

}  // namespace ShowObjects
