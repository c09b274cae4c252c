// show_tool opens what the program writes: a show saved here is exported to MVR by the
// tool, and the tool prints what an import of the shared MVR file would do.

#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/archive_commands/archive_command_functions.h"

#include "../../../archive_commands/tests/small_show.h"
#include "mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/show_types.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ShowObjects;

const FixtureTypeKey kBeamBar{2, 3, 7, 0};

// The development library's bar, named after the shared file's GDTF type, with an RGB
// mode called "Default".
class ShowToolMvrTest : public SmallShow::SmallShowTest
{
protected:
    void SetUp() override
    {
        SmallShowTest::SetUp();
        const QString source = QStringLiteral(KEL_TEST_SOURCE_DIR "/../../../../../resources/library/");
        QDir().mkpath(dir.filePath("types"));
        QDir().mkpath(dir.filePath("gdtf"));
        QFile::copy(source + "manufacturers.xml", dir.filePath("types/manufacturers.xml"));
        QFile model(source + "dmx_modes.xml");
        ASSERT_TRUE(model.open(QIODevice::ReadOnly));
        QByteArray text = model.readAll();
        text.replace("GDTFSpec=\"Beam_Bar.gdtf\"", "GDTFSpec=\"LED_PAR_64_RGBW\"");
        text.replace("GDTFMode=\"Pixel\"", "GDTFMode=\"Default\"");
        ASSERT_TRUE(MvrTestFiles::writeFile(dir.filePath("types/dmx_modes.xml"), text));
        QStringList errors;
        FixtureLibrary::instance().load(dir.filePath("types"), errors);
        ASSERT_TRUE(FixtureLibrary::instance().findTemplate(kBeamBar)) << errors.join('\n').toStdString();
        ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("gdtf/LED_PAR_64_RGBW@test.gdtf"), {"Default"}));
    }
    // The tool, with at most `addressSpaceMiB` of address space when given. One malloc arena
    // then keeps the space it takes from growing with the machine's cores.
    QString run(const QStringList &arguments, int *exitCode, int addressSpaceMiB = 0)
    {
        QProcess tool;
        if (addressSpaceMiB > 0) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
            tool.setProcessEnvironment(environment);
            tool.start(QStringLiteral("/bin/sh"),
                       QStringList{"-c", QStringLiteral("ulimit -v %1 && exec \"$0\" \"$@\"").arg(addressSpaceMiB * 1024),
                                   QStringLiteral(SHOW_TOOL_PATH)} +
                           arguments);
        } else {
            tool.start(QStringLiteral(SHOW_TOOL_PATH), arguments);
        }
        EXPECT_TRUE(tool.waitForFinished(60000));
        *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    }
    QString savedShow()
    {
        const QString path = dir.filePath("show.t6show");
        Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 1, 1, false);
        return path;
    }
    // Through the program's own creation step, as a saved show holds them.
    void create(const QVector<QPair<double, QPointF>> &fixtures)
    {
        QVector<FixtureCreateInfo> records;
        for (const auto &[number, at] : fixtures)
            records.append(SmallShow::createInfo(number, at, kBeamBar));
        ASSERT_EQ(ArchiveCommands::createFixtures(records, false).size(), fixtures.size());
        stack.clear();
    }
    QStringList libraries() const
    {
        return {"--device-types", dir.filePath("types"), "--gdtf", dir.filePath("gdtf")};
    }

    QTemporaryDir dir;
};

TEST_F(ShowToolMvrTest, ExportsTheSavedShow)
{
    create({{3, {0, 0}}, {4, {300, 0}}});
    const QString target = dir.filePath("stage:1?.mvr");
    int code = 0;
    const QString output = run(QStringList{savedShow(), "--export-mvr", target} + libraries(), &code);
    ASSERT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("x2 file " + dir.filePath("gdtf/LED_PAR_64_RGBW@test.gdtf"))) << output.toStdString();
    Mvr::FileHandle handle;
    const QList<Mvr::SceneFixture> back = Mvr::readMvrFile(handle, QFileInfo(target));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].fixtureId, std::optional<uint64_t>(3));
    EXPECT_EQ(back[1].gdtfSpec, "LED_PAR_64_RGBW@test");
    EXPECT_NEAR(back[1].position.x() - back[0].position.x(), 300, 1e-3);
    EXPECT_EQ(stack.count(), 0);
}

TEST_F(ShowToolMvrTest, PrintsWhatAnImportWouldApply)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    create({{1, {0, 0}}});
    int code = 0;
    const QString output = run(QStringList{savedShow(), "--import-mvr", file} + libraries(), &code);
    ASSERT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Add \"LED PAR 64 RGBW\" cc20ff5c-ab12-11ed-937a-48f17fc77b85 spec \"LED PAR 64 "
                                "RGBW.gdtf\" mode \"Default\""))
        << output.toStdString();
    EXPECT_TRUE(output.contains("Remove show fixture 0")) << output.toStdString();
    EXPECT_TRUE(output.contains("new cc20ff5c-ab12-11ed-937a-48f17fc77b85 number first free no patch"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("    layer 0 at (")) << output.toStdString();
}

// Random bytes are no MVR file, and neither is an archive of a few kB that unpacks to GBs:
// the tool refuses both with the reader's error, where it printed the removal of every
// fixture of the show, or took minutes and GBs to read the bomb.
TEST_F(ShowToolMvrTest, RefusesAnUnreadableFileWithTheReadersError)
{
    create({{1, {0, 0}}, {2, {300, 0}}});
    QByteArray noise(4096, '\0');
    for (char &byte : noise)
        byte = char(QRandomGenerator::global()->bounded(256));
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {{"noise.mvr", noise}, {"bomb.mvr", MvrTestFiles::mvrArchiveBomb()}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const QString file = dir.filePath(QString::fromLatin1(f.name));
        ASSERT_TRUE(MvrTestFiles::writeFile(file, f.bytes));
        int code = 0;
        const QString output = run(QStringList{savedShow(), "--import-mvr", file} + libraries(), &code);
        EXPECT_EQ(code, 1) << output.toStdString();
        EXPECT_TRUE(output.contains("show_tool: Failed to open mvr file for reading")) << output.toStdString();
        EXPECT_FALSE(output.contains("Remove")) << output.toStdString();
        EXPECT_FALSE(output.contains("Add")) << output.toStdString();
    }
}

// A scene that needs more memory than the tool may have is refused like any unreadable file,
// not ended by the allocation that fails. The tool runs under an address-space limit that it
// reads a small scene in, and that the largest scene an archive may hold does not fit.
TEST_F(ShowToolMvrTest, RefusesAFileItHasNoMemoryForWithTheReadersError)
{
    const QString file = MvrTestFiles::testDataFile("mvr/basic_fixture.mvr");
    SKIP_WITHOUT_TESTDATA(file);
    create({{1, {0, 0}}});
    const QString large = dir.filePath("large.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(large, MvrTestFiles::mvrWithLargestScene()));
    const QString show = savedShow();
    constexpr int kAddressSpaceMiB = 256; // the tool reads a small scene in about 120
    int code = 0;
    QString output = run(QStringList{show, "--import-mvr", file} + libraries(), &code, kAddressSpaceMiB);
    ASSERT_EQ(code, 0) << "the limit leaves too little for a small scene:\n" << output.toStdString();
    output = run(QStringList{show, "--import-mvr", large} + libraries(), &code, kAddressSpaceMiB);
    EXPECT_EQ(code, 1) << output.toStdString();
    EXPECT_TRUE(output.contains("show_tool: Failed to open mvr file for reading")) << output.toStdString();
}

// A scene of a few kB whose description holds millions of empty elements: the tool took GBs
// of memory for its tree and, with memory short, ended with an uncaught parser exception.
// Under the small scene's address-space limit it now refuses 16 MB of them where the tree
// reaches its budget, and 64 MB before they are inflated; a few of them are read.
TEST_F(ShowToolMvrTest, RefusesADescriptionBeyondTheBudgetWithTheReadersError)
{
    create({{1, {0, 0}}});
    const QString show = savedShow();
    constexpr int kAddressSpaceMiB = 256; // the tool reads a small scene in about 120
    for (const size_t elements : {size_t(4000000), size_t(16000000)}) {
        SCOPED_TRACE(elements);
        const QString file = dir.filePath("elements.mvr");
        ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::mvrWithEmptyElements(elements)));
        int code = 0;
        const QString output = run(QStringList{show, "--import-mvr", file} + libraries(), &code, kAddressSpaceMiB);
        EXPECT_EQ(code, 1) << output.toStdString();
        EXPECT_TRUE(output.contains("show_tool: Failed to open mvr file for reading")) << output.toStdString();
        EXPECT_FALSE(output.contains("Add")) << output.toStdString();
    }
    const QString file = dir.filePath("few.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::mvrWithEmptyElements(1000)));
    int code = 0;
    const QString output = run(QStringList{show, "--import-mvr", file} + libraries(), &code, kAddressSpaceMiB);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Add \"Bomb\"")) << output.toStdString();
}

// A file placing a fixture where no stage is: the tool refuses it with the reason and prints
// no import, as the program refuses it before its wizard.
TEST_F(ShowToolMvrTest, RefusesAFileThatPlacesAFixtureWhereNoStageIs)
{
    create({{1, {0, 0}}});
    const QString show = savedShow();
    for (const MvrTestFiles::FixturePlace &place : MvrTestFiles::fixturePlaces()) {
        SCOPED_TRACE(place.why);
        const QString file = dir.filePath("far.mvr");
        ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::fixtureAt(place.offsetRow)));
        int code = 0;
        const QString output = run(QStringList{show, "--import-mvr", file} + libraries(), &code);
        if (*place.refusal) {
            EXPECT_EQ(code, 1) << output.toStdString();
            EXPECT_TRUE(output.contains(QStringLiteral("show_tool: The mvr file places the fixture \"far\" at ")
                                        + QLatin1String(place.refusal)))
                << output.toStdString();
            EXPECT_FALSE(output.contains("new ")) << output.toStdString();
            EXPECT_FALSE(output.contains("Remove")) << output.toStdString();
        } else {
            EXPECT_EQ(code, 0) << output.toStdString();
            EXPECT_TRUE(output.contains("Add \"far\"")) << output.toStdString();
            EXPECT_FALSE(output.contains("inf")) << output.toStdString();
        }
    }
}

} // namespace
