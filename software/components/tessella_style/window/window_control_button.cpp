/*
 * Title-bar buttons driven by their default action: its enabled state decides visibility and its
 * data names the control the button stands for. Action events keep both up to date, and the
 * derived button reads the control when painting to pick its highlight colour. Icon and minimum
 * sizes come from the style, so the icon size is read again when the style changes.
 */
#include "window/window_control_button.h"

#include "paint/colour_utils.h"

#include <QAction>
#include <QActionEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace Tessella {

WindowControlButton::WindowControlButton(QWidget *parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    hide();
    updateIconSize();
}

void WindowControlButton::updateIconSize()
{
    const int extent = style()->pixelMetric(QStyle::PM_TitleBarButtonIconSize, nullptr, this);
    setIconSize(QSize(extent, extent));
}

QSize WindowControlButton::minimumSizeHint() const
{
    // The style's size is a floor for each dimension: a base hint of 30x18 with an extent of 24
    // gives 30x24.
    const int extent = style()->pixelMetric(QStyle::PM_TitleBarButtonSize, nullptr, this);
    return QToolButton::minimumSizeHint().expandedTo(QSize(extent, extent));
}

void WindowControlButton::actionEvent(QActionEvent *event)
{
    // The base class must run first: it drops a default action that is being removed, so the
    // lookup below sees the state after the event.
    QToolButton::actionEvent(event);
    const std::optional<WindowControl> before = m_control;
    QAction *action = defaultAction();
    if (!action) {
        hide();
        m_control.reset();
    } else {
        setVisible(action->isEnabled());
        const QVariant data = action->data();
        // Close has the value 0, which is also what a failed conversion returns, so missing or
        // foreign data must be caught here or the button would pass for Close.
        if (!data.isNull() && data.canConvert<WindowControl>())
            m_control = data.value<WindowControl>();
        else
            m_control.reset();
    }
    if (m_control != before)
        update();
}

void WindowControlButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange)
        updateIconSize();
    QToolButton::changeEvent(event);
}

WinWindowControlButton::WinWindowControlButton(QWidget *parent)
    : WindowControlButton(parent)
{
    setFixedWidth(45);
    setMaximumHeight(45);
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding, QSizePolicy::ToolButton));
    // Hover makes Qt repaint on enter and leave, which the highlight depends on.
    setAttribute(Qt::WA_Hover);
}

void WinWindowControlButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if ((option.state & QStyle::State_Enabled) && (option.state & QStyle::State_MouseOver)) {
        const bool pressed = option.state & QStyle::State_Sunken;
        QColor highlight;
        if (control() == Close) {
            highlight = QColor(232, 17, 35);
            if (pressed)
                highlight.setAlphaF(0.6);
        } else {
            // A button without a control also lands here, as an empty optional never equals Close.
            highlight = Pylon::contrastingTextColour(option.palette.color(backgroundRole()));
            highlight.setAlphaF(pressed ? 0.2 : 0.1);
        }
        painter.fillRect(option.rect, highlight);
    }
    // Only the label is drawn, over the highlight; the style's own button panel is left out.
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}

} // namespace Tessella
