/*
 * Fills one adapter combo box per network role from the system's adapter list and stores the
 * choices as preferences. In each editor m_entries runs in step with the combo rows, so a row
 * index is the only link from the text shown to the MAC behind it. A MAC travels as a 64-bit
 * number with its first byte highest, and 0 stands for no adapter. The stored choices are read
 * once, at construction, and written back only by apply.
 */
#include "network_interfaces_selection_widget.h"

#include "edmx/edmx_common/platform/network_adapters.h"
#include "kel_app/main/services/preferences_manager.h"
#include "show_objects/objects/controls/control_universe.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

QString adapterDisplayName(int index)
{
    std::string name;
    if (index < 0 || index >= NetworkAdapters::count() || !NetworkAdapters::displayName(index, name))
        return QString();
    // Anchored at the start, so one tag and the space after it go and later brackets stay: "[2]
    // Ethernet [B]" becomes "Ethernet [B]".
    static const QRegularExpression leadingTag(QStringLiteral("^\\[[^\\]]*\\] "));
    return QString::fromStdString(name).remove(leadingTag);
}

NetworkInterfaceEditor::NetworkInterfaceEditor(int preference, PreferencesManager* preferences, QWidget* parent)
    : TranslatableWidget<QComboBox>(parent), m_preference(preference), m_preferences(preferences)
{
    populate();
}

void NetworkInterfaceEditor::populate()
{
    // Row 0 is the offline choice: its MAC is all zero, and its text stays empty until retranslate
    // sets it.
    m_entries.append(Entry{});
    for (int i = 0; i < NetworkAdapters::count(); ++i) {
        const QString name = adapterDisplayName(i);
        // A skipped adapter leaves no gap, so from here on a row number is not an adapter index.
        if (name.isNull())
            continue;
        m_entries.append(Entry{NetworkAdapters::macAddress(i), name});
    }
    // A preference that is no number leaves the MAC all zero, which selects the offline row.
    bool converts = false;
    const uint64_t stored = m_preferences ? m_preferences->value(m_preference).toULongLong(&converts) : 0;
    std::array<uint8_t, 6> mac{};
    // Splits the number highest byte first: byte 0 comes from a shift by 40, byte 5 from a shift
    // by 0, so 0x0A0B0C0D0E0F starts with 0x0A. currentMac is the inverse.
    for (int i = 0; i < 6; ++i)
        mac[size_t(i)] = converts ? uint8_t(stored >> (8 * (5 - i))) : 0;
    for (int i = 0; i < m_entries.size(); ++i) {
        addItem(m_entries.at(i).name);
        // When no row matches, the combo stays on row 0, which Qt selects as the first item is
        // added.
        if (m_entries.at(i).mac == mac)
            setCurrentIndex(i);
    }
}

void NetworkInterfaceEditor::retranslate()
{
    // Only row 0 has a text to translate; the adapters' names are shown as the system gives them.
    if (count() > 0)
        setItemText(0, QCoreApplication::translate("NetworkInterfaceEditor", "No network - use offline"));
}

uint64_t NetworkInterfaceEditor::currentMac() const
{
    const int index = currentIndex();
    if (index < 0 || index >= m_entries.size())
        return 0;
    uint64_t value = 0;
    for (uint8_t byte : m_entries.at(index).mac)
        value = value << 8 | byte;
    return value;
}

NetworkInterfacesSelectionWidget::NetworkInterfacesSelectionWidget(QWidget* parent)
    : TranslatableWidget<QWidget>(parent), m_preferences(PreferencesManager::instance())
{
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    for (int preference : {PreferencesManager::T6OutputInterface, PreferencesManager::ThermalCommsInterface,
                           PreferencesManager::eDMXInterface}) {
        // Taken before the row's widgets are added, since adding them raises the count.
        const int row = grid->rowCount();
        auto* caption = new QLabel(this);
        auto* editor = new NetworkInterfaceEditor(preference, m_preferences, this);
        grid->addWidget(caption, row, 0);
        grid->addWidget(editor, row, 1, Qt::AlignRight);
        m_rows.append(Row{preference, caption, editor});
    }
    m_showOnStartup = new QCheckBox(this);
    // A value that cannot be read as a bool leaves the box unticked.
    const QVariant show = m_preferences->value(PreferencesManager::ShowNetworkInterfaceMenu);
    m_showOnStartup->setChecked(show.canConvert<bool>() && show.toBool());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(grid);
    layout->addWidget(m_showOnStartup, 0, Qt::AlignLeft);
    layout->addStretch();
}

void NetworkInterfacesSelectionWidget::retranslate()
{
    m_showOnStartup->setText(tr("Show Network Interface Selection Window on Startup"));
    for (const Row& row : m_rows) {
        QString role;
        if (row.preference == PreferencesManager::T6OutputInterface)
            role = tr("T6 Out");
        else if (row.preference == PreferencesManager::ThermalCommsInterface)
            role = tr("Thermal Throttling");
        else
            role = ShowObjects::inputProtocolName(ShowObjects::Control::ArtNet) + QLatin1Char('/') + ShowObjects::inputProtocolName(ShowObjects::Control::sACN);
        row.caption->setText(role + QLatin1Char(':'));
    }
}

void NetworkInterfacesSelectionWidget::apply()
{
    for (const Row& row : m_rows) {
        const uint64_t mac = row.editor->currentMac();
        m_preferences->setValue(row.preference, QVariant::fromValue<qulonglong>(mac));
        // The flag is written together with the MAC so that the two agree: true exactly when no
        // adapter is chosen for this role.
        if (row.preference == PreferencesManager::T6OutputInterface)
            m_preferences->setValue(PreferencesManager::T6NoOutputInterface, mac == 0);
    }
    m_preferences->setValue(PreferencesManager::ShowNetworkInterfaceMenu, m_showOnStartup->isChecked());
}

// Null for a preference that has no row here.
NetworkInterfaceEditor* NetworkInterfacesSelectionWidget::editor(int preference) const
{
    for (const Row& row : m_rows) {
        if (row.preference == preference)
            return row.editor;
    }
    return nullptr;
}

QLabel* NetworkInterfacesSelectionWidget::caption(int preference) const
{
    for (const Row& row : m_rows) {
        if (row.preference == preference)
            return row.caption;
    }
    return nullptr;
}
