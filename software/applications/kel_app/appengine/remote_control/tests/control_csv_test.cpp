/*
 * Exports light and motion controls to CSV, imports the files into a rebuilt show without
 * controls, and compares the controls before and after as sorted tuples. Beside these round trips,
 * hand-written files go through the importers or straight through readLightControls and
 * readMotionControls, to pin down which rows are kept, which are refused and what is said about
 * them. The ControlCsv fixture supplies the show, an undo stack and a temporary folder.
 * ScriptedPrompts stands in for message boxes and file dialogs, so its answers are queued before
 * the call that opens them. An import must come out as one undo step, so a test that counts steps
 * starts from an empty stack.
 */
#include "remote_control/control_csv.h"
#include "remote_control/csv_text.h"

#include "dmx_mode_template.h"

#include "archive_commands/archive_commands.h"

#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour_controls/colour_control.h"
#include "show_objects/objects/controls/global_control.h"
#include "show_objects/objects/controls/motion_control.h"
#include "show_objects/objects/fixtures/fixture.h"
#include "show_objects/objects/groups/group.h"
#include "show_objects/objects/project/project_properties.h"
#include "show_support/full_show.h"
#include "show_support/show_database.h"

#include "support/scripted_prompts.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUndoStack>
#include <cmath>
#include <tuple>

using namespace RemoteControl;
using namespace ShowObjects;

namespace {

using ControlFields = std::tuple<uint32_t, uint32_t, int32_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t, uint16_t, bool>;
using MotionFields = std::tuple<uint32_t, uint32_t, uint16_t, QString>;

// Shared ground of the tests. The usual course is buildShow(true), a snapshot with lightControls()
// or motionControls(), an export, freshShow(), an import and a second snapshot. Fixtures get new
// UUIDs on each build, so the snapshots identify targets by array and object id, which the builds
// keep the same.
class ControlCsv : public ShowObjectsTest::ShowDatabaseTest {
protected:
    void SetUp() override
    {
        ShowDatabaseTest::SetUp();
        // The imports push their undo step on this stack, which is what lets the tests count steps
        // and take them back through ArchiveCommands::undo().
        ArchiveCommands::setUndoStack(&stack);
    }
    void TearDown() override
    {
        // The stack is a member and dies with the fixture object after TearDown(). Taking it out
        // of ArchiveCommands first keeps a pointer to a destroyed stack from staying behind for
        // the next test.
        ArchiveCommands::setUndoStack(nullptr);
        ShowDatabaseTest::TearDown();
    }

    // Stores an object under a chosen id. The parameter is by value, so a named object such as a
    // Group is copied and the caller's stays usable. Callers hold an open ChangeContext around
    // their calls and commit it afterwards.
    template <typename T>
    static void put(uint32_t array, uint32_t id, T object)
    {
        Archive::addObject(array, id, Archive::ObjectPtr(std::make_unique<T>(std::move(object))));
    }

    // Six fixtures (numbers 12, 12.5, 1234567, none, 5, 6) and three groups whose names
    // need quoting or are not ASCII; the controls only when asked.
    void buildShow(bool withControls, uint32_t motionProtocol = Control::sACN)
    {
        // Group A holds fixture id 4 (number 5), the second group id 5 (number 6) and the third
        // none. The controls sit on fixtures 0 to 2 and on the groups, so no fixture is controlled
        // twice, which an import would refuse. For one motion protocol, the shows with and without
        // controls differ only in the controls and the global start address, exactly what an
        // import has to bring back.
        Archive::ChangeContext context;
        // Dereferenced below without a check, so the template under kOneLayerKey has to be in the
        // library before a show is built.
        const FixtureTemplate* t = FixtureLibrary::instance().findTemplate(ShowObjectsTest::kOneLayerKey);
        auto directory = std::make_unique<FixtureDirectory>();
        // The index is the fixture id. 12 and 12.5 differ only in the fraction, and 1234567 has
        // more digits than the usual six of a default number format, which would turn it into
        // 1.23457e+06 and lose the fixture. NAN marks id 3 as having no number.
        const double numbers[] = {12, 12.5, 1234567, NAN, 5, 6};
        for (uint32_t id = 0; id < 6; ++id) {
            put(FIXTURE_ARRAY_ID, id, Fixture(*t, {QSize(16, 8)}, QUuid::createUuid()));
            // NAN is unequal even to itself, so only isnan can find it. Fixture 3 stays out of
            // both maps and cannot be named in a file.
            if (!std::isnan(numbers[id])) {
                // The two maps mirror each other, number to id and id to number; a change to one
                // needs the same change in the other.
                directory->map[numbers[id]] = int32_t(id);
                directory->reverseMap[int32_t(id)] = numbers[id];
            }
        }
        Archive::addObject(SINGLETON_ARRAY_ID, FixtureDirectoryId, Archive::ObjectPtr(std::move(directory)));
        // The second name holds the comma and the quote that CSV must escape. The third holds a
        // semicolon, the delimiter of some other programs, and letters that take two bytes each in
        // UTF-8.
        const QString names[] = {"Group A", "Alpha, \"beta\"", "Größe; Bühne"};
        for (uint32_t g = 0; g < 3; ++g) {
            Group group;
            group.name = names[g];
            if (g < 2)
                group.addFixture(4 + g);
            put(GROUP_ARRAY_ID, g, group);
        }
        ProjectProperties project;
        // The global control's input belongs to the project while its start address sits in
        // GlobalControl; the exported row "Art-Net 9,100" joins the two.
        project.globalControl = Control::Universe::artNet(9);
        // Hand-written motion files in these tests open with "sACN 2" to match this input; an
        // import refuses motion rows for another one. Protocols other than sACN get universe 0
        // here.
        project.motionControl = {motionProtocol, uint16_t(motionProtocol == Control::sACN ? 2 : 0)};
        put(SINGLETON_ARRAY_ID, ProjectPropertiesId, project);
        ShowObjects::GlobalControl global;
        // 0 is the state without a global control, and the value that undoing an import must
        // return to.
        global.startAddress = withControls ? 100 : 0;
        put(SINGLETON_ARRAY_ID, GlobalControlId, global);
        if (withControls) {
            using namespace Control::Colour;
            // The arguments are protocol, universe, start address, target array, target id, mode
            // kind, value of a type's own mode, segment rule, segment value and pixel flip. This
            // one is exported as "12,T6 - RGB,Art-Net 3,1,Off".
            put(COLOUR_CONTROL_ARRAY_ID, 0, ColourControl(Control::ArtNet, 3, 1, FIXTURE_ARRAY_ID, 0, Rgb, 0, 0, 0, false));
            // Segment rule 1 counts segments, so rule 1 with value 4 is written as "(4 segments)".
            // Rule 0 gives the pixels in each, so the next control's 0 and 16 become "(16 pixels
            // per segment)".
            put(COLOUR_CONTROL_ARRAY_ID, 1, ColourControl(Control::sACN, 7, 10, FIXTURE_ARRAY_ID, 1, PixelMap, 0, 1, 4, true));
            put(COLOUR_CONTROL_ARRAY_ID, 2, ColourControl(Control::ArtNet, 2, 100, FIXTURE_ARRAY_ID, 2, Hybrid, 0, 0, 16, false));
            put(COLOUR_CONTROL_ARRAY_ID, 3, ColourControl(Control::DMX, 0, 20, GROUP_ARRAY_ID, 0, Basic, 0, 0, 0, false));
            put(COLOUR_CONTROL_ARRAY_ID, 4, ColourControl(Control::sACN, 1, 30, GROUP_ARRAY_ID, 1, Intensity, 0, 0, 0, false));
            // A group's control has to use segment rule 1: a row giving pixels per segment for a
            // group is refused on import.
            put(COLOUR_CONTROL_ARRAY_ID, 5, ColourControl(Control::ArtNet, 1, 40, GROUP_ARRAY_ID, 2, Hybrid, 0, 1, 2, false));
            // A motion control on DMX or sACN takes six channels, so 7 covers 7 to 12 and the
            // group's control follows directly at 13.
            MotionControl onFixture(int32_t(motionProtocol), 7, FIXTURE_ARRAY_ID, 0);
            MotionControl onGroup(int32_t(motionProtocol), 13, GROUP_ARRAY_ID, 2);
            for (size_t a = 0; a < 3; ++a) {
                // Values at the ends of the 16-bit ranges: axis 0 gets 0, 65535, -32768 and 32767.
                // Adding or subtracting the axis index keeps the axes apart, so a swap of two
                // columns shows in the comparison.
                onFixture.dmxAxes[a] = {uint16_t(a), uint16_t(65535 - a), int16_t(-32768 + int(a)), int16_t(32767)};
                // 0.1f has no exact decimal form, so the offset survives only if the file carries
                // enough digits. The fixture uses axes 3 to 5 and the group 0 to 2, which together
                // cover the whole range of 0 to 5.
                onFixture.k2Axes[a] = {0.1f + float(a), int32_t(a + 3)};
                onGroup.k2Axes[a] = {-12.5f, int32_t(a)};
            }
            put(MOTION_CONTROL_ARRAY_ID, 0, onFixture);
            put(MOTION_CONTROL_ARRAY_ID, 1, onGroup);
        }
        context.commit();
    }

    // Snapshot of the light controls in the database, one tuple each, with the target first. Two
    // snapshots are equal when the same targets have the same settings.
    static std::vector<ControlFields> lightControls()
    {
        std::vector<ControlFields> out;
        Archive::ArrayIterator<ColourControl> it(Archive::iterate(COLOUR_CONTROL_ARRAY_ID));
        while (it.next()) {
            const ColourControl& c = *it.current();
            // Segment settings mean something only for the segmented modes; the file carries no others.
            const bool segmented = c.modeKind == Control::Colour::Hybrid || c.modeKind == Control::Colour::PixelMap;
            // The full-scale show, for one, gives Intensity controls a segment value too. Since
            // the file leaves it out and the import cannot restore it, it counts as 0 on both
            // sides of the comparison.
            out.emplace_back(c.controlledArray, c.controlledObject, c.inputProtocol, c.inputUniverse, c.startAddress, c.modeKind,
                             c.dmxModeValue, segmented ? c.segmentRule : 0, segmented ? c.segmentValue : 0, c.pixelFlip);
        }
        // An import may create the controls under other ids than the first show had, so the order
        // of the array must not count.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Snapshot of the motion controls. A motion file holds either K2 or DMX columns, so k2 picks
    // which half of the axis data goes into the text; the other half would not survive the round
    // trip. The flag does not change how many entries come back, so tests that only count pass
    // false.
    static std::vector<MotionFields> motionControls(bool k2)
    {
        std::vector<MotionFields> out;
        Archive::ArrayIterator<MotionControl> it(Archive::iterate(MOTION_CONTROL_ARRAY_ID));
        while (it.next()) {
            const MotionControl& m = *it.current();
            QString axes;
            for (size_t a = 0; a < 3; ++a) {
                // Nine significant digits are enough to tell any two float values apart, so an
                // offset that changed in its last bit on the way through the file gives another
                // text.
                axes += k2 ? QString("%1/%2 ").arg(m.k2Axes[a].axis).arg(double(m.k2Axes[a].offset), 0, 'g', 9)
                           : QString("%1/%2/%3/%4 ")
                                 .arg(m.dmxAxes[a].minValue)
                                 .arg(m.dmxAxes[a].maxValue)
                                 .arg(m.dmxAxes[a].minPosition)
                                 .arg(m.dmxAxes[a].maxPosition);
            }
            out.emplace_back(m.controlledArray, m.controlledObject, m.address, axes);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static uint16_t globalStart() { return Archive::getObject<ShowObjects::GlobalControl>(SINGLETON_ARRAY_ID, GlobalControlId)->startAddress; }

    // Replaces the show with one that has the same fixtures, groups and project but no controls,
    // ready for an import. A motion file is accepted only if motionProtocol gives the input that
    // the file names.
    void freshShow(uint32_t motionProtocol = Control::sACN)
    {
        // Emptied before the databases are replaced, so that no undo step outlives the show it was
        // recorded on. The counts that follow then hold only what the import adds, because
        // building a show puts nothing on the stack.
        stack.clear();
        Archive::resetDatabasesForTest();
        createShowDatabase();
        buildShow(false, motionProtocol);
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one. The file is closed, and so flushed, when f goes out of scope,
        // before the caller gets the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QUndoStack stack;
    // A folder of its own for each test, removed with the fixture object, so files of one test
    // cannot be read by another.
    QTemporaryDir dir;
    FixtureLibrary& library = FixtureLibrary::instance();
};

// Resident memory of this process from /proc/self/status ("VmRSS", or "VmHWM" for the peak
// since the last reset), in KiB; -1 when it cannot be read.
long statusKiB(const char* key)
{
    // The file has lines such as "VmRSS:   123456 kB". Cutting the key and its colon, trimming and
    // taking the first word leaves 123456.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the peak mark (VmHWM) to the present resident size.
bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // QFile buffers the write, so a refusal by the kernel shows only at flush(). False tells the
    // caller that VmHWM still holds an older peak and cannot be used to measure.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1 && clearRefs.flush();
}

}  // namespace

// The written bytes are checked first, then the way back. Without the first part, an export and an
// import that misread the format in the same way would still agree with each other.
TEST_F(ControlCsv, LightRoundTripIsOneUndoStep)
{
    buildShow(true);
    const std::vector<ControlFields> before = lightControls();
    const QString path = dir.filePath("show Colour Controls.csv");
    ASSERT_TRUE(exportControlConfiguration(ControlTab::Light, path, library, nullptr));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // Our own files carry no byte order mark, as it would stand in front of the first heading and
    // become part of "Name" for a plain UTF-8 reader.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_EQ(lines.at(0), "Name,Mode,Universe,Address,Pixel Flip");
    // The global row comes before the control rows and has four fields, with no pixel flip. The
    // controls follow in the order of their ids, so control 0 is at index 2 and control 5 at index
    // 7.
    EXPECT_EQ(lines.at(1), "T6 System Controller,Global Control,Art-Net 9,100");
    EXPECT_EQ(lines.at(2), "12,T6 - RGB,Art-Net 3,1,Off");
    EXPECT_EQ(lines.at(3), "12.5,T6 - Pixel Map (4 segments),sACN 7,10,On");
    EXPECT_EQ(lines.at(4), "1234567,T6 - Hybrid (16 pixels per segment),Art-Net 2,100,Off");
    EXPECT_EQ(lines.at(6), "\"Alpha, \"\"beta\"\"\",T6 - Intensity,sACN 1,30,Off");
    // Quoted although the delimiter is a comma: the semicolon in the name is reason enough. The
    // line is compared as text because the name is not ASCII.
    EXPECT_EQ(QString::fromUtf8(lines.at(7)), "\"Größe; Bühne\",T6 - Hybrid (2 segments),Art-Net 1,40,Off");

    freshShow();
    KelTest::ScriptedPrompts prompts;
    importControlConfiguration(ControlTab::Light, path, library, nullptr);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(lightControls(), before);
    EXPECT_EQ(globalStart(), 100);
    // Six controls and the global address arrive as a single step. The one undo below has to take
    // back both kinds, otherwise the address would stay at 100.
    ASSERT_EQ(stack.count(), 1);
    ArchiveCommands::undo();
    EXPECT_TRUE(lightControls().empty());
    EXPECT_EQ(globalStart(), 0);
}

// A group's control in a type's own mode is written under that type's mode name and read back
// as it was, also when an import has since swapped one member to another type.
TEST_F(ControlCsv, AGroupInATypesOwnModeReadsBackWhatWasExported)
{
    // A type with modes of its own beside the "T6 - ..." ones, so the control below uses
    // FixtureDmxMode with a mode value of the type.
    FixtureTemplate par = RemoteControlTest::dmxModeTemplate();
    par.dmxModes.pixelFlipFeatureId = 8;
    library.addShowTemplate(par, 280);
    const FixtureTemplate* panel = library.findTemplate(ShowObjectsTest::kOneLayerKey);

    struct Case {
        const char* name;
        bool swapped;  // the second member is a panel
    };
    // In the second case the mixed group exists before the export and again before the import, so
    // both have to find the mode although one member's type does not have it.
    for (const Case c : {Case{"one type", false}, Case{"a member swapped to another type", true}}) {
        SCOPED_TRACE(c.name);
        stack.clear();
        Archive::resetDatabasesForTest();
        createShowDatabase();
        // Builds the same fixtures and group each time, with or without the control. The fixtures
        // get no numbers here, as the file names only the group.
        const auto build = [&](bool withControl) {
            Archive::ChangeContext context;
            put(FIXTURE_ARRAY_ID, 0, Fixture(par, {QSize(4, 1), QSize(4, 1)}, QUuid::createUuid()));
            if (c.swapped)
                put(FIXTURE_ARRAY_ID, 1, Fixture(*panel, {QSize(16, 8)}, QUuid::createUuid()));
            else
                put(FIXTURE_ARRAY_ID, 1, Fixture(par, {QSize(4, 1), QSize(4, 1)}, QUuid::createUuid()));
            Group group;
            group.name = QStringLiteral("Group 1");
            group.addFixture(0);
            group.addFixture(1);
            put(GROUP_ARRAY_ID, 0, group);
            put(SINGLETON_ARRAY_ID, ProjectPropertiesId, ProjectProperties());
            put(SINGLETON_ARRAY_ID, GlobalControlId, ShowObjects::GlobalControl());
            if (withControl)
                put(COLOUR_CONTROL_ARRAY_ID, 0,
                    ColourControl(Control::sACN, 3, 100, GROUP_ARRAY_ID, 0, Control::Colour::FixtureDmxMode, 3, 0, 0, true));
            context.commit();
        };
        build(true);
        const std::vector<ControlFields> before = lightControls();
        const QString path = dir.filePath("group.csv");
        ASSERT_TRUE(exportControlConfiguration(ControlTab::Light, path, library, nullptr));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // The row stands directly under the heading, so a default GlobalControl writes no row of
        // its own. The mode value 3 is written by name, with the type's name in front.
        EXPECT_EQ(written.readAll().split('\n').value(1), "Group 1,Par - Simple,sACN 3,100,On");

        Archive::resetDatabasesForTest();
        createShowDatabase();
        build(false);
        KelTest::ScriptedPrompts prompts;
        importControlConfiguration(ControlTab::Light, path, library, nullptr);
        // Any box is turned into a failure with its text, which tells why a row was refused; a
        // bare check for no messages would not.
        for (const auto& m : prompts.messages())
            ADD_FAILURE() << m.title.toStdString() << ": " << m.informativeText.toStdString();
        EXPECT_EQ(lightControls(), before);
        EXPECT_EQ(stack.count(), 1);
    }
}

// The two kinds of motion file have different columns, so each makes the whole trip: DMX values
// and positions on sACN, axes and offsets on K2.
TEST_F(ControlCsv, MotionRoundTripForDmxFamilyAndK2)
{
    for (const uint32_t protocol : {uint32_t(Control::sACN), uint32_t(Control::K2)}) {
        SCOPED_TRACE(protocol);
        freshShow();
        // freshShow() has emptied the stack, but its show holds the ids that buildShow(true) is
        // about to add. The database is therefore reset again before the show with controls is
        // built.
        Archive::resetDatabasesForTest();
        createShowDatabase();
        buildShow(true, protocol);
        const std::vector<MotionFields> before = motionControls(protocol == Control::K2);
        const QString path = dir.filePath("motion.csv");
        ASSERT_TRUE(exportControlConfiguration(ControlTab::Motion, path, library, nullptr));
        // The new show gets the same protocol as the exported one. With another input, the rows of
        // the file would be refused.
        freshShow(protocol);
        KelTest::ScriptedPrompts prompts;
        importControlConfiguration(ControlTab::Motion, path, library, nullptr);
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_EQ(motionControls(protocol == Control::K2), before);
        ASSERT_EQ(stack.count(), 1);
        ArchiveCommands::undo();
        // Only emptiness counts here, so false serves for K2 as well.
        EXPECT_TRUE(motionControls(false).empty());
    }
}

// Python's csv module is an independent judge of the format. Its assertions check that it reads
// our file correctly, and its output checks that the import copes with another delimiter, quotes
// around every field, CRLF and other encodings.
TEST_F(ControlCsv, ForeignSpellingsImportTheSamePatch)
{
    buildShow(true);
    const std::vector<ControlFields> before = lightControls();
    const QString path = dir.filePath("ours.csv");
    ASSERT_TRUE(exportControlConfiguration(ControlTab::Light, path, library, nullptr));

    // Python's csv module reads our file and writes it back quoted, with semicolons and CRLF.
    const QString script = QStringLiteral(
        "import csv,sys\n"
        "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline='')))\n"
        "assert rows[0]==['Name','Mode','Universe','Address','Pixel Flip'], rows[0]\n"
        "assert rows[6][0]=='Alpha, \"beta\"' and rows[7][0]=='Größe; Bühne', rows\n"
        "w=csv.writer(open(sys.argv[2],'w',encoding=sys.argv[3],newline=''),delimiter=';',quoting=csv.QUOTE_ALL,lineterminator='\\r\\n')\n"
        "w.writerows(rows)\n");
    // "utf-8-sig" puts a byte order mark in front and "utf-16" writes a mark and two-byte units,
    // so the import has to work out the encoding from the bytes.
    for (const char* encoding : {"utf-8", "utf-8-sig", "utf-16"}) {
        SCOPED_TRACE(encoding);
        const QString foreign = dir.filePath(QString("foreign-%1.csv").arg(encoding));
        QProcess python;
        // With -c, sys.argv[0] is "-c" itself, so the three arguments after the script are argv[1]
        // to argv[3]: the file to read, the file to write and its encoding.
        python.start("python3", {"-c", script, path, foreign, encoding});
        // GTEST_SKIP leaves the whole test, so a machine without python3 reports it as skipped,
        // not failed.
        if (!python.waitForStarted())
            GTEST_SKIP() << "python3 could not be started";
        ASSERT_TRUE(python.waitForFinished());
        // An assertion in the script ends Python with a nonzero code; its message then appears in
        // the test output.
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

        freshShow();
        KelTest::ScriptedPrompts prompts;
        importControlConfiguration(ControlTab::Light, foreign, library, nullptr);
        EXPECT_TRUE(prompts.messages().empty());
        EXPECT_EQ(lightControls(), before);
        EXPECT_EQ(globalStart(), 100);
    }
}

// Each bad line is read behind one good row, so the test shows both that the line is refused and
// that it does not take its neighbour along. The values are chosen near what a lenient parser
// would accept: 65537 cut to 16 bits is 1, a valid universe or address, and 65536 segments would
// become 0.
TEST_F(ControlCsv, UnreadableRowsAreReportedAndTheRestImported)
{
    buildShow(false);
    // Names fixture id 0, so the loop can recognise this row by its target.
    const char* good = "12,T6 - RGB,Art-Net 3,1,Off\n";
    const struct {
        const char* name;
        const char* line;
    } bad[] = {
        {"fixture without number", "inf,T6 - RGB,Art-Net 4,1,Off"},
        {"unknown fixture number, never fixture 0", "99,T6 - RGB,Art-Net 4,1,Off"},
        {"number not the whole field", "12x,T6 - RGB,Art-Net 4,1,Off"},
        {"group by a first word only", "Group,T6 - RGB,Art-Net 4,1,Off"},
        {"Art-Net universe 0", "5,T6 - RGB,Art-Net 0,1,Off"},
        {"Art-Net universe past its range", "5,T6 - RGB,Art-Net 32769,1,Off"},
        {"sACN universe that would wrap", "5,T6 - RGB,sACN 65537,1,Off"},
        {"universe with a letter", "5,T6 - RGB,Art-Net 3a,1,Off"},
        {"input with a leading blank", "5,T6 - RGB, Art-Net 3,1,Off"},
        {"K2 input", "5,T6 - RGB,K2 0,1,Off"},
        {"address with a letter", "5,T6 - RGB,Art-Net 3,12a,Off"},
        {"address past the universe", "5,T6 - RGB,Art-Net 3,513,Off"},
        {"address that would wrap", "5,T6 - RGB,Art-Net 3,65537,Off"},
        {"empty address", "5,T6 - RGB,Art-Net 3,,Off"},
        {"fractional address", "5,T6 - RGB,Art-Net 3,1.5,Off"},
        {"missing fields", "5,T6 - RGB,Art-Net 3"},
        {"pixel flip word", "5,T6 - RGB,Art-Net 3,1,Yes"},
        {"no segments", "5,T6 - Pixel Map (0 segments),Art-Net 3,1,Off"},
        {"too many segments", "5,T6 - Pixel Map (65536 segments),Art-Net 3,1,Off"},
        {"group with pixels per segment", "Group A,T6 - Pixel Map (16 pixels per segment),Art-Net 3,1,Off"},
        {"second row for a target", "12,T6 - Basic,Art-Net 3,50,Off"},
        {"group of a fixture already read", "Group A,T6 - RGB,Art-Net 3,60,Off\n5,T6 - RGB,Art-Net 3,70,Off"},
        {"second global control", "x,Global Control,Art-Net 1,1\nx,Global Control,Art-Net 1,2"},
        {"unreadable global address", "x,Global Control,Art-Net 1,abc"},
        {"global address 510", "x,Global Control,Art-Net 1,510"},
        {"global address 600", "x,Global Control,Art-Net 1,600"},
        {"more fields than a row can have", "5,T6 - RGB,Art-Net 3,1,Off,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,"},
        {"NUL byte", "1\0002,T6 - RGB,Art-Net 3,1,Off"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        const QByteArray line = c.name == std::string("NUL byte") ? QByteArray(c.line, 30) : QByteArray(c.line);
        // The reader alone is called here: it returns the rows and errors without creating
        // controls or opening a box, so one show serves all the cases.
        const LightControlFile file = readLightControls(QByteArray("Name,Mode,Universe,Address,Pixel Flip\n") + good + line + "\n", library);
        // rowError says that single rows were left out, while wrongFile would mean a file of the
        // other tab. The two must not be mixed up, as a wrong file yields no rows at all.
        EXPECT_TRUE(file.rowError);
        EXPECT_FALSE(file.wrongFile);
        ASSERT_GE(file.rows.size(), 1);
        EXPECT_EQ(file.rows.first().targetObject, 0);
        // These two entries hold two rows each, and one of the pair may be kept: either Global
        // Control row, or one of Group A and its member, fixture 5. With the good row that makes
        // two at most; a Global Control is stored in file.global, not in rows.
        if (c.name == std::string("second global control") || c.name == std::string("group of a fixture already read"))
            EXPECT_LE(file.rows.size() + (file.global ? 1 : 0), 2);
        else
            EXPECT_EQ(file.rows.size(), 1);
    }

    // The rest of the file is created, and the box says that something was left out.
    const QString path = writeFile("partly.csv", QByteArray(good) + "99,T6 - RGB,Art-Net 4,1,Off\n6,T6 - Basic,sACN 2,1,Off\n");
    KelTest::ScriptedPrompts prompts;
    prompts.press(QMessageBox::Ok);
    importControlConfiguration(ControlTab::Light, path, library, nullptr);
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(prompts.messages().front().title, "Light Control Import Error");
    EXPECT_EQ(lightControls().size(), 2u);
}

// What the export writes for a fixture with a fraction in its number reads back; a file with rows
// left out names each one by its line and says why.
TEST_F(ControlCsv, ARefusedRowIsNamedByItsLineAndReason)
{
    const struct {
        const char* name;
        ControlTab tab;
        QByteArray text;
        int created;
        const char* informative;  // empty: no box
    } cases[] = {
        {"a fixture number with a fraction", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12.5,T6 - RGB,Art-Net 3,1,Off\n", 1, ""},
        {"an unknown fixture after a blank line", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12,T6 - RGB,Art-Net 3,1,Off\n\n99,T6 - RGB,Art-Net 4,1,Off\n"
         "98,T6 - RGB,Art-Net 4,1,Off\n",
         1, "Line 4 was not imported: \"99\" is no fixture number and no group of this show.\n"
            "Line 5 was not imported: \"98\" is no fixture number and no group of this show."},
        {"an address past the universe", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12,T6 - RGB,Art-Net 3,513,Off\n5,T6 - RGB,Art-Net 3,1,Off\n", 1,
         "Line 2 was not imported: the address \"513\" is not a whole number from 1 to 512."},
        {"a universe past its protocol's range", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12,T6 - RGB,Art-Net 3,1,Off\n5,T6 - RGB,Art-Net 32769,1,Off\n"
         "6,T6 - RGB,sACN 0,1,Off\n",
         1, "Line 3 was not imported: the universe \"Art-Net 32769\" is out of range: Art-Net universes are 1 to 32768.\n"
            "Line 4 was not imported: the universe \"sACN 0\" is out of range: sACN universes are 1 to 63999."},
        {"an RGB row whose channels run past its universe, as an older show exported it", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12,T6 - RGB,Art-Net 3,512,Off\n5,T6 - RGB,Art-Net 3,510,Off\n", 1,
         "Line 2 was not imported: its channels from address 512 run past the end of universe Art-Net 3."},
        {"a second row for a fixture", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12,T6 - RGB,Art-Net 3,1,Off\n12,T6 - Basic,Art-Net 3,50,Off\n", 1,
         "Line 3 was not imported: an earlier row already controls \"12\" or a fixture of it."},
        {"a Global Control row whose channels run past its universe", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\nT6 System Controller,Global Control,Art-Net 1,510\n"
         "12,T6 - RGB,Art-Net 3,1,Off\n",
         1, "Line 2 was not imported: the Global Control address \"510\" is past 509, where its four channels would "
            "run past 512."},
        {"a Global Control row at address 600", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12,T6 - RGB,Art-Net 3,1,Off\n"
         "T6 System Controller,Global Control,Art-Net 1,600\n",
         1, "Line 3 was not imported: the Global Control address \"600\" is past 509, where its four channels would "
            "run past 512."},
        {"a motion row whose channels run past its universe", ControlTab::Motion,
         "Motion Control Input, sACN 2\n" + dmxMotionHeader().join(',').toUtf8() +
             "\n12,508,0,0,0,65535,1,1,-32768,0,0,32767,1,1\n5,507,0,0,0,65535,1,1,-32768,0,0,32767,1,1\n",
         1, "Line 3 was not imported: the address \"508\" is not a whole number from 1 to 507, where the control's six "
            "channels end by 512."},
        {"a row of more fields than any row has", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n12,T6 - RGB,Art-Net 3,1,Off\n" + QByteArray(100, ',') + "\n", 1,
         "Line 3 was not imported: it has more than 64 fields."},
        {"a motion row with a letter for a value", ControlTab::Motion,
         "Motion Control Input, sACN 2\n" + dmxMotionHeader().join(',').toUtf8() +
             "\n12,1,0,0,0,65535,1,1,-32768,0,0,32767,1,1\n5,1,x,0,0,65535,1,1,-32768,0,0,32767,1,1\n",
         1, "Line 4 was not imported: a value or position is not a whole number in its range."},
    };
    // Beyond the plain ranges, the end of the universe matters. RGB takes three channels, so 510
    // reaches 512 and fits, while 512 does not. Global Control takes four, so 509 is its last
    // address, and a motion control takes six, so its last is 507.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new show for each case, so that created counts only this file's controls. Its motion
        // input is sACN 2, the one that the motion texts name.
        freshShow();
        const QString path = writeFile("rows.csv", c.text);
        const bool boxExpected = !QByteArray(c.informative).isEmpty();
        KelTest::ScriptedPrompts prompts;
        if (boxExpected)
            prompts.press(QMessageBox::Ok);
        importControlConfiguration(c.tab, path, library, nullptr);
        // motionControls(false) is only counted, so the flag has no influence.
        EXPECT_EQ(int(c.tab == ControlTab::Light ? lightControls().size() : motionControls(false).size()), c.created);
        if (!boxExpected) {
            EXPECT_TRUE(prompts.messages().empty());
            continue;
        }
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages().front().text.toStdString(),
                  "Some or all of your controls have not been correctly imported.  Please check your .csv file or "
                  "export the control configuration again.");
        // Compared as a whole, so a missing line, an extra one or a changed order also fails.
        EXPECT_EQ(prompts.messages().front().informativeText.toStdString(), c.informative);
    }
}

// Here the file as a whole is refused: one box appears, no control is created and nothing goes on
// the undo stack, even where some rows could have been read.
TEST_F(ControlCsv, WrongTabFilesAndRefusedFiles)
{
    buildShow(true);
    const QString light = dir.filePath("light.csv");
    const QString motion = dir.filePath("motion.csv");
    ASSERT_TRUE(exportControlConfiguration(ControlTab::Light, light, library, nullptr));
    ASSERT_TRUE(exportControlConfiguration(ControlTab::Motion, motion, library, nullptr));
    // The two files are on disk by now. Emptying the show makes any control found later the work
    // of a refused import.
    freshShow();

    const struct {
        const char* name;
        ControlTab tab;
        QString path;
        QString title;
        const char* text;
    } cases[] = {
        {"motion file in the light tab", ControlTab::Light, motion, "Light Control Import Error", "You appear to have tried to import a Motion"},
        {"light file in the motion tab", ControlTab::Motion, light, "Motion Control Import Error", "You appear to have tried to import a Light"},
        {"motion header without input line", ControlTab::Motion,
         writeFile("noinput.csv", dmxMotionHeader().join(',').toUtf8() + "\n12,1,0,0,0,1,1,1,0,0,0,1,1,1\n"), QString(),
         "Error importing motion controls, could not parse"},
        {"unreadable input line", ControlTab::Motion, writeFile("badinput.csv", "Motion Control Input, Art-Net 0\n"), QString(),
         "Error importing motion controls, could not parse"},
        {"invalid UTF-8", ControlTab::Light, writeFile("bad.csv", "12,T6 - RGB,Art-Net 3,1,Off\n\xC3\x28\n"),
         "Light Control Import Error", "Could not read"},
        {"missing file", ControlTab::Light, dir.filePath("absent.csv"), "Light Control Import Error", "Could not read"},
    };
    // All the cases share one show; this works because none may change it, and each checks that
    // the show is still empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        importControlConfiguration(c.tab, c.path, library, nullptr);
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages().front().title, c.title);
        // Only the beginning is compared. The invalid UTF-8 case has a good first row, but 0xC3
        // opens a two-byte character that 0x28 cannot continue, so the whole file counts as
        // unreadable.
        EXPECT_TRUE(prompts.messages().front().text.startsWith(c.text)) << prompts.messages().front().text.toStdString();
        EXPECT_TRUE(lightControls().empty());
        EXPECT_TRUE(motionControls(false).empty());
        EXPECT_EQ(stack.count(), 0);
    }
}

// The caller learns of a failed export twice: by the false result and by a box that names the
// file.
TEST_F(ControlCsv, FailedExportIsReportedAndWritesNothing)
{
    buildShow(true);
    // A folder in the file's place, and a file in a folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.csv"));
    for (const QString& path : {dir.filePath("taken.csv"), dir.filePath("absent/controls.csv")}) {
        SCOPED_TRACE(path.toStdString());
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        EXPECT_FALSE(exportControlConfiguration(ControlTab::Light, path, library, nullptr));
        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_TRUE(prompts.messages().front().text.contains(QFileInfo(path).fileName()));
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.csv")).isDir());
    // Neither a half-written file nor a temporary one may stay behind; "taken.csv" is a folder and
    // does not count among the files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

namespace {

// The generated full-scale show without controls, its groups emptied (so that each can
// take a control of its own) and renamed to names that need care in a CSV file.
void prepareFullShow()
{
    // With both counts at 0 the generator leaves out the controls, which addFullShowControls()
    // adds only for the show to be exported. The rest of the code relies on at least 2000 fixtures
    // and 100 groups.
    ShowObjectsTest::FullShowCounts counts;
    counts.colourControls = 0;
    counts.motionControls = 0;
    ShowObjectsTest::populateFullShow(counts);
    Archive::ChangeContext context;
    // "inf" and "12" also read as numbers, so the import has to take them for group names. This
    // works only as long as no fixture of the generated show has the number 12, otherwise the rows
    // would be refused as a clash.
    const QString names[] = {"Alpha, \"beta\"", "Größe", "Stage left", "Group 7; east", "inf", "12"};
    for (uint32_t g = 0; g < counts.groups; ++g) {
        auto group = Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, g));
        // With members left in, a group's row would be refused because earlier rows already
        // control its fixtures.
        group->fixtureIds = Pylon::bitvector();
        group->name = g < 6 ? names[g] : QString("Group %1").arg(g);
    }
    auto directory = Archive::objectCast<FixtureDirectory>(Archive::modifyObject(SINGLETON_ARRAY_ID, FixtureDirectoryId));
    // The old number is looked up in reverseMap and erased from map before reverseMap is
    // overwritten below. In the other order the old number would be lost, and map would lead to
    // fixture 1999 by two numbers.
    directory->map.erase(directory->reverseMap[1999]);
    directory->map[1234567] = 1999;
    directory->reverseMap[1999] = 1234567;  // 12.5 is fixture 11 already
    context.commit();
}

void addFullShowControls()
{
    using namespace Control::Colour;
    Archive::ChangeContext context;
    // Controls 0 to 1899 go on the fixtures of the same id, 1900 to 1999 on groups 0 to 99. For
    // example, c = 1903 gives group 3 a Pixel Map of 16 segments on Art-Net 20 at address 1 +
    // 13321 % 500 = 322.
    for (uint32_t c = 0; c < 2000; ++c) {
        const bool onGroup = c >= 1900;
        const uint8_t kinds[] = {Intensity, Rgb, Basic, PixelMap, Hybrid};
        const uint8_t kind = kinds[c % 5];
        // Groups always get a number of segments, the only form they can have in a file. Fixtures
        // alternate: even ids give the number of segments, odd ones the pixels per segment.
        const bool segmentsGiven = onGroup || c % 2 == 0;
        Archive::addObject(COLOUR_CONTROL_ARRAY_ID, c,
                           Archive::ObjectPtr(std::make_unique<ColourControl>(
                               c % 3 == 0 ? Control::sACN : Control::ArtNet, uint16_t(1 + c / 100), uint16_t(1 + (c * 7) % 500),
                               onGroup ? GROUP_ARRAY_ID : FIXTURE_ARRAY_ID, onGroup ? c - 1900 : c, kind, 0, segmentsGiven ? 1 : 0,
                               uint16_t(1 + c % 16), c % 4 == 0)));
    }
    for (uint32_t m = 0; m < 50; ++m) {
        // Addresses go 1, 7, 13 and so on up to 295, six channels apart. The protocol alternates,
        // but the snapshot does not hold it; both kinds of axis data are filled in so that the
        // comparison works for whichever input the project has.
        MotionControl motion(m % 2 ? int32_t(Control::K2) : int32_t(Control::sACN), uint16_t(1 + m * 6), FIXTURE_ARRAY_ID, 1900 + m);
        for (size_t a = 0; a < 3; ++a) {
            // The remainder keeps the axis within 0 to 5; a row with axis 6 is refused.
            motion.k2Axes[a] = {12.5f + float(m) * 0.1f - float(a), int32_t((m + a) % 6)};
            motion.dmxAxes[a] = {uint16_t(m), uint16_t(60000 + m), int16_t(-1000 - int(m)), int16_t(1000 + a)};
        }
        Archive::addObject(MOTION_CONTROL_ARRAY_ID, m, Archive::ObjectPtr(std::make_unique<MotionControl>(motion)));
    }
    auto global = Archive::objectCast<ShowObjects::GlobalControl>(Archive::modifyObject(SINGLETON_ARRAY_ID, GlobalControlId));
    global->startAddress = 5;
    context.commit();
}

}  // namespace

// The same round trip with 2000 light and 50 motion controls, imported one after the other into
// one show, so that the two undo steps are also seen to be independent.
TEST_F(ControlCsv, FullScaleRoundTrip)
{
    Archive::resetDatabasesForTest();
    createShowDatabase();
    prepareFullShow();
    addFullShowControls();
    const std::vector<ControlFields> before = lightControls();
    ASSERT_EQ(before.size(), 2000u);
    const QString path = dir.filePath("full.csv");
    ASSERT_TRUE(exportControlConfiguration(ControlTab::Light, path, library, nullptr));
    const QString motionPath = dir.filePath("full motion.csv");
    ASSERT_TRUE(exportControlConfiguration(ControlTab::Motion, motionPath, library, nullptr));
    // The project's input, not that of a single control, decides which columns the motion file
    // has, so the snapshot follows it.
    const bool k2 = Archive::getObject<ProjectProperties>(SINGLETON_ARRAY_ID, ProjectPropertiesId)->motionControl.protocol == Control::K2;
    const std::vector<MotionFields> motionBefore = motionControls(k2);
    ASSERT_EQ(motionBefore.size(), 50u);

    stack.clear();
    Archive::resetDatabasesForTest();
    createShowDatabase();
    prepareFullShow();
    // The generated show has a start address of its own, so the undo is checked against that and
    // not against 0.
    const uint16_t globalBefore = globalStart();
    KelTest::ScriptedPrompts prompts;
    importControlConfiguration(ControlTab::Light, path, library, nullptr);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(lightControls(), before);
    EXPECT_EQ(globalStart(), 5);
    ASSERT_EQ(stack.count(), 1);

    importControlConfiguration(ControlTab::Motion, motionPath, library, nullptr);
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(motionControls(k2), motionBefore);
    ASSERT_EQ(stack.count(), 2);
    // Steps come off in reverse: the first undo removes the motion controls, the second the light
    // controls and the global address.
    ArchiveCommands::undo();
    EXPECT_TRUE(motionControls(k2).empty());
    ArchiveCommands::undo();
    EXPECT_TRUE(lightControls().empty());
    EXPECT_EQ(globalStart(), globalBefore);
}

// A group whose name reads as the number of a fixture of the show: the file names both alike.
// The export is written in its usual form and names the clash; the import refuses every row
// naming the two, by line, and guesses neither. Renamed, the group round-trips.
TEST_F(ControlCsv, AGroupNamedLikeAFixtureNumberIsNamedOnExportAndRefusedOnImport)
{
    // Changes only the name of group 0. Its fixture and controls stay, so a rename cannot be the
    // reason for a different number of controls.
    const auto nameGroupA = [](const QString& name) {
        Archive::ChangeContext context;
        Archive::objectCast<Group>(Archive::modifyObject(GROUP_ARRAY_ID, 0))->name = name;
        context.commit();
    };
    const struct {
        const char* name;
        ControlTab tab;
    } tabs[] = {{"light", ControlTab::Light}, {"motion", ControlTab::Motion}};
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.name);
        stack.clear();
        Archive::resetDatabasesForTest();
        createShowDatabase();
        buildShow(true);
        {
            // Group A (fixture 4) with a motion control of its own, as the light tab has one.
            Archive::ChangeContext context;
            // Fixture 12 and Group A each need a row in both tabs for the clash to show. The
            // address 19 follows the six channels from 13 to 18 of the control before it.
            put(MOTION_CONTROL_ARRAY_ID, 2, MotionControl(Control::sACN, 19, GROUP_ARRAY_ID, 0));
            context.commit();
        }
        nameGroupA(QStringLiteral("12"));  // fixture 12 has controls of both tabs too
        const QString path = dir.filePath(QStringLiteral("clash %1.csv").arg(t.name));
        {
            // In a block of its own, so that this ScriptedPrompts is gone before the one for the
            // import is made.
            KelTest::ScriptedPrompts prompts;
            prompts.press(QMessageBox::Ok);
            // The clash brings up a box but does not stop the export: it returns true and the file
            // is written.
            ASSERT_TRUE(exportControlConfiguration(t.tab, path, library, nullptr));
            ASSERT_EQ(prompts.messages().size(), 1u);
            EXPECT_EQ(prompts.messages().front().title, "Export Control Configuration");
            EXPECT_TRUE(prompts.messages().front().text.contains("the group \"12\" is named like a fixture number"))
                << qPrintable(prompts.messages().front().text);
        }
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        int named12 = 0;
        // The comma belongs to the match: it keeps "12.5," out, which is another fixture's row.
        for (const QByteArray& line : lines)
            named12 += line.startsWith("12,") ? 1 : 0;
        EXPECT_EQ(named12, 2) << "the file's form changed";

        const int before = t.tab == ControlTab::Light ? int(lightControls().size()) : int(motionControls(false).size());
        stack.clear();
        Archive::resetDatabasesForTest();
        createShowDatabase();
        buildShow(false);
        // The receiving show needs the clashing name too; with the old one, "12" would plainly be
        // the fixture.
        nameGroupA(QStringLiteral("12"));
        KelTest::ScriptedPrompts prompts;
        prompts.press(QMessageBox::Ok);
        importControlConfiguration(t.tab, path, library, nullptr);
        ASSERT_EQ(prompts.messages().size(), 1u);
        const QStringList refused = prompts.messages().front().informativeText.split('\n');
        ASSERT_EQ(refused.size(), 2) << qPrintable(prompts.messages().front().informativeText);
        for (const QString& line : refused)
            EXPECT_TRUE(line.contains("\"12\" is both a fixture number and a group of this show")) << qPrintable(line);
        // Fixture 12's row comes first in both: after the heading and the global row, after the
        // input line and the heading.
        EXPECT_TRUE(refused.first().startsWith(QStringLiteral("Line 3 "))) << qPrintable(refused.first());
        const int imported = t.tab == ControlTab::Light ? int(lightControls().size()) : int(motionControls(false).size());
        // The light tab goes from 6 controls to 4 and the motion tab from 3 to 1. Both rows naming
        // "12" are missing, although the first of them alone would look valid.
        EXPECT_EQ(imported, before - 2) << "a row naming \"12\" was read as one of the two";

        // Renamed, the file the export writes round-trips without a word.
        stack.clear();
        Archive::resetDatabasesForTest();
        createShowDatabase();
        buildShow(true);
        nameGroupA(QStringLiteral("Group 12"));
        const QString renamed = dir.filePath(QStringLiteral("renamed %1.csv").arg(t.name));
        // No answer is queued: neither the export nor the import may open a box once the names
        // differ.
        KelTest::ScriptedPrompts none;
        ASSERT_TRUE(exportControlConfiguration(t.tab, renamed, library, nullptr));
        const auto light = lightControls();
        const auto motion = motionControls(false);
        stack.clear();
        Archive::resetDatabasesForTest();
        createShowDatabase();
        buildShow(false);
        nameGroupA(QStringLiteral("Group 12"));
        importControlConfiguration(t.tab, renamed, library, nullptr);
        EXPECT_TRUE(none.messages().empty());
        if (t.tab == ControlTab::Light)
            EXPECT_EQ(lightControls(), light);
        else
            EXPECT_EQ(motionControls(false), motion);
    }
}

// A DMX row has a target, an address, six values and six positions; a K2 row has a target, a
// construct, three axes and three offsets. No show input is passed to the reader, so K2 files are
// read although the show's input is sACN 2.
TEST_F(ControlCsv, MotionRowsFollowTheRulings)
{
    buildShow(false);
    const QByteArray dmxHead = "Motion Control Input, sACN 2\n" + dmxMotionHeader().join(',').toUtf8() + "\n";
    const QByteArray k2Head = "Motion Control Input, K2 0\n" + k2MotionHeader().join(',').toUtf8() + "\n";
    const struct {
        const char* name;
        QByteArray text;
        int rows;
        bool rowError;
    } cases[] = {
        {"DMX row", dmxHead + "12,1,0,0,0,65535,1,1,-32768,0,0,32767,1,1\n", 1, false},
        {"DMX address 507, the last whose six channels fit", dmxHead + "12,507,0,0,0,1,1,1,0,0,0,1,1,1\n", 1, false},
        {"DMX address 0", dmxHead + "12,0,0,0,0,1,1,1,0,0,0,1,1,1\n", 0, true},
        {"DMX empty address", dmxHead + "12,,0,0,0,1,1,1,0,0,0,1,1,1\n", 0, true},
        {"DMX address 508", dmxHead + "12,508,0,0,0,1,1,1,0,0,0,1,1,1\n", 0, true},
        {"DMX address 510", dmxHead + "12,510,0,0,0,1,1,1,0,0,0,1,1,1\n", 0, true},
        {"DMX address 600", dmxHead + "12,600,0,0,0,1,1,1,0,0,0,1,1,1\n", 0, true},
        {"DMX address 65535", dmxHead + "12,65535,0,0,0,1,1,1,0,0,0,1,1,1\n", 0, true},
        {"K2 construct 0", k2Head + "12,0,0,5,2,1,1,1\n", 0, true},
        {"K2 construct 600, its own range", k2Head + "12,600,0,5,2,1,1,1\n", 1, false},
        {"K2 construct 65535", k2Head + "12,65535,0,5,2,1,1,1\n", 1, false},
        {"DMX value past 16 bits", dmxHead + "12,1,0,0,0,65536,1,1,0,0,0,1,1,1\n", 0, true},
        {"DMX position past 16 bits", dmxHead + "12,1,0,0,0,1,1,1,-32769,0,0,1,1,1\n", 0, true},
        {"DMX fraction", dmxHead + "12,1,0.5,0,0,1,1,1,0,0,0,1,1,1\n", 0, true},
        {"DMX missing field", dmxHead + "12,1,0,0,0,1,1,1,0,0,0,1,1\n", 0, true},
        {"K2 row with offsets", k2Head + "12,3,0,5,2,12.5,-3,0.25\n", 1, false},
        {"K2 axis 6", k2Head + "12,3,6,5,2,12.5,-3,0.25\n", 0, true},
        {"K2 construct past 16 bits", k2Head + "12,65536,0,5,2,1,1,1\n", 0, true},
        {"unknown target between good rows", k2Head + "12,1,0,1,2,0,0,0\n99,2,0,1,2,0,0,0\n5,3,0,1,2,0,0,0\n", 2, true},
        {"second row for a target", k2Head + "12,1,0,1,2,0,0,0\n12,2,0,1,2,0,0,0\n", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MotionControlFile file = readMotionControls(c.text);
        EXPECT_FALSE(file.inputError);
        EXPECT_EQ(file.rows.size(), c.rows);
        EXPECT_EQ(file.rowError, c.rowError);
    }
    // The cases above only count rows, so one row is also checked by content. Its offset 12.5 is
    // exact in binary and can be compared with ==.
    const MotionControlFile k2 = readMotionControls(k2Head + "12,3,0,5,2,12.5,-3,0.25\n");
    ASSERT_EQ(k2.rows.size(), 1);
    // Asserted first, because the lines below reach through k2, which a DMX row would leave unset.
    ASSERT_TRUE(k2.rows.first().k2);
    EXPECT_EQ(k2.rows.first().k2->offsets[0], 12.5f);
    EXPECT_EQ(k2.rows.first().k2->axes[1], 5);
    EXPECT_EQ(k2.input, Control::Universe::k2());
}

// Given the show's motion input, rows are read only on it: a network universe must match; DMX
// and K2 carry no universe, whatever number the show keeps beside them.
TEST_F(ControlCsv, MotionRowsAreReadOnlyOnTheShowsInput)
{
    buildShow(false);
    const QByteArray dmxRows = dmxMotionHeader().join(',').toUtf8() + "\n12,1,0,0,0,65535,1,1,-32768,0,0,32767,1,1\n";
    const QByteArray k2Rows = k2MotionHeader().join(',').toUtf8() + "\n12,3,0,5,2,12.5,-3,0.25\n";
    using Control::Universe;
    const struct {
        const char* name;
        QByteArray text;
        Universe show;
        int rows;
    } cases[] = {
        {"sACN 2 on sACN 2", "Motion Control Input, sACN 2\n" + dmxRows, Universe::sacn(2), 1},
        {"sACN 2 on sACN 3", "Motion Control Input, sACN 2\n" + dmxRows, Universe::sacn(3), 0},
        {"Art-Net 2 on sACN 2", "Motion Control Input, Art-Net 2\n" + dmxRows, Universe::sacn(2), 0},
        {"DMX on DMX kept with universe 5", "Motion Control Input, DMX 0\n" + dmxRows, Universe{Control::DMX, 5}, 1},
        {"K2 on K2", "Motion Control Input, K2 0\n" + k2Rows, Universe::k2(), 1},
        {"K2 on sACN 1", "Motion Control Input, K2 0\n" + k2Rows, Universe::sacn(1), 0},
        {"DMX on K2", "Motion Control Input, DMX 0\n" + dmxRows, Universe::k2(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MotionControlFile file = readMotionControls(c.text, c.show);
        EXPECT_EQ(file.rows.size(), c.rows);
        // The only row is either read or refused with a reason, never dropped in silence.
        ASSERT_EQ(file.refusedLines.size(), c.rows ? 0 : 1);
        if (!c.rows) {
            EXPECT_EQ(file.refusedLines.first().line, 3);
            EXPECT_TRUE(file.refusedLines.first().why.contains("is not the show's motion-control input"))
                << qPrintable(file.refusedLines.first().why);
        }
    }
}

TEST_F(ControlCsv, FileDialogsProposeTheShowNameAndCancelDoesNothing)
{
    buildShow(true);
    {
        KelTest::ScriptedPrompts prompts;
        // An empty choice acts as cancelling the dialog, once for the export and once for the
        // import.
        prompts.choose(QStringList()).choose(QStringList());
        exportControlConfigurationAs(ControlTab::Motion, "/shows/Tour.v2.t6show", dir.path(), library, nullptr);
        importControlConfigurationFrom(ControlTab::Light, dir.path(), library, nullptr);
        ASSERT_EQ(prompts.files().size(), 2u);
        EXPECT_EQ(prompts.files().at(0).caption, "Export Control Configuration");
        // The show's name is cut at its first dot, so "Tour.v2.t6show" proposes "Tour" and not
        // "Tour.v2".
        EXPECT_EQ(prompts.files().at(0).directory, dir.filePath("Tour Motion Controls.csv"));
        EXPECT_EQ(prompts.files().at(0).filter, "(*.csv)");
        EXPECT_EQ(prompts.files().at(1).caption, "Import Control Configuration");
        EXPECT_EQ(prompts.files().at(1).directory, dir.path());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
        EXPECT_EQ(stack.count(), 0);
    }
    const QString path = dir.filePath("Tour Colour Controls.csv");
    const std::vector<ControlFields> before = lightControls();
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path);
    exportControlConfigurationAs(ControlTab::Light, "/shows/Tour.t6show", dir.path(), library, nullptr);
    // The snapshot and the file were taken from the full show. Only after it is replaced does the
    // import have something to restore.
    freshShow();
    prompts.choose(path);
    importControlConfigurationFrom(ControlTab::Light, dir.path(), library, nullptr);
    EXPECT_EQ(lightControls(), before);
}

// Blank lines are skipped as they are read: 10 MB of them, where a spreadsheet padded the
// file, import the rows around them without a word and without holding a record per line.
TEST_F(ControlCsv, BlankLinesAreSkippedWithinAMemoryBound)
{
    buildShow(false);
    QByteArray blanks;
    // Each round adds six bytes with three blank lines: a bare LF, a CRLF and one of a space and a
    // tab. 10 MiB come to more than five million lines.
    while (blanks.size() < 10 * 1024 * 1024)
        blanks += "\n\r\n \t\n";
    const struct {
        const char* name;
        ControlTab tab;
        QByteArray text;
    } cases[] = {
        {"light", ControlTab::Light,
         "Name,Mode,Universe,Address,Pixel Flip\n" + blanks + "12,T6 - RGB,Art-Net 3,1,Off\n\n"},
        {"motion", ControlTab::Motion,
         "Motion Control Input, sACN 2\n\n" + dmxMotionHeader().join(',').toUtf8() + "\n" + blanks +
             "12,1,0,0,0,65535,1,1,-32768,0,0,32767,1,1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QString::fromLatin1(c.name) + ".csv", c.text);
        // Building and writing the text has already raised the peak. The mark is reset first, so
        // that VmHWM shows only what the import needs.
        if (!resetPeakResident())
            GTEST_SKIP() << "/proc/self/clear_refs cannot reset the peak resident size";
        const long before = statusKiB("VmRSS");
        // Catches both -1 for an unreadable status file and 0 for a value that is no number;
        // either would make the growth below meaningless.
        ASSERT_GT(before, 0);
        KelTest::ScriptedPrompts prompts;  // no box is expected: any would fail the test
        importControlConfiguration(c.tab, path, library, nullptr);
        const long growth = statusKiB("VmHWM") - before;
        // The file's bytes and their text (30 MB) with room to spare; a record per blank line
        // took hundreds of megabytes.
        EXPECT_LT(growth, 80 * 1024) << "peak growth in KiB";
        EXPECT_TRUE(prompts.messages().empty());
    }
    // The show is not renewed between the two cases, so the end state holds one control and one
    // undo step from each import.
    EXPECT_EQ(lightControls().size(), 1u);
    EXPECT_EQ(motionControls(false).size(), 1u);
    EXPECT_EQ(stack.count(), 2);
}

// More rows than a show can hold controls for are refused, not read.
TEST_F(ControlCsv, AFileOfMoreRowsThanAShowHoldsIsRefused)
{
    buildShow(false);
    QByteArray rows = "Name,Mode,Universe,Address,Pixel Flip\n";
    // The data rows alone number kMaxRecords, and the heading makes one more. The limit is
    // therefore crossed by a single record, the smallest file that has to be refused.
    for (int i = 0; i < CsvText::kMaxRecords; ++i)
        rows += "x,\n";
    const LightControlFile file = readLightControls(rows, library);
    EXPECT_EQ(file.refusal, "The file has more than 4096 rows.");
    // The refusal covers the whole file: the rows within the limit are not handed on either.
    EXPECT_TRUE(file.rows.isEmpty());
}
