#include "input/delta_spin_box.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include <limits>

namespace {

// Measures a size hint as if a number were shown, so the box keeps its width in delta mode.
class Measuring
{
public:
    explicit Measuring(bool &flag) : m_flag(flag) { m_flag = true; }
    ~Measuring() { m_flag = false; }

private:
    bool &m_flag;
};

} // namespace

DeltaSpinBox::DeltaSpinBox(QWidget *parent)
    : ClampingSpinBox(parent)
{
    setKeyboardTracking(false);
}

void DeltaSpinBox::setMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    const QSignalBlocker blocker(this);
    if (m_mode == Delta) {
        m_savedSuffix = suffix();
        setSuffix(QString());
        setValue(std::numeric_limits<int>::max());
        lineEdit()->clear();
    } else {
        setSuffix(m_savedSuffix);
        m_savedSuffix.clear();
        lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
    }
}

void DeltaSpinBox::stepBy(int steps)
{
    if (m_mode == Delta) {
        emit valueStepped(steps);
        return;
    }
    QSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled DeltaSpinBox::stepEnabled() const
{
    if (m_mode == Delta)
        return StepUpEnabled | StepDownEnabled;
    return QSpinBox::stepEnabled();
}

QString DeltaSpinBox::textFromValue(int value) const
{
    if (m_mode == Delta && !m_measuring)
        return QString();
    return QSpinBox::textFromValue(value);
}

QSize DeltaSpinBox::sizeHint() const
{
    const Measuring measuring(m_measuring);
    return QSpinBox::sizeHint();
}

DeltaDoubleSpinBox::DeltaDoubleSpinBox(QWidget *parent)
    : ClampingDoubleSpinBox(parent)
{
    setKeyboardTracking(false);
}

void DeltaDoubleSpinBox::setMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    const QSignalBlocker blocker(this);
    if (m_mode == Delta) {
        m_savedSuffix = suffix();
        setSuffix(QString());
        lineEdit()->clear();
    } else {
        setSuffix(m_savedSuffix);
        m_savedSuffix.clear();
        lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
    }
}

void DeltaDoubleSpinBox::stepBy(int steps)
{
    if (m_mode == Delta) {
        emit valueStepped(double(steps));
        return;
    }
    QDoubleSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled DeltaDoubleSpinBox::stepEnabled() const
{
    if (m_mode == Delta)
        return StepUpEnabled | StepDownEnabled;
    return QDoubleSpinBox::stepEnabled();
}

QString DeltaDoubleSpinBox::textFromValue(double value) const
{
    if (m_mode == Delta && !m_measuring)
        return QString();
    return QDoubleSpinBox::textFromValue(value);
}

QSize DeltaDoubleSpinBox::sizeHint() const
{
    const Measuring measuring(m_measuring);
    return QDoubleSpinBox::sizeHint();
}

QSize DeltaDoubleSpinBox::minimumSizeHint() const
{
    const Measuring measuring(m_measuring);
    return QDoubleSpinBox::minimumSizeHint();
}
