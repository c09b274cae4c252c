/*
 * Runs the reporter in two stages. The constructor finishes what must be in place before the
 * monitor reads "connected" on standard output: the shared block is attached and the hand-off file
 * read. It then posts an event to itself, so the crash is reported only once the event loop runs
 * and quit() can take effect. From there the reporter's finished signal ends the application.
 */
#include "crash_reporter/t6_crash_reporter_application.h"

#include "crash_monitor/crash_files.h"
#include "kel_app/main/crash/crash_client.h"
#include "kel_app/main/crash/shared_client_info.h"
#include "pylon_core/log/log.h"
#include "theme/apply_theme.h"

#include <cstdio>

T6CrashReporterApplication::T6CrashReporterApplication(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_reporter(std::make_unique<T6CrashReporter>(T6CrashReporter::setupFromSettings(
          CrashFiles::crashFolder(QString::fromLatin1(CrashClient::kServiceKey)))))
{
    Tessella::applyTheme(Tessella::Theme::Dark);
    // Held before "connected": the monitor ends at that line, and the block lives only while
    // some process holds it.
    SharedClientInfo::attach(SharedClientInfo::kSize, QString::fromLatin1(SharedClientInfo::kKey));
    // The dump is held before "connected" too: no start of the program in between offers it.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 2)
        m_reporter->readHandoff(arguments.at(1));
    m_reporter->setEarlierRun(arguments.size() >= 3 && arguments.at(2) == QLatin1String(UnreportedDumps::kEarlierRunArgument));
    std::fputs("connected\n", stdout);
    std::fflush(stdout);
    // Queued, so that a reporter method which emits finished returns before the application quits.
    connect(m_reporter.get(), &T6CrashReporter::finished, this, &QCoreApplication::quit, Qt::QueuedConnection);
    postEvent(this, new QEvent(QEvent::Type(launchEventType())));
}

int T6CrashReporterApplication::launchEventType()
{
    // Registered on the first call and kept, so the posted event and the comparison in event() use
    // the same number.
    static const int type = QEvent::registerEventType();
    return type;
}

bool T6CrashReporterApplication::event(QEvent *event)
{
    if (int(event->type()) == launchEventType()) {
        launched();
        return true;
    }
    return QApplication::event(event);
}

void T6CrashReporterApplication::launched()
{
    Pylon::logPrintLevel(0, "Crash reporter launched\n");
    const QStringList arguments = QCoreApplication::arguments();
    // Argument 0 is the program itself, so fewer than two means no hand-off file was named.
    if (arguments.size() < 2) {
        Pylon::logPrintLevel(0, "Shutting down T6\n");
        quit();
        return;
    }
    m_reporter->reportCrash();
}
