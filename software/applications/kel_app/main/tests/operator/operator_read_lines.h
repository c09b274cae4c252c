#pragma once

// Lines in the window as the operator reads them: what a view of lines shows, scrolled from its
// top to its end, at the size the window gives it.

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

class MainWindow;
class QPlainTextEdit;

namespace Operator {

// The status bar's rows of lines (the line shown now and every notice whose cause lasts), top
// to bottom, those in sight; and the first row, which is always there.
QList<QPlainTextEdit *> statusLineViews(MainWindow *window);
QPlainTextEdit *statusLinesView(MainWindow *window);
// A view's lines as shown, one a paragraph; empty when there is no view.
QStringList shownLines(const QPlainTextEdit *view);
// The lines of every row of the status bar, top to bottom.
QStringList shownLines(MainWindow *window);
// Whether every character `view` draws is shown whole inside it at some place of its scroll bar
// (white space draws nothing), in sight in its window, the scroll bar shown wherever the text
// needs it. The place scrolled to is kept.
::testing::AssertionResult readableWhole(QPlainTextEdit *view);

} // namespace Operator
