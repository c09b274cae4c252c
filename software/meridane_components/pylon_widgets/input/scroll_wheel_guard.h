#pragma once

#include <QObject>

class QApplication;

// Watches every widget of the application: a spin box, slider or combo box standing in a
// scrolling panel (the viewport of any scroll area, a table's among them) changes on the mouse
// wheel only while it has the keyboard focus; otherwise the wheel scrolls the panel, as it does
// over the panel's labels. Such widgets also stop taking the focus from the wheel, so that
// scrolling past one never arms it.
class ScrollWheelGuard : public QObject
{
    Q_OBJECT

public:
    // Installs a guard on `application`, which owns it.
    static void install(QApplication *application);

    explicit ScrollWheelGuard(QObject *parent = nullptr);
    bool eventFilter(QObject *watched, QEvent *event) override;
};
