// The Thermal Throttling page and the status bar's thermal indicator: what the page hears of
// the show, and the indicator following the thermal manager's controller status.

#include "kel_app/main/kel_application.h"
#include "kel_app/main/main_window.h"
#include "kel_app/main/thermal_services.h"
#include "kel_app/widgets/thermal/thermal_throttling_page.h"

#include "appengine/thermal/model/device_temperature_model.h"
#include "appengine/thermal/state/thermal_manager.h"

#include "icon_registry.h"
#include "labels/icon_label.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QLayout>

namespace {

// Gives the icon number for a controller status. Disabled and values not listed get -1, which
// showThrottleStatus turns into an empty icon.
int thermalIconOf(int status)
{
    switch (status) {
    case Thermal::None: return 119;
    case Thermal::Partial: return 120;
    case Thermal::Full: return 117;
    default: return -1;
    }
}

} // namespace

void MainWindow::fillThermalPage()
{
    ThermalServices *thermal = m_application->thermalServices();
    Thermal::ThermalManager *manager = Thermal::ThermalManager::instance();
    // Leaving here skips setViewAvailable at the end, so this call does not offer the view when
    // either the services or the manager is absent.
    if (!thermal || !manager)
        return;
    QWidget *holder = page(ThermalPage);
    auto *thermalPage = new Thermal::ThermalThrottlingPage(manager, thermal->temperatureModel(), holder);
    holder->layout()->addWidget(thermalPage);

    // Changes made anywhere (the Setup page's group edits, undo, the page's own commands) reach
    // the page as they are committed.
    auto *groups = new Archive::ArrayTransponder(ShowObjects::GROUP_ARRAY_ID, 0, thermalPage);
    connect(groups, &Archive::ArrayTransponder::arrayChanged, thermalPage, &Thermal::ThermalThrottlingPage::onGroupsChanged);
    auto *settings = new Archive::ObjectTransponder(ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::UserThermalSettingsId, 0,
                                                    thermalPage);
    connect(settings, &Archive::ObjectTransponder::objectChanged, thermalPage,
            &Thermal::ThermalThrottlingPage::onThermalSettingsChanged);

    // The signal tells only of later changes, so the status that already holds is shown once by
    // hand; without this the indicator would stay as it was until the next change.
    showThrottleStatus(manager->throttleStatus());
    // The unique connection keeps a repeated call from running the slot twice per change. Qt can
    // check this only for member function slots, not for a lambda.
    connect(manager, &Thermal::ThermalManager::throttleStatusChanged, this, &MainWindow::showThrottleStatus,
            Qt::UniqueConnection);
    setViewAvailable(ThermalThrottling, true);
}

void MainWindow::showThrottleStatus(int status)
{
    // Partial gives 120 and a visible icon; Disabled gives -1, an empty icon and a hidden label.
    // An unlisted status also empties the icon but leaves the label visible.
    const int icon = thermalIconOf(status);
    m_thermalIcon->setIcon(icon >= 0 ? Icons::icon(icon) : QIcon());
    m_thermalIcon->setVisible(status != Thermal::Disabled);
}

void MainWindow::closeThermalIndicator()
{
    // Disconnecting comes before hiding, since a later status change would otherwise make the
    // label visible again through showThrottleStatus. With no manager there is nothing to
    // disconnect.
    if (Thermal::ThermalManager *manager = Thermal::ThermalManager::instance())
        disconnect(manager, &Thermal::ThermalManager::throttleStatusChanged, this, &MainWindow::showThrottleStatus);
    m_thermalIcon->setIcon(QIcon());
    m_thermalIcon->hide();
}
