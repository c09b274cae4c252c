#pragma once
// A fixture type with two DMX modes for the mode-name and layout tests.

#include "show_objects/fixture_library/fixture_template.h"

namespace RemoteControlTest {

inline const FixtureTypeKey kParKey{0x7A01, 2, 3, 0};

// Mode 1 "8 Bit": Dimmer (16 bit), then Red, Green, Blue per pixel of layer 0 and
// White per pixel of layer 1. Mode 3 "Simple": Red, Green, Blue.
inline FixtureTemplate dmxModeTemplate()
{
    FixtureTemplate t;
    t.typeKey = kParKey;
    t.name = QStringLiteral("Par");
    t.shortName = QStringLiteral("Par");
    FixtureTemplate::Layer layer;
    layer.horizontalPixels = 4;
    layer.verticalPixels = 1;
    t.layers = {layer, layer};
    FixtureFeature mode;
    mode.name = QStringLiteral("DMX Mode");
    mode.id = 7;
    mode.encodeByteCount = 1;
    mode.enumLabels = {{1, QStringLiteral("8 Bit")}, {3, QStringLiteral("Simple")}};
    t.features = {mode};
    t.dmxModes.modeFeatureId = 7;
    DmxMode pixels;
    pixels.value = 1;
    pixels.pixelsPerSegment = 1;
    pixels.channels = {{QStringLiteral("Dimmer"), DmxChannel::BitDepth_16}};
    pixels.layerChannels[0] = {{QStringLiteral("Red")}, {QStringLiteral("Green")}, {QStringLiteral("Blue")}};
    pixels.layerChannels[1] = {{QStringLiteral("White")}};
    DmxMode simple;
    simple.value = 3;
    simple.channels = {{QStringLiteral("Red")}, {QStringLiteral("Green")}, {QStringLiteral("Blue")}};
    t.dmxModes.modes = {pixels, simple};
    return t;
}

}  // namespace RemoteControlTest
