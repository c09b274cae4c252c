/*
 * Presents the features that the selected devices have in common as a flat table of name and
 * value. rebuild intersects the devices' feature lists by identity text and makes one row per
 * shared feature, holding the per-device descriptions needed to decode and encode. refreshValues
 * later reads the same rows again without changing their number, and setData sends one edited
 * value to the devices of its row. Bytes come in through nodeFeatureValue and go out through
 * writeNodeFeature. A row whose devices disagree holds an invalid value.
 */
#include "fixture_features/features/abstract_fixture_feature_model.h"

#include "pylon_core/log/debug_print.h"
#include "show_objects/fixture_library/fixture_feature.h"
#include "show_objects/fixture_library/fixture_library.h"

#include <QStringList>

namespace {

constexpr int kValueColumn = 1;

// One device's share of a future row, used while rebuild runs. The feature pointer refers into the
// library's template and is not owned; the row copies what it needs from it.
struct Collected
{
    uint32_t nodeId;
    const FixtureFeature *feature;
    QByteArray bytes;
};

bool sameSelection(const Pylon::bitvector &a, const Pylon::bitvector &b)
{
    return a.size() == b.size() && a.words() == b.words();
}

// Picks the row class for a feature type. Addresses and subnet masks share one class, told apart
// by the mask flag; a null result means the type gets no row.
std::unique_ptr<FeatureData> makeRow(int32_t type)
{
    switch (type) {
    case FixtureFeature::Type_DISCRETE: return std::make_unique<DiscreteFeatureData>();
    case FixtureFeature::Type_RANGE: return std::make_unique<RangeFeatureData>();
    case FixtureFeature::Type_LABEL: return std::make_unique<LabelFeatureData>();
    case FixtureFeature::Type_IP_ADDRESS:
    case FixtureFeature::Type_SUBNET_MASK: {
        auto row = std::make_unique<IpAddressFeatureData>();
        row->mask = type == FixtureFeature::Type_SUBNET_MASK;
        return row;
    }
    default: return nullptr;
    }
}

// Adds one device's description to its row (labels, ranges) before its value is merged.
void addDescription(FeatureData &row, const Collected &entry, bool first)
{
    if (auto *discrete = dynamic_cast<DiscreteFeatureData *>(&row)) {
        const QMap<int32_t, QString> &labels = entry.feature->enumLabels;
        if (first) {
            // The first device seeds the table from label to raw number per node. If two numbers
            // share a label, the higher one remains, because QMap iterates its keys in ascending
            // order.
            for (auto it = labels.constBegin(); it != labels.constEnd(); ++it)
                discrete->labels[it.value()][entry.nodeId] = it.key();
        } else {
            const QMap<QString, int32_t> &values = entry.feature->enumValues;
            // Later devices narrow the labels to the common ones. If the first has Off = 0 and On
            // = 1 and the second just On = 2, Off is erased and On keeps 1 for the first node and
            // 2 for the second. erase returns the next entry, so the iterator advances by hand in
            // the other branch alone.
            for (auto it = discrete->labels.begin(); it != discrete->labels.end();) {
                const auto raw = values.constFind(it->first);
                if (raw == values.constEnd()) {
                    it = discrete->labels.erase(it);
                } else {
                    it->second[entry.nodeId] = *raw;
                    ++it;
                }
            }
        }
        // The device's full label list is kept as well, so a current value can still be named when
        // its label is not common to the selection.
        discrete->nodeToDiscrete[entry.nodeId] = labels;
    } else if (auto *range = dynamic_cast<RangeFeatureData *>(&row)) {
        const RangeFeatureData::Range r = RangeFeatureData::Range::of(*entry.feature);
        if (first) {
            range->minimum = r.rangeMin;
            range->maximum = r.rangeMax;
        } else {
            // Ranges are joined, not intersected: 0 to 100 and 10 to 200 give 0 to 200. The
            // device's own range is stored beside it for decoding.
            range->minimum = std::min(range->minimum, r.rangeMin);
            range->maximum = std::max(range->maximum, r.rangeMax);
        }
        range->nodeToRange[entry.nodeId] = r;
    }
}

// The highest byte comes first: 0xFFFFFF00 becomes 255.255.255.0.
QString dottedQuad(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// A dotted quad or a plain number; none for anything else.
std::optional<uint32_t> addressValue(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    bool ok = false;
    if (text.contains(QLatin1Char('.'))) {
        const QStringList parts = text.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return std::nullopt;
        uint32_t address = 0;
        for (const QString &part : parts) {
            // An empty part, as left by two dots in a row, fails the conversion and refuses the
            // whole text.
            const uint part32 = part.toUInt(&ok, 10);
            if (!ok || part32 > 255)
                return std::nullopt;
            address = (address << 8) | part32;
        }
        return address;
    }
    // Accepts the form in which setData stores an address, a decimal number. Empty text, a minus
    // sign or anything beyond 32 bits is refused.
    const qulonglong number = text.toULongLong(&ok, 10);
    if (!ok || number > 0xFFFFFFFFull)
        return std::nullopt;
    return uint32_t(number);
}

} // namespace

AbstractFixtureFeatureModel::AbstractFixtureFeatureModel(QObject *parent)
    : QAbstractItemModel(parent), m_library(&FixtureLibrary::instance())
{
    registerFeatureDataTypes();
}

AbstractFixtureFeatureModel::~AbstractFixtureFeatureModel() = default;

QVariant AbstractFixtureFeatureModel::displayValue(const FeatureData &row, uint32_t nodeId,
                                                   const QByteArray &bytes) const
{
    // What a device reports for a write-only feature is no value of it: the cell stays blank.
    if (row.access == FixtureFeature::Access_WRITE_ONLY)
        return {};
    if (const auto *discrete = dynamic_cast<const DiscreteFeatureData *>(&row)) {
        // The node must have gone through addDescription for this row before; a value cannot be
        // decoded without the device's own labels or range.
        const auto it = discrete->nodeToDiscrete.find(nodeId);
        PYLON_ASSERT(it != discrete->nodeToDiscrete.end());
        return DiscreteFeatureData::displayValue(it->second, bytes);
    }
    if (const auto *range = dynamic_cast<const RangeFeatureData *>(&row)) {
        const auto it = range->nodeToRange.find(nodeId);
        PYLON_ASSERT(it != range->nodeToRange.end());
        return RangeFeatureData::displayValue(it->second, bytes);
    }
    if (dynamic_cast<const LabelFeatureData *>(&row))
        return LabelFeatureData::displayValue(bytes);
    return IpAddressFeatureData::displayValue(bytes);
}

void AbstractFixtureFeatureModel::rebuild(const Pylon::bitvector &selection)
{
    // The same selection again is no reason to reset the views; new values for it arrive through
    // refreshValues.
    if (sameSelection(selection, m_selection))
        return;

    std::vector<QString> keys;
    std::vector<std::vector<Collected>> collectors;
    bool firstKnown = true;
    for (const uint64_t id : selection) {
        // Node ids are 32 bits wide, so the first larger entry ends the walk instead of being cut
        // down to some other node's id.
        if (id > 0xFFFFFFFFu)
            break;
        const uint32_t nodeId = uint32_t(id);
        const FixtureTemplate *type = m_library ? m_library->findTemplate(nodeTypeKey(nodeId)) : nullptr;
        // A node without a known template is passed over and does not narrow the table for the
        // others.
        if (!type)
            continue;
        // The first known device decides which features are candidates and in what order. Those
        // for which it has no value are left out, so every collector starts with one entry.
        if (firstKnown) {
            firstKnown = false;
            for (const FixtureFeature &feature : type->features) {
                const std::optional<QByteArray> bytes = nodeFeatureValue(nodeId, feature.id);
                if (!bytes)
                    continue;
                keys.push_back(feature.identityText());
                collectors.push_back({{nodeId, &feature, *bytes}});
            }
            continue;
        }
        for (size_t i = 0; i < keys.size();) {
            // The test is whether the device's template has the feature, not whether a value is
            // available. A device that has it but reports nothing leaves the row in place and is
            // simply not part of it.
            const bool has = std::any_of(type->features.begin(), type->features.end(),
                                         [&](const FixtureFeature &f) { return f.identityText() == keys[i]; });
            if (has) {
                ++i;
            } else {
                // keys and collectors are parallel lists and must lose the same position together;
                // i stays, as the next entry has moved into it.
                keys.erase(keys.begin() + long(i));
                collectors.erase(collectors.begin() + long(i));
            }
        }
        for (const FixtureFeature &feature : type->features) {
            const auto key = std::find(keys.begin(), keys.end(), feature.identityText());
            if (key == keys.end())
                continue;
            const std::optional<QByteArray> bytes = nodeFeatureValue(nodeId, feature.id);
            if (bytes)
                collectors[size_t(key - keys.begin())].push_back({nodeId, &feature, *bytes});
        }
    }

    // The reset starts after the collecting is done, so views keep the old rows until then.
    beginResetModel();
    m_rows.clear();
    for (const std::vector<Collected> &collector : collectors) {
        const FixtureFeature &firstFeature = *collector.front().feature;
        std::unique_ptr<FeatureData> row = makeRow(firstFeature.getType());
        if (!row)
            continue; // versions, and types the table does not show
        row->name = firstFeature.name;
        row->unit = firstFeature.unit;
        row->access = firstFeature.access;
        bool first = true;
        for (const Collected &entry : collector) {
            PYLON_ASSERT(entry.feature->getType() == firstFeature.getType());
            // The description has to be in the row before displayValue, which looks up this node's
            // labels or range there.
            addDescription(*row, entry, first);
            const QVariant shown = displayValue(*row, entry.nodeId, entry.bytes);
            // The first device sets the value, and a later one that differs clears it for good: 5,
            // 7, 5 ends invalid, not at 5.
            if (first)
                row->value = shown;
            else if (row->value.isValid() && shown != row->value)
                row->value = QVariant();
            // Byte count and feature id are stored per node, since devices sharing a feature by
            // identity may carry it under different ids.
            row->nodes[entry.nodeId] = {entry.feature->encodeByteCount, entry.feature->id};
            first = false;
        }
        m_rows.push_back(std::move(row));
    }
    m_selection = selection;
    endResetModel();
}

void AbstractFixtureFeatureModel::refreshValues()
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        FeatureData &row = *m_rows[r];
        QVariant merged;
        bool first = true;
        for (const auto &node : row.nodes) {
            const std::optional<QByteArray> bytes = nodeFeatureValue(node.first, node.second.id);
            if (bytes) {
                const QVariant shown = displayValue(row, node.first, *bytes);
                if (first)
                    merged = shown;
                else if (shown != merged)
                    merged = QVariant();
            }
            first = false;
        }
        // Rows whose devices still disagree keep their empty value without a signal.
        const bool changed = merged != row.value || merged.isValid() != row.value.isValid();
        // Validity is compared besides the value, so a change between blank and a real value is
        // announced even if the variants compare as equal.
        if (changed) {
            row.value = merged;
            const QModelIndex cell = index(int(r), kValueColumn);
            emit dataChanged(cell, cell);
        }
    }
}

QModelIndex AbstractFixtureFeatureModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column > kValueColumn)
        return {};
    return createIndex(row, column);
}

QModelIndex AbstractFixtureFeatureModel::parent(const QModelIndex &) const
{
    return {};
}

// Cells report no children, which together with the invalid parent keeps the table flat.
int AbstractFixtureFeatureModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AbstractFixtureFeatureModel::columnCount(const QModelIndex &parent) const
{
    // An empty table reports no columns either, so its header disappears with its rows.
    return rowCount(parent) > 0 ? 2 : 0;
}

QVariant AbstractFixtureFeatureModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const FeatureData &row = *m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        if (index.column() == 0)
            return row.name;
        if (row.type() == FixtureFeature::Type_IP_ADDRESS || row.type() == FixtureFeature::Type_SUBNET_MASK)
            return dottedQuad(uint32_t(row.value.toLongLong()));
        return row.value;
    }
    // An editor receives a copy of the whole row instead of the bare value, so it can offer the
    // labels or limits. setData takes a plain value back, not this structure. Rows with access 0
    // hand out nothing, in line with flags and setData.
    if (role == Qt::EditRole && index.column() == kValueColumn && row.access != 0) {
        if (const auto *discrete = dynamic_cast<const DiscreteFeatureData *>(&row))
            return QVariant::fromValue(*discrete);
        if (const auto *range = dynamic_cast<const RangeFeatureData *>(&row))
            return QVariant::fromValue(*range);
        if (const auto *label = dynamic_cast<const LabelFeatureData *>(&row))
            return QVariant::fromValue(*label);
        if (const auto *address = dynamic_cast<const IpAddressFeatureData *>(&row))
            return QVariant::fromValue(*address);
    }
    return {};
}

bool AbstractFixtureFeatureModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() != kValueColumn
        || index.row() >= int(m_rows.size()))
        return false;
    FeatureData &row = *m_rows[size_t(index.row())];
    if (row.access == 0)
        return false;

    // A value that does not convert is refused; nothing is written.
    QVariant accepted;
    switch (row.type()) {
    case FixtureFeature::Type_DISCRETE:
    case FixtureFeature::Type_LABEL:
        if (!value.canConvert<QString>())
            return false;
        accepted = value.toString();
        break;
    case FixtureFeature::Type_RANGE: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        if (!ok)
            return false;
        accepted = qint64(number);
        break;
    }
    case FixtureFeature::Type_IP_ADDRESS:
    case FixtureFeature::Type_SUBNET_MASK: {
        const std::optional<uint32_t> address = addressValue(value);
        if (!address)
            return false;
        // A well-formed address is not enough for a mask; it must also pass the mask test, or the
        // edit is refused before anything changes.
        if (row.type() == FixtureFeature::Type_SUBNET_MASK && !IpAddressFeatureData::isSubnetMask(*address))
            return false;
        // The upper half of the 32-bit addresses does not fit a signed int, hence the 64-bit
        // number.
        accepted = qint64(*address);
        break;
    }
    default:
        return false;
    }

    // The value goes into the row first, because encodeValue is given just the node and takes the
    // value from the row.
    row.value = accepted;
    for (const auto &node : row.nodes) {
        // Encoding is done per node: the same label can stand for 1 on one device and 2 on
        // another, and byte counts can differ. An empty result means nothing is written to that
        // device.
        const QByteArray bytes = row.encodeValue(node.first);
        if (!bytes.isEmpty())
            writeNodeFeature(node.first, node.second.id, bytes);
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags AbstractFixtureFeatureModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags readOnly = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!index.isValid())
        return Qt::NoItemFlags; // the root of a flat table is no cell
    if (index.column() != kValueColumn)
        return readOnly;
    PYLON_ASSERT(index.row() < (int)m_rows.size());
    // Nonzero access makes the value cell editable, the same test that setData applies.
    return m_rows[size_t(index.row())]->access != 0 ? readOnly | Qt::ItemIsEditable : readOnly;
}

QVariant AbstractFixtureFeatureModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0)
            return tr("Feature");
        if (section == 1)
            return tr("Value");
    }
    // Vertical headers come from the base class, which numbers the rows from 1.
    return QAbstractItemModel::headerData(section, orientation, role);
}
