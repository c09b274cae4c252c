/*
 * Checks a layout that wraps its items into rows, a proxy that wraps one child, a separator line
 * and a titled box with exchangeable content and header buttons. The layout is fed plain spacer
 * items, so its arithmetic is tested without widgets or a style. The widget tests look at what a
 * container sees, such as hints, parents and visibility. Where a widget is deleted later, the test
 * delivers the deferred deletion itself to observe both states.
 */
#include "flow/flow_layout.h"
#include "flow/proxy_widget.h"
#include "sections/group_section_box.h"
#include "sections/styled_line.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QWidgetItem>
#include <gtest/gtest.h>

namespace {

// A layout item of a fixed size, no widget needed.
class FixedItem : public QSpacerItem
{
public:
    FixedItem(int w, int h) : QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Fixed) {}
};

} // namespace

TEST(FlowLayoutTest, WrapsItemsIntoRowsLikeWords)
{
    struct Case
    {
        const char *name;
        int width;
        QList<int> itemWidths;
        QList<QPoint> expected;
        int height;
    };
    // In the first case two items and a gap take 100 + 10 + 100 = 210 of 215. The third would end
    // at 320, so it starts a row at 20 + 10 = 30, and the height is 30 + 20 = 50.
    const Case cases[] = {
        {"third item wraps", 215, {100, 100, 100}, {{0, 0}, {110, 0}, {0, 30}}, 50},
        {"all on one row", 400, {100, 100, 100}, {{0, 0}, {110, 0}, {220, 0}}, 20},
        {"too wide item keeps its own row", 80, {100, 50}, {{0, 0}, {0, 30}}, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FlowLayout layout(nullptr, 0, 10, 10);
        QList<QLayoutItem *> items;
        for (int w : c.itemWidths) {
            items << new FixedItem(w, 20);
            layout.addItem(items.last());
        }
        // Measuring comes before setGeometry, so the items still have their empty geometry and any
        // placement done while measuring would show.
        EXPECT_EQ(layout.heightForWidth(c.width), c.height);
        // Measuring moves nothing.
        for (QLayoutItem *item : items)
            EXPECT_EQ(item->geometry(), QRect());
        layout.setGeometry(QRect(0, 0, c.width, c.height));
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->geometry().topLeft(), c.expected[i]) << "item " << i;
            EXPECT_EQ(items[i]->geometry().width(), c.itemWidths[i]); // never shrunk
        }
    }
}

TEST(FlowLayoutTest, ItemAccessOutsideTheListGivesNothing)
{
    // A margin of 3 on both sides adds 6 in each direction. The width comes from the second item
    // and the height from the first, giving 26 by 16.
    FlowLayout layout(nullptr, 3, 4, 4);
    layout.addItem(new FixedItem(10, 10));
    layout.addItem(new FixedItem(20, 5));
    EXPECT_EQ(layout.itemAt(-1), nullptr);
    EXPECT_EQ(layout.itemAt(2), nullptr);
    EXPECT_EQ(layout.takeAt(2), nullptr);
    // The widest and the tallest item, each direction on its own, plus the margins.
    EXPECT_EQ(layout.minimumSize(), QSize(20 + 6, 10 + 6));
}

TEST(ProxyWidgetTest, ChildFillsTheProxy)
{
    ProxyWidget<QLabel> proxy;
    proxy.resize(200, 20);
    // Qt holds back the resize event of a hidden widget until it is shown, so the child's size is
    // checked only after this.
    proxy.show();
    auto *label = proxy.findChild<QLabel *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->size(), QSize(200, 20));
    EXPECT_EQ(proxy.sizeHint(), label->sizeHint());
}

TEST(StyledLineTest, HintIsTheLineWidthAcross)
{
    StyledLine horizontal(Qt::Horizontal);
    horizontal.setLineWidth(3);
    // -1 states no preference along the line; only its thickness is fixed.
    EXPECT_EQ(horizontal.minimumSizeHint(), QSize(-1, 3));
    StyledLine vertical(Qt::Vertical);
    vertical.setLineWidth(2);
    EXPECT_EQ(vertical.sizeHint(), QSize(2, -1));
}

TEST(GroupSectionBoxTest, ReplacingTheContentDeletesTheOldWidgetLater)
{
    GroupSectionBox box;
    auto *first = new QLabel("first");
    box.setWidget(first);
    EXPECT_EQ(box.widget(), first);
    box.setWidget(first); // the same widget: nothing happens
    EXPECT_EQ(box.widget(), first);
    EXPECT_EQ(first->parentWidget(), &box);

    // The replaced widget loses its parent at once but lives until the event loop deletes it, so a
    // pointer to it stays valid for the rest of the current call.
    QPointer<QLabel> old(first);
    auto *second = new QLabel("second");
    box.setWidget(second);
    EXPECT_EQ(box.widget(), second);
    ASSERT_FALSE(old.isNull());
    EXPECT_EQ(old->parent(), nullptr);
    // Deferred deletions are not carried out while no event loop runs, so this type of event is
    // asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    box.setWidget(nullptr);
    EXPECT_EQ(box.widget(), nullptr);
}

TEST(GroupSectionBoxTest, HeaderButtonsFollowTheirActions)
{
    GroupSectionBox box;
    box.setTitle("Logging");
    QAction hidden("Pause");
    // Hidden before it is added: the action still gets a button, which must stay hidden when the
    // box is shown and appear as soon as the action does.
    hidden.setVisible(false);
    QAction shown("Clear");
    box.addAction(&shown);
    box.addAction(&hidden);
    box.show();
    const auto buttons = box.findChildren<QToolButton *>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->defaultAction(), &shown);
    EXPECT_TRUE(buttons[0]->isVisible());
    EXPECT_FALSE(buttons[1]->isVisible());
    EXPECT_EQ(buttons[0]->iconSize(), QSize(24, 24));
    hidden.setVisible(true);
    EXPECT_TRUE(buttons[1]->isVisible());
}
