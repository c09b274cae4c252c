#include "firmware_reload_dialog.h"

#include "input/operator_input.h"

#include "fixture_features/firmware/firmware_library.h"
#include "network_comms/controller/firmware_reload_controller.h"
#include "network_comms/controller/node_controller.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "video_engine/overrides/dmx_overrides.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/progress/device_wait.h"
#include "pylon_core/progress/device_work.h"
#include "pylon_core/version/software_version.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Whether a run with this result may have left the device's flash erased or partly written: it
// stopped, or failed, after its first erase or write request.
bool leftPartWay(int result)
{
    return result == FirmwareReloadController::StoppedPartWay || result == FirmwareReloadController::EraseFailed
        || result == FirmwareReloadController::WriteFailed;
}

QString versionText(const Pylon::SoftwareVersion &version)
{
    return Pylon::SoftwareVersion::toString(version, true);
}

bool sameVersion(const Pylon::SoftwareVersion &a, const Pylon::SoftwareVersion &b)
{
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.tag == b.tag;
}

// Handles the operator's input queued meanwhile. Input that arrived while a device wait left it
// queued is looked at again only once the event dispatcher is woken.
void takeQueuedInput()
{
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace

// Puts the output switch back however a run ends.
class FirmwareReloadDialog::OutputSwitch
{
public:
    explicit OutputSwitch(Video::DmxOverrides *overrides)
        : m_overrides(overrides)
    {
        if (m_overrides)
            m_overrides->setT6PlusOutputEnabled(false);
    }
    ~OutputSwitch()
    {
        if (m_overrides)
            m_overrides->setT6PlusOutputEnabled(true);
    }
    OutputSwitch(const OutputSwitch &) = delete;
    OutputSwitch &operator=(const OutputSwitch &) = delete;

private:
    Video::DmxOverrides *m_overrides;
};

// While a run goes on, the operator's input reaches only the dialog and its question, so that
// nothing else of the program is entered from inside the run; while the run ends, nothing.
class FirmwareReloadDialog::InputGate : public QObject
{
public:
    explicit InputGate(QWidget *dialog)
        : m_dialog(dialog)
    {
        qApp->installEventFilter(this);
    }
    ~InputGate() override { qApp->removeEventFilter(this); }
    InputGate(const InputGate &) = delete;
    InputGate &operator=(const InputGate &) = delete;

    void closeToAll() { m_open = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return isOperatorInput(event) && !(m_open && inDialog(watched));
    }

private:
    bool inDialog(QObject *watched) const
    {
        if (auto *window = qobject_cast<QWindow *>(watched)) {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->windowHandle() == window)
                    return inDialog(widget);
            return false;
        }
        // The question is a window of its own, a child of the dialog.
        for (auto *widget = qobject_cast<QWidget *>(watched); widget; widget = widget->parentWidget())
            if (widget == m_dialog)
                return true;
        return false;
    }

    QWidget *m_dialog;
    bool m_open = true;
};

FirmwareReloadDialog::FirmwareReloadDialog(FirmwareLibrary &library, Video::DmxOverrides *overrides, QWidget *parent,
                                           int)
    : TranslatableWidget<Tessella::Dialog>(parent)
    , m_library(library)
    , m_overrides(overrides)
    , m_controller(new FirmwareReloadController(&library, this))
    , m_table(new QTableWidget(0, ColumnCount, this))
{
    m_steps.reloadNode = [this](NodeAddress address) { return m_controller->reloadNode(address); };
    m_steps.restartDevice = [this](NodeAddress address) { return m_controller->restartDevice(address); };
    m_steps.cancel = [this]() { m_controller->cancel(); };

    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);

    auto *buttons = new QDialogButtonBox(this);
    m_reload = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_close = buttons->addButton(QDialogButtonBox::Close);
    m_close->hide();
    connect(m_reload, &QPushButton::clicked, this, &FirmwareReloadDialog::run);
    connect(buttons, &QDialogButtonBox::rejected, this, &FirmwareReloadDialog::reject);

    m_summary = new QLabel(this);
    m_summary->setWordWrap(true);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);
    setInitialSize(QSize(600, 400), Tessella::Preferred);

    connect(m_controller, &FirmwareReloadController::maxReloadProgress, this, &FirmwareReloadDialog::setMaxProgress);
    connect(m_controller, &FirmwareReloadController::currentReloadProgress, this, &FirmwareReloadDialog::setProgress);
    connect(m_controller, &FirmwareReloadController::betweenBlocks, this, &FirmwareReloadDialog::takeOperatorInput);
}

FirmwareReloadDialog::FirmwareReloadDialog(FirmwareLibrary &library, Video::DmxOverrides *overrides,
                                           const std::set<uint64_t> &devices, QWidget *parent)
    : FirmwareReloadDialog(library, overrides, parent, 0)
{
    NodeController *nodes = NodeController::instance();
    for (const uint64_t address : devices) {
        const int id = nodes ? nodes->nodeObjectId(NodeAddress(address)) : -1;
        if (id >= 0)
            addRow(address, id);
    }
}

FirmwareReloadDialog::FirmwareReloadDialog(FirmwareLibrary &library, Video::DmxOverrides *overrides, QWidget *parent)
    : FirmwareReloadDialog(library, overrides, parent, 0)
{
    Archive::ArrayIterator<ShowObjects::Node> nodes(Archive::iterate(ShowObjects::NODE_ARRAY_ID));
    while (nodes.next()) {
        const ShowObjects::Node &node = *nodes.current();
        const Pylon::SoftwareVersion target = library.firmwareVersion(node.typeKey);
        const bool held = target.major != 0 || target.minor != 0 || target.patch != 0;
        if (held && !sameVersion(target, node.firmwareVersion()))
            addRow(node.address, int(node.objectId()));
    }
}

FirmwareReloadDialog::~FirmwareReloadDialog() = default;

void FirmwareReloadDialog::addRow(uint64_t address, int nodeObjectId)
{
    const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, nodeObjectId);
    if (!node)
        return;
    const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(node->typeKey);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QString cells[] = {type ? type->name : QString(), node->serialNumberText(), macText(NodeAddress(address)),
                             versionText(node->firmwareVersion()), versionText(m_library.firmwareVersion(node->typeKey)),
                             QString()};
    for (int column = 0; column < ColumnCount; ++column)
        m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
    m_records.append(Record{NodeAddress(address), 0, false});
}

QString FirmwareReloadDialog::resultText(int result)
{
    switch (result) {
    case FirmwareReloadController::Completed: return tr("Completed");
    case FirmwareReloadController::Cancelled: return tr("Cancelled");
    case FirmwareReloadController::StoppedPartWay: return tr("Stopped part-way: reload needed");
    case FirmwareReloadController::DeviceUnknown: return tr("Device not found");
    default: return tr("Failed");
    }
}

QString FirmwareReloadDialog::macText(NodeAddress address)
{
    const MacAddress mac = address.mac();
    const QString index = address.firstIndex() == address.lastIndex() ? QStringLiteral(", %1").arg(address.firstIndex())
                                                                       : QString();
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]) + index;
}

void FirmwareReloadDialog::run()
{
    m_reload->setEnabled(false);
    m_deviceWork = std::make_unique<Pylon::DeviceWork>([this] { stopAsCancelled(); });
    m_outputOff = std::make_unique<OutputSwitch>(m_overrides);
    runFrom(0);
}

void FirmwareReloadDialog::runFrom(int first)
{
    // Taken again after a question that held the run between two devices.
    if (!m_deviceWait)
        m_deviceWait = std::make_unique<Pylon::DeviceWait>();
    if (!m_gate) {
        m_gate = std::make_unique<InputGate>(this);
        m_inputGate = m_gate.get();
    }
    for (int row = first; row < m_records.size(); ++row) {
        m_currentRow = row;
        if (m_cancelled) {
            showResult(row, FirmwareReloadController::Cancelled);
            continue;
        }
        // The operator's question decides before another device is touched: its answer goes on.
        if (m_confirm && m_confirm->isVisible()) {
            m_waitingRow = row;
            // No device is worked on while the question is open: what a console, a timer or
            // the autosave started runs meanwhile, however long the question stays.
            m_gate.reset();
            m_inputGate = nullptr;
            m_deviceWait.reset();
            return;
        }
        m_table->setCellWidget(row, ProgressColumn, new QProgressBar(m_table));
        const QString device = macText(m_records[row].address);
        if (m_journal.begin)
            m_journal.begin(device, deviceName(row));
        const int result = m_steps.reloadNode(m_records[row].address);
        // Hidden at once: its deletion waits for the end of the run (the device waits delete
        // nothing), and the finished row would show a full bar over its result until then.
        if (QWidget *bar = m_table->cellWidget(row, ProgressColumn))
            bar->hide();
        m_table->removeCellWidget(row, ProgressColumn);
        // A device erased or partly written stays noted until a run completes it.
        if (m_journal.end && !leftPartWay(result))
            m_journal.end(device);
        showResult(row, result);
        takeOperatorInput();
    }
    finishRun();
}

void FirmwareReloadDialog::finishRun()
{
    // A click still on its way was meant for Cancel: it must not land on Close, which takes
    // Cancel's place now.
    m_gate->closeToAll();
    takeQueuedInput();
    m_gate.reset();
    m_inputGate = nullptr;
    m_currentRow = -1;
    m_waitingRow = -1;
    // Nothing is left to cancel: the question goes, the table stays for the operator to read.
    if (m_confirm && m_confirm->isVisible())
        m_confirm->done(QMessageBox::No);
    // Only finished devices restart; one left part-way keeps waiting for its reload.
    QStringList partWay;
    QStringList notRestarted;
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records[row].result == FirmwareReloadController::Completed && m_records[row].done) {
            const QString refused = m_steps.restartDevice ? m_steps.restartDevice(m_records[row].address) : QString();
            if (!refused.isEmpty())
                notRestarted << tr("%1 was not restarted and runs its old firmware until it is: %2")
                                    .arg(deviceName(row), refused);
        } else if (leftPartWay(m_records[row].result)) {
            partWay << deviceName(row);
        }
    }
    m_outputOff.reset();
    QStringList summary;
    if (!partWay.isEmpty())
        summary << tr("Stopped part-way, a firmware reload is needed: %1").arg(partWay.join(QStringLiteral(", ")));
    summary << notRestarted;
    if (!summary.isEmpty()) {
        m_summary->setText(summary.join(QLatin1Char('\n')));
        m_summary->show();
    }
    m_cancel->hide();
    m_close->show();
    m_deviceWait.reset();
    m_deviceWork.reset();
}

QString FirmwareReloadDialog::deviceName(int row) const
{
    const QString serial = m_table->item(row, SerialColumn)->text();
    const QString mac = m_table->item(row, MacColumn)->text();
    return serial.isEmpty() ? mac : QStringLiteral("%1 (%2)").arg(serial, mac);
}

void FirmwareReloadDialog::showResult(int row, int result)
{
    m_records[row].result = result;
    m_records[row].done = true;
    m_table->item(row, ProgressColumn)->setText(resultText(result));
}

void FirmwareReloadDialog::takeOperatorInput()
{
    if (m_inputGate)
        takeQueuedInput();
}

void FirmwareReloadDialog::reject()
{
    if (m_currentRow == -1) {
        if (m_confirm)
            m_confirm->close();
        QDialog::reject();
        return;
    }
    if (!m_confirm) {
        m_confirm = new QMessageBox(QMessageBox::Question, tr("Cancel Device Firmware Reload"),
                                    tr("All incomplete firmware reload operations will be cancelled."),
                                    QMessageBox::Yes | QMessageBox::No, this);
        m_confirm->setInformativeText(tr("Do you want to continue?"));
        m_confirm->setDefaultButton(QMessageBox::No);
        m_confirm->setWindowModality(Qt::WindowModal);
        connect(m_confirm, &QMessageBox::finished, this, &FirmwareReloadDialog::onConfirmationFinished);
    }
    m_confirm->open();
}

void FirmwareReloadDialog::onConfirmationFinished(int answer)
{
    if (answer == QMessageBox::Yes && !m_cancelled) {
        m_cancelled = true;
        if (m_currentRow == -1) {
            QDialog::reject();
            return;
        }
        m_steps.cancel();
        m_cancel->setEnabled(false);
    }
    // A run held for the answer goes on from the device it held, once the question is gone.
    if (m_waitingRow >= 0) {
        const int row = m_waitingRow;
        m_waitingRow = -1;
        QMetaObject::invokeMethod(this, [this, row] { runFrom(row); }, Qt::QueuedConnection);
    }
}

void FirmwareReloadDialog::stopAsCancelled()
{
    // An open question is answered as the operator's Yes would answer it.
    if (m_confirm && m_confirm->isVisible())
        m_confirm->done(QMessageBox::Yes);
    else
        onConfirmationFinished(QMessageBox::Yes);
}

void FirmwareReloadDialog::setMaxProgress(int maximum)
{
    if (m_currentRow < 0)
        return;
    if (auto *bar = qobject_cast<QProgressBar *>(m_table->cellWidget(m_currentRow, ProgressColumn)))
        bar->setMaximum(maximum);
}

void FirmwareReloadDialog::setProgress(int value)
{
    if (m_currentRow < 0)
        return;
    if (auto *bar = qobject_cast<QProgressBar *>(m_table->cellWidget(m_currentRow, ProgressColumn))) {
        bar->setValue(value);
        bar->setToolTip(bar->text());
    }
}

void FirmwareReloadDialog::retranslate()
{
    setWindowTitle(tr("Device Firmware Reload"));
    m_reload->setText(tr("Reload"));
    m_table->setHorizontalHeaderLabels({tr("Type"), tr("Serial Number"), tr("Mac Address"), tr("Current Version"),
                                        tr("Target Version"), tr("Progress")});
    for (int row = 0; row < m_records.size(); ++row)
        if (m_records[row].done)
            m_table->item(row, ProgressColumn)->setText(resultText(m_records[row].result));
}
