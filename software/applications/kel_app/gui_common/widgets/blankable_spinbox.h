#pragma once

// Spin boxes that finish an edit by themselves after a pause (ExtendedSpinBox,
// ExtendedDoubleSpinBox), take a number typed past their range as the nearest value in range
// (as every clamping box does) and can show no number at all while the selected objects differ
// (BlankableSpinBox, BlankableDoubleSpinBox).

#include "input/clamping_spin_box.h"

class QTimer;

class ExtendedSpinBox : public ClampingSpinBox
{
    Q_OBJECT
public:
    explicit ExtendedSpinBox(QWidget *parent = nullptr);
    // 0 switches the delay off.
    void setCommitDelay(int ms);
    int commitDelay() const { return m_delay; }
    // An edit waiting for the delay finishes now; false when none waits.
    bool commitHeldEdit();

signals:
    // A key is about to start an edit the delay will hold: sent before the key changes the text.
    void heldEditStarting();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_delay = 0;
    QTimer *m_timer;
};

class ExtendedDoubleSpinBox : public ClampingDoubleSpinBox
{
    Q_OBJECT
public:
    explicit ExtendedDoubleSpinBox(QWidget *parent = nullptr);
    void setCommitDelay(int ms);
    int commitDelay() const { return m_delay; }
    // An edit waiting for the delay finishes now; false when none waits.
    bool commitHeldEdit();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_delay = 0;
    QTimer *m_timer;
};

class BlankableSpinBox : public ExtendedSpinBox
{
    Q_OBJECT
public:
    explicit BlankableSpinBox(QWidget *parent = nullptr);
    void setBlank(bool blank);
    bool isBlank() const { return m_blank; }
    void setValue(int value);

signals:
    void lostFocus();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_blank = false;
    int m_savedMinimum = 0;
    QString m_savedSpecialText;
};

class BlankableDoubleSpinBox : public ExtendedDoubleSpinBox
{
    Q_OBJECT
public:
    explicit BlankableDoubleSpinBox(QWidget *parent = nullptr);
    void setBlank(bool blank);
    bool isBlank() const { return m_blank; }
    void setValue(double value);
    void setMinimum(double minimum);

    // While blank the range reaches below the minimum only to show the blank: a number typed
    // there is past the range and becomes the minimum when the edit ends.
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

signals:
    void lostFocus();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool belowRealMinimum(const QString &input) const;

    bool m_blank = false;
    double m_savedMinimum = 0;
    QString m_savedSpecialText;
};
