// The X screen's size is asked of the server once, not on each read, and again when the
// screens change, before anyone else hears of the change.
#include "platform/x_screen_pixels.h"
#include "scaling/dpi.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace Tessella;

class XScreenSizeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->virtualSiblings().size(), 1) << "one screen covering the X screen is needed";
        const QSize qt = screen->geometry().size() * screen->devicePixelRatio();
        // A pixel off Qt's size, as a scaled screen's can be: only the server's answer gives it.
        serverSize = qt + QSize(1, 0);
        setXScreenQuery([this] {
            asked.fetch_add(1);
            return serverSize.load();
        });
    }
    void TearDown() override { setXScreenQuery({}); }

    void changeServerSize(const QSize &size)
    {
        serverSize = size;
        emit screen->geometryChanged(screen->geometry());
    }

    QScreen *screen = nullptr;
    std::atomic<QSize> serverSize{QSize()};
    std::atomic<int> asked{0};
};

TEST_F(XScreenSizeTest, ReadsOnAnyThreadAskTheServerOnce)
{
    const QSize first = serverSize;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(nativeScreenSize(screen), first);
    std::thread other([&] {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(xScreenPixelSize(), first);
    });
    other.join();
    EXPECT_EQ(asked.load(), 1);
}

TEST_F(XScreenSizeTest, AScreenChangeAsksAgainBeforeItsOtherListenersRead)
{
    ASSERT_EQ(nativeScreenSize(screen), serverSize.load());
    QSize seenByListener;
    const QMetaObject::Connection listener = QObject::connect(
        screen, &QScreen::geometryChanged, [&] { seenByListener = nativeScreenSize(screen); });
    const QSize moved = serverSize.load() - QSize(2, 0);
    changeServerSize(moved);
    QObject::disconnect(listener);
    EXPECT_EQ(seenByListener, moved);
    EXPECT_EQ(nativeScreenSize(screen), moved);
    EXPECT_EQ(asked.load(), 2);
}

} // namespace
