// show_tool opens what the program writes: a show saved here is exported to MVR by the
// tool, and the tool prints what an import of the shared MVR file would do.

#include "kel_app/appengine/mvr/gdtf_library.h"
#include "kel_app/appengine/mvr/gdtf_spec_resolver.h"
#include "kel_app/appengine/mvr/mvr_export.h"
#include "kel_app/appengine/mvr/mvr_file_bridge.h"
#include "kel_app/appengine/mvr/mvr_importer.h"
#include "kel_app/main/services/preferences_manager.h"
#include "kel_app/main/show_values.h"
#include "kel_app/archive_commands/archive_command_functions.h"

#include "../../../../../mvr_gdtf/tests/archive_bomb.h"
#include "../../../archive_commands/tests/small_show.h"
#include "mvr_test_files.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/fixture_library/fixture_library.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/project/project_properties.h"

#include <QDir>
#include <QFile>
#include <QLineF>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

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
    EXPECT_EQ(back[1].gdtfSpec, "LED_PAR_64_RGBW@test.gdtf");
    EXPECT_NEAR(back[1].position.x() - back[0].position.x(), 300, 1e-3);
    EXPECT_EQ(stack.count(), 0);
}

// No type has a GDTF file (no GDTF folder given): nothing is exported, the tool says so and
// fails, and no file is written.
TEST_F(ShowToolMvrTest, SaysNothingWasExportedAndFailsWhenNoRowIsExported)
{
    create({{3, {0, 0}}});
    const QString target = dir.filePath("empty.mvr");
    int code = 0;
    const QString output =
        run(QStringList{savedShow(), "--export-mvr", target, "--device-types", dir.filePath("types")}, &code);
    EXPECT_EQ(code, 1) << output.toStdString();
    EXPECT_TRUE(output.contains("nothing was exported")) << output.toStdString();
    EXPECT_FALSE(output.contains("written:")) << output.toStdString();
    EXPECT_FALSE(QFile::exists(target));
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

// The place each new fixture is given, by its UUID: the lines under its "new" line.
std::map<QString, QString> newFixturePlaces(const QString &output)
{
    std::map<QString, QString> places;
    QString current;
    for (const QString &line : output.split('\n')) {
        if (line.startsWith("new "))
            current = line.section(' ', 1, 1);
        else if (line.startsWith("    layer ") && !current.isEmpty())
            places[current] += line.trimmed() + "; ";
        else
            current.clear();
    }
    return places;
}

// A moving head of the show updated from a file: the tool plans it where the program's import
// wizard does, by its head under the yoke its GDTF file hangs it from (the same preparation the
// wizard runs before it plans); without that offset it would stand some 300 mm away.
TEST_F(ShowToolMvrTest, PlansAMovingHeadWhereTheProgramDoes)
{
    ASSERT_TRUE(MvrTestFiles::writeFile(dir.filePath(QStringLiteral("types/") + MvrTestFiles::kYokeSpotFile),
                                        MvrTestFiles::kYokeSpotType));
    QStringList errors;
    FixtureLibrary::instance().load(dir.filePath("types"), errors);
    ASSERT_TRUE(FixtureLibrary::instance().findTemplate(MvrTestFiles::kYokeSpotKey)) << errors.join('\n').toStdString();
    ASSERT_TRUE(MvrTestFiles::writeFile(dir.filePath("gdtf/Yoke_Spot.gdtf"), MvrTestFiles::yokeSpotGdtf()));
    // A show whose pitch takes the head's 200 mm, as the program holds it once the show is open.
    {
        Archive::ChangeContext context;
        auto project =
            Archive::objectCast<ProjectProperties>(Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
        project->dotPitch = 10;
        context.commit();
        ShowValues::setCurrentInterpolationMode(project->interpolationMode);
        ShowValues::setCurrentPixelPitch(project->dotPitch);
        ShowValues::setCurrentCanvasSize(project->canvasSize);
    }
    // Two more heads, unturned, tie the file to the show: the file places them 3000 mm apart as
    // the show has them. The turned one then lands by its head offset.
    ASSERT_EQ(ArchiveCommands::createFixtures({SmallShow::createInfo(1, {0, 0}, MvrTestFiles::kYokeSpotKey),
                                               SmallShow::createInfo(2, {3000, 0}, MvrTestFiles::kYokeSpotKey),
                                               SmallShow::createInfo(3, {6000, 0}, MvrTestFiles::kYokeSpotKey)},
                                              false)
                  .size(),
              3);
    stack.clear();
    std::map<double, std::pair<uint32_t, QString>> heads; // by number
    const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
    ASSERT_TRUE(directory);
    for (const auto &[id, number] : directory->reverseMap)
        heads[number] = {uint32_t(id), Archive::getObject<Fixture>(FIXTURE_ARRAY_ID, uint32_t(id))->uuid.toString(QUuid::WithoutBraces)};
    ASSERT_EQ(heads.size(), 3u);
    const uint32_t turnedId = heads[1].first;
    const auto head = [&heads](int number, const QByteArray &matrix) {
        return "<Fixture name=\"Yoke Spot " + QByteArray::number(number) + "\" uuid=\"" + heads[number].second.toLatin1()
            + "\"><Matrix>" + matrix + "</Matrix><GDTFSpec>Yoke_Spot.gdtf</GDTFSpec><GDTFMode>Basic</GDTFMode><FixtureID>"
            + QByteArray::number(6 + number) + "</FixtureID></Fixture>";
    };
    const QString show = savedShow();
    const QByteArray scene =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" verMinor=\"6\"><Scene>"
        "<Layers><Layer name=\"L\" uuid=\"00000000-0000-0000-0000-0000000000a1\"><ChildList>"
        + head(1, "{-1,0,0}{0,-1,0}{0,0,1}{2000,1500,0}") + head(2, "{1,0,0}{0,1,0}{0,0,1}{5000,1500,0}")
        + head(3, "{1,0,0}{0,1,0}{0,0,1}{8000,1500,0}") + "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>";
    const QString file = dir.filePath("yoke.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}})));

    int code = 0;
    const QString output = run(QStringList{show, "--import-mvr", file} + libraries(), &code);
    ASSERT_EQ(code, 0) << output.toStdString();
    const QRegularExpressionMatch tool =
        QRegularExpression(QStringLiteral("\nupdate %1 [^\n]*\n    layer 0 at \\(([-0-9.e]+), ([-0-9.e]+)\\)").arg(turnedId))
            .match(output);
    ASSERT_TRUE(tool.hasMatch()) << output.toStdString();

    // The program: the wizard's preparation, then the import's plan.
    PreferencesManager store(nullptr);
    GdtfSpecResolver resolver(FixtureLibrary::instance(), &store);
    Gdtf::Library library;
    ASSERT_TRUE(library.updateFolder(dir.filePath("gdtf")));
    const auto plan = [&](bool withHeadOffsets) {
        MvrImport::ImportPreparation preparation(FixtureLibrary::instance(), &resolver);
        Mvr::FileHandle handle;
        for (const Mvr::SceneFixture &f : Mvr::readMvrFile(handle, QFileInfo(file)))
            preparation.addMvrFixture(f);
        preparation.addShowFixtures();
        if (withHeadOffsets)
            EXPECT_TRUE(MvrImport::prepareImport(preparation, library, QDir(dir.filePath("gdtf")).absolutePath(), nullptr));
        MvrImport::Importer importer(preparation, MvrExport::currentMvrPreferences());
        importer.collect();
        const MvrImport::ImportData changes = importer.settle(nullptr);
        EXPECT_EQ(changes.fixtureUpdates.size(), 3u);
        const auto turned = changes.fixtureUpdates.find(turnedId);
        return turned == changes.fixtureUpdates.end() || turned->second.layerPositions.isEmpty()
                   ? QPointF()
                   : turned->second.layerPositions.first().second;
    };
    const QPointF program = plan(true);
    EXPECT_NEAR(tool.captured(1).toDouble(), program.x(), 0.5) << output.toStdString();
    EXPECT_NEAR(tool.captured(2).toDouble(), program.y(), 0.5) << output.toStdString();
    const QPointF withoutOffset = plan(false);
    EXPECT_GT(QLineF(program, withoutOffset).length(), 100.0) << "the head offset moves nothing here";
}

// Fixtures in moved and turned layers and groups of another tool land where the same
// fixtures standing loose at those places land; before, each was placed by its own
// transform alone, so the held fixture landed as if its containers were not there.
TEST_F(ShowToolMvrTest, PlacesFixturesThroughTheirLayersAndGroups)
{
    create({});
    const QString show = savedShow();
    const QString held = "00000000-0000-0000-0000-000000000002";
    for (const MvrTestFiles::ContainerCase &c : MvrTestFiles::containerCases()) {
        SCOPED_TRACE(c.why);
        std::map<QString, QString> places[2];
        for (int form = 0; form < 2; ++form) {
            const QString file = dir.filePath(form == 0 ? "nested.mvr" : "flat.mvr");
            ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::mvrOfLayers(form == 0 ? c.nested : c.flat)));
            int code = 0;
            const QString output = run(QStringList{show, "--import-mvr", file, "--scaling", "0", "--mapping", "0"} +
                                           libraries(),
                                       &code);
            ASSERT_EQ(code, 0) << output.toStdString();
            places[form] = newFixturePlaces(output);
            ASSERT_EQ(places[form].size(), 2u) << output.toStdString();
        }
        EXPECT_EQ(places[0], places[1]);
        EXPECT_NE(places[0][held], places[0]["00000000-0000-0000-0000-000000000001"]);
    }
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
// of memory for its tree and, with memory short, ended with an uncaught parser exception. One
// element of a million attributes took some 900 MB, 30 MB of long names over 200 MB. Under the
// small scene's address-space limit it now refuses each before it is built; a few elements
// are read.
TEST_F(ShowToolMvrTest, RefusesADescriptionBeyondTheBudgetWithTheReadersError)
{
    create({{1, {0, 0}}});
    const QString show = savedShow();
    constexpr int kAddressSpaceMiB = 256; // the tool reads a small scene in about 120
    const std::pair<const char *, std::string (*)()> hostile[] = {
        {"16 MB of elements", [] { return MvrTest::EmptyElements(4000000); }},
        {"64 MB of elements", [] { return MvrTest::EmptyElements(16000000); }},
        {"an element of a million attributes", [] { return "<a" + MvrTest::Attributes(1000000) + "/>"; }},
        {"30 MB of long names", [] { return MvrTest::LongNames(1000, 30000); }},
    };
    for (const auto &userData : hostile) {
        SCOPED_TRACE(userData.first);
        const QString file = dir.filePath("elements.mvr");
        ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::mvrWithUserData(userData.second())));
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

// Beam Bars of the library the tool reads, numbered from 1.
class ShowToolMvrBarsTest : public ShowToolMvrTest
{
protected:
    // Beam Bars at these offsets, through the program's creation step; their ids.
    QList<uint32_t> createBars(const QVector<QPointF> &offsets)
    {
        QVector<FixtureCreateInfo> records;
        for (int i = 0; i < offsets.size(); ++i)
            records.append(SmallShow::createInfo(i + 1, offsets[i], kBeamBar));
        const QList<uint32_t> ids = ArchiveCommands::createFixtures(records, false);
        stack.clear();
        return ids;
    }
    QString exportShow(const QString &target)
    {
        int code = 0;
        const QString output = run(QStringList{savedShow(), "--export-mvr", target} + libraries(), &code);
        EXPECT_EQ(code, 0) << output.toStdString();
        return output;
    }
    QString importFile(const QString &file)
    {
        int code = 0;
        const QString output = run(QStringList{savedShow(), "--import-mvr", file} + libraries(), &code);
        EXPECT_EQ(code, 0) << output.toStdString();
        return output;
    }
};

// The shipped device-type library as it is, and a GDTF file for its Beam Bar under the name
// the library gives it, "Beam_Bar.gdtf".
class ShowToolMvrExchangeTest : public ShowToolMvrBarsTest
{
protected:
    void SetUp() override
    {
        ShowToolMvrBarsTest::SetUp();
        if (HasFatalFailure())
            return;
        const QString source = QStringLiteral(KEL_TEST_SOURCE_DIR "/../../../../../resources/library/");
        ASSERT_TRUE(QFile::remove(dir.filePath("types/dmx_modes.xml")));
        ASSERT_TRUE(QFile::copy(source + "dmx_modes.xml", dir.filePath("types/dmx_modes.xml")));
        ASSERT_TRUE(QFile::remove(dir.filePath("gdtf/LED_PAR_64_RGBW@test.gdtf")));
        QStringList errors;
        FixtureLibrary::instance().load(dir.filePath("types"), errors);
        ASSERT_TRUE(FixtureLibrary::instance().findTemplate(kBeamBar)) << errors.join('\n').toStdString();
        ASSERT_TRUE(MvrTestFiles::writeGdtf(dir.filePath("gdtf/Beam_Bar.gdtf"), {"Pixel"}));
    }
};

// The device-type file names the bar's GDTF file with its ".gdtf": the export finds the file
// and names the archive's entry, and the import of that export, or of a file naming the type
// without the extension, maps it back onto Beam Bar.
TEST_F(ShowToolMvrExchangeTest, ShippedBeamBarExportsWithItsGdtfFileAndImportsBackOntoBeamBar)
{
    ASSERT_EQ(createBars({{0, 0}, {240, 0}}).size(), 2);
    const QString target = dir.filePath("bars.mvr");
    const QString exported = exportShow(target);
    EXPECT_TRUE(exported.contains("row Beam Bar x2 file " + dir.filePath("gdtf/Beam_Bar.gdtf")))
        << exported.toStdString();
    EXPECT_FALSE(exported.contains("not exported")) << exported.toStdString();
    Mvr::FileHandle handle;
    const QList<Mvr::SceneFixture> back = Mvr::readMvrFile(handle, QFileInfo(target));
    ASSERT_EQ(back.size(), 2);
    const std::set<QString> archived = MvrTestFiles::archivedFileNames(target);
    EXPECT_EQ(archived, std::set<QString>{"Beam_Bar.gdtf"});
    for (const Mvr::SceneFixture &f : back)
        EXPECT_EQ(f.gdtfSpec, "Beam_Bar.gdtf") << "GDTFSpec names the archive's entry";

    const QString imported = importFile(target);
    // Without light controls the bars name the file's first mode.
    EXPECT_TRUE(imported.contains("type \"Beam_Bar.gdtf\" / \"Pixel\" x2 -> Beam Bar")) << imported.toStdString();
    EXPECT_EQ(imported.count("Update \""), 2) << imported.toStdString();

    // As other programs and earlier exports name it: with and without the extension, one type.
    const QByteArray scene =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
        "<GeneralSceneDescription verMajor=\"1\" verMinor=\"5\"><UserData/><Scene><Layers>"
        "<Layer name=\"Stage\" uuid=\"00000000-0000-0000-0000-000001000000\"><ChildList>"
        "<Fixture name=\"Cut\" uuid=\"5B1C0E2A-0D3F-4E52-9A61-7C8D9E0F1A21\">"
        "<Matrix>{1,0,0}{0,1,0}{0,0,1}{0,0,0}</Matrix><GDTFSpec>Beam_Bar</GDTFSpec><GDTFMode>Pixel</GDTFMode>"
        "<FixtureID>7</FixtureID></Fixture>"
        "<Fixture name=\"Whole\" uuid=\"5B1C0E2A-0D3F-4E52-9A61-7C8D9E0F1A22\">"
        "<Matrix>{1,0,0}{0,1,0}{0,0,1}{500,0,0}</Matrix><GDTFSpec>Beam_Bar.gdtf</GDTFSpec><GDTFMode>Pixel</GDTFMode>"
        "<FixtureID>8</FixtureID></Fixture>"
        "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    const QString other = dir.filePath("other.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(other, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}})));
    const QString both = importFile(other);
    EXPECT_TRUE(both.contains("type \"Beam_Bar\" / \"Pixel\" x2 -> Beam Bar")) << both.toStdString();
}

// A file whose spec no device type names plans nothing until the type page's choice is given,
// as the wizard takes it: "--mvr-type SPEC=TYPE@MODE" maps every fixture of that spec (written
// in any case, with or without its suffix) onto the type and mode; a choice that names no spec,
// type or mode is refused with its reason.
TEST_F(ShowToolMvrExchangeTest, TheImportTakesTheTypeChoicesTheWizardTakes)
{
    QByteArray fixtures;
    for (int n = 1; n <= 3; ++n)
        fixtures += "<Fixture name=\"Bar " + QByteArray::number(n) + "\" uuid=\"5B1C0E2A-0D3F-4E52-9A61-7C8D9E0F1A3"
            + QByteArray::number(n) + "\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{" + QByteArray::number(500 * n)
            + ",0,0}</Matrix><GDTFSpec>" + (n == 3 ? "other@bar" : "Other@Bar.gdtf")
            + "</GDTFSpec><GDTFMode>Mode 1</GDTFMode><FixtureID>" + QByteArray::number(10 + n) + "</FixtureID></Fixture>";
    const QByteArray scene = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" "
                             "verMinor=\"5\"><Scene><Layers><Layer name=\"Stage\" "
                             "uuid=\"00000000-0000-0000-0000-000001000000\"><ChildList>"
        + fixtures + "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    const QString file = dir.filePath("other.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}})));

    const QString unchosen = importFile(file);
    EXPECT_TRUE(unchosen.contains("-> none no mode not imported")) << unchosen.toStdString();
    EXPECT_FALSE(unchosen.contains("new ")) << unchosen.toStdString();

    int code = 0;
    const QString chosen = run(QStringList{savedShow(), "--import-mvr", file, "--mvr-type", "OTHER@BAR=Beam Bar@Pixel"}
                                   + libraries(),
                               &code);
    EXPECT_EQ(code, 0) << chosen.toStdString();
    EXPECT_TRUE(chosen.contains("type \"Other@Bar.gdtf\" / \"Mode 1\" x3 -> Beam Bar mode")) << chosen.toStdString();
    for (const char *number : {"number 11", "number 12", "number 13"})
        EXPECT_TRUE(chosen.contains(QString("new 5b1c0e2a-0d3f-4e52-9a61-7c8d9e0f1a3%1 %2").arg(number[8]).arg(number)))
            << number << "\n" << chosen.toStdString();

    const struct
    {
        const char *choice;
        const char *reason;
    } refused[] = {
        {"Other@Bar", "is not SPEC=TYPE or SPEC=TYPE@MODE"},
        {"Missing@Spec=Beam Bar", "the MVR file has no spec"},
        {"Other@Bar=No Such Type", "has no type \"No Such Type\""},
        {"Other@Bar=Beam Bar@No Such Mode", "has no DMX mode \"No Such Mode\""},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.choice);
        const QString output = run(QStringList{savedShow(), "--import-mvr", file, "--mvr-type", r.choice} + libraries(), &code);
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(output.contains(r.reason)) << output.toStdString();
    }
}

// The show's own export, its fixtures moved in the file by FixtureID (their Matrix offset
// only), imported with the defaults: exactly the fixtures the file moved move, by as far as the
// file moved them; the others stay where the show has them. All of them moved by one distance
// is the rig as the file places it, wherever its origin: none moves.
TEST_F(ShowToolMvrBarsTest, UpdateMovesExactlyTheFixturesTheFileMoved)
{
    const struct
    {
        const char *why;
        int count;
        QList<QPair<int, double>> moves; // FixtureID (the fixture number), millimetres along x
        bool rigMoved = true;            // false: the whole rig moved, which moves none
    } cases[] = {
        {"an unchanged export", 3, {}},
        {"one of two moved", 2, {{1, 1000}}},
        {"two of three moved", 3, {{1, 1000}, {2, 1000}}},
        {"all three moved by one distance", 3, {{1, 1000}, {2, 1000}, {3, 1000}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        QVector<QPointF> offsets;
        for (int i = 0; i < c.count; ++i)
            offsets.append(QPointF(240.0 * i, 0));
        const QList<uint32_t> ids = createBars(offsets);
        ASSERT_EQ(ids.size(), c.count);
        const QString file = dir.filePath("moved.mvr");
        QFile::remove(file);
        exportShow(file);
        ASSERT_TRUE(MvrTestFiles::moveFixtures(file, c.moves));
        const QString output = importFile(file);
        for (int i = 0; i < c.count; ++i) {
            double dx = 0;
            for (const auto &[number, by] : c.moves)
                if (number == i + 1 && c.rigMoved)
                    dx = by;
            const QRegularExpression update(QStringLiteral("update %1 [^\\n]*\\n    layer 0 at \\(([^,]+), ([^)]+)\\)")
                                                .arg(ids[i]));
            const QRegularExpressionMatch found = update.match(output);
            ASSERT_TRUE(found.hasMatch()) << "fixture " << i + 1 << ":\n" << output.toStdString();
            EXPECT_NEAR(found.captured(1).toDouble(), offsets[i].x() + dx, 0.01) << "fixture " << i + 1;
            EXPECT_NEAR(found.captured(2).toDouble(), offsets[i].y(), 0.01) << "fixture " << i + 1;
        }
        Pylon::bitvector created(MAX_N_FIXTURE_OBJECTS);
        for (const uint32_t id : ids)
            created.set(id);
        ASSERT_TRUE(ArchiveCommands::deleteFixtures(created));
        stack.clear();
    }
}

// The show's bars, written back by another tool at another origin with some of them moved, and
// planned by the tool in each scaling mode: a bar the file moved moves by as much, or keeps its
// place and the tool's note names it; a bar the file did not move stays, or the note names it
// with its move. Two frames that fit as well decide nothing; a scale is never the layout's bounds'.
TEST_F(ShowToolMvrBarsTest, AnUpdateFromAnotherToolMovesOrNamesEachBarInEveryScalingMode)
{
    const QVector<QPointF> row = {{1000, 220}, {1240, 220}, {1480, 220}, {1720, 220}};
    QVector<QPointF> rows = row;
    for (const QPointF &p : row)
        rows.append(p + QPointF(0, 600));
    enum Said { Moves, Kept, NamedMoving };
    struct Bar
    {
        int number;
        Said said;
        QPointF move; // on the plan, where it moves
    };
    const struct
    {
        const char *why;
        QVector<QPointF> rig;
        int scaling;
        QList<QPair<int, QVector3D>> moves; // FixtureID, millimetres in the file (z is up)
        QList<Bar> bars;                    // the others stay, unnamed
    } cases[] = {
        {"a row of four, bar 4 moved down: as the file says", row, 0, {{4, {0, 0, -300}}}, {{4, Moves, {0, 300}}}},
        {"the same stretched to the workspace: a scale no two rows tell keeps it", row, 1, {{4, {0, 0, -300}}},
         {{4, Kept, {}}}},
        {"the same scaled to fit: the row tells the scale", row, 2, {{4, {0, 0, -300}}}, {{4, Moves, {0, 300}}}},
        {"two rows, two bars of the second moved up, stretched: two frames fit as well", rows, 1,
         {{5, {0, 0, 400}}, {6, {0, 0, 400}}},
         {{1, Kept, {}}, {2, Kept, {}}, {3, Kept, {}}, {4, Kept, {}}, {5, Kept, {}}, {6, Kept, {}}, {7, Kept, {}},
          {8, Kept, {}}}},
        {"two rows, two bars of the second moved up, scaled to fit", rows, 2, {{5, {0, 0, 400}}, {6, {0, 0, 400}}},
         {{5, Moves, {0, -400}}, {6, Moves, {0, -400}}}},
        {"four bars, three moved right: the one left is named as moving", row, 0,
         {{2, {300, 0, 0}}, {3, {300, 0, 0}}, {4, {300, 0, 0}}}, {{1, NamedMoving, {-300, 0}}}},
        {"two rows, three quarters moved left: the two left are named as moving", rows, 0,
         {{1, {-400, 0, 0}}, {2, {-400, 0, 0}}, {3, {-400, 0, 0}}, {5, {-400, 0, 0}}, {6, {-400, 0, 0}}, {7, {-400, 0, 0}}},
         {{4, NamedMoving, {400, 0}}, {8, NamedMoving, {400, 0}}}},
    };
    const MvrTestFiles::OtherToolFrame otherTool{{5000, -3000, 2000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const QList<uint32_t> ids = createBars(c.rig);
        ASSERT_EQ(ids.size(), c.rig.size());
        const QString file = dir.filePath("other.mvr");
        QFile::remove(file);
        exportShow(file);
        ASSERT_TRUE(MvrTestFiles::rewriteInOtherFrame(file, otherTool, c.moves));
        int code = 0;
        const QString output = run(QStringList{savedShow(), "--import-mvr", file, "--scaling", QString::number(c.scaling)}
                                       + libraries(),
                                   &code);
        EXPECT_EQ(code, 0) << output.toStdString();
        const int keptAt = output.indexOf("note: The MVR file and the show do not tell");
        const int movingAt = output.indexOf("note: The MVR file cannot say whether");
        const QString keptNote = keptAt < 0 ? QString() : output.mid(keptAt).section("\nnote: ", 0, 0).section("\nupdate", 0, 0);
        const QString movingNote = movingAt < 0 ? QString() : output.mid(movingAt).section("\nupdate", 0, 0);
        for (int i = 0; i < c.rig.size(); ++i) {
            SCOPED_TRACE("bar " + std::to_string(i + 1));
            Bar expected{i + 1, Moves, {}};
            for (const Bar &bar : c.bars)
                if (bar.number == i + 1)
                    expected = bar;
            const QRegularExpression update(
                QStringLiteral("update %1 [^\\n]*\\n    layer 0 at \\(([^,]+), ([^)]+)\\)").arg(ids[i]));
            const QRegularExpressionMatch found = update.match(output);
            QPointF went;
            if (found.hasMatch())
                went = QPointF(found.captured(1).toDouble(), found.captured(2).toDouble()) - c.rig[i];
            const QRegularExpression named(QStringLiteral("\"[^\"]*\" \\(fixture ID %1\\)|\"[^\"]*%1\"").arg(i + 1));
            const bool kept = keptNote.contains(named);
            const QRegularExpressionMatch moving =
                QRegularExpression(named.pattern() + QStringLiteral(": (-?\\d+) mm across, (-?\\d+) mm down"))
                    .match(movingNote);
            if (expected.said == Kept) {
                EXPECT_TRUE(kept) << output.toStdString();
                EXPECT_LT(std::hypot(went.x(), went.y()), 0.01) << "moved " << went.x() << ", " << went.y();
                continue;
            }
            EXPECT_FALSE(kept) << output.toStdString();
            ASSERT_TRUE(found.hasMatch()) << output.toStdString();
            EXPECT_NEAR(went.x(), expected.move.x(), 0.01);
            EXPECT_NEAR(went.y(), expected.move.y(), 0.01);
            if (expected.said == NamedMoving) {
                ASSERT_TRUE(moving.hasMatch()) << output.toStdString();
                EXPECT_EQ(moving.captured(1).toInt(), qRound(expected.move.x()));
                EXPECT_EQ(moving.captured(2).toInt(), qRound(expected.move.y()));
            }
        }
        Pylon::bitvector created(MAX_N_FIXTURE_OBJECTS);
        for (const uint32_t id : ids)
            created.set(id);
        ASSERT_TRUE(ArchiveCommands::deleteFixtures(created));
        stack.clear();
    }
}

// A file of more new fixtures than the show takes is refused by the tool as the wizard's page of
// rows refuses it, with its words, and nothing is planned.
TEST_F(ShowToolMvrBarsTest, AnImportPastTheFixtureLimitIsRefusedWithTheWizardsWords)
{
    QByteArray fixtures;
    for (int n = 1; n <= 2001; ++n)
        fixtures += "<Fixture name=\"Bar " + QByteArray::number(n) + "\" uuid=\""
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "\"><Matrix>{1,0,0}{0,1,0}{0,0,1}{"
            + QByteArray::number(100 * (n % 40)) + ",0," + QByteArray::number(-100 * (n / 40))
            + "}</Matrix><GDTFSpec>LED_PAR_64_RGBW</GDTFSpec><GDTFMode>Default</GDTFMode><FixtureID>"
            + QByteArray::number(n) + "</FixtureID></Fixture>";
    const QByteArray scene = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><GeneralSceneDescription verMajor=\"1\" "
                             "verMinor=\"5\"><Scene><Layers><Layer name=\"Stage\" "
                             "uuid=\"00000000-0000-0000-0000-000001000000\"><ChildList>"
        + fixtures + "</ChildList></Layer></Layers></Scene></GeneralSceneDescription>\n";
    const QString file = dir.filePath("many.mvr");
    ASSERT_TRUE(MvrTestFiles::writeFile(file, MvrTestFiles::zipArchive({{"GeneralSceneDescription.xml", scene}})));
    int code = 0;
    const QString output = run(QStringList{savedShow(), "--import-mvr", file} + libraries(), &code);
    EXPECT_EQ(code, 1) << output.left(2000).toStdString();
    EXPECT_TRUE(output.contains("show_tool: refused: The show can take 2000 more fixtures (the fixture limit is "
                                "2000): the 2001 new fixtures are 1 too many."))
        << output.right(2000).toStdString();
    EXPECT_FALSE(output.contains("\nnew ")) << "an import the wizard refuses plans nothing";
}

} // namespace
