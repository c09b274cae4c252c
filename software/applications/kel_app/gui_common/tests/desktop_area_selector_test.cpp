#include "widgets/desktop_area_selector.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Presses inside the window and drags by `delta` (global positions follow the local ones).
void drag(DesktopAreaSelector &selector, QPoint from, QPoint delta)
{
    QTest::mousePress(&selector, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, from + delta, selector.mapToGlobal(from) + delta, Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(&selector, &move);
    QTest::mouseRelease(&selector, Qt::LeftButton, {}, from + delta);
}

} // namespace

TEST(DesktopAreaSelectorTest, HitTestPrefersRightAndBottom)
{
    using S = DesktopAreaSelector;
    const QRectF big(0, 0, 100, 100);
    const QRectF tiny(0, 0, 10, 10);
    struct Case
    {
        QRectF rect;
        QPointF p;
        int edges;
    };
    const Case cases[] = {
        {big, {0, 50}, S::Left},           {big, {100, 50}, S::Right},
        {big, {100, 100}, S::Right | S::Bottom}, {big, {0, 0}, S::Left | S::Top},
        {big, {50, 50}, 0},                {big, {50, 107}, 0},
        // Within reach of both sides: right wins over left, bottom over top.
        {tiny, {5, 5}, S::Right | S::Bottom}, {tiny, {0, 0}, S::Left | S::Top},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::hitTestEdges(c.p, c.rect, 6), c.edges) << c.p.x() << "," << c.p.y();
}

TEST(DesktopAreaSelectorTest, DragsStayWithinTheScreenAndTheMinimumSize)
{
    DesktopAreaSelector selector(nullptr);
    selector.setSelectedArea(QRectF(104, 104, 292, 192)); // a 300 x 200 window at (100, 100)
    selector.setScreenRect(QRect(0, 0, 800, 600));
    selector.show();
    ASSERT_EQ(selector.geometry(), QRect(100, 100, 300, 200));
    QSignalSpy changed(&selector, &DesktopAreaSelector::selectedAreaChanged);

    // The top edge dragged 250 down leaves the minimum height.
    drag(selector, QPoint(150, 4), QPoint(0, 250));
    EXPECT_EQ(selector.height(), DesktopAreaSelector::MinimumSize);
    EXPECT_GE(changed.count(), 1);

    // Moved far right: the frame stops 4 pixels beyond the screen, the area at its edge.
    drag(selector, QPoint(150, 50), QPoint(2000, 0));
    EXPECT_EQ(selector.geometry().right(), 800 + 3);
    EXPECT_DOUBLE_EQ(selector.selectedArea().right(), 800 - 1 + 0.0 + 1);
}

TEST(DesktopAreaSelectorTest, LockedSelectorIgnoresPresses)
{
    DesktopAreaSelector selector(nullptr);
    selector.setSelectedArea(QRectF(104, 104, 292, 192));
    selector.locked = true;
    selector.show();
    drag(selector, QPoint(150, 50), QPoint(40, 0));
    EXPECT_EQ(selector.geometry(), QRect(100, 100, 300, 200));
}

TEST(DesktopAreaSelectorTest, FocusElsewhereAsksToClose)
{
    QLineEdit owner, other;
    owner.show();
    other.show();
    DesktopAreaSelector selector(&owner);
    QSignalSpy close(&selector, &DesktopAreaSelector::closeRequest);
    QFocusEvent focusIn(QEvent::FocusIn);
    QCoreApplication::sendEvent(&owner, &focusIn);
    EXPECT_EQ(close.count(), 0);
    QCoreApplication::sendEvent(&other, &focusIn);
    EXPECT_EQ(close.count(), 1);
    QCoreApplication::sendEvent(&other, &focusIn); // the filter is gone
    EXPECT_EQ(close.count(), 1);
}
