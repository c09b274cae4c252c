/*
 * Holds the profiles as a flat list, linked groups first and unlinked profiles after them, and
 * edits the links and the selection. A key sits either in one group of m_groups or in m_unlinked,
 * and setData() moves it between the two. m_selectedGroup says what is selected: 0 for the single
 * profile in m_selectedProfile, 1 or more for a whole group, GroupId_INVALID for nothing. After a
 * change all rows are announced, since one click can alter the state of many.
 */
#include "colour_profile_model.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/log/debug_print.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <algorithm>

using ShowObjects::ColourTargetKey;

namespace {

// These constants exist for the registration their initialisers perform; the constructor mentions
// them so they count as used.
const int kColourTypeDataType = qRegisterMetaType<ColourTypeData>("ColourTypeData");
const int kKeyListType = qRegisterMetaType<std::vector<ColourTargetKey>>();
// Views that only know text still get one: the key in hexadecimal and its layer.
const bool kColourTypeDataText = QMetaType::registerConverter<ColourTypeData, QString>([](const ColourTypeData &d) {
    // An id of 0x1a2b with index 1 reads "0000000000001a2b/1".
    return QStringLiteral("%1/%2").arg(d.colourKey.id, 16, 16, QLatin1Char('0')).arg(d.colourKey.index);
});

} // namespace

ColourProfileModel::ColourProfileModel(const Video::ColourProfileMap &profiles, QObject *parent)
    : QAbstractItemModel(parent)
{
    (void)kColourTypeDataType;
    (void)kKeyListType;
    (void)kColourTypeDataText;
    const auto status = Archive::getObject<ShowObjects::ColourStatus>(ShowObjects::SINGLETON_ARRAY_ID,
                                                                      ShowObjects::ColourStatusId);
    // Keys already placed in a group. With stored sets {A, B} and {B, C}, the second keeps just C;
    // keys without a profile are dropped, and a set left empty uses up no id. Ids start at 1
    // because 0 means unlinked.
    std::set<ColourTargetKey> grouped;
    if (status) {
        int next = 1;
        for (const std::set<ColourTargetKey> &stored : status->linkedKeys) {
            std::vector<ColourTargetKey> members;
            // A key can belong to one group only; later sets naming it again lose it.
            for (const ColourTargetKey &key : stored)
                if (profiles.count(key) && !grouped.count(key))
                    members.push_back(key);
            if (members.empty())
                continue;
            grouped.insert(members.begin(), members.end());
            m_groups[next++] = members;
        }
    }
    for (const auto &entry : profiles) {
        if (!grouped.count(entry.first))
            m_unlinked.insert(entry.first);
        // Grouped profiles are recorded here too, so the mark still holds if they are unlinked
        // later.
        if (!entry.second.native.isUsable())
            m_unusable.insert(entry.first);
    }
}

QModelIndex ColourProfileModel::index(int row, int column, const QModelIndex &parent) const
{
    // The list has one column and no children, so an index with a parent is refused.
    if (parent.isValid() || column != 0 || row < 0 || row >= rowCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ColourProfileModel::parent(const QModelIndex &) const { return QModelIndex(); }

int ColourProfileModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    size_t count = m_unlinked.size();
    for (const auto &group : m_groups)
        count += group.second.size();
    return int(count);
}

int ColourProfileModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 1; }

bool ColourProfileModel::rowKey(int row, ColourTargetKey &key, int32_t &group) const
{
    if (row < 0)
        return false;
    // Walks the groups, taking off the size of each one passed. With groups of 2 and 3 members,
    // row 4 leaves 2 and is the third member of the second group; row 5 is the first unlinked
    // profile. The outputs stay untouched when the row is out of range.
    size_t r = size_t(row);
    for (const auto &entry : m_groups) {
        if (r < entry.second.size()) {
            key = entry.second[r];
            group = entry.first;
            return true;
        }
        r -= entry.second.size();
    }
    if (r < m_unlinked.size()) {
        key = *std::next(m_unlinked.begin(), long(r));
        group = 0;
        return true;
    }
    return false;
}

QVariant ColourProfileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    ColourTypeData d;
    // A zero id marks an empty key; it is logged and yields no data.
    if (!rowKey(index.row(), d.colourKey, d.groupId) || d.colourKey.id == 0) {
        Pylon::printErrorLocation("Assert: 'colourKey.key != 0 && groupId != GroupId_INVALID' is FALSE", __LINE__,
                                  __FILE__);
        return QVariant();
    }
    // Selecting a group selects all its members; an ungrouped row is selected when its own key
    // matches.
    d.selected = (d.groupId == m_selectedGroup && d.groupId != 0)
        || (d.groupId == 0 && m_selectedGroup == 0 && d.colourKey == m_selectedProfile);
    // Linking needs an ungrouped row, an existing selection, and a usable profile on both sides.
    d.linkable = d.groupId == 0 && m_selectedGroup != GroupId_INVALID && !m_unusable.count(d.colourKey)
        && !m_selectedProfileUnusable;
    // Link is a request passed into setData(), not a state to read here.
    d.link = false;
    return QVariant::fromValue(d);
}

bool ColourProfileModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Serves as a refresh request: the value is ignored and the rows are announced again.
    if (role == Qt::DisplayRole) {
        announceAllRowsChanged();
        return true;
    }
    if (role != Qt::EditRole || !value.canConvert<ColourTypeData>())
        return false;
    // The row is identified by the key in the value, not by the index, because linking and
    // unlinking move keys to other rows.
    ColourTypeData v = value.value<ColourTypeData>();
    // Sent before anything changes, so receivers get the keys of the old selection.
    emit selectionAboutToChange(selectedKeys());

    // An unusable profile has no gamut to share: a Link request on it links nothing.
    if (v.link && v.groupId == 0 && !m_unusable.count(v.colourKey) && m_unlinked.count(v.colourKey)) {
        if (m_selectedGroup >= 1 && m_groups.count(m_selectedGroup)) {
            m_unlinked.erase(v.colourKey);
            m_groups[m_selectedGroup].push_back(v.colourKey);
            v.groupId = m_selectedGroup;
        } else if (m_selectedGroup == 0 && !m_selectedProfileUnusable && !(m_selectedProfile == v.colourKey)) {
            // Takes the lowest free id: with 1 and 3 in use, the new group gets 2.
            int id = 1;
            while (m_groups.count(id))
                ++id;
            m_unlinked.erase(v.colourKey);
            // Both keys must leave m_unlinked as they enter the group, or they would appear in two
            // rows.
            m_unlinked.erase(m_selectedProfile);
            m_groups[id] = {m_selectedProfile, v.colourKey};
            m_selectedGroup = id;
            v.groupId = id;
        } else {
            // No link is made. If a single profile was selected, the code below selects the
            // clicked one instead; if nothing was, nothing stays selected.
            v.groupId = m_selectedGroup;
        }
    } else if (!v.link && v.groupId != 0 && v.groupId != GroupId_INVALID) {
        // Unlinking needs a selected group; without one the request is handled below as an
        // ordinary selection.
        if (m_groups.count(m_selectedGroup)) {
            auto group = m_groups.find(v.groupId);
            if (group != m_groups.end()) {
                auto &members = group->second;
                const auto found = std::find(members.begin(), members.end(), v.colourKey);
                if (found != members.end()) {
                    members.erase(found);
                    m_unlinked.insert(v.colourKey);
                }
                // A single member is no link, so the group dissolves and the survivor becomes the
                // selected profile: unlinking A from {A, B} leaves B selected. The key is copied
                // out before the erase, which invalidates members.
                if (members.size() == 1) {
                    m_unlinked.insert(members.front());
                    m_selectedProfile = members.front();
                    m_selectedGroup = 0;
                    m_selectedProfileUnusable = m_unusable.count(m_selectedProfile) != 0;
                    m_groups.erase(group);
                } else if (members.empty()) {
                    m_groups.erase(group);
                    m_selectedGroup = GroupId_INVALID;
                    m_selectedProfile = ColourTargetKey();
                }
            }
            emit selectionChanged(selectedKeys());
            announceAllRowsChanged();
            // Returns here because the selection code below would set v.groupId again, possibly
            // the id of a group just erased.
            return true;
        }
    }

    if (!v.selected) {
        m_selectedGroup = GroupId_INVALID;
        m_selectedProfile = ColourTargetKey();
    } else if (v.groupId != 0) {
        m_selectedGroup = v.groupId;
        m_selectedProfile = ColourTargetKey();
    } else {
        m_selectedProfile = v.colourKey;
        m_selectedGroup = 0;
    }
    // Worked out after the selection is final; for a group it is false, since the flag concerns a
    // single profile.
    m_selectedProfileUnusable = m_selectedGroup == 0 && m_unusable.count(m_selectedProfile) != 0;
    emit selectionChanged(selectedKeys());
    announceAllRowsChanged();
    return true;
}

std::vector<ColourTargetKey> ColourProfileModel::selectedKeys() const
{
    if (m_selectedGroup == 0)
        return {m_selectedProfile};
    if (m_selectedGroup >= 1) {
        const auto group = m_groups.find(m_selectedGroup);
        // An id without a group gives an empty list rather than an error.
        return group == m_groups.end() ? std::vector<ColourTargetKey>() : group->second;
    }
    return {};
}

// Returns the groups in the form the constructor reads from linkedKeys; unlinked profiles are left
// out.
QList<std::set<ColourTargetKey>> ColourProfileModel::linkedGroups() const
{
    QList<std::set<ColourTargetKey>> out;
    for (const auto &group : m_groups)
        out.append(std::set<ColourTargetKey>(group.second.begin(), group.second.end()));
    return out;
}

// Emits neither selection signal, just the row update, so a listener to those signals is not told.
void ColourProfileModel::clearSelection()
{
    m_selectedGroup = GroupId_INVALID;
    m_selectedProfile = ColourTargetKey();
    m_selectedProfileUnusable = false;
    announceAllRowsChanged();
}

void ColourProfileModel::announceAllRowsChanged()
{
    const int rows = rowCount();
    // The empty role list means that any role may have changed. Linking reorders keys but keeps
    // the row count, so refreshing the whole range brings the rows up to date; an empty model has
    // no valid index to report.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0), {});
}
