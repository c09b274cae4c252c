#pragma once

// The main window's status bar. Its height is fixed (a few lines of text), so that nothing in
// the window moves as notices come and go. What it is told to show, and beside it every notice
// whose cause lasts, is read whole in the room left of the permanent widgets: wrapped there,
// and scrolled within that height where it needs more, never one notice in place of another.

#include <QStatusBar>
#include <QStringList>

class NoticeLines;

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

    NoticeLines *m_lines;
    QStringList m_notices;
};
