#pragma once

#include "crash_monitor/handoff_file.h"
#include "crash_monitor/unreported_dumps.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>

class CrashReportWidget;

// What the reporter does with one crash: a silent save, or the crash dialog with its
// Email, Save and Exit. Kept apart from the application object so that it runs in tests.
class T6CrashReporter : public QObject
{
    Q_OBJECT
public:
    struct Setup {
        QString crashFolder;    // where dumps, hand-off files and mail packages live
        QString serviceAddress;
        QString namespaceUri;
        QString sharedBlockKey;
    };
    explicit T6CrashReporter(const Setup &setup, QObject *parent = nullptr);
    ~T6CrashReporter() override;

    // Reads the hand-off file and deletes it when it lies in the crash folder.
    void readHandoff(const QString &path);
    // The crash is of an earlier run, offered at the program's next start.
    void setEarlierRun(bool earlierRun) { m_earlierRun = earlierRun; }
    const HandoffFile::Facts &facts() const { return m_facts; }

    void reportCrash();
    bool autoSave();
    bool saveAs();
    bool sendByMail();
    bool shutdown();

    bool createDumpPackage(const QString &packagePath);
    // crash_log.cdp in the crash folder; kept until the next Email or the reporter's end, as
    // the mail client may read it after the hand-off returned.
    QString mailPackagePath() const;
    CrashReportWidget *dialog() const;

    static QString settingsFileName();
    static Setup setupFromSettings(const QString &crashFolder);

signals:
    // The reporter is done: the application ends.
    void finished();

private:
    const uint8_t *sharedBlock() const;
    // At the end: the mail package goes, and the dump once a saved package holds it; a dump
    // kept after the operator answered is marked so that no later start offers it again.
    void removeCrashFiles();

    Setup m_setup;
    HandoffFile::Facts m_facts;
    QPointer<CrashReportWidget> m_dialog;
    bool m_dumpSaved = false; // a package outside the crash folder holds the dump
    bool m_earlierRun = false;
    bool m_answered = false;  // the operator (or the program's crash wait) said what to do
    std::unique_ptr<UnreportedDumps::Hold> m_hold;
};
