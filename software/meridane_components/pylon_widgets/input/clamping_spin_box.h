#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

// Spin boxes that keep a number typed past their range as typed and make it the nearest value in
// range when the edit ends. The stock boxes drop the keystroke that leaves the range, so 999
// typed into a box that ends at 100 would become 99: other digits than the ones typed. Every
// numeric input of the programs is one of these, or derives from one.
class ClampingSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

class ClampingDoubleSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};
