#pragma once

#include "input/clamping_spin_box.h"

// Spin boxes with a second mode for editing several objects at once: in delta mode the field
// shows no number, stepping reports a number of steps and a typed number is reported as an
// offset when it is confirmed (Return or leaving the box), instead of changing the value. The
// offset is not held to the box's range, which belongs to the absolute values: the caller
// keeps each object where it may be.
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
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

signals:
    void valueStepped(int steps);
    // Every confirmed entry in delta mode, also one equal to the last.
    void offsetEntered(int offset);

protected:
    QString textFromValue(int value) const override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void confirmOffset();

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
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

signals:
    void valueStepped(double steps);
    // Every confirmed entry in delta mode, also one equal to the last.
    void offsetEntered(double offset);

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void confirmOffset();

    int m_mode = Absolute;
    QString m_savedSuffix;
    mutable bool m_measuring = false;
};
