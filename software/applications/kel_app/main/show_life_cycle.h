#pragma once

// What the main window asks of the open show's life cycle: create, open, save, save under
// another name and close. The application object answers through its signals
// (loadProjectSucceeded, loadProjectFailed, createProjectFailed). Until a life cycle is
// installed the program runs without a show: nothing can be opened or created, and saving
// has nothing to write.

#include <QSize>
#include <QString>

#include <cstdint>

class KelApplication;

class ShowLifeCycle
{
public:
    virtual ~ShowLifeCycle() = default;

    virtual void createShow(const QString &path, const QSize &canvas, uint8_t interpolationMode, double dotPitch,
                            bool unpatchedDmxOverride) = 0;
    virtual void loadShow(const QString &path) = 0;
    // True when the open show was written to its file.
    virtual bool saveShow() = 0;
    // Archive and runtime errors propagate (std::runtime_error).
    virtual void saveShowAs(const QString &path) = 0;
    // Writes a copy of the open show without adopting it; throws std::runtime_error on failure.
    virtual void saveShowCopy(const QString &path) = 0;
    virtual void closeShow() = 0;
    virtual bool hasShow() const = 0;
};

// The program without a show: opening or creating one fails with a clear error.
class NoShowLifeCycle : public ShowLifeCycle
{
public:
    explicit NoShowLifeCycle(KelApplication *application) : m_application(application) {}

    void createShow(const QString &path, const QSize &canvas, uint8_t interpolationMode, double dotPitch,
                    bool unpatchedDmxOverride) override;
    void loadShow(const QString &path) override;
    bool saveShow() override { return true; }
    void saveShowAs(const QString &path) override;
    void saveShowCopy(const QString &path) override;
    void closeShow() override {}
    bool hasShow() const override { return false; }

private:
    KelApplication *m_application;
};
