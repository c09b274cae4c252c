#pragma once

// An action with its own text and icon that mirrors the enabled, checkable and checked state
// of a target action, exchangeable at run time, and passes its triggers and toggles on.

#include <QAction>
#include <QPointer>

class ProxyAction : public QAction
{
public:
    ProxyAction(const QIcon &icon, const QString &text, QObject *parent = nullptr);
    void setTarget(QAction *target);
    QAction *target() const { return m_target; }

private:
    void synchronise();
    void connectToggle();

    QPointer<QAction> m_target;
    QList<QMetaObject::Connection> m_targetConnections;
    QMetaObject::Connection m_toggle;
};
