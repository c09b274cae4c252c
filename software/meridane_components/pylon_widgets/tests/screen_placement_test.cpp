#include "layout/screen_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A frameless window, as the program's main window is, saved where no screen is any more or
// only partly on one: restored as Qt restores it and placed, it lies wholly on the screen, as
// large as it was where the screen allows.
TEST(ScreenPlacementTest, ARestoredWindowLiesWhollyOnAScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char *name;
        QRect saved;
    } cases[] = {
        {"past the right and bottom, as high as the screen",
         QRect(available.right() + 2000, available.bottom() + 1500, available.width() / 2, available.height())},
        {"above and left of it", QRect(available.left() - 5000, available.top() - 4000, 400, 300)},
        {"larger than the screen", QRect(available.right() + 900, available.top() + 10, available.width() + 200,
                                         available.height() + 100)},
        {"partly off its right edge", QRect(available.right() - 100, available.top() + 50, 400, 300)},
        {"wholly on it", QRect(available.left() + 10, available.top() + 20, 300, 200)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget saved(nullptr, Qt::FramelessWindowHint);
        saved.setGeometry(c.saved);
        const QByteArray stored = saved.saveGeometry();
        QWidget restored(nullptr, Qt::FramelessWindowHint);
        ASSERT_TRUE(restored.restoreGeometry(stored));
        Pylon::placeWhollyOnScreen(&restored);
        EXPECT_TRUE(available.contains(restored.frameGeometry()))
            << restored.frameGeometry().x() << "," << restored.frameGeometry().y() << " "
            << restored.frameGeometry().width() << "x" << restored.frameGeometry().height();
        EXPECT_EQ(restored.size(), c.saved.size().boundedTo(available.size()));
        if (available.contains(c.saved))
            EXPECT_EQ(restored.geometry(), c.saved) << "a window on the screen stays where it was";
    }
}

} // namespace
