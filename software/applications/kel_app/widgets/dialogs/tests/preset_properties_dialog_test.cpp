/*
 * Checks the dialog that edits a preset's name, fade time and content parts, both when recording a
 * new preset and when viewing a stored one. Each test fills a PresetPropertiesInput, builds the
 * dialog from it, works the controls and reads the result back through the dialog's getters. The
 * parts travel as a bit mask, and whether a part's box can be changed depends on the content mask,
 * the unlocked mask and whether the preset already exists.
 */
#include "preset_properties_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One bit for each part, in the order of the dialog's boxes: partBox(i) stands for the bit 1 << i,
// so box 0 is kGlobal and box 3 is kDevices.
constexpr int kGlobal = 1, kVideo = 2, kSetup = 4, kDevices = 8;

bool okEnabled(const PresetPropertiesDialog &dialog)
{
    return dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled();
}

// Clicks near the left edge, on the indicator. A disabled box ignores the click, which the locked
// part test relies on.
void click(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// Recording into an empty slot of a show that locks the global screen and setup parts.
PresetPropertiesInput emptySlot()
{
    PresetPropertiesInput input;
    input.contentMask = kGlobal | kVideo | kSetup | kDevices;
    input.unlockedMask = kVideo | kDevices;
    // -1 means that no devices are selected, which the dialog words as all devices; it is not a
    // count.
    input.deviceCount = -1;
    return input;
}

TEST(PresetPropertiesDialogTest, RecordingIntoAnEmptySlot)
{
    PresetPropertiesDialog dialog(emptySlot());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preset Properties"));
    EXPECT_EQ(dialog.presetName(), QString());
    EXPECT_FALSE(okEnabled(dialog)) << "a preset needs a name";
    EXPECT_EQ(dialog.fadeBox()->text(), QStringLiteral("Snap"));
    for (int i = 0; i < PresetPropertiesDialog::kPartCount; ++i) {
        EXPECT_TRUE(dialog.partBox(i)->isChecked()) << i;
        EXPECT_TRUE(dialog.partBox(i)->isEnabled()) << "checked parts stay editable even when locked: " << i;
    }
    EXPECT_EQ(dialog.partBox(3)->text(), QStringLiteral("Device Settings (All devices selected)"));

    // The mask starts as 15 and loses bit 1, leaving 14.
    click(dialog.partBox(0)); // locked by the show, but it may be left out
    EXPECT_EQ(dialog.contentMask(), kVideo | kSetup | kDevices);

    QTest::keyClicks(dialog.nameEdit(), QStringLiteral("Stage left"));
    EXPECT_TRUE(okEnabled(dialog));
    dialog.fadeBox()->setFocus();
    // Twelve steps are more than the range holds, so the box has to stop at its maximum, which it
    // shows as 10s.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(dialog.fadeBox(), Qt::Key_Up);
    EXPECT_EQ(dialog.fadeTime(), PresetPropertiesDialog::kMaxFadeSeconds);
    EXPECT_EQ(dialog.fadeBox()->text(), QStringLiteral("10s"));
    QTest::mouseClick(dialog.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.presetName(), QStringLiteral("Stage left"));
}

// A box is enabled when its part is already in the preset or is unlocked. Here the content is 2
// and the unlocked mask 10, so boxes 1 and 3 can be changed and 0 and 2 cannot. The click on box 0
// does nothing, the one on box 3 adds 8, and the mask ends as 10.
TEST(PresetPropertiesDialogTest, LockedPartLeftOutCannotBeAdded)
{
    PresetPropertiesInput input = emptySlot();
    input.contentMask = kVideo;
    PresetPropertiesDialog dialog(input);
    dialog.show();
    const bool enabled[] = {false, true, false, true};
    for (int i = 0; i < PresetPropertiesDialog::kPartCount; ++i)
        EXPECT_EQ(dialog.partBox(i)->isEnabled(), enabled[i]) << i;
    click(dialog.partBox(0));
    click(dialog.partBox(3));
    EXPECT_EQ(dialog.contentMask(), kVideo | kDevices);
}

TEST(PresetPropertiesDialogTest, BlankNamesAreRefused)
{
    PresetPropertiesInput input = emptySlot();
    input.name = QStringLiteral("Warm");
    PresetPropertiesDialog dialog(input);
    dialog.show();
    EXPECT_TRUE(okEnabled(dialog));
    struct Step {
        QString text;
        bool ok;
    };
    // The steps share one dialog, so the last one also shows that OK comes back after having been
    // disabled. Spaces around a name are accepted as long as something else is there.
    for (const Step &step : {Step{QString(), false}, Step{QStringLiteral("   "), false}, Step{QStringLiteral("\t"), false},
                             Step{QStringLiteral(" A "), true}}) {
        dialog.nameEdit()->selectAll();
        QTest::keyClick(dialog.nameEdit(), Qt::Key_Delete);
        QTest::keyClicks(dialog.nameEdit(), step.text);
        EXPECT_EQ(okEnabled(dialog), step.ok) << '"' << step.text.toStdString() << '"';
    }
}

// The device note names what the preset will hold; a stored preset's parts are shown only.
TEST(PresetPropertiesDialogTest, DeviceNoteAndStoredPresets)
{
    struct Case {
        const char *what;
        int existing;
        int mask;
        int devices;
        QString text;
    };
    const Case cases[] = {
        {"recording without a device selection", 0, kDevices, -1, QStringLiteral("Device Settings (All devices selected)")},
        {"recording two selected devices", 0, kDevices, 2, QStringLiteral("Device Settings (2 device(s) selected)")},
        {"stored with three devices", 1, kGlobal | kDevices, 3, QStringLiteral("Device Settings (3 device(s))")},
        {"stored without device settings", 1, kGlobal, 0, QStringLiteral("Device Settings")},
    };
    for (const Case &c : cases) {
        PresetPropertiesInput input;
        input.name = QStringLiteral("P");
        input.contentMask = c.mask;
        // All four parts are unlocked, so for the stored presets the boxes can be disabled only
        // because the preset exists, not because of a lock.
        input.unlockedMask = 15;
        input.existingPreset = c.existing;
        input.deviceCount = c.devices;
        PresetPropertiesDialog dialog(input);
        dialog.show();
        EXPECT_EQ(dialog.partBox(3)->text(), c.text) << c.what;
        for (int i = 0; i < PresetPropertiesDialog::kPartCount; ++i)
            EXPECT_EQ(dialog.partBox(i)->isEnabled(), c.existing == 0) << c.what << ' ' << i;
        EXPECT_EQ(dialog.contentMask(), c.mask) << c.what;
    }
}

} // namespace
