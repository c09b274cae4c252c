#pragma once

// Reprograms devices one after another with the firmware the library holds for their type, and
// shows per device what it runs, what it gets and how it went. Reprogrammed devices restart only
// once the whole run is over. The run takes the operator's input to this dialog between blocks
// (Cancel and its question); the device waits themselves take none.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include "network_comms/codec/node_address.h"

#include <QVector>

#include <functional>
#include <set>

class FirmwareLibrary;
class FirmwareReloadController;
class QMessageBox;
class QPushButton;
class QTableWidget;

namespace Video {
class DmxOverrides;
}

class FirmwareReloadDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    enum Column { TypeColumn, SerialColumn, MacColumn, CurrentColumn, TargetColumn, ProgressColumn, ColumnCount };

    // What a run does with each device: the reload controller by default.
    struct Steps
    {
        // Blocks until the device is done; the controller's betweenBlocks() lets the dialog take
        // its input meanwhile.
        std::function<int(NodeAddress)> reloadNode;
        std::function<void(NodeAddress)> restartDevice;
        std::function<void()> cancel; // the current device stops at its next step
    };

    // The known devices among `devices`, in address order.
    FirmwareReloadDialog(FirmwareLibrary &library, Video::DmxOverrides *overrides,
                         const std::set<uint64_t> &devices, QWidget *parent = nullptr);
    // Every device whose firmware differs from the library's.
    FirmwareReloadDialog(FirmwareLibrary &library, Video::DmxOverrides *overrides, QWidget *parent = nullptr);
    ~FirmwareReloadDialog() override;

    static QString resultText(int result);
    static QString macText(NodeAddress address);

    // Cancel, Close, Escape and the window's close button: closes at once unless a run is going
    // on, then asks first.
    void reject() override;
    void retranslate() override;

    FirmwareReloadController *controller() const { return m_controller; }
    // Tests replace the device traffic.
    void setSteps(Steps steps) { m_steps = std::move(steps); }

    QTableWidget *table() const { return m_table; }
    QPushButton *reloadButton() const { return m_reload; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *closeButton() const { return m_close; }
    QMessageBox *confirmation() const { return m_confirm; }
    int currentRow() const { return m_currentRow; }

public slots:
    void setMaxProgress(int maximum);
    void setProgress(int value);

private:
    struct Record
    {
        NodeAddress address;
        int result = 0;
        bool done = false;
    };

    FirmwareReloadDialog(FirmwareLibrary &library, Video::DmxOverrides *overrides, QWidget *parent, int);
    void addRow(uint64_t address, int nodeObjectId);
    void run();
    void showResult(int row, int result);
    // The operator's input to this dialog that waited while a device was worked on.
    void takeOperatorInput();
    void onConfirmationFinished(int answer);

    FirmwareLibrary &m_library;
    Video::DmxOverrides *m_overrides;
    FirmwareReloadController *m_controller;
    Steps m_steps;
    QVector<Record> m_records;
    bool m_cancelled = false;
    int m_currentRow = -1;
    QObject *m_inputGate = nullptr; // while a run goes on
    QTableWidget *m_table;
    QPushButton *m_reload;
    QPushButton *m_cancel;
    QPushButton *m_close;
    QMessageBox *m_confirm = nullptr;
};
