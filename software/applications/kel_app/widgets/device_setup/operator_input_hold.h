#pragma once
// Holds the operator's input off every window of the program while one lives: keys, clicks,
// the wheel, touch, drops and a window's close button are dropped, not queued for later, so
// that nothing the operator does lands in the middle of a wait on devices and runs on a show
// changed meanwhile. Everything else (timers, sockets, painting, focus changes) goes on. A
// window's close is the window system's request, not input: it is said (closeAsked) for the
// holder to answer, never delivered inside the wait. A box open over the program (the active
// modal window) still takes its keys, clicks and close, so that it can be answered. GUI thread
// only.

#include <QObject>
#include <QSet>

class OperatorInputHold : public QObject
{
    Q_OBJECT

public:
    OperatorInputHold();
    ~OperatorInputHold() override;
    OperatorInputHold(const OperatorInputHold &) = delete;
    OperatorInputHold &operator=(const OperatorInputHold &) = delete;

signals:
    // The window system asked to close `window` (a QWindow) while the hold lived.
    void closeAsked(QObject *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::MouseButtons m_droppedButtons;
    QSet<int> m_droppedKeys;
};
