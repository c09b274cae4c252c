#pragma once

#include "crash_reporter/t6_crash_reporter.h"

#include <QApplication>

#include <memory>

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

    // Goes before the application object's own end: the dialog is a window that must not
    // outlive the style, and the reporter's clean-up of the crash folder must run.
    std::unique_ptr<T6CrashReporter> m_reporter;
};
