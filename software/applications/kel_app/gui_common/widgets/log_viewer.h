#pragma once

// The side panel that shows the newest lines of the program's log, filtered by source and
// severity, refreshed every 5 seconds when new lines arrived.

#include "sections/group_section_box.h"
#include "templates/translatable_widget.h"

#include <atomic>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QTextEdit;
class QTimer;

class LogViewer : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT
public:
    explicit LogViewer(QWidget *parent = nullptr);
    ~LogViewer() override;

    void retranslate() override;

    // Rebuilds the text now when forced, else only when lines arrived since the last one.
    void refresh(bool force = false);

    unsigned int maximumSeverity() const { return m_maximumSeverity; }
    QTextEdit *textView() const { return m_text; }
    QComboBox *levelBox() const { return m_level; }
    QCheckBox *sourceBox(int facility) const;
    QAction *clearAction() const { return m_clear; }
    QAction *pauseAction() const { return m_pause; }
    QAction *saveAction() const { return m_save; }
    QTimer *refreshTimer() const { return m_timer; }

signals:
    void saveToUSBClicked();

private:
    static void noteLine(uint32_t priority, int64_t time, const char *text, void *context);
    void clearLog();

    unsigned int m_maximumSeverity = 6;
    // Set by the log sink on whatever thread logs; read and cleared on the GUI thread.
    std::atomic<bool> m_changed{true};
    QTimer *m_timer;
    QLabel *m_levelLabel;
    QComboBox *m_level;
    QAction *m_clear;
    QAction *m_pause;
    QAction *m_save;
    QCheckBox *m_system;
    QCheckBox *m_video;
    QCheckBox *m_network;
    QTextEdit *m_text;
};
