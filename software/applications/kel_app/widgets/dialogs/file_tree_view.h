#pragma once

// The user library tree: delete and rename through its context menu or keys (performed by the
// dialog), and drops with one overwrite question for the whole drop.

#include <QPersistentModelIndex>
#include <QTreeView>

class QAction;

class FileTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit FileTreeView(QWidget *parent = nullptr);

    QAction *deleteAction() const { return m_delete; }
    QAction *renameAction() const { return m_rename; }
    QModelIndex pendingIndex() const { return m_pending; }
    // The folder a drop at `pos` (viewport coordinates) lands in.
    QModelIndex dropTarget(const QPoint &pos) const;

signals:
    void deleteIndex(const QModelIndex &index);
    void renameIndex(const QModelIndex &index, const QString &name);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void commitData(QWidget *editor) override;
    void editorDestroyed(QObject *editor) override;

private:
    QModelIndex actionIndex() const;
    void requestDelete();
    void requestRename();
    bool confirmDrop(const QList<QUrl> &urls, const QModelIndex &target) const;
    void finishDrop();

    QAction *m_delete;
    QAction *m_rename;
    QPersistentModelIndex m_pending;
};
