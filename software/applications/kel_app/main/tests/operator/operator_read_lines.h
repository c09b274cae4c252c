#pragma once

// Lines in the window as the operator reads them: what a view of lines shows, scrolled from its
// top to its end, at the size the window gives it.

#include <gtest/gtest.h>

#include <QStringList>

class MainWindow;
class QPlainTextEdit;

namespace Operator {

// The status bar's lines: the line shown now and every notice whose cause lasts.
QPlainTextEdit *statusLinesView(MainWindow *window);
// Its lines as shown, one a paragraph; empty when there is no view.
QStringList shownLines(const QPlainTextEdit *view);
// Whether every character `view` draws is shown whole inside it at some place of its scroll bar
// (white space draws nothing), in sight in its window, the scroll bar shown wherever the text
// needs it. The place scrolled to is kept.
::testing::AssertionResult readableWhole(QPlainTextEdit *view);

} // namespace Operator
