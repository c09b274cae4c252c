#pragma once

#include <QObject>

class QWidget;

// Lets a widget standing permanently in a table take the mouse wheel only while it has the
// keyboard focus, so that scrolling the table does not change device settings.
class WheelEventBlocker : public QObject
{
    Q_OBJECT

public:
    // Watches `watched`; becomes a child of `parent`.
    WheelEventBlocker(QWidget *watched, QObject *parent);

    bool eventFilter(QObject *object, QEvent *event) override;

private:
    QWidget *m_watched;
};
