// The look the notice rows take at a view of lines: a line whose letters end at the very right
// edge is read whole, the space it wraps at or its paragraph's end drawn nowhere; letters past
// the edge are not.

#include "operator_read_lines.h"

#include "widgets/notice_lines.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextLine>

#include <cmath>

namespace Operator {
namespace {

struct ReadRow
{
    const char *name;
    QStringList lines;
    const char *filling; // the first line's letters, which end at the view's right edge
    bool wraps;
    bool whole;
};

void PrintTo(const ReadRow &row, std::ostream *out)
{
    *out << row.name;
}

class ReadLinesTest : public ::testing::TestWithParam<ReadRow>
{
};

TEST_P(ReadLinesTest, WhatIsDrawnIsReadWholeAndNothingElse)
{
    const ReadRow &row = GetParam();
    ::NoticeLines view;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    if (!row.wraps)
        view.setLineWrapMode(QPlainTextEdit::NoWrap);
    view.setLines(row.lines);
    const QString filling = QString::fromUtf8(row.filling);
    const int edge = int(std::ceil(QFontMetricsF(view.font()).horizontalAdvance(filling)));
    view.resize(edge + 100, view.sizeHint().height());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.resize(view.width() + edge - view.viewport()->width(), view.height());
    QCoreApplication::processEvents();
    ASSERT_EQ(view.viewport()->width(), edge);
    if (row.wraps) {
        // The letters fill the first line: what follows them is on the next one.
        const QTextBlock block = view.document()->firstBlock();
        ASSERT_GT(block.layout()->lineCount(), 0);
        ASSERT_EQ(block.text().left(block.layout()->lineAt(0).textLength()).trimmed(), filling);
    }

    const int scrolled = view.verticalScrollBar()->value();
    EXPECT_EQ(bool(readableWhole(&view)), row.whole) << readableWhole(&view).message();
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled) << "the place scrolled to moved";
}

const ReadRow kReadRows[] = {
    {"WrappedAtTheEdge", {QStringLiteral("Show file changed: the folder that held the show is gone")},
     "Show file changed: the folder", true, true},
    {"ParagraphEndAtTheEdge", {QStringLiteral("Write Not Confirmed: device 3"), QStringLiteral("Show file changed")},
     "Write Not Confirmed: device 3", true, true},
    {"UnwrappedPastTheEdge", {QStringLiteral("Show file changed: the folder that held the show is gone")},
     "Show file changed: the folder", false, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReadLinesTest, ::testing::ValuesIn(kReadRows),
                         [](const ::testing::TestParamInfo<ReadRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace Operator
