// An MVR Update of a moving head whose GDTF file hangs the head under a turned yoke: the head
// offset is where the geometry tree puts the head, not where the head's own matrix alone would,
// and the closing message says once that a file an earlier version exported moves the head by
// the difference. The type lies in the user library, as the library dialog leaves a file there;
// its GDTF file in the installed library, where head offsets are looked up.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_installed_library.h"
#include "operator_window_parts.h"

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/main/kel_application.h"
#include "kel_app/main/services/app_paths.h"
#include "kel_app/widgets/mvr/import_export_dialog.h"
#include "kel_app/widgets/mvr/mvr_import_wizard.h"

#include "../../../appengine/mvr/tests/mvr_test_files.h"

#include "pylon_widgets/prompt/prompt.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "tessella_style/widgets/card_button.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace Operator {
namespace {

using MvrTestFiles::kYokeSpotFile;
using MvrTestFiles::kYokeSpotKey;
using MvrTestFiles::kYokeSpotType;
using MvrTestFiles::yokeSpotGdtf;

// The head's x in the fixture, in millimetres, as the tree composes it and as the head's own
// matrix gives it.
constexpr double kComposedHeadX = 100.0;
constexpr double kOwnHeadX = 300.0;

const char kHeadMovedParagraph[] =
    "These fixtures are placed by their head where their GDTF file puts it below the yoke; earlier versions of "
    "this program took the head's place without the yoke's, so if one of them exported this MVR file, these "
    "fixtures move by the difference:";

// A show of one Yoke Spot, its type in the user library and its GDTF file in the installed one.
class OperatorMvrHeadOffsetTest : public OperatorTest
{
protected:
    void SetUp() override
    {
        OperatorTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(QDir().mkpath(AppPaths::userLibraryFolder()));
        const QString typeFile = QDir(AppPaths::userLibraryFolder()).filePath(kYokeSpotFile);
        ASSERT_TRUE(MvrTestFiles::writeFile(typeFile, kYokeSpotType));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        ASSERT_TRUE(FixtureLibrary::instance().findTemplate(kYokeSpotKey)) << qPrintable(errors.join('\n'));
        // An installation that ships the GDTF file leaves it in the installed library, which
        // the start-up scans: that scan, run again now that the file is there.
        m_installing.emplace(InstalledLibraryLock::Use::Change);
        m_installedGdtf = QDir(AppPaths::libraryFolder()).filePath(QStringLiteral("yoke spot"));
        ASSERT_TRUE(QDir().mkpath(m_installedGdtf));
        ASSERT_TRUE(MvrTestFiles::writeFile(QDir(m_installedGdtf).filePath(QStringLiteral("Yoke_Spot.gdtf")), yokeSpotGdtf()));
        ASSERT_TRUE(program().application()->gdtfLibrary()->updateFolder(AppPaths::libraryFolder()));
        WallShow wall;
        wall.library = toolLibraryWith(m_files.path(), typeFile);
        ASSERT_FALSE(wall.library.isEmpty());
        wall.type = QStringLiteral("2.3.40");
        wall.grid = QStringLiteral("1x1");
        QString error;
        m_show = program().writeShow(wall, &error);
        ASSERT_FALSE(m_show.isEmpty()) << qPrintable(error);
    }

    void TearDown() override
    {
        // The show first: its types leave the library with it.
        program().closeShow();
        if (!m_installedGdtf.isEmpty()) {
            QDir(m_installedGdtf).removeRecursively();
            program().application()->gdtfLibrary()->updateFolder(AppPaths::libraryFolder());
        }
        m_installing.reset();
        QFile::remove(QDir(AppPaths::userLibraryFolder()).filePath(kYokeSpotFile));
        QStringList errors;
        FixtureLibrary::instance().load(AppPaths::userLibraryFolder(), errors);
        OperatorTest::TearDown();
    }

    QTemporaryDir m_files;
    std::optional<InstalledLibraryLock> m_installing; // from the file put there until it is gone
    QString m_installedGdtf;
    QString m_show;
};

// An MVR file of one Yoke Spot, the show's by its UUID, as a moving head is written in the
// Front mapping: its yoke turned half about z, at x = `x` mm on the floor.
QByteArray yokeSpotAt(const QUuid &uuid, double x)
{
    const QByteArray scene =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"6\"><Scene>"
        "<Layers><Layer name=\"L\" uuid=\"00000000-0000-0000-0000-0000000000a1\"><ChildList><Fixture name=\"Yoke Spot 1\" "
        "uuid=\"" + uuid.toByteArray(QUuid::WithoutBraces) + "\"><Matrix>{-1,0,0}{0,-1,0}{0,0,1}{"
        + QByteArray::number(x, 'f', 3) + ",0,0}</Matrix><GDTFSpec>Yoke_Spot.gdtf</GDTFSpec><GDTFMode>Basic</GDTFMode>"
        "<FixtureID>1</FixtureID></Fixture></ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
    return MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}});
}

// The Yoke Spot of the show, as another tool or a version of this program exported it, comes
// back by an Update. The program exports a moving head by where its GDTF file's geometry tree
// puts the head, and reads it back so; earlier versions took the head's own matrix, which says
// nothing of the yoke above it. A file written as this version writes it leaves the fixture where
// the show has it, and nothing is said. One written as an earlier version wrote it places the
// head 200 mm along x from where this version would: with the show's fixture alone in the file,
// that cannot be told from a fixture the file moved, so it keeps its place too (the page of rows
// says so) and no box names it.
TEST_F(OperatorMvrHeadOffsetTest, AnUpdateOfAMovingHeadPlacesItByTheHeadUnderItsYoke)
{
    const struct
    {
        const char *why;
        double headX; // the head's x the file was written with
        double moved; // along the plan's x, in millimetres
    } cases[] = {
        {"written as this version writes it", kComposedHeadX, 0.0},
        {"written as an earlier version wrote it", kOwnHeadX, 0.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(program().openShow(m_show));
        const DrawnLayers before = drawnLayers();
        ASSERT_EQ(before.size(), 1u);
        const QUuid uuid = before.begin()->first;
        const QPointF centre = before.begin()->second.value(0).center();
        // In the Front mapping the plan's x is the file's, less the head's x turned half about z.
        const QString file = QDir(m_files.path()).filePath(QStringLiteral("yoke spot.mvr"));
        ASSERT_TRUE(MvrTestFiles::writeFile(file, yokeSpotAt(uuid, centre.x() + c.headX)));

        const QString told = importClickingThrough(file);
        // That paragraph alone, naming the fixture once; no box for a fixture that did not move.
        EXPECT_EQ(told, c.moved == 0.0 ? QString()
                                       : QLatin1String(kHeadMovedParagraph) + QStringLiteral("\n\"Yoke Spot 1\""));

        const DrawnLayers after = drawnLayers();
        ASSERT_EQ(after.size(), 1u);
        ASSERT_EQ(after.count(uuid), 1u);
        const QPointF now = after.at(uuid).value(0).center();
        EXPECT_NEAR(now.x(), centre.x() + c.moved, 0.5);
        EXPECT_NEAR(now.y(), centre.y(), 0.5);
    }
}

} // namespace
} // namespace Operator
