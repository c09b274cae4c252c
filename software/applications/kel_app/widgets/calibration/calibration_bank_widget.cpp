/*
 * Shows the one calibration bank that the edited fixture layers share and passes a newly chosen
 * bank to the tweaker. The tweaker's signals drive the display: they update whether the combo can
 * be used, whether its unsaved row can be picked and which bank it shows. refresh() sets the combo
 * with its signals blocked, so showing a bank does not come back as a choice. A real choice goes
 * through onUserChoice(), which asks for the switch, reads the banks again and then names the
 * fixtures that refused.
 */
#include "calibration_bank_widget.h"

#include "kel_selection_manager.h"

#include "prompt/prompt.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>

#include <optional>

using Bank = FixtureTemplate::CalibrationBank;

namespace {

std::vector<uint32_t> programSelectedFixtures()
{
    std::vector<uint32_t> ids;
    if (KELSelectionManager* selection = KELSelectionManager::instance()) {
        // Without a selection manager the list stays empty. The ids are narrowed from 64 to 32
        // bits.
        for (const uint64_t id : selection->selectedFixtures())
            ids.push_back(uint32_t(id));
    }
    return ids;
}

} // namespace

QString CalibrationBankWidget::bankText(Bank::Type type)
{
    switch (type) {
    case Bank::Type_UNCALIBRATED:
        return tr("Uncalibrated");
    case Bank::Type_FACTORY_CALIBRATED:
        return tr("Factory Calibrated");
    case Bank::Type_FIELD_ADJUSTED:
        return tr("Field Adjusted");
    case Bank::Type_RAM:
        return tr("Unsaved Changes");
    default:
        return QString();
    }
}

CalibrationBankWidget::CalibrationBankWidget(QWidget* parent, Calibration::CalibrationTweaker* tweaker,
                                             SelectedFixtures selectedFixtures)
    : TranslatableWidget<QFrame>(parent)
    , m_tweaker(tweaker ? tweaker : Calibration::CalibrationTweaker::instance())
    , m_selectedFixtures(selectedFixtures ? std::move(selectedFixtures) : SelectedFixtures(programSelectedFixtures))
    , m_label(new QLabel(this))
    , m_combo(new QComboBox(this))
{
    // The combo finds items by their bank type.
    static const bool comparators = [] {
        // Without comparators Qt 5 does not compare variants of a custom type by value, and
        // findData() would miss the banks. The registration holds for the whole process and Qt
        // warns about a second one, hence the static and this check.
        if (!QMetaType::hasRegisteredComparators<Bank::Type>())
            QMetaType::registerComparators<Bank::Type>();
        return true;
    }();
    Q_UNUSED(comparators);

    setFrameShape(QFrame::Box);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_label);
    layout->addWidget(m_combo, 0, Qt::AlignRight);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addRetranslationEntry(EnumCombo<Bank::Type>::create(
        m_combo, {Bank::Type_UNCALIBRATED, Bank::Type_FACTORY_CALIBRATED, Bank::Type_FIELD_ADJUSTED, Bank::Type_RAM},
        &CalibrationBankWidget::bankText));
    // The row's item is kept so that this one row can be disabled while the rest of the combo
    // stays usable.
    if (auto* model = qobject_cast<QStandardItemModel*>(m_combo->model()))
        m_unsavedItem = model->item(m_combo->findData(QVariant::fromValue(Bank::Type_RAM)));
    retranslate();

    connect(m_tweaker, &Calibration::CalibrationTweaker::editsStateChange, this,
            &CalibrationBankWidget::updateUnsavedItem);
    connect(m_tweaker, &Calibration::CalibrationTweaker::editSetChange, this, [this] {
        applyEnabling();
        updateUnsavedItem();
        refresh();
    });
    connect(m_tweaker, &Calibration::CalibrationTweaker::networkOpChange, this, &CalibrationBankWidget::applyEnabling);
    connect(m_tweaker, &Calibration::CalibrationTweaker::changeActiveCalibrationBank, this,
            &CalibrationBankWidget::refresh);
    // Connected after the items are in, so filling the combo does not count as a choice.
    connect(m_combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &CalibrationBankWidget::onUserChoice);
    applyEnabling();
    updateUnsavedItem();
    refresh();
}

void CalibrationBankWidget::retranslate()
{
    m_label->setText(tr("Calibration Bank"));
}

void CalibrationBankWidget::applyEnabling()
{
    m_combo->setEnabled(!m_tweaker->isBusy() && !m_tweaker->editSet().empty());
}

void CalibrationBankWidget::updateUnsavedItem()
{
    if (m_unsavedItem)
        m_unsavedItem->setEnabled(m_tweaker->hasUnsavedEditsInSelection());
}

void CalibrationBankWidget::refresh()
{
    std::set<std::pair<uint32_t, uint8_t>> layers;
    // Keys that share fixture and layer collapse into one pair, so each layer is looked up once.
    for (const Calibration::EditKey& key : m_tweaker->editSet())
        layers.insert({key.fixture, key.layer});
    std::optional<int32_t> common;
    bool mixed = false;
    for (const auto& [fixture, layer] : layers) {
        const Calibration::FixtureTweaker* tweaker = m_tweaker->findFixtureTweaker(fixture, layer);
        // A layer without a tweaker is passed over and does not make the result mixed.
        if (!tweaker)
            continue;
        // Banks 1, 1, 2 stop at the third layer as mixed; 1, 1 leave 1 as the common bank.
        if (common && *common != tweaker->activeBank()) {
            mixed = true;
            break;
        }
        common = tweaker->activeBank();
    }
    const QSignalBlocker blocker(m_combo);
    if (!common || mixed)
        m_combo->setCurrentIndex(-1);
    else
        m_combo->setCurrentIndex(m_combo->findData(QVariant::fromValue(Bank::Type(*common))));
}

void CalibrationBankWidget::onUserChoice(int index)
{
    // An index of -1 means the combo was emptied, which is no bank to switch to.
    if (index < 0)
        return;
    QVariant data = m_combo->itemData(index);
    // convert() changes the variant in place, so it works on a copy; data that is no bank type
    // falls back to the factory bank.
    const Bank::Type type = data.convert(qMetaTypeId<Bank::Type>()) ? data.value<Bank::Type>()
                                                                      : Bank::Type_FACTORY_CALIBRATED;
    QStringList refused;
    // The fixtures are asked for at this moment and come from the selection, not from the edit set
    // that refresh() reads.
    m_tweaker->selectActiveBankForSelection(type, m_selectedFixtures(), &refused);
    // A device that did not take the switch runs the bank it ran: the strip shows that.
    refresh();
    if (refused.isEmpty())
        return;
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = tr("Calibration Bank");
    prompt.text = tr("The calibration bank could not be switched to \"%1\" on these fixtures; they keep the bank "
                     "they run:")
                      .arg(bankText(type));
    prompt.informativeText = refused.join(QLatin1Char('\n'));
    Pylon::Prompt::ask(this, prompt);
}
