/*
 * Links an action to a replaceable target in both directions, with the outgoing toggle link kept
 * in its own connection so that synchronise() can cut that one alone.
 */
#include "models/proxy_action.h"

ProxyAction::ProxyAction(const QIcon &icon, const QString &text, QObject *parent)
    : QAction(icon, text, parent)
{
    synchronise();
}

void ProxyAction::connectToggle()
{
    if (m_target)
        m_toggle = connect(this, &QAction::toggled, m_target.data(), &QAction::setChecked);
}

void ProxyAction::setTarget(QAction *target)
{
    if (target == m_target)
        return;
    for (const auto &connection : m_targetConnections)
        disconnect(connection);
    m_targetConnections.clear();
    // Cut before the final synchronise(), so that clearing or replacing the checked state here
    // cannot reach the old target.
    disconnect(m_toggle);
    m_target = target;
    if (target) {
        m_targetConnections << connect(this, &QAction::triggered, target, &QAction::triggered);
        m_targetConnections << connect(target, &QAction::changed, this, &ProxyAction::synchronise);
        m_targetConnections << connect(target, &QObject::destroyed, this, &ProxyAction::synchronise);
        connectToggle();
    }
    synchronise();
}

void ProxyAction::synchronise()
{
    // Covers a destroyed target as well: Qt clears the QPointer before it emits destroyed(), so
    // the proxy ends up disabled and unchecked.
    if (!m_target) {
        setEnabled(false);
        setChecked(false);
        setCheckable(false);
        return;
    }
    setEnabled(m_target->isEnabled());
    setCheckable(m_target->isCheckable());
    if (isChecked() != m_target->isChecked()) {
        // The change must not travel back to the target.
        disconnect(m_toggle);
        setChecked(m_target->isChecked());
        connectToggle();
    }
}
