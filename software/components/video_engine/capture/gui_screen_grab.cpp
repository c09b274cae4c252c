#include "capture/gui_screen_grab.h"

#include "pylon_core/threads/sanitizer_handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Kept apart from the object so that an ask still on its way when the grab goes finds it.
struct GuiScreenGrab::Shared
{
    std::mutex mutex;
    std::condition_variable answered;
    Target target;
    // Asks made so far, and the newest one the latest picture answers.
    uint64_t asked = 0;
    uint64_t served = 0;
    // An ask is on its way to the GUI thread: one is enough for every asker.
    bool posted = false;
    Picture latest;

    Target currentTarget()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return target;
    }

    // GUI thread: one grab answers every ask made before it began.
    void serve()
    {
        Target now;
        uint64_t answers = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            posted = false;
            now = target;
            answers = asked;
        }
        Picture picture = take(now);
        {
            std::lock_guard<std::mutex> lock(mutex);
            latest = std::move(picture);
            served = answers;
        }
        answered.notify_all();
    }

    static Picture take(const Target &target)
    {
        Picture picture;
        picture.image = GuiScreenGrab::grabRegion(target);
        picture.outcome = picture.image.isNull() ? Outcome::Failed : Outcome::Taken;
        return picture;
    }
};

// An ask is a bare event to an object that holds the shared part itself: what is asked lies in
// the shared part under its mutex, and the event's own hand-over is told to the thread checker.
class GuiScreenGrab::AskReceiver : public QObject
{
public:
    explicit AskReceiver(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    static QEvent::Type askType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    bool event(QEvent *event) override
    {
        KEL_TAKEN_OVER(event);
        if (event->type() != askType())
            return QObject::event(event);
        m_shared->serve();
        return true;
    }

private:
    const std::shared_ptr<Shared> m_shared;
};

void GuiScreenGrab::ReceiverDeleter::operator()(QObject *receiver) const
{
    // Deleted on its own thread, where its pending asks are dropped with it.
    if (QThread::currentThread() == receiver->thread() || !QCoreApplication::instance())
        delete receiver;
    else
        receiver->deleteLater();
}

GuiScreenGrab::GuiScreenGrab() : m_shared(std::make_shared<Shared>()), m_receiver(new AskReceiver(m_shared))
{
    // Made on the restart thread too: its asks must still be answered by the GUI thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        if (m_receiver->thread() != app->thread())
            m_receiver->moveToThread(app->thread());
}

GuiScreenGrab::~GuiScreenGrab() = default;

void GuiScreenGrab::setTarget(const Target &target)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->target = target;
}

GuiScreenGrab::Picture GuiScreenGrab::grab(int waitMs)
{
    Shared &s = *m_shared;
    if (QThread::currentThread() == m_receiver->thread())
        return Shared::take(s.currentTarget());

    std::unique_lock<std::mutex> lock(s.mutex);
    const uint64_t ask = ++s.asked;
    if (!s.posted) {
        s.posted = true;
        lock.unlock();
        auto *ask = new QEvent(AskReceiver::askType());
        KEL_HANDED_OVER(ask);
        QCoreApplication::postEvent(m_receiver.get(), ask);
        lock.lock();
    }
    // Bounded: the GUI thread may itself be waiting for the asking thread (to stop it).
    if (!s.answered.wait_for(lock, std::chrono::milliseconds(std::max(0, waitMs)), [&] { return s.served >= ask; }))
        return Picture();
    return s.latest;
}

// The region is in the screen's own pixels; QScreen::grabWindow takes device-independent
// ones and multiplies them by the screen's scale factor. On a scaled screen the grab starts at
// the screen's corner, reaches past the region's far corner and the region is cut out in pixels.
QImage GuiScreenGrab::grabRegion(const Target &target)
{
    QScreen *screen = target.screen.data();
    if (!screen || target.region.isEmpty())
        return QImage();
    const QRect &region = target.region;
    const qreal factor = screen->devicePixelRatio();
    if (qFuzzyCompare(factor, qreal(1))) {
        const QRect &geometry = target.screenGeometry;
        return screen
            ->grabWindow(0, geometry.left() + region.left(), geometry.top() + region.top(), region.width(),
                         region.height())
            .toImage();
    }
    const QRect logical = screen->geometry();
    const int width = int(std::ceil((region.right() + 1) / factor)) + 1;
    const int height = int(std::ceil((region.bottom() + 1) / factor)) + 1;
    QImage whole = screen->grabWindow(0, logical.left(), logical.top(), width, height).toImage();
    if (whole.isNull())
        return whole;
    QImage part = whole.copy(region);
    part.setDevicePixelRatio(1);
    return part;
}
