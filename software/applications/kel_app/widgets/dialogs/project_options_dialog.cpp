/*
 * Hosts up to two option tabs that are built by registered factories, and carries their values in
 * a ProjectOptions. The constructor reads the show once and lets each tab load from it; apply()
 * reads the show again, lets the tabs overwrite their own values and runs one command with the
 * result. A tab without a factory keeps a null widget, and the later steps test for that.
 */
#include "project_options_dialog.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/show_settings_commands.h"
#include "input/typed_number.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "tabbed_dialog_layout.h"

#include "pylon_core/archive/archive.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>

namespace {

// A function-local static is built on first use, so a factory can be registered during static
// initialisation whatever order the source files are initialised in.
ProjectOptionsTabs::Factory &dmxMotionFactory()
{
    static ProjectOptionsTabs::Factory factory;
    return factory;
}

ProjectOptionsTabs::Factory &edidFactory()
{
    static ProjectOptionsTabs::Factory factory;
    return factory;
}

} // namespace

namespace ProjectOptionsTabs {

// Takes effect for dialogs built afterwards; an open one keeps the tabs it was made with.
void setDmxMotionFactory(Factory factory)
{
    dmxMotionFactory() = std::move(factory);
}

void setEdidFactory(Factory factory)
{
    edidFactory() = std::move(factory);
}

} // namespace ProjectOptionsTabs

ProjectOptions ProjectOptions::fromShow()
{
    ProjectOptions options;
    const auto project = Archive::getObject<ShowObjects::ProjectProperties>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                             ShowObjects::ProjectPropertiesId);
    if (!project)
        return options;
    options.k2MulticastAddress = project->k2MulticastAddress;
    options.dmxLossBehaviour = project->dmxLossBehaviour;
    options.edidResolutions = project->edidResolutions;
    options.unpatchedDmxOverride = project->unpatchedDmxOverride;
    options.universeBoundaryBehaviour = project->dmxUniverseBoundaryBehaviour;
    options.detectedK2ProtocolVersion = project->k2ProtocolVersion;
    return options;
}

ProjectOptionsDialog::ProjectOptionsDialog(QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_tabs(new QTabWidget(this))
{
    if (dmxMotionFactory())
        m_dmxMotion = dmxMotionFactory()(m_tabs);
    if (edidFactory())
        m_edid = edidFactory()(m_tabs);
    const ProjectOptions options = ProjectOptions::fromShow();
    // This order puts DMX first when both tabs exist. The tab titles stay empty until
    // retranslate() sets them.
    for (ProjectOptionsTab *tab : {&m_dmxMotion, &m_edid}) {
        if (!tab->widget)
            continue;
        m_tabs->addTab(tab->widget, QString());
        if (tab->load)
            tab->load(options);
    }

    auto *buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &ProjectOptionsDialog::apply);

    layOutTabsAboveButtons(this, m_tabs, buttons);
    setInitialSize(QSize(520, 560), Tessella::Preferred);
    m_tabs->setCurrentIndex(0);
}

// Asking for a tab that is not there leaves the current one in front.
void ProjectOptionsDialog::showTab(bool edid)
{
    QWidget *tab = edid ? m_edid.widget : m_dmxMotion.widget;
    if (tab)
        m_tabs->setCurrentWidget(tab);
}

// Starting from a fresh read means a value that no tab writes keeps what the show holds now, not
// what it held when the dialog opened. The detected K2 version is read too but is not passed to
// the command.
bool ProjectOptionsDialog::apply()
{
    // Values of a tab that is not there are written back as the show holds them.
    ProjectOptions options = ProjectOptions::fromShow();
    for (const ProjectOptionsTab *tab : {&m_dmxMotion, &m_edid})
        if (tab->widget && tab->read)
            tab->read(options);
    return ArchiveCommands::execute(new SetProjectOptionsCommand(options.k2MulticastAddress, options.dmxLossBehaviour,
                                                                 options.edidResolutions, options.unpatchedDmxOverride,
                                                                 options.universeBoundaryBehaviour));
}

void ProjectOptionsDialog::accept()
{
    // Has to run before apply(), which takes the values out of the tabs.
    Pylon::finishTypedNumber(this);
    apply();
    QDialog::accept();
}

void ProjectOptionsDialog::retranslate()
{
    setWindowTitle(tr("Show Options"));
    // The index is looked up because the EDID tab sits at 0 or 1, depending on whether the DMX tab
    // exists. The doubled ampersand shows as one; a single one would mark a shortcut key.
    if (m_dmxMotion.widget)
        m_tabs->setTabText(m_tabs->indexOf(m_dmxMotion.widget), tr("DMX && Motion Settings"));
    if (m_edid.widget)
        m_tabs->setTabText(m_tabs->indexOf(m_edid.widget), tr("EDID Settings"));
}
