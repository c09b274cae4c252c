#pragma once
#include "show_objects/objects/stream_support/stream.h"

#include <QMetaType>
#include <utility>

namespace ShowObjects {
namespace Control {

enum InputProtocol : uint32_t { DMX = 1, ArtNet = 2, K2 = 4, sACN = 8 };

// The input an external control listens to: a protocol and a universe.
struct Universe {
    uint32_t protocol = 0xFFFFFFFF;
    uint16_t universe = 0;

    static Universe dmx() { return {DMX, 0}; }
    static Universe k2() { return {K2, 0}; }
    static Universe artNet(uint16_t n) { return {ArtNet, n}; }
    static Universe sacn(uint16_t n) { return {sACN, n}; }
    static QString toString(uint32_t protocol, uint16_t universe);

    void read(InStream& in, const QString& key);
    void write(OutStream& out, const QString& key) const;

    bool operator==(const Universe& o) const { return protocol == o.protocol && universe == o.universe; }
    bool operator!=(const Universe& o) const { return !(*this == o); }
};

// Which input protocols are being received: DMX, Art-Net, K2 and sACN in this order.
struct InputStatus {
    bool dmx = false;
    bool artNet = false;
    bool k2 = false;
    bool sacn = false;

    bool operator==(const InputStatus& o) const
    {
        return dmx == o.dmx && artNet == o.artNet && k2 == o.k2 && sacn == o.sacn;
    }
    bool operator!=(const InputStatus& o) const { return !(*this == o); }
};

// {first, last} universe a protocol offers; {0, 0} when it has none to choose.
std::pair<uint32_t, uint32_t> universeRange(uint32_t protocol);

}  // namespace Control

QString inputProtocolName(uint32_t protocol);

}  // namespace ShowObjects

Q_DECLARE_METATYPE(ShowObjects::Control::Universe)
Q_DECLARE_METATYPE(ShowObjects::Control::InputProtocol)
Q_DECLARE_METATYPE(ShowObjects::Control::InputStatus)
