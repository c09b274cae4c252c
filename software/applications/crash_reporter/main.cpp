#include "crash_reporter/t6_crash_reporter_application.h"

#include "platform/frameless_platform.h"
#include "scaling/dpi.h"
#include "theme/apply_theme.h"

#include <csignal>

int main(int argc, char **argv)
{
    // The monitor may have ended before we say "connected".
    ::signal(SIGPIPE, SIG_IGN);
    Tessella::setHighDpiAttributes();
    Tessella::registerResources();
    Tessella::setDontCreateNativeSiblings();
    T6CrashReporterApplication application(argc, argv);
    return application.exec();
}
