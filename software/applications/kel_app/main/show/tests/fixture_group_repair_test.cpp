// The repair at open of fixtures and groups that disagree about membership: a membership only
// one side claims is let go, whichever side claims it, and a show whose sides agree is left
// untouched.

#include "session_test_support.h"

#include "kel_app/main/show/fixture_group_repair.h"
#include "kel_app/main/show/show_content.h"

#include "show_support/test_templates.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"

#include "pylon_core/archive/archive.h"

#include <QMessageBox>

#include <map>
#include <set>

using namespace ShowObjects;
using namespace ShowSessionTest;

namespace {

using FixtureGroupRepairTest = SessionTest;

// Fixtures by object id with the group each names, numbered id + 1; groups by id with the
// fixtures each lists.
void buildShow(const std::map<uint32_t, uint32_t> &fixtureGroups, const std::map<uint32_t, std::set<uint32_t>> &groups)
{
    QString error;
    ASSERT_TRUE(ShowContent::completeShowObjects(0, std::nullopt, &error)) << error.toStdString();
    ASSERT_TRUE(ShowContent::applyNewShowSettings({QSize(1920, 1080), RealWorld, 5.21, false}, &error));
    const FixtureTemplate &panel = *FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
    Archive::ChangeContext context;
    auto directory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    for (const auto &[id, groupId] : fixtureGroups) {
        auto fixture = std::make_unique<Fixture>(panel, QVector<QSize>{QSize(4, 4)}, QUuid::createUuid());
        fixture->name = QStringLiteral("Panel %1").arg(id);
        fixture->groupId = groupId;
        Archive::addObject(FIXTURE_ARRAY_ID, id, Archive::ObjectPtr(std::move(fixture)));
        directory->map[double(id + 1)] = int32_t(id);
        directory->reverseMap[int32_t(id)] = double(id + 1);
    }
    for (const auto &[id, members] : groups) {
        auto group = std::make_unique<Group>();
        group->name = QStringLiteral("Group %1").arg(id);
        for (const uint32_t member : members)
            group->addFixture(member);
        Archive::addObject(GROUP_ARRAY_ID, id, Archive::ObjectPtr(std::move(group)));
    }
    context.commit();
}

QStringList repairAndCommit()
{
    Archive::ChangeContext context;
    const QStringList repairs = FixtureGroupRepair::repair();
    context.commit();
    return repairs;
}

uint32_t groupOf(uint32_t fixtureId)
{
    return Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, fixtureId)->groupId;
}

std::set<uint32_t> membersOf(uint32_t groupId)
{
    std::set<uint32_t> members;
    for (const uint64_t id : Archive::getObject<Group>(GROUP_ARRAY_ID, groupId)->fixtureIds)
        members.insert(uint32_t(id));
    return members;
}

} // namespace

TEST_F(FixtureGroupRepairTest, AMembershipOnlyOneSideClaimsIsLetGo)
{
    // Fixture 0 and group 0 agree, as do fixture 4 and group 2. Fixture 1 is listed by group 0
    // but names none; fixture 2 names group 7, which the show lacks; fixture 3 names group 2,
    // which does not list it, while group 0 lists it. Group 0 also lists object 9, no fixture.
    buildShow({{0, 0}, {1, NO_OBJECT_ID}, {2, 7}, {3, 2}, {4, 2}}, {{0, {0, 1, 3, 9}}, {2, {4}}});

    const QStringList repairs = repairAndCommit();

    EXPECT_EQ(groupOf(0), 0u);
    EXPECT_EQ(groupOf(4), 2u);
    for (const uint32_t letGo : {1u, 2u, 3u})
        EXPECT_EQ(groupOf(letGo), NO_OBJECT_ID) << "fixture " << letGo;
    EXPECT_EQ(membersOf(0), std::set<uint32_t>{0});
    EXPECT_EQ(membersOf(2), std::set<uint32_t>{4});
    EXPECT_EQ(repairs,
              (QStringList{
                  QStringLiteral("Fixture 3 named group 7, which the show does not hold, and was let go of it."),
                  QStringLiteral("Fixture 4 named group \"Group 2\", which did not list it, and was let go of it."),
                  QStringLiteral("Group \"Group 0\" listed fixture 2, which does not name that group, and no longer "
                                 "lists it."),
                  QStringLiteral("Group \"Group 0\" listed fixture 4, which does not name that group, and no longer "
                                 "lists it."),
                  QStringLiteral("Group \"Group 0\" listed a fixture the show does not hold, and no longer lists it."),
              }));
}

TEST_F(FixtureGroupRepairTest, AShowWhoseSidesAgreeIsLeftUntouched)
{
    buildShow({{0, 0}, {1, 0}, {2, NO_OBJECT_ID}}, {{0, {0, 1}}, {1, {}}});
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, 2);
    const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, 0);

    EXPECT_TRUE(repairAndCommit().isEmpty());
    // The very objects committed before: nothing was modified.
    EXPECT_EQ(Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, 2).get(), fixture.get());
    EXPECT_EQ(Archive::getObject<Group>(GROUP_ARRAY_ID, 0).get(), group.get());
    EXPECT_EQ(membersOf(0), (std::set<uint32_t>{0, 1}));
}

// Opened through the session: the show opens repaired in memory, the operator is told in a box
// and the log keeps a line; the file stays as it was until the operator saves, however long the
// box stays open (past the autosave's second).
TEST_F(FixtureGroupRepairTest, AShowOpenedRepairedSaysSoAndLeavesTheFile)
{
    buildShow({{0, 5}, {1, NO_OBJECT_ID}}, {});
    const QString file = path(QStringLiteral("stray.t6show"));
    Archive::saveDatabaseCopy(file, CURRENT_SHOW_VERSION, 0, 0, false);
    Archive::clearDatabase();
    const QByteArray before = bytes(file);

    KelTest::ScriptedPrompts prompts;
    prompts.keepEachOpenFor(Archive::getDatabase().autoSaveInterval() + 500).press(QMessageBox::Ok);
    m_session->loadShow(file);

    ASSERT_EQ(m_succeeded->count(), 1);
    EXPECT_EQ(groupOf(0), NO_OBJECT_ID);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Fixture Groups Repaired"));
    EXPECT_TRUE(prompts.messages()[0].text.contains(
        QStringLiteral("Fixture 1 named group 5, which the show does not hold, and was let go of it.")))
        << prompts.messages()[0].text.toStdString();
    EXPECT_EQ(logLines().filter(QStringLiteral("Fixture groups repaired: Fixture 1 named group 5")).size(), 1);
    EXPECT_EQ(bytes(file), before);
}
