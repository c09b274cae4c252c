/*
 * Shows an ImportPreparation as editable Qt tables: one lists the MVR type and mode pairs, the
 * other groups the fixture rows by kind, type, names and starting protocol, and a proxy narrows
 * that second table to one kind of row. Both models keep a plain pointer to the preparation, which
 * must outlive them, and write edits straight into it. The grouping happens once, in the
 * FixtureModel constructor, from the types and import ticks chosen by then, so the type choices
 * have to be settled before that model is built. A group holds its own copy of the choices for
 * display, and an edit sets that copy and the matching preparation rows together.
 */
#include "kel_app/appengine/mvr/mvr_import_models.h"

#include "remote_control/light_control_modes.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/fixture_library/fixture_template.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/control_universe.h"

#include <iterator>

namespace MvrImport {

// The light-control lists' own names: rows that differ only in their segments or their
// pixel order read apart.
QString modeName(const ExactFixtureType &type, const ModeData &mode)
{
    RemoteControl::PlannedMode planned;
    planned.kind = mode.kind;
    planned.dmxModeValue = mode.dmxModeIndex;
    planned.segmentCountGiven = mode.segmentsPerFixtureForm;
    planned.count = mode.segmentSetting;
    planned.segments = mode.segmentsPerFixture;
    planned.pixelFlip = mode.flipped;
    return RemoteControl::exactModeName(type.fixtureTemplate, planned);
}

// --- FixtureTypeModel -----------------------------------------------------------------

FixtureTypeModel::FixtureTypeModel(ImportPreparation *preparation, QObject *parent)
    : QAbstractTableModel(parent), m_preparation(preparation)
{
}

// A table row is a position in the iteration order of the types, reached by stepping from the
// start. There is no range check here, so the row must lie in 0 to rowCount() - 1. The reference
// is writable although the method is const, because only the pointer to the preparation is const.
// The model sends no insert or remove signals, so entries must not be added or dropped while a
// view shows it.
TypeEntry &FixtureTypeModel::entryAt(int row) const
{
    return std::next(m_preparation->types.begin(), row)->second;
}

int FixtureTypeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_preparation->types.size());
}

int FixtureTypeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FixtureTypeModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes, which keeps the std::next below from
    // running past the end.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &[key, entry] = *std::next(m_preparation->types.begin(), index.row());
    // A type can be set and still not be valid; its text is then shown, but its mode is held back.
    const bool valid = entry.hasType && entry.type.isValid();
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Quantity: return qulonglong(entry.count);
        case MvrType: return key.first;
        case MvrMode: return key.second;
        case ShowType: return entry.hasType ? QVariant(entry.type.text()) : QVariant();
        case ShowMode: return valid && entry.hasMode ? QVariant(modeName(entry.type, entry.mode)) : QVariant();
        default: return {};
        }
    }
    // Hands out the whole type or mode rather than its text. Setting a type works differently:
    // setData wants an ExactFixtureTypeKey and resolves it.
    if (role == Qt::EditRole) {
        if (index.column() == ShowType && entry.hasType)
            return QVariant::fromValue(entry.type);
        if (index.column() == ShowMode && valid && entry.hasMode)
            return QVariant::fromValue(entry.mode);
        return {};
    }
    if (role == Qt::CheckStateRole && index.column() == Import)
        return entry.import ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant FixtureTypeModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Quantity: return tr("Quantity");
    case MvrType: return tr("MVR Fixture Type");
    case MvrMode: return tr("MVR Mode");
    case ShowType: return tr("T6 Fixture Type");
    case ShowMode: return tr("T6 DMX Mode");
    case Import: return tr("Import");
    default: return {};
    }
}

Qt::ItemFlags FixtureTypeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the tick column is marked editable, so a view opens no editor of its own on the type
    // and mode columns; setData accepts them all the same.
    if (index.isValid() && index.column() == Import)
        f |= Qt::ItemIsEditable | Qt::ItemIsUserCheckable;
    return f;
}

bool FixtureTypeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    TypeEntry &entry = entryAt(index.row());
    if (role == Qt::CheckStateRole && index.column() == Import) {
        entry.import = value.toBool();
    } else if (role == Qt::EditRole && index.column() == ShowType) {
        // A value that holds no key is replaced by a default key and then goes through the same
        // resolving as any other.
        const ExactFixtureTypeKey key =
            value.canConvert<ExactFixtureTypeKey>() ? value.value<ExactFixtureTypeKey>() : ExactFixtureTypeKey();
        const ExactFixtureType type = key.resolve(m_preparation->library());
        // Without a usable type there is nothing to import, so the tick goes too. The old type and
        // mode stay stored, hidden by hasType. Picking the same type again later counts as a new
        // choice: it clears the mode and does not bring the tick back.
        if (!type.isValid()) {
            entry.hasType = false;
            entry.import = false;
        } else if (!(entry.hasType && type == entry.type)) {
            // A mode belongs to one type, so a different type drops it. Choosing the type already
            // set skips this branch and keeps the mode.
            entry.type = type;
            entry.hasType = true;
            entry.hasMode = false;
        }
        // The mode cell depends on the type, so the signal spans both columns, and the one-cell
        // signal at the end is bypassed.
        emit dataChanged(index, index.siblingAtColumn(ShowMode), {role});
        return true;
    } else if (role == Qt::EditRole && index.column() == ShowMode && entry.hasType) {
        const ModeData mode = value.canConvert<ModeData>() ? value.value<ModeData>() : ModeData();
        // Only a mode made for the chosen type's template is stored; for another one the entry
        // keeps what it had.
        if (mode.typeKey == entry.type.templateKey()) {
            entry.mode = mode;
            entry.hasMode = true;
        }
    } else {
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

// Applies the same test by which the FixtureModel constructor admits MVR rows. When this is false,
// that model can hold nothing but Remove groups.
bool FixtureTypeModel::hasImportSelection() const
{
    for (const auto &[key, entry] : m_preparation->types)
        if (entry.import && entry.hasType)
            return true;
    return false;
}

// The texts come from tr() at each request, so announcing them as changed is enough to make views
// fetch them again, for instance after a change of language. An empty table has no valid corner
// indexes, hence the check on rowCount().
void FixtureTypeModel::resetHeader()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::DisplayRole});
}

// --- Groups ---------------------------------------------------------------------------

bool TypeAndMode::operator<(const TypeAndMode &o) const
{
    // Needs only operator< of the type: when neither side is less, the types rank equal and the
    // mode decides. A missing mode sorts before any mode.
    if (type < o.type)
        return true;
    if (o.type < type)
        return false;
    return mode < o.mode;
}

// Must agree with operator<. Groups are formed by ordering, but rowInGroup finds their rows by
// equality, so a disagreement would send an edit to other rows than the group counted.
bool TypeAndMode::operator==(const TypeAndMode &o) const
{
    return type == o.type && mode == o.mode;
}

bool FixtureGroupKey::operator<(const FixtureGroupKey &o) const
{
    // The row type comes first, so groups of one kind stand together. A field added to the key has
    // to be added on both sides here, or groups that differ only in it merge, and rowInGroup has
    // to test it as well.
    return std::tie(rowType, mvrType, existingT6Type, mvrNames, existingProtocol) <
           std::tie(o.rowType, o.mvrType, o.existingT6Type, o.mvrNames, o.existingProtocol);
}

namespace {

TypeAndMode showTypeOf(const ShowFixture &show)
{
    // A show fixture without a light control mode gives an empty mode and so falls into another
    // group than one of the same type that has a mode.
    return {show.type, show.lightControlMode};
}

// Update rows start on the protocol of the show fixture's light control (ImportPreparation).
uint32_t startProtocolKey(const FixtureData &row, int32_t rowType)
{
    // The constructor and rowInGroup both take the value from here, so the protocol a row is
    // grouped under and the one it is later matched by cannot drift apart.
    return rowType == Update && row.fixtureInT6Showfile && row.fixtureInT6Showfile->lightControlMode
               ? row.fixtureInT6Showfile->lightControlProtocol
               : 0;
}

std::optional<TypeAndMode> entryTypeOf(const TypeEntry &entry)
{
    // The mode counts only while hasMode is set, since a change of type clears that flag and
    // leaves the old mode in the entry.
    return TypeAndMode{entry.type, entry.hasMode ? std::optional<ModeData>(entry.mode) : std::nullopt};
}

} // namespace

FixtureModel::FixtureModel(ImportPreparation *preparation, QObject *parent)
    : QAbstractTableModel(parent), m_preparation(preparation)
{
    for (const FixtureData &row : preparation->rows) {
        FixtureGroupKey key;
        if (row.mvrFixture) {
            const TypeEntry *entry = preparation->typeOf(row);
            // Rows of a type that is not imported join no group, even when they are matched to a
            // show fixture, so no group edit reaches them.
            if (!entry || !entry->import || !entry->hasType)
                continue;
            key.mvrType = entryTypeOf(*entry);
            key.mvrNames = preparation->typeKeyOf(*row.mvrFixture);
            if (row.fixtureInT6Showfile) {
                key.existingT6Type = showTypeOf(*row.fixtureInT6Showfile);
                // The template alone decides. A fixture that keeps its template but gets another
                // mode is an Update; one that gets another template is a Swap.
                key.rowType = entry->type.templateKey() == row.fixtureInT6Showfile->type.templateKey() ? Update : Swap;
            } else {
                key.rowType = Add;
            }
        } else {
            key.rowType = Remove;
            // Relies on each row having at least one side: with no MVR fixture, the show fixture
            // must be there.
            key.existingT6Type = showTypeOf(*row.fixtureInT6Showfile);
        }
        key.existingProtocol = startProtocolKey(row, key.rowType);
        // Has to be asked before operator[] below, which creates the missing group and would make
        // every row look like a later one.
        const bool first = !m_groups.count(key);
        FixtureGroup &group = m_groups[key];
        // The rows of a group start on one protocol: the preparation's.
        if (first)
            group.protocol = row.protocol;
        ++group.count;
        // One row that asks for it ticks the whole group: with 1 of 10 rows set, the box starts
        // ticked while the other 9 rows keep their own value until someone edits the box. The
        // remaining flags start from the FixtureGroup defaults and are not read from the rows.
        group.updateFixtureNumber = group.updateFixtureNumber || row.updateFixtureNumber;
    }
}

// The map is filled in the constructor and gains or loses nothing afterwards, so a row number
// stays tied to its group. Callers check the index first, as nothing here does.
std::pair<const FixtureGroupKey, FixtureGroup> &FixtureModel::groupAt(int row)
{
    return *std::next(m_groups.begin(), row);
}

const std::pair<const FixtureGroupKey, FixtureGroup> &FixtureModel::groupAt(int row) const
{
    return *std::next(m_groups.begin(), row);
}

int FixtureModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

int FixtureModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

namespace {

// What an Update row's show fixtures hold in place of what the file gives them, as `text` of
// each shows it; empty where the row changes nothing of it.
template<typename Text>
QString changedFrom(const FixtureGroupKey &key, Text text)
{
    if (key.rowType != Update || !key.mvrType || !key.existingT6Type)
        return QString();
    // Compares what is displayed, so a difference the names do not show is not reported. "A" in
    // the show and "B" in the file gives "A"; two equal texts, or one empty text, give nothing.
    const QString was = text(*key.existingT6Type), now = text(*key.mvrType);
    return !was.isEmpty() && !now.isEmpty() && was != now ? was : QString();
}

} // namespace

QVariant FixtureModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &[key, group] = groupAt(index.row());
    // A Swap row's show columns name what the show holds now: the new type is on the type
    // page, and the file's names are beside them.
    static const std::optional<TypeAndMode> none;
    // Add and Update rows name the file's type first. Remove rows have no file type and so fall
    // through to the show's.
    const std::optional<TypeAndMode> &preferred = key.rowType == Swap ? key.existingT6Type : key.mvrType;
    const std::optional<TypeAndMode> &fallback = key.rowType == Swap ? none : key.existingT6Type;
    // Takes the first candidate that passes the test, or null when neither does. Type and mode are
    // picked separately, so they can come from different sides.
    const auto pick = [&](bool (*has)(const TypeAndMode &)) -> const TypeAndMode * {
        return preferred && has(*preferred) ? &*preferred : fallback && has(*fallback) ? &*fallback : nullptr;
    };
    const TypeAndMode *shown = pick([](const TypeAndMode &t) { return t.type.isValid(); });
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        // Stays a bare number, because RowTypeFilterProxyModel filters on the text of this cell.
        case RowType: return key.rowType;
        // On platforms where uint64_t is unsigned long, QVariant has no constructor for it, and
        // the cast settles which one is used.
        case Quantity: return qulonglong(group.count);
        case FixtureType: {
            if (!shown)
                return {};
            // An Update that changes what the show holds says what it was as well.
            const QString was = changedFrom(key, [](const TypeAndMode &t) {
                return t.type.isValid() ? t.type.text() : QString();
            });
            return was.isEmpty() ? shown->type.text() : tr("%1 \u2192 %2").arg(was, shown->type.text());
        }
        case DmxMode: {
            const TypeAndMode *withMode = pick([](const TypeAndMode &t) { return t.mode.has_value(); });
            if (!withMode)
                return {};
            // Names the mode with the type it was picked with, which need not be the type shown in
            // the column beside it.
            const QString now = modeName(withMode->type, *withMode->mode);
            const QString was = changedFrom(key, [](const TypeAndMode &t) {
                return t.mode ? modeName(t.type, *t.mode) : QString();
            });
            return was.isEmpty() ? now : tr("%1 \u2192 %2").arg(was, now);
        }
        case MvrSpec: return key.mvrNames ? QVariant(key.mvrNames->first) : QVariant();
        case MvrMode: return key.mvrNames ? QVariant(key.mvrNames->second) : QVariant();
        case Protocol: return ShowObjects::inputProtocolName(group.protocol);
        case ShowPatch:
            return key.existingProtocol ? ShowObjects::inputProtocolName(key.existingProtocol) : tr("None");
        // Filled for any row with a file type; the column lists of the proxy show it for swaps
        // alone.
        case SwapType:
            if (!key.mvrType || !key.mvrType->type.isValid())
                return {};
            return key.mvrType->mode ? tr("%1 - %2").arg(key.mvrType->type.text(),
                                                          modeName(key.mvrType->type, *key.mvrType->mode))
                                     : key.mvrType->type.text();
        default: return {};
        }
    }
    if (role == Qt::EditRole && index.column() == Protocol)
        return QVariant::fromValue(ShowObjects::Control::InputProtocol(group.protocol));
    if (role == Qt::CheckStateRole) {
        const auto state = [](bool on) { return QVariant(on ? Qt::Checked : Qt::Unchecked); };
        switch (index.column()) {
        case UpdateNumber: return state(group.updateFixtureNumber);
        case UpdateType: return state(group.updateFixtureType);
        case ImportPosition: return state(group.importPosition);
        case ImportPatch: return state(group.importPatch);
        case RemoveFromShow: return state(group.removeFromShowfile);
        default: return {};
        }
    }
    return {};
}

QVariant FixtureModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // The order must follow the Column enum. A name too few would still compile and leave a null
    // pointer at the end. QT_TR_NOOP only marks the texts for translation; tr() looks them up on
    // each call.
    static const char *const names[ColumnCount] = {
        QT_TR_NOOP("Row Type"),       QT_TR_NOOP("Quantity"),          QT_TR_NOOP("Fixture Type"),
        QT_TR_NOOP("DMX Mode"),       QT_TR_NOOP("Fixture Type"),      QT_TR_NOOP("DMX Mode"),
        QT_TR_NOOP("Update Fixture Number"), QT_TR_NOOP("Update Fixture Type"), QT_TR_NOOP("Import Position"),
        QT_TR_NOOP("Import Patch"),   QT_TR_NOOP("Import Protocol"),   QT_TR_NOOP("Remove from Showfile"),
        QT_TR_NOOP("Light Control in Showfile"), QT_TR_NOOP("Fixture Type after Swap")};
    return section >= 0 && section < ColumnCount ? tr(names[section]) : QVariant();
}

Qt::ItemFlags FixtureModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Leans on the enum order: the columns from UpdateNumber to RemoveFromShow are the choices.
    // Protocol lies inside that range but reports no check state, and is the one that is edited as
    // a value.
    if (index.isValid() && index.column() >= UpdateNumber && index.column() <= RemoveFromShow) {
        f |= Qt::ItemIsUserCheckable;
        if (index.column() == Protocol)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

// Tells whether an edit of the group applies to this row. Neither the row type nor the file's type
// is compared, as both follow from the names and the show type. Rows without an MVR fixture never
// match, so Remove groups need their own search in setData.
bool FixtureModel::rowInGroup(const FixtureData &row, const FixtureGroupKey &key) const
{
    if (!row.mvrFixture || !key.mvrNames || m_preparation->typeKeyOf(*row.mvrFixture) != *key.mvrNames)
        return false;
    // A row with no show fixture belongs to the Add group of its names, the one whose key has no
    // show type.
    if (!row.fixtureInT6Showfile)
        return !key.existingT6Type;
    return key.existingT6Type && showTypeOf(*row.fixtureInT6Showfile) == *key.existingT6Type
        && startProtocolKey(row, key.rowType) == key.existingProtocol;
}

bool FixtureModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    auto &[key, group] = groupAt(index.row());
    const int column = index.column();
    if (role == Qt::EditRole && column == Protocol) {
        bool ok = false;
        const uint32_t protocol = value.toUInt(&ok);
        if (!ok || !isImportProtocol(protocol))
            return false;
        // The key holds the protocol of the show's light control, not the one chosen here, so this
        // edit moves no row to another group.
        group.protocol = protocol;
        for (FixtureData &row : m_preparation->rows)
            if (rowInGroup(row, key))
                row.protocol = protocol;
    } else if (role == Qt::CheckStateRole && column == RemoveFromShow) {
        // A fixture that is not in the show cannot be removed from it.
        if (!key.existingT6Type)
            return false;
        group.removeFromShowfile = value.toBool();
        for (FixtureData &row : m_preparation->rows)
            if (!row.mvrFixture && row.fixtureInT6Showfile && showTypeOf(*row.fixtureInT6Showfile) == *key.existingT6Type)
                row.removeFromShowfile = group.removeFromShowfile;
    } else if (role == Qt::CheckStateRole && column >= UpdateNumber && column <= ImportPatch) {
        // Number and type can be updated only on a fixture the show already has, so Add groups
        // refuse both.
        if ((column == UpdateNumber || column == UpdateType) && !key.existingT6Type)
            return false;
        const bool on = value.toBool();
        // The two selections must name the same choice for each column. ImportPatch is the final
        // fallback of both, which is right only because the condition above ends the range there.
        bool FixtureGroup::*groupFlag = column == UpdateNumber   ? &FixtureGroup::updateFixtureNumber
                                        : column == UpdateType   ? &FixtureGroup::updateFixtureType
                                        : column == ImportPosition ? &FixtureGroup::importPosition
                                                                   : &FixtureGroup::importPatch;
        bool FixtureData::*rowFlag = column == UpdateNumber   ? &FixtureData::updateFixtureNumber
                                     : column == UpdateType   ? &FixtureData::updateFixtureType
                                     : column == ImportPosition ? &FixtureData::importPosition
                                                                : &FixtureData::importPatch;
        group.*groupFlag = on;
        for (FixtureData &row : m_preparation->rows)
            if (rowInGroup(row, key))
                row.*rowFlag = on;
    } else {
        return false;
    }
    emit dataChanged(index, index, {role});
    return true;
}

// --- RowTypeFilterProxyModel ------------------------------------------------------------

RowTypeFilterProxyModel::RowTypeFilterProxyModel(int rowType, QObject *parent)
    : QSortFilterProxyModel(parent), m_rowType(rowType)
{
    // Rows of one table that may hold one show type show what tells them apart: the file's
    // spec and mode, the show fixtures' light control, the type a swap makes.
    using M = FixtureModel;
    // The row type is the index, so the lists must stand in the order of the row type numbers.
    // Within a list the columns must ascend: the proxy keeps the source order, while
    // sourceColumnIndex and headerData take a list position for a proxy column. In the first list
    // ImportPosition, column 8 of the source, stands at position 6 in both.
    static const QList<int> columns[4] = {
        {M::RowType, M::Quantity, M::FixtureType, M::DmxMode, M::MvrSpec, M::MvrMode, M::ImportPosition,
         M::ImportPatch, M::Protocol},
        {M::RowType, M::Quantity, M::FixtureType, M::DmxMode, M::MvrSpec, M::MvrMode, M::UpdateNumber,
         M::ImportPosition, M::ImportPatch, M::Protocol, M::ShowPatch},
        {M::RowType, M::Quantity, M::FixtureType, M::DmxMode, M::RemoveFromShow},
        {M::RowType, M::Quantity, M::FixtureType, M::DmxMode, M::MvrSpec, M::MvrMode, M::UpdateNumber, M::UpdateType,
         M::ImportPosition, M::ImportPatch, M::Protocol, M::SwapType}};
    // An unknown row type gets an empty list, and the proxy then shows no columns.
    m_columns = rowType >= 0 && rowType < 4 ? columns[rowType] : QList<int>();
    setFilterKeyColumn(0);
    // A fixed string matches anywhere in the cell, so 1 would also accept 10 or 11. This works
    // while the row types are single digits.
    setFilterFixedString(QString::number(rowType));
}

bool RowTypeFilterProxyModel::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    return m_columns.contains(sourceColumn);
}

// Gives the place of a FixtureModel column in this proxy, or -1 when this kind of row does not
// show it.
int RowTypeFilterProxyModel::sourceColumnIndex(int sourceColumn) const
{
    return m_columns.indexOf(sourceColumn);
}

QVariant RowTypeFilterProxyModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section counts this proxy's columns, so it is looked up in m_columns before it is
    // compared with the source's. The source uses the same header for the show and file columns,
    // and they are told apart here.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size()) {
        switch (m_columns[section]) {
        case FixtureModel::MvrSpec: return tr("Fixture Type in MVR");
        case FixtureModel::MvrMode: return tr("DMX Mode in MVR");
        default: break;
        }
    }
    // These rows already have a fixture in the show, so their choices read as updates; Add rows
    // keep the source's "Import" wording.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size() &&
        (m_rowType == Update || m_rowType == Swap)) {
        switch (m_columns[section]) {
        case FixtureModel::UpdateNumber: return tr("Update Fixture Number");
        case FixtureModel::ImportPosition: return tr("Update Position");
        case FixtureModel::ImportPatch: return tr("Update Patch");
        case FixtureModel::Protocol: return tr("Update Protocol");
        default: break;
        }
        // On a swap these two columns prefer what the show holds now, as FixtureModel::data picks
        // it, and the headers say so.
        if (m_rowType == Swap) {
            switch (m_columns[section]) {
            case FixtureModel::FixtureType: return tr("Fixture Type in Showfile");
            case FixtureModel::DmxMode: return tr("DMX Mode in Showfile");
            default: break;
            }
        }
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

} // namespace MvrImport
