/*
 * Works out the smallest sensible size of a widget, reserves the place of hidden ones and empties
 * layouts recursively.
 */
#include "layout/layout_helpers.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace Pylon {

QSize smartMinimumSize(const QWidget *widget)
{
    const QSizePolicy policy = widget->sizePolicy();
    const QSize maximum = widget->maximumSize();
    const QSize hint = widget->sizeHint();
    const QSize minimumHint = widget->minimumSizeHint();
    QSize size = widget->minimumSize();

    // An explicit minimum wins, and each axis is decided alone. With a hint of 80 and a minimum
    // hint of 50, a policy that can shrink gives 50, one that cannot gives 80.
    if (size.width() <= 0 && policy.horizontalPolicy() != QSizePolicy::Ignored) {
        size.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag
                          ? minimumHint.width()
                          : std::max(hint.width(), minimumHint.width()));
    }
    if (size.height() <= 0 && policy.verticalPolicy() != QSizePolicy::Ignored) {
        size.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag
                           ? minimumHint.height()
                           : std::max(hint.height(), minimumHint.height()));
    }
    // The maximum caps the result, then invalid hints of -1 are raised to 0.
    return size.boundedTo(maximum).expandedTo(QSize(0, 0));
}

void retainSizeWhenHidden(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

void clearLayout(QLayout *layout)
{
    // takeAt() hands over ownership and moves the remaining items up, so index 0 serves until it
    // returns null.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *nested = item->layout()) {
            clearLayout(nested);
            delete nested; // the item is the layout itself
            continue;
        }
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deferred, so a widget whose own signal led here can finish its handler.
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace Pylon
