/*
 * Turns keys, the context menu and in-place editing into deleteIndex and renameIndex signals, and
 * checks drops before handing them to the QFileSystemModel. m_pending ties the steps together: it
 * holds the item a menu was opened on or a rename was started for, and takes precedence over the
 * selection. It has to be cleared once an action ends, or a later key press or edit would act on
 * the old item.
 */
#include "file_tree_view.h"

#include "prompt/prompt.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

FileTreeView::FileTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_delete(new QAction(tr("Delete"), this))
    , m_rename(new QAction(tr("Rename"), this))
{
    // The actions can also be triggered from outside through their getters; with no item pending,
    // the slots then fall back to the selection.
    connect(m_delete, &QAction::triggered, this, &FileTreeView::requestDelete);
    connect(m_rename, &QAction::triggered, this, &FileTreeView::requestRename);
}

QModelIndex FileTreeView::actionIndex() const
{
    if (m_pending.isValid())
        return m_pending;
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void FileTreeView::requestDelete()
{
    const QModelIndex index = actionIndex();
    if (index.isValid())
        emit deleteIndex(index);
    m_pending = QPersistentModelIndex();
}

void FileTreeView::requestRename()
{
    const QModelIndex index = actionIndex();
    if (!index.isValid())
        return;
    // Set before the editor opens, because commitData() recognises a rename by it. Being
    // persistent, it follows the item if rows are added or removed during the edit.
    m_pending = index;
    edit(index);
}

void FileTreeView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && state() != EditingState) {
        event->accept();
        requestDelete();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileTreeView::contextMenuEvent(QContextMenuEvent *event)
{
    m_pending = indexAt(event->pos());
    if (!m_pending.isValid())
        return;
    // The chosen action's slot runs inside exec(), so after Rename the editor is already open and
    // still needs m_pending.
    QMenu menu(this);
    menu.addAction(m_rename);
    menu.addAction(m_delete);
    // A menu closed without a choice leaves nothing pending for a later key or edit.
    if (!menu.exec(event->globalPos()))
        m_pending = QPersistentModelIndex();
}

void FileTreeView::commitData(QWidget *editor)
{
    if (!m_pending.isValid()) {
        QTreeView::commitData(editor);
        return;
    }
    // Copied first, since the reset would lose the index. The base class is not called on this
    // path, so the new name goes out by signal and is not written to the model here.
    const QModelIndex index = m_pending;
    m_pending = QPersistentModelIndex();
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        emit renameIndex(index, line->text());
}

void FileTreeView::editorDestroyed(QObject *editor)
{
    // An edit abandoned with Escape never reaches commitData(), so the pending item is dropped
    // here.
    m_pending = QPersistentModelIndex();
    QTreeView::editorDestroyed(editor);
}

QModelIndex FileTreeView::dropTarget(const QPoint &pos) const
{
    // Empty space and the indentation beside an item both count as the root folder. A drop on the
    // file Lib/a.txt lands in Lib, as does one on Lib itself.
    QModelIndex target = indexAt(pos);
    if (!target.isValid() || !visualRect(target).contains(pos))
        return rootIndex();
    auto *files = qobject_cast<QFileSystemModel *>(model());
    if (files && !files->isDir(target))
        target = target.parent();
    return target.isValid() ? target : rootIndex();
}

bool FileTreeView::confirmDrop(const QList<QUrl> &urls, const QModelIndex &target) const
{
    // Not checked for null: dropEvent() calls this only after finding a QFileSystemModel.
    auto *files = qobject_cast<QFileSystemModel *>(model());
    const QString folder = files->filePath(target);
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            Pylon::Prompt::critical(window(), tr("User Library"),
                                    tr("Only files and folders of this computer can be dropped here:\n%1")
                                        .arg(url.toDisplayString()));
            return false;
        }
    }
    // After a Yes the loop still runs on, because a later item may already lie in the target
    // folder, which refuses the whole drop.
    bool confirmed = false;
    for (const QUrl &url : urls) {
        const QFileInfo source(url.toLocalFile());
        const QString destination = folder + QLatin1Char('/') + source.fileName();
        if (QFileInfo(destination).absoluteFilePath() == source.absoluteFilePath())
            return false;
        if (confirmed || !QFileInfo::exists(destination))
            continue;
        const QString text =
            urls.size() > 1
                ? tr("Files and folders of the same name exist in the destination folder.  Do you want to overwrite "
                     "them?")
                : tr("A %1 of the same name exists in the destination folder.  Do you want to overwrite it?")
                      .arg(source.isDir() ? tr("folder") : tr("file"));
        if (Pylon::Prompt::question(window(), tr("Overwrite"), text, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No)
            != QMessageBox::Yes)
            return false;
        confirmed = true;
    }
    return true;
}

void FileTreeView::dropEvent(QDropEvent *event)
{
    auto *files = qobject_cast<QFileSystemModel *>(model());
    const QModelIndex target = dropTarget(event->pos());
    const Qt::DropAction action = event->dropAction();
    bool refused = false;
    if (!files || !(files->supportedDropActions() & action) || !event->mimeData()->hasUrls())
        refused = true;
    // Walks from the target up to the top, so moving Lib into Lib/Sub is refused: the parent of
    // Sub is the dragged Lib.
    if (!refused && event->source() == this && action == Qt::MoveAction) {
        for (const QModelIndex &dragged : selectedIndexes())
            for (QModelIndex at = target; at.isValid(); at = at.parent())
                if (at == dragged)
                    refused = true;
    }
    if (!refused && confirmDrop(event->mimeData()->urls(), target)
        && files->dropMimeData(event->mimeData(), action, -1, -1, target))
        event->acceptProposedAction();
    finishDrop();
}

// dropEvent() does not call the base class, so the drag state and auto-scroll are ended here, for
// refused drops too.
void FileTreeView::finishDrop()
{
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}
