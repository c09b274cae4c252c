#pragma once

#include "templates/translatable_widget.h"
#include "window/window_control.h"

#include <QPoint>
#include <QWidget>

#include <array>

class ElidedLabel;
class IconLabel;
class QAction;
class QHBoxLayout;

namespace Tessella {

class WinWindowControlButton;

// The caption of a frameless window: icon, elided title, extra widgets and the window
// buttons. It moves nothing itself; it asks through its two signals.
class WindowTitleBar : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *parent = nullptr);
    ~WindowTitleBar() override;

    void setControlEnabled(WindowControl control, bool enabled);
    QAction *controlAction(WindowControl control) const;
    QWidget *controlButton(WindowControl control) const;
    void insertWidget(QWidget *widget, int stretch = 0, Qt::Alignment alignment = Qt::Alignment());

    ElidedLabel *titleLabel() const { return m_titleLabel; }
    IconLabel *iconLabel() const { return m_iconLabel; }

    QSize minimumSizeHint() const override;
    void retranslate() override;

    // Opens the menu of the four controls at a global position; nothing when all are disabled.
    void showSystemMenu(const QPoint &globalPosition);

signals:
    void controlTriggered(Tessella::WindowControl control);
    void operationRequested(Tessella::WindowOperation operation);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildLayout();
    void updateMetrics();
    void updateControlIcons();
    bool onVisibleControlButton(const QPoint &position) const;

    ElidedLabel *m_titleLabel = nullptr;
    IconLabel *m_iconLabel = nullptr;
    QHBoxLayout *m_extraLayout = nullptr;
    QHBoxLayout *m_buttonLayout = nullptr;
    QHBoxLayout *m_mainLayout = nullptr;
    std::array<QAction *, kWindowControlCount> m_actions{};
    std::array<WinWindowControlButton *, kWindowControlCount> m_buttons{};
    QPoint m_pressPosition;
    bool m_dragPending = false;
};

} // namespace Tessella
