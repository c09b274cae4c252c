/*
 * Checks how GDTF files are read and how a library indexes them. The first tests call the plain
 * reader on written, damaged and real files, and compare modes, head offset and problem with known
 * values or with a separate Python reading. The rest share a fixture whose temporary folder is
 * filled, scanned with updateFolder and then queried by spec name, prefix or path. A file's
 * content comes only with a later query, so these tests depend on the order of writing, scanning
 * and asking. Scans that are handed a list to fill behave differently from plain ones, and several
 * checks rest on that.
 */
#include "kel_app/appengine/mvr/gdtf_library.h"

#include "mvr_test_files.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace {

using MvrTestFiles::writeGdtf;

// Compares each axis on its own, so that a failure names the one that is off. The tolerance is a
// thousandth of a millimetre, as head offsets are in millimetres while the files hold metres.
void expectNear(const QVector3D &a, const QVector3D &b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-3);
    EXPECT_NEAR(a.y(), b.y(), 1e-3);
    EXPECT_NEAR(a.z(), b.z(), 1e-3);
}

// Each case writes one head and expects its place in millimetres, lowered by half the model's
// height. For "centred", z is 0.1 - 0.2 / 2 = 0 m, and x is 0.25 m = 250 mm. For "nested", three
// levels add 3 m to both axes, which gives x = 3.25 m and z = 3 + 0.1 - 0.1 = 3 m. In "lowered", z
// is 1 - 0.07 - 0.11 = 0.82 m. The "lowerCase" row shows that the head's name is matched by letter
// case: "head" is not taken for one, and the offset stays zero.
TEST(GdtfFileContent, ModesAndHeadOffsetOfWrittenFiles)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *name;
        double x, z, height;
        int nesting;
        QByteArray headName;
        QVector3D offset;
    };
    const Case cases[] = {
        {"centred", 0.25, 0.1, 0.2, 0, "Head", {250, 0, 0}},
        // The head moves with every geometry above it (each 1 m off in x and z).
        {"nested", 0.25, 0.1, 0.2, 3, "Head", {3250, 0, 3000}},
        // Lowered by half its height, under one level 1 m off.
        {"lowered", 0.0, -0.07, 0.22, 1, "Head", {1000, 0, 820}},
        {"lowerCase", 0.25, 0.1, 0.2, 0, "head", {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".gdtf");
        ASSERT_TRUE(writeGdtf(path, {"Basic", "Pixel 4"}, c.x, c.z, c.height, c.nesting, c.headName));
        const Gdtf::FileContent content = Gdtf::readGdtfFile(path);
        EXPECT_EQ(content.dmxModes, QStringList({"Basic", "Pixel 4"}));
        expectNear(content.headOffset, c.offset);
    }
}

TEST(GdtfFileContent, UnreadableFilesGiveTheEmptyContentAndTheirProblem)
{
    QTemporaryDir dir;
    const QString notZip = dir.filePath("text.gdtf");
    MvrTestFiles::writeFile(notZip, "not an archive");
    const QString noDescription = dir.filePath("empty.gdtf");
    MvrTestFiles::writeFile(noDescription, MvrTestFiles::zipArchive({{"other.txt", "x"}}));
    const QString emptyArchive = dir.filePath("no entries.gdtf");
    MvrTestFiles::writeFile(emptyArchive, MvrTestFiles::zipArchive({}));
    const QString truncated = dir.filePath("truncated.gdtf");
    ASSERT_TRUE(writeGdtf(truncated, {"A"}));
    QFile f(truncated);
    // A zip archive keeps its directory at the end, so dropping the second half loses the
    // directory and not just some data.
    ASSERT_TRUE(f.resize(f.size() / 2));
    const QString badXml = dir.filePath("bad xml.gdtf");
    // The archive itself is sound here; only the XML inside breaks off with its elements still
    // open. This keeps a damaged description apart from a damaged archive.
    MvrTestFiles::writeFile(badXml, MvrTestFiles::zipArchive({{"description.xml", "<GDTF><FixtureType Name=\"A\">"}}));
    const QString empty = dir.filePath("nothing.gdtf");
    MvrTestFiles::writeFile(empty, QByteArray());
    const struct
    {
        QString path;
        Gdtf::Problem problem;
    } cases[] = {
        {notZip, Gdtf::Problem::NotAnArchive},
        {noDescription, Gdtf::Problem::DamagedArchive},
        {emptyArchive, Gdtf::Problem::NoDescription},
        {truncated, Gdtf::Problem::DamagedArchive},
        {badXml, Gdtf::Problem::DamagedDescription},
        {empty, Gdtf::Problem::CannotOpen},
        {dir.filePath("missing.gdtf"), Gdtf::Problem::CannotOpen},
    };
    for (const auto &c : cases) {
        const Gdtf::FileContent content = Gdtf::readGdtfFile(c.path);
        EXPECT_TRUE(content.dmxModes.isEmpty()) << c.path.toStdString();
        EXPECT_EQ(content.headOffset, QVector3D()) << c.path.toStdString();
        // Compared as int so that a failure prints the two values as plain numbers. The path is
        // streamed along because the loop has no SCOPED_TRACE.
        EXPECT_EQ(int(content.problem), int(c.problem)) << c.path.toStdString();
        // Every problem in the table must have a text to show, whatever its wording.
        EXPECT_FALSE(Gdtf::Library::problemText(content.problem).isEmpty());
    }
}

TEST(GdtfFileContent, RealFilesOfOtherTools)
{
    const QString acme = MvrTestFiles::testDataFile("gdtf/ACME@ACME_AE-610_BEAM@ACME_AE-610_BEAM.gdtf");
    SKIP_WITHOUT_TESTDATA(acme);
    const Gdtf::FileContent yoke = Gdtf::readGdtfFile(acme);
    // The expected z adds up as -166.951 - 70.322 = -237.273 mm, less half of 219 mm (109.5),
    // which is -346.773 mm.
    EXPECT_EQ(yoke.dmxModes, QStringList({"Mode 1 12 DMX"}));
    // Under the yoke (-166.951 mm), at -70.322 mm, lowered by half of 219 mm.
    expectNear(yoke.headOffset, {0, 0, -346.773f});
    const Gdtf::FileContent par =
        Gdtf::readGdtfFile(MvrTestFiles::testDataFile("gdtf/BlenderDMX@LED_PAR_64_RGBW@v0.3.gdtf"));
    EXPECT_EQ(par.dmxModes, QStringList({"Default"}));
    // Sound files of other tools are no problem, the third one included.
    const Gdtf::FileContent beam =
        Gdtf::readGdtfFile(MvrTestFiles::testDataFile("gdtf/BlenderDMX@BeskydBeam@version10.gdtf"));
    for (const Gdtf::FileContent *content : {&yoke, &par, &beam})
        EXPECT_EQ(int(content->problem), int(Gdtf::Problem::None));
}

// The head's place against an independent reading that composes the geometry tree: heads
// under turned yokes and bases, where the head's own matrix says nothing of where it is, and
// real moving heads of other tools.
TEST(GdtfFileContent, HeadOffsetComposesTheGeometryTree)
{
    // The reference reading is a Python script, so without an interpreter there is nothing to
    // compare with and the test is skipped, not failed.
    if (QStandardPaths::findExecutable("python3").isEmpty())
        GTEST_SKIP() << "python3 missing";
    QTemporaryDir dir;
    // The two models differ in height (0.1 and 0.3 m) so that lowering the head by the wrong
    // model's half height shows up as an error of 100 mm.
    const QByteArray models = "<Model Name=\"Base\" Height=\"0.1\" Width=\"0.1\" Length=\"0.1\" "
                              "PrimitiveType=\"Cube\"/><Model Name=\"HeadModel\" Height=\"0.3\" Width=\"0.1\" "
                              "Length=\"0.1\" PrimitiveType=\"Cube\"/>";
    // Nests Base, Yoke and Head, each with its own position matrix, so the head's place is the
    // product of all three. The fourth number of each of the first three rows is the shift. With
    // "still", "hanging" and "underArm" the head comes to x = 0.02, y = 0.05 and z = -0.2 - 0.12 -
    // 0.15 = -0.47 m, that is (20, 50, -470) mm.
    const auto tree = [](const QByteArray &base, const QByteArray &yoke, const QByteArray &head) {
        return "<Geometry Name=\"Base\" Model=\"Base\" Position=\"" + base + "\"><Axis Name=\"Yoke\" Model=\"Base\" "
               "Position=\"" + yoke + "\"><Axis Name=\"Head\" Model=\"HeadModel\" Position=\"" + head +
               "\"/></Axis></Geometry>";
    };
    const QByteArray still = "{1,0,0,0}{0,1,0,0}{0,0,1,0}{0,0,0,1}";
    const QByteArray hanging = "{1,0,0,0.02}{0,1,0,0}{0,0,1,-0.2}{0,0,0,1}";
    const QByteArray underArm = "{1,0,0,0}{0,1,0,0.05}{0,0,1,-0.12}{0,0,0,1}";
    const struct
    {
        const char *name;
        QByteArray geometries;
    } written[] = {
        {"yoke hanging", tree(still, hanging, underArm)},
        // A quarter turn about x lays the head's up axis along y.
        {"yoke turned about x", tree(still, "{1,0,0,0.02}{0,0,-1,0.1}{0,1,0,-0.2}{0,0,0,1}", underArm)},
        // A base turned about z and a yoke tilted 30 degrees about y.
        {"base and yoke turned",
         tree("{0,-1,0,0.3}{1,0,0,0}{0,0,1,0.05}{0,0,0,1}",
              "{0.8660254,0,0.5,0}{0,1,0,0}{-0.5,0,0.8660254,-0.25}{0,0,0,1}", underArm)},
        {"head turned under a turned yoke",
         tree(still, "{0,0,-1,0}{0,1,0,0}{1,0,0,-0.2}{0,0,0,1}", "{1,0,0,0.01}{0,0,1,0}{0,-1,0,-0.1}{0,0,0,1}")},
    };
    QStringList files;
    for (const auto &w : written) {
        const QString path = dir.filePath(QString::fromLatin1(w.name) + ".gdtf");
        ASSERT_TRUE(MvrTestFiles::writeFile(
            path, MvrTestFiles::zipArchive({{"description.xml", MvrTestFiles::gdtfDescription(models, w.geometries, {"M"})}})));
        files << path;
    }
    // Real files join the list only where the test data is present; the written ones are checked
    // in either case.
    for (const char *real : {"gdtf/ACME@ACME_AE-610_BEAM@ACME_AE-610_BEAM.gdtf", "gdtf/BlenderDMX@BeskydBeam@version10.gdtf"}) {
        const QString path = MvrTestFiles::testDataFile(real);
        if (!path.isEmpty())
            files << path;
    }
    for (const QString &path : files) {
        SCOPED_TRACE(path.toStdString());
        QProcess python;
        // The script path is joined at compile time, so KEL_TEST_SOURCE_DIR has to be a string
        // literal. The script gets the GDTF file as its one argument and prints the head's place,
        // which is compared as it stands and so must be in millimetres too.
        python.start("python3", {QStringLiteral(KEL_TEST_SOURCE_DIR "/tests/gdtf_head_reference.py"), path});
        // Also false when the process could not be started, so the exit code below is read only
        // after a real run.
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // Splitting at each single space means that a doubled one would yield an empty part and
        // fail the size check, which in turn guards the indexing that follows.
        const QList<QByteArray> xyz = python.readAllStandardOutput().trimmed().split(' ');
        ASSERT_EQ(xyz.size(), 3);
        const QVector3D expected(xyz[0].toFloat(), xyz[1].toFloat(), xyz[2].toFloat());
        const Gdtf::FileContent content = Gdtf::readGdtfFile(path);
        ASSERT_EQ(int(content.problem), int(Gdtf::Problem::None));
        // Without this, two readings that both miss the head and answer zero would count as
        // agreement.
        EXPECT_NE(content.headOffset, QVector3D());
        expectNear(content.headOffset, expected);
    }
}

// Gives each test an empty temporary folder and a fresh library, so no index or content carries
// over from one test to the next. The library is declared after the folder and is therefore
// destroyed before the folder is removed.
class GdtfLibraryTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return dir.filePath(relative); }
    // Creates the parent folders first, so tests can name files in subfolders directly. A failed
    // ASSERT_TRUE in here leaves only this helper; the test itself goes on with the failure
    // recorded. The library knows nothing of the file until the next updateFolder.
    void add(const QString &relative, const QStringList &modes = {"Basic"})
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        ASSERT_TRUE(writeGdtf(path(relative), modes));
    }
    // Keeps the order in which the library lists its specs. Tests that do not care about that
    // order sort the result before comparing.
    QStringList specNames() const
    {
        QStringList out;
        for (const Gdtf::SpecAndPath &p : library.availableSpecs())
            out << p.first;
        return out;
    }

    QTemporaryDir dir;
    Gdtf::Library library;
};

// A scan that stamps what it adds (the user library's) knows from their ends the files that are
// no GDTF file, as the full read would name them, without reading any file in full: those are
// never offered. What only the full read finds (a damaged description) is offered until then.
TEST_F(GdtfLibraryTest, AStampingScanKnowsTheFilesThatAreNoGdtfFromTheirEnds)
{
    add("good.gdtf");
    MvrTestFiles::writeFile(path("text.gdtf"), "not an archive");
    add("cut.gdtf");
    QFile cut(path("cut.gdtf"));
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    // Four bytes of signature and 18 zeros make 22 bytes, a zip end record alone: an archive whose
    // directory has no entries.
    MvrTestFiles::writeFile(path("empty archive.gdtf"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    MvrTestFiles::writeFile(path("no description.gdtf"), MvrTestFiles::zipArchive({{"other.txt", "x"}}));
    MvrTestFiles::writeFile(path("bad xml.gdtf"),
                            MvrTestFiles::zipArchive({{"description.xml", "<GDTF><FixtureType Name=\"A\">"}}));
    const struct
    {
        const char *file;
        // Whether the scan alone must already know the problem. It is false both for the good
        // file, which has none, and for the bad XML, whose archive is sound at its end.
        bool knownAtOnce;
    } cases[] = {
        {"good.gdtf", false},         {"text.gdtf", true},           {"cut.gdtf", true},
        {"empty archive.gdtf", true}, {"no description.gdtf", true}, {"bad xml.gdtf", false},
    };
    QStringList added;
    // Passing the list is what makes this a stamping scan; the second library scans the same
    // folder without one and serves as the contrast. All six files count as added, the unusable
    // ones included.
    ASSERT_TRUE(library.updateFolder(dir.path(), &added));
    EXPECT_EQ(added.size(), int(std::size(cases)));
    Gdtf::Library unstamped;
    ASSERT_TRUE(unstamped.updateFolder(dir.path()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = path(QString::fromLatin1(c.file));
        const std::optional<Gdtf::Problem> known = library.knownProblemOfFile(file);
        EXPECT_EQ(known.has_value(), c.knownAtOnce);
        EXPECT_FALSE(unstamped.knownProblemOfFile(file)) << "only a stamping scan looks at the ends";
        // The free function reads the file without touching the library, so this comparison does
        // not spoil the later check that the library has read nothing in full.
        if (known)
            EXPECT_EQ(int(*known), int(Gdtf::readGdtfFile(file).problem)) << "the full read names it alike";
    }
    // Asks the library anew at each call, so the same lambda shows the offer before and after the
    // full read. Sorting makes the text independent of the scan order.
    const auto offered = [this] {
        QStringList names;
        for (const Gdtf::SpecAndPath &spec : library.offeredSpecs())
            names << spec.first;
        names.sort();
        return names.join(", ").toStdString();
    };
    EXPECT_EQ(offered(), "bad xml, good");
    EXPECT_FALSE(library.isLoaded(path("good.gdtf"))) << "nothing was read in full";
    // This query reads the file in full and so has to come after the two checks above. The problem
    // it finds takes "bad xml" out of the offer.
    EXPECT_EQ(int(library.problemOfFile(path("bad xml.gdtf"))), int(Gdtf::Problem::DamagedDescription));
    EXPECT_EQ(offered(), "good");
}

// Two files share the name A, yet it is listed once. The suffix counts in either letter case,
// while the hidden file and the text file are left out.
TEST_F(GdtfLibraryTest, FirstFileOfASpecNameWinsAndKeepsTheNameOnRescan)
{
    add("a/A.gdtf");
    add("b/A.gdtf");
    add("Spot.rev.gdtf");
    add("Spot.gdtf");
    add("Upper.GDTF");
    add(".hidden.gdtf");
    MvrTestFiles::writeFile(path("notes.txt"), "x");
    ASSERT_TRUE(library.updateFolder(dir.path()));
    QStringList names = specNames();
    names.sort();
    EXPECT_EQ(names, QStringList({"A", "Spot", "Spot.rev", "Upper"}));

    // Which of the two A.gdtf files comes first is up to the scan, so the test asks for the winner
    // instead of assuming folder "a".
    const QString indexed = *library.filePathForSpec("A");
    ASSERT_TRUE(QFile::remove(indexed));
    // Set up after the first scan, so that it counts only what the rescan announces.
    QSignalSpy changed(&library, &Gdtf::Library::availableGdtfChanged);
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_EQ(changed.count(), 0); // the other A.gdtf still provides the name
    // The name stays tied to the path indexed first although that file is gone. A path from
    // filePathForSpec is therefore no proof that the file is there; gdtfFileExists answers that.
    EXPECT_EQ(library.filePathForSpec("A"), indexed);
    EXPECT_FALSE(library.gdtfFileExists("A"));
}

// A spec name is the file name without ".gdtf": revisions with dotted versions stay apart.
// A name cut at its first dot, as earlier versions pinned it, still finds the first file
// found under it.
TEST_F(GdtfLibraryTest, DottedRevisionsKeepTheirNamesAndCutNamesStillResolve)
{
    // The folders are scanned one after the other, which settles that 1.15 is the first file
    // found. The modes "Old" and "New" then tell which file an answer came from.
    add("first/JB-Lighting@P12_Spot_HP@V_1.15.gdtf", {"Old"});
    ASSERT_TRUE(library.updateFolder(path("first")));
    add("second/JB-Lighting@P12_Spot_HP@V_1.16.gdtf", {"New"});
    ASSERT_TRUE(library.updateFolder(path("second")));
    EXPECT_EQ(specNames(), QStringList({"JB-Lighting@P12_Spot_HP@V_1.15", "JB-Lighting@P12_Spot_HP@V_1.16"}));
    EXPECT_EQ(library.filePathForSpec("JB-Lighting@P12_Spot_HP@V_1.16"),
              path("second/JB-Lighting@P12_Spot_HP@V_1.16.gdtf"));
    EXPECT_EQ(library.dmxModesForSpec("JB-Lighting@P12_Spot_HP@V_1.16"), QStringList({"New"}));

    // Cut at its first dot, "…@V_1.15" becomes "…@V_1", and so does 1.16. The cut name leads to
    // 1.15, the one scanned first, for path, existence and modes alike.
    EXPECT_EQ(library.filePathForSpec("JB-Lighting@P12_Spot_HP@V_1"), path("first/JB-Lighting@P12_Spot_HP@V_1.15.gdtf"));
    EXPECT_TRUE(library.gdtfFileExists("JB-Lighting@P12_Spot_HP@V_1"));
    EXPECT_EQ(library.dmxModesForSpec("JB-Lighting@P12_Spot_HP@V_1"), QStringList({"Old"}));
    // Only a whole first part stands for a file, never a shorter prefix or a wrong revision.
    EXPECT_FALSE(library.filePathForSpec("JB-Lighting@P12_Spot_HP@V_"));
    // A name that still has its dotted part must match in full. It is not cut to "…@V_1" and then
    // answered with another revision.
    EXPECT_FALSE(library.filePathForSpec("JB-Lighting@P12_Spot_HP@V_1.17"));
    EXPECT_EQ(library.specsWithPrefix("JB-Lighting@P12_Spot_HP").size(), 2);

    const struct
    {
        const char *file;
        // Only one suffix is taken off, in either letter case: "x.gdtf.gdtf" gives "x.gdtf", and
        // inner dots stay.
        const char *spec;
    } names[] = {{"A.gdtf", "A"}, {"Upper.GDTF", "Upper"}, {"Spot.rev.gdtf", "Spot.rev"},
                 {"JB@V_1.15.gdtf", "JB@V_1.15"}, {"x.gdtf.gdtf", "x.gdtf"}};
    for (const auto &name : names)
        EXPECT_EQ(Gdtf::specNameOfFile(name.file), QString(name.spec)) << name.file;
}

// The signal count goes 1, 1, 2, 3: the first scan, a rescan without changes, an added file and a
// removed one. A folder that does not exist makes the scan return false and leaves the index as it
// was.
TEST_F(GdtfLibraryTest, RescansAnnounceOnlyChanges)
{
    add("One.gdtf");
    QSignalSpy changed(&library, &Gdtf::Library::availableGdtfChanged);
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_EQ(changed.count(), 1);
    add("sub/Two.gdtf");
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(QFile::remove(path("One.gdtf")));
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(specNames(), QStringList({"Two"}));
    EXPECT_FALSE(library.updateFolder(path("missing")));
    EXPECT_EQ(specNames(), QStringList({"Two"}));
}

// Covers a linked file, a linked folder and a link back to the scanned folder itself, which a scan
// that followed it would enter again and again. The target lies in a separate temporary folder, so
// it could be found only through a link.
TEST_F(GdtfLibraryTest, LinksAreNotFollowed)
{
    QTemporaryDir outside;
    ASSERT_TRUE(writeGdtf(outside.filePath("Far.gdtf"), {"A"}));
    ASSERT_TRUE(QFile::link(outside.filePath("Far.gdtf"), path("Near.gdtf")));
    ASSERT_TRUE(QFile::link(outside.path(), path("linked")));
    ASSERT_TRUE(QFile::link(dir.path(), path("loop")));
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_TRUE(specNames().isEmpty());
}

// SpotLight is scanned before Spot, the reverse of alphabetical order, so a sorted result would
// fail. Scanning the second folder adds to the first one's specs and does not replace them.
TEST_F(GdtfLibraryTest, PrefixSearchesKeepTheScanOrderAndLetterCase)
{
    add("x/SpotLight.gdtf");
    ASSERT_TRUE(library.updateFolder(path("x")));
    add("y/Spot.gdtf");
    add("y/Wash.gdtf");
    ASSERT_TRUE(library.updateFolder(path("y")));
    const QList<Gdtf::SpecAndPath> spots = library.specsWithPrefix("Spot");
    ASSERT_EQ(spots.size(), 2);
    EXPECT_EQ(spots[0].first, "SpotLight");
    EXPECT_EQ(spots[1].first, "Spot");
    EXPECT_TRUE(library.specsWithPrefix("spot").isEmpty());
    EXPECT_TRUE(library.hasSpecWithPrefix("Wa"));
    EXPECT_FALSE(library.hasSpecWithPrefix("wa"));
    const QList<Gdtf::SpecAndPath> inY = library.specsWithPrefixInFolder("Spot", path("y"));
    ASSERT_EQ(inY.size(), 1);
    EXPECT_EQ(inY[0].first, "Spot");
}

TEST_F(GdtfLibraryTest, ContentIsReadOnceOnDemand)
{
    add("Par.gdtf", {"Basic", "RGB"});
    ASSERT_TRUE(library.updateFolder(dir.path()));
    const QString file = *library.filePathForSpec("Par");
    EXPECT_FALSE(library.isLoaded(file));
    EXPECT_TRUE(library.dmxModesForFile(path("Unknown.gdtf")).isEmpty());
    EXPECT_EQ(library.dmxModesForSpec("Par"), QStringList({"Basic", "RGB"}));
    EXPECT_TRUE(library.isLoaded(file));
    // Kept while the file stays, and by a scan that does not ask what was added; a file put in
    // its place under the same name since the last scan that asked is read anew and listed.
    QStringList added;
    // The first scan that asks lists nothing, since the plain scan before had already found the
    // file. It must run before the file is overwritten, as changes are told against the last scan
    // that asked.
    ASSERT_TRUE(library.updateFolder(dir.path(), &added));
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(library.isLoaded(file));
    ASSERT_TRUE(writeGdtf(file, {"Other", "Second"}));
    // A plain scan does not notice the new file, so the modes read earlier are still returned.
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_EQ(library.dmxModesForFile(file), QStringList({"Basic", "RGB"}));
    ASSERT_TRUE(library.updateFolder(dir.path(), &added));
    EXPECT_EQ(added, QStringList({file}));
    EXPECT_FALSE(library.isLoaded(file));
    EXPECT_EQ(library.dmxModesForFile(file), QStringList({"Other", "Second"}));
    // Stored content replaces what was read from disk, and queries by path and by spec name both
    // see it.
    library.setFileContent(file, {{"Stored"}, {1, 2, 3}});
    EXPECT_EQ(library.dmxModesForFile(file), QStringList({"Stored"}));
    EXPECT_EQ(library.headOffsetForSpec("Par"), QVector3D(1, 2, 3));
    EXPECT_EQ(library.headOffsetForSpec("None"), QVector3D());
    // A file that cannot be read counts as read, with nothing in it.
    MvrTestFiles::writeFile(path("Broken.gdtf"), "junk");
    ASSERT_TRUE(library.updateFolder(dir.path()));
    EXPECT_TRUE(library.dmxModesForSpec("Broken").isEmpty());
    // Being marked as loaded after a failed read keeps a broken file from being taken for one
    // still waiting to be read.
    EXPECT_TRUE(library.isLoaded(*library.filePathForSpec("Broken")));
}

} // namespace
