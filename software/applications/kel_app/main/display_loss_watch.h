#pragma once
// A display that went away (the X server ended, a logout) heard before the windowing system acts
// on it. Qt's X11 platform ends the process at once from its event processing when it finds its
// connection broken, with whatever runs below on the stack (a device work's wait) cut short. The
// watch looks at the connection before each round of that processing; once it is broken, that
// processing leaves the event loop for good and the loss is said, so that the program ends as
// SIGTERM ends it: its device work stops at its next safe point first. Where Xlib finds the loss
// first, its handlers say it the same way and leave the process running. Without the X11 platform,
// or with an event loop it cannot watch, it does nothing. GUI thread only; one per process.
#include <QObject>

class DisplayLossWatch : public QObject
{
    Q_OBJECT

public:
    explicit DisplayLossWatch(QObject *parent = nullptr);
    ~DisplayLossWatch() override;

    // Whether the connection is watched: the window system's processing was found to watch.
    bool watching() const;

signals:
    // The connection to the display is broken; emitted once, from the event loop.
    void displayLost();
};
