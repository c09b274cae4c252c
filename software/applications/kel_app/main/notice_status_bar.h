#pragma once

// The main window's status bar. Its height is fixed (a few lines of text), so that nothing in
// the window moves as notices come and go. What it is told to show, and beside it every notice
// whose cause lasts, is read whole in the room left of the permanent widgets: wrapped there,
// and scrolled within that height where it needs more, never one notice in place of another.
// That room is never less than a few words wide, and where two or more lines are shown their
// count is said beside them, so that one found only by scrolling is not missed.

#include <QStatusBar>
#include <QStringList>

class NoticeLines;
class QLabel;

class NoticeStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit NoticeStatusBar(QWidget *parent = nullptr);

    // The notices whose cause lasts, newest first: shown beside the line shown now, whatever
    // replaces that line.
    void setNotices(const QStringList &lines);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showLines();
    void fixHeight();
    void fixCountWidth();

    QWidget *m_area; // the count and the lines
    NoticeLines *m_lines;
    QLabel *m_count;
    QStringList m_notices;
};
