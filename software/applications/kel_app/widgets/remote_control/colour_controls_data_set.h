#pragma once
// The Patch table of the light controls: one row per light control, headed by the global
// control while it is patched. Every cell is read from the show when asked; edits become one
// undoable "Edit Light Control" step per batch.

#include "remote_control/remote_control_column_configs.h"

#include "archive_commands/archive_command.h"

#include "spreadsheet/data_set.h"

#include "show_objects/objects/controls/control_universe.h"

#include <QPointer>
#include <QVector>

class FixtureLibrary;
class QWidget;

namespace ShowObjects {
class ColourControl;
}

namespace RemoteControl {

// Stands for an entry that does not fit its stored field: refusing it refuses the whole
// step, so no value is cut short and no other part of the batch applies.
class RefusedEditCommand : public ArchiveCommand {
public:
    bool validate() override;
    void redo() override {}
    void undo() override {}
};

class ColourControlsDataSet : public DataSet {
public:
    enum Field : FieldKey {
        Name = 0,
        Mode = 1,
        Universe = 2,
        Address = 3,
        LastUsed = 4,
        PixelFlip = 5,
        ModeRaw = 6,
        FixtureType = 7,
        T6PlusMode = 8,
        Segments = 9,
    };
    static constexpr int32_t GlobalRow = -1;

    explicit ColourControlsDataSet(const FixtureLibrary& library);

    // Where the dialogs and questions of an edit are parented.
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

    void getFieldSpecs(QList<FieldSpec>& specs) const override;
    uint32_t getNumColumns() const override { return 6; }
    bool getFieldName(FieldKey key, QString& name, unsigned level) const override;
    uint32_t getNumRows() const override { return uint32_t(m_rows.size()); }
    bool getRowKey(uint32_t row, RowKey& key) const override;
    bool getData(uint32_t row, FieldKey key, Variant& value) const override;
    bool setData(const EditBatch& batch) override;

    void rebuildRows();
    int32_t controlIdAt(uint32_t row) const;
    void deleteRows(const QList<RowKey>& rows);
    void repatchRows(const QList<RowKey>& rows);

private:
    void getGlobalData(FieldKey key, Variant& value) const;
    void getControlData(const ShowObjects::ColourControl& control, FieldKey key, Variant& value) const;
    void appendModeEdit(const Variant& value, const QList<int32_t>& ids, QList<ArchiveCommand*>& commands);
    void appendInputEdit(ShowObjects::Control::Universe input, const QList<int32_t>& ids,
                         QList<ArchiveCommand*>& commands);
    void appendAddressEdit(const Variant& value, const QList<int32_t>& ids, QList<ArchiveCommand*>& commands);
    static void execute(const QList<ArchiveCommand*>& commands);

    const FixtureLibrary& m_library;
    QVector<int32_t> m_rows;
    QPointer<QWidget> m_dialogParent;
};

// The Mode column's tool tip: the channel layout of the row's control.
class ColourControlModeColumnConfig : public RemoteControlColumnConfig {
public:
    ColourControlModeColumnConfig(QWidget* owner, QList<QAction*> actions, ColourControlsDataSet* dataSet,
                                  const FixtureLibrary& library);
    // row is a display row of the owner's spreadsheet.
    QString toolTip(int row, int fieldKey) override;

    // The column count for n lines of spacing s in a room of the given height.
    static unsigned layoutColumns(int lineSpacing, int lineCount, int room);

private:
    QPointer<QWidget> m_owner;
    ColourControlsDataSet* m_dataSet;
    const FixtureLibrary& m_library;
};

}  // namespace RemoteControl
