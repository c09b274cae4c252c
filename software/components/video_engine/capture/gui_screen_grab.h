#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>

#include <memory>

class QObject;
class QScreen;

// A region of a screen through QScreen::grabWindow. That call belongs to the GUI thread: it
// reads the windows and their backing stores, which the GUI thread shows, hides and repaints.
// On the GUI thread the grab is made at once; any other thread posts an ask to the GUI thread
// and takes the finished picture, waiting a bounded time, so that a GUI thread that is busy
// (or waits on the asking thread) costs a late picture, never a deadlock.
class GuiScreenGrab
{
public:
    // The region in the screen's own pixels; the screen's place and size in those pixels.
    struct Target
    {
        QPointer<QScreen> screen;
        QRect screenGeometry;
        QRect region;
    };
    enum class Outcome { Taken, Failed, NotYet };
    struct Picture
    {
        Outcome outcome = Outcome::NotYet;
        QImage image; // set when taken
    };

    // Needs the application object: the asks go to its thread.
    GuiScreenGrab();
    ~GuiScreenGrab();
    GuiScreenGrab(const GuiScreenGrab &) = delete;
    GuiScreenGrab &operator=(const GuiScreenGrab &) = delete;

    // Any thread; grabs asked from now on take this target.
    void setTarget(const Target &target);

    // A picture grabbed after this call began. Off the GUI thread, `NotYet` when the GUI
    // thread did not get to it within `waitMs`.
    Picture grab(int waitMs);

private:
    // The grab itself; GUI thread only.
    static QImage grabRegion(const Target &target);

    struct Shared;
    class AskReceiver;
    struct ReceiverDeleter
    {
        void operator()(QObject *receiver) const;
    };

    std::shared_ptr<Shared> m_shared;
    // Lives on the GUI thread; the asks are posted to it.
    std::unique_ptr<AskReceiver, ReceiverDeleter> m_receiver;
};
