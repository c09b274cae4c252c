#pragma once

// "Discovered Devices": the controller's output ports with the devices found on each that
// are not patched. It is the drag source of patching and shows a prompt while devices run
// firmware other than the firmware library's.

#include "node_tree_types.h"

#include "sections/group_section_box.h"
#include "templates/translatable_widget.h"

class DiscoveredDevicesTreeView;
class FirmwareLibrary;
class NodeController;
class NotifyLabel;
class QAction;
class QLabel;
class QPushButton;

namespace Video {
class DmxOverrides;
}

class NodeFirmwarePromptWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    NodeFirmwarePromptWidget(FirmwareLibrary *library, Video::DmxOverrides *overrides, NodeController *controller,
                             QWidget *parent = nullptr);

    void updateVisibility();
    // Devices a firmware reload left part-way (named); shown until a reload completes them.
    void setPartWayDevices(const QStringList &names);
    QPushButton *button() const { return m_button; }
    NotifyLabel *label() const { return m_label; }
    // Below the line: the devices a reload left part-way, whole, wrapped as the page's width needs.
    QLabel *partWayLabel() const { return m_partWayLabel; }
    void retranslate() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The lines the part-way list takes at most below the prompt.
    static constexpr int kPartWayLines = 5;
    // The part-way line naming the first `shown` devices and how many more follow.
    QString partWayText(int shown) const;
    void fitPartWay();

    FirmwareLibrary *m_firmwareLibrary;
    Video::DmxOverrides *m_dmxOverrides;
    NodeController *m_nodeController;
    NotifyLabel *m_label;
    QPushButton *m_button;
    QLabel *m_partWayLabel;
    QStringList m_partWay;
};

class DiscoveredDevicesWidget : public TranslatableWidget<GroupSectionBox>
{
    Q_OBJECT
public:
    DiscoveredDevicesWidget(FirmwareLibrary *library, Video::DmxOverrides *overrides, NodeController *controller,
                            QWidget *parent = nullptr);

    // The main window's "Select All Fixtures of Same Type", offered on device rows.
    void setSelectAllOfSameTypeAction(QAction *action) { m_selectAllOfSameType = action; }
    void setDisplayFlags(NodeTree::DisplayFlags flags);
    void updateFirmwarePromptVisibility();

    DiscoveredDevicesTreeView *view() const { return m_view; }
    NodeFirmwarePromptWidget *prompt() const { return m_prompt; }
    void retranslate() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *m_expandAllAction = nullptr;
    QAction *m_collapseAllAction = nullptr;
    DiscoveredDevicesTreeView *m_view = nullptr;
    NodeFirmwarePromptWidget *m_prompt = nullptr;
    QAction *m_selectAllOfSameType = nullptr;
};
