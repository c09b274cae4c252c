// Copying whole groups on the Setup page and pasting them back as new groups with new
// fixtures: placement, name, colour and numbers, one undoable step, and refused records.

#include "kel_app/main/tests/main_window_fixture.h"
#include "kel_app/widgets/fixtures/paste_dialog.h"
#include "plan_clipboard.h"
#include "show_objects/objects/presets/capture_preset.h"

#include <QRadioButton>
#include <QUndoStack>

#include <cmath>
#include <limits>

using namespace MainWindowTesting;
using namespace ShowObjects;

namespace {

constexpr double kTolerance = 1e-6;

void expectNear(const QRectF &actual, const QRectF &expected, const char *what)
{
    EXPECT_NEAR(actual.x(), expected.x(), kTolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), kTolerance) << what;
    EXPECT_NEAR(actual.width(), expected.width(), kTolerance) << what;
    EXPECT_NEAR(actual.height(), expected.height(), kTolerance) << what;
}

Archive::TypedObjectPtr<Group> groupObject(uint32_t id)
{
    return Archive::getObject<Group>(GROUP_ARRAY_ID, int64_t(id));
}

GroupTransformation groupPlacement(uint32_t id)
{
    return Archive::getObject<CapturePreset>(CAPTURE_PRESET_ARRAY_ID, 0)->groupTransformation(id);
}

std::vector<uint32_t> selectedGroups()
{
    std::vector<uint32_t> groups;
    for (uint64_t id : KELSelectionManager::instance()->ids(GROUP_ARRAY_ID))
        groups.push_back(uint32_t(id));
    return groups;
}

QByteArray groupRecord(const PlanClipboard::PlanClipboardGroup &group)
{
    QByteArray bytes;
    PlanClipboard::write(QUuid::createUuid(), PlanClipboard::groupKind, {group}, QRectF(0, 0, 160, 80), 1, bytes);
    return bytes;
}

} // namespace

class MainWindowGroupPasteTest : public MainWindowEditTest
{
protected:
    // A turned, coloured group "Stage" of fixtures 5 and 7, in both set-up presets.
    void SetUp() override
    {
        MainWindowEditTest::SetUp();
        a = addFixture(5, {0, 0});
        b = addFixture(7, {200, 0});
        stage = addGroup({a, b}, QStringLiteral("Stage"));
        Archive::ChangeContext context;
        for (uint32_t preset = 0; preset < 2; ++preset) {
            auto capture = Archive::objectCast<CapturePreset>(Archive::modifyObject(CAPTURE_PRESET_ARRAY_ID, preset));
            capture->setGroupTransformation(stage, GroupTransformation{QPointF(50, 30), QPointF(150, 70), 30});
        }
        const auto group = Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, stage));
        ASSERT_TRUE(bool(group));
        group->colour = Archive::RGBColour{0x12, 0x34, 0x56, 0x78};
        context.commit();
    }
    void selectGroup(uint32_t group)
    {
        KELSelectionManager::instance()->selectGroups(SmallShow::ids(MAX_N_GROUPS, {group}),
                                                      KELSelectionManager::ClearFirst | KELSelectionManager::Select);
    }
    // The one group the paste selected, checked to be a faithful copy of Stage moved by one
    // distance, with fixtures numbered as given.
    uint32_t expectCopyOfStage(const QString &name, const std::vector<double> &numbers)
    {
        const std::vector<uint32_t> groups = selectedGroups();
        EXPECT_EQ(groups.size(), 1u);
        if (groups.size() != 1)
            return NO_OBJECT_ID;
        const uint32_t pasted = groups.front();
        const auto group = groupObject(pasted);
        EXPECT_TRUE(bool(group));
        if (!group)
            return NO_OBJECT_ID;
        EXPECT_EQ(group->name, name);
        EXPECT_EQ(group->colour, (Archive::RGBColour{0x12, 0x34, 0x56, 0x78}));
        std::vector<uint32_t> members;
        for (uint64_t id : group->fixtureIds)
            members.push_back(uint32_t(id));
        EXPECT_EQ(members.size(), 2u);
        if (members.size() != 2)
            return pasted;
        std::vector<double> memberNumbers;
        for (uint32_t id : members) {
            EXPECT_EQ(groupOf(id), pasted);
            memberNumbers.push_back(SmallShow::committedNumber(id));
        }
        EXPECT_EQ(memberNumbers, numbers);

        const GroupTransformation original = groupPlacement(stage);
        const GroupTransformation copy = groupPlacement(pasted);
        const QPointF shift = copy.offset - original.offset;
        EXPECT_EQ(copy.rotation, original.rotation);
        EXPECT_NEAR(copy.rotationAnchor.x(), original.rotationAnchor.x() + shift.x(), kTolerance);
        EXPECT_NEAR(copy.rotationAnchor.y(), original.rotationAnchor.y() + shift.y(), kTolerance);
        // Each fixture shows where its original does, moved with the group.
        expectNear(SmallShow::planRect(members[0], 0), SmallShow::planRect(a, 0).translated(shift), "first member");
        expectNear(SmallShow::planRect(members[1], 0), SmallShow::planRect(b, 0).translated(shift), "second member");
        return pasted;
    }

    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t stage = 0;
};

TEST_F(MainWindowGroupPasteTest, CopyAndPasteKeysRecreateTheGroupInOneUndoableStep)
{
    MainWindow *w = window();
    selectGroup(stage);
    EXPECT_TRUE(w->action(QStringLiteral("Copy"))->isEnabled()) << "a group can be copied";
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/X-context-data")));

    const SmallShow::ShowState before = SmallShow::showState();
    const int steps = stack.count();
    // Where a context menu over the plan asks for it, away from the original.
    w->action(QStringLiteral("Paste"))->setData(QPointF(1000, 1000));
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(stack.count(), steps + 1) << "one step";
    // Numbered from the fixture library panel's next number, the first free one.
    expectCopyOfStage(QStringLiteral("Stage Copy"), {1, 3});
    const SmallShow::ShowState pasted = SmallShow::showState();

    ArchiveCommands::undo();
    EXPECT_EQ(SmallShow::showState(), before) << SmallShow::stateDifference(SmallShow::showState(), before);
    ArchiveCommands::redo();
    EXPECT_EQ(SmallShow::showState(), pasted) << SmallShow::stateDifference(SmallShow::showState(), pasted);

    // The clipboard still holds Stage: the next copy takes the next free name.
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    expectCopyOfStage(QStringLiteral("Stage Copy 2"), {2, 4});
}

// A group copied in another show asks about its numbers like loose fixtures do; a number in
// use here leaves only renumbering, and Cancel pastes nothing.
TEST_F(MainWindowGroupPasteTest, GroupsFromAnotherShowAskAboutTheirNumbers)
{
    MainWindow *w = window();
    selectGroup(stage);
    w->editActions().copy(QUuid::createUuid());

    const int steps = stack.count();
    EXPECT_EQ(answerModal([w] { w->pasteClipboard(); }, {}, false), QStringLiteral("PasteDialog"));
    EXPECT_EQ(stack.count(), steps) << "Cancel pastes nothing";

    bool keepOffered = true;
    const auto clash = [&](QDialog *dialog) {
        keepOffered = qobject_cast<PasteDialog *>(dialog)->keepNumbersButton()->isEnabled();
    };
    EXPECT_EQ(answerModal([w] { w->pasteClipboard(); }, clash, true), QStringLiteral("PasteDialog"));
    EXPECT_FALSE(keepOffered) << "5 and 7 are taken here";
    EXPECT_EQ(stack.count(), steps + 1);
    expectCopyOfStage(QStringLiteral("Stage Copy"), {1, 3});
}

// Another program may leave anything under the plan's type: a damaged group record is
// refused whole, before any dialog, and the show is left as it was.
TEST_F(MainWindowGroupPasteTest, AMalformedGroupRecordPastesNothing)
{
    PlanClipboard::PlanClipboardGroup unplaced;
    unplaced.name = QStringLiteral("Junk");
    unplaced.fixtures.append(SmallShow::createInfo(40, {0, 0}));  // offset and anchor left unset

    PlanClipboard::PlanClipboardGroup placed = unplaced;
    placed.offset = QPointF(0, 0);
    placed.rotationAnchor = QPointF(0, 0);
    QByteArray cut = groupRecord(placed);
    cut.chop(6);

    PlanClipboard::PlanClipboardGroup endless = placed;
    endless.fixtures[0].layers[0].offset = QPointF(std::numeric_limits<double>::infinity(), 0);

    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a group without a place", groupRecord(unplaced)},
        {"a record cut short in its last fixture", cut},
        {"a fixture at infinity", groupRecord(endless)},
    };
    MainWindow *w = window();
    const SmallShow::ShowState before = SmallShow::showState();
    for (const auto &c : cases) {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("application/X-context-data"), c.bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        const int steps = stack.count();
        EXPECT_EQ(answerModal([w] { QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); }), QString()) << c.what;
        EXPECT_EQ(stack.count(), steps) << c.what;
        EXPECT_EQ(SmallShow::showState(), before) << c.what;
    }

    // The same record intact does paste: the refusals above are the damage, not the group.
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/X-context-data"), groupRecord(placed));
    QGuiApplication::clipboard()->setMimeData(data);
    answerModal([w] { QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); }, {}, true);
    const std::vector<uint32_t> groups = selectedGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groupObject(groups.front())->name, QStringLiteral("Junk"));
    EXPECT_EQ(groupObject(groups.front())->fixtureIds.count(), 1u);
}
