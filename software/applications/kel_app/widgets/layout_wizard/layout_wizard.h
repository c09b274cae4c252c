#pragma once
// Lays out a rectangular grid of fixtures in one run: library fixtures, or discovered devices
// that no fixture uses yet. Page 0 picks what, page 1 the grid and its numbering, page 2 (only
// for several daisy-chains) which detected chain starts where. A run ends as one entry in the
// show's undo history; test patterns and the device-number video mode shown meanwhile are
// undone when the wizard goes.

#include "discovered_devices.h"
#include "layout_properties.h"

#include "window/dialog.h"

#include <QVector>

#include <functional>
#include <memory>

class DeviceTestPatterns;
class FixtureLibrary;
class GeometryCache;
class LayoutCommitManager;
class LayoutDeviceNetwork;
class LayoutWizardPlanScene;
struct LayoutLayerTemplate;

namespace Tessella {
enum class Theme : uint8_t;
}

namespace Layout {
class FixtureTypePage;
class LayoutPage;
class TopologyPage;
}

class LayoutWizard : public Tessella::Wizard
{
public:
    // What the wizard uses of the program; tests give their own network and video mode.
    struct Services
    {
        const FixtureLibrary *library = nullptr;
        std::unique_ptr<LayoutDeviceNetwork> network;
        GeometryCache *geometry = nullptr;
        DeviceTestPatterns *patterns = nullptr;
        Tessella::Theme theme{};
        size_t portCount = 1;
        std::function<int()> videoMode;
        std::function<void(int)> setVideoMode;
    };

    enum PageId { FixtureTypePageId = 0, LayoutPageId = 1, TopologyPageId = 2 };

    static constexpr int kDeviceNumberVideoMode = 4;

    LayoutWizard(Services services, QWidget *parent = nullptr);
    // False, after telling the operator, when the show holds as many fixtures as it can.
    static bool fixtureLimitAllows(QWidget *parent);
    ~LayoutWizard() override;

    int nextId() const override;
    bool validateCurrentPage() override;
    void initializePage(int id) override;
    void cleanupPage(int id) override;
    void accept() override;

    Layout::Properties &properties() { return m_properties; }
    const Layout::DetectedChains &chains() const { return m_chains; }
    LayoutWizardPlanScene *previewScene() const { return m_scene; }
    Layout::FixtureTypePage *fixtureTypePage() const { return m_fixtureTypePage; }
    Layout::LayoutPage *layoutPage() const { return m_layoutPage; }
    Layout::TopologyPage *topologyPage() const { return m_topologyPage; }

protected:
    void customEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void retranslate();
    bool commitLayoutPage();
    void applyDevicePatterns();
    void preparePreview();
    bool topologyFollows() const;

    Services m_services;
    Layout::DiscoveredDevices m_devices;
    Layout::DetectedChains m_chains;
    int m_savedVideoMode = 0;
    Layout::Properties m_properties;
    Layout::FixtureTypePage *m_fixtureTypePage = nullptr;
    Layout::LayoutPage *m_layoutPage = nullptr;
    Layout::TopologyPage *m_topologyPage = nullptr;
    LayoutWizardPlanScene *m_scene = nullptr;
    std::unique_ptr<LayoutCommitManager> m_commitManager;
};
