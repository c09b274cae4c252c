/*
 * Shows the tree of discovered devices with a prompt beneath it for firmware that needs attention.
 * The tree displays one branch of the shared NodeTreeModel and, where possible, uses the program's
 * own selection model, so picking a device here selects it everywhere. The prompt joins two
 * independent notices: a mismatch count read from the node controller, and a list of devices whose
 * reload stopped part-way, handed in by setPartWayDevices(). Neither is polled, so the owner must
 * call in when they change. Event filters refit the list when its width changes and open the
 * tree's context menu.
 */
#include "discovered_devices_widget.h"

#include "node_tree_model.h"
#include "node_tree_views.h"

#include "icon_registry.h"
#include "kel_selection_manager.h"
#include "network_comms/controller/node_controller.h"
#include "sections/small_widgets.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Finds an icon by comparing file names one by one; a name that matches none gives an empty icon,
// so the action still works without a picture.
QIcon discoveredIconByFile(const char *file)
{
    for (int id = 0; id < Icons::kIconCount; ++id) {
        if (std::strcmp(Icons::fileName(id), file) == 0)
            return Icons::icon(id);
    }
    return QIcon();
}

} // namespace

NodeFirmwarePromptWidget::NodeFirmwarePromptWidget(FirmwareLibrary *library, Video::DmxOverrides *overrides,
                                                   NodeController *controller, QWidget *parent)
    : TranslatableWidget<QWidget>(parent), m_firmwareLibrary(library), m_dmxOverrides(overrides),
      m_nodeController(controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QHBoxLayout;
    column->addLayout(layout);
    m_label = new NotifyLabel(NotifyLabel::Error, this);
    m_button = new QPushButton(this);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_button, 0, Qt::AlignRight);
    // Which devices need a reload must be read whole: their names wrap, never elided; a list
    // longer than its lines shows whole names and says how many more follow.
    m_partWayLabel = new QLabel(this);
    m_partWayLabel->setWordWrap(true);
    m_partWayLabel->setTextFormat(Qt::PlainText);
    m_partWayLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_partWayLabel->hide();
    // The number of names that fit depends on the label's width, so eventFilter() needs its resize
    // events.
    m_partWayLabel->installEventFilter(this);
    column->addWidget(m_partWayLabel);
    // The Setup page opens the firmware reload dialog from this button.
    updateVisibility();
}

// The label and button follow the mismatch alone, while the widget as a whole also stays visible
// for the part-way list. With no controller there is no mismatch to show.
void NodeFirmwarePromptWidget::updateVisibility()
{
    // Panels named only by a reload's part-way note are not online: there is nothing to reload
    // yet, and no firmware seen to be wrong.
    const bool mismatch = m_nodeController && m_nodeController->firmwareMismatchCount() > 0;
    m_label->setVisible(mismatch);
    m_button->setVisible(mismatch);
    setVisible(mismatch || !m_partWay.isEmpty());
}

// Replaces the whole list; an empty one removes the notice. retranslate() rebuilds the label and
// its tooltip from the stored names, and updateVisibility() then decides on the widget itself.
void NodeFirmwarePromptWidget::setPartWayDevices(const QStringList &names)
{
    m_partWay = names;
    retranslate();
    updateVisibility();
}

// Also rebuilds the part-way text, as its wording and length change with the language. The tooltip
// carries all the names; it is wrapped in a paragraph so that it counts as rich text and breaks
// over lines, and the names are escaped so that a "<" in one is shown as typed.
void NodeFirmwarePromptWidget::retranslate()
{
    m_label->setText(tr("Devices with incorrect firmware detected!"));
    fitPartWay();
    // A column too short for a long list still gives every name a hover away.
    m_partWayLabel->setToolTip(m_partWay.isEmpty() ? QString()
                                                   : QStringLiteral("<p>%1</p>").arg(partWayText(m_partWay.size()).toHtmlEscaped()));
    m_partWayLabel->setVisible(!m_partWay.isEmpty());
    m_button->setText(tr("Update Devices"));
}

// With five names and shown = 2, it lists two and ends with "and 3 more device(s)". When shown
// covers the whole list the ending is left out.
QString NodeFirmwarePromptWidget::partWayText(int shown) const
{
    const QStringList names = m_partWay.mid(0, shown);
    const int more = int(m_partWay.size()) - int(names.size());
    if (more <= 0)
        return tr("A firmware reload stopped part-way, reload needed: %1").arg(names.join(QStringLiteral("; ")));
    return tr("A firmware reload stopped part-way, reload needed: %1; and %n more device(s)", nullptr, more)
        .arg(names.join(QStringLiteral("; ")));
}

void NodeFirmwarePromptWidget::fitPartWay()
{
    if (m_partWay.isEmpty()) {
        m_partWayLabel->clear();
        // Gives back the height claimed for an earlier list, so the tree can grow again.
        m_partWayLabel->setMinimumHeight(0);
        return;
    }
    // As many whole names as the lines given to the list hold, and how many more follow.
    const int width = m_partWayLabel->contentsRect().width();
    const QFontMetrics metrics(m_partWayLabel->font());
    const int room = kPartWayLines * metrics.lineSpacing();
    // Measures in a rectangle four times the allowed height, so text that is too long gets its
    // real wrapped height and can be seen to exceed the room.
    const auto fits = [&](const QString &text) {
        return metrics.boundingRect(QRect(0, 0, width, room * 4), Qt::TextWordWrap, text).height() <= room;
    };
    int shown = int(m_partWay.size());
    // Drops one name at a time from the end and measures again, since the "more" ending takes
    // space too. At least one name is kept even if it does not fit. Before the first layout the
    // width may be 0; nothing is trimmed then, and the resize event brings the fit round again.
    while (width > 0 && shown > 1 && !fits(partWayText(shown)))
        --shown;
    const QString text = partWayText(shown);
    // Setting the minimum height below can cause another resize and so another call; leaving an
    // unchanged text alone lets that settle.
    if (m_partWayLabel->text() != text)
        m_partWayLabel->setText(text);
    // The lines it takes are its own: the device tree above gives way, the list is not clipped.
    if (width > 0)
        m_partWayLabel->setMinimumHeight(m_partWayLabel->heightForWidth(m_partWayLabel->width()));
}

// Only watches: the event is still passed on, so the label handles its own resize as usual.
bool NodeFirmwarePromptWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_partWayLabel && event->type() == QEvent::Resize)
        fitPartWay();
    return TranslatableWidget<QWidget>::eventFilter(watched, event);
}

DiscoveredDevicesWidget::DiscoveredDevicesWidget(FirmwareLibrary *library, Video::DmxOverrides *overrides,
                                                 NodeController *controller, QWidget *parent)
    : TranslatableWidget<GroupSectionBox>(parent)
{
    NodeTreeModel *model = NodeTreeModel::instance();
    auto *container = new QWidget(this);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new DiscoveredDevicesTreeView(container);
    m_prompt = new NodeFirmwarePromptWidget(library, overrides, controller, container);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_prompt, 0);
    setWidget(container);

    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setDragEnabled(true);
    m_view->setIconSize(QSize(16, 16));
    m_view->setUniformRowHeights(true);
    m_view->setHeaderHidden(true);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->installEventFilter(this);
    // Context menu events over the rows arrive at the viewport, not at the view, so the viewport
    // needs the filter too.
    m_view->viewport()->installEventFilter(this);

    m_expandAllAction = new QAction(discoveredIconByFile("expand_all.svg"), QString(), this);
    m_collapseAllAction = new QAction(discoveredIconByFile("collapse_all.svg"), QString(), this);
    connect(m_expandAllAction, &QAction::triggered, m_view, &QTreeView::expandAll);
    connect(m_collapseAllAction, &QAction::triggered, m_view, &QTreeView::collapseAll);
    addAction(m_expandAllAction);
    addAction(m_collapseAllAction);

    m_view->setModel(model);
    // Set after the model, because setModel() resets the root. The second top-level row becomes
    // the invisible root, so only its children are listed.
    m_view->setRootIndex(model->index(1, 0));
    // A selection made here is the program's selection itself.
    KELSelectionManager *selection = KELSelectionManager::instance();
    // A view accepts only a selection model that works on the same model as itself, hence the
    // comparison. Otherwise the view keeps the private one that setModel() made.
    if (selection && selection->model() == model) {
        // Fetched before the swap: the view does not delete the selection model it gives up, so it
        // is released here, unless it is the shared one.
        QItemSelectionModel *own = m_view->selectionModel();
        m_view->setSelectionModel(selection);
        if (own != selection)
            own->deleteLater();
    }
}

void DiscoveredDevicesWidget::retranslate()
{
    setTitle(tr("Discovered Devices"));
    m_expandAllAction->setToolTip(tr("Expand All"));
    m_collapseAllAction->setToolTip(tr("Collapse All"));
}

// Only the HideDevices flag matters here; the other display flags leave this panel as it is.
void DiscoveredDevicesWidget::setDisplayFlags(NodeTree::DisplayFlags flags)
{
    setVisible(!flags.testFlag(NodeTree::HideDevices));
}

// The prompt reads the mismatch count only when asked, so this has to be called after the count
// may have changed.
void DiscoveredDevicesWidget::updateFirmwarePromptVisibility()
{
    m_prompt->updateVisibility();
}

// Offers the select-all action on a right click, provided the action has been set and the click
// lands on a device row. Rows of other kinds get no menu.
bool DiscoveredDevicesWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && watched == m_view->viewport() && m_selectAllOfSameType) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        uint32_t array = 0, key = 0;
        // The event was sent to the viewport, so its position is already in the coordinates
        // indexAt() expects.
        const QModelIndex index = m_view->indexAt(menuEvent->pos());
        if (NodeTreeModel::instance()->archiveKeyForIndex(index, array, key) && array == ShowObjects::NODE_ARRAY_ID) {
            // The menu lives only for this call and does not own the action, which therefore
            // survives it and can be offered again.
            QMenu menu;
            menu.addAction(m_selectAllOfSameType);
            menu.addSeparator();
            menu.exec(menuEvent->globalPos());
        }
    }
    return TranslatableWidget<GroupSectionBox>::eventFilter(watched, event);
}
