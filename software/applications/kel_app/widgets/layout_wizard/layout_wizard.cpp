/*
 * Runs the wizard over three pages that share one set of properties, detected chains and a preview
 * scene, and decides where the layout is written. Entering the layout page rebuilds the chains and
 * the preview; nextId and validateCurrentPage then judge the same chains, one to choose the route
 * and the other to refuse or commit. Without a topology page the layout is committed while the
 * layout page is validated; with one, the commit manager is activated on entry and commits in
 * accept(). Test patterns and the video mode are changed along the way and put back by the
 * destructor.
 */
#include "layout_wizard.h"

#include "fixture_type_page.h"
#include "input/typed_number.h"
#include "layout_commit_manager.h"
#include "layout_device_network.h"
#include "layout_page.h"
#include "layout_wizard_plan_scene.h"
#include "topology_page.h"

#include "appengine/device_setup/device_test_patterns.h"

#include "events/style_events.h"
#include "prompt/prompt.h"

#include "show_objects/fixture_library/fixture_library.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"

#include <QCoreApplication>

// The other members are built from m_services and not from the parameter, which has already been
// moved from; m_services therefore has to be declared before them. The video mode is read now,
// before a page can change it.
LayoutWizardState::LayoutWizardState(LayoutWizardServices services)
    : m_services(std::move(services))
    , m_properties(m_services.library)
    , m_devices(m_services.portCount, m_services.network.get(), m_services.library)
    , m_chains(m_services.network.get(), &m_properties)
    , m_savedVideoMode(m_services.videoMode ? m_services.videoMode() : 0)
{
}

LayoutWizardState::~LayoutWizardState() = default;

LayoutWizard::LayoutWizard(Services services, QWidget *parent)
    : LayoutWizardState(std::move(services))
    , Tessella::Wizard(parent)
{
    // The scene and the commit manager must exist before the pages, which are handed raw pointers
    // to them.
    m_scene = std::make_unique<LayoutWizardPlanScene>(PlanColourScheme::forTheme(m_services.theme));
    m_scene->setShowNumbers(true);
    m_commitManager = std::make_unique<LayoutCommitManager>(&m_properties, &m_chains, m_services.network.get(),
                                                            m_services.library, m_services.geometry);
    m_fixtureTypePage = new Layout::FixtureTypePage(&m_properties, &m_devices, m_services.library, this);
    m_layoutPage = new Layout::LayoutPage(&m_properties, &m_chains, m_scene.get(), m_services.library, this);
    m_topologyPage = new Layout::TopologyPage(&m_properties, &m_chains, m_commitManager.get(), m_scene.get(),
                                              m_services.patterns, this);
    setPage(FixtureTypePageId, m_fixtureTypePage);
    setPage(LayoutPageId, m_layoutPage);
    setPage(TopologyPageId, m_topologyPage);
}

bool LayoutWizard::fixtureLimitAllows(QWidget *parent)
{
    const auto directory = Archive::getObject<ShowObjects::FixtureDirectory>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                            ShowObjects::FixtureDirectoryId);
    // With 1999 fixtures the wizard may still open, with 2000 it may not. No directory means that
    // there is nothing to count.
    if (!directory || directory->map.size() < size_t(Layout::kFixtureLimit))
        return true;
    Pylon::Prompt::warning(parent, QCoreApplication::translate("MainWindow", "Layout Wizard Error"),
                           QCoreApplication::translate("MainWindow", "The fixture limit has been reached. Fixtures must be deleted before more can be added."));
    return false;
}

// Runs however the wizard ends, so cancelling restores the devices too. Patterns are cleared on
// every port, not just the chosen ones, because the operator may have changed the choice after
// patterns were shown.
LayoutWizard::~LayoutWizard()
{
    if (m_services.patterns)
        for (size_t port = 0; port < m_devices.portCount(); ++port)
            for (const uint64_t address : m_devices.devicesOnPort(port))
                m_services.patterns->clearPattern(NodeAddress(address));
    if (m_services.setVideoMode)
        m_services.setVideoMode(m_savedVideoMode);
    // The manager holds pointers to m_properties and m_chains, so it is destroyed here while both
    // still exist.
    m_commitManager.reset();
}

void LayoutWizard::retranslate()
{
    setWindowTitle(QCoreApplication::translate("Tessella::Wizard", "Layout Wizard"));
}

bool LayoutWizard::event(QEvent *event)
{
    // Qt sends Polish before the widget is first shown, which sets the first title; LanguageChange
    // renews it later.
    if (event->type() == QEvent::Polish || event->type() == QEvent::LanguageChange)
        retranslate();
    return Tessella::Wizard::event(event);
}

void LayoutWizard::customEvent(QEvent *event)
{
    if (event->type() == Tessella::ThemeChangeEvent::eventType())
        m_scene->setColourScheme(PlanColourScheme::forTheme(static_cast<Tessella::ThemeChangeEvent *>(event)->theme()));
    Tessella::Wizard::customEvent(event);
}

// Needs at least one detected chain. A single chain brings the topology page only when the
// operator splits it, for example into 4 columns each; two or more always do.
bool LayoutWizard::topologyFollows() const
{
    return m_chains.chainCount() >= 1
        && (m_chains.chainCount() >= 2 || (m_properties.multipleDaisyChains && m_properties.daisyChainSize > 1));
}

int LayoutWizard::nextId() const
{
    if (currentId() != LayoutPageId)
        return Tessella::Wizard::nextId();
    // -1 makes the layout page the last one. With forks this does not let the wizard finish, as
    // validateCurrentPage refuses them.
    if (!m_properties.isDiscoveredDevices() || m_chains.hasForks())
        return -1;
    return topologyFollows() ? TopologyPageId : -1;
}

// Called on Next and on Finish; returning false keeps the current page open. On the layout page
// this is also where the layout is written if no topology page follows, so a failed commit leaves
// the operator's choices in place.
bool LayoutWizard::validateCurrentPage()
{
    Pylon::finishTypedNumber(this);
    switch (currentId()) {
    case FixtureTypePageId:
        // The Next button waits for a type, but the layout page has nothing to lay out without
        // one, however it is asked to advance (the discovered devices may list none or several).
        if (m_properties.selectedTypeKeys.empty())
            return false;
        // The devices change as the type page is left, so their patterns and the video mode are
        // already in place when the layout page opens.
        applyDevicePatterns();
        if (m_properties.isDiscoveredDevices() && m_services.setVideoMode)
            m_services.setVideoMode(kDeviceNumberVideoMode);
        return true;
    case LayoutPageId:
        if (!m_properties.isDiscoveredDevices())
            return commitLayoutPage();
        // A refusal keeps the wizard open on this page: closing would drop the operator's layout.
        if (m_chains.hasForks()) {
            Pylon::Prompt::critical(this, QCoreApplication::translate("Tessella::Wizard", "Error - Invalid Topology"),
                                    QCoreApplication::translate("Tessella::Wizard",
                                        "The detected topology has chains that fork, this is not supported by the wizard."));
            return false;
        }
        if (m_chains.chainCount() == 0) {
            Pylon::Prompt::critical(this, QCoreApplication::translate("Tessella::Wizard", "Error - Invalid Topology"),
                                    QCoreApplication::translate("Tessella::Wizard",
                                        "The devices report no daisy chains (their firmware sends no topology), so "
                                        "the wizard cannot tell which device sits where. Go back and lay out library "
                                        "fixtures instead, then patch the devices by hand."));
            return false;
        }
        // Nothing is written yet on this route: the topology page comes next and accept() commits.
        if (topologyFollows())
            return true;
        return commitLayoutPage();
    default:
        return true;
    }
}

bool LayoutWizard::commitLayoutPage()
{
    // The fixtures are created from what the preview scene holds, so the scene must already have
    // the final grid and numbering.
    return m_commitManager->commitLayout(m_scene->allCreateInfos());
}

// Runs when the type page is left and again when the operator goes back from the topology page.
// The clearing branch matters after a change of source: devices that showed a pattern must drop it
// once library fixtures are laid out.
void LayoutWizard::applyDevicePatterns()
{
    if (!m_services.patterns)
        return;
    for (const size_t port : m_properties.outputPorts)
        for (const uint64_t address : m_devices.devicesOnPort(port)) {
            if (m_properties.isDiscoveredDevices())
                m_services.patterns->showPendingPattern(NodeAddress(address));
            else
                m_services.patterns->clearPattern(NodeAddress(address));
        }
}

// The preparation comes before the base call, which runs the page's own initializePage: the layout
// page asks for the chain count and renumbers the scene there.
void LayoutWizard::initializePage(int id)
{
    if (id == LayoutPageId) {
        m_chains.rebuild();
        preparePreview();
    } else if (id == TopologyPageId) {
        m_commitManager->activate();
    }
    Tessella::Wizard::initializePage(id);
}

void LayoutWizard::cleanupPage(int id)
{
    if (id == TopologyPageId) {
        // Going back first undoes the work of the topology page, then puts the pending patterns
        // back on the devices.
        m_commitManager->revertPage();
        applyDevicePatterns();
    }
    Tessella::Wizard::cleanupPage(id);
}

void LayoutWizard::accept()
{
    Pylon::finishTypedNumber(this);
    // The manager is activated on entering the topology page. The commit comes before the base
    // call, which closes the wizard.
    if (m_commitManager->isActive())
        m_commitManager->commit();
    Tessella::Wizard::accept();
}

void LayoutWizard::preparePreview()
{
    // The types come from what the devices reported: a missing one is refused, never fatal.
    if (m_properties.selectedTypeKeys.empty()) {
        Pylon::printErrorLocation("Assert: 'selectedTypeKeys.size()' is FALSE", __LINE__, __FILE__);
        return;
    }
    // The first selected type stands for all of them in the preview. If it is not found, the scene
    // keeps the templates it had.
    const FixtureTemplate *type = m_services.library ? m_services.library->findTemplate(*m_properties.selectedTypeKeys.begin())
                                                     : nullptr;
    if (!type)
        return;
    QVector<LayoutLayerTemplate> templates;
    if (m_properties.useCustomPixelSize) {
        // A custom pixel size replaces the layers of the type with a single one that covers the
        // whole fixture.
        templates.append({QRectF(QPointF(0, 0), m_properties.fixtureSize), m_properties.pixelSize(), 0, QPointF()});
    } else {
        for (int n = 0; n < type->numLayers(); ++n) {
            const QPointF reference = type->numLayers() >= 2 ? type->layerReferencePoint(n, std::nullopt) : QPointF();
            int shape = 0;
            if (type->layerShape(n) == FixtureTemplate::Shape_FREE_PIXEL) {
                const uint16_t outline = type->layerFreePixelInfo(n).outlineShape;
                // The scene numbers shapes differently from the type: outline 0 becomes 2, 1 stays
                // 1 and other values become 0, which is also what a layer without free pixels
                // gets.
                shape = outline == 0 ? 2 : outline == 1 ? 1 : 0;
            }
            templates.append({QRectF(reference, type->layerPhysicalSize(n, std::nullopt)),
                              type->layerPixelSize(n, std::nullopt), shape, reference});
        }
    }
    m_scene->setLayerTemplates(templates, m_properties.fixtureSize);
}
