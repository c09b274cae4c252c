#pragma once

// The two tree views of the device panels: the configured view, which hands left clicks
// to quick addressing while that runs, and the discovered view, which drags devices.

#include <QTreeView>

class NodeTreeView : public QTreeView
{
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    bool quickAddressing = false;

signals:
    // A left press, at its global position, while quick addressing runs.
    void onMousePress(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class DiscoveredDevicesTreeView : public QTreeView
{
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    // The selected rows a drag takes: those the model lets drag, in model order.
    QModelIndexList dragIndexes() const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};
