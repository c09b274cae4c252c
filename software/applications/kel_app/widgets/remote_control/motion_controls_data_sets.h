#pragma once
// The motion-control tables: the Patch view (target and start address or K2 construct) and
// the Configure view (a title row and one row per axis with its ranges, live value and
// position). Both follow the show's one motion-control input; each edited cell is one step.

#include "spreadsheet/data_set.h"

#include <QVector>

namespace RemoteControl {

// Shows positions kept in pixels in the operator's unit; K2 input always uses millimetres.
struct PositionUnitScale {
    double factor = 1.0;
    QString suffix;
    // unit: the position-units preference; pitch: the show's millimetres per pixel.
    static PositionUnitScale of(uint32_t unit, double pitch);
};
// Nearest integer, halves rounded up (2.5 gives 3, -2.5 gives -2).
int64_t roundHalfUp(double value);

class MotionControlsDataSetBase : public DataSet {
public:
    bool getRowKey(uint32_t row, RowKey& key) const override;
    uint32_t getNumRows() const override { return uint32_t(m_rows.size()); }

    virtual void rebuildRows() = 0;
    // Takes the motion-control input of the committed project; K2 has other fields.
    void onProjectPropertiesChanged();
    bool isK2() const;
    void deleteRows(const QList<RowKey>& rows);

protected:
    MotionControlsDataSetBase();
    virtual int32_t controlOfCode(int32_t code) const = 0;

    int32_t m_protocol = -1;
    QVector<int32_t> m_rows;
};

class MotionControlsDataSet : public MotionControlsDataSetBase {
public:
    enum Field : FieldKey { Name = 0, Address = 1, LastUsed = 2, Construct = 3 };

    MotionControlsDataSet();

    void getFieldSpecs(QList<FieldSpec>& specs) const override;
    uint32_t getNumColumns() const override { return isK2() ? 2 : 3; }
    bool getFieldName(FieldKey key, QString& name, unsigned level) const override;
    bool getData(uint32_t row, FieldKey key, Variant& value) const override;
    bool setData(const EditBatch& batch) override;

    void rebuildRows() override;
    int32_t controlIdAt(uint32_t row) const;

protected:
    int32_t controlOfCode(int32_t code) const override { return code; }
};

class MotionControlsConfigureDataSet : public MotionControlsDataSetBase {
public:
    enum Field : FieldKey {
        Name = 0,
        Value = 1,
        Position = 2,
        Address = 3,
        MinValue = 4,
        MinPosition = 5,
        MaxValue = 6,
        MaxPosition = 7,
        Construct = 8,
        Axis = 9,
        Offset = 10,
    };

    MotionControlsConfigureDataSet();

    void getFieldSpecs(QList<FieldSpec>& specs) const override;
    uint32_t getNumColumns() const override { return isK2() ? 6 : 8; }
    bool getFieldName(FieldKey key, QString& name, unsigned level) const override;
    bool getData(uint32_t row, FieldKey key, Variant& value) const override;
    bool setData(const EditBatch& batch) override;

    void rebuildRows() override;
    void setPositionUnits(uint32_t units);
    void refreshValues();

protected:
    int32_t controlOfCode(int32_t code) const override { return code / 4; }

private:
    PositionUnitScale scaleFor(bool k2) const;

    uint32_t m_units = 0;
};

}  // namespace RemoteControl
