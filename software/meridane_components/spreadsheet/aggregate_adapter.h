#pragma once

#include "spreadsheet/data_set.h"

#include <QList>

#include <map>
#include <memory>
#include <vector>

// Passes a data set through to one consumer; the base of the sorting view.
class DataAdapter : public DataSetSubscriber {
public:
    explicit DataAdapter(DataSetSubscriber *consumer) : consumer_(consumer) {}
    ~DataAdapter() override;

    void cellChanged(uint32_t field, uint32_t row) override;
    void fieldChanged(uint32_t field) override;
    void rowChanged(uint32_t row) override;
    void dataChanged(uint32_t flags) override;

    virtual void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return source_; }

    virtual void getFieldSpecs(QList<FieldSpec> &specs) const;
    virtual uint32_t getNumColumns() const;
    virtual bool getFieldName(FieldKey key, QString &name, unsigned level) const;
    virtual uint32_t getNumRows() const;
    virtual bool getRowKey(uint32_t row, RowKey &key) const;
    virtual bool defaultYesQuery(unsigned query) const;
    virtual bool defaultNoQuery(unsigned query) const;
    virtual bool getData(uint32_t row, FieldKey key, Variant &value) const;
    virtual bool setData(const EditBatch &batch);

protected:
    DataSet *source_ = nullptr;
    DataSetSubscriber *consumer_;
};

// The key of one bucket of the sort; a null holder is a programming error.
struct SortMapKey {
    std::shared_ptr<Variant> value;
    bool operator<(const SortMapKey &other) const;
};

class SortingAdapter : public DataAdapter {
public:
    using DataAdapter::DataAdapter;
};

// Shows a data set's rows in display order: sorted by a list of fields (stable, most
// significant first), optionally grouped under aggregate rows, optionally rearranged by
// an explicit row order. Sorting is lazy and runs on the first read after a change.
class AggregateAdapter : public SortingAdapter {
public:
    static constexpr uint32_t NO_FIELD = 0xFFFFFFFFu;
    static constexpr uint32_t AGGREGATE_BIT = 0x80000000u;

    explicit AggregateAdapter(DataSetSubscriber *consumer) : SortingAdapter(consumer) {}

    void cellChanged(uint32_t field, uint32_t row) override;
    void fieldChanged(uint32_t field) override;
    void rowChanged(uint32_t row) override;
    void dataChanged(uint32_t flags) override;

    void setDataSet(DataSet *dataSet) override;

    void getFieldSpecs(QList<FieldSpec> &specs) const override;
    uint32_t getNumColumns() const override;
    uint32_t getNumRows() const override;
    bool getRowKey(uint32_t row, RowKey &key) const override;
    bool getData(uint32_t row, FieldKey key, Variant &value) const override;
    bool setData(const EditBatch &batch) override;

    virtual void setSort(const QList<FieldKey> &fields);
    virtual QList<FieldKey> userSortFields() const;

    // Rows are data-set rows, one per entry (or blocks of rows when the data set has a
    // whole multiple of the entries). It applies at the next read and stays until the
    // rows, the data or the sort change. The caller refreshes the view.
    void setRowOrder(const QList<uint32_t> &rows);
    // Display rows whose cells equal every criterion, as their ranks in data-set order.
    void findRows(const std::map<FieldKey, Variant> &criteria, QList<uint32_t> &rows) const;
    bool isAggregateRow(uint32_t row) const;
    // Reverse the next sort (a descending sort); cleared by that sort.
    void setReverseOnce(bool reverse) { reverseOnce_ = reverse; }
    // Groups rows of equal values of a field under aggregate rows (NO_FIELD: none).
    void setAggregateField(uint32_t field);
    uint32_t aggregateField() const { return aggregateField_; }
    QList<FieldKey> sortFields() const { return sortFields_; }

    // Number of sorts run so far (lets a caller see that a change did not re-sort).
    uint64_t sortCount() const { return sortCount_; }

private:
    void ensureSorted() const;
    void sortLevel(std::vector<uint32_t> &rows, int level) const;
    void applyRowOrder() const;
    void rebuildAggregates();
    void invalidate();
    uint32_t displayRowOf(uint32_t dataSetRow) const;
    bool isSortField(uint32_t field) const;
    // Data-set row behind display row, or NO_FIELD for an aggregate row.
    uint32_t dataSetRowOf(uint32_t displayRow) const;

    QList<FieldKey> sortFields_;
    mutable bool dirty_ = true;
    mutable std::vector<uint32_t> realToSorted_;
    mutable std::vector<uint32_t> sortedToReal_;
    std::vector<uint32_t> rowOrder_;
    mutable bool reverseOnce_ = false;
    mutable bool rowOrderActive_ = false;
    uint32_t aggregateField_ = NO_FIELD;
    QList<FieldKey> userSortFields_;
    mutable std::vector<uint32_t> aggregateToRealLookup_;
    mutable std::vector<uint32_t> sortedToView_;
    mutable uint64_t sortCount_ = 0;
};
