#pragma once
// The colour profiles the curve builder knows, one row per key, with the link groups stored
// in the show and the selection: nothing, one link group or one unlinked profile.

#include "curves/colour_profile.h"

#include <QAbstractItemModel>
#include <QList>

#include <map>
#include <set>
#include <vector>

// The value of a row; what comes back from the row's editor carries its Link state.
struct ColourTypeData
{
    bool selected = false;
    bool linkable = false;
    bool link = false;
    int32_t groupId = -1;
    ShowObjects::ColourTargetKey colourKey;
};
Q_DECLARE_METATYPE(ColourTypeData)
Q_DECLARE_METATYPE(std::vector<ShowObjects::ColourTargetKey>)

class ColourProfileModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr int GroupId_INVALID = -1;

    explicit ColourProfileModel(const Video::ColourProfileMap &profiles, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    std::vector<ShowObjects::ColourTargetKey> selectedKeys() const;
    QList<std::set<ShowObjects::ColourTargetKey>> linkedGroups() const;
    void clearSelection();

    int selectedGroup() const { return m_selectedGroup; }

signals:
    void selectionAboutToChange(const std::vector<ShowObjects::ColourTargetKey> &keys);
    void selectionChanged(const std::vector<ShowObjects::ColourTargetKey> &keys);

private:
    bool rowKey(int row, ShowObjects::ColourTargetKey &key, int32_t &group) const;
    void announceAllRowsChanged();

    std::map<int, std::vector<ShowObjects::ColourTargetKey>> m_groups;
    std::set<ShowObjects::ColourTargetKey> m_unlinked;
    std::set<ShowObjects::ColourTargetKey> m_unusable;
    int m_selectedGroup = GroupId_INVALID;
    ShowObjects::ColourTargetKey m_selectedProfile;
    bool m_selectedProfileUnusable = false;
};
