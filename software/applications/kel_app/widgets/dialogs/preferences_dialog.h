#pragma once

// The application's preferences window. It loads every shown preference once when built and
// writes them all back on OK; Cancel stores nothing.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

class FixtureLibrary;
class PreferencesManager;
class QTabWidget;
class SystemPreferencesWidget;
class WorkspacePreferencesWidget;

class PreferencesDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    PreferencesDialog(bool oneToOne, PreferencesManager *preferences, FixtureLibrary *library,
                      QWidget *parent = nullptr);

    void done(int result) override;
    void retranslate() override;

    QTabWidget *tabs() const { return m_tabs; }
    WorkspacePreferencesWidget *workspace() const { return m_workspace; }
    SystemPreferencesWidget *system() const { return m_system; }

private:
    QTabWidget *m_tabs;
    WorkspacePreferencesWidget *m_workspace;
    SystemPreferencesWidget *m_system;
};
