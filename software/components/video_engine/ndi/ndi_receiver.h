#pragma once

#include "ndi/ndi_source.h"

#include <cstdint>
#include <functional>
#include <memory>

// What the NDI capture device needs of a receiver: connect to a source, ask whether it is
// connected, capture one video frame and give it back. The runtime's receive entries sit
// behind this; tests drive the device with a receiver of their own.
class NdiReceiver
{
public:
    enum class PixelFormat { Rgba, Rgbx, Other };

    struct VideoFrame {
        int32_t width = 0;
        int32_t height = 0;
        // Bytes from one row to the next.
        int32_t lineStride = 0;
        PixelFormat format = PixelFormat::Other;
        const uint8_t *data = nullptr;
    };

    virtual ~NdiReceiver() = default;
    // Connects to `source`, dropping any earlier connection.
    virtual void connectTo(const NdiSource &source) = 0;
    virtual void disconnect() = 0;
    // The number of connections the runtime reports; 0 or less means none.
    virtual int connectionCount() = 0;
    // Waits up to `waitMs` for a video frame; false when none came. A frame handed out is
    // valid until `freeVideo`.
    virtual bool captureVideo(VideoFrame &frame, int32_t waitMs) = 0;
    virtual void freeVideo(const VideoFrame &frame) = 0;
};

// Makes a receiver for a source (colour format RGBX/RGBA, highest bandwidth); null when
// none can be made.
using NdiReceiverFactory = std::function<std::unique_ptr<NdiReceiver>(const NdiSource &source)>;
