#pragma once

#include <QObject>

#include <utility>

class QAbstractSlider;
class QAbstractSpinBox;
class QDoubleSpinBox;
class QSpinBox;

// Keeps a slider and a spin box in step, mapping linearly between the slider's integer range
// and the spin box's range, and reports the slider-side value. The widgets are not owned.
class AbstractSliderSpinBoxHelper : public QObject
{
    Q_OBJECT
public:
    virtual void setValue(int absoluteValue) = 0;
    // Shows no common value: an empty spin box and a slider without handle.
    virtual void clear();
    virtual void setEnabled(bool enabled);

signals:
    void valueChanged(int absoluteValue);

protected:
    AbstractSliderSpinBoxHelper(QAbstractSlider *slider, QAbstractSpinBox *spinBox, QObject *parent);
    virtual void clearSpinBox() = 0;

    QAbstractSlider *m_slider;
    QAbstractSpinBox *m_spinBox;
    int m_sliderMin = 0;
    int m_sliderMax = 0;
};

class SliderSpinBoxHelper : public AbstractSliderSpinBoxHelper
{
    Q_OBJECT
public:
    SliderSpinBoxHelper(QAbstractSlider *slider, QSpinBox *spinBox, QObject *parent = nullptr);

    void setRange(const std::pair<int, int> &range);
    void setValue(int absoluteValue) override;

    int sliderToSpin(int sliderValue) const;
    int spinToSlider(int spinValue) const;

protected:
    void clearSpinBox() override;

private:
    void sliderChanged(int value);
    void spinChanged(int value);

    QSpinBox *spin() const;
    int m_spinMin = 0;
    int m_spinMax = 0;
};

class SliderDoubleSpinBoxHelper : public AbstractSliderSpinBoxHelper
{
    Q_OBJECT
public:
    SliderDoubleSpinBoxHelper(QAbstractSlider *slider, QDoubleSpinBox *spinBox, QObject *parent = nullptr);

    void setRanges(const std::pair<int, int> &sliderRange, const std::pair<double, double> &spinRange);
    void setValue(int absoluteValue) override;

    double sliderToSpin(int sliderValue) const;
    int spinToSlider(double spinValue) const;

protected:
    void clearSpinBox() override;

private:
    void sliderChanged(int value);
    void spinChanged(double value);

    QDoubleSpinBox *spin() const;
    double m_spinMin = 0.0;
    double m_spinMax = 0.0;
};
