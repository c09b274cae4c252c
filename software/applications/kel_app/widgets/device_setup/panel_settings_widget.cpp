/*
 * Shows the brightness, colour temperature and gamma curve of the stored global settings and turns
 * changes of the controls into archive commands. A slider or spin box change goes through
 * beginEdit and waits on m_commitTimer until commitPending reads the control and issues the
 * command; a curve choice is committed at once. m_pendingEdit names the one kind of edit under
 * way, and m_editSequence is the number its commits share. The way back is loadValues, which
 * blocks the controls' signals so that showing a stored value starts no edit. m_busy keeps refresh
 * from reloading while a command of this widget runs.
 */
#include "panel_settings_widget.h"
#include "input/clamping_spin_box.h"

#include "gamma_curve_editor.h"

#include "kel_app/archive_commands/archive_command_functions.h"
#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/archive_commands/pending_edits.h"
#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_transponders.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/gamma/gamma_setting.h"
#include "show_objects/objects/presets/capture_preset.h"

#include "input/pylon_slider.h"
#include "input/slider_spin_box_helper.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>

#include <optional>
#include <utility>

// Set only while an editor's exec runs; as a static it is seen by every instance's
// rebuildGammaList.
GammaCurveEditor* PanelSettingsInternalWidget::s_openGammaCurveEditor = nullptr;

namespace {

// The kinds m_pendingEdit can hold; commitPending chooses its command by them.
enum Edit { NoEdit = 0, BrightnessEdit = 1, ColourTemperatureEdit = 2, GammaEdit = 3 };

// Returns a copy, so the result does not depend on the preset object staying alive. Empty when the
// array, its object 0 or the global properties are missing.
std::optional<ShowObjects::GlobalScreenProperties> storedGlobal()
{
    if (!Archive::getArray(ShowObjects::CAPTURE_PRESET_ARRAY_ID))
        return std::nullopt;
    const auto preset = Archive::getObject<ShowObjects::CapturePreset>(ShowObjects::CAPTURE_PRESET_ARRAY_ID, 0);
    const ShowObjects::GlobalScreenProperties* global = preset ? preset->getGlobalProperties() : nullptr;
    if (!global)
        return std::nullopt;
    return *global;
}

// The curve the list shows for the edit preset: a curve the show no longer has reads as curve 0.
int64_t shownGammaId(const std::optional<ShowObjects::GlobalScreenProperties>& global)
{
    // -1 equals no row's id, so the list then shows no selection.
    if (!global)
        return -1;
    const auto setting = ShowObjects::gammaSettingInUse(global->gammaCurve);
    return setting ? setting->objectId() : int64_t(global->gammaCurve);
}

// Digits the operator is typing that the box has not taken yet (it takes them with Return or
// when the focus leaves): a reload must not write over them.
bool isBeingTyped(const QSpinBox* box)
{
    // With keyboard tracking on, the box takes each digit as it is typed, so nothing can be
    // waiting.
    if (!box->hasFocus() || box->keyboardTracking())
        return false;
    // Rebuilds the text the box would show for its value and compares. With 6500 taken and "65"
    // typed, the texts differ and the box counts as being typed in. The separator is removed
    // because the locale may write "6,500" where the box shows "6500".
    QString shown = box->locale().toString(box->value());
    if (!box->isGroupSeparatorShown())
        shown.remove(box->locale().groupSeparator());
    return box->cleanText() != shown;
}

QSpacerItem* gap() { return new QSpacerItem(0, 8, QSizePolicy::Ignored, QSizePolicy::Fixed); }

constexpr std::pair<int, int> kColourTemperatureRange{2000, 11000};

} // namespace

PanelSettingsInternalWidget::PanelSettingsInternalWidget(QWidget* parent) : TranslatableWidget<QWidget>(parent)
{
    m_brightnessLabel = new QLabel(this);
    m_brightnessSlider = new PylonSlider(this);
    m_brightnessSlider->setOrientation(Qt::Horizontal);
    m_brightnessSpin = new ClampingSpinBox(this);
    m_brightnessSpin->setSuffix(QStringLiteral("%"));
    m_brightness = new SliderSpinBoxHelper(m_brightnessSlider, m_brightnessSpin, this);
    m_brightness->setRange({0, 100});
    m_colourTempLabel = new QLabel(this);
    m_colourTempSlider = new PylonSlider(this);
    m_colourTempSlider->setOrientation(Qt::Horizontal);
    m_colourTempSpin = new ClampingSpinBox(this);
    m_colourTempSpin->setSuffix(QStringLiteral("K"));
    m_colourTemp = new SliderSpinBoxHelper(m_colourTempSlider, m_colourTempSpin, this);
    m_colourTemp->setRange(kColourTemperatureRange);
    // A number typed reaches the wall when its edit ends (Return, the focus leaving), never digit
    // by digit: "80" would dim the wall to 8 % first. The arrows and the slider still act at once.
    m_brightnessSpin->setKeyboardTracking(false);
    m_colourTempSpin->setKeyboardTracking(false);
    m_gammaLabel = new QLabel(this);
    m_gammaCombo = new QComboBox(this);
    m_gammaCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_editCurves = new QPushButton(this);

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(4, 4, 4, 4);
    m_grid->setVerticalSpacing(0);
    m_grid->setColumnStretch(0, 1);
    m_grid->addWidget(m_brightnessLabel, 0, 0, 1, 2);
    m_grid->addWidget(m_brightnessSlider, 1, 0);
    m_grid->addWidget(m_brightnessSpin, 1, 1, Qt::AlignRight);
    m_grid->addItem(gap(), 2, 0, 1, 2);
    m_grid->addWidget(m_colourTempLabel, 3, 0, 1, 2);
    m_grid->addWidget(m_colourTempSlider, 4, 0);
    m_grid->addWidget(m_colourTempSpin, 4, 1, Qt::AlignRight);
    m_grid->addItem(gap(), 5, 0, 1, 2);
    m_grid->addWidget(m_gammaLabel, 6, 0, 1, 2);
    m_grid->addWidget(m_gammaCombo, 7, 0, Qt::AlignLeft);
    m_grid->addWidget(m_editCurves, 7, 1, Qt::AlignRight);
    m_grid->setRowStretch(8, 1);
    setTabOrder(m_brightnessSlider, m_brightnessSpin);
    setTabOrder(m_brightnessSpin, m_colourTempSlider);
    setTabOrder(m_colourTempSlider, m_colourTempSpin);
    setTabOrder(m_colourTempSpin, m_gammaCombo);
    setTabOrder(m_gammaCombo, m_editCurves);

    // Connected after the ranges are set, so a value that setRange moves during construction
    // starts no edit.
    connect(m_brightness, &SliderSpinBoxHelper::valueChanged, this, &PanelSettingsInternalWidget::onBrightnessChanged);
    connect(m_colourTemp, &SliderSpinBoxHelper::valueChanged, this,
            &PanelSettingsInternalWidget::onColourTemperatureChanged);
    connect(m_gammaCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PanelSettingsInternalWidget::onGammaIndexChanged);
    connect(m_editCurves, &QPushButton::clicked, this, &PanelSettingsInternalWidget::onEditCurvesClicked);

    m_gammaTransponder = std::make_unique<Archive::ArrayTransponder>(ShowObjects::GAMMA_ARRAY_ID);
    connect(m_gammaTransponder.get(), &Archive::ArrayTransponder::arrayChanged, this,
            &PanelSettingsInternalWidget::rebuildGammaList);

    // Started only when idle, so the first change of a burst fixes the moment of the commit and a
    // long drag is committed at intervals, not just at its end.
    m_commitTimer = new QTimer(this);
    m_commitTimer->setSingleShot(true);
    connect(m_commitTimer, &QTimer::timeout, this, &PanelSettingsInternalWidget::commitPending);
    // Restarted by each change, so it fires only after a pause; the next change then gets a new
    // edit number.
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    connect(m_holdTimer, &QTimer::timeout, this, &PanelSettingsInternalWidget::startNewEdit);
    m_heldEdit = std::make_unique<PendingEdits::Registration>([this] { return commitHeldEdit(); });

    // The list comes first, because loadValues selects a row by its id and needs the rows in
    // place.
    rebuildGammaList();
    loadValues();
}

// A value still waiting on the timer is committed here, as the timer ends with the widget.
PanelSettingsInternalWidget::~PanelSettingsInternalWidget()
{
    m_heldEdit.reset();
    commitHeldEdit();
    m_gammaTransponder.reset();
}

// Commits a waiting value now and tells whether there was one. The active timer is the sole mark
// of a held value; it is stopped before the commit, so that a nested call finds nothing left to
// do.
bool PanelSettingsInternalWidget::commitHeldEdit()
{
    if (!m_commitTimer->isActive())
        return false;
    m_commitTimer->stop();
    commitPending();
    return true;
}

void PanelSettingsInternalWidget::retranslate()
{
    m_brightnessLabel->setText(tr("Brightness"));
    m_colourTempLabel->setText(tr("Colour Temperature"));
    m_gammaLabel->setText(tr("Gamma"));
    m_editCurves->setText(tr("Edit Curves"));
}

// Moves to the next edit number, in the range 0 to 100. The test is >= because the gamma commit
// also raises the counter, without wrapping: from 101 this call reaches 102 and returns to 0.
void PanelSettingsInternalWidget::startNewEdit()
{
    ++m_editSequence;
    if (m_editSequence >= 101)
        m_editSequence = 0;
}

// Prepares for a change of the given kind. Other editors' held changes land first, then this
// widget's own held value of another kind, and only then does the new edit get its number.
void PanelSettingsInternalWidget::beginEdit(int kind)
{
    // What another editor holds was made before this edit: it lands first, as its own step,
    // while the controls keep the value just set (no reload over them).
    {
        const bool wasBusy = m_busy;
        m_busy = true;
        // Puts back the earlier state instead of false, since the widget may already have been
        // busy.
        const auto restore = qScopeGuard([this, wasBusy] { m_busy = wasBusy; });
        PendingEdits::commitAllBut(m_heldEdit.get());
    }
    // The same kind goes on under the same number, unless the hold timer has moved it on since.
    if (m_pendingEdit == kind)
        return;
    // Must come before m_pendingEdit changes: commitPending picks its command by the old kind and
    // uses the old number.
    commitHeldEdit();
    m_pendingEdit = kind;
    startNewEdit();
}

void PanelSettingsInternalWidget::onBrightnessChanged(int value)
{
    const auto global = storedGlobal();
    // A value equal to the stored one is no edit. With nothing stored it is compared with 0, the
    // value loadValues shows in that case.
    if (value == (global ? int(global->maxBrightness) : 0))
        return;
    beginEdit(BrightnessEdit);
    // A running timer is left alone; the commit reads the slider when it fires, so values passed
    // in between are folded into the last one.
    if (!m_commitTimer->isActive())
        m_commitTimer->start(kCommitIntervalMs);
    m_holdTimer->start(kEditHoldMs);
}

void PanelSettingsInternalWidget::onColourTemperatureChanged(int value)
{
    const auto global = storedGlobal();
    if (value == (global ? int(global->colourTemp) : 0))
        return;
    beginEdit(ColourTemperatureEdit);
    if (!m_commitTimer->isActive())
        m_commitTimer->start(kCommitIntervalMs);
    m_holdTimer->start(kEditHoldMs);
}

void PanelSettingsInternalWidget::onGammaIndexChanged(int index)
{
    // Changes made by a list rebuild or by clearing the selection are not the operator's.
    if (m_busy || index == -1)
        return;
    const auto global = storedGlobal();
    if (int64_t(m_gammaCombo->itemData(index).toUInt()) == (global ? int64_t(global->gammaCurve) : -1))
        return;
    beginEdit(GammaEdit);
    // A choice from the list is complete in itself, so it does not wait for the timer.
    commitPending();
    m_holdTimer->start(kEditHoldMs);
}

int32_t PanelSettingsInternalWidget::currentGammaId() const
{
    return m_gammaCombo->currentIndex() < 0 ? 0 : int32_t(m_gammaCombo->currentData().toUInt());
}

// Issues the command for the edit under way, with the values the controls hold now, not those at
// the time of the change. m_pendingEdit is left set, so that a further change of the same kind
// continues the edit.
void PanelSettingsInternalWidget::commitPending()
{
    switch (m_pendingEdit) {
    case BrightnessEdit:
        // While this is set, refresh does nothing, so a reload asked for during the command cannot
        // overwrite the controls.
        m_busy = true;
        // No listed curve (a stored one hidden by a duplicate name, or none): the stored curve
        // stays, so that a brightness change never switches the wall to another curve.
        if (m_gammaCombo->currentIndex() < 0)
            ArchiveCommands::setGlobalGammaAndBrightnessFromPreset(uint8_t(m_brightnessSlider->value()), m_editSequence);
        else
            ArchiveCommands::setGlobalGammaAndBrightness(uint8_t(m_brightnessSlider->value()), currentGammaId(),
                                                         m_editSequence);
        m_busy = false;
        break;
    case ColourTemperatureEdit:
        m_busy = true;
        ArchiveCommands::setGlobalColourTemp(uint16_t(m_colourTempSlider->value()), m_editSequence);
        m_busy = false;
        break;
    case GammaEdit: {
        m_busy = true;
        // The command gets the present number and the counter moves on at once: with 7, this
        // choice is sent as 7 and the next change uses 8 or later. Two curve choices in quick
        // succession therefore never share a number.
        const int sequence = m_editSequence++;
        // The command sets both values, so the brightness shown goes along with the new curve.
        ArchiveCommands::setGlobalGammaAndBrightness(uint8_t(m_brightnessSpin->value()), currentGammaId(), sequence);
        m_busy = false;
        break;
    }
    default:
        break;
    }
    // Comes after m_busy is cleared, so a listener may call refresh and get a real reload.
    emit panelSettingsChanged();
}

void PanelSettingsInternalWidget::loadValues()
{
    // A value the gate still holds was made on the settings as they were: it lands before they
    // are shown anew. Inside another step nothing can be recorded, and the step shows what it set,
    // unless that step is another held edit landing first: this one stays held and shown, and
    // lands next as its own step.
    const bool stayHeld =
        m_commitTimer->isActive() && ArchiveCommands::isRunningStep() && PendingEdits::isCommitting();
    if (!stayHeld) {
        // Within a running step the held value is dropped by stopping its timer; otherwise it is
        // committed.
        if (ArchiveCommands::isRunningStep())
            m_commitTimer->stop();
        else
            commitHeldEdit();
    }
    // Read only after the held value has been dealt with, so that a value just committed is
    // included.
    const auto global = storedGlobal();
    {
        // The helpers are blocked, not the slider and spin box: it is the helpers' valueChanged
        // that starts an edit.
        const QSignalBlocker brightness(m_brightness);
        const QSignalBlocker colourTemp(m_colourTemp);
        // Two cases keep what the control shows: a held value of this kind and digits not yet
        // taken.
        if (!(stayHeld && m_pendingEdit == BrightnessEdit) && !isBeingTyped(m_brightnessSpin))
            m_brightness->setValue(global ? global->maxBrightness : 0);
        if (!(stayHeld && m_pendingEdit == ColourTemperatureEdit) && !isBeingTyped(m_colourTempSpin))
            m_colourTemp->setValue(global ? global->colourTemp : 0);
    }
    selectGammaSetting(shownGammaId(global));
}

// Selects the first row with this id, or none when there is no match. The comparison is 64 bits
// wide so that -1 stays apart from every unsigned id; 0xFFFFFFFF widens to 4294967295.
void PanelSettingsInternalWidget::selectGammaSetting(int64_t id)
{
    const QSignalBlocker blocker(m_gammaCombo);
    int index = -1;
    for (int i = 0; i < m_gammaCombo->count(); ++i) {
        if (int64_t(m_gammaCombo->itemData(i).toUInt()) == id) {
            index = i;
            break;
        }
    }
    m_gammaCombo->setCurrentIndex(index);
}

void PanelSettingsInternalWidget::rebuildGammaList()
{
    // Saved and restored, as the gamma array can change while a command of this widget is running.
    const bool wasBusy = m_busy;
    m_busy = true;
    {
        const QSignalBlocker blocker(m_gammaCombo);
        m_gammaCombo->clear();
        // The map also sorts: rows come out in the order of their names, compared
        // case-sensitively, so "Zeta" stands before "alpha".
        QMap<QString, uint32_t> byName;
        if (Archive::getArray(ShowObjects::GAMMA_ARRAY_ID)) {
            auto it = Archive::ArrayIterator<ShowObjects::GammaSetting>(Archive::iterate(ShowObjects::GAMMA_ARRAY_ID));
            while (it.next()) {
                // Of curves with the same name only the first is listed. If the stored curve is
                // one of the others, no row is selected and commitPending takes its branch for an
                // unlisted curve.
                if (!byName.contains(it.current()->userName))
                    byName.insert(it.current()->userName, uint32_t(it.current()->objectId()));
            }
        }
        for (auto entry = byName.cbegin(); entry != byName.cend(); ++entry)
            m_gammaCombo->addItem(entry.key(), QVariant::fromValue<uint>(entry.value()));
        // While the curve editor runs, its curve is the one shown.
        const auto global = storedGlobal();
        selectGammaSetting(s_openGammaCurveEditor ? s_openGammaCurveEditor->gammaSettingId() : shownGammaId(global));
    }
    m_busy = wasBusy;
}

void PanelSettingsInternalWidget::onEditCurvesClicked()
{
    // With nothing selected the editor opens on curve 0.
    const uint32_t id = m_gammaCombo->currentIndex() < 0 ? 0 : m_gammaCombo->currentData().toUInt();
    GammaCurveEditor editor(int32_t(id), this);
    // exec runs its own event loop, so the list can be rebuilt while the dialog is open; the
    // pointer lets the rebuild select the editor's curve.
    s_openGammaCurveEditor = &editor;
    editor.exec();
    // Cleared before the editor goes out of scope, or a later rebuild would read a destroyed
    // object.
    s_openGammaCurveEditor = nullptr;
}

void PanelSettingsInternalWidget::setColourTemperatureRange(int minimum, int maximum)
{
    // With 9000 shown and a new maximum of 8000, the box moves to 8000 and that is handled as an
    // operator's edit. If the helper has already reported the move, the second call just continues
    // the same edit.
    const int before = m_colourTempSpin->value();
    m_colourTemp->setRange({minimum, maximum});
    // A value the new range excludes moves to its bound, and the wall follows.
    if (m_colourTempSpin->value() != before)
        onColourTemperatureChanged(m_colourTempSpin->value());
}

// Takes the controls out of the grid only. They are not deleted and their connections stay, so
// changes made while they are laid out elsewhere are still committed here.
void PanelSettingsInternalWidget::detachColourTemperatureControls()
{
    m_grid->removeWidget(m_colourTempSlider);
    m_grid->removeWidget(m_colourTempSpin);
}

void PanelSettingsInternalWidget::reattachColourTemperatureControls()
{
    // The same cells as in the constructor; adding the controls to the grid also makes them
    // children of this widget again.
    m_grid->addWidget(m_colourTempSlider, 4, 0);
    m_grid->addWidget(m_colourTempSpin, 4, 1, Qt::AlignRight);
    // The range a borrower's gamut narrowed to was its own: here every temperature can be set.
    setColourTemperatureRange(kColourTemperatureRange.first, kColourTemperatureRange.second);
}

PanelSettingsWidget::PanelSettingsWidget(QWidget* parent) : TranslatableWidget<GroupSectionBox>(parent)
{
    m_content = new PanelSettingsInternalWidget(this);
    setWidget(m_content);
}

void PanelSettingsWidget::retranslate() { setTitle(tr("Global Screen Settings")); }

// Does nothing while a command of the content runs, since its controls already show the value
// being set.
void PanelSettingsWidget::refresh()
{
    if (!m_content->isBusy())
        m_content->loadValues();
}

void PanelSettingsWidget::setColourTemperatureRange(int minimum, int maximum)
{
    m_content->setColourTemperatureRange(minimum, maximum);
}
