/*
 * Tracks the current source of a shared proxy, turns its changes into one signal and answers
 * top-level reads from that same source.
 */
#include "models/proxy_model_source_listener.h"

ProxyModelSourceListener::ProxyModelSourceListener(std::shared_ptr<QAbstractProxyModel> proxy, QObject *parent)
    : QObject(parent)
    , m_proxy(std::move(proxy))
{
    // The proxy must not be null, as reattach() dereferences it at once.
    connect(m_proxy.get(), &QAbstractProxyModel::sourceModelChanged, this, &ProxyModelSourceListener::reattach);
    reattach();
}

void ProxyModelSourceListener::reattach()
{
    // This also removes the lambda below, whose context is this object.
    if (m_source)
        m_source->disconnect(this);
    m_source = m_proxy->sourceModel();
    if (m_source) {
        connect(m_source, &QAbstractItemModel::modelReset, this, &ProxyModelSourceListener::sourceModelChanged);
        connect(m_source, &QAbstractItemModel::rowsInserted, this, &ProxyModelSourceListener::sourceModelChanged);
        connect(m_source, &QAbstractItemModel::rowsRemoved, this, &ProxyModelSourceListener::sourceModelChanged);
        connect(m_source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &, const QModelIndex &, const QVector<int> &roles) {
                    // The role is read at each change, so setting it later needs no reattaching.
                    if (role && roles.contains(*role))
                        emit sourceModelChanged();
                });
    }
    // Sent after m_source is replaced, also when there is none, so a slot calling rowCount() gets
    // the new count or 0.
    emit sourceModelChanged();
}

int ProxyModelSourceListener::rowCount() const
{
    return m_source ? m_source->rowCount(QModelIndex()) : 0;
}

QVariant ProxyModelSourceListener::data(int row, int column, int role) const
{
    return m_source ? m_source->data(m_source->index(row, column, QModelIndex()), role) : QVariant();
}
