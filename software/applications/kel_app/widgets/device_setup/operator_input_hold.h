#pragma once
// Holds the operator's input off every window of the program while one lives: keys, clicks,
// the wheel, touch, drops and a window's close button are dropped, not queued for later, so
// that nothing the operator does lands in the middle of a wait on devices and runs on a show
// changed meanwhile. Everything else (timers, sockets, painting, focus changes) goes on.
// GUI thread only.

#include <QObject>
#include <QSet>

class OperatorInputHold : public QObject
{
public:
    OperatorInputHold();
    ~OperatorInputHold() override;
    OperatorInputHold(const OperatorInputHold &) = delete;
    OperatorInputHold &operator=(const OperatorInputHold &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::MouseButtons m_droppedButtons;
    QSet<int> m_droppedKeys;
};
