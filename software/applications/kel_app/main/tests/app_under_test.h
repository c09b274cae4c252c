#pragma once

// The one application object of the application test program, shared by its test files,
// with a show life cycle that records what the program asks of it.

#include "kel_app/main/show_life_cycle.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

class KelApplication;

// Answers like the real life cycle through the application's signals: a load succeeds unless
// failLoads is set (the show open before, if any, is then opened again); saves return
// saveResult; saving as or copying to a path containing "unwritable" throws.
class RecordingShowLifeCycle : public ShowLifeCycle
{
public:
    explicit RecordingShowLifeCycle(KelApplication *application) : m_application(application) {}

    void createShow(const QString &path, const QSize &, uint8_t, double, bool) override;
    void loadShow(const QString &path) override;
    bool saveShow() override;
    void saveShowAs(const QString &path) override;
    void saveShowCopy(const QString &path) override;
    void closeShow() override;
    bool hasShow() const override { return m_open; }
    const QString &showPath() const override { return m_open ? m_path : m_none; }

    QStringList calls;
    bool saveResult = true;
    bool failLoads = false;

private:
    KelApplication *m_application;
    bool m_open = false;
    QString m_path;
    const QString m_none;
};

KelApplication *appUnderTest();
RecordingShowLifeCycle &showLifeCycleUnderTest();
// Runs the deferred start-up once, answering its library boxes.
bool runStartUp();
// The values the splash screen's bar showed during the start-up, and its maximum.
const std::vector<int> &splashValues();
int splashMaximum();
