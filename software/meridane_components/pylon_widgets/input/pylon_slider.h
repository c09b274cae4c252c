#pragma once

#include <QSlider>

// A horizontal slider that can also show no handle, for several edited objects that hold
// different values. The state ends with the next change of the value.
class PylonSlider : public QSlider
{
    Q_OBJECT
public:
    explicit PylonSlider(QWidget *parent = nullptr);

    void nudge();
    bool isNudged() const { return m_nudged; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void sliderChange(SliderChange change) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_nudged = false;
};
