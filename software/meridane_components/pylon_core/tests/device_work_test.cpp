#include "pylon_core/progress/device_work.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Pylon::DeviceWork;

void runPostedEnds()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The program's end is asked once per process: the two ways it goes are one case, in order.
// Asked during two runs, the one with a stop is stopped once and the other sees the ask at its
// safe point; the program ends from the event loop once the last run has stopped, never inside
// it, and a second ask changes nothing. A run that never stops ends the program after the bound,
// and from then on the program is ending.
TEST(DeviceWorkTest, TheProgramEndsOnceItsRunsOnTheDevicesHaveStoppedOrTheBoundPassed)
{
    QObject context;
    int stops = 0;
    QStringList ended;
    auto stoppable = std::make_unique<DeviceWork>([&stops] { ++stops; });
    auto polling = std::make_unique<DeviceWork>();
    EXPECT_FALSE(DeviceWork::stopAsked());

    DeviceWork::endAfterRuns(&context, [&ended] { ended << QStringLiteral("first"); }, 60000);
    DeviceWork::endAfterRuns(&context, [&ended] { ended << QStringLiteral("second"); }, 60000);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(DeviceWork::stopAsked());
    EXPECT_FALSE(DeviceWork::ending()) << "ending while the runs go on: their waits would return unanswered";
    stoppable.reset();
    runPostedEnds();
    EXPECT_TRUE(ended.isEmpty()) << "ended while a run still goes on";
    polling.reset();
    EXPECT_TRUE(ended.isEmpty()) << "ended inside the last step of the run";
    runPostedEnds();
    EXPECT_EQ(ended, QStringList{QStringLiteral("first")});
    EXPECT_TRUE(DeviceWork::ending());

    // A run that does not stop: the end comes after the bound all the same.
    const DeviceWork stuck;
    DeviceWork::endAfterRuns(&context, [&ended] { ended << QStringLiteral("bound"); }, 50);
    EXPECT_EQ(ended.size(), 1);
    QElapsedTimer since;
    since.start();
    while (ended.size() < 2 && since.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(ended.value(1), QStringLiteral("bound"));
}

} // namespace
