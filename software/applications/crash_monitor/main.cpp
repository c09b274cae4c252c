#include "crash_monitor/t6_crash_monitor_application.h"

#include <csignal>

int main(int argc, char **argv)
{
    // The client may be gone when we write our line to it.
    ::signal(SIGPIPE, SIG_IGN);
    T6CrashMonitorApplication application(argc, argv);
    return application.exec();
}
