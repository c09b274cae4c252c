/*
 * Turns mouse, keyboard and menu input on a window's caption into two signals. One QAction per
 * control is the shared state: the buttons, the system menu and the shortcuts trigger the same
 * actions, so a change to an action reaches them all. The constructor makes the actions before
 * buildLayout, which hands them to the buttons, and the layout before updateMetrics, which sizes
 * its parts. A left press only marks a possible drag; a move that goes far enough asks for the
 * window move, and a release or double click drops the mark.
 */
#include "window/window_title_bar.h"

#include "labels/elided_label.h"
#include "labels/icon_label.h"
#include "window/window_control_button.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>

namespace Tessella {

WindowTitleBar::WindowTitleBar(QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
{
    registerWindowControlTypes();
    // The index doubles as the control's value and its slot in m_actions, so the WindowControl
    // values must run from 0 to kWindowControlCount - 1 without gaps.
    for (int i = 0; i < kWindowControlCount; ++i) {
        const auto control = static_cast<WindowControl>(i);
        auto *action = new QAction(this);
        action->setShortcut(controlShortcut(control));
        action->setData(QVariant::fromValue(control));
        connect(action, &QAction::triggered, this, [this, control] { emit controlTriggered(control); });
        m_actions[size_t(i)] = action;
        addAction(action); // keeps Alt+F4 bound to the window while the title bar is shown
    }
    buildLayout();
    // Ignored takes the width hints out of the layout's reckoning, so a long title does not widen
    // the window; Fixed keeps the height at the size hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAutoFillBackground(true);
    updateMetrics();
    updateControlIcons();
}

WindowTitleBar::~WindowTitleBar() = default;

void WindowTitleBar::buildLayout()
{
    m_iconLabel = new IconLabel(windowIcon(), this);
    // Presses pass through the icon to the title bar, whose press handler tests the icon's
    // geometry itself.
    m_iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QWidget::windowIconChanged, m_iconLabel, &IconLabel::setIcon);

    m_titleLabel = new ElidedLabel(windowTitle(), this);
    // Lets a drag start on the title text as well.
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleLabel->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed, QSizePolicy::Label));
    connect(this, &QWidget::windowTitleChanged, m_titleLabel, &ElidedLabel::setText);

    m_extraLayout = new QHBoxLayout;
    m_buttonLayout = new QHBoxLayout;
    m_buttonLayout->setSpacing(0);
    m_buttonLayout->setContentsMargins(0, 0, 0, 0);
    // This list sets the order in the layout only; the array slot comes from the control's value.
    for (WindowControl control : {Minimise, Restore, Maximise, Close}) {
        auto *button = new WinWindowControlButton(this);
        button->setDefaultAction(m_actions[size_t(control)]);
        m_buttons[size_t(control)] = button;
        m_buttonLayout->addWidget(button);
    }

    m_mainLayout = new QHBoxLayout(this);
    m_mainLayout->addWidget(m_iconLabel);
    m_mainLayout->addWidget(m_titleLabel);
    // The stretch of 1 gathers the spare width here and pushes the buttons to the far edge.
    m_mainLayout->addLayout(m_extraLayout, 1);
    m_mainLayout->addLayout(m_buttonLayout, 0);
    m_mainLayout->setAlignment(m_buttonLayout, Qt::AlignRight);
}

void WindowTitleBar::updateMetrics()
{
    const int buttonSize = style()->pixelMetric(QStyle::PM_TitleBarButtonSize, nullptr, this);
    m_iconLabel->setIconSize(QSize(buttonSize, buttonSize));
    m_mainLayout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this), 0, 0, 0);
}

void WindowTitleBar::updateControlIcons()
{
    for (int i = 0; i < kWindowControlCount; ++i)
        m_actions[size_t(i)]->setIcon(controlIcon(static_cast<WindowControl>(i), style()));
}

void WindowTitleBar::retranslate()
{
    for (int i = 0; i < kWindowControlCount; ++i)
        m_actions[size_t(i)]->setText(controlText(static_cast<WindowControl>(i)));
}

void WindowTitleBar::setControlEnabled(WindowControl control, bool enabled)
{
    m_actions[size_t(control)]->setEnabled(enabled);
}

QAction *WindowTitleBar::controlAction(WindowControl control) const
{
    return m_actions[size_t(control)];
}

QWidget *WindowTitleBar::controlButton(WindowControl control) const
{
    return m_buttons[size_t(control)];
}

void WindowTitleBar::insertWidget(QWidget *widget, int stretch, Qt::Alignment alignment)
{
    if (widget)
        m_extraLayout->addWidget(widget, stretch, alignment);
}

// Raises only the height: expandedTo takes the larger value of each dimension, so a base hint of
// 80 x 20 and a style height of 30 give 80 x 30.
QSize WindowTitleBar::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(
        QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this)));
}

// The buttons are direct children, so their geometry is in the title bar's own coordinates. A
// hidden button can keep an old geometry, hence the visibility test.
bool WindowTitleBar::onVisibleControlButton(const QPoint &position) const
{
    for (const WinWindowControlButton *button : m_buttons) {
        if (button->isVisible() && button->geometry().contains(position))
            return true;
    }
    return false;
}

void WindowTitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->pos();
    if (m_iconLabel->isVisible() && m_iconLabel->geometry().contains(p))
        showSystemMenu(mapToGlobal(QPoint(0, height())));
    else if (!onVisibleControlButton(p)) {
        m_pressPosition = p;
        m_dragPending = true;
    }
    event->accept();
}

void WindowTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_dragPending) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The distance is the sum of both axes: with a start distance of 10, 6 across and 4 down is
    // enough.
    if ((event->pos() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the signal, so one press asks for one move however far the pointer goes
        // on.
        m_dragPending = false;
        emit operationRequested(Move);
    }
    event->accept();
}

void WindowTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragPending = false;
    QWidget::mouseReleaseEvent(event);
}

void WindowTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragPending = false;
    if (event->button() == Qt::LeftButton && !onVisibleControlButton(event->pos())) {
        emit operationRequested(ToggleMaximised);
        event->accept();
        return;
    }
    // QWidget's own handler passes the event on to mousePressEvent, so what is not handled above
    // counts as another press.
    QWidget::mouseDoubleClickEvent(event);
}

void WindowTitleBar::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu asked for by keyboard has no useful pointer position, so it opens at the bar's lower
    // left corner.
    showSystemMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : mapToGlobal(QPoint(0, height())));
    event->accept();
}

void WindowTitleBar::showSystemMenu(const QPoint &globalPosition)
{
    const bool anyEnabled = std::any_of(m_actions.begin(), m_actions.end(), [](QAction *a) { return a->isEnabled(); });
    if (!anyEnabled)
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("tessella_system_menu"));
    // popup returns at once, so the menu has to free itself when it closes; the actions belong to
    // the title bar and outlive it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_actions[Restore]);
    menu->addAction(m_actions[Minimise]);
    menu->addAction(m_actions[Maximise]);
    menu->addSeparator();
    menu->addAction(m_actions[Close]);
    menu->popup(globalPosition);
}

void WindowTitleBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange) {
        updateMetrics();
        updateControlIcons();
    }
    QWidget::changeEvent(event);
}

} // namespace Tessella
