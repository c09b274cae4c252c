/*
 * Turns a list of device ids into a two-column Qt table whose rows come from the feature list of
 * the first device's fixture type. setNodes fills the rows and has to run before there is anything
 * to show; data then asks the subclass for the first device's value, while setData sends the
 * edited bytes to each device in the list. Rows exist only when the device list is not empty, and
 * data relies on that when it takes the first device.
 */
#include "kel_app/appengine/network_seam/abstract_fixture_feature_model.h"

#include "show_objects/fixture_library/fixture_library.h"

AbstractFixtureFeatureModel::AbstractFixtureFeatureModel(QObject *parent) : QAbstractItemModel(parent) {}

AbstractFixtureFeatureModel::~AbstractFixtureFeatureModel()
{
    m_rows.clear();
    m_nodes.clear();
}

void AbstractFixtureFeatureModel::setNodes(const QVector<uint32_t> &nodeIds, const FixtureLibrary *library)
{
    beginResetModel();
    m_rows.clear();
    m_nodes = nodeIds;
    // Without a device, or with a type the library does not know, the table has no rows.
    if (!nodeIds.isEmpty()) {
        const FixtureLibrary &lib = library ? *library : FixtureLibrary::instance();
        if (const FixtureTemplate *t = lib.findTemplate(nodeTypeKey(nodeIds.first()))) {
            for (const FixtureFeature &feature : t->features) {
                auto row = std::make_unique<FeatureData>();
                row->featureId = feature.id;
                row->name = feature.name;
                m_rows.push_back(std::move(row));
            }
        }
    }
    endResetModel();
}

QModelIndex AbstractFixtureFeatureModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= int(m_rows.size()) || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex AbstractFixtureFeatureModel::parent(const QModelIndex &) const { return QModelIndex(); }

int AbstractFixtureFeatureModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AbstractFixtureFeatureModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AbstractFixtureFeatureModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const FeatureData &row = *m_rows[size_t(index.row())];
    if (index.column() == FeatureColumn)
        return row.name;
    const std::optional<QByteArray> value = nodeFeatureValue(m_nodes.first(), row.featureId);
    // Bytes 0x0A 0xFF show as "0a ff"; a value the subclass cannot give shows as empty text.
    return value ? QString::fromLatin1(value->toHex(' ')) : QString();
}

bool AbstractFixtureFeatureModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || index.column() != ValueColumn || role != Qt::EditRole)
        return false;
    // fromHex skips characters that are not hex digits, so the spaces data puts between the bytes
    // can stay in the edited text.
    const QByteArray bytes = QByteArray::fromHex(value.toString().toLatin1());
    bool written = false;
    // The write stands before the || so that it still runs for later devices after one has
    // succeeded. One success is enough to report the edit as done.
    for (uint32_t node : m_nodes)
        written = writeNodeFeature(node, m_rows[size_t(index.row())]->featureId, bytes) || written;
    if (written)
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return written;
}

Qt::ItemFlags AbstractFixtureFeatureModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && index.column() == ValueColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant AbstractFixtureFeatureModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == FeatureColumn)
        return tr("Feature");
    if (section == ValueColumn)
        return tr("Value");
    return QVariant();
}
