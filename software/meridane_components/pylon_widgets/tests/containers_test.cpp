/*
 * Checks how two containers size themselves and their content: a stacked widget that takes the
 * size of its current page, and an area that scrolls in one direction and fits its child in the
 * other. Pages with a known size hint stand in for real content, so the expected sizes can be
 * worked out. Layout changes arrive as posted events, so the tests deliver the pending layout
 * requests themselves before they measure. The last test drives real keyboard focus through a
 * column that is too tall and checks that the area scrolls along.
 */
#include "containers/semi_scroll_area.h"
#include "containers/shrink_wrapped_stacked_widget.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// A page with a fixed preferred height and a width that follows its container.
class Page : public QWidget
{
public:
    Page(QSize hint, QWidget *parent = nullptr) : QWidget(parent), m_hint(hint)
    {
        // The fixed vertical policy holds the height at the hint, while the width may grow beyond
        // it.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return m_hint; }
    // Half the hint, so a test can tell whether a container used the minimum or the preferred
    // size.
    QSize minimumSizeHint() const override { return m_hint / 2; }
    void setHint(QSize hint)
    {
        m_hint = hint;
        // Tells the container that the hint changed; without it nothing would prompt a new layout.
        updateGeometry();
    }

private:
    QSize m_hint;
};

TEST(ShrinkWrappedStackedWidgetTest, HintsFollowTheCurrentPage)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The window always takes the size its layout asks for, and with no margins that is the
    // stack's own hint. A change of page therefore shows in the stack's real size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *stack = new ShrinkWrappedStackedWidget;
    layout->addWidget(stack);
    EXPECT_EQ(stack->sizeHint(), QSize(0, 0));
    EXPECT_EQ(stack->minimumSizeHint(), QSize(0, 0));

    stack->addWidget(new Page(QSize(300, 400)));
    stack->addWidget(new Page(QSize(100, 50)));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(stack->size(), QSize(300, 400));

    stack->setCurrentIndex(1);
    // The layout request is only posted by now; delivering it here saves running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(stack->sizeHint(), QSize(100, 50));
    EXPECT_EQ(stack->size(), QSize(100, 50)) << "the enclosing layout shrinks it at once";

    // A flag holds its own direction at the largest page and leaves the other with the current
    // one: the width is the larger of 300 and 100, the height that of the current page, 50.
    stack->setShrinkFlags(ShrinkWrappedStackedWidget::FullWidth);
    EXPECT_EQ(stack->sizeHint(), QSize(300, 50)) << "the width stays that of the widest page";
    stack->setShrinkFlags(ShrinkWrappedStackedWidget::FullWidth | ShrinkWrappedStackedWidget::FullHeight);
    EXPECT_EQ(stack->sizeHint(), QSize(300, 400));
}

// A shown 200 by 200 window with a vertical area holding one page. The window must be declared
// before the area, which takes it as parent while the members are being initialised. The QPointer
// turns null when the page is deleted, which lets a test observe its end.
struct AreaFixture
{
    QWidget window;
    SemiScrollArea *area = new SemiScrollArea(Qt::Vertical, &window);
    QPointer<Page> child;

    explicit AreaFixture(QSize childHint)
    {
        area->setGeometry(0, 0, 200, 200);
        child = new Page(childHint);
        area->setWidget(child);
        window.resize(200, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

TEST(SemiScrollAreaTest, ShortChildFillsTheWidthWithoutScrolling)
{
    AreaFixture f(QSize(50, 80));
    EXPECT_EQ(f.child->width(), f.area->viewport()->width());
    EXPECT_EQ(f.child->height(), 80);
    EXPECT_EQ(f.child->pos(), QPoint(0, 0));
    EXPECT_EQ(f.area->verticalScrollBar()->maximum(), 0);
}

TEST(SemiScrollAreaTest, ShrinkingChildKeepsTheScrollPositionUntilScrolledBack)
{
    AreaFixture f(QSize(50, 1000));
    // The viewport's height is read, not assumed, because the frame depends on the style.
    const int v = f.area->viewport()->height();
    QScrollBar *bar = f.area->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 1000 - v);
    EXPECT_EQ(bar->pageStep(), v);
    EXPECT_EQ(bar->singleStep(), v / 10);
    bar->setValue(bar->maximum());
    EXPECT_EQ(f.child->y(), -(1000 - v));

    // At the old end the bar stands at 1000 - v, while a child of 600 needs a range of only 600 -
    // v. The range is held so that the position does not jump, and is cut once the value comes
    // back within what the child needs.
    f.child->setHint(QSize(50, 600));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(f.child->height(), 600);
    EXPECT_EQ(bar->value(), 1000 - v) << "the range still holds the current value";
    EXPECT_EQ(bar->maximum(), 1000 - v);

    bar->setValue(100);
    EXPECT_EQ(bar->maximum(), 600 - v) << "scrolling back shrinks the range to the child";
    EXPECT_EQ(f.child->y(), -100);
}

TEST(SemiScrollAreaTest, SameChildTwiceDoesNothingNewChildReplacesTheOld)
{
    AreaFixture f(QSize(50, 80));
    Page *first = f.child;
    // Setting the same page again must not run the replacement, which would delete the page the
    // area is about to show.
    f.area->setWidget(first);
    EXPECT_FALSE(f.child.isNull());
    f.area->setWidget(new Page(QSize(10, 10)));
    EXPECT_TRUE(f.child.isNull()) << "the previous child is deleted at once";
}

TEST(SemiScrollAreaTest, MinimumSizeFollowsTheChild)
{
    const int extent = QWidget().style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int frames = 2 * QWidget().style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    SemiScrollArea empty(Qt::Vertical);
    // Without a child the area reserves 50 for content across the scroll direction, plus the bar
    // and the frame on both sides, and 100 along it.
    EXPECT_EQ(empty.minimumSizeHint(), QSize(extent + frames + 50, 100));
    SemiScrollArea vertical(Qt::Vertical);
    vertical.setWidget(new Page(QSize(240, 500)));
    // Across the scroll direction the child's minimum counts, 240 / 2 = 120. Along it the child's
    // 250 is ignored, since scrolling covers the rest.
    EXPECT_EQ(vertical.minimumSizeHint(), QSize(frames + 120 + extent, 100));
    EXPECT_EQ(vertical.sizeHint(), vertical.minimumSizeHint());
    SemiScrollArea horizontal(Qt::Horizontal);
    horizontal.setWidget(new Page(QSize(500, 240)));
    EXPECT_EQ(horizontal.minimumSizeHint(), QSize(100, frames + 120 + extent));
}

} // namespace

// A column of fields taller than the area, reached with Tab and Shift+Tab from a field before
// the area: every field that takes the focus is seen whole.
TEST(SemiScrollAreaTest, AFieldReachedWithTabIsScrolledIntoView)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    layout->addWidget(before);
    auto *area = new SemiScrollArea(Qt::Vertical);
    area->setFixedHeight(120);
    layout->addWidget(area);
    auto *column = new QWidget;
    auto *fields = new QVBoxLayout(column);
    std::vector<QLineEdit *> edits;
    for (int i = 0; i < 12; ++i) {
        edits.push_back(new QLineEdit(QString::number(i)));
        fields->addWidget(edits.back());
    }
    area->setWidget(column);
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without an active window QApplication::focusWidget() is null and the key clicks below would
    // have no target.
    QApplication::setActiveWindow(&window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // If the column fitted, every field would be visible without scrolling and the test would
    // prove nothing.
    ASSERT_GT(column->height(), area->viewport()->height()) << "fixture: the column does not fit";

    // Maps the field into viewport coordinates, where a field scrolled out of sight, even in part,
    // reaches beyond the viewport's rectangle.
    const auto seenWhole = [&](QWidget *field) {
        const QRect shown(field->mapTo(area->viewport(), QPoint(0, 0)), field->size());
        return area->viewport()->rect().contains(shown);
    };
    // The area itself may take the focus on the way; every field must be met.
    before->setFocus(Qt::OtherFocusReason);
    // The first pass stops on the field that completes the set, and the second starts there.
    // Shift+Tab must therefore travel round through the other widgets to meet that field again; 24
    // presses for 12 fields leave room for that and still end the loop if focus gets stuck.
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        std::set<QWidget *> reached;
        for (int press = 0; press < 2 * int(edits.size()) && reached.size() < edits.size(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QWidget *now = QApplication::focusWidget();
            const auto field = std::find(edits.begin(), edits.end(), now);
            if (field == edits.end())
                continue;
            reached.insert(now);
            EXPECT_TRUE(seenWhole(now)) << "field " << (field - edits.begin()) << " reached with "
                                        << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
        }
        EXPECT_EQ(reached.size(), edits.size()) << (key == Qt::Key_Tab ? "Tab" : "Shift+Tab") << " missed fields";
    }
}
