/*
 * Exercises the table of patched light controls. The tests fill a show through the base class's
 * helpers, build a ColourControlsDataSet over it, and then compare cell texts, the controls in the
 * archive and the undo stack. Edits go in through setData as batches of cell values, and their
 * effect is read back from the archive, not from the table. Where an edit opens a dialog, the
 * answer is set up before the call, because the dialog opens inside it. The stack's count tells
 * one undoable step from several or none.
 */
#include "remote_controls_test_support.h"

#include "remote_control/colour_controls_data_set.h"
#include "remote_control/control_input_dialog.h"
#include "remote_control/remote_control_cells.h"
#include "remote_control/segment_settings.h"

#include <QCheckBox>
#include <QComboBox>

#include "archive_commands/archive_commands.h"

#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_support/test_templates.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/project/project_properties.h"

#include "support/scripted_prompts.h"

#include "pylon_core/archive/archive.h"

#include <QApplication>
#include <QDialog>
#include <QSpinBox>
#include <QTimer>

using namespace RemoteControl;
using namespace RemoteControlTest;
using namespace ShowObjects;
namespace Modes = ShowObjects::Control::Colour;
using ShowObjects::Control::Universe;

namespace {

// Row numbers and control ids are different things here: a patched global control takes row 0 and
// pushes the others down by one. control() takes an archive id, while the two cell helpers take a
// display row.
class PatchTable : public RemoteControlShow {
protected:
    // Fetches anew at each call, so a check after an edit or an undo sees the current state. The
    // result tests false once the control has been deleted.
    Archive::TypedObjectPtr<ColourControl> control(uint32_t id) const
    {
        return Archive::getObject<ColourControl>(COLOUR_CONTROL_ARRAY_ID, id);
    }
    static QStringList universeTexts(const ColourControlsDataSet& set, uint32_t row)
    {
        Variant cell;
        set.getData(row, ColourControlsDataSet::Universe, cell);
        return cell.as<ComboBoxVarData>()->texts;
    }
    // Imitates a user's choice: it copies the row's own list and moves just the index. The clone
    // is needed because the cell's data belongs to the local Variant; the caller takes over the
    // copy and hands it to an edit. The text must match an offered entry exactly, since indexOf
    // gives -1 otherwise.
    static ComboBoxVarData* pick(const ColourControlsDataSet& set, uint32_t row, FieldKey key, const QString& text)
    {
        Variant cell;
        set.getData(row, key, cell);
        auto* combo = cell.as<ComboBoxVarData>()->clone();
        combo->currentIndex = combo->texts.indexOf(text);
        return combo;
    }
};

}  // namespace

// With no light controls patched, the global control alone makes up the table. It starts at
// channel 1 and shows 4 as its last, so it spans four channels. Pixel flip has no meaning for it
// and reads N/A.
TEST_F(PatchTable, GlobalOnlyShowHasOneReadOnlyRow)
{
    setGlobalControl(1);
    ColourControlsDataSet set(FixtureLibrary::instance());
    ASSERT_EQ(set.getNumRows(), 1u);
    EXPECT_EQ(set.controlIdAt(0), ColourControlsDataSet::GlobalRow);
    EXPECT_EQ(cellText(set, 0, ColourControlsDataSet::Name), "T6 System Controller");
    EXPECT_EQ(cellText(set, 0, ColourControlsDataSet::Mode), Modes::modeDisplayText(Modes::GlobalControl));
    // The flag sits on the cell's data, so the cell itself is fetched here; its text would not
    // show it.
    Variant mode;
    set.getData(0, ColourControlsDataSet::Mode, mode);
    EXPECT_TRUE(mode.testFlag(VarData::READ_ONLY));
    EXPECT_EQ(cellText(set, 0, ColourControlsDataSet::Address), "1");
    EXPECT_EQ(cellText(set, 0, ColourControlsDataSet::LastUsed), "4");
    EXPECT_EQ(cellText(set, 0, ColourControlsDataSet::PixelFlip), "N/A");
    EXPECT_EQ(set.getNumColumns(), 6u);
    QString name;
    // Key 10 lies beyond the six columns, and the return value is what reports that.
    EXPECT_FALSE(set.getFieldName(10, name, 0));
}

TEST_F(PatchTable, LastUsedAndUniverseListFollowTheLastChannel)
{
    addFixtures(3);
    // RGB takes three channels, so 510 + 3 - 1 = 512, the highest start that still fits in one
    // universe.
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 1, 510));
    addColourControl(1, fixtureControl(1, Modes::Rgb, Control::ArtNet, 32768, 1));
    // A 16 x 8 Pixel Map of one pixel per segment from 136: 384 channels end on channel 7 of the next universe.
    addColourControl(2, ColourControl(Control::ArtNet, 1, 136, FIXTURE_ARRAY_ID, 2, Modes::PixelMap, 0, 0, 1, false));
    ColourControlsDataSet set(FixtureLibrary::instance());
    ASSERT_EQ(set.getNumRows(), 3u);
    EXPECT_EQ(cellText(set, 0, ColourControlsDataSet::LastUsed), "512");
    // RGB at 510 ends at 512 of its own universe: the last Art-Net universe stays offered.
    EXPECT_TRUE(universeTexts(set, 0).contains("Art-Net 32768"));
    // 136 + 384 - 1 = 519, and 519 - 512 = 7. The number in brackets is the universe the last
    // channel falls in, shown when it is not the starting one.
    EXPECT_EQ(cellText(set, 2, ColourControlsDataSet::LastUsed), "(2) 7");
    // This control needs two universes in a row, so the last one cannot be its start and is left
    // out of its list.
    EXPECT_FALSE(universeTexts(set, 2).contains("Art-Net 32768"));
    EXPECT_EQ(universeTexts(set, 2).last(), "Other ...");
    EXPECT_EQ(cellText(set, 2, ColourControlsDataSet::Universe), "Art-Net 1");
}

// An import that swaps one member's type leaves the group's control in the other type's own
// mode: each device still reads its mode's channels from the start address, and the page says
// where that patch ends.
TEST_F(PatchTable, LastUsedOfAMixedGroupInATypesOwnModeIsWhereItsDevicesRead)
{
    const FixtureTypeKey modedKey{0x5A4C, 7, 1, 0};
    FixtureTemplate moded = ShowObjectsTest::panelTemplate(modedKey, "Moded", {{16, 8}});
    DmxMode twenty;
    twenty.value = 4;
    for (int c = 0; c < 20; ++c)
        twenty.channels.push_back({QStringLiteral("Channel %1").arg(c + 1), DmxChannel::BitDepth_8});
    // The control's mode refers to this value of 4, not to the mode's place in the list, which is
    // 0.
    moded.dmxModes.modes = {twenty};
    moded.dmxModes.modeFeatureId = 9;
    FixtureLibrary::instance().addShowTemplate(moded, 280);

    addFixtures(2);
    {
        // The removal is committed before the new fixture goes in under the same id 0. The group
        // below names ids 0 and 1, so it ends up with one Moded member and one of the type
        // addFixtures made.
        Archive::ChangeContext removal;
        Archive::removeObject(FIXTURE_ARRAY_ID, Archive::getContextObject(FIXTURE_ARRAY_ID, 0));
        removal.commit();
        Archive::ChangeContext context;
        Archive::addObject(FIXTURE_ARRAY_ID, 0, Archive::ObjectPtr(std::make_unique<Fixture>(
                                                    moded, QVector<QSize>{QSize(16, 8)}, QUuid::createUuid())));
        context.commit();
    }
    addGroup(0, "Group 1", {0, 1});
    addColourControl(0, ColourControl(Control::sACN, 3, 300, GROUP_ARRAY_ID, 0, Modes::FixtureDmxMode, 4, 0, 0, false));
    addColourControl(1, ColourControl(Control::sACN, 3, 500, GROUP_ARRAY_ID, 0, Modes::FixtureDmxMode, 4, 0, 0, false));
    ColourControlsDataSet set(FixtureLibrary::instance());
    ASSERT_EQ(set.getNumRows(), 2u);
    // The mode's 20 channels are counted once from the start, not once per member: 300 + 20 - 1 =
    // 319. From 500 the end is 519, which is channel 7 of universe 4.
    EXPECT_EQ(cellText(set, 0, ColourControlsDataSet::LastUsed), "319");
    EXPECT_EQ(cellText(set, 1, ColourControlsDataSet::LastUsed), "(4) 7");
}

// A batch spanning several rows and cells is applied whole as a single undo step, or dropped whole
// if one value in it is refused.
TEST_F(PatchTable, EditsOfOneBatchAreOneStepOrNothing)
{
    addFixtures(2);
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 1, 1));
    addColourControl(1, fixtureControl(1, Modes::PixelMap, Control::ArtNet, 1, 100));
    ColourControlsDataSet set(FixtureLibrary::instance());

    EditBatch batch = oneEdit(0, ColourControlsDataSet::Address, new UIntVarData(20));
    // The flip cell is added empty and filled in below through batch[1]; the second cell for row 0
    // is then appended to batch[0], so one row carries two edits.
    batch.append(oneEdit(1, ColourControlsDataSet::PixelFlip, nullptr).first());
    auto* flipped = new PixelFlipData;
    flipped->set(true);
    batch[1].cells[0].value.reset(flipped);
    batch[0].cells.append(CellEdit{ColourControlsDataSet::Universe, Variant(pick(set, 0, ColourControlsDataSet::Universe, "Art-Net 1"))});
    EXPECT_TRUE(set.setData(batch));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), "Edit Light Control");
    EXPECT_EQ(control(0)->startAddress, 20);
    EXPECT_TRUE(control(1)->pixelFlip);
    // A single undo has to bring back both controls, which shows that the batch was stored as one
    // step.
    ArchiveCommands::undo();
    EXPECT_EQ(control(0)->startAddress, 1);
    EXPECT_FALSE(control(1)->pixelFlip);

    struct Refused {
        const char* what;
        // RGB from 511 would end at 513, one past the universe. 70000 does not fit in 16 bits, and
        // 70000 - 65536 = 4464 would pass as a valid address if it were cut.
        uint32_t address;
    } refused[] = {{"past the universe", 511}, {"over 16 bits, never cut to 4464", 70000}};
    for (const Refused& r : refused) {
        EditBatch bad = oneEdit(0, ColourControlsDataSet::Address, new UIntVarData(r.address));
        auto* flip = new PixelFlipData;
        flip->set(true);
        // The flip is valid by itself. It rides along to show that a bad address in another row
        // holds it back too.
        bad.append(oneEdit(1, ColourControlsDataSet::PixelFlip, flip).first());
        // True comes back for a refused batch as well, so the stored values have to be checked to
        // learn the outcome.
        EXPECT_TRUE(set.setData(bad)) << r.what;
        EXPECT_EQ(control(0)->startAddress, 1) << r.what;
        EXPECT_FALSE(control(1)->pixelFlip) << r.what;
    }
    EXPECT_TRUE(set.setData(oneEdit(0, ColourControlsDataSet::Address, new UIntVarData(0))));
    EXPECT_EQ(stack.count(), 1);
    // The undone step still counts as one, so the count alone proves little. The index staying at
    // 0 shows that no refused batch put a step of its own on the stack.
    EXPECT_EQ(stack.index(), 0);
}

// Changing the global row's universe changes the project's global input. The user is asked first
// when a motion control exists, and answering No keeps the old input.
TEST_F(PatchTable, GlobalInputAsksOnlyWhenMotionControlsWouldMove)
{
    addFixtures(1);
    setGlobalControl(1);
    setProjectInputs(Universe::artNet(1), Universe::artNet(1));
    ColourControlsDataSet set(FixtureLibrary::instance());
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 2, 1));
    // The control was added after the data set was built, so the rows are rebuilt by hand before
    // being edited.
    set.rebuildRows();
    const auto project = [] { return Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId); };

    {
        KelTest::ScriptedPrompts prompts;  // no motion controls: no question
        set.setData(oneEdit(0, ColourControlsDataSet::Universe, pick(set, 0, ColourControlsDataSet::Universe, "Art-Net 2")));
        EXPECT_EQ(project()->globalControl, Universe::artNet(2));
    }
    // Puts the global input back to Art-Net 1, so the second round makes the same change and
    // differs just by the motion control.
    ArchiveCommands::undo();
    addMotionControl(0, MotionControl(Control::ArtNet, 1, FIXTURE_ARRAY_ID, 0));
    {
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::No);
        set.setData(oneEdit(0, ColourControlsDataSet::Universe, pick(set, 0, ColourControlsDataSet::Universe, "Art-Net 2")));
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].title, "Change Global Control Input");
        EXPECT_EQ(project()->globalControl, Universe::artNet(1));
    }
}

// Choosing "Other ..." in several rows of one batch opens one dialog, whose answer applies to each
// of those rows. Cancelling leaves the controls and the undo stack as they were.
TEST_F(PatchTable, OtherUniverseOpensTheInputDialogAndCancelChangesNothing)
{
    addFixtures(2);
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::sACN, 12, 1));
    addColourControl(1, fixtureControl(1, Modes::Rgb, Control::sACN, 12, 4));
    ColourControlsDataSet set(FixtureLibrary::instance());
    EditBatch batch = oneEdit(0, ColourControlsDataSet::Universe, pick(set, 0, ColourControlsDataSet::Universe, "Other ..."));
    batch.append(oneEdit(1, ColourControlsDataSet::Universe, pick(set, 1, ColourControlsDataSet::Universe, "Other ...")).first());

    answerDialog<ControlInputDialog>([](ControlInputDialog* d) { d->reject(); });
    set.setData(batch);
    EXPECT_EQ(control(0)->inputUniverse, 12);
    EXPECT_EQ(stack.count(), 0);

    answerDialog<ControlInputDialog>([](ControlInputDialog* d) {
        // The protocol is chosen before the number because the universe box takes its range from
        // it.
        d->controlComboBox()->setCurrentIndex(d->controlComboBox()->findText("Art-Net"));
        d->universeSpinBox()->setValue(7);
        d->accept();
    });
    // The same batch is sent again: the cancelled attempt stored nothing, so both controls still
    // start from sACN 12.
    set.setData(batch);
    EXPECT_EQ(control(0)->inputProtocol, int32_t(Control::ArtNet));
    EXPECT_EQ(control(0)->inputUniverse, 7);
    EXPECT_EQ(control(1)->inputUniverse, 7);
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(PatchTable, SwitchingToPixelMapAsksForSegmentsOfEveryEditedTarget)
{
    addFixtures(4);
    addGroup(0, "Left", {0, 1});
    addGroup(1, "Right", {2, 3});
    addColourControl(0, ColourControl(Control::ArtNet, 1, 1, GROUP_ARRAY_ID, 0, Modes::Rgb, 0, 0, 0, true));
    addColourControl(1, ColourControl(Control::ArtNet, 2, 1, GROUP_ARRAY_ID, 1, Modes::Rgb, 0, 0, 0, false));
    ColourControlsDataSet set(FixtureLibrary::instance());
    const QString pixelMap = Modes::modeDisplayText(Modes::PixelMap);
    EditBatch batch = oneEdit(0, ColourControlsDataSet::Mode, pick(set, 0, ColourControlsDataSet::Mode, pixelMap));
    batch.append(oneEdit(1, ColourControlsDataSet::Mode, pick(set, 1, ColourControlsDataSet::Mode, pixelMap)).first());

    // Starts as true so that the check below fails if the dialog never opens and the answer never
    // runs.
    bool flipTicked = true;
    answerDialog<SegmentEditDialog>([&](SegmentEditDialog* d) {
        flipTicked = d->flipBox()->isChecked();
        d->segmentWidget()->setSegmentsPerFixture(4);
        d->accept();
    });
    set.setData(batch);
    EXPECT_FALSE(flipTicked);  // one of the two had no pixel flip
    EXPECT_EQ(control(0)->modeKind, Modes::PixelMap);
    EXPECT_EQ(control(1)->modeKind, Modes::PixelMap);
    EXPECT_EQ(stack.count(), 1);
}

// A deleted global row is unpatched, with its start address set to 0, while a deleted light
// control leaves the archive.
TEST_F(PatchTable, DeleteAndRepatchNameRowsByIndex)
{
    addFixtures(2);
    setGlobalControl(10);
    addColourControl(0, fixtureControl(0, Modes::Rgb, Control::ArtNet, 1, 1));
    addColourControl(1, fixtureControl(1, Modes::Rgb, Control::ArtNet, 1, 4));
    ColourControlsDataSet set(FixtureLibrary::instance());
    ASSERT_EQ(set.getNumRows(), 3u);
    // Both keys are taken while the rows are the global control, control 0 and control 1, so row 2
    // stands for control 1. The undo below puts the global patch back before that key is used.
    RowKey globalRow, secondControl;
    set.getRowKey(0, globalRow);
    set.getRowKey(2, secondControl);

    set.deleteRows({globalRow});
    EXPECT_EQ(Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId)->startAddress, 0);
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 2u);
    ArchiveCommands::undo();

    answerDialog<ControlInputDialog>([](ControlInputDialog* d) {
        d->controlComboBox()->setCurrentIndex(d->controlComboBox()->findText("sACN"));
        d->universeSpinBox()->setValue(3);
        d->accept();
    });
    set.repatchRows({secondControl});
    EXPECT_EQ(control(1)->inputProtocol, int32_t(Control::sACN));
    EXPECT_EQ(control(0)->inputProtocol, int32_t(Control::ArtNet));

    set.deleteRows({secondControl});
    EXPECT_FALSE(control(1));
    EXPECT_TRUE(control(0));
}

// Columns are the total height divided by the room, rounded up: 30 lines of 20 need 600, so a room
// of 400 gives 2, and 300 gives exactly 2. The last case would need 2000 / 100 = 20 columns and is
// held at 5.
TEST_F(PatchTable, ModeToolTipColumnsFitTheRoom)
{
    struct Case {
        int spacing, lines, room;
        unsigned columns;
    } cases[] = {{20, 30, 600, 1}, {20, 30, 400, 2}, {20, 30, 300, 2}, {20, 30, 200, 3}, {20, 100, 100, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(ColourControlModeColumnConfig::layoutColumns(c.spacing, c.lines, c.room), c.columns)
            << c.lines << " lines in " << c.room;
}
