#pragma once

// A horizontal slider that jumps to the clicked position and has a dead zone above its
// minimum: the minimum means "off", the end of the dead zone 0 %, the rest 0 to 100 %.

#include <QSlider>

#include <climits>

class ScalingSlider : public QSlider
{
    Q_OBJECT
public:
    static constexpr int Off = INT_MAX;

    explicit ScalingSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    int deadZone = 0;

    // Off inside the lower half of the dead zone.
    int percentage() const;
    void setPercentage(int percent);
    // Shows the indeterminate state (no handle) until the next value change.
    void nudge();
    bool isNudged() const { return m_nudged; }
    int snapped(int value) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void sliderChange(SliderChange change) override;

private:
    void setValueAt(int x);

    bool m_nudged = false;
};
