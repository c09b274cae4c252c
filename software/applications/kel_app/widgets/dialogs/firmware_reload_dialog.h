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

#include <memory>

class FirmwareLibrary;
class FirmwareReloadController;
namespace Pylon {
class DeviceWait;
class DeviceWork;
}
class QLabel;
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
        // What kept the restart from the device, for the operator; empty when it left.
        std::function<QString(NodeAddress)> restartDevice;
        std::function<void()> cancel; // the current device stops at its next step
    };

    // Where a device being reprogrammed is noted until its run is done with it, so that one left
    // part-way by a program that ended is named at the next start. `begin` gets the device's
    // address text and its name; `end` the address text, once the device is complete or untouched.
    struct Journal
    {
        std::function<void(const QString &device, const QString &name)> begin;
        std::function<void(const QString &device)> end;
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
    void setJournal(Journal journal) { m_journal = std::move(journal); }

    QTableWidget *table() const { return m_table; }
    QPushButton *reloadButton() const { return m_reload; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *closeButton() const { return m_close; }
    QMessageBox *confirmation() const { return m_confirm; }
    // Below the table once a run has ended: the devices it left part-way, named.
    QLabel *summary() const { return m_summary; }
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

    class OutputSwitch;
    class InputGate;

    FirmwareReloadDialog(FirmwareLibrary &library, Video::DmxOverrides *overrides, QWidget *parent, int);
    void addRow(uint64_t address, int nodeObjectId);
    void run();
    // Works on the devices from `row` on; returns early, keeping the run, while the operator's
    // question is open, so that no device is started before it is answered.
    void runFrom(int row);
    void finishRun();
    QString deviceName(int row) const;
    void showResult(int row, int result);
    // The operator's input to this dialog that waited while a device was worked on.
    void takeOperatorInput();
    void onConfirmationFinished(int answer);
    // The program is asked to end: the run stops as the operator's Cancel stops it.
    void stopAsCancelled();

    FirmwareLibrary &m_library;
    Video::DmxOverrides *m_overrides;
    FirmwareReloadController *m_controller;
    Steps m_steps;
    Journal m_journal;
    QVector<Record> m_records;
    bool m_cancelled = false;
    int m_currentRow = -1;
    int m_waitingRow = -1; // the next device, held while the question is open
    std::unique_ptr<OutputSwitch> m_outputOff;
    std::unique_ptr<InputGate> m_gate;
    // The run is one wait on devices but while a question holds it between two devices: what a
    // console, a timer or a file starts meanwhile runs after it, never between two requests of
    // a device.
    std::unique_ptr<Pylon::DeviceWait> m_deviceWait;
    std::unique_ptr<Pylon::DeviceWork> m_deviceWork;
    QObject *m_inputGate = nullptr; // while a run goes on
    QLabel *m_summary = nullptr;
    QTableWidget *m_table;
    QPushButton *m_reload;
    QPushButton *m_cancel;
    QPushButton *m_close;
    QMessageBox *m_confirm = nullptr;
};
