#pragma once

#include "crash_reporter/t6_crash_reporter.h"

#include <QApplication>

// The reporter program: says "connected" to the monitor, reads the hand-off file named on
// its command line, then reports the crash.
class T6CrashReporterApplication : public QApplication
{
    Q_OBJECT
public:
    T6CrashReporterApplication(int &argc, char **argv);

    bool event(QEvent *event) override;

    static int launchEventType();

private:
    void launched();

    T6CrashReporter *m_reporter;
};
