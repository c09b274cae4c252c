#pragma once

// Shows the captured area of a screen source on that screen as a frameless overlay that can
// be moved and resized (unless locked), writing the area back into the viewport.

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class DesktopAreaSelector;
class QAction;
class QScreen;

namespace VideoInput {
class ScreenModel;
class VideoInputConfigPropertyModel;
} // namespace VideoInput

class ScreenInputSelector : public QObject
{
public:
    ScreenInputSelector(VideoInput::VideoInputConfigPropertyModel *model, VideoInput::ScreenModel *screens,
                        QObject *parent = nullptr);
    ~ScreenInputSelector() override;

    QAction *showAction() const { return m_show; }
    QAction *lockAction() const { return m_lock; }
    DesktopAreaSelector *overlay() const { return m_overlay.get(); }
    void retranslate();

private:
    void updateActions();
    QScreen *currentScreen() const;
    void onShowToggled(bool on);
    void openOverlay(QScreen *screen);
    void closeOverlay();
    void updateOverlay(QScreen *screen, const QRect &rect);
    void onAreaChanged();

    QPointer<VideoInput::VideoInputConfigPropertyModel> m_model;
    VideoInput::ScreenModel *m_screens;
    QAction *m_show;
    QAction *m_lock;
    std::unique_ptr<DesktopAreaSelector> m_overlay;
    bool m_recentlyClosed = false;
};
