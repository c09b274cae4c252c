#pragma once

// What the main window asks of the open show's life cycle: create, open, save, save under
// another name and close. The application object answers through its signals
// (loadProjectSucceeded, loadProjectFailed, createProjectFailed). The show session is the
// program's; tests install their own.

#include <QSize>
#include <QString>

#include <cstdint>

class ShowLifeCycle
{
public:
    virtual ~ShowLifeCycle() = default;

    virtual void createShow(const QString &path, const QSize &canvas, uint8_t interpolationMode, double dotPitch,
                            bool unpatchedDmxOverride) = 0;
    virtual void loadShow(const QString &path) = 0;
    // True when the open show was written to its file.
    virtual bool saveShow() = 0;
    // Why the last saveShow failed, in the system's words; empty when it did not say.
    virtual QString saveError() const { return QString(); }
    // Archive and runtime errors propagate (std::runtime_error).
    virtual void saveShowAs(const QString &path) = 0;
    // Writes a copy of the open show without adopting it; throws std::runtime_error on failure.
    virtual void saveShowCopy(const QString &path) = 0;
    virtual void closeShow() = 0;
    // The same as the program ends: nothing waits on the operator, a show that cannot be saved
    // is logged. A life cycle that never asks closes as it always does.
    virtual void closeShowWithoutQuestions() { closeShow(); }
    // Where the show goes should the program end now and its save fail: a folder of the
    // program's own when the show's folder is gone; empty when it is not saved anywhere.
    virtual QString placeAtEnd() const { return QString(); }
    virtual bool hasShow() const = 0;
    // The open show as it is kept (Save As through a link to it keeps its own name); empty
    // without one.
    virtual const QString &showPath() const = 0;
};
