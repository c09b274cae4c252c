#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

// A scroll area that scrolls in one direction only: its one child always has the viewport's
// size across that direction and its own preferred size along it.
class SemiScrollArea : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit SemiScrollArea(Qt::Orientation orientation, QWidget *parent = nullptr);

    QWidget *widget() const { return m_widget; }
    // The previous child is deleted at once.
    void setWidget(QWidget *widget);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // Scrolls so that `child`, a widget inside the scrolled one, is seen whole where it fits.
    void ensureWidgetVisible(QWidget *child);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool vertical() const { return m_orientation == Qt::Vertical; }
    QScrollBar *scrollBar() const;
    void fitWidget();
    void updateScrollBar();
    void positionWidget();
    void followFocus(QWidget *now);

    QPointer<QWidget> m_widget;
    Qt::Orientation m_orientation;
    bool m_overhang = false;
};
