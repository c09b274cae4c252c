#pragma once

#include "spreadsheet/field_spec.h"
#include "spreadsheet/var_data.h"

#include "pylon_core/threads/recursive_mutex.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <list>
#include <set>
#include <utility>

// One cell of an edit batch.
struct CellEdit {
    FieldKey field = 0;
    Variant value;
};

// The edits of one data-set row.
struct RowEdit {
    uint32_t row = 0;
    QList<CellEdit> cells;
};

using EditBatch = QList<RowEdit>;

class DataSet;

// Observer of a data set. While suspended, notifications are remembered and replayed on
// resume; more than MAX_PENDING distinct queued changes collapse into one full refresh.
class DataSetSubscriber {
public:
    static constexpr uint32_t ALL = 0xFFFFFFFFu;
    static constexpr size_t MAX_PENDING = 20;

    DataSetSubscriber() = default;
    DataSetSubscriber(const DataSetSubscriber &) = delete;
    DataSetSubscriber &operator=(const DataSetSubscriber &) = delete;
    virtual ~DataSetSubscriber() = default;

    virtual void cellChanged(uint32_t field, uint32_t row) {}
    virtual void fieldChanged(uint32_t field) {}
    virtual void rowChanged(uint32_t row) {}
    virtual void dataChanged(uint32_t flags) {}

    void setSuspended(bool suspend);
    bool isSuspended() const { return suspended_; }

private:
    friend class DataSet;
    void queueFieldChange(uint32_t field);

    bool suspended_ = false;
    // (field, row) ordered by field then row; ALL stands for every field or row.
    std::set<std::pair<uint32_t, uint32_t>> pendingChanges_;
    uint32_t pendingFlags_ = 0;
};

// An abstract table of typed cells, addressed by row index and field key.
class DataSet {
public:
    enum Notification : uint32_t {
        FIELDS_RESET = 1,
        SPECS_UPDATED = 2,
        ROWS_CHANGED = 4,
        DATA_CHANGED = 8,
    };

    DataSet() = default;
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;
    virtual ~DataSet() = default;

    virtual void getFieldSpecs(QList<FieldSpec> &specs) const = 0;
    virtual uint32_t getNumColumns() const = 0;
    virtual bool getFieldName(FieldKey key, QString &name, unsigned level) const = 0;
    virtual uint32_t getNumRows() const = 0;
    virtual bool getRowKey(uint32_t row, RowKey &key) const = 0;
    virtual bool defaultYesQuery(unsigned) const { return true; }
    virtual bool defaultNoQuery(unsigned) const { return false; }
    // Writes the cell into value, reusing the held object when it has the right type.
    virtual bool getData(uint32_t row, FieldKey key, Variant &value) const = 0;
    virtual bool setData(const EditBatch &batch) { return false; }

    void subscribe(DataSetSubscriber *subscriber);
    void unsubscribe(DataSetSubscriber *subscriber);
    void notifyFieldChanged(uint32_t field);
    void notifyDataChanged(uint32_t flags);

    // Held while the rows must not change under a reader (the sort holds it).
    Pylon::RecursiveMutex &lock() const { return mutex_; }

private:
    bool refuseRecursion() const;

    std::list<DataSetSubscriber *> subscribers_;
    mutable Pylon::RecursiveMutex mutex_;
    bool notifying_ = false;
};
