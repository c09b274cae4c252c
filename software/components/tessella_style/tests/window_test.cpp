/*
 * Checks the frame the library draws around windows in place of the system's: title bar, control
 * buttons, system menu, resize band, initial size and lifetime. Window ties the parts together for
 * one widget, and Window::forWidget finds it from that widget. Mouse events go straight to the
 * title bar or the resize area, and for drags the tests watch the operationRequested signal, so no
 * real move or resize is needed. Most window tests go through showAndWait first, since layout and
 * button states are checked on a shown window.
 */
#include "labels/elided_label.h"
#include "window/dialog.h"
#include "window/non_owning_proxy_widget.h"
#include "window/window.h"
#include "window/window_control_button.h"
#include "window/window_resize_area.h"
#include "window/window_title_bar.h"
#include "support/hang_deadline.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace Tessella;

// A main window with the library's frame and a default constructor, for the cases' factories and
// as a base class further down.
class MainWindowProxy : public WindowProxy<QMainWindow>
{
public:
    MainWindowProxy() : WindowProxy<QMainWindow>() {}
};

// Waits until the window is exposed, activates it and handles the pending events. The ASSERT
// leaves just this helper, so the caller carries on after a failure.
void showAndWait(QWidget *widget)
{
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QApplication::setActiveWindow(widget);
    QCoreApplication::processEvents();
}

// isVisibleTo asks whether the button would show if the title bar did, so the answer does not
// depend on the window itself being visible.
bool buttonShown(const Window *window, WindowControl control)
{
    return window->titleBar()->controlButton(control)->isVisibleTo(window->titleBar());
}

struct ControlCase {
    const char *name;
    // A factory and not a widget, since a QWidget needs a running QApplication and so is best made
    // inside the test.
    std::function<QWidget *()> make;
    // Indexed by the value of WindowControl: the test casts 0 to 3 to it, so this order must match
    // the enum.
    std::array<bool, 4> shown; // Close, Maximise, Minimise, Restore
    bool doubleClickMaximises;
    // Whether the resize area shows while the window is not maximised.
    bool band = true;
};

class WindowControlTest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(WindowControlTest, ButtonsMenuAndDoubleClickFollowTheWindowKind)
{
    const ControlCase &c = GetParam();
    std::unique_ptr<QWidget> widget(c.make());
    showAndWait(widget.get());
    Window *window = Window::forWidget(widget.get());
    ASSERT_NE(window, nullptr);
    WindowTitleBar *bar = window->titleBar();
    for (int i = 0; i < 4; ++i) {
        const auto control = static_cast<WindowControl>(i);
        EXPECT_EQ(buttonShown(window, control), c.shown[size_t(i)]) << controlText(control).toStdString();
        // The system menu's action must agree with the button, so that a control hidden from the
        // bar cannot be used from the menu.
        EXPECT_EQ(bar->controlAction(control)->isEnabled(), c.shown[size_t(i)]);
    }
    EXPECT_EQ(window->resizeArea()->isVisible(), c.band);

    // The middle of the title label is a spot on the bar that no control button covers.
    const QPoint titleArea = window->titleBar()->titleLabel()->geometry().center();
    // The wait that follows gives a maximise time to take effect. Where none is expected its
    // condition already holds, so it returns at once.
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, titleArea);
    (void)QTest::qWaitFor([&] { return (widget->isMaximized()) == (c.doubleClickMaximises); }, KelTest::kHangDeadlineMs);
    EXPECT_EQ(widget->isMaximized(), c.doubleClickMaximises);
    // The rest checks the maximised state, which these kinds of window do not reach.
    if (!c.doubleClickMaximises)
        return;
    EXPECT_FALSE(buttonShown(window, Maximise)) << "maximising swaps Maximise for Restore";
    EXPECT_TRUE(buttonShown(window, Restore));
    EXPECT_FALSE(window->resizeArea()->isVisible()) << "a maximised window has no resize band";
    // The operation itself must refuse too, not just the hidden band, since it can be asked for
    // directly.
    EXPECT_FALSE(window->performOperation(ResizeLeft));

    // Double-clicking a control button is not a double-click on the title bar.
    QWidget *restore = bar->controlButton(Restore);
    // Sent to the bar at the button's position, so the bar itself has to notice that the point
    // belongs to a button.
    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, restore->geometry().center());
    EXPECT_TRUE(widget->isMaximized());

    QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, titleArea);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(!widget->isMaximized()); }, KelTest::kHangDeadlineMs)) << "!widget->isMaximized()";
    EXPECT_TRUE(window->resizeArea()->isVisible());
    EXPECT_TRUE(buttonShown(window, Maximise));
}

// The kinds differ in what they let the user do. The default dialog can only be closed, though it
// keeps its resize band. The last argument puts each case's name into the test name, so names must
// be unique and use letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, WindowControlTest, ::testing::Values(
    ControlCase{"DefaultDialog", [] { return new Dialog; }, {true, false, false, false}, false},
    ControlCase{"MainWindow", [] { return new MainWindowProxy; }, {true, true, true, false}, true},
    ControlCase{"MaximumSizeSet", [] {
                    auto *w = new MainWindowProxy;
                    // A maximum of 800 x 600 takes away Maximise and the double-click, while
                    // Minimise and the band remain.
                    w->setMaximumSize(800, 600);
                    return w;
                }, {true, false, true, false}, false},
    ControlCase{"MaximumSizeWithCustomizeHint", [] {
                    auto *w = new MainWindowProxy;
                    // A maximum size is set here as well, but with the customise hint and this
                    // larger limit the window keeps Maximise.
                    w->setMaximumSize(3000, 3000);
                    w->setWindowFlags(w->windowFlags() | Qt::CustomizeWindowHint);
                    return w;
                }, {true, true, true, false}, true},
    ControlCase{"FixedSizeDialogHint", [] {
                    auto *w = new MainWindowProxy;
                    // A fixed-size window loses the resize band as well as Maximise.
                    w->setWindowFlags(w->windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
                    return w;
                }, {true, false, true, false}, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WindowTest, DefaultDialogSystemMenuAndAltF4)
{
    auto dialog = std::make_unique<Dialog>();
    dialog->setWindowTitle("Options");
    showAndWait(dialog.get());
    Window *window = Window::forWidget(dialog.get());
    EXPECT_EQ(window->titleBar()->titleLabel()->text(), "Options");
    // A title changed while the window is shown must reach the label without a new show.
    dialog->setWindowTitle("Renamed");
    EXPECT_EQ(window->titleBar()->titleLabel()->text(), "Renamed");

    window->titleBar()->showSystemMenu(QPoint(10, 10));
    auto *menu = window->titleBar()->findChild<QMenu *>("tessella_system_menu");
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    // Writes the menu as short strings, with "+" for an enabled action and "0" for a disabled one,
    // so that order, text and state are compared in one go.
    for (QAction *action : menu->actions())
        entries << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "+" : "0"));
    EXPECT_EQ(entries, QStringList({"Restore0", "Minimise0", "Maximise0", "-", "Close+"}));
    menu->close();

    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::keyClick(dialog.get(), Qt::Key_F4, Qt::AltModifier);
    // One finished signal shows that Alt+F4 closes the dialog by its usual route, so code waiting
    // for a result hears of it, and hears just once.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST(WindowTest, DragsShorterThanTheStartDistanceDoNothing)
{
    auto dialog = std::make_unique<Dialog>();
    showAndWait(dialog.get());
    WindowTitleBar *bar = Window::forWidget(dialog.get())->titleBar();
    QSignalSpy requested(bar, &WindowTitleBar::operationRequested);
    // Taken from Qt and not written as a number. With a distance of 10, a move of 9 pixels does
    // nothing and one of 10 starts the drag.
    const int distance = QApplication::startDragDistance();
    const QPoint start = bar->titleLabel()->geometry().center();

    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, start);
    // A move changes no button, so the first button argument is NoButton and the second says that
    // the left one is held.
    QMouseEvent shortMove(QEvent::MouseMove, start + QPoint(distance - 1, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &shortMove);
    EXPECT_EQ(requested.count(), 0);
    QMouseEvent longMove(QEvent::MouseMove, start + QPoint(distance, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &longMove);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<WindowOperation>(), Move);
    // The button is still down and the distance still reached, yet the drag has already made its
    // request.
    QApplication::sendEvent(bar, &longMove);
    EXPECT_EQ(requested.count(), 1) << "one request per drag";
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, start);

    // A press on a control button never starts a move.
    const QPoint onClose = bar->controlButton(Close)->geometry().center();
    QMouseEvent press(QEvent::MouseButtonPress, onClose, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    QMouseEvent far(QEvent::MouseMove, onClose - QPoint(50, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The pointer goes 50 pixels along the bar from a press on Close; the count stays at the one
    // request made by the first drag.
    QApplication::sendEvent(bar, &far);
    EXPECT_EQ(requested.count(), 1);
}

TEST(WindowTest, ResizeBandDragAsksOnceAfterTheStartDistance)
{
    auto window = std::make_unique<MainWindowProxy>();
    window->resize(400, 300);
    showAndWait(window.get());
    WindowResizeArea *area = Window::forWidget(window.get())->resizeArea();
    QSignalSpy requested(area, &WindowResizeArea::operationRequested);
    // Two columns in from the right end lie inside the band, and row 150 of 300 is far from the
    // corners, so only the right edge is meant.
    const QPoint onRightEdge(area->width() - 2, 150);
    QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, onRightEdge);
    QMouseEvent shortMove(QEvent::MouseMove, onRightEdge + QPoint(1, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &shortMove);
    EXPECT_EQ(requested.count(), 0);
    QMouseEvent longMove(QEvent::MouseMove, onRightEdge + QPoint(20, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &longMove);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<WindowOperation>(), ResizeRight);
    // Once the request is made the area goes back to the plain arrow rather than keeping the
    // resize cursor.
    EXPECT_EQ(area->cursor().shape(), Qt::ArrowCursor);
    // A move with no button held is a hover: it picks the cursor for the edges under the point,
    // here the top left corner.
    QMouseEvent hover(QEvent::MouseMove, QPoint(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(area, &hover);
    EXPECT_EQ(area->cursor().shape(), Qt::SizeFDiagCursor);
}

struct BandCase {
    const char *name;
    QMargins margins;
    QPoint point;
    Qt::Edges edges;
};

// Checks the plain function behind the band with a rectangle whose columns run from 0 to 99 and
// rows from 0 to 59. With a margin of 5, column 5 still counts as the left edge and column 6 does
// not. Margins of 500 are cut to half the size, 50 and 30, so (49, 29) is top left and (51, 31)
// bottom right, and neither side takes over the other's half.
TEST(ResizeBandTest, EdgesUnderAPoint)
{
    const QRect rect(0, 0, 100, 60);
    const BandCase cases[] = {
        {"NoMargins", QMargins(0, 0, 0, 0), QPoint(0, 0), Qt::Edges()},
        {"TopLeftCorner", QMargins(5, 5, 5, 5), QPoint(2, 2), Qt::TopEdge | Qt::LeftEdge},
        {"InnerEdgeInclusive", QMargins(5, 5, 5, 5), QPoint(5, 30), Qt::LeftEdge},
        {"JustInside", QMargins(5, 5, 5, 5), QPoint(6, 30), Qt::Edges()},
        {"BottomRight", QMargins(5, 5, 5, 5), QPoint(99, 59), Qt::BottomEdge | Qt::RightEdge},
        {"RightEdge", QMargins(5, 5, 5, 5), QPoint(96, 30), Qt::RightEdge},
        {"OverHalfClampsToHalf", QMargins(500, 500, 500, 500), QPoint(49, 29), Qt::LeftEdge | Qt::TopEdge},
        {"OverHalfOtherSide", QMargins(500, 500, 500, 500), QPoint(51, 31), Qt::RightEdge | Qt::BottomEdge},
        {"OnlyBottom", QMargins(0, 0, 0, 8), QPoint(3, 55), Qt::BottomEdge},
    };
    for (const BandCase &c : cases)
        EXPECT_EQ(hitEdges(rect, c.margins, c.point), c.edges) << c.name;
}

TEST(ResizeBandTest, MaskShowsOnlyTheBand)
{
    QWidget host;
    host.resize(100, 60);
    // The host owns the area as its child and deletes it.
    auto *area = new WindowResizeArea(&host);
    area->resize(100, 60);
    EXPECT_TRUE(area->testAttribute(Qt::WA_DontShowOnScreen)) << "with all margins 0 the area is not shown at all";
    // Qt takes an empty mask as no mask, so the attribute above, and not the mask, is what keeps
    // the area from covering the content.
    EXPECT_TRUE(area->mask().isEmpty());

    area->setMargins(QMargins(5, 5, 5, 5));
    EXPECT_FALSE(area->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_TRUE(area->mask().contains(QPoint(2, 30)));
    EXPECT_FALSE(area->mask().contains(QPoint(50, 30))) << "clicks inside reach the content";

    // 80 is more than half of both 100 and 60, so no hole is left in the middle.
    area->setMargins(QMargins(80, 80, 80, 80));
    EXPECT_TRUE(area->mask().contains(QPoint(50, 30))) << "margins over half make the whole area the band";
}

TEST(ResizeBandTest, FixedWidthOffersOnlyTopAndBottom)
{
    QWidget top;
    // Equal minimum and maximum widths rule out sideways resizing, and the area must read that
    // from the window.
    top.setFixedWidth(300);
    top.resize(300, 200);
    auto *area = new WindowResizeArea(&top);
    area->resize(300, 200);
    area->setMargins(QMargins(5, 5, 5, 5));
    EXPECT_EQ(area->operationAt(QPoint(150, 2)), std::optional<WindowOperation>(ResizeTop));
    EXPECT_EQ(area->operationAt(QPoint(150, 198)), std::optional<WindowOperation>(ResizeBottom));
    EXPECT_EQ(area->operationAt(QPoint(2, 100)), std::nullopt);
    EXPECT_EQ(area->operationAt(QPoint(2, 2)), std::nullopt) << "a corner needs both directions";

    // With the limits apart the corners work again, though nothing was called on the area: it
    // looks at the limits on each query.
    top.setMinimumWidth(100);
    top.setMaximumWidth(1000);
    EXPECT_EQ(area->operationAt(QPoint(2, 2)), std::optional<WindowOperation>(ResizeTopLeft));
    EXPECT_EQ(area->operationAt(QPoint(297, 198)), std::optional<WindowOperation>(ResizeBottomRight));
    EXPECT_EQ(area->operationAt(QPoint(297, 2)), std::optional<WindowOperation>(ResizeTopRight));
    EXPECT_EQ(area->operationAt(QPoint(150, 100)), std::nullopt);
}

struct SizeCase {
    const char *name;
    QSize initial;
    InitialSizeMode mode;
    int minimumWidth; // of the dialog, 0 for none
    // An invalid QSize, as QSize() gives, means that the test does not resize the dialog before
    // showing it.
    QSize explicitResize;
    QSize expected;
};

class InitialSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Shows the dialog twice. The first show must apply the initial size unless the caller has resized
// the dialog already; the second must not apply it again.
TEST_P(InitialSizeTest, AppliesOnceToWindowsNeverResized)
{
    const SizeCase &c = GetParam();
    Dialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QWidget);
    if (c.minimumWidth > 0)
        dialog.setMinimumWidth(c.minimumWidth);
    dialog.setInitialSize(c.initial, c.mode);
    if (c.explicitResize.isValid())
        dialog.resize(c.explicitResize);
    showAndWait(&dialog);
    EXPECT_EQ(dialog.size(), c.expected);

    dialog.hide();
    // Seven pixels more each way differ from the initial size, so a size applied again on the next
    // show would be noticed.
    dialog.resize(c.expected + QSize(7, 7));
    showAndWait(&dialog);
    EXPECT_EQ(dialog.size(), c.expected + QSize(7, 7)) << "a later show leaves the size alone";
}

INSTANTIATE_TEST_SUITE_P(Modes, InitialSizeTest, ::testing::Values(
    SizeCase{"AtLeastGrowsASmallWindow", QSize(420, 120), AtLeast, 0, QSize(), QSize(420, 120)},
    SizeCase{"PreferredGrowsToTheSmartMinimum", QSize(520, 570), Preferred, 600, QSize(), QSize(600, 570)},
    SizeCase{"PreferredPlain", QSize(520, 570), Preferred, 0, QSize(), QSize(520, 570)},
    SizeCase{"ExplicitResizeWins", QSize(520, 570), Preferred, 0, QSize(333, 222), QSize(333, 222)}),
    [](const auto &info) { return std::string(info.param.name); });

// The arguments are the present size, the initial size, the mode and the minimum. AtLeast takes
// the larger, so 300 x 100 grows to 420 x 120 while 500 x 300 stays. AtMost cuts 900 x 900 to 520
// x 570, and the minimum width of 600 then wins, giving 600 x 570. An unknown mode gives an
// invalid size.
TEST(InitialSizeTest, TargetTable)
{
    EXPECT_EQ(initialTargetSize(QSize(500, 300), QSize(420, 120), AtLeast, QSize()), QSize(500, 300));
    EXPECT_EQ(initialTargetSize(QSize(300, 100), QSize(420, 120), AtLeast, QSize()), QSize(420, 120));
    EXPECT_EQ(initialTargetSize(QSize(100, 100), QSize(520, 570), Preferred, QSize(600, 50)), QSize(600, 570));
    EXPECT_EQ(initialTargetSize(QSize(900, 900), QSize(520, 570), AtMost, QSize(600, 50)), QSize(600, 570));
    EXPECT_FALSE(initialTargetSize(QSize(1, 1), QSize(2, 2), static_cast<InitialSizeMode>(7), QSize()).isValid());
}

// Stands in for the application style's polish rule.
class PolishingStyle : public QProxyStyle
{
public:
    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        Window::forPolishedWidget(widget);
    }
};

TEST(WindowTest, MessageBoxGetsATitleBarPlainWizardNone)
{
    auto *style = new PolishingStyle;
    QWidget parent;
    parent.setStyle(style);
    QMessageBox box(QMessageBox::Information, "Saved", "The show was saved.", QMessageBox::Ok, &parent);
    QWizard wizard(&parent);
    box.setStyle(style);
    wizard.setStyle(style);
    box.show();
    wizard.show();
    // Showing a widget has it polished, which is when the style creates the Window looked up next.
    QCoreApplication::processEvents();
    Window *boxWindow = Window::forWidget(&box);
    ASSERT_NE(boxWindow, nullptr);
    // The Window is a child of the box and so goes away with it.
    EXPECT_EQ(boxWindow->parent(), &box);
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(boxWindow->titleBar()->titleLabel()->text(), "Saved");
    // The style leaves a plain QWizard with the system's frame; the library's own Wizard class is
    // checked in the next test.
    EXPECT_EQ(Window::forWidget(&wizard), nullptr);
    EXPECT_FALSE(wizard.windowFlags() & Qt::FramelessWindowHint);
    box.hide();
    wizard.hide();
}

TEST(WindowTest, FramelessWizardMovesItsPagesBelowTheTitleBar)
{
    Wizard wizard;
    wizard.addPage(new QWizardPage);
    ASSERT_NE(wizard.container(), nullptr);
    EXPECT_TRUE(wizard.property("_q_wizard_vista_off").toBool());
    showAndWait(&wizard);
    const Window *window = Window::forWidget(&wizard);
    ASSERT_NE(window, nullptr);
    // A top margin beyond the frame width shows that room for the title bar is included.
    EXPECT_GT(wizard.contentsMargins().top(), window->frameWidth());
    // The container that holds the pages needs the same margins, or the pages would lie under the
    // title bar.
    EXPECT_EQ(wizard.container()->contentsMargins(), wizard.contentsMargins());
    EXPECT_TRUE(qobject_cast<Wizard *>(&wizard));
}

TEST(WindowTest, ParentedDialogIsItsOwnWindowAndLeavesNoRegistryEntry)
{
    QWidget owner;
    QPointer<Dialog> dialog = new Dialog(&owner);
    EXPECT_TRUE(dialog->isWindow());
    // After the delete this address serves only as a key to look up and is never followed.
    const QWidget *address = dialog.data();
    EXPECT_TRUE(Window::isManaged(address));
    EXPECT_FALSE(Window::create(dialog, nullptr)) << "a managed widget is not managed twice";
    delete dialog.data();
    // An entry left behind could be taken for a new widget that happens to get the same address.
    EXPECT_FALSE(Window::isManaged(address));

    // The style's Window dies with its dialog.
    auto *style = new PolishingStyle;
    QDialog *plain = new QDialog;
    plain->setStyle(style);
    plain->show();
    QCoreApplication::processEvents();
    const QWidget *plainAddress = plain;
    ASSERT_TRUE(Window::isManaged(plainAddress));
    delete plain;
    EXPECT_FALSE(Window::isManaged(plainAddress));
    // A widget does not own the style set on it, so the style is deleted here, after the dialog
    // that used it.
    delete style;
}

// A frameless main window's own destruction sends it nothing: the parts of it already gone
// (a translatable page's retranslate, in a build that calls it) would be called half destroyed.
TEST(WindowTest, DestroyingAFramelessWindowSendsItNoFrameOrMarginChange)
{
    // Notes frame and parent events once destroying is set and passes everything on. It is
    // declared before the window is made and so outlives it.
    struct Watch : QObject {
        bool destroying = false;
        QList<QEvent::Type> seen;
        bool eventFilter(QObject *, QEvent *event) override
        {
            const QEvent::Type type = event->type();
            if (destroying && (type == QEvent::ContentsRectChange || type == QEvent::ParentAboutToChange
                               || type == QEvent::ParentChange))
                seen << type;
            return false;
        }
    } watch;
    struct Marked : MainWindowProxy {
        Watch *watch = nullptr;
        // The most derived destructor runs first, so the flag is set before the base classes take
        // the frame apart and any event they cause is recorded.
        ~Marked() override { watch->destroying = true; }
    };
    auto *window = new Marked;
    window->watch = &watch;
    window->installEventFilter(&watch);
    showAndWait(window);
    delete window;
    EXPECT_TRUE(watch.seen.isEmpty()) << "events while destroyed: " << watch.seen.size();
}

TEST(WindowTest, DestroyingTheHostLeavesTheTitleBarAlive)
{
    auto *host = new NonOwningProxyWidget;
    // A QPointer turns null when its object is deleted, which is how the check after the host's
    // end can tell.
    QPointer<QWidget> hosted = new QWidget;
    host->setWidget(hosted);
    EXPECT_EQ(hosted->parentWidget(), host);
    // Deleting a QWidget normally deletes its children, so the host has to let go of the hosted
    // widget first.
    delete host;
    ASSERT_FALSE(hosted.isNull());
    EXPECT_EQ(hosted->parentWidget(), nullptr);
    EXPECT_TRUE(hosted->isHidden());
    // With the host gone the widget has no parent, so the test deletes it.
    delete hosted.data();
}

TEST(WindowTest, ContentStartsBelowTheTitleBarAndInsideTheFrame)
{
    MainWindowProxy window;
    window.resize(500, 300);
    showAndWait(&window);
    const Window *frame = Window::forWidget(&window);
    const int fw = frame->frameWidth();
    const QRect host = frame->titleBarHost()->geometry();
    EXPECT_EQ(host.topLeft(), QPoint(fw, fw));
    // The host fills the width between the left and right frame: with a frame of 1 pixel that is
    // 498 of 500.
    EXPECT_EQ(host.width(), 500 - 2 * fw);
    // The top margin is the frame plus the title bar's height; the other three sides need just the
    // frame.
    EXPECT_EQ(window.contentsMargins(), QMargins(fw, fw + host.height(), fw, fw));
    EXPECT_EQ(frame->resizeArea()->geometry(), window.rect());
    // The band is 4 pixels wider than the frame, so a thin frame can still be caught with the
    // mouse.
    EXPECT_EQ(frame->resizeArea()->margins(), QMargins(fw + 4, fw + 4, fw + 4, fw + 4));
    // The host's width is checked right after this call, without running the event loop, so the
    // frame must follow the resize at once.
    window.resize(640, 300);
    EXPECT_EQ(frame->titleBarHost()->width(), 640 - 2 * fw);
    EXPECT_TRUE(window.insertTitleBarWidget(new QWidget));
}

} // namespace
