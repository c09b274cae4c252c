#pragma once

// The main window's status bar. Its height is fixed (a few lines of text), so that nothing in
// the window moves as notices come and go. What it is told to show, and beside it every notice
// whose cause lasts, is read whole in the room left of the permanent widgets, each notice in a
// row of its own whose first line is in sight at once: wrapped there, and scrolled within its
// row where it needs more, never one notice in place of another. Past as many notices as the
// bar has lines, the last row holds the rest. That room is never less than a few words wide,
// the show's information giving way before it, and where two or more lines are shown their
// count is said beside them, so that one found only by scrolling is not missed.

#include <QStatusBar>
#include <QStringList>
#include <QVector>

class NoticeLines;
class QLabel;
class QVBoxLayout;

class NoticeStatusBar : public QStatusBar
{
    Q_OBJECT
public:
    // Lines of text the bar's height holds.
    static constexpr int kBarLines = 3;

    explicit NoticeStatusBar(QWidget *parent = nullptr);

    // The notices whose cause lasts, newest first: shown beside the line shown now, whatever
    // replaces that line.
    void setNotices(const QStringList &lines);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    NoticeLines *addRow();
    void showLines();
    void fixHeight();
    void fixCountWidth();
    // Holds the parts beside the lines that can shrink to their least where the bar has not
    // room for every part's wanted width.
    void giveWay();

    QWidget *m_area; // the count and the rows
    QVBoxLayout *m_rows;
    QVector<NoticeLines *> m_lines; // one row per notice, the first always there
    QLabel *m_count;
    QStringList m_notices;
    bool m_givingWay = false;
};
