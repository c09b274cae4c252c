/*
 * Tests how the show options dialog loads the project's options into its tabs and commits them as
 * undo steps. The fixture registers two small tab factories, each giving a widget, a function that
 * fills it from a ProjectOptions and one that writes it back. The tests alter the widgets by
 * object name, press a button, and compare the committed project and the undo stack. Factories
 * must be registered before a dialog is built, and the fixture removes them afterwards.
 */
#include "project_options_dialog.h"

#include "archive_commands/archive_commands.h"
#include "archive_commands/tests/small_show.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ShowObjects;

// The resolution that the EDID tab below adds when its box is checked.
const EdidResolution kUhd{3840, 2160, 60.0f, true};

// Small tabs in place of the device setup and video input views: the DMX tab edits the
// unpatched override and the K2 address, the EDID tab one resolution.
class ProjectOptionsDialogTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the show exists for as long as
        // the factories are registered.
        SmallShowTest::SetUp();
        ProjectOptionsTabs::setDmxMotionFactory([](QWidget *parent) {
            auto *tab = new QWidget(parent);
            auto *unpatched = new QCheckBox(tab);
            // The tests find these controls through findChild() with the object name, so a renamed
            // one would give a null pointer there.
            unpatched->setObjectName(QStringLiteral("unpatched"));
            auto *k2 = new QSpinBox(tab);
            k2->setObjectName(QStringLiteral("k2"));
            k2->setRange(0, 255);
            return ProjectOptionsTab{tab,
                                     [unpatched, k2](const ProjectOptions &o) {
                                         unpatched->setChecked(o.unpatchedDmxOverride);
                                         k2->setValue(int(o.k2MulticastAddress & 0xFF));
                                     },
                                     [unpatched, k2](ProjectOptions &o) {
                                         o.unpatchedDmxOverride = unpatched->isChecked();
                                         // Only the low byte is edited and the upper three are
                                         // carried over: 0x11223344 with 7 in the box becomes
                                         // 0x11223307. Building the address from the box alone
                                         // would change it even when nobody touched the tab, and
                                         // OK would then make an undo step.
                                         o.k2MulticastAddress = (o.k2MulticastAddress & ~0xFFu) | uint32_t(k2->value());
                                     }};
        });
        ProjectOptionsTabs::setEdidFactory([](QWidget *parent) {
            auto *uhd = new QCheckBox(parent);
            uhd->setObjectName(QStringLiteral("uhd"));
            return ProjectOptionsTab{uhd, [uhd](const ProjectOptions &o) { uhd->setChecked(!o.edidResolutions.isEmpty()); },
                                     [uhd](ProjectOptions &o) {
                                         // The list is rebuilt from the box each time, so pressing
                                         // Apply repeatedly does not pile up copies of kUhd. An
                                         // empty list loads as unchecked and is written back
                                         // empty, which counts as no change.
                                         o.edidResolutions.clear();
                                         if (uhd->isChecked())
                                             o.edidResolutions.append(kUhd);
                                     }};
        });
    }
    void TearDown() override
    {
        ProjectOptionsTabs::setDmxMotionFactory({});
        ProjectOptionsTabs::setEdidFactory({});
        SmallShowTest::TearDown();
    }
    // Looks the committed object up on each call, so checks made after Apply, undo or redo see the
    // state of that moment and not an earlier one.
    Archive::TypedObjectPtr<ProjectProperties> project() const
    {
        return committed<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId);
    }
    static void press(ProjectOptionsDialog &dialog, QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(which), Qt::LeftButton);
    }
};

TEST_F(ProjectOptionsDialogTest, TabsShowTheShowsOptions)
{
    ProjectOptionsDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Show Options"));
    ASSERT_EQ(dialog.tabs()->count(), 2);
    // The doubled ampersand is how Qt writes a literal one in a tab title; a single one would mark
    // a keyboard shortcut.
    EXPECT_EQ(dialog.tabs()->tabText(0), QStringLiteral("DMX && Motion Settings"));
    EXPECT_EQ(dialog.tabs()->tabText(1), QStringLiteral("EDID Settings"));
    EXPECT_EQ(dialog.tabs()->currentIndex(), 0);
    EXPECT_EQ(dialog.findChild<QSpinBox *>(QStringLiteral("k2"))->value(), int(project()->k2MulticastAddress & 0xFF));
    dialog.showTab(true);
    EXPECT_EQ(dialog.tabs()->currentWidget(), dialog.edidTab());
    dialog.showTab(false);
    EXPECT_EQ(dialog.tabs()->currentWidget(), dialog.dmxMotionTab());
}

// Every OK or Apply that changes an option is one undo step; one that changes nothing makes
// none and keeps the redo history; Cancel adds none; undo restores.
TEST_F(ProjectOptionsDialogTest, OneUndoStepPerOkOrApply)
{
    // Kept by value, so it can still be compared after the project has been changed and undone.
    const uint32_t k2Before = project()->k2MulticastAddress;
    {
        ProjectOptionsDialog dialog;
        dialog.show();
        press(dialog, QDialogButtonBox::Ok);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(stack.count(), 0) << "OK with nothing changed";
    EXPECT_EQ(project()->k2MulticastAddress, k2Before);

    ProjectOptionsDialog dialog;
    dialog.show();
    // Three options spread over both tabs are changed before one Apply, and the stack must then
    // hold a single step, not one for each option or tab.
    dialog.findChild<QCheckBox *>(QStringLiteral("unpatched"))->setChecked(true);
    dialog.findChild<QSpinBox *>(QStringLiteral("k2"))->setValue(7);
    dialog.findChild<QCheckBox *>(QStringLiteral("uhd"))->setChecked(true);
    press(dialog, QDialogButtonBox::Apply);
    EXPECT_TRUE(dialog.isVisible()) << "Apply stays open";
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Set Project Options"));
    EXPECT_TRUE(project()->unpatchedDmxOverride);
    EXPECT_EQ(project()->k2MulticastAddress & 0xFF, 7u);
    EXPECT_EQ(project()->k2MulticastAddress & ~0xFFu, k2Before & ~0xFFu);
    ASSERT_EQ(project()->edidResolutions.size(), 1);
    EXPECT_EQ(project()->edidResolutions[0].hRes, kUhd.hRes);

    // Cancel drops only what was altered since the last Apply. The step already made stays on the
    // stack and the override stays on.
    dialog.findChild<QCheckBox *>(QStringLiteral("unpatched"))->setChecked(false);
    press(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_TRUE(project()->unpatchedDmxOverride);

    ArchiveCommands::undo();
    EXPECT_FALSE(project()->unpatchedDmxOverride);
    EXPECT_EQ(project()->k2MulticastAddress, k2Before);
    EXPECT_TRUE(project()->edidResolutions.isEmpty());

    // OK on the options as they are now: the step undone stays there to be redone.
    {
        ProjectOptionsDialog unchanged;
        unchanged.show();
        press(unchanged, QDialogButtonBox::Ok);
    }
    // Index 0 with a count of 1 means the undone step still lies ahead and can be redone. Had OK
    // pushed a step, even one without changes, it would have taken the place of the undone one.
    EXPECT_EQ(stack.index(), 0);
    ASSERT_EQ(stack.count(), 1) << "the redo history is kept";
    ArchiveCommands::redo();
    EXPECT_TRUE(project()->unpatchedDmxOverride);
}

// Without the tabs' views the dialog keeps every value, and so makes no step.
TEST_F(ProjectOptionsDialogTest, MissingTabsKeepTheirValues)
{
    // Replaces the factories that SetUp() installed with empty ones; this has to come before the
    // dialog is built.
    ProjectOptionsTabs::setDmxMotionFactory({});
    ProjectOptionsTabs::setEdidFactory({});
    const uint32_t k2Before = project()->k2MulticastAddress;
    ProjectOptionsDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.tabs()->count(), 0);
    // Asking for a tab that does not exist must be tolerated, so the call is made here with no
    // tabs at all.
    dialog.showTab(true);
    press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(stack.count(), 0);
    EXPECT_EQ(project()->k2MulticastAddress, k2Before);
}

} // namespace
