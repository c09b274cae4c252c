#pragma once

#include "input/clamping_spin_box.h"

// Spin boxes with a second mode for editing several objects at once: in delta mode the field
// shows no number and stepping reports a number of steps instead of changing the value.
class DeltaSpinBox : public ClampingSpinBox
{
    Q_OBJECT
public:
    enum Mode { Absolute = 0, Delta = 1 };

    explicit DeltaSpinBox(QWidget *parent = nullptr);

    void setMode(int mode);
    int mode() const { return m_mode; }

    void stepBy(int steps) override;
    QSize sizeHint() const override;

signals:
    void valueStepped(int steps);

protected:
    QString textFromValue(int value) const override;
    StepEnabled stepEnabled() const override;

private:
    int m_mode = Absolute;
    QString m_savedSuffix;
    mutable bool m_measuring = false;
};

class DeltaDoubleSpinBox : public ClampingDoubleSpinBox
{
    Q_OBJECT
public:
    enum Mode { Absolute = 0, Delta = 1 };

    explicit DeltaDoubleSpinBox(QWidget *parent = nullptr);

    void setMode(int mode);
    int mode() const { return m_mode; }

    void stepBy(int steps) override;
    QString textFromValue(double value) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueStepped(double steps);

protected:
    StepEnabled stepEnabled() const override;

private:
    int m_mode = Absolute;
    QString m_savedSuffix;
    mutable bool m_measuring = false;
};
