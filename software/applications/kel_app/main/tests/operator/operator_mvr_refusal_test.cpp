// An MVR import the show refuses, run as the operator runs it: the file typed into the file
// dialog, the wizard clicked through with the mouse. The refusal is said in a box the operator
// reads once the wizard has closed, and the show is as it was.

#include "composed_program.h"
#include "operator_beam_bar_show.h"
#include "operator_helpers.h"

#include "kel_app/main/main_window.h"

#include "kel_app/archive_commands/archive_command_functions.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/containers/bitvector.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"

#include <QDir>
#include <QStatusBar>

#include <map>

namespace Operator {
namespace {

using namespace ShowObjects;

class OperatorMvrRefusalTest : public BeamBarShowTest
{
protected:
    OperatorMvrRefusalTest() : BeamBarShowTest({QStringLiteral("Basic")}) {}
};

// One Beam Bar as another tool writes it, unpatched, at x = `x` mm.
QByteArray barElement(const QUuid &uuid, int fixtureId, double x)
{
    return "<Fixture name=\"bar " + QByteArray::number(fixtureId) + "\" uuid=\"" + uuid.toByteArray(QUuid::WithoutBraces)
        + "\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{" + QByteArray::number(x, 'g', 17)
        + ",0,0}</Matrix><GDTFSpec>Beam_Bar.gdtf</GDTFSpec><GDTFMode>Basic</GDTFMode><FixtureID>"
        + QByteArray::number(fixtureId) + "</FixtureID><UnitNumber>0</UnitNumber><Addresses/></Fixture>";
}

QByteArray sceneOf(const QByteArray &fixtures)
{
    const QByteArray scene = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" "
                             "verMinor=\"6\"><Scene><Layers><Layer name=\"L\" "
                             "uuid=\"00000000-0000-0000-0000-0000000000a1\"><ChildList>"
        + fixtures + "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
    return MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}});
}

// The open show's fixture numbers by fixture UUID.
std::map<QUuid, double> numbersByUuid()
{
    std::map<QUuid, double> numbers;
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    if (!directory)
        return numbers;
    for (const auto &[id, number] : directory->reverseMap)
        if (const auto fixture = Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, id))
            numbers[fixture->uuid] = number;
    return numbers;
}

// The file moves the show's first bar, which the operator locked, leaves the other two where
// the show has them, and adds a fourth: the show refuses the whole import. Until now only the status line said so, for ten seconds, behind the
// wizard closing: the operator who started the import was left to find the bars missing.
TEST_F(OperatorMvrRefusalTest, AnImportTheShowRefusesIsSaidInABoxAndChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openBars(3));
    const std::map<QUuid, double> before = numbersByUuid();
    ASSERT_EQ(before.size(), 3u);
    const DrawnLayers drawnBefore = drawnLayers();
    Pylon::bitvector first(MAX_N_FIXTURE_OBJECTS);
    QUuid lockedBar;
    for (auto it = Archive::iterate(FIXTURE_ARRAY_ID); it.next();) {
        const auto &fixture = static_cast<const Fixture &>(*it.current());
        if (before.at(fixture.uuid) == 1.0) {
            first.set(uint64_t(fixture.objectId()));
            lockedBar = fixture.uuid;
        }
    }
    ASSERT_FALSE(lockedBar.isNull());
    ASSERT_TRUE(ArchiveCommands::setFixtureLock(first, true));

    QByteArray bars;
    // Along the row as the show has it: the two bars the file leaves in place tell that it moved
    // the locked one.
    for (const auto &[uuid, number] : before)
        bars += barElement(uuid, int(number), drawnBefore.at(uuid).front().left() + (uuid == lockedBar ? 4000 : 0));
    bars += barElement(QUuid::createUuid(), 104, 9000);
    const QString file = QDir(program().showFolder()).filePath(QStringLiteral("moves a locked bar.mvr"));
    ASSERT_TRUE(MvrTestFiles::writeFile(file, sceneOf(bars)));

    const QString told = importClickingThrough(file);
    EXPECT_TRUE(told.contains(QStringLiteral("Cannot move locked fixtures."))) << "the operator was told: \""
                                                                               << qPrintable(told) << "\"";
    EXPECT_EQ(numbersByUuid(), before) << "the refused import changed the show's fixtures";
    expectLayersWhereTheyWere(drawnBefore, drawnLayers(), "after the refused import");
    // The status line says it as well, as for every refused edit. Cleared here, the next case
    // starts without its ten-second timer.
    EXPECT_TRUE(window()->statusBar()->currentMessage().contains(QStringLiteral("Cannot move locked fixtures.")));
    window()->statusBar()->clearMessage();
    settle(50);
}

} // namespace
} // namespace Operator
