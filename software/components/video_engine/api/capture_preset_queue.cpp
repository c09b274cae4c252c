/*
 * Keeps at most one waiting preset; an offer or either timer leads to tryApply, which applies it
 * or starts the retry timer again.
 */
#include "api/capture_preset_queue.h"

#include <utility>

namespace Video {

CapturePresetQueue::CapturePresetQueue(std::mutex &devices, Apply apply, int retryMs, QObject *parent)
    : QObject(parent), m_devices(devices), m_apply(std::move(apply))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryMs);
    connect(&m_retry, &QTimer::timeout, this, &CapturePresetQueue::tryApply);
    m_soon.setSingleShot(true);
    m_soon.setInterval(0);
    connect(&m_soon, &QTimer::timeout, this, &CapturePresetQueue::tryApply);
}

void CapturePresetQueue::offer(Preset preset)
{
    m_waiting = std::move(preset);
    tryApply();
}

void CapturePresetQueue::offerLater(Preset preset)
{
    m_waiting = std::move(preset);
    // A retry already running will pick up the new preset.
    if (!m_retry.isActive())
        m_soon.start();
}

void CapturePresetQueue::clear()
{
    m_soon.stop();
    m_retry.stop();
    m_waiting.reset();
}

void CapturePresetQueue::tryApply()
{
    // A retry can still fire after an offer has applied the preset.
    if (!m_waiting)
        return;
    std::unique_lock<std::mutex> held(m_devices, std::try_to_lock);
    if (!held.owns_lock()) {
        m_retry.start();
        return;
    }
    // Emptied first, so a preset that offerLater stores during m_apply is kept.
    const Preset preset = std::exchange(m_waiting, nullptr);
    m_apply(preset);
}

} // namespace Video
