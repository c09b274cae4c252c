#pragma once

#include <QStackedWidget>

// A stacked widget whose size hints follow the page shown rather than the largest page;
// the chosen dimensions can keep the largest page's size.
class ShrinkWrappedStackedWidget : public QStackedWidget
{
    Q_OBJECT
public:
    enum ShrinkFlag { FullWidth = 0x1, FullHeight = 0x2 };

    explicit ShrinkWrappedStackedWidget(QWidget *parent = nullptr);

    int shrinkFlags() const { return m_flags; }
    void setShrinkFlags(int flags);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;

private:
    QSize withFullDimensions(QSize size, const QSize &full) const;

    int m_flags = 0;
};
