#pragma once

// The window that shows while the program starts its services: the product logo, the
// start-up's progress as a bar and a percentage, the maker's logo, the version, the source
// revision with the build time and the maker's notice. The start-up blocks the GUI thread,
// so every report and every visibility or text change paints the window itself, without
// letting the operator act yet. It stays on top, so it steps aside while a start-up question
// or box is up: without a window manager the question would sit behind it unanswerable. Once
// the main window shows it stays until it is closed.

#include "pylon_core/progress/progress_reporter.h"
#include "templates/translatable_widget.h"

#include <QPointer>
#include <QVector>
#include <QWidget>

class QLabel;
class QProgressBar;
class StaticSvgWidget;

class SplashScreen : public TranslatableWidget<QWidget, Ui::NoForm>
{
    Q_OBJECT
public:
    SplashScreen();
    ~SplashScreen() override;

    Pylon::ProgressReporter *progressReporter() { return &m_progress; }

    QProgressBar *progressBar() const { return m_bar; }
    QLabel *percentageLabel() const { return m_percentage; }
    QLabel *versionLabel() const { return m_version; }
    QLabel *revisionLabel() const { return m_revision; }
    QLabel *noticeLabel() const { return m_notice; }
    StaticSvgWidget *productLogo() const { return m_productLogo; }
    StaticSvgWidget *makerLogo() const { return m_makerLogo; }

    void setVisible(bool visible) override;
    void retranslate() override;

    // The logo files, found through the current theme's search paths.
    static const char *const kProductLogo;
    static const char *const kMakerLogo;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // From the moment the main window shows, the splash stays until it is closed: the start-up
    // choice that comes up at once must not take it away before its time.
    void stayUntilClosed();

protected:
    void customEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    static void onProgress(uint64_t value, uint64_t maximum, void *context);
    void showProgress(uint64_t value, uint64_t maximum);
    void buildLayout();
    void updateLogos();
    void questionShown(QWidget *question);
    void questionHidden(QWidget *question);

    Pylon::ProgressReporter m_progress;
    QLabel *m_percentage = nullptr;
    QProgressBar *m_bar = nullptr;
    StaticSvgWidget *m_productLogo = nullptr;
    StaticSvgWidget *m_makerLogo = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_revision = nullptr;
    QLabel *m_notice = nullptr;
    // The modal windows shown since the splash stepped aside; it comes back when all are gone.
    QVector<QPointer<QWidget>> m_questions;
    bool m_steppedAside = false;
    bool m_staysUntilClosed = false;
};

// The splash artwork is compiled into a static library: registered once at start-up.
void registerSplashResources();
