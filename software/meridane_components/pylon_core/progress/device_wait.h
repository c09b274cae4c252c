#pragma once

// While the program waits on a device (a flash request, a firmware reload, a calibration store),
// work that a console, a timer or a file starts is held back: nothing of it may run inside the
// wait, where it would open a box nobody can answer or change the show under the exchange. Held
// work runs in the order it came once the last wait has ended, from the event loop that runs
// then. GUI thread only.

#include <QString>

#include <functional>

class QEventLoop;
class QObject;

namespace Pylon {

// One wait on devices, for the life of the object; waits nest.
class DeviceWait
{
public:
    DeviceWait();
    ~DeviceWait();
    DeviceWait(const DeviceWait &) = delete;
    DeviceWait &operator=(const DeviceWait &) = delete;

    static bool running();
    // Runs `work` now when no wait runs and nothing is held; otherwise holds it until the last
    // wait has ended. Work held under the same non-empty key is replaced by the newer (a
    // console's later value stands for the earlier) and takes its place at the end. Work whose
    // `context` is gone by then is dropped.
    static void whenIdle(QObject *context, std::function<void()> work, const QString &key = QString());

    // Runs the event loop of a wait on devices and returns what its exec returns. Without a
    // runner of the program's own, the loop takes no operator input: it stays queued for later.
    static int exec(QEventLoop &loop);
    // How waits run their loop from now on (the program's window system answers its own
    // requests in them); an empty runner restores the plain one.
    static void setLoopRunner(std::function<int(QEventLoop &)> runner);
};

} // namespace Pylon
