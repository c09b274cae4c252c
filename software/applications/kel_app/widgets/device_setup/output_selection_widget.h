#pragma once
// One "OP n" check box per output of the device network, so that an operation can be
// limited to some outputs.

#include <QCheckBox>
#include <QVector>
#include <QWidget>

#include <cstdint>

class OutputSelectionCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;
    uint32_t outputId = 0xFFFFFFFF;
};

class OutputSelectionWidget : public QWidget
{
    Q_OBJECT

public:
    // Orientation 1 lays the boxes out in a row, anything else in a column.
    explicit OutputSelectionWidget(int orientation, QWidget* parent = nullptr);

    // Positions of the ticked boxes, ascending.
    QVector<uint64_t> selectedOutputs() const;
    // Adapter indexes of the ticked boxes, in box order.
    QVector<uint64_t> selectedOutputIds() const;
    void setOutputEnabled(int position, bool enabled);
    void setOutputToolTip(int position, const QString& text);
    const QVector<OutputSelectionCheckBox*>& boxes() const { return m_boxes; }

signals:
    void outputSelectionChanged();

private:
    QVector<OutputSelectionCheckBox*> m_boxes;
};

// The adapters that carry the stored device output MAC, ascending; none when it is 0.
QVector<int> outputInterfaceIndexes();
