#include "node_tree_views.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>

void NodeTreeView::mousePressEvent(QMouseEvent *event)
{
    if (!quickAddressing) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // While addressing, a click names a fixture and changes neither selection nor expansion.
    if (event->button() == Qt::LeftButton)
        emit onMousePress(event->globalPos());
    event->accept();
}

void NodeTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (quickAddressing) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

QModelIndexList DiscoveredDevicesTreeView::dragIndexes() const
{
    QModelIndexList indexes = selectedIndexes();
    for (int i = indexes.size() - 1; i >= 0; --i) {
        if (!(model()->flags(indexes.at(i)) & Qt::ItemIsDragEnabled))
            indexes.removeAt(i);
    }
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// Copy only, whatever the view was asked to support: the plan and the tree both take it.
void DiscoveredDevicesTreeView::startDrag(Qt::DropActions)
{
    const QModelIndexList indexes = dragIndexes();
    if (indexes.isEmpty())
        return;
    QMimeData *data = model()->mimeData(indexes);
    if (!data)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}
