#pragma once

// Hands the working presets the show commits to the capture devices, on the GUI thread, without
// ever waiting for a capture restart that holds the devices, nor for a frame inside the delivery
// of the commit that brought the preset: a preset that finds them held waits,
// a newer one takes its place, and the one waiting is applied as soon as they are free again.
// Nothing runs the event loop meanwhile, so a console's recall that arrives during a restart is
// handled after the commit that brought the preset, as a step of its own, and the last recall is
// the one the devices end on.

#include "show_objects/objects/presets/capture_preset.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>

namespace Video {

class CapturePresetQueue : public QObject
{
public:
    using Preset = std::shared_ptr<const ShowObjects::CapturePreset>;
    // Runs with `devices` held.
    using Apply = std::function<void(const Preset &preset)>;

    // `devices`: the lock a capture restart holds; `retryMs`: how often a waiting preset tries again.
    CapturePresetQueue(std::mutex &devices, Apply apply, int retryMs, QObject *parent = nullptr);

    // The newest preset: applied now when the devices are free, else once they are.
    void offer(Preset preset);
    // The same, but never inside this call: from the event loop, once the caller has returned
    // (a delivery of a show change, whose handlers must not wait for a frame).
    void offerLater(Preset preset);
    // Drops a preset still waiting (the engine stops).
    void clear();
    bool isWaiting() const { return m_waiting != nullptr; }

private:
    void tryApply();

    std::mutex &m_devices;
    Apply m_apply;
    Preset m_waiting;
    QTimer m_retry;
    QTimer m_soon;
};

} // namespace Video
