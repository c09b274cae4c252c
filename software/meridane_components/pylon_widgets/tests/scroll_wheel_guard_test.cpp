// The wheel over a scrolling panel scrolls it: spin boxes, sliders and combo boxes in the
// panel (a table's cells among them) step on the wheel only while they have the focus.
#include "input/scroll_wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>

namespace {

// One wheel step down, sent to `widget` itself.
bool wheelDown(QWidget *widget)
{
    // An angle delta of -120 is one notch of an ordinary wheel towards the user; the pixel delta
    // stays empty.
    const QPointF centre = widget->rect().center();
    QWheelEvent wheel(centre, widget->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once and passes through the filters installed on the application, so
    // the guard takes part and the accepted flag can be read straight afterwards.
    QApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}

// A shown panel taller than its scroll area: a spin box, a slider and a combo box, then a
// table whose cell holds another spin box, then labels enough to scroll.
class ScrollWheelGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the controls are laid out and shown, so the guard sees those events as
        // well.
        qApp->installEventFilter(&guard);
        auto *layout = new QVBoxLayout(content);
        // The casts give the list one element type; without them the three pointer types could not
        // be deduced.
        for (QWidget *control : {static_cast<QWidget *>(spin), static_cast<QWidget *>(slider), static_cast<QWidget *>(combo)})
            layout->addWidget(control);
        spin->setRange(0, 100);
        spin->setValue(50);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(50);
        combo->addItems({"a", "b", "c"});
        cells.setRowCount(40);
        cells.setColumnCount(1);
        table->setModel(&cells);
        // 40 rows in 120 pixels give the table a scroll range of its own, separate from that of
        // the area around it.
        table->setFixedHeight(120);
        // Needs the model to be set already, since the index must belong to the view's current
        // model. The view takes ownership of the spin box.
        table->setIndexWidget(cells.index(0, 0), cellSpin);
        cellSpin->setValue(5);
        layout->addWidget(table);
        for (int row = 0; row < 40; ++row)
            layout->addWidget(new QLabel(QStringLiteral("row %1").arg(row)));
        // The area takes ownership of the content widget and, through it, of the controls in the
        // layout, so nothing is deleted by hand.
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    void TearDown() override { qApp->removeEventFilter(&guard); }

    int scrolled() const { return area.verticalScrollBar()->value(); }
    // Accepts only a spin box, a slider or a combo box: the last cast is used without a check.
    int valueOf(QWidget *w) const
    {
        if (auto *s = qobject_cast<QSpinBox *>(w))
            return s->value();
        if (auto *s = qobject_cast<QSlider *>(w))
            return s->value();
        return qobject_cast<QComboBox *>(w)->currentIndex();
    }

    ScrollWheelGuard guard;
    QScrollArea area;
    QWidget *content = new QWidget;
    QSpinBox *spin = new QSpinBox;
    QSlider *slider = new QSlider;
    QComboBox *combo = new QComboBox;
    QStandardItemModel cells;
    QTableView *table = new QTableView;
    QSpinBox *cellSpin = new QSpinBox;
};

TEST_F(ScrollWheelGuardTest, WithoutTheFocusTheWheelScrollsThePanelAndWithItStepsTheValue)
{
    struct Case
    {
        const char *name;
        QWidget *control;
        QAbstractScrollArea *scrolls;
    };
    // The third entry names the innermost scroll area around the control, so for the table's cell
    // it is the table and not the outer area.
    const Case cases[] = {
        {"spin box", spin, &area},
        {"slider", slider, &area},
        {"combo box", combo, &area},
        {"spin box in a table's cell", cellSpin, table},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->focusPolicy(), Qt::StrongFocus) << "the wheel would give it the focus";
        // Starts from the top, so that any value above 0 proves that this wheel step scrolled.
        c.scrolls->verticalScrollBar()->setValue(0);
        // The first control of a shown window has the focus from the start.
        c.control->clearFocus();
        const int before = valueOf(c.control);
        EXPECT_TRUE(wheelDown(c.control));
        EXPECT_EQ(valueOf(c.control), before);
        EXPECT_GT(c.scrolls->verticalScrollBar()->value(), 0) << "its panel did not scroll";

        // A widget gets the focus only in the active window, so the window is activated first.
        area.activateWindow();
        c.control->setFocus();
        ASSERT_TRUE(c.control->hasFocus());
        const int panelAt = c.scrolls->verticalScrollBar()->value();
        // The same step that left the value alone must now change it: the combo box can go from
        // index 0 to 1, and the others start inside their ranges.
        wheelDown(c.control);
        EXPECT_NE(valueOf(c.control), before) << "the focused control did not step";
        EXPECT_EQ(c.scrolls->verticalScrollBar()->value(), panelAt);
    }
}

TEST_F(ScrollWheelGuardTest, AnInnerPanelAtItsEndHandsTheWheelToTheOuterOne)
{
    // At its maximum the table cannot scroll further down, so the step has to travel on to the
    // outer area while the spin box keeps its 5.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    area.verticalScrollBar()->setValue(0);
    wheelDown(cellSpin);
    EXPECT_EQ(cellSpin->value(), 5);
    EXPECT_GT(scrolled(), 0);
}

TEST_F(ScrollWheelGuardTest, ScrollBarsAndControlsOutsideAnyPanelKeepTheWheel)
{
    // scrolled() reads this same bar, so a value above 0 shows that the guard let the event
    // through to it.
    EXPECT_TRUE(wheelDown(area.verticalScrollBar()));
    EXPECT_GT(scrolled(), 0) << "the panel's own scroll bar did not scroll it";

    QWidget window;
    auto *alone = new QSpinBox(&window);
    alone->setValue(5);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without a scroll area around it the spin box keeps Qt's default focus policy, and a step
    // down takes it from 5 to 4.
    EXPECT_EQ(alone->focusPolicy(), Qt::WheelFocus);
    wheelDown(alone);
    EXPECT_EQ(alone->value(), 4);
}

} // namespace
