#pragma once

#include "window/window_control.h"

#include <QToolButton>

#include <optional>

namespace Tessella {

// A title-bar button that shows exactly while its default action is enabled.
class WindowControlButton : public QToolButton
{
    Q_OBJECT
public:
    explicit WindowControlButton(QWidget *parent = nullptr);

    std::optional<WindowControl> control() const { return m_control; }
    QSize minimumSizeHint() const override;

protected:
    void actionEvent(QActionEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateIconSize();

    std::optional<WindowControl> m_control;
};

// The wide, flat caption button: a red Close highlight, a faint one for the others.
class WinWindowControlButton : public WindowControlButton
{
    Q_OBJECT
public:
    explicit WinWindowControlButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace Tessella
