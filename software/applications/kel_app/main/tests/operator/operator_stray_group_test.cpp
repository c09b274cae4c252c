// Shows whose fixtures and groups disagree about who belongs where, as a show written before a
// rule tightened (or a hand-edited one) may. Once, a fixture naming a group the show did not
// hold opened silently and could never be grouped again: Ctrl+G refused it as already grouped,
// and Ungroup is offered only for a selected group. The show now opens with that fixture let go
// of the group and the operator told which; grouping it works, and Ctrl+Z takes that back.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/archive_commands/archive_commands.h"
#include "kel_app/main/kel_application.h"
#include "kel_selection_manager.h"

#include "pylon_core/archive/archive.h"
#include "prompt/prompt.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "support/show_value_edit.h"

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

namespace Operator {
namespace {

using OperatorStrayGroupTest = OperatorTest;
using namespace ShowObjects;

// The file dialog answered with `path`; every message box is the real one, left to the test to
// read and click.
class ChosenShowRealBoxes : public Pylon::PromptHandler
{
public:
    explicit ChosenShowRealBoxes(QString path) : m_path(std::move(path)), m_install(this) {}

    Pylon::PromptAnswer message(QWidget *parent, const Pylon::MessagePrompt &prompt) override
    {
        return m_real.message(parent, prompt);
    }
    Pylon::FileAnswer file(QWidget *, const Pylon::FilePrompt &) override { return {{m_path}, QString()}; }

private:
    QString m_path;
    Pylon::QtPromptHandler m_real;
    Pylon::Prompt::ScopedHandler m_install;
};

// A fixture's text form naming the group `groupId`.
std::function<bool(QString &)> namingGroup(uint32_t groupId)
{
    return [groupId](QString &body) {
        const QRegularExpression pattern(QStringLiteral("<uint32 name=\"groupId\">([^<]*)</"));
        const QRegularExpressionMatch match = pattern.match(body);
        if (!match.hasMatch())
            return false;
        body.replace(match.capturedStart(1), match.capturedLength(1), QString::number(groupId));
        return true;
    };
}

uint32_t groupIdOf(uint32_t fixtureNumber)
{
    const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, objectIdOfFixtureNumber(fixtureNumber));
    return fixture ? fixture->groupId : 0;
}

// Every fixture a group lists names that group, and every group a fixture names lists it.
void expectFixturesAndGroupsAgree()
{
    for (auto fixtures = Archive::ArrayIterator<Fixture>(Archive::iterate(FIXTURE_ARRAY_ID)); fixtures.next();) {
        const Fixture &fixture = *fixtures.current();
        if (fixture.groupId == NO_OBJECT_ID)
            continue;
        const auto group = Archive::getObject<Group>(GROUP_ARRAY_ID, fixture.groupId);
        EXPECT_TRUE(group && group->fixtureIds.test(uint64_t(fixture.objectId())))
            << "fixture " << fixture.objectId() << " names group " << fixture.groupId << ", which does not list it";
    }
    for (auto groups = Archive::ArrayIterator<Group>(Archive::iterate(GROUP_ARRAY_ID)); groups.next();) {
        for (const uint64_t id : groups.current()->fixtureIds) {
            const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, int64_t(id));
            EXPECT_TRUE(fixture && fixture->groupId == uint32_t(groups.current()->objectId()))
                << "group " << groups.current()->objectId() << " lists fixture " << id << ", which does not name it";
        }
    }
}

TEST_F(OperatorStrayGroupTest, AFixtureAGroupDoesNotHoldIsLetGoAtOpenAndGroupsAgain)
{
    const struct {
        const char *name;
        bool groupedFirst;    // fixtures 1 and 2 grouped with Ctrl+G before the show is saved
        uint32_t fixture;     // the fixture whose group id is edited, by number
        uint32_t groupId;     // what it names in the file
        const char *told;
    } cases[] = {
        {"a fixture naming a group the show does not hold", false, 1, 7,
         "Fixture 1 named group 7, which the show does not hold, and was let go of it."},
        {"a group listing a fixture that names no group", true, 2, NO_OBJECT_ID,
         "listed fixture 2, which does not name that group, and no longer lists it."},
    };
    window()->setView(MainWindow::Setup);
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Archive::objectCount(GROUP_ARRAY_ID), 0u);
        if (c.groupedFirst) {
            KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({1, 2}),
                                                            KELSelectionManager::ClearFirst | KELSelectionManager::Select);
            sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_G));
            ASSERT_TRUE(waitFor([] { return Archive::objectCount(GROUP_ARRAY_ID) == 1; }));
        }
        ASSERT_TRUE(program().application()->saveShow());
        const QString source = program().application()->showPath();
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("stray%1.t6show").arg(++number));
        QString error;
        ASSERT_TRUE(KelTest::writeShowWithSlotEdited(QStringLiteral(KEL_SHOW_TOOL), source, FIXTURE_ARRAY_ID,
                                                     objectIdOfFixtureNumber(c.fixture), namingGroup(c.groupId), path,
                                                     &error))
            << qPrintable(error);
        const QByteArray written = contentsOf(path);

        // Showfiles, Open: the box read and its OK clicked at a person's pace, past the
        // autosave's second: nothing is written while the show opens.
        ChosenShowRealBoxes prompts(path);
        QStringList boxes;
        bool unchangedWhileOpen = false;
        const int autoSaveMs = Archive::getDatabase().autoSaveInterval();
        const auto answered = whenShown<QMessageBox>([&](QMessageBox *box) {
            settle(autoSaveMs + 500);
            unchangedWhileOpen = contentsOf(path) == written;
            boxes << box->windowTitle() + QLatin1Char('\n') + box->text();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        ASSERT_TRUE(openThroughShowfiles(window()));
        ASSERT_TRUE(waitFor([this, &path] { return program().application()->showPath() == path; }));
        settle(200);

        ASSERT_TRUE(*answered) << "the show opened without a word";
        EXPECT_TRUE(unchangedWhileOpen) << "the show was written while its repair box was open";
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Fixture Groups Repaired\n"))) << qPrintable(boxes[0]);
        EXPECT_TRUE(boxes[0].contains(QString::fromLatin1(c.told))) << qPrintable(boxes[0]);
        EXPECT_EQ(groupIdOf(c.fixture), NO_OBJECT_ID);
        expectFixturesAndGroupsAgree();
        EXPECT_EQ(contentsOf(path), written) << "the repair is written only when the operator saves";

        // The fixture selected and grouped with Ctrl+G; Ctrl+Z takes the grouping back.
        const uint32_t groups = Archive::objectCount(GROUP_ARRAY_ID);
        KELSelectionManager::instance()->selectFixtures(selectionOfFixtureNumbers({c.fixture}),
                                                        KELSelectionManager::ClearFirst | KELSelectionManager::Select);
        sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_G));
        ASSERT_TRUE(waitFor([groups] { return Archive::objectCount(GROUP_ARRAY_ID) == groups + 1; }))
            << "grouping the fixture was refused: " << qPrintable(ArchiveCommands::lastRefusal().text);
        const uint32_t grouped = groupIdOf(c.fixture);
        ASSERT_NE(grouped, NO_OBJECT_ID);
        EXPECT_TRUE(Archive::getObject<Group>(GROUP_ARRAY_ID, grouped)->fixtureIds.test(
            objectIdOfFixtureNumber(c.fixture)));
        expectFixturesAndGroupsAgree();

        sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_Z));
        ASSERT_TRUE(waitFor([groups] { return Archive::objectCount(GROUP_ARRAY_ID) == groups; }));
        EXPECT_EQ(groupIdOf(c.fixture), NO_OBJECT_ID);
        expectFixturesAndGroupsAgree();
    }
}

} // namespace
} // namespace Operator
