/*
 * Shows the controller's hardware settings on three tabs and writes them back when the operator
 * confirms. The constructor builds the tabs, connects the signals and only then calls load(),
 * which fills the form from the settings cache, the preferences and the system hooks. While the
 * form is open, small handlers keep dependent fields in step: the subnet mask, the final address
 * and the running clock. accept() copies the cached settings, lets writeForm() overwrite the copy,
 * stores it, checks what the cache then holds, and calls the hooks for values that changed. Each
 * hook is tested before it is called.
 */
#include "controller_settings_dialog.h"
#include "input/clamping_spin_box.h"

#include "controller_settings_file.h"
#include "input/typed_number.h"
#include "tabbed_dialog_layout.h"

#include "edmx/edmx_common/network_helpers.h"
#include "edmx/edmx_common/platform/network_adapters.h"
#include "fonts/fonts.h"
#include "input/ip_address_edit.h"
#include "kel_app/appengine/live_control/live_controller.h"
#include "kel_app/main/services/controller_model.h"
#include "kel_app/main/services/preferences_manager.h"
#include "prompt/prompt.h"
#include "pylon_core/archive/startup/program_constants.h"
#include "pylon_core/log/debug_print.h"
#include "pylon_core/version/software_version.h"
#include "widgets/password_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>
#include <cstdlib>

namespace {

QString dotted(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// The number is stored as item data and the text is what the operator sees. Reading and selecting
// go by the number, so neither the order nor the translation of the items matters.
void addOptions(QComboBox *box, std::initializer_list<std::pair<int, QString>> items)
{
    for (const auto &item : items)
        box->addItem(item.second, item.first);
}

// One of the program's option lists, each item with its position as data.
void addOptions(QComboBox *box, const Pylon::OptionList &items)
{
    // Here the text comes first in the pair and the number second, the reverse of the overload
    // above. The label is looked up at run time in the "ControllerSettings" context and shows
    // untranslated when that has no entry. The temporary UTF-8 bytes live until the whole
    // statement ends, so the pointer stays valid during the lookup.
    for (const auto &item : items)
        box->addItem(QCoreApplication::translate("ControllerSettings", item.first.toUtf8().constData()), item.second);
}

// A value that no item carries makes findData() return -1, which leaves the box with nothing
// selected. currentData() then reports its fallback instead of the value that was asked for.
void selectData(QComboBox *box, int value)
{
    box->setCurrentIndex(box->findData(value));
}

// The stored index of the current item; `none` when no item is chosen.
uint8_t currentData(const QComboBox *box, uint8_t none)
{
    // The cast keeps only the low eight bits, so item data has to stay within 0 to 255; 256 would
    // come back as 0.
    return box->currentIndex() < 0 ? none : uint8_t(box->currentData().toInt());
}

void smallHint(QLabel *hint)
{
    hint->setFont(Tessella::font(6));
    hint->setWordWrap(true);
}

} // namespace

// Fills in the hooks that only read from the machine. Those that act on it, such as setDateTime,
// formatInternalStorage, restartControllerTimers and applyRemoteSyslog, are not assigned here, nor
// is showPath. The dialog skips the step belonging to a hook that is not set.
ControllerSystem ControllerSystem::machine(PreferencesManager *preferences)
{
    ControllerSystem system;
    system.preferences = preferences;
    system.now = [] { return QDateTime::currentDateTime(); };
    // The adapter is looked up on each call, not once when the hook is made, so a later change of
    // the output adapter is picked up.
    system.webServerAddress = [] { return NetworkAdapters::ipv4Address(outputAdapterIndex()); };
    // The leading colons reach the free function; without them the name would find the member of
    // the same name that is being assigned.
    system.defaultEdmxAddress = [] { return ::defaultEdmxAddress(); };
    system.maxControlUniverses = Platform::maxControlUniverses();
    return system;
}

uint32_t ControllerSettingsDialog::followedSubnetMask(uint32_t previousAddress, uint32_t newAddress, uint32_t mask)
{
    const int before = ipv4AddressClass(previousAddress);
    const int after = ipv4AddressClass(newAddress);
    // Only the unicast classes A to C have a default mask.
    if (before > 2 || after > 2 || before == after)
        return mask;
    if (mask != 0 && mask != defaultSubnetMask(before))
        return mask; // the operator's own mask stays
    // Reached with an empty mask or with the old class's default, neither of which shows a choice
    // by the operator.
    return defaultSubnetMask(after);
}

// The order matters here: the tabs create the widgets that the connections need, and load() runs
// after both. The clock timer starts last, so the first tick comes one second after the fields
// received the current time.
ControllerSettingsDialog::ControllerSettingsDialog(ControllerSystem system, ControllerSettingsCache *cache,
                                                   QWidget *parent)
    : Tessella::Dialog(parent)
    , m_system(std::move(system))
    , m_cache(cache)
    , m_clock(new QTimer(this))
    , m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("ControllerSettingsDialog"));
    setWindowTitle(tr("Hardware Settings"));
    m_tabs->addTab(buildNetworkTab(), tr("Network"));
    m_tabs->addTab(buildDevicesTab(), tr("Devices"));
    m_tabs->addTab(buildSystemTab(), tr("System"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The slot is virtual, so naming QDialog::accept still runs this class's accept(), which saves
    // the form before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layOutTabsAboveButtons(this, m_tabs, buttons);

    connectAddressGroup(m_management);
    connectAddressGroup(m_edmx);
    connectAddressGroup(m_ndi);
    connect(m_edmx.address, &QLineEdit::editingFinished, this, &ControllerSettingsDialog::updateFinalAddress);
    // Changing the version can show or hide the final address, so its text is brought up to date
    // in the same step.
    connect(m_protocol, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        updateProtocolRows();
        updateFinalAddress();
    });
    connect(m_resetToDefault, &QPushButton::pressed, this, &ControllerSettingsDialog::resetEdmxToDefault);
    connect(m_time, &QTimeEdit::timeChanged, this, &ControllerSettingsDialog::clockEdited);
    connect(m_date, &QDateEdit::dateChanged, this, &ControllerSettingsDialog::clockEdited);
    connect(m_clock, &QTimer::timeout, this, &ControllerSettingsDialog::tickClock);

    load();
    m_clock->start(1000);
}

ControllerSettingsDialog::~ControllerSettingsDialog() = default;

// Creates the rows shared by the three network groups: DHCP in row 0, then address, mask and
// gateway in rows 1 to 3. Labels and fields of the last three are collected in followers, so they
// can be enabled and disabled together. The caller gives the fields their object names and may add
// rows from 4 on.
QGroupBox *ControllerSettingsDialog::buildAddressGroup(AddressGroup &group, const QString &name,
                                                       const QString &title, const QString &addressLabel,
                                                       QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto *grid = new QGridLayout(box);
    group.dhcp = new QCheckBox(tr("Use DHCP"), box);
    group.address = new IPAddressEdit(box);
    group.mask = new IPAddressEdit(box);
    group.gateway = new IPAddressEdit(box);
    grid->addWidget(group.dhcp, 0, 0, 1, 2);
    const std::pair<QString, IPAddressEdit *> rows[] = {
        {addressLabel, group.address}, {tr("Subnet Mask:"), group.mask}, {tr("Default Gateway:"), group.gateway}};
    int row = 1;
    for (const auto &entry : rows) {
        auto *label = new QLabel(entry.first, box);
        grid->addWidget(label, row, 0);
        grid->addWidget(entry.second, row, 1);
        group.followers << label << entry.second;
        ++row;
    }
    grid->setColumnStretch(1, 1);
    return box;
}

// The lambdas hold the group by reference, so it has to be a member of the dialog and not a
// temporary. The dialog is also the context object, so the connections end with it.
void ControllerSettingsDialog::connectAddressGroup(AddressGroup &group)
{
    connect(group.dhcp, &QCheckBox::toggled, this, [&group](bool dhcp) {
        for (QWidget *follower : group.followers)
            follower->setEnabled(!dhcp);
    });
    // The committed address is the one the mask was last matched to. It moves on even when the
    // mask stays, so the next edit is compared with the address just before it. If the signal
    // comes again without a change, both addresses have the same class and the mask is left alone.
    connect(group.address, &QLineEdit::editingFinished, this, [&group] {
        const uint32_t address = group.address->address();
        group.mask->setAddress(followedSubnetMask(group.committed, address, group.mask->address()));
        group.committed = address;
    });
}

QWidget *ControllerSettingsDialog::buildNetworkTab()
{
    auto *tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("networkSettingsTab"));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);

    layout->addWidget(buildAddressGroup(m_management, QStringLiteral("networkGroupBox"),
                                        tr("Management Network Settings"), tr("IP Address:"), tab));
    m_management.dhcp->setObjectName(QStringLiteral("dhcpCheckBox"));
    m_management.address->setObjectName(QStringLiteral("ipAddressEdit"));
    m_management.mask->setObjectName(QStringLiteral("subnetMaskEdit"));
    m_management.gateway->setObjectName(QStringLiteral("defaultGatewayEdit"));

    // The doubled ampersand shows as a single one; one alone would mark the next letter as a
    // shortcut.
    QGroupBox *edmx = buildAddressGroup(m_edmx, QStringLiteral("edmxGroupBox"), tr("DMX && Motion Network Settings"),
                                        tr("Main IP Address:"), tab);
    m_edmx.dhcp->setObjectName(QStringLiteral("edmxDhcpCheckBox"));
    m_edmx.address->setObjectName(QStringLiteral("edmxMainIpAddressEdit"));
    m_edmx.mask->setObjectName(QStringLiteral("edmxSubnetMaskEdit"));
    m_edmx.gateway->setObjectName(QStringLiteral("edmxDefaultGatewayEdit"));
    // The cast relies on buildAddressGroup() having installed a grid layout. The rows added here
    // are not among the followers, so the version and the default button stay usable while DHCP is
    // on.
    auto *edmxGrid = static_cast<QGridLayout *>(edmx->layout());
    m_protocol = new QComboBox(edmx);
    m_protocol->setObjectName(QStringLiteral("edmxProtocolEdit"));
    addOptions(m_protocol, {{3, artNetVersionName(3)}, {4, artNetVersionName(4)}});
    edmxGrid->addWidget(new QLabel(tr("Art-Net Version:"), edmx), 4, 0);
    edmxGrid->addWidget(m_protocol, 4, 1);
    m_finalLabel = new QLabel(tr("Final IP Address:"), edmx);
    m_finalValue = new QLabel(QStringLiteral("--"), edmx);
    m_finalValue->setObjectName(QStringLiteral("finalIpAddressValue"));
    m_finalValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edmxGrid->addWidget(m_finalLabel, 5, 0);
    edmxGrid->addWidget(m_finalValue, 5, 1);
    m_resetToDefault = new QPushButton(tr("Default"), edmx);
    m_resetToDefault->setObjectName(QStringLiteral("resetToDefaultButton"));
    edmxGrid->addWidget(m_resetToDefault, 6, 1, Qt::AlignRight);
    layout->addWidget(edmx);

    layout->addWidget(buildAddressGroup(m_ndi, QStringLiteral("ndiNetworkGroupBox"), tr("NDI Network Settings"),
                                        tr("IP Address:"), tab));
    m_ndi.dhcp->setObjectName(QStringLiteral("ndiDhcpCheckBox"));
    m_ndi.address->setObjectName(QStringLiteral("ndiIpAddressEdit"));
    m_ndi.mask->setObjectName(QStringLiteral("ndiSubnetMaskEdit"));
    m_ndi.gateway->setObjectName(QStringLiteral("ndiDefaultGatewayEdit"));

    auto *web = new QGroupBox(tr("Web Server"), tab);
    web->setObjectName(QStringLiteral("webServerGroupBox"));
    auto *webGrid = new QGridLayout(web);
    m_webAddress = new QLabel(web);
    m_webAddress->setObjectName(QStringLiteral("webServerAddressValue"));
    m_webPort = new ClampingSpinBox(web);
    m_webPort->setObjectName(QStringLiteral("webPortSpinBox"));
    // Port 0 is left out, and the upper end is the largest value that fits the 16-bit field
    // writeForm() stores it in.
    m_webPort->setRange(1, 65535);
    m_webPassword = new PasswordEdit(web);
    m_webPassword->setObjectName(QStringLiteral("webPasswordEdit"));
    webGrid->addWidget(new QLabel(tr("IP Address:"), web), 0, 0);
    webGrid->addWidget(m_webAddress, 0, 1);
    webGrid->addWidget(new QLabel(tr("Port Number:"), web), 1, 0);
    webGrid->addWidget(m_webPort, 1, 1);
    webGrid->addWidget(new QLabel(tr("User Name:"), web), 2, 0);
    webGrid->addWidget(new QLabel(QStringLiteral("admin"), web), 2, 1);
    webGrid->addWidget(new QLabel(tr("Password:"), web), 3, 0);
    webGrid->addWidget(m_webPassword, 3, 1);
    webGrid->setColumnStretch(1, 1);
    layout->addWidget(web);
    layout->addStretch();
    return tab;
}

QWidget *ControllerSettingsDialog::buildDevicesTab()
{
    auto *tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("deviceSettingsTab"));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *monitor = new QGroupBox(tr("Monitor Settings"), tab);
    auto *monitorGrid = new QGridLayout(monitor);
    m_resolution = new QComboBox(monitor);
    m_resolution->setObjectName(QStringLiteral("videoResComboBox"));
    // 800x600 (index 1) is below what the program's window needs and is not offered.
    addOptions(m_resolution, Pylon::resolutionChoices());
    m_inactivity = new QComboBox(monitor);
    m_inactivity->setObjectName(QStringLiteral("inactivityComboBox"));
    addOptions(m_inactivity, Pylon::timeoutOptions());
    monitorGrid->addWidget(new QLabel(tr("Monitor Resolution:"), monitor), 0, 0);
    monitorGrid->addWidget(m_resolution, 0, 1);
    monitorGrid->addWidget(new QLabel(tr("Inactivity Timeout:"), monitor), 1, 0);
    monitorGrid->addWidget(m_inactivity, 1, 1);
    layout->addWidget(monitor);

    auto *keyboard = new QGroupBox(tr("Keyboard Settings"), tab);
    auto *keyboardGrid = new QGridLayout(keyboard);
    m_keyboard = new QComboBox(keyboard);
    m_keyboard->setObjectName(QStringLiteral("keyboardComboBox"));
    addOptions(m_keyboard, Pylon::languageOptions());
    keyboardGrid->addWidget(new QLabel(tr("Keyboard Layout:"), keyboard), 0, 0);
    keyboardGrid->addWidget(m_keyboard, 0, 1);
    layout->addWidget(keyboard);
    layout->addStretch();
    return tab;
}

QWidget *ControllerSettingsDialog::buildSystemTab()
{
    auto *tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("systemSettingsTab"));
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *software = new QGroupBox(tr("Software"), tab);
    auto *softwareGrid = new QGridLayout(software);
    m_software = new QLabel(tr("[None]"), software);
    m_software->setObjectName(QStringLiteral("currentSoftwareValue"));
    auto *reload = new QPushButton(tr("Reload"), software);
    reload->setToolTip(tr("Reload software")); // nothing to reload on this controller
    softwareGrid->addWidget(new QLabel(tr("Current Software:"), software), 0, 0);
    softwareGrid->addWidget(m_software, 0, 1);
    softwareGrid->addWidget(reload, 0, 2);
    layout->addWidget(software);

    m_crashBox = new QGroupBox(tr("Crash Management"), tab);
    auto *crashGrid = new QGridLayout(m_crashBox);
    m_crashWait = new ClampingSpinBox(m_crashBox);
    m_crashWait->setObjectName(QStringLiteral("crashWaitSpinBox"));
    m_crashWait->setRange(-1, 65535);
    m_crashWait->setSuffix(tr("s"));
    // A spin box shows this text in place of its minimum, so the stored value -1 reads as
    // "Forever". Moving the lower end of the range would attach the text to another number.
    m_crashWait->setSpecialValueText(tr("Forever"));
    auto *foreverButton = new QPushButton(tr("Forever"), m_crashBox);
    foreverButton->setObjectName(QStringLiteral("foreverButton"));
    foreverButton->setToolTip(tr("Never reset unit after a crash"));
    connect(foreverButton, &QPushButton::clicked, this, [this] { m_crashWait->setValue(-1); });
    auto *crashHint = new QLabel(tr("How long after a crash the unit should wait before resetting"), m_crashBox);
    smallHint(crashHint);
    crashGrid->addWidget(new QLabel(tr("Wait time:"), m_crashBox), 0, 0);
    crashGrid->addWidget(m_crashWait, 0, 1);
    crashGrid->addWidget(foreverButton, 0, 2);
    crashGrid->addWidget(crashHint, 1, 0, 1, 3);
    layout->addWidget(m_crashBox);

    m_syslog = new QGroupBox(tr("Syslog Server"), tab);
    m_syslog->setObjectName(QStringLiteral("sysLogGroupBox"));
    // Unchecking a checkable group box disables what is inside it, so the address needs no
    // enabling code of its own. It keeps its value and is still stored while the server is off.
    m_syslog->setCheckable(true);
    auto *syslogGrid = new QGridLayout(m_syslog);
    m_syslogAddress = new IPAddressEdit(m_syslog);
    m_syslogAddress->setObjectName(QStringLiteral("syslogAddressEdit"));
    syslogGrid->addWidget(new QLabel(tr("IP Address:"), m_syslog), 0, 0);
    syslogGrid->addWidget(m_syslogAddress, 0, 1);
    layout->addWidget(m_syslog);

    auto *clock = new QGroupBox(tr("Time && Date"), tab);
    auto *clockGrid = new QGridLayout(clock);
    m_time = new QTimeEdit(clock);
    m_time->setObjectName(QStringLiteral("timeEdit"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_date = new QDateEdit(clock);
    m_date->setObjectName(QStringLiteral("dateEdit"));
    m_date->setCalendarPopup(true);
    clockGrid->addWidget(new QLabel(tr("Time:"), clock), 0, 0);
    clockGrid->addWidget(m_time, 0, 1);
    clockGrid->addWidget(new QLabel(tr("Date:"), clock), 1, 0);
    clockGrid->addWidget(m_date, 1, 1);
    layout->addWidget(clock);

    auto *disk = new QGroupBox(tr("Disk Management"), tab);
    auto *diskGrid = new QGridLayout(disk);
    m_format = new QPushButton(tr("Format"), disk);
    m_format->setObjectName(QStringLiteral("formatButton"));
    m_format->setToolTip(tr("Format disk"));
    connect(m_format, &QPushButton::clicked, this, &ControllerSettingsDialog::askFormat);
    auto *diskHint = new QLabel(
        tr("Formatting the disk will erase all configurations saved internally and is only possible with no "
           "configuration loaded"),
        disk);
    smallHint(diskHint);
    diskGrid->addWidget(new QLabel(tr("Format Disk:"), disk), 0, 0);
    diskGrid->addWidget(m_format, 0, 1);
    diskGrid->addWidget(diskHint, 1, 0, 1, 2);
    layout->addWidget(disk);
    layout->addStretch();
    return tab;
}

// Fills every tab from the settings the cache holds, or from default-constructed settings when
// there is no cache or it holds another type. Nothing is written back here. The dependent rows are
// refreshed at the end, once the fields they read have their values.
void ControllerSettingsDialog::load()
{
    const auto *held = dynamic_cast<const ArchiveControllerSettings *>(m_cache ? m_cache->controllerSettings() : nullptr);
    const ShowObjects::ControllerSettings fields = held ? held->fields() : ShowObjects::ControllerSettings();

    // Pairs each group with its stored values, so that one loop treats all three alike. The group
    // is a reference because the loop has to change the member itself.
    const struct
    {
        AddressGroup &group;
        bool dhcp;
        uint32_t address, mask, gateway;
    } groups[] = {
        {m_management, fields.dhcpEnabled, fields.ipAddress, fields.subnetMask, fields.defaultGateway},
        {m_edmx, fields.edmxDhcpEnabled, fields.edmxIpAddress, fields.edmxSubnetMask, fields.edmxDefaultGateway},
        {m_ndi, fields.ndiDhcpEnabled, fields.ndiIpAddress, fields.ndiSubnetMask, fields.ndiDefaultGateway},
    };
    for (const auto &entry : groups) {
        entry.group.dhcp->setChecked(entry.dhcp);
        // The check box signals only a real change, so a box that was already in the wanted state
        // would leave the fields as they were. Setting them here covers that case.
        for (QWidget *follower : entry.group.followers)
            follower->setEnabled(!entry.dhcp);
        entry.group.address->setAddress(entry.address);
        entry.group.mask->setAddress(entry.mask);
        entry.group.gateway->setAddress(entry.gateway);
        // Without this the first edit would be compared with an outdated address, and the mask
        // could follow or stay wrongly.
        entry.group.committed = entry.address;
    }
    m_webPort->setValue(fields.webPort);
    // The stored password is a hash; the field stays empty and an empty field keeps it.
    m_webPassword->lineEdit()->clear();
    if (m_system.webServerAddress)
        m_webAddress->setText(dotted(m_system.webServerAddress()));

    // A stored number that the list does not offer leaves the box empty, and writeForm() then
    // stores 0 for it.
    selectData(m_resolution, fields.screenResolution);
    selectData(m_inactivity, fields.inactivityTimeout);
    selectData(m_keyboard, fields.keyboardLayout);
    {
        // The handler would refresh the version rows and the final address halfway through
        // loading; both are refreshed once at the end instead.
        const QSignalBlocker block(m_protocol);
        selectData(m_protocol, fields.artNetProtocolId);
    }
    m_syslog->setChecked(fields.enableSyslog);
    m_syslogAddress->setAddress(fields.syslogAddress);

    const QDateTime now = m_system.now ? m_system.now() : QDateTime::currentDateTime();
    {
        // Putting the current time into the fields must not count as an edit, because
        // clockEdited() would stop the clock.
        const QSignalBlocker blockTime(m_time);
        const QSignalBlocker blockDate(m_date);
        m_time->setTime(now.time());
        m_date->setDate(now.date());
    }
    m_clockEdited = false;

    m_software->setText(Pylon::SoftwareVersion::toString(Pylon::SoftwareVersion::program(), true));
    // The path is asked for once, while loading. The button is available when the path is empty or
    // when no hook can supply one.
    m_format->setEnabled(!m_system.showPath || m_system.showPath().isEmpty());
    if (m_system.preferences)
        m_crashWait->setValue(m_system.preferences->value(PreferencesManager::CrashWait).toInt());
    updateProtocolRows();
    updateFinalAddress();
}

void ControllerSettingsDialog::updateFinalAddress()
{
    const uint32_t span = uint32_t(m_system.maxControlUniverses / 4);
    m_finalValue->setText(dotted(m_edmx.address->address() + span - 1u));
}

void ControllerSettingsDialog::updateProtocolRows()
{
    // Art-Net 4 reaches every universe at the main address; older versions need a range.
    const bool ranged = m_protocol->currentIndex() >= 0 && m_protocol->currentData().toInt() == 3;
    m_finalLabel->setVisible(ranged);
    m_finalValue->setVisible(ranged);
}

// Puts the defaults into the form only; nothing is stored before accept(). The DHCP box keeps its
// state.
void ControllerSettingsDialog::resetEdmxToDefault()
{
    const uint32_t address = m_system.defaultEdmxAddress ? m_system.defaultEdmxAddress() : 0;
    m_edmx.address->setAddress(address);
    // Setting the field from code is not an edit that moves the committed address, so it is set
    // here for the next mask comparison.
    m_edmx.committed = address;
    m_edmx.mask->setAddress(defaultEdmxSubnetMask());
    m_edmx.gateway->setAddress(0);
    selectData(m_protocol, 4);
    // Needed even after the version was selected, because selecting the version already shown
    // sends no signal.
    updateFinalAddress();
}

// Moves the shown time on by one second from the fields themselves, without asking the system
// again. The blockers keep these changes from reaching clockEdited(), which would take the first
// tick for an edit and stop the timer.
void ControllerSettingsDialog::tickClock()
{
    const QTime next = m_time->time().addSecs(1);
    const QSignalBlocker blockTime(m_time);
    const QSignalBlocker blockDate(m_date);
    m_time->setTime(next);
    // Adding a second to 23:59:59 wraps to 00:00:00, and only that first second of the day moves
    // the date on. Comparing with a full second, not with exact midnight, also catches a time with
    // milliseconds, such as 00:00:00.400.
    if (next < QTime(0, 0, 1))
        m_date->setDate(m_date->date().addDays(1));
}

void ControllerSettingsDialog::clockEdited()
{
    // From now on the fields hold what the operator wants, not the running clock.
    m_clockEdited = true;
    // A running tick would go on changing the time that was just typed in. accept() later reads
    // the flag to decide whether to set the system time at all.
    m_clock->stop();
}

void ControllerSettingsDialog::askFormat()
{
    // "No" is the default button, so pressing Enter by habit does not erase anything. The hook is
    // looked at only after a "Yes".
    if (Pylon::Prompt::question(this, tr("Format Internal Storage"),
                                tr("This will erase all data stored internally.\nWould you like to continue?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes
        && m_system.formatInternalStorage)
        m_system.formatInternalStorage();
}

// Adds the button on request, since buildSystemTab() does not create it. A second call returns
// early and leaves the existing button in place.
void ControllerSettingsDialog::addCrashReporterTestButton()
{
    if (m_crashTest)
        return;
    m_crashTest = new QPushButton(tr("Test Crash Reporter"), m_crashBox);
    m_crashTest->setObjectName(QStringLiteral("crashTestButton"));
    auto *grid = static_cast<QGridLayout *>(m_crashBox->layout());
    // The row count is the index of the first free row, so the button lands below the hint and
    // spans all three columns.
    grid->addWidget(m_crashTest, grid->rowCount(), 0, 1, 3);
    connect(m_crashTest, &QPushButton::clicked, this, [] {
        Pylon::debugPrint("Crash test\n");
        // The crash-dump client handles this as any other crash.
        std::raise(SIGSEGV);
        // Reached only if a signal handler returns from the raise; the process then still ends.
        std::abort();
    });
}

// Overwrites just the settings that the form shows. The caller passes a copy of the stored ones,
// so whatever has no field here keeps its value. Addresses are written even while DHCP is on, so
// they are there again when it is turned off.
void ControllerSettingsDialog::writeForm(ShowObjects::ControllerSettings &fields) const
{
    fields.dhcpEnabled = m_management.dhcp->isChecked();
    fields.ipAddress = m_management.address->address();
    fields.subnetMask = m_management.mask->address();
    fields.defaultGateway = m_management.gateway->address();
    fields.edmxDhcpEnabled = m_edmx.dhcp->isChecked();
    fields.edmxIpAddress = m_edmx.address->address();
    fields.edmxSubnetMask = m_edmx.mask->address();
    fields.edmxDefaultGateway = m_edmx.gateway->address();
    fields.artNetProtocolId = currentData(m_protocol, 0);
    fields.ndiDhcpEnabled = m_ndi.dhcp->isChecked();
    fields.ndiIpAddress = m_ndi.address->address();
    fields.ndiSubnetMask = m_ndi.mask->address();
    fields.ndiDefaultGateway = m_ndi.gateway->address();
    // The spin box range of 1 to 65535 makes this narrowing lossless.
    fields.webPort = uint16_t(m_webPort->value());
    // Never shown, so an empty field means "unchanged"; a typed one is kept only as a hash.
    const QString password = m_webPassword->lineEdit()->text();
    if (!password.isEmpty())
        fields.setWebPassword(password);
    fields.screenResolution = currentData(m_resolution, 0);
    fields.inactivityTimeout = currentData(m_inactivity, 0);
    fields.keyboardLayout = currentData(m_keyboard, 0);
    fields.enableSyslog = m_syslog->isChecked();
    fields.syslogAddress = m_syslogAddress->address();
}

// Saves first and acts afterwards: the hooks for timers, syslog and clock run only once the cache
// is seen to hold the new settings. Leaving without QDialog::accept() keeps the dialog open with
// its contents.
void ControllerSettingsDialog::accept()
{
    // Has to come before writeForm() and the crash wait time are read, so that a number still
    // being typed is part of what gets saved.
    Pylon::finishTypedNumber(this);
    const auto *held = dynamic_cast<const ArchiveControllerSettings *>(m_cache ? m_cache->controllerSettings() : nullptr);
    const ControllerSettingsPtr edited = m_cache ? m_cache->copy() : nullptr;
    auto *editable = dynamic_cast<ArchiveControllerSettings *>(edited.get());
    // Without a cache, or with settings of another type, there is nothing to write to, so the
    // dialog closes without storing or calling a hook.
    if (!held || !editable) {
        QDialog::accept();
        return;
    }
    // Taken as a copy, because storing replaces what the cache holds and the old values are needed
    // afterwards to see what changed.
    const ShowObjects::ControllerSettings before = held->fields();
    writeForm(editable->fields());
    // A reference is enough here, since the pointer to the edited copy lives until the function
    // ends.
    const ShowObjects::ControllerSettings &after = editable->fields();

    // The wait time belongs to the preferences and not to the settings fields, so the comparison
    // after storing does not cover it.
    if (m_system.preferences)
        m_system.preferences->setValue(PreferencesManager::CrashWait, m_crashWait->value());
    m_cache->storeAndNotify(edited);
    // The cache keeps what it wrote; anything else means the file was not written, and the
    // operator keeps the form to try again rather than lose the edits unseen.
    const auto *stored = dynamic_cast<const ArchiveControllerSettings *>(m_cache->controllerSettings());
    if (!stored || stored->fields() != after) {
        Pylon::Prompt::critical(this, tr("Hardware Settings"),
                                tr("The hardware settings could not be saved to \"%1\".").arg(m_cache->path()));
        return;
    }

    // Timers are restarted only for a new timeout; saving some other setting leaves them running.
    if (after.inactivityTimeout != before.inactivityTimeout && m_system.restartControllerTimers)
        m_system.restartControllerTimers(after.inactivityTimeout);
    // Either value can change alone, and the hook gets both, so it also learns the address when
    // the server is only switched on or off.
    if ((after.enableSyslog != before.enableSyslog || after.syslogAddress != before.syslogAddress)
        && m_system.applyRemoteSyslog)
        m_system.applyRemoteSyslog(after.enableSyslog, after.syslogAddress);

    // An untouched clock is skipped, because the fields merely count along and would set the
    // system to a slightly older time. After a failed save the flag is still set, so the next
    // attempt includes the clock.
    if (m_clockEdited) {
        const QDateTime wanted(m_date->date(), m_time->time());
        const QDateTime now = m_system.now ? m_system.now() : QDateTime::currentDateTime();
        // A difference of up to one second on the same date counts as no change. With 10:00:00
        // wanted and 10:00:00.800 now, the gap is 800 ms and the clock is left alone; at 10:00:02
        // it is set. A different date counts as a change, however small the gap.
        const bool unchanged = wanted.date() == now.date() && std::abs(wanted.msecsTo(now)) <= 1000;
        if (!unchanged) {
            Pylon::debugPrint("changing date/time\n");
            if (m_system.setDateTime)
                m_system.setDateTime(wanted);
        }
        m_clockEdited = false;
    }
    QDialog::accept();
}
