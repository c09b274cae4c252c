#pragma once

// "Hardware Settings": the controller's own network addresses, web server, monitor, keyboard,
// crash wait time, syslog server and clock, kept outside any show by the settings cache and
// written back through it on OK.

#include "window/dialog.h"

#include <QDateTime>

#include <cstdint>
#include <functional>

class ControllerSettingsCache;
class IPAddressEdit;
class PasswordEdit;
class PreferencesManager;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTimer;

namespace ShowObjects {
class ControllerSettings;
}

// What the dialog asks of the application; the main window fills it from the running program.
struct ControllerSystem
{
    PreferencesManager *preferences = nullptr;
    std::function<QString()> showPath;
    std::function<bool()> formatInternalStorage;
    std::function<void(int timeoutIndex)> restartControllerTimers;
    std::function<void(bool enabled, uint32_t address)> applyRemoteSyslog;
    std::function<void(const QDateTime &local)> setDateTime;
    // The adapters' side and the clock; the defaults read the machine.
    std::function<QDateTime()> now;
    std::function<uint32_t()> webServerAddress;
    std::function<uint32_t()> defaultEdmxAddress;
    int maxControlUniverses = 0;

    // The machine's adapters, clock and controller model; the application's parts stay empty.
    static ControllerSystem machine(PreferencesManager *preferences);
};

class ControllerSettingsDialog : public Tessella::Dialog
{
    Q_OBJECT
public:
    // `cache` must hold settings: the caller offers the dialog only then.
    ControllerSettingsDialog(ControllerSystem system, ControllerSettingsCache *cache, QWidget *parent = nullptr);
    ~ControllerSettingsDialog() override;

    void accept() override;
    void addCrashReporterTestButton();

    // The default mask of the new address's class when the address changed class and the mask
    // was still empty or the old class's default; else the mask as it is.
    static uint32_t followedSubnetMask(uint32_t previousAddress, uint32_t newAddress, uint32_t mask);

    QTabWidget *tabs() const { return m_tabs; }
    QTimer *clockTimer() const { return m_clock; }
    QPushButton *crashTestButton() const { return m_crashTest; }

private:
    struct AddressGroup
    {
        QCheckBox *dhcp = nullptr;
        IPAddressEdit *address = nullptr;
        IPAddressEdit *mask = nullptr;
        IPAddressEdit *gateway = nullptr;
        QVector<QWidget *> followers; // enabled while DHCP is off
        uint32_t committed = 0;
    };

    QWidget *buildNetworkTab();
    QWidget *buildDevicesTab();
    QWidget *buildSystemTab();
    QGroupBox *buildAddressGroup(AddressGroup &group, const QString &name, const QString &title,
                                 const QString &addressLabel, QWidget *parent);
    void connectAddressGroup(AddressGroup &group);
    void load();
    void updateFinalAddress();
    void updateProtocolRows();
    void resetEdmxToDefault();
    void tickClock();
    void clockEdited();
    void askFormat();
    void writeForm(ShowObjects::ControllerSettings &fields) const;

    ControllerSystem m_system;
    ControllerSettingsCache *m_cache;
    QTimer *m_clock;
    bool m_clockEdited = false;

    QTabWidget *m_tabs;
    AddressGroup m_management;
    AddressGroup m_edmx;
    AddressGroup m_ndi;
    QComboBox *m_protocol = nullptr;
    QLabel *m_finalLabel = nullptr;
    QLabel *m_finalValue = nullptr;
    QPushButton *m_resetToDefault = nullptr;
    QLabel *m_webAddress = nullptr;
    QSpinBox *m_webPort = nullptr;
    PasswordEdit *m_webPassword = nullptr;
    QComboBox *m_resolution = nullptr;
    QComboBox *m_inactivity = nullptr;
    QComboBox *m_keyboard = nullptr;
    QLabel *m_software = nullptr;
    QGroupBox *m_crashBox = nullptr;
    QSpinBox *m_crashWait = nullptr;
    QGroupBox *m_syslog = nullptr;
    IPAddressEdit *m_syslogAddress = nullptr;
    QTimeEdit *m_time = nullptr;
    QDateEdit *m_date = nullptr;
    QPushButton *m_format = nullptr;
    QPushButton *m_crashTest = nullptr;
};
