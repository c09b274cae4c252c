#pragma once

// The "System" tab of the preferences: theme, highlight, network interfaces and shortcuts.

#include "preference_editors.h"

#include "templates/translatable_widget.h"
#include "theme/theme.h"

#include "kel_app/main/services/preference_types.h"

#include <QWidget>

class PreferencesManager;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

class SystemPreferencesWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    SystemPreferencesWidget(PreferencesManager *preferences, QWidget *parent = nullptr);

    // Writes every control back; only values that differ are announced by the manager.
    void apply();
    void retranslate() override;

    QComboBox *themeBox() const { return m_themeBox; }
    QComboBox *colourBox() const { return m_colourBox; }
    QCheckBox *moveSupportingFixtures() const { return m_moveSupporting; }
    QCheckBox *presetShortcuts() const { return m_presetShortcuts; }
    QCheckBox *blackoutShortcuts() const { return m_blackoutShortcuts; }
    // Null while the device setup view has not registered its editor.
    QWidget *networkWidget() const { return m_network.widget; }

private:
    void load();

    PreferencesManager *m_preferences;
    QGroupBox *m_appearanceBox;
    QLabel *m_themeLabel;
    QComboBox *m_themeBox;
    EnumCombo<Tessella::Theme> *m_themes; // owned by the retranslation entries
    QGroupBox *m_highlightBox;
    QLabel *m_colourLabel;
    QComboBox *m_colourBox;
    EnumCombo<HighlightColour> *m_colours;
    QCheckBox *m_moveSupporting;
    QGroupBox *m_networkBox;
    PreferenceEditor m_network;
    QGroupBox *m_shortcutsBox;
    QCheckBox *m_presetShortcuts;
    QCheckBox *m_blackoutShortcuts;
};
