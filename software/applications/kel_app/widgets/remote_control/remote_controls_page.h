#pragma once
// The Remote Controls page: the light controls (Patch table or Live Values views) and the
// motion controls (Patch or Configure table) of the show, the Configured Devices tree beside
// them, adding controls to the selection, and the one input all motion controls share.

#include "remote_control/per_mode_live_data_sets.h"
#include "remote_control/remote_controls_spreadsheet.h"

#include "templates/translatable_widget.h"

#include "spreadsheet/var_data.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class ConfiguredDevicesWidget;
class ControlActionManager;
class EdmxUniverseData;
class FixtureLibrary;
class KELSelectionManager;
class NotifyLabel;
class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QuickAddressingTool;
class ShrinkWrappedStackedWidget;

namespace ShowObjects {
namespace Control {
struct Universe;
}
}  // namespace ShowObjects

namespace RemoteControl {

class ColourControlsDataSet;
class LiveDataSet;
class MotionControlsConfigureDataSet;
class MotionControlsDataSet;

class RemoteControlsPage : public TranslatableWidget<QWidget, Ui::NoForm> {
    Q_OBJECT
public:
    // What the page needs of the rest of the program. Absent entries leave their part out.
    struct Services {
        const FixtureLibrary* library = nullptr;  // required
        ControlActionManager* actionManager = nullptr;
        KELSelectionManager* selection = nullptr;
        // Monitors one input universe and returns a copy of its 512 received bytes (empty
        // while none arrive); protocol 0xFFFFFFFF releases the monitored universe.
        std::function<QByteArray(uint32_t protocol, uint16_t universe)> monitorUniverse;
        // The live controller's received universes, for the protocol status dialog.
        std::function<EdmxUniverseData*()> receivedUniverses;
        // Builds the embedded Configured Devices tree; absent: no tree beside the tables.
        std::function<ConfiguredDevicesWidget*(QWidget* parent)> deviceTree;
    };

    enum LightViewMode { PatchView = 0, LiveValuesView = 2 };
    enum MotionViewMode { MotionPatchView = 0, MotionConfigureView = 1 };

    struct LiveView {
        LiveDataSet* dataSet = nullptr;
        RemoteControlsSpreadsheetViewer* viewer = nullptr;
        std::map<FieldKey, Variant> criteria;
    };

    // Which per-mode live views exist: T6 Plus layouts, Hybrid and Pixel Map segment counts,
    // each without and with pixel flip.
    struct ModeSets {
        std::array<std::set<T6PlusModeRecord>, 2> t6Plus;
        std::array<std::set<uint32_t>, 2> hybrid;
        std::array<std::set<uint32_t>, 2> pixelMap;
        bool operator==(const ModeSets& o) const
        {
            return t6Plus == o.t6Plus && hybrid == o.hybrid && pixelMap == o.pixelMap;
        }
    };

    explicit RemoteControlsPage(Services services, QWidget* parent = nullptr);
    ~RemoteControlsPage() override;

    // Show changes the main window forwards after each commit.
    void onColourControlsChanged();
    void onFixturesChanged();
    void onFixtureDirectoryChanged();
    void onGroupsChanged();
    void onGlobalControlChanged();
    void onMotionControlsChanged();
    void onProjectPropertiesChanged();
    // The coalesced live-value events of the video engine.
    void refreshColourLiveValues();
    void refreshMotionLiveValues();

    int splitterPaneWidth() const;
    void setSplitterPaneWidth(int width);
    void setQuickAddressingTool(QuickAddressingTool* tool);
    // 0 light controls, 1 motion controls.
    std::optional<int> currentControlType() const;
    // The panes, options and device tree follow the tab; the main window repeats it on entering
    // the page, whose device tree the Setup page shares.
    void onTabChanged(int index);

    void retranslate() override;

    // The parts tests and the main window reach.
    ColourControlsDataSet* patchDataSet() const { return m_patchDataSet.get(); }
    RemoteControlsSpreadsheetViewer* patchViewer() const { return m_patchViewer; }
    RemoteControlsSpreadsheetViewer* motionViewer() const { return m_motionViewer; }
    MotionControlsDataSet* motionPatchDataSet() const { return m_motionPatch.get(); }
    MotionControlsConfigureDataSet* motionConfigureDataSet() const { return m_motionConfigure.get(); }
    const std::array<LiveView, 4>& fixedLiveViews() const { return m_fixedLiveViews; }
    const QList<LiveView>& dynamicLiveViews() const { return m_dynamicLiveViews; }
    QTabBar* tabBar() const { return m_tabs; }
    QComboBox* lightViewModeBox() const { return m_lightViewMode; }
    QComboBox* motionViewModeBox() const { return m_motionViewMode; }
    QComboBox* displayModeBox() const { return m_displayMode; }
    QComboBox* universeFilterBox() const { return m_universeFilter; }
    QComboBox* motionInputBox() const { return m_motionInput; }
    QSpinBox* motionUniverseEdit() const { return m_motionUniverse; }
    QPushButton* addControlsButton() const { return m_addControls; }
    QToolButton* protocolStatusButton() const { return m_protocolButton; }
    NotifyLabel* warningLabel() const { return m_warning; }
    QAction* deleteAction() const { return m_deleteAction; }
    QAction* repatchAction() const { return m_repatchAction; }

    // The page's operations on the selection and the tables.
    void patchControlsToSelection();
    void repatchSelectedControls();
    void deleteSelectedControls();
    void changeMotionControlInput(uint32_t protocol);
    // The number of the fixture whose control a display row of the current table shows.
    std::optional<uint16_t> fixtureNumberAt(int displayRow) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildLayout();
    RemoteControlsSpreadsheetViewer* makeViewer(DataSet* dataSet);
    void onLightViewModeChanged();
    void onMotionViewModeChanged();
    void setMotionUniverseRange(uint32_t protocol);
    void syncMotionInput();
    void onMotionInputSelected(int index);
    void onMotionUniverseEdited();
    void onPreferenceValueChanged(int id, const QVariant& value);
    void showProtocolStatus();
    void onQuickAddressStarted();
    void onQuickAddressStopped();
    void onSpreadsheetPress(int row, FieldKey key);
    bool isLiveValuesView() const;
    bool lightTabCurrent() const;
    bool canPatchSelection(uint32_t controlArray) const;
    bool globalControlPatched() const;
    int32_t dataRowOf(RemoteControlsSpreadsheetViewer* viewer, int displayRow) const;

    // Live values.
    template <typename F>
    void forEachLiveView(F&& f)
    {
        for (LiveView& v : m_fixedLiveViews)
            f(v);
        for (LiveView& v : m_dynamicLiveViews)
            f(v);
    }
    void updateUniverseFilter();
    std::optional<ShowObjects::Control::Universe> selectedUniverse() const;
    void applyUniverseFilter();
    void updateLiveViews();
    void releaseMonitoredUniverse();
    void fitLiveViewRows(LiveView& view);
    void removeDynamicLiveViews();
    void addLiveView(LiveDataSet* dataSet, std::map<FieldKey, Variant> criteria);
    void addSegmentLiveView(uint8_t kind, uint32_t segments, bool pixelFlip);
    void addT6PlusLiveView(const T6PlusModeRecord& record, bool pixelFlip);
    void onDisplayModeChanged();
    QByteArray monitoredCopy(uint32_t protocol, uint16_t universe) const;

    Services m_services;
    QList<QAction*> m_lightActions;
    QList<QAction*> m_motionActions;
    std::unique_ptr<ColourControlsDataSet> m_patchDataSet;
    RemoteControlsSpreadsheetViewer* m_patchViewer = nullptr;
    std::array<LiveView, 4> m_fixedLiveViews{};
    QList<LiveView> m_dynamicLiveViews;
    ModeSets m_modeSets;
    std::unique_ptr<MotionControlsDataSet> m_motionPatch;
    std::unique_ptr<MotionControlsConfigureDataSet> m_motionConfigure;
    RemoteControlsSpreadsheetViewer* m_motionViewer = nullptr;
    QList<FieldKey> m_savedMotionSort;
    QAction* m_deleteAction = nullptr;
    QAction* m_repatchAction = nullptr;
    bool m_changingMotionInput = false;
    ComboBoxVarData m_universeFilterData;
    QPointer<QuickAddressingTool> m_quickAddressingTool;
    QList<QMetaObject::Connection> m_toolConnections;
    int32_t m_monitoredProtocol = -1;
    uint16_t m_monitoredUniverse = 0;

    QPushButton* m_addControls = nullptr;
    QToolButton* m_protocolButton = nullptr;
    QToolButton* m_deleteAllButton = nullptr;
    QLabel* m_displayModeLabel = nullptr;
    QComboBox* m_displayMode = nullptr;
    QLabel* m_universeFilterLabel = nullptr;
    QComboBox* m_universeFilter = nullptr;
    QComboBox* m_lightViewMode = nullptr;
    QWidget* m_lightPane = nullptr;
    ShrinkWrappedStackedWidget* m_options = nullptr;
    QLabel* m_lightViewModeLabel = nullptr;
    ConfiguredDevicesWidget* m_deviceTree = nullptr;
    QLabel* m_inputLabel = nullptr;
    QComboBox* m_motionInput = nullptr;
    QSpinBox* m_motionUniverse = nullptr;
    QComboBox* m_motionViewMode = nullptr;
    QWidget* m_motionPane = nullptr;
    QStackedWidget* m_panes = nullptr;
    QSplitter* m_splitter = nullptr;
    QTabBar* m_tabs = nullptr;
    QLabel* m_universeLabel = nullptr;
    QLabel* m_motionViewModeLabel = nullptr;
    NotifyLabel* m_warning = nullptr;
};

}  // namespace RemoteControl
