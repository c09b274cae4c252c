#pragma once

#include "layout/layout_helpers.h"
#include "window/window.h"

#include <QShowEvent>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace Tessella {

enum InitialSizeMode : int32_t {
    Preferred = 0, // the initial size, grown to the smart minimum size
    AtLeast = 1,   // the window's own size, grown to the initial size
    AtMost = 2,    // the window's own size, bounded by the initial size, grown to the smart minimum
};

// Mix-in of every frameless top-level window: owns the Window that manages it.
class WindowProxyBase
{
public:
    explicit WindowProxyBase(QWidget *window);
    virtual ~WindowProxyBase();
    WindowProxyBase(const WindowProxyBase &) = delete;
    WindowProxyBase &operator=(const WindowProxyBase &) = delete;

    bool insertTitleBarWidget(QWidget *widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());
    void setResizeMargins(const QMargins &margins);
    QMargins resizeMargins() const;
    QWidget *titleBar() const;
    Window *frameWindow() const { return m_window.get(); }

private:
    std::unique_ptr<Window> m_window;
};

// The size a window gets at its first show; nothing for a window already resized.
QSize initialTargetSize(const QSize &current, const QSize &initial, InitialSizeMode mode, const QSize &smartMinimum);

// A Qt window class made frameless from its construction on, with a first size that applies
// only to a window never resized explicitly.
template <class T>
class WindowProxy : public T, public WindowProxyBase
{
public:
    template <class... Args>
    explicit WindowProxy(Args &&...args)
        : T(std::forward<Args>(args)...)
        , WindowProxyBase(this)
    {
    }
    ~WindowProxy() override = default;

    void setInitialSize(const QSize &size, InitialSizeMode mode)
    {
        m_initialSize = size;
        m_initialSizeMode = mode;
    }
    QSize initialSize() const { return m_initialSize; }
    InitialSizeMode initialSizeMode() const { return m_initialSizeMode; }

protected:
    void showEvent(QShowEvent *event) override
    {
        applyInitialSize(event);
        T::showEvent(event);
    }

    void applyInitialSize(QShowEvent *event)
    {
        if (m_initialSize.width() < 1 || m_initialSize.height() < 1 || event->spontaneous()
            || this->testAttribute(Qt::WA_Resized))
            return;
        const QSize current = this->size();
        const QSize target =
            initialTargetSize(current, m_initialSize, m_initialSizeMode, Pylon::smartMinimumSize(this));
        if (target.isValid() && target != current)
            this->resize(target);
    }

private:
    QSize m_initialSize;
    InitialSizeMode m_initialSizeMode = Preferred;
};

} // namespace Tessella
