/*
 * Builds the window that edits the partner list. Add and Remove turn the address field or the
 * selected row into an archive command and then reload the model, which reads the list back from
 * the show instead of being patched here. While the dialog is visible, the manager's refresh
 * signal updates the cells in place; showEvent makes that connection and hideEvent drops it, so a
 * hidden dialog does no work per calculation.
 */
#include "thermal_partners_dialog.h"

#include "thermal_icons.h"
#include "thermal_partners_model.h"

#include "appengine/thermal/state/thermal_manager.h"

#include "archive_commands/archive_command_functions.h"

#include "icon_registry.h"
#include "input/ip_address_edit.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Thermal {

ThermalPartnersDialog::ThermalPartnersDialog(ThermalManager* manager, QWidget* parent, Qt::WindowFlags flags)
    : TranslatableWidget<Tessella::Dialog>(parent, flags), m_manager(manager)
{
    m_editBox = new QGroupBox(this);
    auto* editLayout = new QHBoxLayout(m_editBox);
    editLayout->setContentsMargins(4, 4, 4, 4);
    m_label = new QLabel(m_editBox);
    m_address = new IPAddressEdit(0, m_editBox);
    m_add = new QToolButton(m_editBox);
    m_remove = new QToolButton(m_editBox);
    for (auto [button, icon] : {std::pair{m_add, ThermalIcons::kAdd}, std::pair{m_remove, ThermalIcons::kRemove}}) {
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIcon(Icons::icon(icon));
    }
    editLayout->addWidget(m_label);
    editLayout->addWidget(m_address);
    editLayout->addWidget(m_add);
    editLayout->addWidget(m_remove);
    editLayout->addStretch();

    m_listBox = new QGroupBox(this);
    auto* listLayout = new QHBoxLayout(m_listBox);
    listLayout->setContentsMargins(4, 4, 4, 4);
    m_table = new QTableView(m_listBox);
    m_table->setFrameShape(QFrame::NoFrame);
    listLayout->addWidget(m_table, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editBox, 0);
    layout->addWidget(m_listBox, 1);

    m_model = new ThermalPartnersModel(m_manager, this);
    m_model->reload();
    m_table->setModel(m_model);
    m_table->setFocus();
    setInitialSize(QSize(600, 400), Tessella::Preferred);

    connect(m_add, &QToolButton::clicked, this, &ThermalPartnersDialog::onAddClicked);
    connect(m_remove, &QToolButton::clicked, this, &ThermalPartnersDialog::onRemoveClicked);
}

void ThermalPartnersDialog::retranslate()
{
    setWindowTitle(tr("Thermal Throttling Partners"));
    // A doubled ampersand shows as one; a single one would mark a shortcut letter.
    m_editBox->setTitle(tr("Add && Remove T6 Controllers"));
    m_label->setText(tr("IP Address") + QLatin1Char(':'));
    m_listBox->setTitle(tr("T6 Controller List"));
}

void ThermalPartnersDialog::onAddClicked()
{
    const uint32_t address = m_address->address();
    // Neither nobody nor ourselves can be a partner.
    if (address == 0 || address == m_model->ownAddress())
        return;
    ArchiveCommands::addThermalSyncIpAddress(address);
    m_model->reload();
}

void ThermalPartnersDialog::onRemoveClicked()
{
    const QModelIndex current = m_table->currentIndex();
    // Row 0 is this controller, which heads the list without being a stored partner, so it cannot
    // be removed. With nothing selected the index is invalid.
    if (!current.isValid() || current.row() == 0)
        return;
    ArchiveCommands::removeThermalSyncIpAddress(m_model->addressOfRow(current.row()));
    m_model->reload();
}

void ThermalPartnersDialog::showEvent(QShowEvent* event)
{
    // A second show event without a hide in between would otherwise leave two connections, of
    // which m_refresh knows just the last.
    disconnect(m_refresh);
    m_refresh = connect(m_manager, &ThermalManager::refreshedThrottleCalculations, m_model, [this] {
        // The empty role list means that any role may have changed, so text and online icon are
        // both fetched again. Unlike a reload this keeps the selection, which Remove depends on.
        if (m_model->rowCount() > 0)
            emit m_model->dataChanged(m_model->index(0, 0),
                                      m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1), {});
    });
    TranslatableWidget<Tessella::Dialog>::showEvent(event);
}

void ThermalPartnersDialog::hideEvent(QHideEvent* event)
{
    disconnect(m_refresh);
    TranslatableWidget<Tessella::Dialog>::hideEvent(event);
}

} // namespace Thermal
