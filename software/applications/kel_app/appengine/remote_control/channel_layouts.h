#pragma once
// Channel-by-channel descriptions of light-control modes, for tool tips.

#include <QString>
#include <QStringList>
#include <cstdint>

struct DmxChannel;

namespace ShowObjects {
struct ControlTargetLayout;
}

namespace RemoteControl {

// Fixed layouts of the built-in kinds; Hybrid and Pixel Map start at segment 1.
QStringList channelLayout(uint8_t kind);
// The first channels of a segmented kind, numbered from `firstSegment`, then "...".
QStringList segmentChannelLayout(uint8_t kind, uint32_t firstSegment);
// A fixture DMX mode for the target's type and pixel counts; empty when unknown.
QStringList dmxModeChannelLayout(uint8_t dmxModeValue, const ShowObjects::ControlTargetLayout& target, bool pixelOrderFlipped);
// Appends one channel entry (two lines for 16 bits); returns the next channel number.
uint32_t appendChannelLines(QStringList& lines, const DmxChannel& channel, uint32_t channelNumber,
                            const QString& label = QString());

// Value ranges of the global control's screen-mode channel and preset channel.
QString screenModeValueText();
QString presetRecallText();

}  // namespace RemoteControl
