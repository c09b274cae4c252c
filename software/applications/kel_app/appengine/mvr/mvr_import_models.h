#pragma once
// The MVR import choices in front of the operator: the MVR types with the fixture type and
// mode each maps to, and the rows grouped by kind and type with their per-group choices.
// Every edit writes straight through into the import preparation.

#include "kel_app/appengine/mvr/mvr_import_preparation.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

namespace MvrImport {

class FixtureTypeModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Quantity, MvrType, MvrMode, ShowType, ShowMode, Import, ColumnCount };

    explicit FixtureTypeModel(ImportPreparation *preparation, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    bool hasImportSelection() const;
    void resetHeader();
    TypeEntry &entryAt(int row) const;

private:
    ImportPreparation *m_preparation;
};

struct TypeAndMode
{
    ExactFixtureType type;
    std::optional<ModeData> mode;
    bool operator<(const TypeAndMode &o) const;
    bool operator==(const TypeAndMode &o) const;
};

struct FixtureGroupKey
{
    int32_t rowType = 0;
    std::optional<TypeAndMode> mvrType;
    std::optional<TypeAndMode> existingT6Type;
    std::optional<TypeKey> mvrNames;
    // An Update row's start: the input protocol of the show fixture's light control (0 without
    // one, and for other rows), so that rows starting on different protocols are offered apart.
    uint32_t existingProtocol = 0;
    bool operator<(const FixtureGroupKey &o) const;
};

struct FixtureGroup
{
    uint64_t count = 0;
    bool updateFixtureNumber = false;
    bool updateFixtureType = true;
    bool importPosition = true;
    bool importPatch = true;
    uint32_t protocol = 8;
    bool removeFromShowfile = false;
};

class FixtureModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        RowType, Quantity, FixtureType, DmxMode, MvrSpec, MvrMode, UpdateNumber, UpdateType, ImportPosition,
        ImportPatch, Protocol, RemoveFromShow,
        // What tells rows of one type apart: the show fixtures' light control (Update), and the
        // type and mode a fixture becomes (Swap).
        ShowPatch, SwapType, ColumnCount
    };

    explicit FixtureModel(ImportPreparation *preparation, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    bool rowInGroup(const FixtureData &row, const FixtureGroupKey &key) const;
    std::pair<const FixtureGroupKey, FixtureGroup> &groupAt(int row);
    const std::pair<const FixtureGroupKey, FixtureGroup> &groupAt(int row) const;

    ImportPreparation *m_preparation;
    std::map<FixtureGroupKey, FixtureGroup> m_groups;
};

class RowTypeFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit RowTypeFilterProxyModel(int rowType, QObject *parent = nullptr);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int sourceColumnIndex(int sourceColumn) const;
    int rowType() const { return m_rowType; }

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;

private:
    int m_rowType;
    QList<int> m_columns;
};

// The display name of a light-control mode.
QString modeName(const ExactFixtureType &type, const ModeData &mode);

} // namespace MvrImport
