/*
 * Keeps a read-only text view at the height of a fixed number of lines. The setters store a limit
 * and call updateGeometry(), which makes the layout ask sizeHint() and minimumSizeHint() again;
 * both take their height from linesHeight(). The colours come from the palette through
 * followSurroundings(), run at construction and again on a palette change.
 */
#include "widgets/notice_lines.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextOption>

#include <algorithm>
#include <cmath>

NoticeLines::NoticeLines(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The fixed vertical policy holds the widget to the height of sizeHint(), whatever the length
    // of the text.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // linesHeight() counts lines only, so a document margin would take room from them.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    followSurroundings();
}

void NoticeLines::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followSurroundings();
}

void NoticeLines::followSurroundings()
{
    // Drawn on whatever it sits on, in the text colour of its surroundings, also as the theme
    // changes.
    const QColor text = palette().color(QPalette::WindowText);
    // Ends the recursion: setPalette() below raises another PaletteChange, and that second pass
    // finds both colours in place.
    if (palette().color(QPalette::Text) == text && palette().color(QPalette::Base) == Qt::transparent)
        return;
    QPalette shown = palette();
    shown.setBrush(QPalette::Base, Qt::transparent);
    shown.setColor(QPalette::Text, text);
    setPalette(shown);
}

void NoticeLines::setLines(const QStringList &lines)
{
    const QString text = lines.join(QLatin1Char('\n'));
    // An unchanged text leaves scroll position and layout alone.
    if (text == toPlainText())
        return;
    // Read first, because setPlainText() scrolls back to the top. A view at 5 whose new maximum is
    // 3 ends at 3.
    const int scrolled = verticalScrollBar()->value();
    setPlainText(text);
    verticalScrollBar()->setValue(std::min(scrolled, verticalScrollBar()->maximum()));
    updateGeometry();
}

void NoticeLines::setPreferredWidth(int widest)
{
    m_preferredWidth = widest;
    updateGeometry();
}

void NoticeLines::setLeastChars(int chars)
{
    m_leastChars = chars;
    updateGeometry();
}

void NoticeLines::setPreferredWidthKept(bool kept)
{
    m_preferredWidthKept = kept;
    updateGeometry();
}

void NoticeLines::setShownLines(int lines)
{
    m_shownLines = std::max(lines, 1);
    updateGeometry();
}

int NoticeLines::linesHeight(const QFont &font, int lines)
{
    // The view scrolls where the lines' height passes its own less one pixel: two pixels more
    // than the lines, whose height rounds up from a fraction.
    return int(std::ceil(lines * QFontMetricsF(font).lineSpacing())) + 2;
}

QSize NoticeLines::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString &line : toPlainText().split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    // With room for the scroll bar, which a longer text brings.
    width += verticalScrollBar()->sizeHint().width() + 2 * frameWidth() + 2;
    // Zero, the default, means no cap.
    if (m_preferredWidth > 0)
        width = std::min(width, m_preferredWidth);
    return QSize(width, linesHeight(font(), m_shownLines) + 2 * frameWidth());
}

QSize NoticeLines::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // At 8 characters averaging 7 pixels the least width is 56.
    const int least = m_preferredWidthKept ? sizeHint().width() : metrics.averageCharWidth() * m_leastChars;
    return QSize(least, linesHeight(font(), m_shownLines) + 2 * frameWidth());
}
