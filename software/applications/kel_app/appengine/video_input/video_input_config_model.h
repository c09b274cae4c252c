#pragma once

// The one model behind every panel of the video input page: the capture source of the
// working capture preset and its settings, the state the video engine reports for it, the
// image controls, the viewport cut out of the input, the scaled size and the offset of the
// picture on the display. Edits change the model and are announced at once, and reach the
// show a little later, gated, as undoable commands that merge while one edit goes on.

#include "appengine/video_input/video_input_texts.h"
#include "binding/abstract_property_model.h"
#include "templates/gated_editor.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <set>

class QAbstractItemModel;

namespace PendingEdits {
class Registration;
}

namespace ShowObjects {
class VideoCaptureProperties;
}

namespace VideoInput {

class NdiModel;
class RudarViewportModel;
class ScreenModel;

// What the model asks of the video engine and the controller model; the real functions
// unless a test replaces them.
struct VideoInputEnvironment
{
    std::function<float()> displayRefreshRate;
    std::function<float()> captureFrameRate;
    std::function<float(int32_t key)> captureFrameRateFor;
    std::function<std::set<int>()> supportedImageControls;
    std::function<int64_t()> maxActiveArea;
    std::function<QSize()> maxCaptureSize;

    static VideoInputEnvironment program();
};

class VideoInputConfigPropertyModel : public AbstractPropertyModel
{
public:
    enum PropertyId : int {
        Source = 0,
        SourceIndex = 1,
        InputSize = 2,
        DviResolution = 3,
        HdsdiResolution = 4,
        HdmiResolution = 5,
        CurrentResolution = 6,
        InvertVideo = 7,
        SourceStatusId = 8,
        CaptureFrameRate = 9,
        FrameRateStatusId = 10,
        HueId = 11,
        TintId,
        SaturationId,
        SharpnessId,
        BrightnessId,
        ContrastId,
        LowlightId,
        GainId = 18,
        ViewportLeft = 19,
        ViewportTop = 20,
        ViewportRight = 21,
        ViewportBottom = 22,
        ViewportSize = 23,
        Viewport = 24,
        ScalerAspectId = 25,
        ScaledWidth = 26,
        ScaledHeight = 27,
        ScaledSize = 28,
        ActivePixels = 29,
        OffsetX = 30,
        OffsetY = 31,
        Offset = 32,
        AllImageControls = 34, // an editor key only: the eight image controls together
        // Whether the stored areas give the engine a picture (a CaptureAreaFit), derived from
        // the input size, the viewport and the scaled size and announced with them.
        CaptureAreaFitId = 35,
    };
    enum ActionIndex : int { EdidAction = 0, MoreInfoAction, ResetImageAction, ResetViewportAction, ResetScalingAction, ResetOffsetAction };

    VideoInputConfigPropertyModel(RudarViewportModel *rudar, NdiModel *ndi, ScreenModel *screens,
                                  QObject *parent = nullptr);
    ~VideoInputConfigPropertyModel() override;

    void setEnvironment(const VideoInputEnvironment &environment);
    const VideoInputEnvironment &environment() const { return m_env; }
    // For tests: the editor's gate and hold intervals.
    GatedEditor<int, QVariant> &editor() { return *m_editor; }

    QVariant value(int propertyId) const override;
    bool setValue(int propertyId, const QVariant &value) override;
    bool applyDelta(int propertyId, const QVariant &delta) override;
    Flags flags(int propertyId) const override;
    QAction *action(int index) const override;
    std::vector<int> propertyIds() const override;
    void retranslate() override;

    // The show's settings shown again; an edit the gate still held is dropped, not committed
    // over them (see PendingEdits: the operator's paths commit it before they change them).
    void onCapturePresetChanged();
    void onInputSizeChanged(const QSize &size);
    // Back to the defaults without announcing anything (the show closed).
    void reset();

    // Geometry rules.
    QSize inputSize() const;
    QSize adjustToAspect(QSize request, bool widthChanged) const;
    QSize computeScaledSize(const QSize &request) const;
    void clampViewport();
    void clampOffset();
    // The viewport becomes the whole input, and a scaled size larger than it is brought
    // within it, so that the engine accepts the areas.
    bool resetViewport();
    bool resetScaling();
    bool resetOffset();

private:
    void notifyValues(std::initializer_list<int> ids);
    void notifyFlags(std::initializer_list<int> ids);
    int sourceIndexValue() const;
    void saveSourceIndex();
    void updateSourceStatus();
    void updateFrameRateStatus();
    void updateCaptureFrameRate();
    void updateMoreInfoAction();
    void rebuildSupportedImageControls();
    bool hasMeasuredResolution(const QSize &size) const;
    void recomputeScaledSize();
    void onSourceRowsChanged();
    void onSourceSizeChanged();
    void observeList(QAbstractItemModel *list, int kind, int sizeRole);
    void onNdiReset();
    QSize listSize(QAbstractItemModel *list, int row, int role) const;

    int captureAreaFit() const;
    bool fitScaledToViewport();
    bool setViewportEdge(int propertyId, int value);
    bool setScaled(const QSize &request);
    void commitGated(int key, const QVariant &value, int delay = 750);
    void commitNow(int key, const QVariant &value);
    void commit(int key, const QVariant &value, unsigned int sequence);
    void writeSource(ShowObjects::VideoCaptureProperties &video) const;
    void writeNdiSource(ShowObjects::VideoCaptureProperties &video) const;
    void resetImageControls();

    RudarViewportModel *m_rudar;
    NdiModel *m_ndi;
    ScreenModel *m_screens;
    VideoInputEnvironment m_env;

    int m_source = 0;
    int m_sourceIndex = 0;
    int m_hdsdiIndex = 0;
    int m_rudarIndex = 0;
    int m_screenIndex = 0;
    int m_ndiIndex = 0;
    QSize m_dviResolution{1920, 1080};
    QSize m_hdsdiResolution{1920, 1080};
    QSize m_hdmiResolution{1920, 1080};
    QSize m_currentResolution;
    float m_captureFrameRate = 0.0f;
    bool m_invert = false;
    int m_sourceStatus = SourceMissing;
    int m_frameRateStatus = FrameRateNoInput;
    std::array<int, kImageControlCount> m_image{0, 0, 50, 50, 0, 0, 0, 0};
    QRect m_viewport;
    int m_aspect = Unlocked;
    QSize m_scaled;
    QPoint m_offset;
    std::array<QAction *, 6> m_actions{};
    GatedEditor<int, QVariant> *m_editor;
    std::unique_ptr<PendingEdits::Registration> m_pendingEdit;
    std::set<int> m_supportedImageControls;
    int m_lastSourceType = 10;
};

} // namespace VideoInput
