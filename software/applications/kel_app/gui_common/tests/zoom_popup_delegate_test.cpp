/*
 * Checks three widgets by what can be observed from outside. The zoom controller drives a fake
 * view that just records scale and scroll position, so its steps, its signals and the hand-over
 * from one view to the next can be read off directly. The popup is judged by its width limits. The
 * tree delegate is painted into an image, whose pixels are then searched for the icon colours.
 */
#include "widgets/node_tree_item_delegate.h"
#include "widgets/popup_progress_widget.h"
#include "widgets/zoom_scroll_controller.h"

#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// zoomBy() multiplies and ignores the point, so the scale is the product of all factors since the
// last resetZoom().
struct FakeView : ZoomScrollObject
{
    double scale = 1.0;
    int resets = 0;
    int h = 0, v = 0;
    void resetZoom() override
    {
        scale = 1.0;
        ++resets;
    }
    void zoomBy(double factor, const QPointF &) override { scale *= factor; }
    void scrollPosition(int &horizontal, int &vertical) const override
    {
        horizontal = h;
        vertical = v;
    }
    void setScrollPosition(int horizontal, int vertical) override
    {
        h = horizontal;
        v = vertical;
    }
};

QIcon solidIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

TEST(ZoomScrollControllerTest, StepsStopAtTheEndsOfTheTable)
{
    // The controller starts at level 7 of 0..14, which leaves seven steps each way. Each step
    // doubles or halves the scale, so seven steps in give 2^7 = 128.
    ZoomScrollController controller(14, 7);
    FakeView view;
    controller.setView(&view);
    QSignalSpy canIn(&controller, &ZoomScrollController::canZoomIn);
    for (int i = 0; i < 7; ++i)
        controller.zoomIn(QPointF());
    EXPECT_DOUBLE_EQ(view.scale, 128.0);
    // The signal is expected once, on reaching the top. The ASSERT also ends the test before
    // first() could be called on an empty list.
    ASSERT_EQ(canIn.count(), 1);
    EXPECT_FALSE(canIn.first().first().toBool());
    controller.zoomIn(QPointF());
    EXPECT_DOUBLE_EQ(view.scale, 128.0);

    QSignalSpy canOut(&controller, &ZoomScrollController::canZoomOut);
    // Fourteen steps lead from level 14 down to 0, where the scale is 128 / 2^14 = 1/128. The
    // fifteenth must change nothing.
    for (int i = 0; i < 15; ++i)
        controller.zoomOut(QPointF());
    EXPECT_DOUBLE_EQ(view.scale, 1.0 / 128.0);
    EXPECT_EQ(controller.level(), 0);
    ASSERT_GE(canOut.count(), 1);
    EXPECT_FALSE(canOut.last().first().toBool());
}

TEST(ZoomScrollControllerTest, ANewViewGetsTheZoomAndScrollOfTheOld)
{
    ZoomScrollController controller(14, 7);
    FakeView first, second;
    controller.setView(&first);
    controller.zoomIn(QPointF());
    controller.zoomIn(QPointF());
    // The scroll position is set on the view itself, so the controller can learn it only by asking
    // the old view when the second one is set.
    first.h = 40;
    first.v = 12;
    controller.setView(&second);
    EXPECT_EQ(second.zoomController, &controller);
    // One reset brings the new view to scale 1.0 before the two earlier steps are applied to it: 2
    // * 2 = 4.
    EXPECT_EQ(second.resets, 1);
    EXPECT_DOUBLE_EQ(second.scale, 4.0);
    EXPECT_EQ(second.h, 40);
    EXPECT_EQ(second.v, 12);

    QSignalSpy canIn(&controller, &ZoomScrollController::canZoomIn);
    QSignalSpy canOut(&controller, &ZoomScrollController::canZoomOut);
    // Without a view neither direction may be offered, although the level reached had room both
    // ways.
    controller.setView(nullptr);
    ASSERT_EQ(canIn.count(), 1);
    ASSERT_EQ(canOut.count(), 1);
    EXPECT_FALSE(canIn.first().first().toBool());
    EXPECT_FALSE(canOut.first().first().toBool());
}

TEST(PopupProgressWidgetTest, WidthFollowsTheText)
{
    PopupProgressWidget popup;
    EXPECT_EQ(popup.text(), "Please wait");
    const int before = popup.maximumWidth();
    popup.setText("Searching for devices on every network adapter");
    EXPECT_GT(popup.maximumWidth(), before);
    // Equal limits mean a fixed width, so a layout cannot squeeze the longer text.
    EXPECT_EQ(popup.minimumWidth(), popup.maximumWidth());
}

TEST(NodeTreeItemDelegateTest, GroupIconsAreTintedAndControlIconsSitBeside)
{
    QStandardItemModel model;
    auto *tinted = new QStandardItem(solidIcon(Qt::magenta), "Group A");
    tinted->setData(NodeTreeItemDelegate::GroupItemType, NodeTreeItemDelegate::ItemTypeRole);
    tinted->setData(QColor(Qt::red), NodeTreeItemDelegate::TintColourRole);
    auto *plainGroup = new QStandardItem(solidIcon(Qt::magenta), "Group B");
    plainGroup->setData(NodeTreeItemDelegate::GroupItemType, NodeTreeItemDelegate::ItemTypeRole);
    // An invalid colour under the tint role has to count as no tint: this icon must stay magenta.
    plainGroup->setData(QColor(), NodeTreeItemDelegate::TintColourRole);
    auto *fixture = new QStandardItem(solidIcon(Qt::blue), "Fixture");
    fixture->setData(1, NodeTreeItemDelegate::ItemTypeRole);
    fixture->setData(NodeTreeItemDelegate::ShowMotionControls, NodeTreeItemDelegate::DisplayFlagsRole);
    fixture->setData(solidIcon(Qt::green), NodeTreeItemDelegate::SecondaryIconRole);
    // Same text and icon as the fixture, so any difference in width comes from the extra roles set
    // on the fixture.
    auto *bare = new QStandardItem(solidIcon(Qt::blue), "Fixture");
    model.appendRow(tinted);
    model.appendRow(plainGroup);
    model.appendRow(fixture);
    model.appendRow(bare);

    QTreeView view;
    view.setModel(&model);
    view.setIconSize(QSize(16, 16));
    NodeTreeItemDelegate delegate;
    view.setItemDelegate(&delegate);
    view.resize(300, 200);
    view.show();

    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.decorationSize = QSize(16, 16);
    // Room for two icons on the fixture row with motion controls.
    EXPECT_GE(delegate.sizeHint(option, model.index(2, 0)).width(),
              delegate.sizeHint(option, model.index(3, 0)).width() + 16);

    const QImage image = view.viewport()->grab().toImage();
    // Icon colours never occur in the row texts.
    const auto rowHolds = [&](int row, const QColor &colour) {
        // pixelColor() needs coordinates inside the image, which the clipping ensures. An empty
        // rectangle runs no loop and finds nothing.
        const QRect r = view.visualRect(model.index(row, 0)).intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb())
                    return true;
        return false;
    };
    EXPECT_TRUE(rowHolds(0, Qt::red));
    EXPECT_FALSE(rowHolds(0, Qt::magenta));
    EXPECT_TRUE(rowHolds(1, Qt::magenta));
    EXPECT_FALSE(rowHolds(1, Qt::red));
    EXPECT_TRUE(rowHolds(2, Qt::green));
    EXPECT_TRUE(rowHolds(2, Qt::blue));
    EXPECT_FALSE(rowHolds(3, Qt::green));
}
