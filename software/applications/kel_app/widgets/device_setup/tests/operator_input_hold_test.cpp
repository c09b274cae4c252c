#include "operator_input_hold.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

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

} // namespace
