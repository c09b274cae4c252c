/*
 * Drives the preferences dialog with simulated clicks and checks what it shows, what it writes to
 * the PreferencesManager and in which order the changes are announced. Stored values go into
 * m_preferences first, then the dialog opens and loads them, controls are altered and a button is
 * pressed, while a QSignalSpy on preferenceValueChanged records the outcome. Values and editor
 * factories must be in place before the dialog is opened, because its tabs read them while being
 * built. The sequence of announcements is compared exactly, so reordering the writes behind OK
 * makes tests fail here.
 */
#include "preference_editors.h"
#include "preferences_dialog.h"
#include "system_preferences_widget.h"
#include "workspace_preferences_widget.h"

#include "kel_app/main/services/preference_types.h"
#include "kel_app/main/services/preferences_manager.h"
#include "theme/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using P = PreferencesManager;

// gtest builds a new fixture, and with it a new m_preferences, for each test, so stored values
// need no cleaning up. State held outside the fixture, such as the editor factories, does.
class PreferencesDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { registerPreferenceTypes(); }
    // The factories are registered through static functions and outlive the test that set them.
    // One registered below captures the fixture, so leaving it in place would let a later dialog
    // call into a destroyed object.
    void TearDown() override
    {
        PreferenceEditors::setNetworkInterfacesFactory({});
        PreferenceEditors::setGridSpacingFactory({});
    }

    // Shows the dialog without exec(), so no nested event loop runs and the test can go on working
    // the controls. The dialog keeps a pointer to m_preferences, which outlives it because the
    // returned pointer is a local of the test body.
    std::unique_ptr<PreferencesDialog> open(bool oneToOne = false)
    {
        auto dialog = std::make_unique<PreferencesDialog>(oneToOne, &m_preferences, nullptr);
        dialog->show();
        return dialog;
    }
    // Clicks the button itself rather than calling accept() or reject(), so the button box wiring
    // is tested too. The click is delivered synchronously, and results can be checked on the next
    // line.
    static void press(PreferencesDialog &dialog, QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
    }
    // Ids announced, in order.
    static std::vector<int> ids(const QSignalSpy &spy)
    {
        // Argument 0 of preferenceValueChanged is the preference id; the old and new values follow
        // it. The enum is unwrapped from its QVariant and turned into int, so that the lists can
        // be compared and printed.
        std::vector<int> out;
        for (const auto &arguments : spy)
            out.push_back(int(arguments.at(0).value<P::Preference>()));
        return out;
    }
    // Turns every control away from what was loaded.
    static void changeEverything(PreferencesDialog &dialog)
    {
        WorkspacePreferencesWidget *workspace = dialog.workspace();
        SystemPreferencesWidget *system = dialog.system();
        // This works as a change only because index 0, Millimeters, is not the default unit. If
        // the default became Millimeters, PlanPositionUnits would drop out of the announcements
        // that the OK test expects.
        workspace->unitsBox()->setCurrentIndex(0);
        // Each click toggles a box, so it differs from the loaded value whichever way it started.
        // The click lands 4 pixels from the left edge, on the indicator, since a check box
        // stretched by its layout ignores clicks in the blank area beyond its text.
        for (QCheckBox *box : {workspace->enableGrid(), workspace->pasteUnderMouse(), workspace->snapToFixtures(),
                               workspace->coordinateToolTip(), workspace->magnifiedFixtures(),
                               system->moveSupportingFixtures(), system->presetShortcuts(), system->blackoutShortcuts()})
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        // The two shortcuts get different values, so that mixing them up while storing would show.
        workspace->rotationR()->setValue(12);
        workspace->rotationShiftR()->setValue(13);
        system->themeBox()->setCurrentIndex(2);
        system->colourBox()->setCurrentIndex(3);
    }

    P m_preferences{nullptr};
};

// The values are chosen to differ between neighbouring controls, so a control bound to the wrong
// preference is noticed. The coordinate tooltip, the blackout shortcuts and the R rotation are not
// set here and therefore show their defaults: on, off and 90 degrees.
TEST_F(PreferencesDialogTest, ShowsTheStoredValues)
{
    m_preferences.setValue(P::Theme, QVariant::fromValue(Tessella::Theme::Light));
    m_preferences.setValue(P::HighlightColour, QVariant::fromValue(HighlightColour::Green));
    m_preferences.setValue(P::PlanShowGrid, true);
    m_preferences.setValue(P::PasteUnderMouse, true);
    m_preferences.setValue(P::PlanSnapToFixture, false);
    m_preferences.setValue(P::EnablePresetShortcuts, true);
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(dialog->tabs()->tabText(0), QStringLiteral("Workspace"));
    EXPECT_EQ(dialog->tabs()->tabText(1), QStringLiteral("System"));
    EXPECT_EQ(dialog->system()->themeBox()->currentText(), QStringLiteral("Light"));
    EXPECT_EQ(dialog->system()->colourBox()->currentText(), QStringLiteral("Green"));
    EXPECT_EQ(dialog->system()->themeBox()->itemData(0, Qt::ToolTipRole).toString(),
              QStringLiteral("Utilise the current system preferences"));
    EXPECT_TRUE(dialog->workspace()->enableGrid()->isChecked());
    EXPECT_TRUE(dialog->workspace()->pasteUnderMouse()->isChecked());
    EXPECT_FALSE(dialog->workspace()->snapToFixtures()->isChecked());
    EXPECT_TRUE(dialog->workspace()->coordinateToolTip()->isChecked());
    EXPECT_TRUE(dialog->system()->presetShortcuts()->isChecked());
    EXPECT_FALSE(dialog->system()->blackoutShortcuts()->isChecked());
    EXPECT_EQ(dialog->workspace()->rotationR()->text(), QStringLiteral("90\u00B0"));
}

// Every control is changed before Cancel, so a control that wrote straight to the preferences
// would be caught either by the spy or by the comparison with the defaults. The two MVR paths are
// left out of that comparison.
TEST_F(PreferencesDialogTest, CancelStoresAndAnnouncesNothing)
{
    auto dialog = open();
    QSignalSpy changes(&m_preferences, &P::preferenceValueChanged);
    changeEverything(*dialog);
    press(*dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(changes.count(), 0);
    for (int id = 0; id < P::kCount; ++id)
        if (id != P::LastMvrExportPath && id != P::LastMvrImportPath)
            EXPECT_EQ(m_preferences.value(id), P::defaultValue(id)) << id;
}

// OK writes the workspace first, then the system tab, announcing only what changed.
TEST_F(PreferencesDialogTest, OkStoresEveryChangeInOrder)
{
    auto dialog = open();
    QSignalSpy changes(&m_preferences, &P::preferenceValueChanged);
    changeEverything(*dialog);
    press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Thirteen ids for the thirteen controls that changeEverything() alters, eight from the
    // workspace tab and then five from the system tab. A new preference needs its control altered
    // there and its id inserted here at the place where it is written.
    const std::vector<int> expected{P::PlanPositionUnits, P::PlanShowGrid, P::PasteUnderMouse,
                                    P::PlanRotationShortcutR, P::PlanRotationShortcutShiftR, P::PlanSnapToFixture,
                                    P::PlanFixtureCoordinateToolTip, P::EnableMagnifiedFixtures, P::Theme,
                                    P::HighlightColour, P::UseIdentifyForHighlight, P::EnablePresetShortcuts,
                                    P::EnableBlackoutFreezeTestpatternShortcut};
    EXPECT_EQ(ids(changes), expected);
    EXPECT_EQ(m_preferences.value(P::PlanPositionUnits).toUInt(), uint(Millimeters));
    EXPECT_EQ(m_preferences.value(P::PlanRotationShortcutR).toInt(), 12);
    EXPECT_EQ(m_preferences.value(P::Theme).value<Tessella::Theme>(), Tessella::Theme::Light);
    EXPECT_EQ(m_preferences.value(P::HighlightColour).value<HighlightColour>(), HighlightColour::Blue);
    EXPECT_TRUE(m_preferences.value(P::EnableBlackoutFreezeTestpatternShortcut).toBool());
}

// The theme follows the preference at once: whoever listens gets the new theme from OK.
TEST_F(PreferencesDialogTest, OkAnnouncesTheNewTheme)
{
    auto dialog = open();
    // Starts as Dark, which is neither the default nor the theme picked below, so the final check
    // can pass only if the signal delivered System.
    Tessella::Theme applied = Tessella::Theme::Dark;
    QObject::connect(&m_preferences, &P::preferenceValueChanged,
                     [&applied](P::Preference id, const QVariant &, const QVariant &value) {
                         if (id == P::Theme)
                             applied = value.value<Tessella::Theme>();
                     });
    dialog->system()->themeBox()->setCurrentIndex(dialog->system()->themeBox()->findText(QStringLiteral("System")));
    press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(applied, Tessella::Theme::System);
}

// Out-of-range values are corrected on display and the correction is what OK stores. With 400
// stored, the box shows 359 and OK replaces the 400 with 359; 0 and -5 both become 1, and 45
// passes through untouched.
TEST_F(PreferencesDialogTest, RotationShortcutsAreClampedAndStoredSo)
{
    struct Case {
        int stored;
        int shown;
    };
    for (const Case c : {Case{0, 1}, Case{400, 359}, Case{-5, 1}, Case{45, 45}}) {
        m_preferences.setValue(P::PlanRotationShortcutR, c.stored);
        m_preferences.setValue(P::PlanRotationShortcutShiftR, c.stored);
        auto dialog = open();
        EXPECT_EQ(dialog->workspace()->rotationR()->value(), c.shown) << c.stored;
        press(*dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(m_preferences.value(P::PlanRotationShortcutR).toInt(), c.shown) << c.stored;
        EXPECT_EQ(m_preferences.value(P::PlanRotationShortcutShiftR).toInt(), c.shown) << c.stored;
    }
}

// Only millimetres, inches and pixels are offered; a stored unit that is not offered shows no
// entry and survives OK.
TEST_F(PreferencesDialogTest, UnitsShownAndKept)
{
    struct Case {
        QVariant stored;
        QString shown;
        uint afterOk;
    };
    // Feet has no entry, so the box has no current item, shows empty text and OK leaves the stored
    // unit alone. The text "yards" cannot be read as a number; it falls back to 0, shows
    // Millimeters, and OK then stores that.
    const Case cases[] = {
        {uint(Millimeters), QStringLiteral("Millimeters"), Millimeters},
        {uint(Inches), QStringLiteral("Inches"), Inches},
        {uint(Pixels), QStringLiteral("Pixels"), Pixels},
        {uint(Feet), QString(), Feet},
        {uint(Meters), QString(), Meters},
        {QStringLiteral("yards"), QStringLiteral("Millimeters"), Millimeters},
    };
    for (const Case &c : cases) {
        m_preferences.setValue(P::PlanPositionUnits, c.stored);
        auto dialog = open();
        EXPECT_EQ(dialog->workspace()->unitsBox()->currentText(), c.shown) << c.stored.toString().toStdString();
        press(*dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(m_preferences.value(P::PlanPositionUnits).toUInt(), c.afterOk) << c.stored.toString().toStdString();
    }
    // The dialog is a temporary here and lives until the end of the full expression, long enough
    // for the label text to be copied out.
    EXPECT_EQ(open()->workspace()->hintLabel()->text(),
              QStringLiteral("Millimeters are recommended when fixtures with different pixel pitches are used."));
}

// The stored unit differs from the displayed one on purpose: if OK wrote what the box shows,
// Millimeters would turn into Pixels and be announced. A count of 0 also shows that writing
// unchanged values back announces nothing.
TEST_F(PreferencesDialogTest, OneToOneShowsPixelsAndKeepsTheStoredUnit)
{
    m_preferences.setValue(P::PlanPositionUnits, uint(Millimeters));
    auto dialog = open(true);
    QComboBox *units = dialog->workspace()->unitsBox();
    EXPECT_EQ(units->currentText(), QStringLiteral("Pixels"));
    EXPECT_FALSE(units->isEnabled());
    EXPECT_EQ(dialog->workspace()->hintLabel()->text(),
              QStringLiteral("In 1:1 mode the position coordinates are always shown in pixels."));
    QSignalSpy changes(&m_preferences, &P::preferenceValueChanged);
    press(*dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(m_preferences.value(P::PlanPositionUnits).toUInt(), uint(Millimeters));
}

// The editors owned by other views sit in their groups and store at their place in OK; without
// them their rows are left out and nothing is stored for them.
TEST_F(PreferencesDialogTest, RegisteredEditorsAreFramedAndApplied)
{
    // Opened before a factory is registered, to show that both editor widgets are then null. It
    // has to be a separate dialog, since the editors are requested while a dialog is being built.
    auto plain = open();
    EXPECT_EQ(plain->system()->networkWidget(), nullptr);
    EXPECT_EQ(plain->workspace()->gridSpacingWidget(), nullptr);
    plain.reset();

    PreferenceEditors::setNetworkInterfacesFactory([this](QWidget *parent) {
        auto *offline = new QCheckBox(QStringLiteral("offline"), parent);
        // The second member is run on OK and reads the check box through a captured pointer, so it
        // may be called only while the dialog that owns the box exists.
        return PreferenceEditor{offline, [this, offline]() {
                                    // Both branches have the type unsigned long long, so the
                                    // stored QVariant has the same type whether the box is checked
                                    // or not.
                                    m_preferences.setValue(P::T6OutputInterface, offline->isChecked() ? 0 : 0x0A0B0C0D0E0Full);
                                    m_preferences.setValue(P::T6NoOutputInterface, offline->isChecked());
                                }};
    });
    PreferenceEditors::setGridSpacingFactory([](P *preferences, FixtureLibrary *, QWidget *parent) {
        auto *spacing = new QLineEdit(preferences->value(P::PlanGridSpacing).toString(), parent);
        return PreferenceEditor{spacing, [preferences, spacing]() {
                                    preferences->setValue(P::PlanGridSpacing, spacing->text().toInt());
                                }};
    });
    auto dialog = open();
    ASSERT_NE(dialog->system()->networkWidget(), nullptr);
    ASSERT_NE(dialog->workspace()->gridSpacingWidget(), nullptr);
    // The casts here and below hold because the dialog hands back the very widget the factory
    // made, a QLineEdit for the spacing and a QCheckBox for the network.
    EXPECT_EQ(static_cast<QLineEdit *>(dialog->workspace()->gridSpacingWidget())->text(), QStringLiteral("25"));
    QSignalSpy changes(&m_preferences, &P::preferenceValueChanged);
    static_cast<QLineEdit *>(dialog->workspace()->gridSpacingWidget())->setText(QStringLiteral("32"));
    dialog->workspace()->enableGrid()->setChecked(true);
    dialog->workspace()->pasteUnderMouse()->setChecked(true);
    dialog->system()->moveSupportingFixtures()->setChecked(true);
    dialog->system()->presetShortcuts()->setChecked(true);
    static_cast<QCheckBox *>(dialog->system()->networkWidget())->setChecked(true);
    // With offline checked, OK stores 0 as the interface. Starting from a non-zero value makes
    // that a real change, which is then announced. The spy is cleared next because this
    // preparation announces itself as well.
    m_preferences.setValue(P::T6OutputInterface, 0x0A0B0C0D0E0Full);
    changes.clear();
    press(*dialog, QDialogButtonBox::Ok);
    // The grid spacing comes between the grid switch and the paste option, and the two network ids
    // between the identify and preset shortcut options. That shows the editors run at their own
    // place in the sequence, not before or after the rest.
    const std::vector<int> expected{P::PlanShowGrid,          P::PlanGridSpacing,   P::PasteUnderMouse,
                                    P::UseIdentifyForHighlight, P::T6OutputInterface, P::T6NoOutputInterface,
                                    P::EnablePresetShortcuts};
    EXPECT_EQ(ids(changes), expected);
    EXPECT_EQ(m_preferences.value(P::PlanGridSpacing).toInt(), 32);
}

} // namespace
