/*
 * Relays a data set's reads and change notices to one consumer and, on top of that, shows its rows
 * sorted, grouped or rearranged. A display row resolves through aggregateToRealLookup_ to a sorted
 * position and then through sortedToReal_ to a data-set row; row notices travel the other way
 * through realToSorted_ and sortedToView_. Changes mark these maps dirty and ensureSorted()
 * rebuilds them under the data set's lock, so code that uses them has to run it first. A change in
 * a sort or grouping field goes out as a whole-data notice, since rows may move. With no data set
 * attached, counts are zero and data reads return false.
 */
#include "spreadsheet/aggregate_adapter.h"

#include "pylon_core/log/debug_print.h"


#include <algorithm>
#include <numeric>
#include <stdexcept>

// ---- DataAdapter --------------------------------------------------------------------

DataAdapter::~DataAdapter()
{
    // Unsubscribing keeps the data set from notifying a destroyed adapter.
    if (source_)
        source_->unsubscribe(this);
}

void DataAdapter::cellChanged(uint32_t field, uint32_t row)
{
    consumer_->cellChanged(field, row);
}

void DataAdapter::fieldChanged(uint32_t field)
{
    consumer_->fieldChanged(field);
}

void DataAdapter::rowChanged(uint32_t row)
{
    consumer_->rowChanged(row);
}

void DataAdapter::dataChanged(uint32_t flags)
{
    consumer_->dataChanged(flags);
}

void DataAdapter::setDataSet(DataSet *dataSet)
{
    if (source_)
        source_->unsubscribe(this);
    source_ = dataSet;
    if (source_)
        source_->subscribe(this);
}

void DataAdapter::getFieldSpecs(QList<FieldSpec> &specs) const
{
    if (source_)
        source_->getFieldSpecs(specs);
}

uint32_t DataAdapter::getNumColumns() const
{
    return source_ ? source_->getNumColumns() : 0;
}

bool DataAdapter::getFieldName(FieldKey key, QString &name, unsigned level) const
{
    return source_ && source_->getFieldName(key, name, level);
}

uint32_t DataAdapter::getNumRows() const
{
    return source_ ? source_->getNumRows() : 0;
}

bool DataAdapter::getRowKey(uint32_t row, RowKey &key) const
{
    return source_ && source_->getRowKey(row, key);
}

bool DataAdapter::defaultYesQuery(unsigned query) const
{
    return source_ && source_->defaultYesQuery(query);
}

bool DataAdapter::defaultNoQuery(unsigned query) const
{
    return source_ && source_->defaultNoQuery(query);
}

bool DataAdapter::getData(uint32_t row, FieldKey key, Variant &value) const
{
    return source_ && source_->getData(row, key, value);
}

bool DataAdapter::setData(const EditBatch &batch)
{
    return source_ && source_->setData(batch);
}

// ---- SortMapKey ---------------------------------------------------------------------

bool SortMapKey::operator<(const SortMapKey &other) const
{
    // Orders by the held values, not by the pointers, so separate holders of equal values share
    // one bucket.
    if (!value || !other.value)
        throw std::runtime_error("SortMapKey comparison of NULL pointer");
    return *value < *other.value;
}

// ---- AggregateAdapter: row maps -----------------------------------------------------

void AggregateAdapter::sortLevel(std::vector<uint32_t> &rows, int level) const
{
    // Buckets the rows by one field. The map keeps values ascending and each bucket keeps the
    // incoming order, which makes the sort stable: values B, A, B in rows 0, 1, 2 give A: 1 and B:
    // 0, 2, hence the order 1, 0, 2.
    const FieldKey field = sortFields_.at(level);
    std::map<SortMapKey, std::vector<uint32_t>> buckets;
    for (uint32_t r : rows) {
        // Each row needs a holder of its own: the map keeps the pointer, so refilling a shared one
        // would change keys already in the map.
        auto holder = std::make_shared<Variant>();
        source_->getData(r, field, *holder);
        buckets[SortMapKey{std::move(holder)}].push_back(r);
    }
    const size_t sortSize = rows.size();
    std::vector<uint32_t> sort;
    sort.reserve(sortSize);
    const bool deeper = level + 1 < sortFields_.size();
    for (auto &bucket : buckets) {
        // Only ties need the next field, and the recursion ends at the last one.
        if (deeper && bucket.second.size() > 1)
            sortLevel(bucket.second, level + 1);
        sort.insert(sort.end(), bucket.second.begin(), bucket.second.end());
    }
    PYLON_ASSERT(sort.size() == sortSize);
    rows.swap(sort);
}

// Each entry of rowOrder_ names a block of m / k consecutive sorted positions. With m = 6 and
// entries 2, 0, 1 a block holds 2 positions, and the result takes sorted positions 4, 5, 0, 1, 2,
// 3.
void AggregateAdapter::applyRowOrder() const
{
    const size_t k = rowOrder_.size();
    const size_t m = sortedToReal_.size();
    if (k == 0)
        return;
    // Rows that cannot be split into k equal blocks keep the sorted order. An empty set is tested
    // separately because 0 % k is 0 and would pass.
    if (k != m && (m == 0 || m % k != 0))
        return;
    // Only a permutation of 0..k-1 names every block once; anything else would lose or
    // repeat rows, so it is ignored.
    std::vector<bool> seen(k, false);
    for (uint32_t e : rowOrder_) {
        if (e >= k || seen[e])
            return;
        seen[e] = true;
    }
    const size_t a = m / k;
    std::vector<uint32_t> display;
    display.reserve(m);
    for (uint32_t e : rowOrder_)
        for (size_t t = 0; t < a; ++t)
            display.push_back(sortedToReal_[a * e + t]);
    // Display order wins; real-to-sorted stays its inverse.
    sortedToReal_.swap(display);
    for (size_t i = 0; i < m; ++i)
        realToSorted_[sortedToReal_[i]] = static_cast<uint32_t>(i);
}

// Works in a fixed order: sort, reversal, explicit row order, then grouping, each step using the
// positions left by the one before. It does nothing when the maps are current or no data set is
// attached.
void AggregateAdapter::ensureSorted() const
{
    if (!dirty_ || !source_)
        return;
    // Row count and cell values must come from the same state of the data set, so the lock is held
    // for the whole rebuild.
    Pylon::RecursiveMutexLocker guard(&source_->lock());
    const uint32_t n = source_->getNumRows();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    if (!sortFields_.isEmpty()) {
        sortLevel(order, 0);
        ++sortCount_;
        // Reversing the finished order turns ties around too: 1, 0, 2 becomes 2, 0, 1. Without
        // sort fields the flag stays set for a later sort.
        if (reverseOnce_) {
            std::reverse(order.begin(), order.end());
            reverseOnce_ = false;
        }
    }
    sortedToReal_ = std::move(order);
    realToSorted_.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i)
        realToSorted_[sortedToReal_[i]] = i;
    if (rowOrderActive_)
        applyRowOrder();
    dirty_ = false;

    // Group rows under aggregate rows in sorted order.
    aggregateToRealLookup_.clear();
    sortedToView_.assign(n, 0xFFFFFFFFu);
    if (aggregateField_ == NO_FIELD) {
        aggregateToRealLookup_.resize(n);
        std::iota(aggregateToRealLookup_.begin(), aggregateToRealLookup_.end(), 0u);
        std::iota(sortedToView_.begin(), sortedToView_.end(), 0u);
        return;
    }
    // Groups stand in the order of their first sorted row. Sorted values A, A, B give the lookup
    // AGGREGATE_BIT | 0, 0, 1, AGGREGATE_BIT | 2, 2 and sortedToView_ 1, 2, 4. The flagged entry
    // records the group's first sorted position, from which getData() reads the group's value.
    std::vector<std::pair<Variant, std::vector<uint32_t>>> groups;
    for (uint32_t i = 0; i < n; ++i) {
        Variant v;
        // A row whose field cannot be read joins no group. Its sortedToView_ entry stays
        // 0xFFFFFFFF, and the last loop appends it after the groups.
        if (!source_->getData(sortedToReal_[i], aggregateField_, v))
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == v; });
        if (it == groups.end())
            groups.emplace_back(std::move(v), std::vector<uint32_t>{i});
        else
            it->second.push_back(i);
    }
    aggregateToRealLookup_.reserve(groups.size() + n);
    for (const auto &g : groups) {
        aggregateToRealLookup_.push_back(AGGREGATE_BIT | g.second.front());
        for (uint32_t m : g.second) {
            sortedToView_[m] = static_cast<uint32_t>(aggregateToRealLookup_.size());
            aggregateToRealLookup_.push_back(m);
        }
    }
    for (uint32_t j = 0; j < n; ++j) {
        if (sortedToView_[j] != 0xFFFFFFFFu)
            continue;
        sortedToView_[j] = static_cast<uint32_t>(aggregateToRealLookup_.size());
        aggregateToRealLookup_.push_back(j);
    }
}

// Runs after invalidate() to give the lookup its new length. Grouping needs the full sort for
// that, because the number of aggregate rows depends on the values.
void AggregateAdapter::rebuildAggregates()
{
    if (!source_) {
        aggregateToRealLookup_.clear();
        sortedToView_.clear();
        return;
    }
    if (aggregateField_ != NO_FIELD) {
        ensureSorted();
        return;
    }
    // Without grouping the lookup is the identity; no need to sort for it.
    Pylon::RecursiveMutexLocker guard(&source_->lock());
    const uint32_t n = source_->getNumRows();
    aggregateToRealLookup_.resize(n);
    std::iota(aggregateToRealLookup_.begin(), aggregateToRealLookup_.end(), 0u);
    sortedToView_.resize(n);
    std::iota(sortedToView_.begin(), sortedToView_.end(), 0u);
}

// The explicit row order goes too, since its entries refer to positions in the sorted order being
// discarded.
void AggregateAdapter::invalidate()
{
    dirty_ = true;
    rowOrderActive_ = false;
}

// Uses the maps as they stand, so callers run ensureSorted() first. A row beyond the maps comes
// back unchanged.
uint32_t AggregateAdapter::displayRowOf(uint32_t dataSetRow) const
{
    if (dataSetRow >= realToSorted_.size())
        return dataSetRow;
    const uint32_t sorted = realToSorted_[dataSetRow];
    return sorted < sortedToView_.size() ? sortedToView_[sorted] : sorted;
}

// NO_FIELD here means that no data-set row exists, either because displayRow is past the end or
// because it is an aggregate row.
uint32_t AggregateAdapter::dataSetRowOf(uint32_t displayRow) const
{
    ensureSorted();
    if (displayRow >= aggregateToRealLookup_.size())
        return NO_FIELD;
    const uint32_t e = aggregateToRealLookup_[displayRow];
    if (e & AGGREGATE_BIT)
        return NO_FIELD;
    return e < sortedToReal_.size() ? sortedToReal_[e] : NO_FIELD;
}

bool AggregateAdapter::isSortField(uint32_t field) const
{
    return sortFields_.contains(field);
}

bool AggregateAdapter::isAggregateRow(uint32_t rowIdx) const
{
    ensureSorted();
    PYLON_ASSERT(rowIdx < aggregateToRealLookup_.size());
    return (aggregateToRealLookup_[rowIdx] & AGGREGATE_BIT) != 0;
}

// ---- AggregateAdapter: notifications ------------------------------------------------

void AggregateAdapter::dataChanged(uint32_t flags)
{
    // New rows are sorted at once, so the maps fit the new row count before the consumer hears of
    // it. DATA_CHANGED is added because a display row may now stand for another data-set row.
    if (flags & DataSet::ROWS_CHANGED) {
        invalidate();
        rebuildAggregates();
        ensureSorted();
        flags |= DataSet::DATA_CHANGED;
    } else if (flags & DataSet::DATA_CHANGED) {
        invalidate();
        rebuildAggregates();
    }
    consumer_->dataChanged(flags);
}

void AggregateAdapter::fieldChanged(uint32_t field)
{
    if (field == aggregateField_) {
        invalidate();
        rebuildAggregates();
        consumer_->dataChanged(DataSet::DATA_CHANGED);
    } else if (isSortField(field)) {
        invalidate();
        consumer_->dataChanged(DataSet::DATA_CHANGED);
    } else {
        consumer_->fieldChanged(field);
    }
}

void AggregateAdapter::cellChanged(uint32_t field, uint32_t row)
{
    if (field == aggregateField_) {
        invalidate();
        rebuildAggregates();
        consumer_->dataChanged(DataSet::DATA_CHANGED);
    } else if (isSortField(field)) {
        invalidate();
        consumer_->dataChanged(DataSet::DATA_CHANGED);
    } else {
        // The notice carries a data-set row while the consumer counts display rows, so the maps
        // must be current before translating.
        ensureSorted();
        consumer_->cellChanged(field, displayRowOf(row));
    }
}

void AggregateAdapter::rowChanged(uint32_t row)
{
    ensureSorted();
    consumer_->rowChanged(displayRowOf(row));
}

// ---- AggregateAdapter: data operations ----------------------------------------------

void AggregateAdapter::setDataSet(DataSet *dataSet)
{
    DataAdapter::setDataSet(dataSet);
    invalidate();
    rebuildAggregates();
}

void AggregateAdapter::getFieldSpecs(QList<FieldSpec> &specs) const
{
    if (!source_)
        return;
    // Only specs added by this call are marked; entries already in the caller's list keep their
    // flags.
    const int before = specs.size();
    source_->getFieldSpecs(specs);
    if (aggregateField_ == NO_FIELD)
        return;
    for (int i = before; i < specs.size(); ++i)
        if (specs[i].key == aggregateField_)
            specs[i].flags |= FieldSpec::HIDDEN;
}

uint32_t AggregateAdapter::getNumColumns() const
{
    if (!source_)
        return 0;
    const uint32_t n = source_->getNumColumns();
    // The hidden aggregate field is not counted, and n > 0 keeps the unsigned subtraction from
    // wrapping.
    return (aggregateField_ != NO_FIELD && n > 0) ? n - 1 : n;
}

uint32_t AggregateAdapter::getNumRows() const
{
    ensureSorted();
    return static_cast<uint32_t>(aggregateToRealLookup_.size());
}

bool AggregateAdapter::getRowKey(uint32_t row, RowKey &key) const
{
    if (!source_)
        return false;
    const uint32_t real = dataSetRowOf(row);
    if (real == NO_FIELD) {
        key.clear();
        return false;
    }
    return source_->getRowKey(real, key);
}

bool AggregateAdapter::getData(uint32_t row, FieldKey key, Variant &value) const
{
    if (!source_)
        return false;
    ensureSorted();
    if (row >= aggregateToRealLookup_.size())
        return false;
    const uint32_t e = aggregateToRealLookup_[row];
    // An aggregate row ignores key: every column yields the group's value, flagged AGGREGATE_ROW
    // to tell it from an ordinary cell.
    if (e & AGGREGATE_BIT) {
        const uint32_t first = e & ~AGGREGATE_BIT;
        if (first >= sortedToReal_.size() || !source_->getData(sortedToReal_[first], aggregateField_, value))
            return false;
        if (VarData *d = value.get())
            d->flags |= VarData::AGGREGATE_ROW;
        return true;
    }
    if (e >= sortedToReal_.size())
        return false;
    return source_->getData(sortedToReal_[e], key, value);
}

bool AggregateAdapter::setData(const EditBatch &batch)
{
    if (!source_)
        return false;
    ensureSorted();
    EditBatch translated;
    translated.reserve(batch.size());
    for (const RowEdit &edit : batch) {
        // Edits to aggregate rows or past the end are dropped. The whole batch is translated
        // before the source sees it, because a notice sent during the write could change the maps.
        const uint32_t real = dataSetRowOf(edit.row);
        if (real == NO_FIELD)
            continue;
        RowEdit copy = edit;
        copy.row = real;
        translated.append(std::move(copy));
    }
    return source_->setData(translated);
}

void AggregateAdapter::setSort(const QList<FieldKey> &fields)
{
    sortFields_ = fields;
    // A leading aggregate field puts the groups in order of their values. With aggregate field 7,
    // fields 3, 5 become 7, 3, 5, while userSortFields_ keeps 3, 5 for setAggregateField() to
    // start from.
    if (aggregateField_ != NO_FIELD && (sortFields_.isEmpty() || sortFields_.front() != aggregateField_))
        sortFields_.prepend(aggregateField_);
    invalidate();
    rebuildAggregates();
    if (source_) {
        Pylon::RecursiveMutexLocker guard(&source_->lock());
        userSortFields_ = sortFields_;
        if (aggregateField_ != NO_FIELD)
            userSortFields_.removeFirst();
    } else {
        userSortFields_ = sortFields_;
        if (aggregateField_ != NO_FIELD)
            userSortFields_.removeFirst();
    }
    consumer_->dataChanged(DataSet::DATA_CHANGED);
}

QList<FieldKey> AggregateAdapter::userSortFields() const
{
    return userSortFields_;
}

void AggregateAdapter::setAggregateField(uint32_t field)
{
    // Grouping hides a field and adds rows: the consumer rebuilds everything.
    aggregateField_ = field;
    // Starting from the user's own fields drops the previous aggregate field from the sort.
    sortFields_ = userSortFields_;
    if (aggregateField_ != NO_FIELD)
        sortFields_.prepend(aggregateField_);
    invalidate();
    rebuildAggregates();
    consumer_->dataChanged(DataSet::FIELDS_RESET | DataSet::ROWS_CHANGED | DataSet::DATA_CHANGED);
}

void AggregateAdapter::setRowOrder(const QList<uint32_t> &rows)
{
    // dirty_ is set directly because invalidate() would clear rowOrderActive_ again. The list is
    // checked only when applyRowOrder() runs.
    rowOrder_.assign(rows.begin(), rows.end());
    rowOrderActive_ = true;
    dirty_ = true;
}

void AggregateAdapter::findRows(const std::map<FieldKey, Variant> &criteria, QList<uint32_t> &rows) const
{
    rows.clear();
    if (!source_)
        return;
    ensureSorted();
    // With no criteria every row matches, and its rank among rows 0 to n-1 is the data-set row
    // itself, so the sorted map already holds the answer.
    if (criteria.empty()) {
        rows.reserve(static_cast<int>(sortedToReal_.size()));
        for (uint32_t r : sortedToReal_)
            rows.append(r);
        return;
    }
    // Matches in display order, with their data-set rows.
    std::vector<uint32_t> matchReal;
    Variant cell;
    const uint32_t displayRows = static_cast<uint32_t>(aggregateToRealLookup_.size());
    for (uint32_t v = 0; v < displayRows; ++v) {
        const uint32_t real = dataSetRowOf(v);
        if (real == NO_FIELD)
            continue;
        bool match = true;
        for (const auto &criterion : criteria) {
            // Cleared before each read so that a failed one is not compared using the previous
            // cell's value.
            cell.reset();
            getData(v, criterion.first, cell);
            if (!(cell == criterion.second)) {
                match = false;
                break;
            }
        }
        if (match)
            matchReal.push_back(real);
    }
    // Rank of each match among the matches in data-set order, by one sort.
    std::vector<uint32_t> byReal(matchReal.size());
    // Matches on data-set rows 7, 2, 5 give byReal 1, 2, 0, and inverting that gives the ranks 2,
    // 0, 1, still listed in display order. No data-set row occurs twice, so there are no ties.
    std::iota(byReal.begin(), byReal.end(), 0u);
    std::sort(byReal.begin(), byReal.end(), [&](uint32_t a, uint32_t b) { return matchReal[a] < matchReal[b]; });
    std::vector<uint32_t> rank(matchReal.size());
    for (uint32_t r = 0; r < byReal.size(); ++r)
        rank[byReal[r]] = r;
    rows.reserve(static_cast<int>(rank.size()));
    for (uint32_t r : rank)
        rows.append(r);
}
