#include "kel_app/appengine/fixture_types_model.h"

#include "kel_app/appengine/fixture_type_filters.h"
#include "kel_app/main/show_access.h"
#include "kel_app/main/show_values.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/show_template_stores.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/project/project_properties.h"

#include <QCoreApplication>

namespace {

constexpr uint32_t kProjectPropertiesId = 3;
constexpr uint32_t kCustomSizeTemplatesId = 9;

QString sizeText(const FixtureTemplate &t, const QSize &size)
{
    return QStringLiteral("%1 %2x%3").arg(t.name).arg(size.width()).arg(size.height());
}

FixtureTypeKey withVariant(FixtureTypeKey key, int variant)
{
    key.variant = uint16_t(variant);
    return key;
}

} // namespace

namespace CustomSizeStore {
namespace {

template <typename Change>
void changeStoredSizes(Change change)
{
    try {
        Archive::ChangeContext context;
        auto sizes = Archive::objectCast<CustomSizeTemplates>(
            Archive::modifyObject(ShowObjects::SINGLETON_ARRAY_ID, kCustomSizeTemplatesId));
        if (!sizes)
            return;
        change(*sizes);
        context.commit();
    } catch (const Archive::archive_exception &) {
        // The list of the running program changes regardless; the show keeps what it had.
    }
}

} // namespace

void add(const FixtureTypeKey &templateKey, const QSize &pixelSize)
{
    changeStoredSizes([&](CustomSizeTemplates &sizes) {
        const auto it = sizes.customMap().find(templateKey);
        if (it == sizes.customMap().end() || !it->second.contains(pixelSize))
            sizes.add(templateKey, pixelSize);
    });
}

void remove(const FixtureTypeKey &templateKey, const QSize &pixelSize)
{
    changeStoredSizes([&](CustomSizeTemplates &sizes) { sizes.remove(templateKey, pixelSize); });
}

} // namespace CustomSizeStore

FixtureTypesModel::FixtureTypesModel(const FixtureLibrary &library, QObject *parent)
    : QAbstractListModel(parent), m_library(library)
{
    qRegisterMetaType<FixtureTypesModel::EntryType>();
    fill();
}

int FixtureTypesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant FixtureTypesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case PixelSizeRole:
        return row.pixelSize;
    case PhysicalSizeRole:
        return row.physicalSize;
    case KeyRole:
        return QVariant::fromValue(row.key);
    case TemplateKeyRole:
        return QVariant::fromValue(templateKeyOf(row.key));
    case EntryTypeRole:
        return QVariant::fromValue(row.entryType);
    case TemplateNameRole: {
        const FixtureTemplate *t = m_library.findTemplate(templateKeyOf(row.key));
        return t ? t->name : QString();
    }
    default:
        return QVariant();
    }
}

void FixtureTypesModel::reset()
{
    beginResetModel();
    fill();
    endResetModel();
}

void FixtureTypesModel::fill()
{
    m_rows.clear();
    m_rowOfKey.clear();
    for (const auto &entry : m_library.templates())
        addTemplateRows(entry.second);
    addStoredCustomSizes();
    for (const auto &extra : m_extraSizes) {
        const FixtureTypeKey &key = std::get<0>(extra);
        if (const FixtureTemplate *t = m_library.findTemplate(key))
            insertRow(sizeRow(*t, nextSizeNumber(key), QSize(std::get<1>(extra), std::get<2>(extra)),
                              ExtraSize));
    }
}

FixtureTypesModel::Row FixtureTypesModel::sizeRow(const FixtureTemplate &t, uint16_t variant, const QSize &pixelSize,
                                                  EntryType entryType) const
{
    Row row;
    row.key = withVariant(t.typeKey, variant);
    row.text = sizeText(t, pixelSize);
    row.entryType = entryType;
    row.pixelSize = pixelSize;
    row.physicalSize = t.physicalSizeForPixels(0, pixelSize);
    return row;
}

void FixtureTypesModel::addTemplateRows(const FixtureTemplate &t)
{
    const std::optional<VariableSizeInfo> variable = t.layerVariableSize(0);
    if (variable && variable->isVariable()) {
        int number = 0;
        for (const VariableSizeInfo::StandardSize &standard : variable->standardSizes)
            insertRow(sizeRow(t, uint16_t(++number), standard.size, StandardSize));
        // Offered only where the size dialog has a row to ask: a dimension without a feature to
        // set it is fixed at the layer's own count, whatever range it names.
        const auto free = [](const VariableSizeInfo::Details &d) { return d.featureId != 255; };
        const bool width = free(variable->widthDetails) && variable->widthDetails.hasRange();
        const bool height = free(variable->heightDetails) && variable->heightDetails.hasRange();
        if (width || height) {
            Row row;
            row.key = withVariant(t.typeKey, 0);
            row.text = QCoreApplication::translate("QAbstractListModel", "%1 custom").arg(t.name);
            row.entryType = CustomOption;
            row.pixelSize = QSize(free(variable->widthDetails) ? variable->widthDetails.minimum : t.layerHorizontalPixels(0),
                                  free(variable->heightDetails) ? variable->heightDetails.minimum : t.layerVerticalPixels(0));
            row.physicalSize = t.physicalSizeForPixels(0, row.pixelSize);
            insertRow(row);
        }
        return;
    }
    Row row;
    row.key = t.typeKey;
    row.text = t.name;
    row.entryType = Fixed;
    row.pixelSize = QSize(t.layerHorizontalPixels(0), t.layerVerticalPixels(0));
    row.physicalSize = t.layerPhysicalSize(0, std::nullopt);
    insertRow(row);
}

void FixtureTypesModel::addStoredCustomSizes()
{
    const auto stored = Archive::objectCast<CustomSizeTemplates>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, kCustomSizeTemplatesId, false));
    if (!stored)
        return;
    for (const auto &entry : stored->customMap()) {
        // A type the library lacks, or one without a size description, cannot be named
        // or measured: its stored sizes stay in the show but give no rows.
        const FixtureTemplate *t = m_library.findTemplate(entry.first);
        const std::optional<VariableSizeInfo> variable = t ? t->layerVariableSize(0) : std::nullopt;
        if (!variable)
            continue;
        const int standardCount = variable->standardSizes.size();
        int number = 0;
        for (const QSize &size : entry.second)
            insertRow(sizeRow(*t, uint16_t(standardCount + ++number), size, StoredCustomSize));
    }
}

bool FixtureTypesModel::insertRow(const Row &row)
{
    if (!m_rowOfKey.emplace(row.key, m_rows.size()).second)
        return false;
    m_rows.append(row);
    return true;
}

void FixtureTypesModel::reindex()
{
    m_rowOfKey.clear();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rowOfKey.emplace(m_rows[i].key, i);
}

uint16_t FixtureTypesModel::nextSizeNumber(const FixtureTypeKey &templateKey) const
{
    // One past the rows of the type; after a removal that number may still be taken.
    int number = countRowsOfType(templateKey) + 1;
    while (number <= 0xFFFF && m_rowOfKey.count(withVariant(templateKey, number)))
        ++number;
    return uint16_t(number);
}

int FixtureTypesModel::countRowsOfType(const FixtureTypeKey &templateKey) const
{
    int count = 0;
    for (const Row &row : m_rows)
        if (templateKeyOf(row.key) == templateKey)
            ++count;
    return count;
}

int FixtureTypesModel::findRowOfSize(const FixtureTypeKey &templateKey, const QSize &pixelSize) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (templateKeyOf(m_rows[i].key) == templateKey && m_rows[i].pixelSize == pixelSize)
            return i;
    return -1;
}

bool FixtureTypesModel::addExtraSize(const FixtureTypeKey &key, const QSize &pixelSize)
{
    const FixtureTypeKey templateKey = templateKeyOf(key);
    if (!m_extraSizes.emplace(templateKey, pixelSize.width(), pixelSize.height()).second)
        return false;
    const FixtureTemplate *t = m_library.findTemplate(templateKey);
    if (!t)
        return true; // remembered; it gets its row once the type is known
    const Row row = sizeRow(*t, nextSizeNumber(templateKey), pixelSize, ExtraSize);
    if (m_rowOfKey.count(row.key))
        return true;
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    insertRow(row);
    endInsertRows();
    return true;
}

std::unique_ptr<FixtureTemplateFilterModel> FixtureTypesModel::createFilterChain(FixtureTypesModel *model)
{
    auto filter = std::make_unique<FixtureTemplateFilterModel>(model);
    const auto properties = Archive::objectCast<ShowObjects::ProjectProperties>(
        showObject(ShowObjects::SINGLETON_ARRAY_ID, kProjectPropertiesId, false));
    if (properties) {
        filter->setFlag(properties->interpolationMode != ShowObjects::FreeScale);
        filter->setValueFilter(ShowValues::currentPixelPitch());
    }
    filter->invalidate();
    return filter;
}

int32_t FixtureTypesModel::entryTypeMask(const QVector<EntryType> &types)
{
    int32_t mask = 0;
    for (EntryType t : types)
        mask |= t;
    return mask;
}

QModelIndex FixtureTypesModel::indexForSize(const FixtureTypeKey &key, const QSize &pixelSize) const
{
    const int row = findRowOfSize(templateKeyOf(key), pixelSize);
    return row < 0 ? QModelIndex() : index(row);
}

QModelIndex FixtureTypesModel::indexForKey(const FixtureTypeKey &key) const
{
    const FixtureTypeKey templateKey = templateKeyOf(key);
    for (int i = 0; i < m_rows.size(); ++i)
        if (templateKeyOf(m_rows[i].key) == templateKey)
            return index(i);
    return QModelIndex();
}

QModelIndex FixtureTypesModel::typeIndexForKey(const FixtureTypeKey &key) const
{
    const auto it = m_rowOfKey.find(key);
    return it == m_rowOfKey.end() ? QModelIndex() : index(it->second);
}

bool FixtureTypesModel::addEntry(const FixtureTypeKey &key, const QSize &pixelSize, bool store)
{
    const FixtureTypeKey templateKey = templateKeyOf(key);
    const int found = findRowOfSize(templateKey, pixelSize);
    if (found >= 0) {
        Row &row = m_rows[found];
        if (store && row.entryType == TemporaryCustomSize) {
            CustomSizeStore::add(templateKey, pixelSize);
            row.entryType = StoredCustomSize;
            emit dataChanged(index(found), index(found), {EntryTypeRole});
        }
        return false;
    }
    const FixtureTemplate *t = m_library.findTemplate(templateKey);
    if (!t)
        return false;
    const Row row = sizeRow(*t, nextSizeNumber(templateKey), pixelSize,
                            store ? StoredCustomSize : TemporaryCustomSize);
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    if (store)
        CustomSizeStore::add(templateKey, pixelSize);
    insertRow(row);
    endInsertRows();
    return true;
}

void FixtureTypesModel::removeEntry(const FixtureTypeKey &key)
{
    const auto it = m_rowOfKey.find(key);
    if (it == m_rowOfKey.end())
        return;
    const int row = it->second;
    const Row &entry = m_rows[row];
    if (entry.entryType != StoredCustomSize && entry.entryType != TemporaryCustomSize)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    if (entry.entryType == StoredCustomSize)
        CustomSizeStore::remove(templateKeyOf(entry.key), entry.pixelSize);
    m_rows.remove(row);
    reindex();
    endRemoveRows();
}
