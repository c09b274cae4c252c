// Runs the built show tool on shows this component writes: a real show, with every
// kind of show object, must open in it in each form and convert between forms.

#include "show_objects/objects/catalogue/show_types.h"
#include "show_objects/objects/colour/colour_targets.h"
#include "show_objects/objects/project/project_properties.h"

#include "show_support/full_show.h"
#include "show_support/hostile_numbers.h"
#include "show_support/show_database.h"
#include "show_support/show_number_fields.h"

#include "pylon_core/archive/archive.h"
#include "pylon_core/archive/archive_array.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace ShowObjects;
using namespace ShowObjectsTest;

#ifdef SHOW_TOOL_PATH

namespace {

struct ShowToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ShowToolRun runShowTool(const QStringList& arguments, const QString& workingFolder = QString())
{
    QProcess tool;
    tool.setWorkingDirectory(workingFolder);
    tool.start(QStringLiteral(SHOW_TOOL_PATH), arguments);
    ShowToolRun run;
    if (!tool.waitForFinished(120000))
        return run;
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

// Slot lines read "  <slot>: <type name> (<code>), SequenceNum ...".
int slotsOfType(const QString& printed, const char* name, int32_t code)
{
    return printed.count(QStringLiteral(": %1 (%2), SequenceNum").arg(QLatin1String(name)).arg(code));
}

const uint32_t kToolStoredArrays[] = {SINGLETON_ARRAY_ID,      FIXTURE_ARRAY_ID,        GROUP_ARRAY_ID, GAMMA_ARRAY_ID,
                                  CAPTURE_PRESET_ARRAY_ID, COLOUR_CONTROL_ARRAY_ID, MOTION_CONTROL_ARRAY_ID};

}  // namespace

TEST_F(ShowDatabaseTest, ShowToolPrintsEveryObjectOfAFullShowInEachFormAndConvertsTextToBinary)
{
    populateFullShow();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Form {
        const char* name;
        int format;
        int layout;
        const char* fileName;
        const char* printedForm;
    };
    const Form forms[] = {{"binary", 1, 1, "show.t6show", "form: single file, binary"},
                          {"text", 2, 1, "show.ket", "form: single file, text"},
                          {"folder", 1, 2, "show_folder", "form: folder, binary"}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const QString path = dir.filePath(QString::fromLatin1(form.fileName));
        Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, form.format, form.layout, false);
        const ShowToolRun run = runShowTool({path});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        const QString& printed = run.out;
        EXPECT_TRUE(printed.contains(QLatin1String(form.printedForm)));
        EXPECT_EQ(slotsOfType(printed, "Fixture", FixtureType), 2000);
        EXPECT_EQ(slotsOfType(printed, "Group", GroupType), 100);
        EXPECT_EQ(slotsOfType(printed, "CapturePreset", CapturePresetType), 51);
        EXPECT_EQ(slotsOfType(printed, "ColourControl", ColourControlType), 2000);
        EXPECT_EQ(slotsOfType(printed, "MotionControl", MotionControlType), 50);
        EXPECT_EQ(slotsOfType(printed, "GammaSetting", GammaSettingType), 8);
        for (const auto& single : {std::pair<const char*, int32_t>{"GlobalControl", GlobalControlType},
                                   {"ProjectProperties", ProjectPropertiesType},
                                   {"UserThermalSettings", UserThermalSettingsType},
                                   {"MvrPreferences", MvrPreferencesType},
                                   {"GroupList", GroupListType},
                                   {"ColourStatus", ColourStatusType}})
            EXPECT_EQ(slotsOfType(printed, single.first, single.second), 1) << single.first;
        // Run-time arrays are not saved, so nothing of them is printed.
        EXPECT_EQ(slotsOfType(printed, "Node", NodeType), 0);
        // The objects' own fields, as the generated show set them.
        for (const char* value : {"Group 100", "Preset 50", "Gamma Curve 7", "stage.png", "Host (Source 1)"})
            EXPECT_TRUE(printed.contains(QLatin1String(value))) << value;
        EXPECT_TRUE(printed.contains(QStringLiteral("501"))) << "GlobalControl start address";
        // Passcodes appear only in their stored, hashed form.
        EXPECT_TRUE(printed.contains(QStringLiteral("$argon2id$")));
        EXPECT_FALSE(printed.contains(QStringLiteral("\"1234\"")));
    }

    // Text to binary through the tool, then opened here and compared object by object.
    const QString converted = dir.filePath(QStringLiteral("converted.t6show"));
    const ShowToolRun conversion = runShowTool({dir.filePath(QStringLiteral("show.ket")), QStringLiteral("--summary"),
                                            QStringLiteral("--convert"), converted});
    ASSERT_EQ(conversion.exitCode, 0) << conversion.err.toStdString();
    const uint32_t copyId = createShowDatabase();
    Archive::OpenRequest request;
    request.path = converted;
    request.version = CURRENT_SHOW_VERSION;
    ASSERT_NO_THROW(Archive::getDatabase(copyId).open(request));
    EXPECT_TRUE(Archive::getDatabase(copyId).isBinary());
    for (uint32_t arrayId : kToolStoredArrays) {
        uint32_t compared = 0;
        for (uint32_t id = 0; id < Archive::arrayCapacity(arrayId); ++id) {
            const Archive::ObjectPtr original = Archive::getObject(arrayId, id);
            const Archive::ObjectPtr reopened = Archive::getObject(arrayId, id, copyId);
            ASSERT_EQ(bool(original), bool(reopened)) << "array " << arrayId << " object " << id;
            if (!original)
                continue;
            EXPECT_TRUE(sameShowObject(*original, *reopened)) << "array " << arrayId << " object " << id;
            ++compared;
        }
        EXPECT_EQ(compared, Archive::objectCount(arrayId)) << "array " << arrayId;
    }
}

TEST_F(ShowDatabaseTest, ColourTargetKeysKeepTheirLayerInSavedShowsAndOlderFilesReadLayerZero)
{
    populateFullShow({40, 2, 11, 40, 6, 2});
    QTemporaryDir dir;
    struct Case {
        uint16_t version;
        int format;
        std::set<ColourTargetKey> targets;
        QList<std::set<ColourTargetKey>> links;
    };
    const Case cases[] = {
        {CURRENT_SHOW_VERSION, 1, {{42, 0}, {42, 1}}, {{{42, 0}, {43, 0}}, {{42, 1}, {43, 1}}}},
        {CURRENT_SHOW_VERSION, 2, {{42, 0}, {42, 1}}, {{{42, 0}, {43, 0}}, {{42, 1}, {43, 1}}}},
        // A file of the earlier version names no layer: both targets fall on layer 0.
        {280, 1, {{42, 0}}, {{{42, 0}, {43, 0}}, {{42, 0}, {43, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version * 10 + c.format);
        const QString path = dir.filePath(QStringLiteral("show%1_%2.%3")
                                              .arg(c.version)
                                              .arg(c.format)
                                              .arg(c.format == 1 ? QStringLiteral("t6show") : QStringLiteral("ket")));
        Archive::saveDatabaseCopy(path, c.version, c.format, 1, false);
        const ShowToolRun run = runShowTool({path});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(slotsOfType(run.out, "ColourTargetLookup", ColourTargetLookupType), 1);
        const uint32_t copyId = createShowDatabase();
        Archive::OpenRequest request;
        request.path = path;
        request.version = CURRENT_SHOW_VERSION;
        ASSERT_NO_THROW(Archive::getDatabase(copyId).open(request));
        const auto lookup = Archive::objectCast<ColourTargetLookup>(
            Archive::getObject(SINGLETON_ARRAY_ID, ColourTargetLookupId, copyId));
        ASSERT_TRUE(lookup);
        std::set<ColourTargetKey> keys;
        for (const auto& entry : lookup->targets)
            keys.insert(entry.first);
        EXPECT_EQ(keys, c.targets);
        const auto status =
            Archive::objectCast<ColourStatus>(Archive::getObject(SINGLETON_ARRAY_ID, ColourStatusId, copyId));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->linkedKeys, c.links);
    }
}

// Run from the show's own folder with relative names, as one does by hand: the folder is
// written whole where it was named, and opens both by that name and by its absolute path.
TEST_F(ShowDatabaseTest, ShowToolConvertsToAFolderNamedRelativeToItsWorkingFolder)
{
    populateFullShow({40, 2, 11, 40, 6, 2});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Archive::saveDatabaseCopy(dir.filePath(QStringLiteral("wall.t6show")), CURRENT_SHOW_VERSION, 1, 1, false);
    for (const QString& target : {QStringLiteral("rel_folder"), QStringLiteral("sub/rel_folder")}) {
        SCOPED_TRACE(target.toStdString());
        const ShowToolRun run = runShowTool({QStringLiteral("wall.t6show"), QStringLiteral("--summary"),
                                             QStringLiteral("--convert"), target},
                                            dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        const QString folder = dir.filePath(target);
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/rel_folder"))) << "no stray copy inside";
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".tessella-sav*")}, QDir::AllEntries | QDir::Hidden).isEmpty());

        const ShowToolRun relative = runShowTool({target, QStringLiteral("--summary")}, dir.path());
        ASSERT_EQ(relative.exitCode, 0) << relative.err.toStdString();
        EXPECT_TRUE(relative.out.contains(QLatin1String("form: folder, binary"))) << relative.out.toStdString();

        const uint32_t copyId = createShowDatabase();
        Archive::OpenRequest request;
        request.path = folder;
        request.version = CURRENT_SHOW_VERSION;
        ASSERT_NO_THROW(Archive::getDatabase(copyId).open(request));
        for (uint32_t arrayId : kToolStoredArrays)
            EXPECT_EQ(Archive::getDatabase(copyId).array(arrayId).objectCount(), Archive::objectCount(arrayId))
                << "array " << arrayId;
    }
}

// A show the tool cannot read, or one whose copy would not hold what the file holds (a fixture
// directory number that is none, which a copy drops and which then opens without a word): the
// tool says why, writes nothing and fails.
namespace {

// A text show with `edit` applied to its text; false when the edit found nothing to change.
bool editText(const QString& path, const std::function<bool(QString&)>& edit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    return edit(text) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0;
}

// The first element `open` of the text form takes the text `value`.
std::function<bool(const QString&)> firstElement(const QString& open, const QString& close, const QString& value)
{
    return [open, close, value](const QString& path) {
        return editText(path, [&](QString& text) {
            const int at = text.indexOf(open);
            const int end = text.indexOf(close, at);
            if (at < 0 || end < 0)
                return false;
            text.replace(at + open.size(), end - at - open.size(), value);
            return true;
        });
    };
}

// The fixture directory's second key made the same as its first.
bool repeatedDirectoryKey(const QString& path)
{
    return editText(path, [](QString& text) {
        const QString open = QStringLiteral("<double name=\"key\">");
        const QString close = QStringLiteral("</double>");
        const int first = text.indexOf(open);
        const int firstEnd = text.indexOf(close, first);
        const int second = text.indexOf(open, firstEnd);
        const int secondEnd = text.indexOf(close, second);
        if (first < 0 || firstEnd < 0 || second < 0 || secondEnd < 0)
            return false;
        const QString key = text.mid(first + open.size(), firstEnd - first - open.size());
        text.replace(second + open.size(), secondEnd - second - open.size(), key);
        return true;
    });
}

// The first number `field` of the text form (named, or known by its record and place) takes
// the text `value`.
std::function<bool(const QString&)> numbered(const ShowNumberField& field, const QString& value)
{
    return [field, value](const QString& path) {
        return editText(path, [&](QString& text) {
            const auto first = firstShowNumbers(text);
            const auto place = first.find(field);
            if (place == first.end())
                return false;
            text = withShowNumber(text, field, place->second, value);
            return true;
        });
    };
}

// The first yes/no field `name` of the text form takes the text `value`.
std::function<bool(const QString&)> flagged(const QString& name, const QString& value)
{
    return [name, value](const QString& path) {
        return editText(path, [&](QString& text) {
            const ShowNumberField field{QStringLiteral("bool"), name};
            const auto flags = firstShowFlags(text);
            const auto place = flags.find(field);
            if (place == flags.end())
                return false;
            text = withShowNumber(text, field, place->second, value);
            return true;
        });
    };
}

// A FIFO where the show was: nothing may wait on it.
bool fifoInPlace(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return QFile::remove(path) && ::mkfifo(native.constData(), 0666) == 0;
}

// The fixture directory is the show's first object; its first number is a fixture's.
std::function<bool(const QString&)> directoryNumber(const QString& number)
{
    return [number](const QString& path) {
        return editText(path, [&](QString& text) {
            const QString open = QStringLiteral("<double name=\"value\">");
            const int at = text.indexOf(open);
            const int end = text.indexOf(QStringLiteral("</double>"), at);
            if (at < 0 || end < 0)
                return false;
            text.replace(at + open.size(), end - at - open.size(), number);
            return true;
        });
    };
}

}  // namespace

TEST_F(ShowDatabaseTest, ShowToolRefusesADamagedShowWithAnErrorAndNoOutputFile)
{
    populateFullShow({40, 2, 11, 40, 6, 2});
    QTemporaryDir dir;
    const QString numberSaid =
        QStringLiteral("show_tool: The showfile is damaged: the fixture directory (array 0, object 0) gives object ");
    const struct {
        const char* what;
        const char* fileName;
        std::function<bool(const QString& path)> damage;
        QString said;
    } cases[] = {
        {"cut in half", "cut.t6show",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::ReadWrite) && file.resize(file.size() / 2);
         },
         QStringLiteral("show_tool: ")},
        {"a directory number that is no number", "nan.ket", directoryNumber(QStringLiteral("nan")), numberSaid},
        {"a directory number below the first", "zero.ket", directoryNumber(QStringLiteral("0")), numberSaid},
        {"a negative directory number", "negative.ket", directoryNumber(QStringLiteral("-1")), numberSaid},
        {"a directory number past the last", "huge.ket", directoryNumber(QStringLiteral("1e300")), numberSaid},
        // The colour status's place holding the group list.
        {"a fixed place holding another class's object", "misplaced.ket",
         [](const QString& path) {
             return editText(path, [](QString& text) {
                 const int list = text.indexOf(QStringLiteral("<GroupList>"));
                 const int listEnd = text.indexOf(QStringLiteral("</GroupList>"), list);
                 const int status = text.indexOf(QStringLiteral("<ColourStatus>"));
                 const QString close = QStringLiteral("</ColourStatus>");
                 const int statusEnd = text.indexOf(close, status);
                 if (list < 0 || listEnd < 0 || status < list || statusEnd < 0)
                     return false;
                 const QString groupList = text.mid(list, listEnd + int(qstrlen("</GroupList>")) - list);
                 text.replace(status, statusEnd + close.size() - status, groupList);
                 return true;
             });
         },
         QStringLiteral("show_tool: The showfile is damaged: the colour status (array 0, object 7) holds a "
                        "GroupList object.")},
        // A copy would hold one entry less, and open without a word.
        {"a directory key given twice", "repeated.ket", repeatedDirectoryKey,
         QStringLiteral("show_tool: The showfile is damaged: the fixture directory (array 0, object 0) holds the key ")},
        {"an array numbered 65536", "array.ket",
         firstElement(QStringLiteral("<uint32 name=\"arrayId\">"), QStringLiteral("</uint32>"), QStringLiteral("65536")),
         QStringLiteral("show_tool: The showfile is damaged: it holds an array numbered 65536, which no show has.")},
        {"an object numbered 65536", "object.ket",
         firstElement(QStringLiteral("<uint32 name=\"Id\">"), QStringLiteral("</uint32>"), QStringLiteral("65536")),
         QStringLiteral("show_tool: The showfile is damaged: array 0 holds an object numbered 65536, past its last "
                        "slot ")},
        // Once read as "no" and converted so, without a word.
        {"a yes/no field holding 2", "flag2.ket", flagged(QStringLiteral("enableRemoteControl"), QStringLiteral("2")),
         QStringLiteral("show_tool: The field \"enableRemoteControl\" holds 2, which is not 0 or 1.")},
        {"a yes/no field holding 65536", "flag65536.ket", flagged(QStringLiteral("locked"), QStringLiteral("65536")),
         QStringLiteral("show_tool: The field \"locked\" holds 65536, which is not 0 or 1.")},
        {"a FIFO in its place", "fifo.t6show", fifoInPlace, QStringLiteral("show_tool: \"%1\" cannot be opened: It is a FIFO, not a file.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QString::fromLatin1(c.fileName));
        const bool text = path.endsWith(QStringLiteral(".ket"));
        Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, text ? 2 : 1, 1, false);
        ASSERT_TRUE(c.damage(path));
        for (const char* target : {"converted.ket", "converted.t6show", "converted folder"}) {
            const QString converted = dir.filePath(QString::fromLatin1(target));
            const ShowToolRun run = runShowTool({path, QStringLiteral("--summary"), QStringLiteral("--convert"), converted});
            EXPECT_EQ(run.exitCode, 1) << target;
            const QString said = c.said.contains(QLatin1String("%1")) ? c.said.arg(path) : c.said;
            EXPECT_TRUE(run.err.startsWith(said)) << run.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(converted)) << target;
        }
    }
}

namespace {

// A show the program refuses, converted: the tool writes it as it is (its text is how such a show
// is mended), says why the program will not open it and fails; the copy, never silently
// repaired, is refused again for the same reason.
void expectConvertedAsItIs(const QString& show, const QString& converted, const QString& reason)
{
    const ShowToolRun run = runShowTool({show, QStringLiteral("--summary"), QStringLiteral("--convert"), converted});
    EXPECT_NE(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("show_tool: The showfile"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(reason)) << run.err.toStdString();
    ASSERT_TRUE(QFile::exists(converted));
    EXPECT_TRUE(run.err.contains(QStringLiteral(" was written as the show is: "))) << run.err.toStdString();
    // Printed without a conversion, it is still refused.
    const ShowToolRun printed = runShowTool({show, QStringLiteral("--summary")});
    EXPECT_EQ(printed.exitCode, 1) << printed.err.toStdString();
    EXPECT_TRUE(printed.out.contains(QStringLiteral("file version: "))) << "the show was not printed";
    const ShowToolRun again = runShowTool({converted, QStringLiteral("--summary")});
    EXPECT_EQ(again.exitCode, 1) << again.err.toStdString();
    const QString said = run.err.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(again.err.startsWith(said)) << "the copy says " << again.err.toStdString() << "\nthe show said "
                                            << said.toStdString();
}

}  // namespace

// A show whose pitch the program refuses: the tool still prints and converts it as it is (it
// is how such a show is looked into), says why the program will not open it, and refuses the
// MVR export, which computes with the pitch.
TEST_F(ShowDatabaseTest, ShowToolSaysWhyAShowsPitchCannotBeUsedAndRefusesToExportIt)
{
    populateFullShow({40, 2, 11, 40, 6, 2});
    QTemporaryDir dir;
    const struct {
        const char* why;
        double pitch;
        const char* shown;
    } cases[] = {
        {"zero", 0.0, "(0 mm)"},
        {"subnormal", 5e-324, "(4.94066e-324 mm)"},
        {"not a number", std::nan(""), "(nan mm)"},
        {"negative", -5.21, "(-5.21 mm)"},
        {"huge", 1e300, "(1e+300 mm)"},
        {"infinite", std::numeric_limits<double>::infinity(), "(inf mm)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        {
            Archive::ChangeContext context;
            auto project = Archive::objectCast<ProjectProperties>(
                Archive::modifyObject(SINGLETON_ARRAY_ID, ProjectPropertiesId));
            ASSERT_TRUE(project);
            project->dotPitch = c.pitch;
            context.commit();
        }
        const QString path = dir.filePath(QStringLiteral("%1.t6show").arg(QLatin1String(c.why)));
        Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 1, 1, false);
        const QString reason = QStringLiteral("show_tool: The showfile's pixel pitch %1 cannot be used")
                                   .arg(QLatin1String(c.shown));

        const QString converted = dir.filePath(QStringLiteral("%1.ket").arg(QLatin1String(c.why)));
        expectConvertedAsItIs(path, converted, reason);

        const QString mvr = dir.filePath(QStringLiteral("%1.mvr").arg(QLatin1String(c.why)));
        const ShowToolRun exported = runShowTool({path, QStringLiteral("--export-mvr"), mvr});
        EXPECT_EQ(exported.exitCode, 1);
        EXPECT_TRUE(exported.err.startsWith(reason)) << exported.err.toStdString();
        EXPECT_FALSE(QFile::exists(mvr));
    }
}

// Every other number of a show that the plans divide by, size with or convert to an integer
// is checked as the pitch is: printed and converted as it is, with the reason; no MVR export.
TEST_F(ShowDatabaseTest, ShowToolSaysWhyAShowsNumbersCannotBeUsedAndRefusesToExportIt)
{
    QTemporaryDir dir;
    int n = 0;
    for (const HostileNumber& hostile : hostileShowNumbers()) {
        SCOPED_TRACE(hostile.why);
        TearDown();
        SetUp();
        populateFullShow({40, 2, 11, 40, 6, 2});
        ASSERT_TRUE(hostile.apply());
        const QString path = dir.filePath(QStringLiteral("hostile%1.t6show").arg(++n));
        Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 1, 1, false);

        const QString converted = dir.filePath(QStringLiteral("hostile%1.ket").arg(n));
        expectConvertedAsItIs(path, converted, hostile.reason);

        const QString mvr = dir.filePath(QStringLiteral("hostile%1.mvr").arg(n));
        const ShowToolRun exported = runShowTool({path, QStringLiteral("--export-mvr"), mvr});
        EXPECT_EQ(exported.exitCode, 1);
        EXPECT_TRUE(exported.err.contains(hostile.reason)) << exported.err.toStdString();
        EXPECT_FALSE(QFile::exists(mvr));
    }
}

// A number stored wider than the program keeps it (a mode in a 32-bit field, kept in a byte) and
// holding more than that byte: the show is refused naming the number it holds, and a conversion's
// copy in either form holds that number (once, it held the low byte and opened clean, or was
// refused saying it held 3). A capture area whose arithmetic does not fit an int is refused, and
// its copy too.
TEST_F(ShowDatabaseTest, ShowToolConvertsNumbersAtTheWidthTheShowHoldsThem)
{
    populateFullShow({40, 2, 11, 40, 6, 2});
    QTemporaryDir dir;
    const QString area = QStringLiteral("-2109483125,1158207746</QPoint><QSize name=\"size\">-1213076619,-1158206978");
    const struct {
        const char* what;
        std::function<bool(const QString&)> edit;
        const char* reason;
    } cases[] = {
        {"interpolationMode 65536", numbered({QStringLiteral("uint32"), QStringLiteral("interpolationMode")}, QStringLiteral("65536")),
         "\"interpolationMode\" holds 65536"},
        {"interpolationMode 65539", numbered({QStringLiteral("uint32"), QStringLiteral("interpolationMode")}, QStringLiteral("65539")),
         "\"interpolationMode\" holds 65539"},
        {"modeKind 65536", numbered({QStringLiteral("int32"), QStringLiteral("ColourControl#6")}, QStringLiteral("65536")),
         "\"modeKind\" holds 65536"},
        {"a capture area far out of range",
         firstElement(QStringLiteral("<QPoint name=\"pos\">"), QStringLiteral("</QSize>"), area), "size"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("wide%1.ket").arg(++n));
        Archive::saveDatabaseCopy(path, CURRENT_SHOW_VERSION, 2, 1, false);
        ASSERT_TRUE(c.edit(path));
        const ShowToolRun printed = runShowTool({path, QStringLiteral("--summary")});
        EXPECT_EQ(printed.exitCode, 1);
        EXPECT_TRUE(printed.err.contains(QLatin1String(c.reason))) << printed.err.toStdString();
        if (QByteArray(c.reason) == "size")
            continue; // the reader refuses it: there is nothing to convert
        for (const char* form : {"t6show", "ket"})
            expectConvertedAsItIs(path, dir.filePath(QStringLiteral("wide%1-copy.%2").arg(n).arg(QLatin1String(form))),
                                  QString::fromLatin1(c.reason));
    }
}

// A single file's name tells its form when it is read back: a conversion asking for the other
// form under that name is refused, saying why, and writes nothing.
TEST_F(ShowDatabaseTest, ShowToolRefusesASingleFileNamedForTheOtherForm)
{
    populateFullShow({40, 2, 11, 40, 6, 2});
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("show.t6show"));
    Archive::saveDatabaseCopy(show, CURRENT_SHOW_VERSION, 1, 1, false);
    const struct {
        const char* target;
        QStringList options;
        const char* said;  // empty: written
    } cases[] = {
        {"text.t6show", {QStringLiteral("--format"), QStringLiteral("text")},
         "show_tool: a text show file's name ends in \".ket\": nothing was written to "},
        {"binary.ket", {QStringLiteral("--format"), QStringLiteral("binary")},
         "show_tool: a binary show file's name ends in \".t6show\": nothing was written to "},
        {"plain", {QStringLiteral("--layout"), QStringLiteral("file")},
         "show_tool: a binary show file's name ends in \".t6show\": nothing was written to "},
        {"other.t6show", {QStringLiteral("--format"), QStringLiteral("texts")},
         "show_tool: the format is \"binary\" or \"text\", not \"texts\": nothing was written"},
        {"text.ket", {QStringLiteral("--format"), QStringLiteral("text")}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const QString target = dir.filePath(QString::fromLatin1(c.target));
        const ShowToolRun run =
            runShowTool(QStringList{show, QStringLiteral("--summary"), QStringLiteral("--convert"), target} + c.options);
        if (*c.said) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.err.startsWith(QLatin1String(c.said))) << run.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(target));
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(runShowTool({target, QStringLiteral("--summary")}).exitCode, 0);
        }
    }
}

// A conversion onto a FIFO or a device node, or onto a link to one, is refused as the program's
// save dialogs refuse it, naming what stands there: once, the FIFO (or, as root, the device) was
// replaced by the show and the tool said it was written.
TEST_F(ShowDatabaseTest, ShowToolRefusesToConvertOntoAFifoADeviceOrALinkToOne)
{
    populateFullShow({40, 2, 11, 40, 6, 2});
    QTemporaryDir dir;
    const QString show = dir.filePath(QStringLiteral("show.t6show"));
    Archive::saveDatabaseCopy(show, CURRENT_SHOW_VERSION, 1, 1, false);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString device = dir.filePath(QStringLiteral("device"));
    // A device node of the null device's numbers, made only where the test may (as root).
    const bool haveDevice = ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    const struct {
        const char* target;
        const char* linkTo;  // empty: a FIFO itself
        QStringList options;
        const char* kind;
    } cases[] = {
        {"fifo.t6show", "", {}, "a FIFO"},
        {"link.t6show", "fifo", {}, "a FIFO"},
        {"link.ket", "fifo", {}, "a FIFO"},
        {"link folder", "fifo", {QStringLiteral("--layout"), QStringLiteral("folder")}, "a FIFO"},
        {"device.t6show", "device", {}, "a device or other special file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const QString target = dir.filePath(QString::fromLatin1(c.target));
        const QString pointed = *c.linkTo ? dir.filePath(QString::fromLatin1(c.linkTo)) : target;
        if (pointed == device && !haveDevice)
            continue;
        if (*c.linkTo)
            ASSERT_TRUE(QFile::link(pointed, target));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0666), 0);
        const ShowToolRun run =
            runShowTool(QStringList{show, QStringLiteral("--summary"), QStringLiteral("--convert"), target} + c.options);
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("show_tool: \"%1\" cannot be written: It is %2, not a file. "
                                                      "Nothing was written.")
                                           .arg(target, QLatin1String(c.kind))))
            << run.err.toStdString();
        // What stood there stands there still.
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_EQ(S_ISLNK(after.st_mode), *c.linkTo != 0);
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_TRUE(S_ISFIFO(after.st_mode) || S_ISCHR(after.st_mode));
    }
}

#else

TEST(ShowTool, NotBuilt)
{
    GTEST_SKIP() << "show_tool is not part of this build";
}

#endif
