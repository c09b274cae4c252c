/*
 * Couples a slider with a spin box so that both show the same quantity, mapped linearly between
 * their ranges. A change in either one is written to the other with that widget's signals blocked,
 * so it does not bounce back, and is then reported once through valueChanged in slider units. The
 * range setters and clear work silently, while setValue reports a real change through the slider's
 * own signal.
 */
#include "input/slider_spin_box_helper.h"

#include "input/pylon_slider.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QSpinBox>

AbstractSliderSpinBoxHelper::AbstractSliderSpinBoxHelper(QAbstractSlider *slider, QAbstractSpinBox *spinBox,
                                                         QObject *parent)
    : QObject(parent)
    , m_slider(slider)
    , m_spinBox(spinBox)
{
}

void AbstractSliderSpinBoxHelper::clear()
{
    {
        const QSignalBlocker blocker(m_spinBox);
        clearSpinBox();
    }
    // Holds to the end of the method, so moving to the minimum and the nudge both stay unreported.
    // The nudge comes last because setting the value would bring the handle back.
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(m_sliderMin);
    if (auto *slider = qobject_cast<PylonSlider *>(m_slider))
        slider->nudge();
}

void AbstractSliderSpinBoxHelper::setEnabled(bool enabled)
{
    m_slider->setEnabled(enabled);
    m_spinBox->setEnabled(enabled);
}

// Integer pair.

SliderSpinBoxHelper::SliderSpinBoxHelper(QAbstractSlider *slider, QSpinBox *spinBox, QObject *parent)
    : AbstractSliderSpinBoxHelper(slider, spinBox, parent)
{
    connect(slider, &QAbstractSlider::valueChanged, this, &SliderSpinBoxHelper::sliderChanged);
    connect(spinBox, qOverload<int>(&QSpinBox::valueChanged), this, &SliderSpinBoxHelper::spinChanged);
}

QSpinBox *SliderSpinBoxHelper::spin() const
{
    // The constructor accepts only a QSpinBox, which makes the cast valid.
    return static_cast<QSpinBox *>(m_spinBox);
}

int SliderSpinBoxHelper::sliderToSpin(int v) const
{
    const int sliderSpan = m_sliderMax - m_sliderMin;
    if (sliderSpan <= 0)
        return m_spinMin;
    // Adding half the slider span rounds to the nearest: with a spin span of 10 and a slider span
    // of 100, an offset of 25 gives (250 + 50) / 100 = 3. The product is taken in long long, as it
    // can exceed an int. After setRange both ranges are equal and the value maps to itself.
    return m_spinMin + int(((long long)(m_spinMax - m_spinMin) * (v - m_sliderMin) + sliderSpan / 2) / sliderSpan);
}

int SliderSpinBoxHelper::spinToSlider(int p) const
{
    const int spinSpan = m_spinMax - m_spinMin;
    if (spinSpan <= 0)
        return m_sliderMin;
    const int sliderSpan = m_sliderMax - m_sliderMin;
    return m_sliderMin + int(((long long)(p - m_spinMin) * sliderSpan + spinSpan / 2) / spinSpan);
}

void SliderSpinBoxHelper::sliderChanged(int value)
{
    {
        // Unblocked, the box would call spinChanged and the one move would be reported twice.
        const QSignalBlocker blocker(m_spinBox);
        spin()->setValue(sliderToSpin(value));
    }
    emit valueChanged(value);
}

void SliderSpinBoxHelper::spinChanged(int value)
{
    const int absolute = spinToSlider(value);
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(absolute);
    }
    emit valueChanged(absolute);
}

void SliderSpinBoxHelper::setRange(const std::pair<int, int> &range)
{
    const bool sliderDiffers = range.first != m_sliderMin || range.second != m_sliderMax;
    if (sliderDiffers) {
        m_sliderMin = range.first;
        m_sliderMax = range.second;
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(range.first, range.second);
    }
    if (sliderDiffers || range.first != m_spinMin || range.second != m_spinMax) {
        m_spinMin = range.first;
        m_spinMax = range.second;
        // Read after the slider took its new range, which may have clamped it: 80 in a new range
        // of 0 to 50 gives 50 for both widgets.
        const int mapped = sliderToSpin(m_slider->value());
        const QSignalBlocker blocker(m_spinBox);
        spin()->setRange(m_spinMin, m_spinMax);
        spin()->setValue(mapped);
    }
}

void SliderSpinBoxHelper::setValue(int absoluteValue)
{
    m_slider->setValue(absoluteValue);
    // A changed slider has already updated the box through sliderChanged. This write serves the
    // unchanged slider, which emits nothing, for example when the box was emptied by clear().
    const QSignalBlocker blocker(m_spinBox);
    spin()->setValue(sliderToSpin(m_slider->value()));
}

void SliderSpinBoxHelper::clearSpinBox()
{
    // The value goes first, since setting it writes the number back into the field.
    spin()->setValue(m_spinMin);
    spin()->clear();
}

// Floating-point pair.

SliderDoubleSpinBoxHelper::SliderDoubleSpinBoxHelper(QAbstractSlider *slider, QDoubleSpinBox *spinBox, QObject *parent)
    : AbstractSliderSpinBoxHelper(slider, spinBox, parent)
{
    connect(slider, &QAbstractSlider::valueChanged, this, &SliderDoubleSpinBoxHelper::sliderChanged);
    connect(spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &SliderDoubleSpinBoxHelper::spinChanged);
}

QDoubleSpinBox *SliderDoubleSpinBoxHelper::spin() const
{
    return static_cast<QDoubleSpinBox *>(m_spinBox);
}

double SliderDoubleSpinBoxHelper::sliderToSpin(int v) const
{
    const int sliderSpan = m_sliderMax - m_sliderMin;
    if (sliderSpan <= 0)
        return m_spinMin;
    return (m_spinMax - m_spinMin) * (v - m_sliderMin) / sliderSpan + m_spinMin;
}

int SliderDoubleSpinBoxHelper::spinToSlider(double x) const
{
    const double spinSpan = m_spinMax - m_spinMin;
    if (spinSpan <= 0.0)
        return m_sliderMin;
    const int sliderSpan = m_sliderMax - m_sliderMin;
    // Half a span is added before the cut to int, which rounds to the nearest position: for 0 to 1
    // on a slider of 0 to 100, 0.256 gives 26.1 and thus 26.
    return m_sliderMin + int(((x - m_spinMin) * sliderSpan + spinSpan * 0.5) / spinSpan);
}

void SliderDoubleSpinBoxHelper::sliderChanged(int value)
{
    // spinChanged maps the number back to a position; its rounding returns the one the slider
    // already has.
    spinChanged(sliderToSpin(value));
}

void SliderDoubleSpinBoxHelper::spinChanged(double x)
{
    const int absolute = spinToSlider(x);
    {
        const QSignalBlocker blocker(m_spinBox);
        // Needed when the call comes from the slider; when it comes from the box, the box already
        // holds x.
        spin()->setValue(x);
    }
    {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(absolute);
    }
    // Different numbers can report the same position: on a slider of 0 to 100 for 0 to 1, both
    // 0.251 and 0.254 give 25.
    emit valueChanged(absolute);
}

void SliderDoubleSpinBoxHelper::setRanges(const std::pair<int, int> &sliderRange,
                                          const std::pair<double, double> &spinRange)
{
    const bool sliderDiffers = sliderRange.first != m_sliderMin || sliderRange.second != m_sliderMax;
    if (sliderDiffers) {
        m_sliderMin = sliderRange.first;
        m_sliderMax = sliderRange.second;
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(sliderRange.first, sliderRange.second);
    }
    if (sliderDiffers || spinRange.first != m_spinMin || spinRange.second != m_spinMax) {
        m_spinMin = spinRange.first;
        m_spinMax = spinRange.second;
        // Uses the new ranges stored just above and the slider's value after any clamping, so the
        // order matters.
        const double f = sliderToSpin(m_slider->value());
        const QSignalBlocker blocker(m_spinBox);
        spin()->setRange(m_spinMin, m_spinMax);
        spin()->setValue(double(static_cast<long long>(f)));
    }
}

void SliderDoubleSpinBoxHelper::setValue(int absoluteValue)
{
    m_slider->setValue(absoluteValue);
    // With the slider already in place, this write would replace a finer number by the slider's:
    // 0.254 at position 25 of 100 would become 0.25. A box with the focus is spared that.
    if (!m_spinBox->hasFocus()) {
        const QSignalBlocker blocker(m_spinBox);
        spin()->setValue(sliderToSpin(m_slider->value()));
    }
}

void SliderDoubleSpinBoxHelper::clearSpinBox()
{
    // As in the integer pair, the text can only be emptied after the value is set.
    spin()->setValue(m_spinMin);
    spin()->clear();
}
