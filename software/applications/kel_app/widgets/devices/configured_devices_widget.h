#pragma once

// "Configured Devices": the show's side of the device tree below the controller (groups,
// fixtures, their patched devices and, on request, their LED blocks). It is the drop target
// of patching, mirrors its selection into the program's selection and hands fixture clicks
// to quick addressing.

#include "node_tree_types.h"

#include "sections/group_section_box.h"
#include "templates/translatable_widget.h"

#include "pylon_core/containers/bitvector.h"

#include <QItemSelection>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class DeviceActions;
class NodeTreeSortModel;
class NodeTreeView;
class QAction;

class ConfiguredDevicesWidget : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT
public:
    // The main window's actions the context menu offers; absent ones are left out.
    struct ContextActions
    {
        QAction *selectAllOfSameType = nullptr;
        QAction *toggleFixtureDeviceSelection = nullptr;
        QAction *copyAdjustmentData = nullptr;
        QAction *pasteAdjustmentData = nullptr;
        std::function<bool()> onFixtureAdjusterView;
    };

    // `deviceActions` are the device actions' header buttons ("Highlight Selected Fixtures
    // (H)", "Light All Discovered Devices"), placed before Expand All and Collapse All.
    explicit ConfiguredDevicesWidget(const QList<QAction *> &deviceActions, QWidget *parent = nullptr);
    ~ConfiguredDevicesWidget() override;

    void setDisplayFlags(NodeTree::DisplayFlags flags);
    void setControllerRoot(bool controllerRoot);
    void setContextActions(const ContextActions &actions) { m_contextActions = actions; }
    // The actions behind the header's device buttons: retranslated with the panel.
    void setDeviceActions(DeviceActions *actions);
    void hideModuleRows(uint32_t fixtureId, bool hide);

    NodeTreeView *view() const { return m_view; }
    NodeTreeSortModel *sortModel() const { return m_sortModel.get(); }

    struct ItemKey
    {
        bool valid = false;
        uint32_t arrayId = 0;
        uint32_t id = 0;
    };
    ItemKey itemKeyAt(const QPoint &globalPos) const;

    void retranslate() override;

signals:
    // A fixture clicked while quick addressing runs; the tool's assignFixtureNumber takes it.
    void fixtureNumberClicked(int number);

public slots:
    // The quick addressing tool's quickAddressStarted and quickAddressStopped.
    void startQuickAddressing();
    void stopQuickAddressing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hideDeviceRows(bool hide);
    void onFixturesAdded(const Pylon::bitvector &fixtures);
    void onNodesAssociated(const Pylon::bitvector &nodes);
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onTreeMousePress(QPoint pos);
    void onViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void onSharedSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void showSharedSelection();
    void showContextMenu(const QPoint &globalPos);

    struct SelectionSync
    {
        int phase = 0;
        bool active = false;
    };
    SelectionSync m_selectionSync;
    std::unique_ptr<NodeTreeSortModel> m_sortModel;
    NodeTreeView *m_view = nullptr;
    QAction *m_expandAllAction = nullptr;
    QAction *m_collapseAllAction = nullptr;
    ContextActions m_contextActions;
    QPointer<DeviceActions> m_deviceActions;
    // What this view shows; the shared model holds the flags of the tree shown last.
    NodeTree::DisplayFlags m_displayFlags;
};
