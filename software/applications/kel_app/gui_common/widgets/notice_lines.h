#pragma once

// Lines of text that are read whole within a height that does not change (a few lines of its
// font): each wraps to the width it is given (a long path breaks where it must), and what does
// not fit the height scrolls, by wheel or scroll bar, never cut off or elided. Read only, and it
// takes no focus, so that the window's keys stay where they are.

#include <QPlainTextEdit>
#include <QStringList>

class NoticeLines : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Lines of text its height holds, unless it is told otherwise.
    static constexpr int kShownLines = 2;

    explicit NoticeLines(QWidget *parent = nullptr);

    // The height of the shown lines in a font: whole lines of the text's own layout, whose line
    // height may be a fraction of a pixel over the font's spacing.
    static int linesHeight(const QFont &font, int lines = kShownLines);
    // The lines of text its height holds (at least one).
    void setShownLines(int lines);
    int shownLines() const { return m_shownLines; }

    // Each line a paragraph of its own. The place scrolled to stays while the text allows it,
    // so that a line read further down does not jump away as another one changes.
    void setLines(const QStringList &lines);
    // The width the lines want unwrapped, capped at `widest`; a layout may give more or less.
    void setPreferredWidth(int widest);
    // The least width a layout may give, in average characters of the font: a box narrower than
    // a few words cannot be read, however far it scrolls.
    void setLeastChars(int chars);
    // With `kept`, the preferred width is also the least one: lines that must be read in one
    // look (a name at their end) are never wrapped further.
    void setPreferredWidthKept(bool kept);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void followSurroundings();

    int m_shownLines = kShownLines;
    int m_preferredWidth = 0;
    int m_leastChars = 8;
    bool m_preferredWidthKept = false;
};
