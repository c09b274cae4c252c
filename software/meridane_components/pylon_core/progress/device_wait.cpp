#include "pylon_core/progress/device_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include <deque>

namespace Pylon {

namespace {

struct HeldWork
{
    QPointer<QObject> context;
    std::function<void()> work;
    QString key;
};

int g_waits = 0;
std::function<int(QEventLoop &)> g_loopRunner;
std::deque<HeldWork> g_held;
bool g_releasePosted = false;

void releaseHeld();

// The held work runs from the event loop, never from the end of the wait itself: the caller of
// the wait goes on first.
void postRelease()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (g_releasePosted || g_held.empty() || !application)
        return;
    g_releasePosted = true;
    QMetaObject::invokeMethod(application, &releaseHeld, Qt::QueuedConnection);
}

void releaseHeld()
{
    g_releasePosted = false;
    // A wait that started meanwhile (the next request of a run) keeps it held; its end posts
    // the release again.
    while (!g_held.empty() && g_waits == 0) {
        HeldWork next = std::move(g_held.front());
        g_held.pop_front();
        if (next.context && next.work)
            next.work();
    }
}

} // namespace

DeviceWait::DeviceWait()
{
    ++g_waits;
}

DeviceWait::~DeviceWait()
{
    if (--g_waits == 0)
        postRelease();
}

bool DeviceWait::running()
{
    return g_waits > 0;
}

void DeviceWait::whenIdle(QObject *context, std::function<void()> work, const QString &key)
{
    if (!context || !work)
        return;
    if (g_waits == 0 && g_held.empty()) {
        work();
        return;
    }
    if (!key.isEmpty()) {
        for (auto it = g_held.begin(); it != g_held.end(); ++it) {
            if (it->key == key) {
                g_held.erase(it);
                break;
            }
        }
    }
    g_held.push_back(HeldWork{context, std::move(work), key});
    if (g_waits == 0)
        postRelease();
}

int DeviceWait::exec(QEventLoop &loop)
{
    return g_loopRunner ? g_loopRunner(loop) : loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void DeviceWait::setLoopRunner(std::function<int(QEventLoop &)> runner)
{
    g_loopRunner = std::move(runner);
}

} // namespace Pylon
