// Fields reached with Tab in a panel column that scrolls: each is scrolled into view, so that
// nothing is typed where it cannot be seen.

#include "composed_program.h"
#include "operator_helpers.h"

#include "containers/semi_scroll_area.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace Operator {
namespace {

class OperatorTabIntoViewTest : public OperatorTest
{
};

// The Setup page in a window too low for its panel column: Tab from the column's first field
// walks down to the global screen settings at its foot. Every field of the column that takes
// the focus is seen whole, the ones that lay below the column's view included.
TEST_F(OperatorTabIntoViewTest, FieldsReachedWithTabInTheSetupColumnAreScrolledIntoView)
{
    window()->show();
    const QSize size = window()->size();
    const std::shared_ptr<void> restore(nullptr, [this, size](void *) { window()->resize(size); });
    window()->resize(1100, 420);
    window()->activateWindow();
    QApplication::setActiveWindow(window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    settle(200);
    auto *column = window()->findChild<SemiScrollArea *>(QStringLiteral("setupPanelColumn"));
    ASSERT_TRUE(column && column->widget());
    ASSERT_GT(column->widget()->height(), column->viewport()->height()) << "the column fits: nothing to scroll";

    QWidget *first = nullptr;
    for (QWidget *w : column->widget()->findChildren<QWidget *>())
        if (!first && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            first = w;
    ASSERT_TRUE(first) << "no field in the column";
    first->setFocus(Qt::TabFocusReason);
    const auto seenWhole = [column](QWidget *field) {
        const QRect shown(field->mapTo(column->viewport(), QPoint(0, 0)), field->size());
        return column->viewport()->rect().contains(shown);
    };
    int reachedBelow = 0;
    QStringList unseen;
    for (int key = 0; key < 80; ++key) {
        QWidget *before = QApplication::focusWidget();
        const int top = before && column->widget()->isAncestorOf(before)
            ? before->mapTo(column->widget(), QPoint(0, 0)).y() : -1;
        QTest::keyClick(before ? before : window(), Qt::Key_Tab);
        settle(20);
        QWidget *now = QApplication::focusWidget();
        if (!now || !column->widget()->isAncestorOf(now))
            continue;
        const int at = now->mapTo(column->widget(), QPoint(0, 0)).y();
        if (at > top && at + now->height() > column->viewport()->height())
            ++reachedBelow;
        if (!seenWhole(now))
            unseen << QStringLiteral("%1 at %2 (view from %3)")
                          .arg(QLatin1String(now->metaObject()->className()))
                          .arg(at)
                          .arg(column->verticalScrollBar()->value());
    }
    EXPECT_GT(reachedBelow, 0) << "Tab reached no field below the column's first view";
    EXPECT_TRUE(unseen.isEmpty()) << "fields reached out of sight: " << qPrintable(unseen.join(QStringLiteral("; ")));
}

} // namespace
} // namespace Operator
