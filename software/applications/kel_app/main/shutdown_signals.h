#pragma once
// How the program hears that it must end from outside its window: SIGTERM, SIGINT, SIGHUP and
// SIGQUIT (a logout, a shut-down, Ctrl+C, a closed terminal) are handed from the signal handler
// to the event loop, which then closes the program as the window's close does; a display that
// went away ends the program at once inside the windowing system's code, so what must be kept
// is kept right there, before it ends.
#include <QObject>

#include <functional>

class QSocketNotifier;

class ShutdownSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; one object per process. Its end leaves the signals taken and
    // dropped for the rest of the process: by then the program is ending.
    explicit ShutdownSignals(QObject *parent = nullptr);
    ~ShutdownSignals() override;

    // Called, on the thread that lost the display, just before the program ends for it.
    void setDisplayLost(std::function<void()> keep) { m_displayLost = std::move(keep); }

signals:
    // One of those signals arrived; emitted from the event loop.
    void endRequested(int signalNumber);

private:
    void readSignal();
    static void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QSocketNotifier *m_notifier = nullptr;
    std::function<void()> m_displayLost;
};
