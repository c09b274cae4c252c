#include "kel_app/main/shutdown_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
ShutdownSignals *g_instance = nullptr;
QtMessageHandler g_previousHandler = nullptr;
// A logout or shut-down (SIGTERM), Ctrl+C (SIGINT), a closed terminal or dropped remote session
// (SIGHUP), Ctrl+\ (SIGQUIT).
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
bool g_installed[kSignalCount] = {};

// A signal ignored when the program started stays ignored (nohup, a job started in the
// background); a logout's SIGTERM is always heard.
bool keptIgnored(int number)
{
    struct sigaction current = {};
    return number != SIGTERM && ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Only what is safe in a signal handler: one byte into the pipe.
void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_signalPipe[1] >= 0)
        (void)::send(g_signalPipe[1], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = saved;
}

// Once the program is past its object, an ending signal is taken and dropped: the program is
// already ending, and what is left of the teardown (the show's and the instance's locks) must
// still run.
void onSignalAfterEnd(int)
{
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject *parent) : QObject(parent)
{
    if (g_instance)
        return;
    g_instance = this;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ShutdownSignals::readSignal);
        struct sigaction action = {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kSignalCount; ++i)
            g_installed[i] = !keptIgnored(kSignals[i]) && ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
    g_previousHandler = qInstallMessageHandler(&ShutdownSignals::onQtMessage);
}

ShutdownSignals::~ShutdownSignals()
{
    if (g_instance != this)
        return;
    qInstallMessageHandler(g_previousHandler);
    if (m_notifier) {
        // The earlier actions are not put back: a signal ended by default would cut the rest of
        // the teardown and leave the locks behind. The pipe closes only once no handler writes to it.
        struct sigaction taken = {};
        taken.sa_handler = &onSignalAfterEnd;
        sigemptyset(&taken.sa_mask);
        taken.sa_flags = SA_RESTART;
        for (size_t i = 0; i < kSignalCount; ++i)
            if (g_installed[i])
                ::sigaction(kSignals[i], &taken, nullptr);
        delete m_notifier;
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    g_instance = nullptr;
}

void ShutdownSignals::readSignal()
{
    unsigned char byte = 0;
    if (::recv(g_signalPipe[0], &byte, 1, MSG_DONTWAIT) == 1)
        emit endRequested(int(byte));
}

void ShutdownSignals::onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The windowing system's words just before it ends the process for a display that went
    // away; nothing of the program runs after them.
    // Kept on the thread that owns the show only: the windowing system says it there.
    static bool kept = false;
    const bool ownThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!kept && ownThread && g_instance && g_instance->m_displayLost
        && message.startsWith(QLatin1String("The X11 connection broke"))) {
        kept = true;
        g_instance->m_displayLost();
    }
    if (g_previousHandler) // Qt's own when none was installed before
        g_previousHandler(type, context, message);
}
