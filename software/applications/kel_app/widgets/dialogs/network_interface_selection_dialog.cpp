/*
 * Puts the registered network interface editor between a group frame and OK/Cancel buttons, and
 * decides from the stored preferences whether the question is due at all. The editor does the
 * storing through its apply function, which runs only on acceptance.
 */
#include "network_interface_selection_dialog.h"

#include "kel_app/main/services/preferences_manager.h"

#include "edmx/edmx_common/platform/network_adapters.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

NetworkInterfaceSelectionDialog::NetworkInterfaceSelectionDialog(QWidget *parent)
    : TranslatableWidget<Tessella::Dialog>(parent, Qt::WindowStaysOnTopHint)
    , m_group(new QGroupBox(this))
{
    m_selection = PreferenceEditors::makeNetworkInterfaces(m_group);
    auto *groupLayout = new QVBoxLayout(m_group);
    // Without a registered factory the widget is null and the group stays empty.
    if (m_selection.widget)
        groupLayout->addWidget(m_selection.widget);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addStretch();
    layout->addWidget(buttons);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool NetworkInterfaceSelectionDialog::isNeeded(const PreferencesManager &preferences)
{
    if (NetworkAdapters::count() < 1)
        return false;
    // Asking every time outranks the stored adapter and the offline choice tested below.
    if (preferences.value(PreferencesManager::ShowNetworkInterfaceMenu).toBool())
        return true;
    const quint64 stored = preferences.value(PreferencesManager::T6OutputInterface).toULongLong();
    // The offline choice counts only while no adapter is stored; a stored address is looked up
    // regardless of it.
    if (stored == 0 && preferences.value(PreferencesManager::T6NoOutputInterface).toBool())
        return false;
    MacAddress mac{};
    // The address is kept as a number with its first byte highest: 0xAABBCCDDEEFF gives AA for i =
    // 0 (shift 40) and FF for i = 5 (shift 0).
    for (int i = 0; i < 6; ++i)
        mac[size_t(i)] = uint8_t(stored >> (8 * (5 - i)));
    return NetworkAdapters::indexOfMac(mac) < 0;
}

void NetworkInterfaceSelectionDialog::accept()
{
    // An empty editor has no apply function, and calling an empty std::function would throw.
    if (m_selection.apply)
        m_selection.apply();
    QDialog::accept();
}

void NetworkInterfaceSelectionDialog::retranslate()
{
    setWindowTitle(tr("Select Network Interface"));
    m_group->setTitle(tr("Network"));
}
