/*
 * Drives the light control wizard through its own widgets, on a small show, and checks what it
 * plans, warns about, refuses and stores. A test opens the wizard on some of the fixtures, picks a
 * mode and an input, then reads back the error, the warnings, the planned starts and the label
 * texts. Where OK is clicked, the archive and the undo stack are examined too. The archive, the
 * stack and the remembered last input outlive a wizard, so setup prepares them before one is
 * opened.
 */
#include "remote_control/light_control_wizard.h"

#include "remote_control/input_widget.h"
#include "remote_control/patch_mode_widget.h"

#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_support/show_database.h"

#include "kel_app/main/services/controller_model.h"

#include "pylon_core/archive/archive.h"
#include "sections/small_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>

using namespace RemoteControl;
using namespace ShowObjects;
using namespace ShowObjects::Control::Colour;
using Control::Universe;

namespace {

// A show with fixtures 0 to 3, project properties and a global control. gtest builds a new object
// for each test, so the undo stack and the wizard options start out empty.
class LightWizard : public ShowObjectsTest::ShowDatabaseTest {
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        ArchiveCommands::setUndoStack(&stack);
        // The last input is kept outside the wizard object. One left by an earlier test would
        // change the protocol and universe that the next wizard opens on.
        LightControlWizard::forgetLastInput();
        const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
        Archive::ChangeContext context;
        for (uint32_t id = 0; id < 4; ++id)
            Archive::addObject(FIXTURE_ARRAY_ID, id,
                               Archive::ObjectPtr(std::make_unique<Fixture>(*t, QVector<QSize>{QSize(16, 8)}, QUuid::createUuid())));
        Archive::addObject(SINGLETON_ARRAY_ID, ProjectPropertiesId, Archive::ObjectPtr(std::make_unique<ProjectProperties>()));
        Archive::addObject(SINGLETON_ARRAY_ID, GlobalControlId, Archive::ObjectPtr(std::make_unique<ShowObjects::GlobalControl>()));
        context.commit();
        fixtures.targetArray = int32_t(FIXTURE_ARRAY_ID);
        fixtures.types.insert(ExactFixtureType{t, std::nullopt});
    }
    void TearDown() override
    {
        // The stack is a member of this object and dies with it, so the archive commands must drop
        // their pointer first.
        ArchiveCommands::setUndoStack(nullptr);
        ShowDatabaseTest::TearDown();
    }
    // Opens a wizard on fixtures 0 to count - 1, so count may be at most 4 with the show from
    // SetUp. It is shown because Qt reports a child widget as visible only while its ancestors are
    // visible, and tests ask the notices for isVisible().
    std::unique_ptr<LightControlWizard> open(int count)
    {
        fixtures.ids.clear();
        for (int i = 0; i < count; ++i)
            fixtures.ids << i;
        auto w = std::make_unique<LightControlWizard>(fixtures, FixtureLibrary::instance(), ProjectProperties());
        w->show();
        return w;
    }
    // Enters mode, protocol, universe and address, in that order. The mode is matched by kind, so
    // the order of the entries does not matter. A failing ASSERT_EQ leaves this function but not
    // the calling test, which then carries on.
    static void choose(LightControlWizard& w, uint8_t kind, uint32_t protocol, uint16_t universe, uint16_t address)
    {
        QComboBox* modes = w.modeWidget()->modeBox();
        for (int i = 0; i < modes->count(); ++i) {
            if (modes->itemData(i).value<ExactMode>().kind == kind)
                modes->setCurrentIndex(i);
        }
        ASSERT_EQ(w.modeWidget()->mode(), kind);
        QComboBox* protocols = w.inputWidget()->protocolBox();
        protocols->setCurrentIndex(protocols->findData(int(protocol)));
        w.inputWidget()->universeBox()->setValue(universe);
        w.inputWidget()->addressBox()->setValue(address);
    }
    static bool okEnabled(const LightControlWizard& w) { return w.buttons()->button(QDialogButtonBox::Ok)->isEnabled(); }

    QUndoStack stack;
    ColourControlModeOptions fixtures;
};

}  // namespace

// A network protocol may carry the plan into the next universe, while DMX has to hold it in one.
// An RGB control is not cut at the border: it moves as a whole to channel 1 of the next universe.
TEST_F(LightWizard, ConsecutivePlansAcrossUniverseBorders)
{
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t protocol;
        uint16_t start;
        int count;
        QList<Address> starts;  // empty: refused
        QString lastUsed;
    };
    // RGB takes three channels: on sACN the first control has 508 to 510, the second would need
    // 513 and so goes to channel 1 of universe 2, and the third has 4 to 6. On DMX the nine
    // channels would run to 516. Basic takes five, so two from 503 end exactly on 512 and a third
    // would start at 513.
    const Case cases[] = {
        {"sACN RGB moves on to the next universe", Rgb, Control::sACN, 508, 3, {{1, 508}, {2, 1}, {2, 4}}, "sACN 2, Channel: 6"},
        {"DMX RGB does not fit", Rgb, Control::DMX, 508, 3, {}, "Invalid address"},
        {"DMX Basic may end on 512 as the last control", Basic, Control::DMX, 503, 2, {{0, 503}, {0, 508}}, "DMX 0, Channel: 512"},
        {"but not before another one", Basic, Control::DMX, 503, 3, {}, "Invalid address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open(c.count);
        // Universe 1 is entered for DMX too, yet the expected starts and label have universe 0:
        // the typed number must not reach a DMX plan.
        choose(*w, c.kind, c.protocol, 1, c.start);
        if (c.starts.isEmpty()) {
            EXPECT_TRUE(w->hasError());
            EXPECT_EQ(w->errorKind(), LightControlWizard::UniverseCapacity);
            EXPECT_EQ(w->errorNotice()->text(), QStringLiteral("Attempting to create more controls than capacity of DMX universe."));
            EXPECT_TRUE(w->errorNotice()->isVisible());
        } else {
            EXPECT_FALSE(w->hasError());
            EXPECT_EQ(w->plannedStarts(), c.starts);
        }
        EXPECT_EQ(okEnabled(*w), !c.starts.isEmpty());
        // The label gives the last channel the plan takes, not the start of the last control.
        EXPECT_EQ(w->inputWidget()->lastUsedLabel()->text(), c.lastUsed);
    }
}

TEST_F(LightWizard, StartAddressTooHighAndPastTheLastUniverse)
{
    auto w = open(1);
    for (const uint8_t kind : {Hybrid, PixelMap}) {
        // One wizard goes through the four combinations, so the error has to hold after each edit.
        // Ticking the split box does not make 511 a valid start.
        for (const bool split : {false, true}) {
            choose(*w, kind, Control::ArtNet, 1, 511);
            w->inputWidget()->splitBox()->setChecked(split);
            EXPECT_TRUE(w->hasError()) << int(kind) << split;
            EXPECT_EQ(w->errorKind(), LightControlWizard::StartAddressTooHigh);
            EXPECT_EQ(w->errorNotice()->text(), QStringLiteral("Start address is too high."));
        }
    }

    auto three = open(3);
    // The first control fits at 508 to 510 in universe 32768, but the second would need universe
    // 32769.
    choose(*three, Rgb, Control::ArtNet, 32768, 508);
    EXPECT_TRUE(three->hasError());
    EXPECT_EQ(three->errorKind(), LightControlWizard::PastLastUniverse);
    EXPECT_EQ(three->errorNotice()->text(), QStringLiteral("Controls extend past maximum universe (32768)"));
    EXPECT_FALSE(okEnabled(*three));
}

TEST_F(LightWizard, SameChannelAndChannelsInUse)
{
    {
        Archive::ChangeContext context;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 0,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(Control::sACN, 4, 10, FIXTURE_ARRAY_ID, 3, Rgb, 0, 1, 1, false)));
        context.commit();
    }
    auto w = open(3);
    choose(*w, Rgb, Control::sACN, 4, 1);
    w->patchModeWidget()->button(PatchMode::SameChannel)->click();
    EXPECT_EQ(w->plannedStarts(), (QList<Address>{{4, 1}, {4, 1}, {4, 1}}));
    // Channels 1 to 3 stay clear of the stored control at 10 to 12, and the overlap of the three
    // planned controls with each other is not counted.
    EXPECT_EQ(w->warnings(), 0u);
    w->inputWidget()->addressBox()->setValue(9);  // 9..11 meets the control at 10
    EXPECT_EQ(w->warnings(), uint32_t(LightControlWizard::ChannelsInUse));
    EXPECT_EQ(w->warningLabel()->text(), QStringLiteral("Some channels to be patched to are already in use."));
    EXPECT_TRUE(w->warningLabel()->isVisible());
    EXPECT_TRUE(okEnabled(*w));  // a warning does not block
}

TEST_F(LightWizard, OkCreatesOneStepAndRemembersTheInput)
{
    {
        auto w = open(3);
        EXPECT_EQ(w->inputWidget()->protocol(), int(Control::sACN));  // nothing remembered: sACN, first unused universe
        EXPECT_EQ(w->inputWidget()->universe(), 1);
        choose(*w, Rgb, Control::ArtNet, 7, 508);
        QTest::mouseClick(w->buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(w->result(), QDialog::Accepted);
    }
    // The three controls have to arrive as one command, so that the single undo below removes them
    // together.
    ASSERT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.text(0), QStringLiteral("Create Colour Controls"));
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 3u);
    std::vector<std::pair<uint16_t, uint16_t>> stored;
    Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
    while (it.next())
        stored.emplace_back(it.current()->inputUniverse, it.current()->startAddress);
    EXPECT_EQ(stored, (std::vector<std::pair<uint16_t, uint16_t>>{{7, 508}, {8, 1}, {8, 4}}));

    // The next wizard opens on the input last used.
    auto next = open(1);
    // The proposal continues after the last control, which took 4 to 6 in universe 8. It is
    // therefore universe 8, channel 7, and not the 7 and 508 that were typed.
    EXPECT_EQ(next->inputWidget()->protocol(), int(Control::ArtNet));
    EXPECT_EQ(next->inputWidget()->universe(), 8);
    EXPECT_EQ(next->inputWidget()->startAddress().address, 7);

    ArchiveCommands::undo();
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 0u);

    LightControlWizard::forgetLastInput();
    auto fresh = open(1);
    EXPECT_EQ(fresh->inputWidget()->protocol(), int(Control::sACN));
}

// The global control already exists as a single object, so OK changes its start address in place
// and adds nothing to the colour control array. The change still goes on the undo stack.
TEST_F(LightWizard, GlobalControlIsConfiguredNotCreated)
{
    ColourControlModeOptions global;
    global.targetArray = int32_t(SINGLETON_ARRAY_ID);
    LightControlWizard w(global, FixtureLibrary::instance(), ProjectProperties());
    w.show();
    // Written out in full because the mode value and the object class are both called
    // GlobalControl and both namespaces are imported above.
    EXPECT_EQ(w.modeWidget()->mode(), Control::Colour::GlobalControl);
    EXPECT_EQ(w.patchModeWidget()->patchMode(), PatchMode::SameChannel);
    EXPECT_FALSE(w.patchModeWidget()->isEnabled());

    QComboBox* protocols = w.inputWidget()->protocolBox();
    protocols->setCurrentIndex(protocols->findData(int(Control::DMX)));
    // The global control takes four channels, so from 510 it would run to 513. The highest start
    // that fits is 509.
    w.inputWidget()->addressBox()->setValue(510);
    EXPECT_EQ(w.errorKind(), LightControlWizard::StartAddressTooHigh);
    EXPECT_FALSE(okEnabled(w));
    w.inputWidget()->addressBox()->setValue(100);
    // A click on a disabled button does nothing, so the test stops here instead of failing on the
    // stored address below.
    ASSERT_TRUE(okEnabled(w));
    QTest::mouseClick(w.buttons()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId)->startAddress, 100);
    EXPECT_EQ(Archive::objectCount(COLOUR_CONTROL_ARRAY_ID), 0u);
    EXPECT_EQ(stack.count(), 1);
}

// The warning belongs to the step over the limit: the count must be at most 256 before the plan
// and above it afterwards.
TEST_F(LightWizard, UniverseCountWarningOnlyWhenCrossingTheLimit)
{
    Platform::initDeviceType(Platform::R6_UD);
    ASSERT_EQ(Platform::maxControlUniverses(), 256);
    // Puts one RGB control into each sACN universe from 1000 upwards, away from universes 1 and 2
    // that the plan uses, so existing and new universes simply add up. Ids start at 10, which
    // leaves 5 for the DMX control.
    auto fill = [](uint16_t universes) {
        Archive::ChangeContext context;
        for (uint16_t u = 0; u < universes; ++u)
            Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 10 + u,
                               Archive::ObjectPtr(std::make_unique<ColourControl>(Control::sACN, 1000 + u, 1, FIXTURE_ARRAY_ID,
                                                                                  100 + u, Rgb, 0, 1, 1, false)));
        // A DMX control never counts.
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, 5,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(Control::DMX, 0, 1, FIXTURE_ARRAY_ID, 99, Rgb, 0, 1, 1, false)));
        context.commit();
    };
    const QString text = QStringLiteral(
        "Patching controls will use more colour control universes than this processor supports, some controls will not function.");
    // From channel 1 the nine channels stay in one universe, from 508 they need two. So 255 + 1 =
    // 256 is still allowed, 255 + 2 = 257 crosses the limit, and 257 + 2 begins above it.
    struct Case {
        uint16_t existing;
        uint16_t start;  // three RGB controls from here in sACN 1
        bool warned;
    } const cases[] = {
        {255, 1, false},    // 256 universes: at the limit
        {255, 508, true},   // 257: over it
        {257, 508, false},  // already over before: no warning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        SetUp();  // a fresh show for each case
        fill(c.existing);
        auto w = open(3);
        choose(*w, Rgb, Control::sACN, 1, c.start);
        EXPECT_FALSE(w->hasError());
        EXPECT_EQ(bool(w->warnings() & LightControlWizard::TooManyUniverses), c.warned);
        // Comparing the whole text also means that no other warning may stand beside this one.
        EXPECT_EQ(w->warningLabel()->text() == text, c.warned);
    }
}
