/*
 * Checks reading and writing of MVR scene archives through Mvr::readMvrFile and Mvr::writeMvrFile.
 * The read tests build scene XML from small string helpers, pack it into a ZIP archive in a
 * temporary folder, read it back and compare the SceneFixture rows; one reads a stored sample
 * instead. They cover field parsing, the order of nested containers, the summing up of transforms,
 * and the errors given for refused files. The write tests share a gtest fixture whose SetUp
 * prepares a GDTF file and a three-fixture scene, which a test may extend before calling write.
 * They then read the result back, or make the write fail and look at what is left on disk.
 */
#include "kel_app/appengine/mvr/mvr_file_bridge.h"

#include "mvr_test_files.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cmath>
#include <iterator>

namespace {

using Mvr::SceneFixture;

// Passes no error string, so a refused file looks like one without fixtures here. Tests that care
// about the reason call readMvrFile themselves with an error pointer.
QList<SceneFixture> read(const QString &path)
{
    // The handle ends with this call, while callers go on using the rows, so a SceneFixture must
    // not depend on a living handle.
    Mvr::FileHandle handle;
    return Mvr::readMvrFile(handle, QFileInfo(path));
}

// Puts the layers into the smallest scene document the tests need. The text goes in unescaped, so
// callers pass finished XML.
QByteArray sceneXml(const QByteArray &layers)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"5\">"
           "<UserData/><Scene><Layers>" +
           layers + "</Layers></Scene></GeneralSceneDescription>";
}

// uuidTail must be twelve hex digits, because it completes the last group of the UUID. name and
// inner are inserted as they are; inner lands after GDTFMode, as further child elements of the
// fixture.
QByteArray fixtureXml(const char *uuidTail, const QByteArray &name, const QByteArray &inner)
{
    return "<Fixture name=\"" + name + "\" uuid=\"00000000-0000-0000-0000-" + QByteArray(uuidTail) +
           "\"><GDTFSpec>S.gdtf</GDTFSpec><GDTFMode>M</GDTFMode>" + inner + "</Fixture>";
}

TEST(MvrFileBridge, ReadsTheFixtureOfAnotherTool)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    const QList<SceneFixture> fixtures = read(file);
    // Fatal on purpose: indexing the list below would be out of range if nothing was read.
    ASSERT_EQ(fixtures.size(), 1);
    const SceneFixture &f = fixtures[0];
    EXPECT_EQ(f.name, "LED PAR 64 RGBW");
    EXPECT_EQ(f.uuid, QUuid("{cc20ff5c-ab12-11ed-937a-48f17fc77b85}"));
    EXPECT_EQ(f.gdtfSpec, "LED PAR 64 RGBW.gdtf");
    EXPECT_EQ(f.gdtfMode, "Default");
    EXPECT_EQ(f.position, QVector3D(5000, 5000, 5000));
    EXPECT_EQ(f.rotation, QVector3D(0, 0, 0));
    // "0" gives no number: it is kept as written, for the import to name.
    EXPECT_EQ(f.fixtureId, std::nullopt);
    EXPECT_EQ(f.unusableFixtureId, "0");
    // Having an address and its value are separate facts: an address of 0 is present, unlike a
    // fixture that gives none and gets kNoDmxAddress.
    EXPECT_TRUE(f.hasAddress);
    EXPECT_EQ(f.dmxAddress, 0u); // address 0: patches nothing
}

// Four fixtures are spread over two layers and two levels of groups, each with a different oddity
// in its fields. The expected order is document order: a group's content comes where the group
// stands, before the siblings after it, and the scene object without children adds no row.
TEST(MvrFileBridge, WalksNestedGroupsDepthFirstAndReadsEveryField)
{
    QTemporaryDir dir;
    // The nan stands in the offset row, the fourth. Such a matrix counts as no transform at all,
    // yet the fixture itself must still be listed, at the origin.
    const QByteArray nan = "<Matrix>{1,0,0}{0,1,0}{0,0,1}{nan,0,0}</Matrix>";
    const QByteArray layers =
        "<Layer name=\"L1\" uuid=\"00000000-0000-0000-0000-0000000000a1\"><ChildList>" +
        fixtureXml("000000000001", "first", "<FixtureID>12</FixtureID>") +
        "<GroupObject name=\"G\" uuid=\"00000000-0000-0000-0000-0000000000b1\"><ChildList>"
        "<GroupObject name=\"GG\" uuid=\"00000000-0000-0000-0000-0000000000b2\"><ChildList>" +
        fixtureXml("000000000002", "deep",
                   "<FixtureID>x7</FixtureID><Addresses><Address break=\"2\">1</Address><Address break=\"1\">600"
                   "</Address><Address break=\"0\">70000</Address></Addresses>") +
        "</ChildList></GroupObject></ChildList></GroupObject>"
        "<SceneObject name=\"wall\" uuid=\"00000000-0000-0000-0000-0000000000c1\"/>" +
        fixtureXml("000000000003", "after", "<FixtureID>4294967296</FixtureID>") +
        "</ChildList></Layer><Layer name=\"L2\" uuid=\"00000000-0000-0000-0000-0000000000a2\"><ChildList>" +
        fixtureXml("000000000004", "nowhere", nan) + "</ChildList></Layer>";
    const QString file = dir.filePath("nested.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml",
                                                                          sceneXml(layers)}})));
    const QList<SceneFixture> fixtures = read(file);
    QStringList names;
    for (const SceneFixture &f : fixtures)
        names << f.name;
    // Compared before the size is asserted, so that a failure prints which fixtures came back and
    // in what order.
    EXPECT_EQ(names, QStringList({"first", "deep", "after", "nowhere"}));
    ASSERT_EQ(fixtures.size(), 4);
    EXPECT_EQ(fixtures[0].fixtureId, std::optional<uint64_t>(12));
    EXPECT_FALSE(fixtures[0].hasAddress);
    EXPECT_EQ(fixtures[0].dmxAddress, Mvr::kNoDmxAddress);
    // The text is "x7": digits after a letter do not make a number, so no id is taken from it.
    EXPECT_FALSE(fixtures[1].fixtureId);
    EXPECT_EQ(fixtures[1].dmxAddress, 70000u); // break 0 wherever it stands, past universe 128
    // 4294967296 is 2^32, one more than 32 bits hold. It must come through whole, since a cut to
    // 32 bits would turn it into 0.
    EXPECT_EQ(fixtures[2].fixtureId, std::optional<uint64_t>(4294967296)); // past any fixture number: the import names it
    EXPECT_FALSE(fixtures[3].hasTransform);
    EXPECT_EQ(fixtures[3].position, QVector3D());
}

// What other tools write beside the fixture's own fields: the number as FixtureIDNumeric where
// the text FixtureID is empty, absent or no number, and further patches of a fixture of the file
// (multipatch), which are no fixtures of their own; one naming no fixture of the file is.
TEST(MvrFileBridge, ReadsTheNumericIdAndMultipatchesOfOtherTools)
{
    // One row per fixture, all in a single file. The position in the table sets the UUID, so the
    // first row becomes ...0001, which the "multipatch" row refers to; a new row put in front
    // would take over that UUID. No row gets ...00ff, so the last reference finds nothing and
    // multipatchOf stays null.
    const struct
    {
        const char *name;
        QByteArray attributes;
        QByteArray inner;
        std::optional<uint64_t> fixtureId;
        QUuid multipatchOf;
    } rows[] = {
        {"text", "", "<FixtureID>7</FixtureID><FixtureIDNumeric>8</FixtureIDNumeric>", 7, {}},
        {"empty text", "", "<FixtureID></FixtureID><FixtureIDNumeric>42</FixtureIDNumeric>", 42, {}},
        {"numeric alone", "", "<FixtureIDNumeric>43</FixtureIDNumeric>", 43, {}},
        {"no number in the text", "", "<FixtureID>A1</FixtureID><FixtureIDNumeric>44</FixtureIDNumeric>", 44, {}},
        {"multipatch", " multipatch=\"00000000-0000-0000-0000-000000000001\"", "<FixtureID>9</FixtureID>", 9,
         QUuid("{00000000-0000-0000-0000-000000000001}")},
        {"multipatch of no fixture of the file", " multipatch=\"00000000-0000-0000-0000-0000000000ff\"", "", {}, {}},
    };
    QByteArray children;
    int n = 1;
    for (const auto &row : rows) {
        // Pads the running number to the twelve digits fixtureXml needs: 1 becomes 000000000001.
        // The pointer from constData is good until the end of this statement, which is long enough
        // for the call.
        QByteArray fixture = fixtureXml(QByteArray::number(n++).rightJustified(12, '0').constData(), row.name, row.inner);
        // Slips the extra attributes in ahead of name. The search text includes the space and
        // "name", so the FixtureID elements do not match; with empty attributes the text stays as
        // it was.
        children += fixture.replace("<Fixture name", "<Fixture" + row.attributes + " name");
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("numbers.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(
        file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml",
                                         sceneXml("<Layer name=\"L\" uuid=\"00000000-0000-0000-0000-0000000000a1\">"
                                                  "<ChildList>" + children + "</ChildList></Layer>")}})));
    const QList<SceneFixture> fixtures = read(file);
    // Multipatch fixtures stay in the list and are only marked, so rows and fixtures match one to
    // one. The loop below relies on that when it uses i for both.
    ASSERT_EQ(fixtures.size(), int(std::size(rows)));
    for (int i = 0; i < fixtures.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(fixtures[i].fixtureId, rows[i].fixtureId);
        EXPECT_EQ(fixtures[i].multipatchOf, rows[i].multipatchOf);
    }
}

QByteArray matrixXml(const QByteArray &rows)
{
    return "<Matrix>" + rows + "</Matrix>";
}

// Only the three axis rows; the user appends the fourth, the offset. Each row tells where an axis
// goes: x to (0,1,0), y to (-1,0,0). A point at (1000,0,0) thus ends at (0,1000,0).
const QByteArray kTurnedQuarter = "{0,1,0}{-1,0,0}{0,0,1}"; // 90 degrees about z

// A layer's child that holds others: a group, or a truss or scene object of another tool.
QByteArray holderXml(const QByteArray &element, const char *uuidTail, const QByteArray &matrix,
                     const QByteArray &children)
{
    // An empty matrix leaves the element without a Matrix child, which must act as no move and no
    // turn.
    return "<" + element + " name=\"G\" uuid=\"00000000-0000-0000-0000-" + QByteArray(uuidTail) + "\">" + matrix +
           "<ChildList>" + children + "</ChildList></" + element + ">";
}

QByteArray groupXml(const char *uuidTail, const QByteArray &matrix, const QByteArray &children)
{
    return holderXml("GroupObject", uuidTail, matrix, children);
}

// A fixture's place on the stage goes through its own transform, then each container's,
// innermost first: the layers and groups of another tool move and turn what they hold.
TEST(MvrFileBridge, PlacesFixturesThroughTheirLayersAndGroups)
{
    // Stands directly in the layer without a matrix of its own, so it must take the layer's offset
    // and nothing from the group beside it.
    const QByteArray loose = fixtureXml("000000000001", "loose", "");
    // Shares its UUID with turnedAt1000, which works because a row uses just one of the two.
    const QByteArray at1000 = fixtureXml("000000000002", "held", matrixXml("{1,0,0}{0,1,0}{0,0,1}{1000,0,0}"));
    const QByteArray turnedAt1000 =
        fixtureXml("000000000002", "held", matrixXml(kTurnedQuarter + "{1000,0,0}"));
    struct Row
    {
        const char *why;
        QByteArray layerMatrix;
        QByteArray children;
        QVector3D position; // of "held"
        // Degrees without sign: the test compares the absolute value, as 180 and -180 are the same
        // turn.
        float rotationZ;
    };
    // The nested row shows why the order matters. "held" starts at (1000,0,0); the inner group
    // turns it to (0,1000,0) and adds 500 in y, giving (0,1500,0); the outer group adds 3000 in x,
    // the layer -4000 in z: (3000,1500,-4000). Going outermost first would give (0,4500,-4000). In
    // the row with two turns the angles add up, 90 + 90 = 180, but the fixture's own turn does not
    // move its own offset.
    const QList<Row> rows = {
        {"group offset", {}, loose + groupXml("0000000000b1", matrixXml("{1,0,0}{0,1,0}{0,0,1}{3000,0,0}"), at1000),
         {4000, 0, 0}, 0},
        {"layer offset", matrixXml("{1,0,0}{0,1,0}{0,0,1}{0,0,-4000}"), loose + at1000, {1000, 0, -4000}, 0},
        {"turned group", {}, loose + groupXml("0000000000b1", matrixXml(kTurnedQuarter + "{0,0,0}"), at1000),
         {0, 1000, 0}, 90},
        {"turned fixture in a turned group", {},
         loose + groupXml("0000000000b1", matrixXml(kTurnedQuarter + "{0,0,0}"), turnedAt1000), {0, 1000, 0}, 180},
        {"nested groups in a moved layer", matrixXml("{1,0,0}{0,1,0}{0,0,1}{0,0,-4000}"),
         loose + groupXml("0000000000b1", matrixXml("{1,0,0}{0,1,0}{0,0,1}{3000,0,0}"),
                          groupXml("0000000000b2", matrixXml(kTurnedQuarter + "{0,500,0}"), at1000)),
         {3000, 1500, -4000}, 90},
        {"turned truss", {}, loose + holderXml("Truss", "0000000000b1", matrixXml(kTurnedQuarter + "{0,0,0}"), at1000),
         {0, 1000, 0}, 90},
        {"scene object in a moved layer", matrixXml("{1,0,0}{0,1,0}{0,0,1}{0,0,-4000}"),
         loose + holderXml("SceneObject", "0000000000b1", matrixXml("{1,0,0}{0,1,0}{0,0,1}{3000,0,0}"), at1000),
         {4000, 0, -4000}, 0},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const QByteArray layer = "<Layer name=\"L\" uuid=\"00000000-0000-0000-0000-0000000000a1\">" + row.layerMatrix +
                                 "<ChildList>" + row.children + "</ChildList></Layer>";
        const QString file = dir.filePath("containers.mvr");
        ASSERT_TRUE(
            MvrTestFiles::writeFile(file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", sceneXml(layer)}})));
        const QList<SceneFixture> fixtures = read(file);
        ASSERT_EQ(fixtures.size(), 2);
        // Every row that has a layer matrix uses the same offset, so it is enough to ask whether
        // there is one. A row with another layer offset would need its own expected value here.
        const QVector3D layerOffset = row.layerMatrix.isEmpty() ? QVector3D() : QVector3D(0, 0, -4000);
        EXPECT_EQ(fixtures[0].position, layerOffset);
        EXPECT_EQ(fixtures[1].name, "held");
        // Turns bring rounding with them, so "held" is compared with a tolerance, while "loose" is
        // only shifted by whole numbers and can be compared exactly.
        EXPECT_NEAR(fixtures[1].position.x(), row.position.x(), 1e-3);
        EXPECT_NEAR(fixtures[1].position.y(), row.position.y(), 1e-3);
        EXPECT_NEAR(fixtures[1].position.z(), row.position.z(), 1e-3);
        EXPECT_NEAR(std::fabs(fixtures[1].rotation.z()), row.rotationZ, 1e-3);
        EXPECT_NEAR(fixtures[1].rotation.x(), 0, 1e-3);
        EXPECT_NEAR(fixtures[1].rotation.y(), 0, 1e-3);
    }
}

// A fixture placed where no stage is, checked after the narrowing to floats: the file is
// refused with the place and the fixture's name, no row comes back; the ends of the range read.
TEST(MvrFileBridge, RefusesAFileThatPlacesAFixtureWhereNoStageIs)
{
    QTemporaryDir dir;
    for (const MvrTestFiles::FixturePlace &place : MvrTestFiles::fixturePlaces()) {
        SCOPED_TRACE(place.why);
        const QString file = dir.filePath("far.mvr");
        ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::fixtureAt(place.offsetRow)));
        Mvr::FileHandle handle;
        QString error;
        const QList<SceneFixture> fixtures = Mvr::readMvrFile(handle, QFileInfo(file), &error);
        // An empty refusal text marks a place that must be accepted. The pointer is read directly,
        // so a row must not leave it null.
        if (*place.refusal) {
            EXPECT_TRUE(fixtures.isEmpty());
            EXPECT_EQ(error, QStringLiteral("The mvr file places the fixture \"far\" at %1, which cannot be used: "
                                            "positions must lie between -1000000000 mm and 1000000000 mm.")
                                 .arg(QLatin1String(place.refusal)));
        } else {
            EXPECT_EQ(error, QString());
            ASSERT_EQ(fixtures.size(), 1);
            EXPECT_TRUE(fixtures[0].hasTransform);
            // 1e9 is exact as a float, so the plain comparison holds. The next float above it is
            // 64 away, which is why a written 1000000010 would narrow to the same value.
            EXPECT_EQ(fixtures[0].position, QVector3D(1e9f, -1e9f, 0));
        }
    }
}

// Runs a list of damaged, foreign or missing files through the reader. For each it checks the
// rows, the message, and that nothing appeared at the outside path.
TEST(MvrFileBridge, RefusedFilesGiveNoRowsAndWriteNothingOutside)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("escaped.txt");
    const QByteArray scene = sceneXml("<Layer name=\"L\" uuid=\"00000000-0000-0000-0000-0000000000a1\"><ChildList>" +
                                      fixtureXml("000000000001", "f", "") + "</ChildList></Layer>");
    // A ZIP archive keeps its directory of entries at the end. Cutting off the last third removes
    // it, while the start of the file still looks like an archive.
    QByteArray truncated = MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}});
    truncated.chop(truncated.size() / 3);
    QByteArray randomBytes(4096, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(48);
    for (char &byte : randomBytes)
        byte = char(random.bounded(256));
    // missing.mvr is never written, so its bytes are not used; empty.mvr does exist, with a length
    // of zero. slip.mvr carries a complete scene plus entries whose names lead out of the target
    // folder, one by "../", one by an absolute path.
    const QList<QPair<QString, QByteArray>> files = {
        {"missing.mvr", {}},
        {"empty.mvr", QByteArray()},
        {"text.mvr", "plain text"},
        {"truncated.mvr", truncated},
        {"slip.mvr", MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene},
                                               {"../../" + QFileInfo(outside).fileName().toUtf8(), "x"},
                                               {QFileInfo(outside).absoluteFilePath().toUtf8(), "x"}})},
        {"noScene.mvr", MvrTestFiles::zipArchive({{"other.xml", "<a/>"}})},
        {"random.mvr", randomBytes},
    };
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        if (name != "missing.mvr")
            ASSERT_TRUE(MvrTestFiles::writeFile(dir.filePath(name), bytes));
        Mvr::FileHandle handle;
        QString error;
        const QList<SceneFixture> fixtures = Mvr::readMvrFile(handle, QFileInfo(dir.filePath(name)), &error);
        // slip.mvr is left out of the checks on rows and message: it may be read or refused, and
        // what counts for it is the outside path.
        if (name != "slip.mvr")
            EXPECT_TRUE(fixtures.isEmpty());
        // The caller must not take a refused file for a file without fixtures. A ZIP archive
        // without a scene reads in the library as a scene without layers: refused all the same.
        if (name == "missing.mvr")
            EXPECT_EQ(error, "The mvr file does not exist");
        else if (name != "slip.mvr")
            EXPECT_EQ(error, "Failed to open mvr file for reading");
        // Checked after each file, so the trace of the first failure names the archive that wrote
        // it.
        EXPECT_FALSE(QFile::exists(outside));
    }
}

// Builds a row as the export would receive it. Spec and mode are the same for each fixture and
// agree with the GDTF file that SetUp writes; the umlaut makes the round trip cover text beyond
// ASCII.
SceneFixture exportedFixture(const QString &name, uint64_t id, const QVector3D &position, const QVector3D &rotation,
                             std::optional<uint32_t> address)
{
    SceneFixture f;
    f.name = name;
    // New on every run, so tests compare with the scene's own value and not with a literal.
    f.uuid = QUuid::createUuid();
    f.fixtureId = id;
    f.gdtfSpec = "Spec@One";
    f.gdtfMode = "Mode ä";
    f.position = position;
    f.rotation = rotation;
    // Both fields follow from the one optional. Without an address they become false and
    // kNoDmxAddress, the same pair the reader gives, so the two sides compare equal after a round
    // trip.
    f.hasAddress = bool(address);
    f.dmxAddress = address.value_or(Mvr::kNoDmxAddress);
    return f;
}

// gtest creates a new object for each test, so each starts with its own folder and an unchanged
// scene, and changes to scene do not reach the next test.
class MvrWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gdtf = dir.filePath("Spec@One.gdtf");
        // A fatal failure in SetUp keeps the test body from running without its GDTF file.
        ASSERT_TRUE(MvrTestFiles::writeGdtf(gdtf, {"Mode ä"}));
        scene.layerUuid = QUuid::createUuid();
        scene.layerName = "T6 System Controller";
        // The addresses cover three cases: 522 lies past the 512 channels of one universe, 256 *
        // 512 = 131072 no longer fits in 16 bits, and the last fixture has none.
        scene.fixtures = {exportedFixture("Pixel 1", 1, {10, 0, -20}, {0, -30, 180}, 522),
                          exportedFixture("Bühne 2", 2, {0, 0, 0}, {90, 60, 90}, 256 * 512),
                          exportedFixture("Loose 3", 3, {-5, 6, 7}, {0, 0, 0}, std::nullopt)};
        scene.gdtfFiles = {QFileInfo(gdtf)};
    }

    // Exports the scene as it stands at the time of the call, so changes have to be made before.
    Mvr::WriteResult write(const QString &target)
    {
        Mvr::FileHandle handle;
        return Mvr::writeMvrFile(handle, QFileInfo(target), scene);
    }

    QTemporaryDir dir;
    QString gdtf;
    Mvr::SceneExport scene;
};

TEST_F(MvrWriteTest, WrittenScenesReadBackUnderAnyLinuxName)
{
    // Colon, question mark, double quote and backslash are ordinary characters in a Linux file
    // name, though other systems forbid them or give them a meaning. The export must use the name
    // unchanged.
    for (const QString name : {"out:2.mvr", "stage:1?.mvr", "quote\"back\\slash.mvr"}) {
        SCOPED_TRACE(name.toStdString());
        const QString target = dir.filePath(name);
        const Mvr::WriteResult result = write(target);
        EXPECT_TRUE(result.success) << result.message.toStdString();
        ASSERT_TRUE(QFileInfo(target).isFile());
        const QList<SceneFixture> back = read(target);
        ASSERT_EQ(back.size(), scene.fixtures.size());
        for (int i = 0; i < back.size(); ++i) {
            const SceneFixture &in = scene.fixtures[i], &out = back[i];
            EXPECT_EQ(out.name, in.name);
            EXPECT_EQ(out.uuid, in.uuid);
            EXPECT_EQ(out.fixtureId, in.fixtureId);
            EXPECT_EQ(out.gdtfSpec, in.gdtfSpec);
            EXPECT_EQ(out.gdtfMode, in.gdtfMode);
            EXPECT_EQ(out.hasAddress, in.hasAddress);
            EXPECT_EQ(out.dmxAddress, in.dmxAddress);
            EXPECT_EQ(out.position, in.position);
        }
        // Angles are worked out from a matrix when reading, so they return close to the input and
        // not bit for bit.
        EXPECT_NEAR(back[0].rotation.y(), -30, 1e-3);
        EXPECT_NEAR(back[0].rotation.z(), 180, 1e-3);
    }
    // Nothing but the targets is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

TEST_F(MvrWriteTest, FailedWritesKeepTheOldFile)
{
    // The missing folder must be reported by its own message with the full path, not by the
    // general one expected further down.
    const Mvr::WriteResult noFolder = write(dir.filePath("missing/out.mvr"));
    EXPECT_FALSE(noFolder.success);
    EXPECT_EQ(noFolder.message, "Failed to write to export file " + QDir::toNativeSeparators(dir.filePath("missing/out.mvr"))
                                    + ": the folder does not exist");

    QTemporaryDir full;
    const QByteArray where = QFile::encodeName(full.path());
    // A file system of 96 KiB makes the disk run full on demand. Mounting needs privileges, so
    // without them the test ends as skipped, after the folder check above has already run.
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "mount of a small tmpfs failed (needs root)";
    const QString target = full.filePath("show.mvr");
    // Written after the mount, because the mount hides whatever the folder held before.
    ASSERT_TRUE(MvrTestFiles::writeFile(target, "previous export"));
    // A GDTF file too big for what is left makes the archive fail part way.
    const QString big = dir.filePath("Big.gdtf");
    QByteArray noise(200 * 1024, '\0');
    // Random bytes hardly compress, so 204800 of them stay well above the 98304 the disk has. The
    // size is a multiple of four, so filling in 32-bit steps leaves no rest.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(MvrTestFiles::writeFile(big, MvrTestFiles::zipArchive({{"description.xml", noise}})));
    scene.gdtfFiles.append(QFileInfo(big));
    const Mvr::WriteResult result = write(target);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "Failed to save file");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The old content has to survive whole, so the writer must not touch the target before the new
    // archive is complete.
    EXPECT_EQ(old.readAll(), "previous export");
    // An open file would keep the file system busy and make the umount below fail.
    old.close();
    // The half-written archive must be gone as well, under whatever name it was built, hidden ones
    // included.
    EXPECT_EQ(QDir(full.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"show.mvr"}));
    ::umount(where.constData());
}

} // namespace
