/*
 * Lays out the adjuster panel as a row of sections in a horizontal scroll area and ties them to
 * one calibration service. Buttons and starting point boxes call the service, and its signals come
 * back to update the check boxes, the cached availability of the starting point and the enabled
 * state of the controls. The service also writes progress texts into the log view through a sink
 * that the panel installs on construction and removes on destruction. Availability has to be
 * computed before enabling is applied, because the enabling step reads the cached result.
 */
#include "fixture_adjuster_widget.h"

#include "calibration_metadata_preview_widget.h"
#include "engineering_adjustment_widget.h"
#include "manual_adjustment_widget.h"

#include "copy_factory_calibration_dialog.h"
#include "kel_selection_manager.h"

#include "prompt/prompt.h"
#include "pylon_widgets/containers/semi_scroll_area.h"
#include "pylon_widgets/sections/group_sub_section_box.h"
#include "pylon_widgets/sections/styled_line.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <optional>

using Bank = FixtureTemplate::CalibrationBank;

namespace {

// The default source for the fixtures of a factory reset, used when the constructor is given none.
// It yields an empty list when there is no selection manager, and narrows the selected ids to 32
// bits.
std::vector<uint32_t> programAdjusterSelection()
{
    std::vector<uint32_t> ids;
    if (KELSelectionManager* selection = KELSelectionManager::instance()) {
        for (const uint64_t id : selection->selectedFixtures())
            ids.push_back(uint32_t(id));
    }
    return ids;
}

GroupSubSectionBox* adjusterSubSection(QWidget* parent)
{
    auto* box = new GroupSubSectionBox(parent);
    box->setFrameShape(QFrame::NoFrame);
    return box;
}

} // namespace

// Turns the space nearest the middle into a line break; a tie goes to the earlier space and a text
// without spaces comes back unchanged. "Use field adjusted calibrations as a starting point" has
// 51 characters, so the middle is 25. The next space is at 31, 6 away, and the previous one at 18,
// 7 away, so the break falls after "calibrations".
QString FixtureAdjusterWidget::wrapInTwoLines(const QString& text)
{
    const int middle = text.size() / 2;
    const int forward = text.indexOf(QLatin1Char(' '), middle);
    // The middle reaches the size only for an empty text, where position 0 is already past the
    // end.
    const int backward = middle < text.size() ? text.lastIndexOf(QLatin1Char(' '), middle) : text.lastIndexOf(QLatin1Char(' '));
    QString wrapped = text;
    if (forward >= 0 && (backward < 0 || forward - middle < middle - backward))
        wrapped[forward] = QLatin1Char('\n');
    else if (backward >= 0)
        wrapped[backward] = QLatin1Char('\n');
    return wrapped;
}

FixtureAdjusterWidget::FixtureAdjusterWidget(QWidget* parent, Calibration::CalibrationTweaker* tweaker,
                                             SelectedFixtures selectedFixtures)
    : TranslatableWidget<GroupSectionBox>(parent)
    , m_tweaker(tweaker ? tweaker : Calibration::CalibrationTweaker::instance())
    , m_selectedFixtures(selectedFixtures ? std::move(selectedFixtures) : SelectedFixtures(programAdjusterSelection))
{
    setAutoFillBackground(false);
    setSeparatorsVisible(true);
    setContentMargins(QMargins());
    auto* scroll = new SemiScrollArea(Qt::Horizontal, this);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* box = new QHBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    const auto line = [content] { return new StyledLine(Qt::Vertical, content); };

    m_manualSection = adjusterSubSection(content);
    m_manualSection->setMaximumWidth(320);
    m_manual = new ManualAdjustmentWidget(m_manualSection, m_tweaker);
    m_manualSection->setWidget(m_manual);
    box->addWidget(m_manualSection, 1);
    box->addWidget(line());

    m_engineeringSection = adjusterSubSection(content);
    m_engineering = new EngineeringAdjustmentWidget(m_engineeringSection, m_tweaker);
    if (QLayout* layout = m_engineering->layout()) {
        QMargins margins = layout->contentsMargins();
        margins.setRight(4);
        layout->setContentsMargins(margins);
    }
    m_engineeringSection->setWidget(m_engineering);
    box->addWidget(m_engineeringSection);
    box->addWidget(line());

    m_actionsSection = adjusterSubSection(content);
    m_actionsSection->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* actions = new QWidget(m_actionsSection);
    auto* actionBox = new QVBoxLayout(actions);
    // Iterating by reference fills m_buttons itself. The buttons stand from top to bottom in index
    // order, the same indexes that retranslate() and the connections use.
    for (QPushButton*& button : m_buttons) {
        button = new QPushButton(actions);
        button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        actionBox->addWidget(button);
    }
    actionBox->addStretch();
    m_actionsSection->setWidget(actions);
    box->addWidget(m_actionsSection);
    box->addWidget(line());

    m_startingPoint = new QButtonGroup(this);
    m_startingPoint->setExclusive(true);
    // Builds one metadata section with its check box and stores the box through the reference
    // argument, so m_factoryBox and m_fieldBox are set once both calls are done. The reference
    // captures are fine because the lambda runs only inside this constructor.
    const auto metadataSection = [&](Bank::Type bank, QCheckBox*& check) {
        GroupSubSectionBox* section = adjusterSubSection(content);
        auto* widget = new QWidget(section);
        auto* column = new QVBoxLayout(widget);
        auto* preview = new CalibrationMetadataPreviewWidget(widget, m_tweaker);
        preview->setBankType(bank);
        preview->setMinimumWidth(220);
        if (preview->layout())
            preview->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(preview, 1);
        check = new QCheckBox(widget);
        column->addWidget(check, 0, Qt::AlignLeft);
        // The bank type serves as the button id, which lets the toggle handler turn the id
        // straight back into a bank.
        m_startingPoint->addButton(check, bank);
        section->setWidget(widget);
        box->addWidget(section);
        box->addWidget(line());
        return section;
    };
    m_factorySection = metadataSection(Bank::Type_FACTORY_CALIBRATED, m_factoryBox);
    m_fieldSection = metadataSection(Bank::Type_FIELD_ADJUSTED, m_fieldBox);

    m_logSection = adjusterSubSection(content);
    m_logSection->setContentMargins(QMargins(4, 4, 4, 4));
    m_logView = new QPlainTextEdit(m_logSection);
    m_logView->setReadOnly(true);
    m_logView->setFrameShape(QFrame::NoFrame);
    m_logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_logView->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
    m_logView->setMinimumWidth(200);
    m_logSection->setWidget(m_logView);
    box->addWidget(m_logSection);
    box->addWidget(line());
    box->addStretch(1);
    scroll->setWidget(content);
    setWidget(scroll);
    // Comes after all sections exist, since it sets texts on every one of them without null
    // checks.
    retranslate();

    // The sink captures this panel, so it has to be removed before the panel is gone; the
    // destructor does that.
    m_tweaker->setLogSink([this](const QString& text, bool newLine) { logMessage(text, newLine); });
    connect(m_tweaker, &Calibration::CalibrationTweaker::editSetChange, this, [this] {
        syncStartingPointBoxes();
        updateStartingPointAvailability();
        applyEnabling();
    });
    connect(m_tweaker, &Calibration::CalibrationTweaker::editsStateChange, this, &FixtureAdjusterWidget::applyEnabling);
    // While an operation runs, the cached availability is kept. It is computed again once the
    // service is idle, because the operation may have changed which fixtures have a field adjusted
    // bank.
    connect(m_tweaker, &Calibration::CalibrationTweaker::networkOpChange, this, [this] {
        if (!m_tweaker->isBusy())
            updateStartingPointAvailability();
        applyEnabling();
    });
    connect(m_buttons[Discard], &QPushButton::clicked, m_tweaker,
            [this] { m_tweaker->discardSelectedAdjustments(); });
    connect(m_buttons[DiscardAll], &QPushButton::clicked, this, &FixtureAdjusterWidget::confirmDiscardAll);
    connect(m_buttons[ResetToFactory], &QPushButton::clicked, this, &FixtureAdjusterWidget::openResetToFactory);
    connect(m_buttons[StoreToFixtures], &QPushButton::clicked, m_tweaker, [this] { m_tweaker->storeAllAdjustments(); });
    // Switching boxes in the exclusive group reports two toggles, one off and one on. Acting on
    // the checked one sets the bank once per switch.
    connect(m_startingPoint, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            m_tweaker->setStartingBank(Bank::Type(id));
    });

    // Brings the panel in line with whatever state the service already has, in the order that
    // applyEnabling() needs.
    updateStartingPointAvailability();
    syncStartingPointBoxes();
    applyEnabling();
}

FixtureAdjusterWidget::~FixtureAdjusterWidget()
{
    // The service outlives the panel: it must stop writing into it first.
    m_tweaker->setLogSink(nullptr);
}

// Gives null for a bank that has no check box here.
QCheckBox* FixtureAdjusterWidget::startingPointBox(int bank) const
{
    return bank == Bank::Type_FACTORY_CALIBRATED ? m_factoryBox : bank == Bank::Type_FIELD_ADJUSTED ? m_fieldBox : nullptr;
}

void FixtureAdjusterWidget::retranslate()
{
    setTitle(tr("Fixture Adjuster"));
    m_manualSection->setTitle(tr("Manual Adjustment"));
    m_engineeringSection->setTitle(tr("Engineering Adjustment"));
    m_actionsSection->setTitle(tr("Actions"));
    m_logSection->setTitle(tr("Comms Log"));
    m_factorySection->setTitle(tr("Factory Calibration Metadata"));
    m_fieldSection->setTitle(tr("Field Adjusted Calibration Metadata"));
    m_factoryBox->setText(wrapInTwoLines(tr("Use factory adjusted calibrations as a starting point")));
    m_fieldBox->setText(wrapInTwoLines(tr("Use field adjusted calibrations as a starting point")));
    m_buttons[Discard]->setText(tr("Discard"));
    m_buttons[DiscardAll]->setText(tr("Discard All"));
    m_buttons[ResetToFactory]->setText(tr("Reset to Factory"));
    m_buttons[StoreToFixtures]->setText(tr("Store to Fixtures"));
}

void FixtureAdjusterWidget::clearCommsLog()
{
    m_commsLog.clear();
    m_logView->clear();
}

// Keeps the newest line on top and drops the oldest lines beyond kLogLines. A text without newLine
// continues the top line with no separator added: "A" and "B" as new lines, then " ok", give "B
// ok" above "A".
void FixtureAdjusterWidget::logMessage(const QString& text, bool newLine)
{
    if (newLine) {
        m_commsLog.prepend(text);
        while (m_commsLog.size() > kLogLines)
            m_commsLog.removeLast();
    } else if (!m_commsLog.isEmpty()) {
        m_commsLog.first() += text;
    } else {
        return; // the outcome of an operation whose line was cleared away
    }
    m_logView->setPlainText(m_commsLog.join(QLatin1Char('\n')));
}

// One fixture without a tweaker or without a field adjusted bank makes the choice unavailable for
// the whole edit set, as does an empty set. This only stores the answer; applyEnabling() has to
// follow for the boxes to show it.
void FixtureAdjusterWidget::updateStartingPointAvailability()
{
    const auto& editSet = m_tweaker->editSet();
    bool available = !editSet.empty();
    for (const Calibration::EditKey& key : editSet) {
        const Calibration::FixtureTweaker* tweaker = m_tweaker->findFixtureTweaker(key.fixture, key.layer);
        if (!tweaker || !tweaker->hasFieldAdjustedBank()) {
            available = false;
            break;
        }
    }
    m_startingPointAvailable = available;
}

// Shows the bank the edit set starts from; never changes it.
void FixtureAdjusterWidget::syncStartingPointBoxes()
{
    // With the group's signals blocked, checking a box here does not run the toggle handler, which
    // would set the starting bank on the service.
    const QSignalBlocker blocker(m_startingPoint);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted to let
    // both boxes be off for a mixed edit set.
    m_startingPoint->setExclusive(false);
    std::optional<int32_t> common;
    bool mixed = false;
    for (const Calibration::EditKey& key : m_tweaker->editSet()) {
        const Calibration::FixtureTweaker* tweaker = m_tweaker->findFixtureTweaker(key.fixture, key.layer);
        if (!tweaker)
            continue;
        for (const int32_t bank : tweaker->startingBanks(key.module)) {
            // Two field adjusted banks keep the field box checked; a factory bank after a field
            // one marks the set as mixed.
            if (common && *common != bank)
                mixed = true;
            common = bank;
        }
        if (mixed || !common)
            break;
    }
    // With no bank found, as for an empty edit set, the factory box is the one checked.
    const int32_t bank = common.value_or(Bank::Type_FACTORY_CALIBRATED);
    m_factoryBox->setChecked(!mixed && bank == Bank::Type_FACTORY_CALIBRATED);
    m_fieldBox->setChecked(!mixed && bank == Bank::Type_FIELD_ADJUSTED);
    m_startingPoint->setExclusive(true);
}

// Sole place where the enabled state of the controls is set, so each handler that changes one of
// its inputs ends by calling it. A busy service disables everything handled here.
void FixtureAdjusterWidget::applyEnabling()
{
    m_interactive = !m_tweaker->isBusy();
    const bool editing = m_interactive && !m_tweaker->editSet().empty();
    m_manual->setEnabled(editing);
    // Disables the matrix controls rather than the whole widget, so the hexadecimal switch keeps
    // working during an operation.
    m_engineering->setControlsEnabled(editing);
    m_buttons[Discard]->setEnabled(m_interactive && m_tweaker->hasUnsavedEditsInSelection());
    m_buttons[DiscardAll]->setEnabled(m_interactive && m_tweaker->hasUnstoredAdjustments(true));
    // Does not depend on the edit set, because the reset works on the fixture selection instead.
    m_buttons[ResetToFactory]->setEnabled(m_interactive);
    m_buttons[StoreToFixtures]->setEnabled(m_interactive && m_tweaker->hasUnstoredAdjustments(false));
    m_factoryBox->setEnabled(m_interactive && m_startingPointAvailable);
    m_fieldBox->setEnabled(m_interactive && m_startingPointAvailable);
}

void FixtureAdjusterWidget::confirmDiscardAll()
{
    Pylon::MessagePrompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = tr("Discard All Adjustments");
    prompt.text = tr("Are you sure you want to go ahead?");
    prompt.informativeText = tr("All field calibration adjustments not stored to fixtures will be discarded.");
    prompt.buttons = QMessageBox::Yes | QMessageBox::No;
    // No is the default button, so confirming the prompt without a choice does not discard
    // anything.
    prompt.defaultButton = QMessageBox::No;
    if (Pylon::Prompt::ask(window(), prompt).button == QMessageBox::Yes)
        m_tweaker->discardAllAdjustments();
}

void FixtureAdjusterWidget::openResetToFactory()
{
    auto* dialog = new CopyFactoryCalibrationDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The lambda copies the service pointer and the selection function instead of capturing the
    // panel. The selection is read when the dialog is accepted, not when it opens.
    connect(dialog, &CopyFactoryCalibrationDialog::modeAccepted, m_tweaker, [tweaker = m_tweaker, selected = m_selectedFixtures](int mode) {
        tweaker->copyFactoryCalibration(Calibration::CalibrationTweaker::CopyMode(mode), selected());
    });
    // Returns at once rather than waiting for an answer, which is why the dialog lives on the heap
    // and deletes itself on closing.
    dialog->open();
}
