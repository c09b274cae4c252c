/*
 * Joins the workspace and system preference pages as tabs of one fixed-size dialog. The pages hold
 * the edits until the dialog ends, and done has them applied only when the result is Accepted.
 */
#include "preferences_dialog.h"

#include "system_preferences_widget.h"
#include "tabbed_dialog_layout.h"
#include "workspace_preferences_widget.h"

#include <QDialogButtonBox>
#include <QTabWidget>

PreferencesDialog::PreferencesDialog(bool oneToOne, PreferencesManager *preferences, FixtureLibrary *library,
                                     QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_tabs(new QTabWidget(this))
{
    m_system = new SystemPreferencesWidget(preferences, m_tabs);
    m_workspace = new WorkspacePreferencesWidget(oneToOne, preferences, library, m_tabs);
    // The order of these two calls fixes the tab indexes that retranslate relies on; the titles
    // are empty until it runs.
    m_tabs->addTab(m_workspace, QString());
    m_tabs->addTab(m_system, QString());

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layOutTabsAboveButtons(this, m_tabs, buttons);

    setInitialSize(QSize(420, 450), Tessella::Preferred);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PreferencesDialog::done(int result)
{
    // Both accept and reject end in done, so this one test covers the buttons, Escape and a direct
    // call with a result.
    if (result == QDialog::Accepted) {
        // Applied before QDialog::done, which hides the dialog and emits its signals, so listeners
        // run after both pages have been applied.
        m_workspace->apply();
        m_system->apply();
    }
    QDialog::done(result);
}

void PreferencesDialog::retranslate()
{
    setWindowTitle(tr("Preferences"));
    // Index 0 is the workspace page although the system page is constructed first.
    m_tabs->setTabText(0, tr("Workspace"));
    m_tabs->setTabText(1, tr("System"));
}
