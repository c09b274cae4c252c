#include "platform/frameless_platform.h"

#include <QCoreApplication>
#include <QWidget>

namespace Tessella {

bool makeFrameless(QWidget *widget)
{
    if (!widget)
        return false;
    // windowFlags() already holds the hints Qt completed for the window type; the frameless
    // hint alone would make Qt drop them.
    const bool wasVisible = widget->isVisible();
    widget->setWindowFlags(widget->windowFlags() | Qt::Window | Qt::FramelessWindowHint);
    widget->setAttribute(Qt::WA_DontCreateNativeAncestors);
    widget->setAttribute(Qt::WA_NativeWindow);
    if (wasVisible)
        widget->show();
    return widget->windowHandle() != nullptr;
}

void restoreFrame(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setWindowFlags(widget->windowFlags() & ~Qt::FramelessWindowHint);
}

void setDontCreateNativeSiblings()
{
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}

} // namespace Tessella
