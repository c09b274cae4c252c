#pragma once

// The small busy indicator ("Please wait" and an indeterminate bar) on a light grey tab with
// two rounded corners.

#include <QWidget>

class QLabel;
class QProgressBar;

class PopupProgressWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PopupProgressWidget(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    // 1 rounds the top corners, anything else the bottom ones.
    void setRoundedSide(int side);
    int roundedSide() const { return m_side; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void fixWidth();

    QLabel *m_label;
    QProgressBar *m_bar;
    int m_side = 0;
};
