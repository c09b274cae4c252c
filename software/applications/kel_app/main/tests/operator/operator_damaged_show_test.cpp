// Shows whose fixed places hold objects of another class, as a damaged file may: each is
// refused as damaged when the operator opens it (Showfiles, Open), naming the place, before any
// page sees it. The show open before stays open and goes on working, and nothing is written
// over the damaged file. Once, the group list so replaced ended the program at Ctrl+G, and a
// replaced capture preset 0 drew the wall at the origin and was autosaved over the file.

#include "composed_program.h"
#include "operator_helpers.h"
#include "operator_window_parts.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"

#include "pylon_core/archive/archive.h"
#include "show_objects/objects/catalogue/archive_directory.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"
#include "support/show_value_edit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>

namespace Operator {
namespace {

using OperatorDamagedShowTest = OperatorTest;
using namespace ShowObjects;

TEST_F(OperatorDamagedShowTest, AFixedPlaceHoldingAnotherClassIsRefusedNamingThePlace)
{
    // The open show, saved whole: every fixed place filled with its own class.
    ASSERT_TRUE(program().application()->saveShow());
    const QString whole = program().application()->showPath();
    VersionedSettings *settings = program().application()->settings();
    const struct {
        const char *place;
        uint32_t array;
        uint32_t object;
        const char *shown;
    } cases[] = {
        {"fixture directory", SINGLETON_ARRAY_ID, FixtureDirectoryId, "the fixture directory (array 0, object 0)"},
        {"project properties", SINGLETON_ARRAY_ID, ProjectPropertiesId, "the project properties (array 0, object 3)"},
        {"group list", SINGLETON_ARRAY_ID, GroupListId, "the group list (array 0, object 4)"},
        {"fixture type cache", SINGLETON_ARRAY_ID, FixtureTemplateCacheId, "the fixture type cache (array 0, object 5)"},
        {"colour targets", SINGLETON_ARRAY_ID, ColourTargetLookupId, "the colour targets (array 0, object 6)"},
        {"colour status", SINGLETON_ARRAY_ID, ColourStatusId, "the colour status (array 0, object 7)"},
        {"active presets", SINGLETON_ARRAY_ID, ActivePresetInfoId, "the active presets (array 0, object 8)"},
        {"custom sizes", SINGLETON_ARRAY_ID, CustomSizeTemplatesId, "the custom sizes (array 0, object 9)"},
        {"thermal settings", SINGLETON_ARRAY_ID, UserThermalSettingsId, "the thermal settings (array 0, object 10)"},
        {"global control", SINGLETON_ARRAY_ID, GlobalControlId, "the global control (array 0, object 11)"},
        {"MVR preferences", SINGLETON_ARRAY_ID, MvrPreferencesId, "the MVR preferences (array 0, object 12)"},
        {"default gamma setting", GAMMA_ARRAY_ID, 0, "the default gamma setting (array 4, object 0)"},
        {"capture preset 0", CAPTURE_PRESET_ARRAY_ID, 0, "capture preset 0 (array 5, object 0)"},
        {"capture preset 50", CAPTURE_PRESET_ARRAY_ID, 50, "capture preset 50 (array 5, object 50)"},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.place);
        // The MVR preferences record goes where it does not belong; its own place takes the
        // global control.
        const bool ownPlace = c.array == SINGLETON_ARRAY_ID && c.object == uint32_t(MvrPreferencesId);
        const uint32_t donor = ownPlace ? uint32_t(GlobalControlId) : uint32_t(MvrPreferencesId);
        // In the text form: show_tool converts no damaged show to the binary one.
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("damaged%1.ket").arg(++number));
        QString error;
        ASSERT_TRUE(KelTest::writeShowWithObjectCopied(QStringLiteral(KEL_SHOW_TOOL), whole, SINGLETON_ARRAY_ID, donor,
                                                       c.array, c.object, path, &error))
            << qPrintable(error);
        const QByteArray written = contentsOf(path);

        const QString open = program().application()->showPath();
        KelTest::ScriptedPrompts prompts;
        prompts.choose(path);
        prompts.press(QMessageBox::Ok);
        ASSERT_TRUE(openThroughShowfiles(window()));
        settle(200);

        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString text = prompts.messages()[0].text;
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("The showfile is damaged: %1 holds a %2 object.")
                                      .arg(QString::fromLatin1(c.shown),
                                           ownPlace ? QStringLiteral("GlobalControl") : QStringLiteral("MvrPreferences"))))
            << qPrintable(text);
        expectShowKept(open);
        EXPECT_FALSE(FileOperationsDialog::recentShows(settings).contains(path));
        EXPECT_EQ(contentsOf(path), written) << "nothing is written over the damaged file";
    }

    // The show open before goes on: Ctrl+A, Ctrl+G groups its wall.
    const uint32_t groups = Archive::objectCount(GROUP_ARRAY_ID);
    window()->setView(MainWindow::Setup);
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_A));
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_G));
    EXPECT_TRUE(waitFor([groups] { return Archive::objectCount(GROUP_ARRAY_ID) == groups + 1; }));
}

// Replaces the text of the n-th match (from 0) of `element`'s value: `<... name="...">value</`.
std::function<bool(QString &)> replaceValue(const QString &element, int n, const QString &value)
{
    return [element, n, value](QString &body) {
        const QRegularExpression pattern(element + QStringLiteral(">([^<]*)</"));
        auto matches = pattern.globalMatch(body);
        for (int i = 0; matches.hasNext(); ++i) {
            const QRegularExpressionMatch match = matches.next();
            if (i == n) {
                body.replace(match.capturedStart(1), match.capturedLength(1), value);
                return true;
            }
        }
        return false;
    };
}

// The value of the n-th match of `element`, for edits that copy one entry's fixture onto another.
QString valueOf(const QString &body, const QString &element, int n)
{
    auto matches = QRegularExpression(element + QStringLiteral(">([^<]*)</")).globalMatch(body);
    for (int i = 0; matches.hasNext(); ++i) {
        const QRegularExpressionMatch match = matches.next();
        if (i == n)
            return match.captured(1);
    }
    return QString();
}

const QString kNumberKey = QStringLiteral("<double name=\"key\"");
const QString kFixtureOfNumber = QStringLiteral("<uint32 name=\"value\"");
const QString kNumberOfFixture = QStringLiteral("<double name=\"value\"");

// A fixture directory whose number is no number: a hand-edited text show once opened as "Used
// Fixtures: 8" with one fixture named "nan" (the NaN key took in every later one), and Ctrl+A,
// Ctrl+C, Ctrl+V then spun the program for good. Each is refused as damaged, naming the
// place, and the file is left as it was; the show open before goes on, and pastes.
TEST_F(OperatorDamagedShowTest, AFixtureDirectoryHoldingNoNumberIsRefusedNamingThePlace)
{
    ASSERT_TRUE(program().application()->saveShow());
    const QString whole = program().application()->showPath();
    VersionedSettings *settings = program().application()->settings();
    const struct {
        const char *name;
        QString element;
        const char *value;
    } cases[] = {
        {"NaN number", kNumberKey, "nan"},
        {"infinite number", kNumberKey, "inf"},
        {"negative infinite number", kNumberKey, "-inf"},
        {"NaN number of a fixture", kNumberOfFixture, "nan"},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("numbers%1.ket").arg(++number));
        QString error;
        ASSERT_TRUE(KelTest::writeShowWithSlotEdited(QStringLiteral(KEL_SHOW_TOOL), whole, SINGLETON_ARRAY_ID,
                                                     FixtureDirectoryId,
                                                     replaceValue(c.element, 0, QString::fromLatin1(c.value)), path,
                                                     &error))
            << qPrintable(error);
        const QByteArray written = contentsOf(path);

        const QString open = program().application()->showPath();
        KelTest::ScriptedPrompts prompts;
        prompts.choose(path);
        prompts.press(QMessageBox::Ok);
        QElapsedTimer opening;
        opening.start();
        ASSERT_TRUE(openThroughShowfiles(window()));
        settle(200);
        EXPECT_LT(opening.elapsed(), KelTest::kHangDeadlineMs);

        ASSERT_EQ(prompts.messages().size(), 1u);
        const QString text = prompts.messages()[0].text;
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error"));
        EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
        const QRegularExpression reason(
            QStringLiteral("The showfile is damaged: the fixture directory \\(array 0, object 0\\) gives object \\d+ "
                           "the number %1, which is not a fixture number\\.")
                .arg(QRegularExpression::escape(QString::fromLatin1(c.value))));
        EXPECT_TRUE(reason.match(text).hasMatch()) << qPrintable(text);
        expectShowKept(open);
        EXPECT_FALSE(FileOperationsDialog::recentShows(settings).contains(path));
        EXPECT_EQ(contentsOf(path), written) << "nothing is written over the damaged file";
    }

    // Ctrl+A, Ctrl+C, Ctrl+V in the show open before: a copy of every fixture, numbered anew.
    const uint32_t fixtures = Archive::objectCount(FIXTURE_ARRAY_ID);
    ASSERT_GT(fixtures, 0u);
    window()->setView(MainWindow::Setup);
    setupView(window())->setFocus();
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_A));
    sendKeys(window(), QKeySequence(QKeySequence::Copy));
    sendKeys(window(), QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(waitFor([fixtures] { return Archive::objectCount(FIXTURE_ARRAY_ID) == 2 * fixtures; }));
}

// A fixture directory that disagrees with the fixtures, as a show written before a rule
// tightened may: the show opens with its directory repaired, and the operator is told what was
// put right. Every fixture then has one number, and pasting numbers the copies anew.
TEST_F(OperatorDamagedShowTest, AFixtureDirectoryDisagreeingWithTheFixturesIsRepairedAndSaid)
{
    ASSERT_TRUE(program().application()->saveShow());
    const QString whole = program().application()->showPath();
    const uint32_t fixtures = Archive::objectCount(FIXTURE_ARRAY_ID);
    ASSERT_GE(fixtures, 2u);
    const struct {
        const char *name;
        std::function<bool(QString &)> edit;
        const char *told;
    } cases[] = {
        {"two numbers naming one fixture",
         [](QString &body) {
             return replaceValue(kFixtureOfNumber, 1, valueOf(body, kFixtureOfNumber, 0))(body);
         },
         "\" had the numbers 1, 2 and keeps 1."},
        {"a number naming no fixture", replaceValue(kFixtureOfNumber, 1, QStringLiteral("1999")),
         "Number 2 named no fixture and was removed."},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(program().showFolder()).filePath(QStringLiteral("repaired%1.t6show").arg(++number));
        QString error;
        ASSERT_TRUE(KelTest::writeShowWithSlotEdited(QStringLiteral(KEL_SHOW_TOOL), whole, SINGLETON_ARRAY_ID,
                                                     FixtureDirectoryId, c.edit, path, &error))
            << qPrintable(error);

        KelTest::ScriptedPrompts prompts;
        prompts.choose(path);
        prompts.press(QMessageBox::Ok);
        ASSERT_TRUE(openThroughShowfiles(window()));
        ASSERT_TRUE(waitFor([this, &path] { return program().application()->showPath() == path; }));
        settle(200);

        ASSERT_EQ(prompts.messages().size(), 1u);
        EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Fixture Numbers Repaired"));
        EXPECT_TRUE(prompts.messages()[0].text.contains(QString::fromLatin1(c.told))) << qPrintable(prompts.messages()[0].text);
        const auto directory = Archive::getObject<FixtureDirectory>(SINGLETON_ARRAY_ID, FixtureDirectoryId);
        ASSERT_TRUE(directory);
        EXPECT_EQ(directory->map.size(), size_t(fixtures));
        EXPECT_EQ(directory->reverseMap.size(), size_t(fixtures));
        for (const auto &[value, id] : directory->map)
            EXPECT_EQ(directory->reverseMap.at(id), value) << "fixture " << id;
    }

    window()->setView(MainWindow::Setup);
    setupView(window())->setFocus();
    sendKeys(window(), QKeySequence(Qt::CTRL | Qt::Key_A));
    sendKeys(window(), QKeySequence(QKeySequence::Copy));
    sendKeys(window(), QKeySequence(QKeySequence::Paste));
    EXPECT_TRUE(waitFor([fixtures] { return Archive::objectCount(FIXTURE_ARRAY_ID) == 2 * fixtures; }));
}

} // namespace
} // namespace Operator
