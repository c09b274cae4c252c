#pragma once

#include <QWidget>

// One line "caption value unit" (value with two decimals), horizontal or reading upwards.
class DimensionLabel : public QWidget
{
    Q_OBJECT

public:
    explicit DimensionLabel(QWidget *parent = nullptr);

    void setOrientation(Qt::Orientation orientation);
    void setText(const QString &caption);
    void setUnit(const QString &unit);
    void setValue(double value);

    Qt::Orientation orientation() const { return m_orientation; }
    double value() const { return m_value; }
    // What the label shows.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    QString m_unit;
    double m_value = 0.0;
    Qt::Orientation m_orientation = Qt::Horizontal;
};
