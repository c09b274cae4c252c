#pragma once

// The main window's status bar. What it is told to show is drawn whole: wrapped over as many
// lines as the room left of the permanent widgets needs, the bar growing while the line is
// shown, instead of one line cut where the first permanent widget starts.

#include <QStatusBar>

class QTextLayout;

class NoticeStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit NoticeStatusBar(QWidget *parent = nullptr);

    // Where the shown line is drawn: the bar's height, left of its visible permanent widgets.
    QRect messageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lays the line out within `width`; returns the height it takes.
    int layOut(QTextLayout &layout, int width) const;
    // The bar's least height: enough for the whole line.
    void fitHeight();
};
