/*
 * Shows the device tree through a sorting proxy, hides module and device rows on request, and
 * keeps the tree's selection in step with the program's shared selection. The archive and
 * NodeTreeModel supply ids and source indexes, which must pass through m_sortModel before the view
 * can use them, and back again on the way out. Hidden rows are a property of this view, so they
 * are set again when fixtures, associations or rows are added. Selection changes travel in both
 * directions, and m_selectionSync keeps one direction from echoing into the other.
 */
#include "configured_devices_widget.h"

#include "node_tree_model.h"
#include "node_tree_sort_model.h"
#include "node_tree_views.h"

#include "device_actions.h"
#include "kel_app/gui_common/widgets/node_tree_item_delegate.h"
#include "icon_registry.h"
#include "kel_selection_manager.h"
#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QSet>

#include <cstring>

namespace {

// Searches the icon table by file name and returns a null icon when no entry matches, which leaves
// the action without a picture.
QIcon iconByFile(const char *file)
{
    for (int id = 0; id < Icons::kIconCount; ++id) {
        if (std::strcmp(Icons::fileName(id), file) == 0)
            return Icons::icon(id);
    }
    return QIcon();
}

// Returns null when there is no selection manager or when it works on a different model. Indexes
// belong to one model, so selections mapped to NodeTreeModel could not be applied to it; callers
// then leave the view's selection on its own.
QItemSelectionModel *sharedSelection()
{
    KELSelectionManager *selection = KELSelectionManager::instance();
    if (!selection || selection->model() != NodeTreeModel::instance())
        return nullptr;
    return selection;
}

// Reduces a selection to its rows by moving each index to column 0. Two selections that cover the
// same rows with different ranges or columns therefore compare as equal.
QSet<QModelIndex> rowsOf(const QItemSelection &selection)
{
    QSet<QModelIndex> rows;
    for (const QModelIndex &index : selection.indexes())
        rows.insert(index.sibling(index.row(), 0));
    return rows;
}

template <typename Visit>
void forEachFixture(Visit visit)
{
    Archive::ArrayIterator<ShowObjects::Fixture> fixtures(Archive::iterateInContext(ShowObjects::FIXTURE_ARRAY_ID));
    while (fixtures.next())
        visit(fixtures.current()->objectId());
}

} // namespace

// Builds the view, then its header actions, then attaches the proxy and finally the selection
// links. The last two depend on that order, since the root index and the selection model exist
// only once the view has its model.
ConfiguredDevicesWidget::ConfiguredDevicesWidget(const QList<QAction *> &deviceActions, QWidget *parent)
    : TranslatableWidget<GroupSectionBox>(parent), m_sortModel(std::make_unique<NodeTreeSortModel>())
{
    NodeTreeModel *model = NodeTreeModel::instance();
    m_view = new NodeTreeView(this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setUniformRowHeights(true);
    m_view->setAcceptDrops(true);
    m_view->setDropIndicatorShown(true);
    m_view->setDragDropMode(QAbstractItemView::DropOnly);
    m_view->setIconSize(QSize(16, 16));
    m_view->setHeaderHidden(true);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setItemDelegate(new NodeTreeItemDelegate(m_view));
    // Both the view and its viewport are watched, because a context menu event can arrive at
    // either of them.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    setWidget(m_view);

    connect(model, &NodeTreeModel::fixturesAdded, this, &ConfiguredDevicesWidget::onFixturesAdded);
    connect(model, &NodeTreeModel::nodesAssociated, this, &ConfiguredDevicesWidget::onNodesAssociated);
    connect(m_view, &NodeTreeView::onMousePress, this, &ConfiguredDevicesWidget::onTreeMousePress);

    for (QAction *action : deviceActions)
        addAction(action);
    // Created without text; retranslate() supplies the tooltips.
    m_expandAllAction = new QAction(iconByFile("expand_all.svg"), QString(), this);
    m_collapseAllAction = new QAction(iconByFile("collapse_all.svg"), QString(), this);
    connect(m_expandAllAction, &QAction::triggered, m_view, &QTreeView::expandAll);
    connect(m_collapseAllAction, &QAction::triggered, m_view, &QTreeView::collapseAll);
    addAction(m_expandAllAction);
    addAction(m_collapseAllAction);

    // The source model comes first because mapFromSource needs it, and the root index is set after
    // setModel, which resets the view's root.
    m_sortModel->setSourceModel(model);
    m_view->setModel(m_sortModel.get());
    m_view->setRootIndex(m_sortModel->mapFromSource(model->index(0, 0)));
    m_sortModel->sort(0, Qt::AscendingOrder);
    m_view->setRootIndex(m_sortModel->mapFromSource(model->controllerIndex()));

    // m_displayFlags starts empty, so ShowModules is off and the module rows already present have
    // to be hidden to match it.
    forEachFixture([this](uint32_t id) { hideModuleRows(id, true); });
    // A device found or linked to a fixture gets a new row, which a view that hides devices
    // hides too (module rows follow with fixturesAdded).
    connect(m_sortModel.get(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) { onRowsInserted(parent, first, last); });

    // Connected after setModel, which gives the view a new selection model; a connection made
    // earlier would watch the old one.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ConfiguredDevicesWidget::onViewSelectionChanged);
    if (QItemSelectionModel *shared = sharedSelection())
        connect(shared, &QItemSelectionModel::selectionChanged, this,
                &ConfiguredDevicesWidget::onSharedSelectionChanged);
}

// The view goes first: it still refers to the proxy.
ConfiguredDevicesWidget::~ConfiguredDevicesWidget()
{
    // Members are destroyed before QWidget deletes its children, so without this explicit delete
    // the proxy would be gone while the view still existed.
    delete m_view;
    m_view = nullptr;
}

void ConfiguredDevicesWidget::retranslate()
{
    setTitle(tr("Configured Devices"));
    m_expandAllAction->setToolTip(tr("Expand All"));
    m_collapseAllAction->setToolTip(tr("Collapse All"));
    // The pointer is a QPointer, so it reads as null before setDeviceActions and after the actions
    // object is destroyed.
    if (m_deviceActions)
        m_deviceActions->retranslate();
}

void ConfiguredDevicesWidget::setDeviceActions(DeviceActions *actions)
{
    m_deviceActions = actions;
}

// Hides or shows the module rows of one fixture. The model gives the first and last source row,
// and these are mapped to proxy rows, because setRowHidden counts rows as the view sees them. A
// fixture without module rows, or one whose ends the proxy does not map, is left alone.
void ConfiguredDevicesWidget::hideModuleRows(uint32_t fixtureId, bool hide)
{
    QModelIndex fixture;
    int first = -1, last = -1;
    const NodeTreeModel *model = NodeTreeModel::instance();
    if (!model->moduleRowsOfFixture(fixtureId, fixture, first, last))
        return;
    const QModelIndex firstIndex = m_sortModel->mapFromSource(model->index(first, 0, fixture));
    const QModelIndex lastIndex = m_sortModel->mapFromSource(model->index(last, 0, fixture));
    const QModelIndex mappedFixture = m_sortModel->mapFromSource(fixture);
    if (!firstIndex.isValid() || !lastIndex.isValid())
        return;
    // Sorting can reverse the two ends: source rows 2 to 5 that map to 6 and 3 are handled as 3 to
    // 6. The loop relies on the proxy keeping a fixture's module rows next to each other.
    for (int row = std::min(firstIndex.row(), lastIndex.row()); row <= std::max(firstIndex.row(), lastIndex.row());
         ++row)
        m_view->setRowHidden(row, mappedFixture, hide);
}

// Rows are hidden per view: the change is judged against what this view shows, not against
// the shared model, which another view may have set since.
void ConfiguredDevicesWidget::setDisplayFlags(NodeTree::DisplayFlags flags)
{
    NodeTreeModel *model = NodeTreeModel::instance();
    // The exclusive or leaves just the flags that differ. Going from ShowModules to ShowModules
    // with HideDevices yields HideDevices, so the module rows are not walked again.
    const NodeTree::DisplayFlags changed = m_displayFlags ^ flags;
    // Stored before the model is told, so a slot of this widget that runs during that call already
    // sees the new flags.
    m_displayFlags = flags;
    model->setDisplayFlags(flags);
    if (changed.testFlag(NodeTree::ShowModules)) {
        // The two flags have opposite senses: modules are hidden when ShowModules is clear,
        // devices when HideDevices is set.
        const bool hide = !flags.testFlag(NodeTree::ShowModules);
        forEachFixture([this, hide](uint32_t id) { hideModuleRows(id, hide); });
    }
    if (changed.testFlag(NodeTree::HideDevices))
        hideDeviceRows(flags.testFlag(NodeTree::HideDevices));
}

// Walks the nodes in the archive rather than the tree, so devices are found at whatever depth they
// sit. A node without a row in the proxy is skipped.
void ConfiguredDevicesWidget::hideDeviceRows(bool hide)
{
    const NodeTreeModel *model = NodeTreeModel::instance();
    Archive::ArrayIterator<> nodes(Archive::iterateInContext(ShowObjects::NODE_ARRAY_ID));
    while (nodes.next()) {
        const QModelIndex index =
            m_sortModel->mapFromSource(model->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, nodes.current()->objectId()));
        if (index.isValid())
            m_view->setRowHidden(index.row(), index.parent(), hide);
    }
}

// Chooses between the controller's row and the model's first top-level row as the root of what is
// shown.
void ConfiguredDevicesWidget::setControllerRoot(bool controllerRoot)
{
    const NodeTreeModel *model = NodeTreeModel::instance();
    m_view->setRootIndex(m_sortModel->mapFromSource(controllerRoot ? model->controllerIndex() : model->index(0, 0)));
}

void ConfiguredDevicesWidget::onFixturesAdded(const Pylon::bitvector &fixtures)
{
    if (m_displayFlags.testFlag(NodeTree::ShowModules))
        return;
    // New rows start out visible in a tree view, so the modules of added fixtures have to be
    // hidden one fixture at a time.
    for (const uint64_t id : fixtures)
        hideModuleRows(uint32_t(id), true);
}

// Hides the rows of newly associated devices while HideDevices is set. The index is looked up
// afresh from the archive id, since an association can place the device under another parent.
void ConfiguredDevicesWidget::onNodesAssociated(const Pylon::bitvector &nodes)
{
    const NodeTreeModel *model = NodeTreeModel::instance();
    if (!m_displayFlags.testFlag(NodeTree::HideDevices))
        return;
    for (const uint64_t id : nodes) {
        const QModelIndex index =
            m_sortModel->mapFromSource(model->indexForArchiveKey(ShowObjects::NODE_ARRAY_ID, uint32_t(id)));
        if (index.isValid())
            m_view->setRowHidden(index.row(), index.parent(), true);
    }
}

// The signal comes from the proxy, so parent and rows can be used on the view directly and need
// mapping only to ask the model what a row stands for. Just the inserted rows are tested, not
// their children, and rows that are not nodes stay visible.
void ConfiguredDevicesWidget::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (!m_displayFlags.testFlag(NodeTree::HideDevices))
        return;
    const NodeTreeModel *model = NodeTreeModel::instance();
    for (int row = first; row <= last; ++row) {
        uint32_t array = 0, id = 0;
        const QModelIndex index = m_sortModel->index(row, 0, parent);
        if (model->archiveKeyForIndex(m_sortModel->mapToSource(index), array, id) && array == ShowObjects::NODE_ARRAY_ID)
            m_view->setRowHidden(row, parent, true);
    }
}

// Takes a global position, because indexAt expects viewport coordinates and the conversion is done
// here. The key stays invalid over empty space and also for a row that has no archive key.
ConfiguredDevicesWidget::ItemKey ConfiguredDevicesWidget::itemKeyAt(const QPoint &globalPos) const
{
    ItemKey key;
    const QModelIndex index = m_view->indexAt(m_view->viewport()->mapFromGlobal(globalPos));
    if (!index.isValid())
        return key;
    key.valid = NodeTreeModel::instance()->archiveKeyForIndex(m_sortModel->mapToSource(index), key.arrayId, key.id);
    return key;
}

void ConfiguredDevicesWidget::startQuickAddressing()
{
    // Expanded so that fixtures inside collapsed groups can be clicked; stopping does not collapse
    // them again.
    m_view->expandAll();
    m_view->quickAddressing = true;
}

void ConfiguredDevicesWidget::stopQuickAddressing()
{
    m_view->quickAddressing = false;
}

// Turns a press on a fixture row into its number. The position must be global, as itemKeyAt
// expects. Rows of other kinds and fixtures no longer in the archive are ignored.
void ConfiguredDevicesWidget::onTreeMousePress(QPoint pos)
{
    const ItemKey key = itemKeyAt(pos);
    if (!key.valid || key.arrayId != ShowObjects::FIXTURE_ARRAY_ID)
        return;
    if (!Archive::getObject(ShowObjects::FIXTURE_ARRAY_ID, key.id))
        return;
    // A fixture the directory does not number is not addressed.
    const uint32_t number = NodeTree::fixtureNumberOf(key.id);
    if (number == 0)
        return;
    emit fixtureNumberClicked(int(number));
}

// Carries a change made in the tree to the shared selection in two steps, deselection first. For a
// click on B while A is selected, A is deselected in phase 1 and B selected in phase 0. The shared
// model's signals come back to onSharedSelectionChanged during each step, and the phase tells it
// which half is just the echo of this request.
void ConfiguredDevicesWidget::onViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QItemSelectionModel *shared = sharedSelection();
    // While a sync is active, the change was made by this widget itself and must not be sent back
    // to the shared selection.
    if (!shared || m_selectionSync.active)
        return;
    // Only the parts that hold rows: the view reports a click as both, one of them empty.
    const QItemSelection sourceDeselected = m_sortModel->mapSelectionToSource(deselected);
    const QItemSelection sourceSelected = m_sortModel->mapSelectionToSource(selected);
    m_selectionSync = {1, true};
    if (!sourceDeselected.isEmpty())
        shared->select(sourceDeselected, QItemSelectionModel::Deselect);
    m_selectionSync = {0, true};
    if (!sourceSelected.isEmpty())
        shared->select(sourceSelected, QItemSelectionModel::Select);
    // Cleared before the final comparison, because showSharedSelection restores the state it
    // finds. If it stayed active, later clicks in the tree would not reach the shared selection.
    m_selectionSync = {0, false};
    showSharedSelection();
}

// The tree highlights what the program holds: rows the program did not take (a request mixing
// kinds, rows that stand for nothing selectable) lose their highlight, and rows it changed
// beyond the request show that change.
void ConfiguredDevicesWidget::showSharedSelection()
{
    QItemSelectionModel *shared = sharedSelection();
    if (!shared)
        return;
    QItemSelectionModel *view = m_view->selectionModel();
    const QItemSelection wanted = m_sortModel->mapSelectionFromSource(shared->selection());
    // Nothing to do when the rows already agree, which spares the view a needless clear and
    // reselect.
    if (rowsOf(wanted) == rowsOf(view->selection()))
        return;
    const SelectionSync saved = m_selectionSync;
    // Phase 2 marks a write into the view, so the resulting selectionChanged is stopped by the
    // active check in onViewSelectionChanged.
    m_selectionSync = {2, true};
    view->select(wanted, QItemSelectionModel::ClearAndSelect);
    m_selectionSync = saved;
}

// Applies a change of the shared selection to the tree. With no sync active, both halves run,
// deselection first. During a request from the tree, the half that repeats the request is skipped
// and the other still runs, so side effects of the request become visible.
void ConfiguredDevicesWidget::onSharedSelectionChanged(const QItemSelection &selected,
                                                       const QItemSelection &deselected)
{
    const SelectionSync saved = m_selectionSync;
    QItemSelectionModel *view = m_view->selectionModel();
    // In phase 1 the deselected rows are the ones the tree has just given up, so only newly
    // selected rows are of interest.
    if (!(saved.active && saved.phase == 1)) {
        m_selectionSync = {2, true};
        view->select(m_sortModel->mapSelectionFromSource(deselected), QItemSelectionModel::Deselect);
        // The saved state is put back and not cleared, because this slot can run in the middle of
        // onViewSelectionChanged.
        m_selectionSync = saved;
    }
    if (!(saved.active && saved.phase == 0)) {
        m_selectionSync = {2, true};
        view->select(m_sortModel->mapSelectionFromSource(selected), QItemSelectionModel::Select);
        m_selectionSync = saved;
    }
}

bool ConfiguredDevicesWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && (watched == m_view || watched == m_view->viewport())) {
        showContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        event->accept();
        // Returning true ends the event here, so neither the view nor the viewport handles the
        // same request again.
        return true;
    }
    return TranslatableWidget<GroupSectionBox>::eventFilter(watched, event);
}

// Offers entries according to what lies under the pointer. Fixture and device rows get the
// selection actions; a place without a key gets copy and paste, provided the fixture adjuster view
// is showing. A valid key of another array gets no entries.
void ConfiguredDevicesWidget::showContextMenu(const QPoint &globalPos)
{
    const ItemKey key = itemKeyAt(globalPos);
    QMenu menu;
    // The actions are merely added to this local menu, which does not take ownership, so they
    // outlive it.
    if (key.valid && (key.arrayId == ShowObjects::FIXTURE_ARRAY_ID || key.arrayId == ShowObjects::NODE_ARRAY_ID)) {
        if (m_contextActions.selectAllOfSameType)
            menu.addAction(m_contextActions.selectAllOfSameType);
        if (m_contextActions.toggleFixtureDeviceSelection)
            menu.addAction(m_contextActions.toggleFixtureDeviceSelection);
    } else if (!key.valid && m_contextActions.onFixtureAdjusterView && m_contextActions.onFixtureAdjusterView()) {
        if (m_contextActions.copyAdjustmentData)
            menu.addAction(m_contextActions.copyAdjustmentData);
        if (m_contextActions.pasteAdjustmentData)
            menu.addAction(m_contextActions.pasteAdjustmentData);
        menu.addSeparator();
    }
    // The separator is added even if copy and paste are both absent, so a menu that is not empty
    // may still offer nothing. It opens only when a real action is present.
    bool hasAction = false;
    for (QAction *action : menu.actions())
        hasAction = hasAction || !action->isSeparator();
    if (hasAction)
        menu.exec(globalPos);
}
