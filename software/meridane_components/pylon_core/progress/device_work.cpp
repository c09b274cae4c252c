/*
 * Keeps a list of device runs in progress and holds back the program's end until the list is empty
 * or a time bound passes. Constructing a DeviceWork enters it with its stop function, and
 * destroying it takes both out. A request to end stores the end function, raises the stop flag and
 * calls the stops; the last run's destructor or the bound's timer then leads to endNow(),
 * whichever comes first. The state is file-wide and has no lock.
 */
#include "pylon_core/progress/device_work.h"

#include "pylon_core/log/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace Pylon {

namespace {

std::vector<DeviceWork *> g_runs;
std::vector<std::function<void()>> g_stops; // beside g_runs, one each
bool g_stopAsked = false;
bool g_ending = false;
QPointer<QObject> g_endContext;
std::function<void()> g_end;

void endNow()
{
    if (!g_end)
        return;
    // Taken out and cleared before the call, so when both the timer and the last run get here, the
    // second finds g_end empty and returns.
    std::function<void()> end = std::move(g_end);
    g_end = nullptr;
    // Set before end() runs, so code reached from it already sees ending() as true.
    g_ending = true;
    if (g_endContext)
        end();
}

} // namespace

DeviceWork::DeviceWork(std::function<void()> stop)
{
    g_runs.push_back(this);
    g_stops.push_back(std::move(stop));
}

DeviceWork::~DeviceWork()
{
    for (size_t i = 0; i < g_runs.size(); ++i) {
        if (g_runs[i] == this) {
            // Both vectors lose the same index, which keeps each stop beside its run.
            g_runs.erase(g_runs.begin() + long(i));
            g_stops.erase(g_stops.begin() + long(i));
            break;
        }
    }
    // The program ends from the event loop, never from inside the run's last step.
    if (g_runs.empty() && g_end && g_endContext) {
        logPrint(LogSystemInfo, "The work on the devices has stopped: the program ends");
        QTimer::singleShot(0, g_endContext.data(), &endNow);
    }
}

bool DeviceWork::stopAsked()
{
    return g_stopAsked;
}

bool DeviceWork::ending()
{
    return g_ending;
}

void DeviceWork::endAfterRuns(QObject *context, std::function<void()> end, int boundMs)
{
    if (g_end || !end)
        return;
    g_endContext = context;
    g_end = std::move(end);
    g_stopAsked = true;
    if (g_runs.empty()) {
        endNow();
        return;
    }
    logPrint(LogSystemInfo, "Asked to end during work on the devices: the program ends once it has stopped");
    QTimer::singleShot(boundMs, context, [boundMs] {
        if (!g_end)
            return;
        logPrint(LogSystemWarning, "The work on the devices did not stop within %d s: the program ends all the same",
                 boundMs / 1000);
        endNow();
    });
    // A stop may end its run at once: each is taken from a copy.
    const std::vector<std::function<void()>> stops = g_stops;
    for (const std::function<void()> &stop : stops)
        if (stop)
            stop();
}

} // namespace Pylon
