#pragma once

#include "spreadsheet/data_set.h"

#include <QStringList>

#include <map>
#include <utility>
#include <vector>

// A small in-memory table for tests: fields with names per header level, rows of values,
// a count of every value read, and edits applied as a data set of the program would.
class TableDataSet : public DataSet {
public:
    struct Field {
        FieldSpec spec;
        QStringList names; // one per header level
    };

    explicit TableDataSet(std::vector<Field> fields = {}) : fields_(std::move(fields)) {}

    void getFieldSpecs(QList<FieldSpec> &specs) const override;
    uint32_t getNumColumns() const override;
    bool getFieldName(FieldKey key, QString &name, unsigned level) const override;
    uint32_t getNumRows() const override { return static_cast<uint32_t>(rows_.size()); }
    bool getRowKey(uint32_t row, RowKey &key) const override;
    bool getData(uint32_t row, FieldKey key, Variant &value) const override;
    bool setData(const EditBatch &batch) override;

    // Adds a row: one value per field, in field order (nullptr leaves the cell empty).
    void addRow(std::vector<VarData *> values);
    void setCell(uint32_t row, FieldKey key, VarData *value);
    const Variant &cell(uint32_t row, FieldKey key) const;
    void clearRows() { rows_.clear(); }

    // Every getData call, by (row, field).
    mutable std::map<std::pair<uint32_t, FieldKey>, int> reads;
    int totalReads() const;
    std::vector<EditBatch> edits;
    bool acceptEdits = true;

    std::vector<Field> fields_;

private:
    int indexOf(FieldKey key) const;
    std::vector<std::vector<Variant>> rows_;
};

// Field helper: key, flags, name(s), width, group.
TableDataSet::Field field(FieldKey key, QStringList names, uint32_t flags = FieldSpec::MULTI_ROW | FieldSpec::SORTABLE,
                          uint32_t width = 80, int32_t group = -1);

// Records what a subscriber is told, in order, as short texts.
class RecordingSubscriber : public DataSetSubscriber {
public:
    void cellChanged(uint32_t field, uint32_t row) override;
    void fieldChanged(uint32_t field) override;
    void rowChanged(uint32_t row) override;
    void dataChanged(uint32_t flags) override;
    QStringList calls;
};
