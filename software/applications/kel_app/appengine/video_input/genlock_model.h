#pragma once

// The genlock choice of the working capture preset (the input the display output locks to,
// or the internal clock and its rate) and, polled once a second, the rate the capture device
// sees on each lockable input.

#include "appengine/video_input/video_input_key.h"
#include "layout/frame_rate.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace VideoInput {

class GenlockModel : public QObject
{
    Q_OBJECT
public:
    struct Input
    {
        VideoInputKey key;
        double lastRate = -1.0; // -1: no signal
    };
    using RateQuery = std::function<float(const VideoInputKey &)>;

    explicit GenlockModel(QObject *parent = nullptr);
    ~GenlockModel() override;

    // Where the poll asks for rates; the video engine's capture rate unless a test sets one.
    void setRateQuery(RateQuery query);

    const std::vector<Input> &inputs() const { return m_inputs; }
    const std::vector<FrameRate> &frameRates() const { return m_frameRates; }
    VideoInputKey currentSource() const { return m_current; }
    FrameRate internalFrameRate() const { return m_internalRate; }

    VideoInputKey keyAt(size_t row) const;
    std::optional<size_t> indexOf(const VideoInputKey &key) const;
    double rateOf(const VideoInputKey &key) const;

    void setCurrentSource(size_t row);
    void setInternalFrameRate(const FrameRate &rate);
    void onCapturePresetChanged();
    void reset();
    // One pass of the once-a-second poll.
    void poll();

signals:
    void currentSourceChanged(VideoInput::VideoInputKey key);
    void internalFrameRateChanged(FrameRate rate);
    void frameRateChanged(size_t index, double newRate);

private:
    template <class Change>
    void writeWorkingPreset(Change change);

    VideoInputKey m_current = kNoInputKey;
    FrameRate m_internalRate{60.0, false};
    QTimer *m_pollTimer;
    std::vector<Input> m_inputs;
    std::vector<FrameRate> m_frameRates;
    RateQuery m_rateQuery;
};

} // namespace VideoInput

Q_DECLARE_METATYPE(VideoInput::VideoInputKey)
Q_DECLARE_METATYPE(FrameRate)
