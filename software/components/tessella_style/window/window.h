#pragma once

#include "window/window_control.h"

#include <QMargins>
#include <QObject>

#include <memory>

class QWidget;

namespace Tessella {

class NonOwningProxyWidget;
class WindowResizeArea;
class WindowTitleBar;

// Attaches to one top-level widget and makes it a frameless window with its own title bar
// and an edge band for resizing; carries out what those two ask for.
class Window : public QObject
{
    Q_OBJECT
public:
    explicit Window(QObject *parent = nullptr);
    ~Window() override;

    // Null when the widget is already managed or cannot be made frameless.
    static Window *create(QWidget *window, QObject *parent);
    static Window *forWidget(const QWidget *widget);
    static bool isManaged(const QWidget *widget);
    // The style's rule for a top-level widget it polishes: the widget's Window, else a new
    // one for a dialog that is not a wizard, else null.
    static Window *forPolishedWidget(QWidget *widget);

    bool setWindow(QWidget *window);
    // The managed window is being destroyed: only the bookkeeping is undone. Neither its frame
    // nor its margins are touched, as that would reach a half-destroyed widget's overrides.
    void forgetDyingWindow();
    QWidget *window() const;
    WindowTitleBar *titleBar() const;
    void setTitleBar(WindowTitleBar *bar);
    WindowResizeArea *resizeArea() const;
    NonOwningProxyWidget *titleBarHost() const;

    int frameWidth() const;
    bool insertTitleBarWidget(QWidget *widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    QMargins resizeMargins() const;
    void setResizeMargins(const QMargins &margins);

    bool isControlAvailable(WindowControl control) const;
    bool triggerControl(WindowControl control);
    bool performOperation(WindowOperation operation);
    void updateControls();

    virtual bool windowEvent(QEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Private;

    bool attach(QWidget *window);
    void detach();
    void onControlTriggered(WindowControl control);
    int titleBarHeight() const;
    void updateTitleBarGeometry();
    void updateContentsMargins();
    void updateResizeAreaMargins();
    void updateResizeAreaVisibility();
    void updateTitleBarIcon();
    void updateTitleBarTitle();
    void maximise();

    std::unique_ptr<Private> d;
};

} // namespace Tessella
