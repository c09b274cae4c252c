/*
 * Builds the workspace tab of the preferences and moves its values between the controls and the
 * PreferencesManager. The constructor creates the controls without text and ends by calling
 * load(), retranslate() supplies the wording, and apply() writes the values back. Nothing is
 * stored until apply() runs, so dropping the widget discards the edits. In 1:1 mode the unit is
 * displayed but not written.
 */
#include "workspace_preferences_widget.h"
#include "input/clamping_spin_box.h"

#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"

#include "fonts/fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The units offered, in the order shown; feet and metres are kept for older settings only.
constexpr PositionUnits kListedUnits[] = {Millimeters, Inches, Pixels};

// The range runs from 1 to 359, which leaves out 0 and 360, the turns that would change nothing.
// It is set before a value is loaded, so a stored 400 ends up as 359.
QSpinBox *makeRotationBox(QWidget *parent)
{
    auto *box = new ClampingSpinBox(parent);
    box->setRange(1, 359);
    box->setSuffix(QStringLiteral("\u00B0"));
    return box;
}

} // namespace

// The preferences must not be null, as load() reads them before the constructor returns. The
// widget keeps the pointer for apply(), so they have to outlive it.
WorkspacePreferencesWidget::WorkspacePreferencesWidget(bool oneToOne, PreferencesManager *preferences,
                                                       FixtureLibrary *library, QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_oneToOne(oneToOne)
    , m_preferences(preferences)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_unitsGroup = new QGroupBox(this);
    auto *units = new QGridLayout(m_unitsGroup);
    m_unitsLabel = new QLabel(m_unitsGroup);
    m_unitsBox = new QComboBox(m_unitsGroup);
    // The items carry the unit as uint data and no text yet; retranslate() derives the names from
    // that data. load() searches by the same data, so the order of the list can change without
    // affecting stored settings.
    for (PositionUnits unit : kListedUnits)
        m_unitsBox->addItem(QString(), uint(unit));
    m_hint = new QLabel(m_unitsGroup);
    m_hint->setWordWrap(true);
    m_hint->setFont(Tessella::font(6));
    units->addWidget(m_unitsLabel, 0, 0);
    units->addWidget(m_unitsBox, 0, 1, Qt::AlignRight);
    units->addWidget(m_hint, 1, 0, 1, 2);
    units->setColumnStretch(1, 1);
    layout->addWidget(m_unitsGroup);

    m_gridGroup = new QGroupBox(this);
    auto *grid = new QGridLayout(m_gridGroup);
    m_gridSpacing = PreferenceEditors::makeGridSpacing(preferences, library, m_gridGroup);
    // The grid spacing editor is optional. Without one its label is not created either, which is
    // why retranslate() tests the label before using it.
    if (m_gridSpacing.widget) {
        m_gridSpacingLabel = new QLabel(m_gridGroup);
        grid->addWidget(m_gridSpacingLabel, 0, 0);
        grid->addWidget(m_gridSpacing.widget, 0, 1, Qt::AlignRight);
    }
    m_enableGrid = new QCheckBox(m_gridGroup);
    grid->addWidget(m_enableGrid, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(m_gridGroup);

    m_pasteGroup = new QGroupBox(this);
    auto *paste = new QVBoxLayout(m_pasteGroup);
    m_pasteUnderMouse = new QCheckBox(m_pasteGroup);
    paste->addWidget(m_pasteUnderMouse);
    layout->addWidget(m_pasteGroup);

    m_rotationGroup = new QGroupBox(this);
    auto *rotation = new QGridLayout(m_rotationGroup);
    m_rotationRLabel = new QLabel(m_rotationGroup);
    m_rotationShiftRLabel = new QLabel(m_rotationGroup);
    m_rotationR = makeRotationBox(m_rotationGroup);
    m_rotationShiftR = makeRotationBox(m_rotationGroup);
    rotation->addWidget(m_rotationRLabel, 0, 0);
    rotation->addWidget(m_rotationR, 0, 1, Qt::AlignRight);
    rotation->addWidget(m_rotationShiftRLabel, 1, 0);
    rotation->addWidget(m_rotationShiftR, 1, 1, Qt::AlignRight);
    rotation->setColumnStretch(1, 1);
    layout->addWidget(m_rotationGroup);

    m_fixturesGroup = new QGroupBox(this);
    auto *fixtures = new QVBoxLayout(m_fixturesGroup);
    m_snap = new QCheckBox(m_fixturesGroup);
    m_coordinateToolTip = new QCheckBox(m_fixturesGroup);
    m_magnified = new QCheckBox(m_fixturesGroup);
    fixtures->addWidget(m_snap);
    fixtures->addWidget(m_coordinateToolTip);
    fixtures->addWidget(m_magnified);
    layout->addWidget(m_fixturesGroup);
    layout->addStretch();

    // Has to come last, because load() sets controls from every group above.
    load();
}

void WorkspacePreferencesWidget::load()
{
    if (m_oneToOne) {
        // Displays pixels whatever unit is stored and locks the box. The stored unit is not
        // touched, and apply() skips it in this mode.
        m_unitsBox->setCurrentIndex(m_unitsBox->findData(uint(Pixels)));
        m_unitsBox->setEnabled(false);
    } else {
        bool ok = false;
        const uint stored = m_preferences->value(PreferencesManager::PlanPositionUnits).toUInt(&ok);
        // A value that is not a number falls back to 0, the first listed unit. A valid unit that
        // is not listed, such as feet, makes findData() return -1, which leaves the box without a
        // selection.
        m_unitsBox->setCurrentIndex(m_unitsBox->findData(ok ? stored : 0u));
    }
    m_enableGrid->setChecked(m_preferences->value(PreferencesManager::PlanShowGrid).toBool());
    m_pasteUnderMouse->setChecked(m_preferences->value(PreferencesManager::PasteUnderMouse).toBool());
    m_snap->setChecked(m_preferences->value(PreferencesManager::PlanSnapToFixture).toBool());
    m_coordinateToolTip->setChecked(m_preferences->value(PreferencesManager::PlanFixtureCoordinateToolTip).toBool());
    m_magnified->setChecked(m_preferences->value(PreferencesManager::EnableMagnifiedFixtures).toBool());
    // The spin boxes clamp what lies outside one to 359 degrees.
    m_rotationR->setValue(m_preferences->value(PreferencesManager::PlanRotationShortcutR).toInt());
    m_rotationShiftR->setValue(m_preferences->value(PreferencesManager::PlanRotationShortcutShiftR).toInt());
}

// Writes in a fixed order that the dialog's tests compare with the announcements, so a new
// preference should be added at a deliberate place. Unchanged values are written too, without
// being announced.
void WorkspacePreferencesWidget::apply()
{
    // With no selection, currentData() would be invalid and convert to 0, so a stored feet setting
    // would silently turn into millimetres. Skipping the write keeps it.
    if (!m_oneToOne && m_unitsBox->currentIndex() >= 0)
        m_preferences->setValue(PreferencesManager::PlanPositionUnits, m_unitsBox->currentData().toUInt());
    m_preferences->setValue(PreferencesManager::PlanShowGrid, m_enableGrid->isChecked());
    // The function belongs to the optional editor and is empty when there is none; calling an
    // empty std::function would throw. It runs here so the spacing is stored right after the grid
    // switch.
    if (m_gridSpacing.apply)
        m_gridSpacing.apply();
    m_preferences->setValue(PreferencesManager::PasteUnderMouse, m_pasteUnderMouse->isChecked());
    m_preferences->setValue(PreferencesManager::PlanRotationShortcutR, m_rotationR->value());
    m_preferences->setValue(PreferencesManager::PlanRotationShortcutShiftR, m_rotationShiftR->value());
    m_preferences->setValue(PreferencesManager::PlanSnapToFixture, m_snap->isChecked());
    m_preferences->setValue(PreferencesManager::PlanFixtureCoordinateToolTip, m_coordinateToolTip->isChecked());
    m_preferences->setValue(PreferencesManager::EnableMagnifiedFixtures, m_magnified->isChecked());
}

// Sets each text from scratch and appends the colon to a fresh translation, so it can run again
// after a language change without adding a second colon.
void WorkspacePreferencesWidget::retranslate()
{
    m_unitsGroup->setTitle(tr("Units"));
    m_gridGroup->setTitle(tr("Grid"));
    m_pasteGroup->setTitle(tr("Copy Paste"));
    m_rotationGroup->setTitle(tr("Rotation Shortcuts"));
    m_fixturesGroup->setTitle(tr("Fixtures"));
    const QString colon(QLatin1Char(':'));
    m_unitsLabel->setText(tr("Display position coordinates in") + colon);
    if (m_gridSpacingLabel)
        m_gridSpacingLabel->setText(tr("Grid Spacing") + colon);
    m_rotationRLabel->setText(tr("Shortcut R") + colon);
    m_rotationShiftRLabel->setText(tr("Shortcut Shift+R") + colon);
    m_hint->setText(m_oneToOne ? tr("In 1:1 mode the position coordinates are always shown in pixels.")
                               : tr("Millimeters are recommended when fixtures with different pixel pitches are used."));
    m_enableGrid->setText(tr("Enable Grid"));
    m_pasteUnderMouse->setText(tr("Ctrl+V places fixture(s) at mouse location"));
    m_snap->setText(tr("Snap to Fixtures"));
    m_coordinateToolTip->setText(tr("Display Fixture Coordinates Tooltip"));
    m_magnified->setText(tr("Enable Magnified Fixtures"));
    // Goes by each item's data, not its position, and changes only the text, so the current
    // selection survives.
    for (int i = 0; i < m_unitsBox->count(); ++i)
        m_unitsBox->setItemText(i, positionUnitsName(m_unitsBox->itemData(i).toUInt()));
}
