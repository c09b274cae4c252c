/*
 * Keeps a set of the ids of nodes whose status flags carry the write-not-taken bit, and turns it
 * into one lasting notice. rescan() rebuilds the set from the whole node array, while
 * onNodesChanged() adjusts it from a change signal. Both leave the telling to say(), which posts
 * the notice or ends it.
 */
#include "kel_app/main/unconfirmed_writes.h"

#include "kel_app/main/unasked_notices.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/change_signals.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"

using ShowObjects::Node;

namespace {

bool unconfirmed(const Archive::ObjectPtr &object)
{
    const auto node = Archive::objectCast<Node>(object);
    // An object that does not cast to a Node counts as confirmed.
    return node && (node->statusFlags & Node::Flag_WRITE_NOT_TAKEN);
}

// Also the key under which the notice is kept, so say() must post and end it with the same text.
QString title()
{
    return QObject::tr("Write Not Confirmed");
}

} // namespace

UnconfirmedWrites::UnconfirmedWrites(UnaskedNotices *notices, QObject *parent)
    : QObject(parent), m_notices(notices)
{
}

void UnconfirmedWrites::rescan()
{
    m_nodes.clear();
    // If either test fails the set stays empty, and say() ends the notice.
    if (Archive::defaultDatabaseId() >= 0 && Archive::getArray(ShowObjects::NODE_ARRAY_ID)) {
        for (auto nodes = Archive::iterate(ShowObjects::NODE_ARRAY_ID); nodes.next();) {
            if (unconfirmed(nodes.current()))
                m_nodes.insert(uint32_t(nodes.current()->objectId()));
        }
    }
    say();
}

void UnconfirmedWrites::onNodesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    const size_t before = m_nodes.size();
    bool changed = false;
    for (const auto &[id, entry] : *change.changes) {
        const bool now = unconfirmed(entry.newObject);
        if (now == bool(m_nodes.count(id)))
            continue;
        changed = true;
        if (now)
            m_nodes.insert(id);
        else
            m_nodes.erase(id);
    }
    // From 0 nodes to 1 the notice is posted and from 1 to 0 it is ended; from 2 to 3 nothing is
    // said, as it already stands.
    if (changed && (before == 0 || m_nodes.empty()))
        say();
}

void UnconfirmedWrites::say()
{
    if (!m_notices)
        return;
    if (m_nodes.empty()) {
        m_notices->end(title());
        return;
    }
    m_notices->post(title(),
                    tr("Devices did not confirm a value written to them; what they hold was read again. The Devices "
                       "panel marks them."),
                    QString(), UnaskedNotices::Lasting::UntilEnded);
}
