/*
 * Backs grid tests with a table held in memory and logs what passes through it. A field key is
 * turned into a column position, and each stored row follows the order of fields_, so reordering
 * that list after rows are added breaks the lookup. Reads are counted and edit batches stored
 * before the call decides whether it succeeds, so refused calls show up too. The subscriber keeps
 * each notification as text, in order of arrival.
 */
#include "test_data_set.h"

TableDataSet::Field field(FieldKey key, QStringList names, uint32_t flags, uint32_t width, int32_t group)
{
    TableDataSet::Field f;
    f.spec.key = key;
    f.spec.flags = flags;
    f.spec.group = group;
    f.spec.defaultColumnWidth = width;
    f.names = std::move(names);
    return f;
}

int TableDataSet::indexOf(FieldKey key) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].spec.key == key)
            return static_cast<int>(i);
    return -1;
}

void TableDataSet::getFieldSpecs(QList<FieldSpec> &specs) const
{
    for (const Field &f : fields_)
        specs.append(f.spec);
}

uint32_t TableDataSet::getNumColumns() const
{
    uint32_t n = 0;
    for (const Field &f : fields_)
        if (!f.spec.is(FieldSpec::HIDDEN))
            ++n;
    return n;
}

bool TableDataSet::getFieldName(FieldKey key, QString &name, unsigned level) const
{
    const int i = indexOf(key);
    if (i < 0)
        return false;
    const QStringList &names = fields_[i].names;
    // A level past the end falls back to the last name: with names "A" and "B", level 5 gives "B".
    // An empty list gives a null string, still with a true result.
    name = names.value(static_cast<int>(level), names.value(names.size() - 1));
    return true;
}

bool TableDataSet::getRowKey(uint32_t row, RowKey &key) const
{
    key.clear();
    if (row >= rows_.size())
        return false;
    key.append(Variant(new IntVarData(static_cast<int32_t>(row))));
    return true;
}

bool TableDataSet::getData(uint32_t row, FieldKey key, Variant &value) const
{
    ++reads[{row, key}];
    const int i = indexOf(key);
    if (row >= rows_.size() || i < 0)
        return false;
    const Variant &v = rows_[row][i];
    // The reset is explicit because assigning an empty Variant would leave the caller's old value
    // in place.
    if (v.isEmpty()) {
        value.reset();
        return false;
    }
    value = v;
    return true;
}

bool TableDataSet::setData(const EditBatch &batch)
{
    edits.push_back(batch);
    if (!acceptEdits)
        return false;
    std::vector<FieldKey> touched;
    for (const RowEdit &edit : batch) {
        for (const CellEdit &c : edit.cells) {
            const int i = indexOf(c.field);
            if (edit.row >= rows_.size() || i < 0)
                continue;
            // Cloned so the cell owns a value separate from the batch's; an empty edit clears the
            // cell.
            rows_[edit.row][i].reset(c.value.isEmpty() ? nullptr : c.value.get()->clone());
            if (std::find(touched.begin(), touched.end(), c.field) == touched.end())
                touched.push_back(c.field);
        }
    }
    // Runs after the last write, so subscribers see the finished batch. A field edited in rows 0
    // and 3 is notified once.
    for (FieldKey key : touched)
        notifyFieldChanged(key);
    return true;
}

void TableDataSet::addRow(std::vector<VarData *> values)
{
    std::vector<Variant> row(fields_.size());
    for (size_t i = 0; i < values.size() && i < row.size(); ++i)
        row[i].reset(values[i]);
    rows_.push_back(std::move(row));
}

void TableDataSet::setCell(uint32_t row, FieldKey key, VarData *value)
{
    // For an unknown key, -1 becomes a huge size_t and at() throws std::out_of_range.
    rows_.at(row).at(static_cast<size_t>(indexOf(key))).reset(value);
}

const Variant &TableDataSet::cell(uint32_t row, FieldKey key) const
{
    return rows_.at(row).at(static_cast<size_t>(indexOf(key)));
}

int TableDataSet::totalReads() const
{
    int n = 0;
    for (const auto &r : reads)
        n += r.second;
    return n;
}

void RecordingSubscriber::cellChanged(uint32_t field, uint32_t row)
{
    calls << QStringLiteral("cell %1 %2").arg(field).arg(row);
}

void RecordingSubscriber::fieldChanged(uint32_t field)
{
    calls << QStringLiteral("field %1").arg(field);
}

void RecordingSubscriber::rowChanged(uint32_t row)
{
    calls << QStringLiteral("row %1").arg(row);
}

void RecordingSubscriber::dataChanged(uint32_t flags)
{
    calls << QStringLiteral("data %1").arg(flags);
}
