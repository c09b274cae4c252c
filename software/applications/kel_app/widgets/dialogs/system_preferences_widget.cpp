/*
 * Edits the system preferences through a PreferencesManager that is passed in and not owned. The
 * constructor builds the groups, then load() copies the stored values into the controls; from then
 * on edits stay in the widgets until apply() writes them back. Combo boxes exchange values with
 * the manager as item data, not as indexes or texts, so reordering or translating the items does
 * not affect what is stored. The network group depends on an editor supplied from elsewhere and is
 * hidden without one.
 */
#include "system_preferences_widget.h"

#include "kel_app/main/services/preferences_manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

SystemPreferencesWidget::SystemPreferencesWidget(PreferencesManager *preferences, QWidget *parent)
    : TranslatableWidget<QWidget>(parent)
    , m_preferences(preferences)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_appearanceBox = new QGroupBox(this);
    auto *appearance = new QGridLayout(m_appearanceBox);
    m_themeLabel = new QLabel(m_appearanceBox);
    m_themeBox = new QComboBox(m_appearanceBox);
    // load() looks the stored theme up among these items, so they have to be in place before the
    // constructor ends with that call. The same holds for the colours below.
    m_themes = addRetranslationEntry(EnumCombo<Tessella::Theme>::create(
        m_themeBox, {Tessella::Theme::System, Tessella::Theme::Dark, Tessella::Theme::Light}, &Tessella::themeName));
    appearance->addWidget(m_themeLabel, 0, 0);
    appearance->addWidget(m_themeBox, 0, 1, Qt::AlignRight);
    appearance->setColumnStretch(1, 1);
    layout->addWidget(m_appearanceBox);

    m_highlightBox = new QGroupBox(this);
    auto *highlight = new QGridLayout(m_highlightBox);
    m_colourLabel = new QLabel(m_highlightBox);
    m_colourBox = new QComboBox(m_highlightBox);
    m_colours = addRetranslationEntry(EnumCombo<HighlightColour>::create(
        m_colourBox, {HighlightColour::White, HighlightColour::Red, HighlightColour::Green, HighlightColour::Blue},
        &highlightColourName));
    m_moveSupporting = new QCheckBox(m_highlightBox);
    highlight->addWidget(m_colourLabel, 0, 0);
    highlight->addWidget(m_colourBox, 0, 1, Qt::AlignRight);
    // Spans both columns, so the long text is not confined to the label column.
    highlight->addWidget(m_moveSupporting, 2, 0, 1, 2);
    highlight->setColumnStretch(1, 1);
    layout->addWidget(m_highlightBox);

    m_networkBox = new QGroupBox(this);
    auto *network = new QVBoxLayout(m_networkBox);
    // The editor may come back without a widget. The group box is then hidden, as it would
    // otherwise show as an empty frame with a title.
    m_network = PreferenceEditors::makeNetworkInterfaces(m_networkBox);
    if (m_network.widget)
        network->addWidget(m_network.widget);
    else
        m_networkBox->hide();
    layout->addWidget(m_networkBox);

    m_shortcutsBox = new QGroupBox(this);
    auto *shortcuts = new QVBoxLayout(m_shortcutsBox);
    m_presetShortcuts = new QCheckBox(m_shortcutsBox);
    m_blackoutShortcuts = new QCheckBox(m_shortcutsBox);
    shortcuts->addWidget(m_presetShortcuts);
    shortcuts->addWidget(m_blackoutShortcuts);
    layout->addWidget(m_shortcutsBox);
    layout->addStretch();

    // Comes last because it fills controls from the groups above.
    load();
}

// Selects each combo item by its stored data. A value that matches no item gives index -1, which
// leaves that combo without a selection.
void SystemPreferencesWidget::load()
{
    // Finding the stored theme among the items compares QVariants of the theme type.
    registerPreferenceTypes();
    m_themeBox->setCurrentIndex(m_themeBox->findData(m_preferences->value(PreferencesManager::Theme)));
    m_colourBox->setCurrentIndex(m_colourBox->findData(m_preferences->value(PreferencesManager::HighlightColour)));
    m_moveSupporting->setChecked(m_preferences->value(PreferencesManager::UseIdentifyForHighlight).toBool());
    m_presetShortcuts->setChecked(m_preferences->value(PreferencesManager::EnablePresetShortcuts).toBool());
    m_blackoutShortcuts->setChecked(
        m_preferences->value(PreferencesManager::EnableBlackoutFreezeTestpatternShortcut).toBool());
}

// Writes the values control by control, with no check for changes here. The item data goes back as
// the same kind of variant that load() searches for.
void SystemPreferencesWidget::apply()
{
    m_preferences->setValue(PreferencesManager::Theme, m_themeBox->currentData());
    m_preferences->setValue(PreferencesManager::HighlightColour, m_colourBox->currentData());
    m_preferences->setValue(PreferencesManager::UseIdentifyForHighlight, m_moveSupporting->isChecked());
    // Tested apart from the widget, since calling an empty std::function would throw.
    if (m_network.apply)
        m_network.apply();
    m_preferences->setValue(PreferencesManager::EnablePresetShortcuts, m_presetShortcuts->isChecked());
    m_preferences->setValue(PreferencesManager::EnableBlackoutFreezeTestpatternShortcut,
                            m_blackoutShortcuts->isChecked());
}

void SystemPreferencesWidget::retranslate()
{
    m_appearanceBox->setTitle(tr("Appearance"));
    m_highlightBox->setTitle(tr("Highlight"));
    m_networkBox->setTitle(tr("Network"));
    m_shortcutsBox->setTitle(tr("Keyboard Shortcuts"));
    // The colon is added outside the translated text here, while "Colour:" has it inside.
    // Translations are looked up by the exact source text, so moving a colon would lose the
    // existing entry.
    m_themeLabel->setText(tr("Theme") + QLatin1Char(':'));
    m_colourLabel->setText(tr("Colour:"));
    m_moveSupporting->setText(tr("Move Supporting Fixtures"));
    m_presetShortcuts->setText(tr("Enable Preset shortcuts (F1-F12, Shift+F1-F12, Ctrl+F1-F12, Alt+F1-F12)"));
    m_blackoutShortcuts->setText(tr("Enable Blackout, Freeze and Test Pattern shortcuts (O, F, T)"));
    // Finds the item by its theme value, so the tooltip stays with it if the list is reordered,
    // and is skipped if the item is missing.
    const int system = m_themeBox->findData(QVariant::fromValue(Tessella::Theme::System));
    if (system >= 0)
        m_themeBox->setItemData(system, tr("Utilise the current system preferences"), Qt::ToolTipRole);
}
