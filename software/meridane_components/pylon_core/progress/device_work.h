#pragma once

// Work on devices that must not be left part-way when the program is asked to end (a firmware
// reload, a calibration store, Quick Addressing). Asked to end, the program asks each run to
// stop as its Cancel stops it and ends only once the last run has stopped, or when the bound
// passes, which the log says. From then on no device request may start: every nested event loop
// returns at once, and a wait that returned so must not be taken for an answer. GUI thread only.

#include <functional>

class QObject;

namespace Pylon {

// One run, for the life of the object.
class DeviceWork
{
public:
    // `stop` is called once if the program is asked to end during the run; the run then stops
    // at its next safe point. Runs that look at stopAsked() at their safe points need none.
    explicit DeviceWork(std::function<void()> stop = {});
    ~DeviceWork();
    DeviceWork(const DeviceWork &) = delete;
    DeviceWork &operator=(const DeviceWork &) = delete;

    // The program was asked to end: runs stop at their next safe point.
    static bool stopAsked();
    // The program is ending: its event loops return at once, nothing more is sent.
    static bool ending();

    // Ends the program with `end`: at once when no run goes on; otherwise once the last run has
    // stopped (from the event loop), or after `boundMs` all the same. A second ask while the
    // first waits changes nothing. `end` is dropped when `context` is gone.
    static void endAfterRuns(QObject *context, std::function<void()> end, int boundMs);
};

} // namespace Pylon
