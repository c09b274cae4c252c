#pragma once

// The output mode of the whole display: live video, a frozen frame, black or one of thirteen
// test patterns, chosen on the tool bar and kept in step with the mode the video engine was
// asked for.

#include <QObject>

class QAction;
class QComboBox;
class QWidgetAction;

namespace Video {
class DmxOverrides;
}

// What the control asks of the video engine.
class VideoOutput
{
public:
    struct AlignmentBar
    {
        int32_t colour = 1; // 0 white, 1 red, 2 green, 3 blue
        int32_t width = 5;  // pixels
        int32_t angle = 0;  // degrees
        bool moving = true;
        float speedOrPosition = 50.0f; // percent
    };

    virtual ~VideoOutput() = default;
    // The mode last requested.
    virtual int videoMode() const = 0;
    virtual void setVideoMode(int mode) = 0;
    virtual void setAlignmentBar(const AlignmentBar &parameters) = 0;
};

// Without a video engine (before the start-up connects one): the requested mode is
// remembered, so that the control's echo of a click settles instead of asking again.
class NoVideoOutput : public VideoOutput
{
public:
    int videoMode() const override { return m_mode; }
    void setVideoMode(int mode) override { m_mode = mode; }
    void setAlignmentBar(const AlignmentBar &parameters) override { m_bar = parameters; }
    const AlignmentBar &alignmentBar() const { return m_bar; }

private:
    int m_mode = 0;
    AlignmentBar m_bar;
};

// Hands the requests to the installed output, else keeps them.
class RoutedVideoOutput : public VideoOutput
{
public:
    void setTarget(VideoOutput *target) { m_target = target; }
    int videoMode() const override { return m_target ? m_target->videoMode() : m_kept.videoMode(); }
    void setVideoMode(int mode) override { m_target ? m_target->setVideoMode(mode) : m_kept.setVideoMode(mode); }
    void setAlignmentBar(const AlignmentBar &parameters) override
    {
        m_target ? m_target->setAlignmentBar(parameters) : m_kept.setAlignmentBar(parameters);
    }

private:
    VideoOutput *m_target = nullptr;
    NoVideoOutput m_kept;
};

class VideoModeControl : public QObject
{
    Q_OBJECT
public:
    enum Mode : int { LiveVideo = 0, Freeze = 1, Blackout = 2, FirstTestPattern = 4, AlignmentBarPattern = 16 };

    // Neither is owned; overrides may be null (no DMX-override output).
    VideoModeControl(VideoOutput *output, Video::DmxOverrides *overrides, QObject *parent = nullptr);
    ~VideoModeControl() override;

    QAction *blackoutAction() const { return m_blackout; }
    QAction *freezeAction() const { return m_freeze; }
    QAction *testPatternAction() const { return m_testPattern; }
    QAction *testPatternOverrideAction() const { return m_testPatternOverride; }
    QWidgetAction *patternListAction() const { return m_patternListAction; }
    QComboBox *patternList() const { return m_patternList; }

    // Shows a mode requested elsewhere.
    void setVideoMode(int mode);

signals:
    void videoModeChanged(int mode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *addModeAction(const char *text, const char *toolTip, int icon, const char *key);
    void uncheckOthers(int keepMask);
    void request(int mode);
    void onOverridesEnabled(bool enabled);

    VideoOutput *m_output;
    Video::DmxOverrides *m_overrides;
    QAction *m_blackout = nullptr;
    QAction *m_freeze = nullptr;
    QAction *m_testPattern = nullptr;
    QAction *m_testPatternOverride = nullptr;
    QComboBox *m_patternList = nullptr;
    QWidgetAction *m_patternListAction = nullptr;
};
