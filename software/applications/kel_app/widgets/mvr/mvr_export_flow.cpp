/*
 * Runs the export in three steps, collecting fixtures, asking the wizard and writing the file, and
 * reports a stop in either of the first two as a success without a message.
 */
#include "kel_app/widgets/mvr/mvr_exchange.h"

#include "kel_app/widgets/mvr/mvr_export_wizard.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/project/project_properties.h"

#include <QWidget>

namespace MvrExport {

Mvr::WriteResult exportMvr(const Exporter &exporter, QWidget *parent)
{
    ExportData data(exporter.library, exporter.resolver, FixtureLibrary::instance(), exporter.installedFolder);
    if (!collectFixtures(exporter, data, parent))
        return {true, QString()};
    // The wizard edits this local copy, and writeMvr receives it once the wizard is accepted.
    ShowObjects::MvrPreferences copy = currentMvrPreferences();
    MvrExportWizard wizard(&data, &copy, exporter.preferences, exporter.library, parent);
    wizard.setShowPath(exporter.showPath);
    if (parent)
        wizard.setGeometry(parent->window()->geometry());
    if (wizard.exec() != QDialog::Accepted)
        return {true, QString()};
    return writeMvr(copy, wizard.exportFile(), data);
}

} // namespace MvrExport
