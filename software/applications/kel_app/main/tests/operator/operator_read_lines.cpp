#include "operator_read_lines.h"

#include "kel_app/main/main_window.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QFontMetricsF>

#include <algorithm>
#include <vector>

namespace Operator {

QPlainTextEdit *statusLinesView(MainWindow *window)
{
    return window->statusBar()->findChild<QPlainTextEdit *>(QStringLiteral("statusLines"));
}

QList<QPlainTextEdit *> statusLineViews(MainWindow *window)
{
    QList<QPlainTextEdit *> views;
    for (QPlainTextEdit *view : window->statusBar()->findChildren<QPlainTextEdit *>(QStringLiteral("statusLines")))
        if (view->isVisible())
            views.append(view);
    std::sort(views.begin(), views.end(), [window](QPlainTextEdit *a, QPlainTextEdit *b) {
        return a->mapTo(window, QPoint(0, 0)).y() < b->mapTo(window, QPoint(0, 0)).y();
    });
    return views;
}

QStringList shownLines(const QPlainTextEdit *view)
{
    return view ? view->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

QStringList shownLines(MainWindow *window)
{
    QStringList lines;
    for (const QPlainTextEdit *view : statusLineViews(window))
        lines += shownLines(view);
    return lines;
}

::testing::AssertionResult readableWhole(QPlainTextEdit *view)
{
    if (!view)
        return ::testing::AssertionFailure() << "there is no view of the lines";
    QWidget *window = view->window();
    const QRect onWindow(view->mapTo(window, QPoint(0, 0)), view->size());
    if (!view->isVisible() || view->viewport()->width() <= 0 || view->viewport()->height() <= 0
        || !window->rect().contains(onWindow))
        return ::testing::AssertionFailure() << "the lines are out of sight (" << onWindow.width() << "x"
                                             << onWindow.height() << " at " << onWindow.x() << "," << onWindow.y() << ")";
    QScrollBar *bar = view->verticalScrollBar();
    if (bar->maximum() > bar->minimum() && !bar->isVisible())
        return ::testing::AssertionFailure() << "the lines need scrolling, with no scroll bar";
    const QTextDocument *document = view->document();
    const int length = document->characterCount() - 1; // the last is the closing paragraph mark
    std::vector<bool> seen(size_t(std::max(length, 0)), false);
    const QRect shown = view->viewport()->rect();
    // A font whose lines stand closer than their height (a negative leading) has each line's
    // box reach that far into the line above: scrolled to the top of the view, that much of it
    // lies above the view's edge, where the line above would have drawn.
    const QFontMetrics metrics(view->font());
    const int overlap = std::max(0, metrics.height() - metrics.lineSpacing());
    const int kept = bar->value();
    // White space draws nothing: the space where a line wraps, or a paragraph's end, may sit at
    // the very right edge, past the last pixel, with every letter before it whole.
    for (int position = 0; position < length; ++position)
        seen[size_t(position)] = document->characterAt(position).isSpace();
    for (int place = bar->minimum(); place <= bar->maximum(); ++place) {
        bar->setValue(place);
        for (int position = 0; position < length; ++position) {
            if (seen[size_t(position)])
                continue;
            QTextCursor cursor(view->document());
            cursor.setPosition(position);
            const QRect at = view->cursorRect(cursor);
            seen[size_t(position)] = at.top() >= shown.top() - overlap && at.bottom() <= shown.bottom() && at.left() >= shown.left()
                && at.left() < shown.right();
        }
    }
    bar->setValue(kept);
    const QString text = view->toPlainText();
    for (int position = 0; position < length; ++position) {
        if (!seen[size_t(position)])
            return ::testing::AssertionFailure()
                << "never shown whole, in " << shown.width() << "x" << shown.height() << " px: \""
                << qPrintable(text.mid(position, 60)) << "\" of \"" << qPrintable(text) << "\" (scrolling "
                << bar->minimum() << " to " << bar->maximum() << " over " << document->lineCount()
                << " lines of " << QFontMetricsF(view->font()).lineSpacing() << " px, font "
                << qPrintable(view->font().toString()) << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace Operator
