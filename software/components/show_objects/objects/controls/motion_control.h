#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <QMetaType>
#include <QPointF>
#include <array>

namespace ShowObjects {

// Moves one fixture or group on the plan from six DMX channels (16-bit X, Y
// and rotation) or from a K2 construct.
class MotionControl : public ObjectBase {
public:
    enum Axis : int32_t { X = 0, NegX = 1, Y = 2, NegY = 3, Z = 4, NegZ = 5 };
    enum Component { PositionX = 0, PositionY = 1, Rotation = 2 };

    struct DmxAxis {
        uint16_t minValue = 0;
        uint16_t maxValue = 0;
        int16_t minPosition = 0;
        int16_t maxPosition = 0;
        bool operator==(const DmxAxis& o) const
        {
            return minValue == o.minValue && maxValue == o.maxValue && minPosition == o.minPosition && maxPosition == o.maxPosition;
        }
    };
    struct K2Axis {
        float offset = 0;
        int32_t axis = X;
        bool operator==(const K2Axis& o) const { return offset == o.offset && axis == o.axis; }
    };

    MotionControl() = default;
    MotionControl(int32_t inputProtocol, uint16_t address, uint32_t controlledArray, uint32_t controlledObject);

    void read(InStream& in) override;
    void write(OutStream& out) const override;
    int32_t typeId() const override;
    std::unique_ptr<ObjectBase> clone() const override { return cloneObject(*this); }

    bool isK2() const { return inputProtocol == 4; }
    // Store a raw input and recompute that axis; true when the position changed
    // (a NaN position always counts as changed).
    bool setDmxValue(int axis, uint16_t raw);
    bool setK2Value(int axis, float value);
    void resetLiveValues();
    double position(int axis) const { return m_positions[size_t(axis)]; }
    // The last input received for an axis.
    uint16_t rawDmxValue(int axis) const { return m_rawDmx[size_t(axis)]; }
    float rawK2Value(int axis) const { return m_rawK2[size_t(axis)]; }

    static QString axisName(int32_t axis);
    static QList<Axis> allAxes();

    uint32_t controlledArray = 0;
    uint32_t controlledObject = 0;
    int32_t inputProtocol = -1;
    uint16_t address = 0;
    // Both layouts are kept; the protocol decides which one is meaningful.
    std::array<DmxAxis, 3> dmxAxes{};
    std::array<K2Axis, 3> k2Axes{};

    // Stored fields only; the live state is not part of equality.
    bool operator==(const MotionControl& o) const;
    bool operator!=(const MotionControl& o) const { return !(*this == o); }

private:
    std::array<uint16_t, 3> m_rawDmx{};
    std::array<float, 3> m_rawK2{};
    std::array<double, 3> m_positions{};
};

bool pointsDiffer(const QPointF& a, const QPointF& b);

}  // namespace ShowObjects

Q_DECLARE_METATYPE(ShowObjects::MotionControl::Axis)
