/*
 * Shows the reported state of the selected devices and sends number changes and resets back to
 * them. Selection changes, node changes and a timer all lead to update(), which reads each
 * selected node from the archive, writes the first into the fields and merges the rest, so fields
 * that differ go blank or show a summary. Edits go out through m_services, and the refusals that
 * come back are gathered into one warning. update() blocks the number box's signals, so showing a
 * value never renumbers a device, and m_renumbering holds off selection changes while a renumber
 * runs.
 */
#include "device_properties_widget.h"

#include "kel_app/appengine/fixture_feature_model.h"

#include "fixture_features/firmware/firmware_library.h"
#include "fixture_features/widgets/fixture_feature_delegate.h"
#include "kel_app/gui_common/widgets/blankable_spinbox.h"
#include "kel_selection_manager.h"
#include "network_comms/controller/association_controller.h"
#include "network_comms/controller/node_controller.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/version/software_version.h"
#include "sections/group_sub_section_box.h"
#include "sections/styled_line.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/devices/node.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace {

constexpr int kRefreshMs = 2000;
constexpr uint64_t kNodeCapacity = ShowObjects::MAX_N_NODES;

// Integer arithmetic, with the fraction cut toward zero: 25 gives 225 / 5 + 32 = 77, and 21 gives
// 189 / 5 = 37, so 69. update() also compares these texts to see whether devices share a
// temperature.
QString celsiusText(int8_t celsius)
{
    const int fahrenheit = int(celsius) * 9 / 5 + 32;
    return QStringLiteral("%1%2C (%3%2F)").arg(int(celsius)).arg(QChar(0x00B0)).arg(fahrenheit);
}

// The index is appended only when the address covers a single one; an address spanning several
// indices shows the bare MAC.
QString addressText(NodeAddress address)
{
    const MacAddress mac = address.mac();
    QString text = QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    if (address.firstIndex() == address.lastIndex())
        text += QStringLiteral(", %1").arg(address.firstIndex());
    return text;
}

// update() compares these texts to decide whether the selected devices share a type, so two keys
// with the same manufacturer and template names count as one type there.
QString typeTextOf(const FixtureTypeKey &key)
{
    const FixtureLibrary &library = FixtureLibrary::instance();
    return QStringLiteral("%1 %2").arg(library.manufacturerName(key.manufacturerId), library.templateName(key));
}

bool sameVersion(const Pylon::SoftwareVersion &a, const Pylon::SoftwareVersion &b)
{
    return a == b;
}

} // namespace

// ---- port labels

PortStatusLabel::PortStatusLabel(bool branchPort, QWidget *parent)
    : TranslatableWidget<ValueDisplayLabel>(parent), m_branchPort(branchPort)
{
}

// Starts afresh: an earlier value or mixed mark is dropped. update() calls this for the first
// device and mergePortState() for each one after it.
void PortStatusLabel::setPortState(uint8_t status, bool subFixture)
{
    m_mixed = false;
    m_value = PortState{status, subFixture};
    renew();
}

// The first state merged into an empty label is adopted, an equal one changes nothing, and a
// different one makes the label mixed. Mixed is sticky: merging 1, 2, 1 stays blank, because the
// third call finds m_mixed set. Only setPortState() or clearPortState() ends it.
void PortStatusLabel::mergePortState(uint8_t status, bool subFixture)
{
    const PortState state{status, subFixture};
    if (!m_mixed && !m_value)
        m_value = state;
    else if (!m_mixed && !(*m_value == state)) {
        m_mixed = true;
        // The mixed mark now stands for the state, so no single device's value is kept.
        m_value.reset();
    }
    renew();
}

void PortStatusLabel::clearPortState()
{
    m_mixed = false;
    m_value.reset();
    renew();
}

// Decodes the status bits: the low two are the link, 0 for none and 1 to 3 for rising speeds, and
// 0x4 is the direction. Status 0x6 is link 2 with the direction bit set, so an ordinary port reads
// "100Mbit In" and a branch port "100Mbit Out". Mixed or unset labels give an empty text.
QString PortStatusLabel::portStateText() const
{
    if (m_mixed || !m_value)
        return QString();
    const int link = m_value->status & 0x3;
    // The strings are looked up in the "ValueDisplayLabel" context, not this class's own, so the
    // translation files must list them there.
    if (link == 0)
        return QCoreApplication::translate("ValueDisplayLabel", "Disconnected");
    QString speed;
    // A sub-fixture's link is reported only as present; its speed bits are not shown.
    if (m_value->subFixture)
        speed = QCoreApplication::translate("ValueDisplayLabel", "Connected");
    else if (link == 1)
        speed = QCoreApplication::translate("ValueDisplayLabel", "10Mbit");
    else if (link == 2)
        speed = QCoreApplication::translate("ValueDisplayLabel", "100Mbit");
    else
        speed = QCoreApplication::translate("ValueDisplayLabel", "1000Mbit");
    // The direction bit is ignored on branch ports, which therefore read as outputs whenever they
    // are linked.
    const bool input = !m_branchPort && (m_value->status & 0x4);
    return speed + (input ? QCoreApplication::translate("ValueDisplayLabel", " In")
                          : QCoreApplication::translate("ValueDisplayLabel", " Out"));
}

// The text is rebuilt from the stored state each time, which is why retranslate() can change
// language without the device being read again.
void PortStatusLabel::renew()
{
    m_shown = portStateText();
    setText(m_shown);
}

void PortStatusLabel::retranslate()
{
    renew();
}

// ---- the panel

DevicePropertiesWidget::DevicePropertiesWidget(FirmwareLibrary *library, Video::DmxOverrides *overrides,
                                               QWidget *parent)
    : TranslatableWidget<GroupSectionBox>(parent), m_firmwareLibrary(library), m_dmxOverrides(overrides)
{
    // The default services look up their controller on each call instead of keeping a pointer, so
    // they work whether the controller appears later or goes away. With no controller the reply is
    // empty, which the callers treat as no refusal.
    m_services.renumberNode = [](NodeAddress address, uint16_t number) {
        NodeController *controller = NodeController::instance();
        if (!controller)
            return QString();
        // Must be constructed before the request and still be alive when refusals() is read after
        // it.
        const NodeController::OperatorWord named(controller, address); // the device the operator chose
        controller->renumberNode(address, number);
        return named.refusals();
    };
    m_services.resetNode = [](NodeAddress address) {
        NodeController *controller = NodeController::instance();
        if (!controller)
            return QString();
        const NodeController::OperatorWord named(controller, address);
        controller->resetNode(address);
        return named.refusals();
    };
    m_services.fixtureForNode = [](uint32_t nodeId) {
        AssociationController *association = AssociationController::instance();
        // -1 means no fixture; update() then leaves the temperature level at 0.
        return association ? association->fixtureForNode(int32_t(nodeId)) : -1;
    };

    setFocusPolicy(Qt::ClickFocus);
    setHeaderAutoFillBackground(false);
    setSeparatorsVisible(true);
    setContentMargins(QMargins());

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the height of the scroll area, and with the vertical bar off the
    // sections scroll only sideways when the panel is too narrow.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *row = new QHBoxLayout(content);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    setWidget(scroll);

    // Info.
    m_infoBox = new GroupSubSectionBox(content);
    m_infoBox->setMinimumWidthHint(320);
    m_infoBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *info = new QWidget(m_infoBox);
    auto *infoLayout = new QVBoxLayout(info);
    auto *grid = new QGridLayout;
    m_type = new QLabel(info);
    m_type->setTextFormat(Qt::PlainText); // a name from a device-type file
    m_number = new BlankableSpinBox(info);
    m_number->setRange(0, 65535);
    // With tracking off, valueChanged comes when an edit is finished and not on each key. Typing
    // 120 would otherwise renumber the devices to 1, then 12, then 120.
    m_number->setKeyboardTracking(false);
    m_serial = new QLabel(info);
    m_firmware = new NotifyLabel(info);
    m_temperature = new NotifyLabel(info);
    m_mac = new QLabel(info);
    // Row i pairs this widget with caption i, so the order must match the captions array in
    // retranslate().
    QWidget *values[6] = {m_type, m_number, m_serial, m_firmware, m_temperature, m_mac};
    for (int i = 0; i < 6; ++i) {
        m_captions[size_t(i)] = new QLabel(info);
        grid->addWidget(m_captions[size_t(i)], i, 0, Qt::AlignLeft);
        grid->addWidget(values[i], i, 1, Qt::AlignRight);
    }
    infoLayout->addLayout(grid);
    infoLayout->addStretch();
    auto *buttons = new QHBoxLayout;
    m_reloadFirmwareButton = new QPushButton(info);
    m_resetButton = new QPushButton(info);
    for (QPushButton *button : {m_reloadFirmwareButton, m_resetButton})
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buttons->addStretch(1);
    buttons->addWidget(m_reloadFirmwareButton, 1);
    buttons->addWidget(m_resetButton, 1);
    buttons->addStretch(1);
    infoLayout->addLayout(buttons);
    m_infoBox->setWidget(info);

    // Device settings: the feature table.
    m_deviceSettingsBox = new GroupSubSectionBox(content);
    m_deviceSettingsBox->setMinimumWidthHint(370);
    m_deviceSettingsBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *settings = new QWidget(m_deviceSettingsBox);
    auto *settingsLayout = new QVBoxLayout(settings);
    settingsLayout->setContentsMargins(0, 0, 4, 0);
    m_featureTable = new QTableView(settings);
    m_featureTable->setFrameShape(QFrame::NoFrame);
    m_featureTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_featureTable->verticalHeader()->hide();
    m_featureTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_featureTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_featureModel = new FixtureFeatureModel(this);
    m_featureDelegate = new FixtureFeatureDelegate(m_featureTable);
    m_featureTable->setModel(m_featureModel);
    // Column 1 holds the editable values; openPersistentEditors() relies on the same column.
    m_featureTable->setItemDelegateForColumn(1, m_featureDelegate);
    settingsLayout->addWidget(m_featureTable);
    m_deviceSettingsBox->setWidget(settings);

    // Ports.
    auto *column = new QWidget(content);
    column->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_portStatusBox = new GroupSubSectionBox(column);
    m_portStatusBox->setMinimumWidthHint(300);
    auto *ports = new QWidget(m_portStatusBox);
    auto *portGrid = new QGridLayout(ports);
    for (int i = 0; i < 2; ++i) {
        // The false marks these as ordinary ports, which can read "In"; the branch rows below pass
        // true.
        m_portRows[size_t(i)] = {new QLabel(ports), new PortStatusLabel(false, ports)};
        portGrid->addWidget(m_portRows[size_t(i)].caption, i, 0);
        portGrid->addWidget(m_portRows[size_t(i)].value, i, 1, Qt::AlignRight);
    }
    m_connectedOutputsCaption = new QLabel(ports);
    m_connectedOutputs = new QLabel(ports);
    portGrid->addWidget(m_connectedOutputsCaption, 2, 0);
    portGrid->addWidget(m_connectedOutputs, 2, 1, Qt::AlignRight);
    portGrid->setColumnStretch(1, 1);
    portGrid->setRowStretch(3, 1);
    m_portStatusBox->setWidget(ports);
    columnLayout->addWidget(m_portStatusBox);
    columnLayout->addWidget(new StyledLine(Qt::Horizontal, column));

    m_branchPortStatusBox = new GroupSubSectionBox(column);
    auto *branchScroll = new QScrollArea(m_branchPortStatusBox);
    branchScroll->setFrameShape(QFrame::NoFrame);
    branchScroll->setWidgetResizable(true);
    auto *branches = new QWidget(branchScroll);
    auto *branchGrid = new QGridLayout(branches);
    branchGrid->setContentsMargins(0, 0, 4, 0);
    for (int i = 0; i < 6; ++i) {
        m_branchPortRows[size_t(i)] = {new QLabel(branches), new PortStatusLabel(true, branches)};
        branchGrid->addWidget(m_branchPortRows[size_t(i)].caption, i, 0);
        branchGrid->addWidget(m_branchPortRows[size_t(i)].value, i, 1, Qt::AlignRight);
        // Branch rows stay hidden until update() finds a first device and shows as many as it has
        // topology flags.
        m_branchPortRows[size_t(i)].caption->hide();
        m_branchPortRows[size_t(i)].value->hide();
    }
    branchGrid->setColumnStretch(1, 1);
    branchGrid->setRowStretch(6, 1);
    branchScroll->setWidget(branches);
    m_branchPortStatusBox->setWidget(branchScroll);
    columnLayout->addWidget(m_branchPortStatusBox, 1);

    row->addWidget(m_infoBox, 1);
    row->addWidget(new StyledLine(Qt::Vertical, content));
    row->addWidget(m_deviceSettingsBox, 0);
    row->addWidget(new StyledLine(Qt::Vertical, content));
    row->addWidget(column, 1);
    row->addWidget(new StyledLine(Qt::Vertical, content));
    row->addStretch();

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &DevicePropertiesWidget::onRefreshTimer);
    // Connected after setRange(), so setting up the box cannot reach onNumberChanged().
    connect(m_number, QOverload<int>::of(&QSpinBox::valueChanged), this, &DevicePropertiesWidget::onNumberChanged);
    connect(m_resetButton, &QPushButton::clicked, this, &DevicePropertiesWidget::onResetClicked);
    // On once a selected device's type has library firmware; the Setup page opens the dialog.
    m_reloadFirmwareButton->setEnabled(false);
    // A view closes its editors when its model resets, so they are opened again here. The view was
    // given the model earlier and so connected first; its own reset has run by the time this slot
    // opens the new editors. An empty model gives last = -1 and the loop does nothing.
    connect(m_featureModel, &QAbstractItemModel::modelReset, this,
            [this] { openPersistentEditors(0, m_featureModel->rowCount() - 1); });
    connect(m_featureModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                // Only top-level rows are shown in the table, so insertions under a parent are
                // ignored.
                if (!parent.isValid())
                    openPersistentEditors(first, last);
            });
    // Covers rows the model may already hold, for which neither signal above will come.
    openPersistentEditors(0, m_featureModel->rowCount() - 1);

    // Puts the fields into a defined state at once; with nothing selected this leaves the panel
    // blank and disabled.
    update(selectedDevices(), false);
}

// Sets only the fixed wording. Values, including the summary texts for mixed firmware, are written
// again from the nodes by the next update().
void DevicePropertiesWidget::retranslate()
{
    setTitle(tr("Device Properties"));
    m_infoBox->setTitle(tr("Info"));
    m_deviceSettingsBox->setTitle(tr("Device Settings"));
    m_portStatusBox->setTitle(tr("Port Status"));
    m_branchPortStatusBox->setTitle(tr("Branch Port Status"));
    const QString captions[6] = {tr("Type:"),        tr("Number:"),       tr("Serial Number:"),
                                 tr("Firmware Version:"), tr("Temperature:"), tr("MAC Address:")};
    for (int i = 0; i < 6; ++i)
        m_captions[size_t(i)]->setText(captions[i]);
    m_connectedOutputsCaption->setText(tr("Connected T6 Output:"));
    m_reloadFirmwareButton->setText(tr("Reload Firmware"));
    m_resetButton->setText(tr("Reset"));
    for (int i = 0; i < 2; ++i)
        m_portRows[size_t(i)].caption->setText(tr("Port %1:").arg(i + 1));
    // 'A' + i letters the branch ports A to F, setting them apart from the numbered ports 1 and 2.
    for (int i = 0; i < 6; ++i)
        m_branchPortRows[size_t(i)].caption->setText(tr("Port %1:").arg(QChar('A' + i)));
}

// Returned by value, so a loop over the result keeps its set of devices even if the selection
// changes meanwhile. Without a selection manager the result is a vector of full node capacity.
Pylon::bitvector DevicePropertiesWidget::selectedDevices() const
{
    const KELSelectionManager *selection = KELSelectionManager::instance();
    return selection ? selection->ids(ShowObjects::NODE_ARRAY_ID) : Pylon::bitvector(kNodeCapacity);
}

void DevicePropertiesWidget::onSelectionChanged()
{
    // A renumber may cause selection signals while onNumberChanged() is still looping; acting on
    // them would rewrite the number box and rebuild the feature table halfway through.
    if (m_renumbering)
        return;
    const Pylon::bitvector devices = selectedDevices();
    update(devices, false);
    // The feature rows depend on which devices are selected, so the model is rebuilt here, while
    // the timer only refreshes its values.
    m_featureModel->rebuild(devices);
}

// One selected device among the changes is enough, since update() reads the whole selection again;
// changes to other devices cost nothing more than this scan.
void DevicePropertiesWidget::onNodesChanged(const Archive::ArrayChangeSignal &change)
{
    if (!change.changes)
        return;
    const Pylon::bitvector devices = selectedDevices();
    for (const auto &entry : *change.changes) {
        // The bound is checked first, so an id beyond the vector's size never reaches test().
        if (entry.first < devices.size() && devices.test(entry.first)) {
            update(devices, false);
            return;
        }
    }
}

void DevicePropertiesWidget::updateValues(const Pylon::bitvector &devices)
{
    update(devices, false);
}

void DevicePropertiesWidget::onRefreshTimer()
{
    // The periodic flag leaves the number box alone, so a number being typed is not overwritten
    // every two seconds.
    update(selectedDevices(), true);
    m_featureModel->refreshValues();
}

void DevicePropertiesWidget::showEvent(QShowEvent *event)
{
    // The timer runs only while the panel is visible; hideEvent() stops it.
    m_refreshTimer->start();
    TranslatableWidget<GroupSectionBox>::showEvent(event);
}

void DevicePropertiesWidget::hideEvent(QHideEvent *event)
{
    m_refreshTimer->stop();
    TranslatableWidget<GroupSectionBox>::hideEvent(event);
}

// Rebuilds all fields in one pass. The first node that can be read sets them outright, and each
// later one can only blank or summarise them. The fields themselves hold the merge state, as later
// nodes are compared with the text already shown. With periodic set, the number is not touched
// while there is a device to show.
void DevicePropertiesWidget::update(const Pylon::bitvector &devices, bool periodic)
{
    // Without this, setValue() below would reach onNumberChanged() and send the first device's
    // number to the whole selection.
    const QSignalBlocker blocker(m_number);
    // A set, so the outputs come out sorted and without repeats: ordinals 2, 0, 2 are shown as "1,
    // 3".
    std::set<int> outputs;
    int temperatureLevel = 0;
    int firmwareLevel = 0;
    bool first = true;
    for (const uint64_t id : devices) {
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, int64_t(id));
        if (!node)
            continue;
        const Pylon::SoftwareVersion lib =
            m_firmwareLibrary ? m_firmwareLibrary->firmwareVersion(node->typeKey) : Pylon::SoftwareVersion();
        const Pylon::SoftwareVersion ver = node->firmwareVersion();
        // A library version of 0.0.0 counts as no library firmware for the type. Such a device
        // cannot be called mismatched and cannot enable the reload button.
        const bool libKnown = lib.major || lib.minor || lib.patch;
        const int8_t celsius = int8_t(node->temperature);

        int level = 0;
        // The level depends on the fixture's group, so it is asked for only when the node has a
        // fixture that can be read; otherwise it stays 0.
        const int32_t fixtureId = m_services.fixtureForNode ? m_services.fixtureForNode(uint32_t(id)) : -1;
        if (fixtureId >= 0 && m_services.temperatureLevel) {
            if (const auto fixture = Archive::getObject<ShowObjects::Fixture>(ShowObjects::FIXTURE_ARRAY_ID, fixtureId))
                level = m_services.temperatureLevel(fixture->groupId, node->typeKey, celsius);
        }
        // The highest level among the devices wins, so one hot device colours the field even when
        // the temperatures differ and the text is blank.
        temperatureLevel = std::max(temperatureLevel, level);
        // One mismatch marks the field for the whole selection, whatever text the merge ends up
        // with.
        if (libKnown && !sameVersion(ver, lib))
            firmwareLevel = 3;
        const FixtureTemplate *type = FixtureLibrary::instance().findTemplate(node->typeKey);
        const bool subFixture = type && type->category == FixtureTemplate::Category_SUB_FIXTURE;
        outputs.insert(node->adapterOrdinal + 1);
        const uint32_t number = node->featureUInt16(true);
        const QString typeText = typeTextOf(node->typeKey);
        const QString versionText = Pylon::SoftwareVersion::toString(ver, false);
        const NodeAddress address(node->address);

        // The flag follows nodes actually read, not ids, so an id without a node does not use up
        // the first turn.
        if (first) {
            first = false;
            setEnabled(true);
            m_type->setText(typeText);
            if (!periodic)
                m_number->setValue(number == 0xFFFFFFFF ? -1 : int(number));
            m_reloadFirmwareButton->setEnabled(libKnown);
            m_firmware->setText(versionText);
            m_temperature->setText(celsiusText(celsius));
            m_mac->setText(addressText(address));
            m_serial->setText(node->serialNumberText());
            // One byte holds both ports, port 1 in the high half. 0x62 gives port 1 status 6,
            // "100Mbit In", and port 2 status 2, "100Mbit Out", for an ordinary device.
            m_portRows[0].value->setPortState(uint8_t(node->portByte >> 4), subFixture);
            m_portRows[1].value->setPortState(uint8_t(node->portByte & 0xF), subFixture);
            for (int i = 0; i < 6; ++i) {
                const bool shown = i < node->topologyFlags.size();
                m_branchPortRows[size_t(i)].caption->setVisible(shown);
                m_branchPortRows[size_t(i)].value->setVisible(shown);
                if (shown)
                    m_branchPortRows[size_t(i)].value->setPortState(node->topologyFlags[i], false);
            }
            continue;
        }
        // Once cleared it stays clear, because the type text holds at least a space and so never
        // equals an empty field.
        if (typeText != m_type->text())
            m_type->clear();
        // One differing number blanks the box, and the remaining devices then skip the comparison.
        if (!periodic && !m_number->isBlank() && m_number->value() != int(uint16_t(number)))
            m_number->setBlank(true);
        // The shown text doubles as the merge result. With library 2.0.0 and devices at 2.0.0,
        // 1.9.0 and 2.0.0, the field goes from the version to "Old Firmware Detected", and the
        // third device, which matches the library, leaves that in place.
        if (versionText != m_firmware->text()) {
            if (!(lib.major || lib.minor || lib.patch)) {
                m_firmware->setText(tr("Invalid Firmware Detected"));
                // Later devices can switch the button off but not on again; only the first one
                // enables it.
                m_reloadFirmwareButton->setEnabled(false);
            } else if (sameVersion(ver, lib)) {
                // The two stronger findings must not be replaced by the milder "Multiple Firmware
                // Versions".
                if (m_firmware->text() != tr("Old Firmware Detected")
                    && m_firmware->text() != tr("Invalid Firmware Detected"))
                    m_firmware->setText(tr("Multiple Firmware Versions"));
            } else {
                m_firmware->setText(tr("Old Firmware Detected"));
            }
        }
        if (celsiusText(celsius) != m_temperature->text())
            m_temperature->setText(QString());
        // Both belong to a single device, so a second one empties them without a comparison.
        m_mac->clear();
        m_serial->clear();
        // Must split the byte as the first device's branch does, or equal ports would look
        // different.
        m_portRows[0].value->mergePortState(uint8_t(node->portByte >> 4), subFixture);
        m_portRows[1].value->mergePortState(uint8_t(node->portByte & 0xF), subFixture);
        for (int i = 0; i < 6; ++i)
            m_branchPortRows[size_t(i)].value->mergePortState(i < node->topologyFlags.size() ? node->topologyFlags[i] : 0,
                                                              false);
    }
    // The levels are cast straight to NotifyLabel::Kind, so a temperatureLevel service must return
    // numbers that are valid kinds.
    m_temperature->setKind(NotifyLabel::Kind(temperatureLevel));
    m_firmware->setKind(NotifyLabel::Kind(firmwareLevel));
    QStringList outputTexts;
    for (const int output : outputs)
        outputTexts << QString::number(output);
    m_connectedOutputs->setText(outputTexts.join(QStringLiteral(", ")));
    // Still set when nothing was selected or no selected node could be read: every field is
    // emptied and the panel disabled, until a pass finds a device and enables it again.
    if (first) {
        m_type->clear();
        m_firmware->setText(QString());
        m_temperature->setText(QString());
        m_mac->clear();
        m_serial->clear();
        m_number->setBlank(true);
        for (PortRow &port : m_portRows)
            port.value->clearPortState();
        for (PortRow &port : m_branchPortRows)
            port.value->clearPortState();
        setEnabled(false);
    }
}

// Gives the same number to every selected device. The box's range of 0 to 65535 is what makes the
// cast to uint16_t lossless.
void DevicePropertiesWidget::onNumberChanged(int number)
{
    // Set before the first request and cleared after the last, so onSelectionChanged() ignores
    // whatever the requests set off in between.
    m_renumbering = true;
    const bool hadFocus = m_number->hasFocus();
    const Pylon::bitvector devices = selectedDevices();
    QStringList refused;
    for (const uint64_t id : devices) {
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, int64_t(id));
        if (!node || !m_services.renumberNode)
            continue;
        const QString said = m_services.renumberNode(NodeAddress(node->address), uint16_t(number));
        if (!said.isEmpty())
            refused << said;
    }
    // Gives the box its focus back if the requests took it away, so the operator can go on typing.
    if (hadFocus)
        m_number->setFocus(Qt::OtherFocusReason);
    m_renumbering = false;
    if (refused.isEmpty())
        return;
    // The operator's own number, refused: the box shows what the device holds again, and the
    // refusal is said here, as Reset's is.
    update(devices, false);
    Pylon::Prompt::warning(this, tr("Number"), tr("Not renumbered: %1").arg(refused.join(QLatin1Char(' '))));
}

// Each device is asked in turn and the refusals are joined, so a large selection brings one
// warning and not one per device.
void DevicePropertiesWidget::onResetClicked()
{
    QStringList refused;
    for (const uint64_t id : selectedDevices()) {
        const auto node = Archive::getObject<ShowObjects::Node>(ShowObjects::NODE_ARRAY_ID, int64_t(id));
        if (!node || !m_services.resetNode)
            continue;
        const QString said = m_services.resetNode(NodeAddress(node->address));
        if (!said.isEmpty())
            refused << said;
    }
    // The operator's own Reset, refused: said here, each time.
    if (!refused.isEmpty())
        Pylon::Prompt::warning(this, tr("Reset"), tr("Not reset: %1").arg(refused.join(QLatin1Char(' '))));
}

// Keeps the editable cells of column 1 permanently open as widgets, so values can be changed
// without first starting an edit. Both ends are inclusive, and last below first does nothing.
void DevicePropertiesWidget::openPersistentEditors(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_featureModel->index(row, 1);
        // Read-only rows stay painted cells.
        if (!(m_featureModel->flags(index) & Qt::ItemIsEditable))
            continue;
        m_featureTable->openPersistentEditor(index);
        QWidget *editor = m_featureTable->indexWidget(index);
        // An editor may be a wrapper that passes focus to an inner field; the selection to clear
        // is in that field.
        if (editor && editor->focusProxy())
            editor = editor->focusProxy();
        // A new editor can come up with its text selected, which would leave a column of
        // highlighted cells. A spin box's line edit is not publicly accessible, so it is looked up
        // as a child.
        if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->deselect();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
            spin->findChild<QLineEdit *>() ? spin->findChild<QLineEdit *>()->deselect() : void();
    }
    // Done last, so that the open editors count toward the column width.
    m_featureTable->resizeColumnToContents(1);
}
