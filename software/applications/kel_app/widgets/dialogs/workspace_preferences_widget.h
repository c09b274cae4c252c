/*
 * Declares a page of unit, grid, paste, rotation and fixture settings whose editors are held as
 * plain pointers and lent out through const accessors. The owner can call apply() and
 * retranslate(), while load() stays private to the class. The preferences pointer is kept as a
 * member; the library is only a constructor argument and no member holds it.
 */
#pragma once

// The "Workspace" tab of the preferences: how the setup plan shows and places fixtures.

#include "preference_editors.h"

#include "templates/translatable_widget.h"

#include <QWidget>

class FixtureLibrary;
class PreferencesManager;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

class WorkspacePreferencesWidget : public TranslatableWidget<QWidget>
{
    Q_OBJECT
public:
    WorkspacePreferencesWidget(bool oneToOne, PreferencesManager *preferences, FixtureLibrary *library,
                               QWidget *parent = nullptr);

    void apply();
    void retranslate() override;

    QComboBox *unitsBox() const { return m_unitsBox; }
    QLabel *hintLabel() const { return m_hint; }
    QCheckBox *enableGrid() const { return m_enableGrid; }
    QCheckBox *pasteUnderMouse() const { return m_pasteUnderMouse; }
    QSpinBox *rotationR() const { return m_rotationR; }
    QSpinBox *rotationShiftR() const { return m_rotationShiftR; }
    QCheckBox *snapToFixtures() const { return m_snap; }
    QCheckBox *coordinateToolTip() const { return m_coordinateToolTip; }
    QCheckBox *magnifiedFixtures() const { return m_magnified; }
    // Null while the show wizards have not registered their editor.
    QWidget *gridSpacingWidget() const { return m_gridSpacing.widget; }

private:
    void load();

    // Const, so the value is fixed at construction and cannot be switched on a live page.
    const bool m_oneToOne;
    PreferencesManager *m_preferences;
    // These pointers have no initialiser, so the constructor must set each one before an accessor
    // or method reads it; only m_gridSpacingLabel starts out null.
    QGroupBox *m_unitsGroup;
    QLabel *m_unitsLabel;
    QLabel *m_hint;
    QComboBox *m_unitsBox;
    QGroupBox *m_gridGroup;
    QLabel *m_gridSpacingLabel = nullptr;
    PreferenceEditor m_gridSpacing;
    QCheckBox *m_enableGrid;
    QGroupBox *m_pasteGroup;
    QCheckBox *m_pasteUnderMouse;
    QGroupBox *m_rotationGroup;
    QLabel *m_rotationRLabel;
    QLabel *m_rotationShiftRLabel;
    QSpinBox *m_rotationR;
    QSpinBox *m_rotationShiftR;
    QGroupBox *m_fixturesGroup;
    QCheckBox *m_snap;
    QCheckBox *m_coordinateToolTip;
    QCheckBox *m_magnified;
};
