// The Colour view: the colour targets page, its hand-over with the curve builder and the
// Setup view's colour temperature controls, and saving on leaving the view.

#include "kel_app/main/main_window.h"

#include "archive_commands/colour_target_services.h"
#include "colour_targets_page.h"
#include "curves/curve_builder.h"
#include "models/proxy_action.h"
#include "panel_settings_widget.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"

#include <QAction>
#include <QLayout>
#include <QStackedWidget>

namespace {

// What a save of the colour targets stores: the curve builder's current targets of the profiles
// the show holds a target for, and of those given a target of their own. A profile that only
// follows what its devices reported is no record of the show: storing it would keep the report
// of today over the devices' own at every later start.
class CurveBuilderTargets : public ColourTargetServices
{
public:
    std::map<ShowObjects::ColourTargetKey, ShowObjects::ColourGamut> currentTargets() const override
    {
        std::map<ShowObjects::ColourTargetKey, ShowObjects::ColourGamut> out;
        CurveBuilder *builder = CurveBuilder::instance();
        if (!builder)
            return out;
        const auto stored = Archive::getObject<ShowObjects::ColourTargetLookup>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                                ShowObjects::ColourTargetLookupId);
        for (const auto &[key, profile] : builder->copyColourProfiles()) {
            if ((stored && stored->targets.count(key)) || !profile.target.sameBesidesWhite(profile.native))
                out[key] = profile.target;
        }
        return out;
    }
};

} // namespace

void MainWindow::fillColourPage()
{
    static const CurveBuilderTargets targets;
    ColourTargetServices::install(&targets);

    QWidget *colourPage = page(ColourPage);
    auto *colour = new ColourTargetsPage(colourPage);
    colourPage->layout()->addWidget(colour);
    m_colourTargets = colour;
    // The Setup view's global screen settings lend their colour temperature controls.
    if (auto *panel = m_pageStack->findChild<PanelSettingsWidget *>()) {
        colour->setColourTemperatureControls(panel->content());
        connect(colour, &ColourTargetsPage::colourTempRangeChanged, panel, &PanelSettingsWidget::setColourTemperatureRange);
    }
    if (CurveBuilder *builder = CurveBuilder::instance()) {
        connect(builder, &CurveBuilder::colourDataUsed, colour, [this, colour] {
            if (m_view == Colour)
                colour->reloadProfiles();
        });
        // An undo or redo of the targets: the page shows what the show and the devices hold.
        connect(builder, &CurveBuilder::colourTargetsChanged, colour, &ColourTargetsPage::takeStoredTargets);
    }
    setViewAvailable(Colour, true);
}

void MainWindow::onColourViewChange(View from, View to)
{
    if (!m_colourTargets || from == to)
        return;
    if (from == Colour)
        m_colourTargets->commitTargets();
    else if (to == Colour)
        m_colourTargets->refresh(true);
}

void MainWindow::updateColourZoomTargets()
{
    if (m_view != Colour || !m_colourTargets || m_zoomActions.size() < 5)
        return;
    // Scroll drag, zoom in, zoom out, zoom to fit, and reset zoom (which fits as well).
    m_zoomActions[0]->setTarget(m_colourTargets->scrollDragAction());
    m_zoomActions[1]->setTarget(m_colourTargets->zoomInAction());
    m_zoomActions[2]->setTarget(m_colourTargets->zoomOutAction());
    m_zoomActions[3]->setTarget(m_colourTargets->zoomToFitAction());
    m_zoomActions[4]->setTarget(m_colourTargets->zoomToFitAction());
}
