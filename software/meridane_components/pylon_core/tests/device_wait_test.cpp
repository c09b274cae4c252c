#include "pylon_core/progress/device_wait.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Pylon::DeviceWait;

// Runs what the event loop has been posted, as the loop after a wait does.
void runPosted()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Work held during a wait runs after it, in order, from the event loop; the later word under
// one key stands for the earlier; work whose owner is gone is dropped; a wait that starts again
// before the release (the next request of a run) keeps it held.
TEST(DeviceWaitTest, WorkHeldForAWaitRunsAfterItFromTheEventLoop)
{
    QObject owner;
    QStringList ran;
    const auto note = [&ran](const char *what) { return [&ran, what] { ran << QString::fromLatin1(what); }; };

    DeviceWait::whenIdle(&owner, note("idle"));
    EXPECT_EQ(ran, QStringList{QStringLiteral("idle")}) << "without a wait the work runs at once";
    ran.clear();

    auto gone = std::make_unique<QObject>();
    {
        const DeviceWait wait;
        EXPECT_TRUE(DeviceWait::running());
        DeviceWait::whenIdle(&owner, note("preset 1"), QStringLiteral("console"));
        DeviceWait::whenIdle(&owner, note("autosave"), QStringLiteral("autosave"));
        DeviceWait::whenIdle(gone.get(), note("gone"));
        DeviceWait::whenIdle(&owner, note("preset 2"), QStringLiteral("console"));
        {
            const DeviceWait nested;
        }
        runPosted();
        EXPECT_TRUE(ran.isEmpty()) << "ran inside the wait: " << qPrintable(ran.join(QLatin1Char(',')));
    }
    gone.reset();
    EXPECT_FALSE(DeviceWait::running());
    EXPECT_TRUE(ran.isEmpty()) << "ran at the end of the wait, inside its caller";

    // The next wait begins before the loop runs: still held.
    {
        const DeviceWait next;
        runPosted();
        EXPECT_TRUE(ran.isEmpty());
    }
    // Work that comes while the release is on its way waits its turn behind the held work.
    DeviceWait::whenIdle(&owner, note("after"));
    EXPECT_TRUE(ran.isEmpty());
    runPosted();
    EXPECT_EQ(ran.join(QLatin1Char(',')), QStringLiteral("autosave,preset 2,after"));
}

} // namespace
