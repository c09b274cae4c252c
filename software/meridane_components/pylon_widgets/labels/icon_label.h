/*
 * Declares a frame whose size hint and painting both follow from one icon and an optional size,
 * with protected virtuals as the points where subclasses step in.
 */
#pragma once

#include <QFrame>
#include <QIcon>

// A label that shows only an icon, at a chosen size or the style's small icon size.
class IconLabel : public QFrame
{
    Q_OBJECT
public:
    explicit IconLabel(QWidget *parent = nullptr);
    explicit IconLabel(const QIcon &icon, QWidget *parent = nullptr);

    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon);
    QSize iconSize() const { return m_iconSize; }
    void setIconSize(const QSize &size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    virtual void drawIcon(QPainter *painter, const QRect &rect);
    virtual QPixmap iconPixmap(const QIcon &icon, const QSize &size, QIcon::Mode mode, QIcon::State state) const;
    virtual QSize defaultIconSize() const;
    virtual QIcon::Mode iconMode() const;

    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
    // Invalid until set, which selects defaultIconSize(); setting an invalid size goes back to
    // that.
    QSize m_iconSize;
    QIcon::State m_state = QIcon::Off;
};
