#include "new_show_wizard.h"

#include "input/typed_number.h"
#include "new_show_pages.h"
#include "pixel_pitch_page.h"
#include "workspace_area_page.h"

#include "show_objects/objects/project/project_properties.h"

#include <QAbstractButton>

NewShowWizard::NewShowWizard(VersionedSettings *settings, QWidget *parent)
    : TranslatableWidget<Tessella::Wizard>(parent)
{
    setPage(NamePage, new NewShow::NameAndPathPage(&m_settings, settings, this));
    setPage(ModePage, new NewShow::InterpolationModePage(&m_settings, this));
    setPage(PitchPage, new NewShow::PixelPitchPage(&m_settings, this));
    setPage(WorkspacePage, new NewShow::WorkspaceAreaPage(&m_settings, this));
    setPage(DmxPage, new NewShow::DmxControlPage(&m_settings, this));
    button(QWizard::CancelButton)->setShortcut(QKeySequence(Qt::Key_Escape));
    setInitialSize(QSize(520, 400), Tessella::AtLeast);
}

int NewShowWizard::nextId() const
{
    switch (currentId()) {
    case ModePage:
        return m_settings.interpolationMode == ShowObjects::RealWorld ? PitchPage : WorkspacePage;
    case DmxPage:
        return -1;
    default:
        return currentId() + 1;
    }
}

// The plan never shows metres: a Meters choice is kept as Millimeters. An existing file at
// the path stays until the new show has been written in its place, so a failed creation
// loses nothing.
void NewShowWizard::accept()
{
    Pylon::finishTypedNumber(this);
    if (m_settings.positionUnits == Meters)
        m_settings.positionUnits = Millimeters;
    QDialog::accept();
}

void NewShowWizard::retranslate()
{
    setWindowTitle(tr("New Show"));
}
