#pragma once

#include "flow/proxy_widget.h"

#include <QFrame>

// A thin horizontal or vertical separator line in the style's frame colour.
class StyledLine : public ProxyWidget<QFrame>
{
    Q_OBJECT
public:
    explicit StyledLine(Qt::Orientation orientation, QWidget *parent = nullptr);
    void setLineWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
