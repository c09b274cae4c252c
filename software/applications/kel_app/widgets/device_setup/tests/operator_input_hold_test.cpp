#include "operator_input_hold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include "support/hang_deadline.h"

#include <memory>

namespace {

// A click whose press and release fall before, during or after a hold: a gesture begun before
// the hold ends (nothing stays pressed), one begun during it is dropped whole.
TEST(OperatorInputHold, DropsWhatBeginsInsideItAndEndsWhatBeganBefore)
{
    enum When { Before, During, After };
    struct Case
    {
        const char* name;
        When press;
        When release;
        int clicked;
    };
    const Case cases[] = {
        {"both before", Before, Before, 1},
        {"press before, release during", Before, During, 1},
        {"both during", During, During, 0},
        {"press during, release after", During, After, 0},
        {"both after", After, After, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPushButton button(QStringLiteral("Go"));
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        QSignalSpy clicked(&button, &QPushButton::clicked);
        std::unique_ptr<OperatorInputHold> hold;
        for (When now : {Before, During, After}) {
            if (now == During)
                hold = std::make_unique<OperatorInputHold>();
            if (now == After)
                hold.reset();
            if (c.press == now)
                QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
            if (c.release == now)
                QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
        }
        EXPECT_FALSE(button.isDown()) << "the button stays pressed";
        EXPECT_EQ(clicked.count(), c.clicked);
    }
}

TEST(OperatorInputHold, KeysShortcutsAndTheCloseButtonWaitOutside)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    button->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);
    {
        OperatorInputHold hold;
        QSignalSpy closeAsked(&hold, &OperatorInputHold::closeAsked);
        QTest::keyClick(window.windowHandle(), Qt::Key_G, Qt::ControlModifier);
        QTest::keyClick(button, Qt::Key_Space);
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window.windowHandle());
        QTest::qWait(50);
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_TRUE(window.isVisible()) << "the close button closed the window during the hold";
        // Not delivered, but said for the holder to answer, naming the window.
        ASSERT_EQ(closeAsked.count(), 1);
        EXPECT_EQ(closeAsked.at(0).at(0).value<QObject *>(), window.windowHandle());
        // The program's own close still goes through.
        QCloseEvent ownClose;
        EXPECT_TRUE(QCoreApplication::sendEvent(&window, &ownClose) && ownClose.isAccepted());
    }
    QTest::keyClick(window.windowHandle(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked.count() == 1; }, 2000)) << "the shortcut after the hold";
}

// A box opened while the hold lives (a question of the work that holds it) is answered by a
// real key or a click: the work waits for that answer, and the window beneath still takes
// nothing. A box that took nothing would hold the program for good.
TEST(OperatorInputHold, ABoxOpenedInsideItTakesItsAnswer)
{
    enum Answer { Return, Escape, ClickNo };
    const struct {
        const char* name;
        Answer answer;
        int expected;
    } cases[] = {
        {"Return", Return, QMessageBox::Yes},
        {"Escape", Escape, QMessageBox::No},
        {"a click on No", ClickNo, QMessageBox::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Go"), &window);
        button->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QSignalSpy clicked(button, &QPushButton::clicked);
        OperatorInputHold hold;
        QMessageBox box(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                        QMessageBox::Yes | QMessageBox::No, &window);
        box.setDefaultButton(QMessageBox::Yes);
        bool answered = false;
        QTimer::singleShot(0, &box, [&] {
            if (!QTest::qWaitForWindowActive(&box))
                return;
            QTest::keyClick(window.windowHandle(), Qt::Key_G, Qt::ControlModifier);
            answered = true;
            if (c.answer == Return)
                QTest::keyClick(box.windowHandle(), Qt::Key_Return);
            else if (c.answer == Escape)
                QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
            else
                QTest::mouseClick(box.button(QMessageBox::No), Qt::LeftButton);
        });
        // A box that takes nothing is ended here, so that the case fails rather than hangs.
        QTimer::singleShot(KelTest::kHangDeadlineMs, &box, [&box] { box.done(-1); });
        const int result = box.exec();
        EXPECT_TRUE(answered) << "the box never became active";
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(clicked.count(), 0) << "the window beneath the box took a shortcut during the hold";
    }
}

} // namespace
