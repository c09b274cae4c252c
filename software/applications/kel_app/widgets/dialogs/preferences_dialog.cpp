#include "preferences_dialog.h"

#include "system_preferences_widget.h"
#include "workspace_preferences_widget.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

PreferencesDialog::PreferencesDialog(bool oneToOne, PreferencesManager *preferences, FixtureLibrary *library,
                                     QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_tabs(new QTabWidget(this))
{
    m_system = new SystemPreferencesWidget(preferences, m_tabs);
    m_workspace = new WorkspacePreferencesWidget(oneToOne, preferences, library, m_tabs);
    m_tabs->addTab(m_workspace, QString());
    m_tabs->addTab(m_system, QString());

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The tabs reach the window's edges; the buttons keep their usual distance from them.
    auto *layout = new QVBoxLayout(this);
    QMargins margins = layout->contentsMargins();
    margins.setTop(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(buttons);
    buttons->setContentsMargins(margins);

    setInitialSize(QSize(420, 450), Tessella::Preferred);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PreferencesDialog::done(int result)
{
    if (result == QDialog::Accepted) {
        m_workspace->apply();
        m_system->apply();
    }
    QDialog::done(result);
}

void PreferencesDialog::retranslate()
{
    setWindowTitle(tr("Preferences"));
    m_tabs->setTabText(0, tr("Workspace"));
    m_tabs->setTabText(1, tr("System"));
}
