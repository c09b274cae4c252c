#pragma once

// Follows whatever source model a proxy currently has and announces, with one signal, each
// change of that source that matters to a filter widget.

#include <QAbstractProxyModel>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class ProxyModelSourceListener : public QObject
{
    Q_OBJECT
public:
    explicit ProxyModelSourceListener(std::shared_ptr<QAbstractProxyModel> proxy, QObject *parent = nullptr);

    int rowCount() const;
    QVariant data(int row, int column, int role = Qt::DisplayRole) const;

    // Data changes count only for this role; none set, they are ignored.
    std::optional<int> role;

signals:
    void sourceModelChanged();

private:
    void reattach();

    std::shared_ptr<QAbstractProxyModel> m_proxy;
    QPointer<QAbstractItemModel> m_source;
};
