// Shows holding numbers that are finite and stored as any other, but that no plan can be built
// from: a layer scaled by 1e15 (its outline is stroked for minutes) and a copy of a device type
// with 50000 x 50000 modules per panel (billions of module labels); and whole numbers that no
// control could give (a mode past its menu, a lock past every preset slot). Opened as the operator opens
// a show (Showfiles, Open), each is refused with the number named and the show open before stays.

#include "composed_program.h"
#include "operator_helpers.h"

#include "kel_app/main/kel_application.h"
#include "kel_app/main/show_life_cycle.h"
#include "kel_app/widgets/show_files/file_operations_dialog.h"
#include "show_objects/objects/catalogue/show_types.h"
#include "support/scripted_prompts.h"
#include "support/show_value_edit.h"

#include <QDir>
#include <QRegularExpression>

#include <functional>

#include <utility>
#include <vector>

namespace Operator {
namespace {

using OperatorAbsurdNumbersTest = OperatorTest;
using StoredValues = std::vector<std::pair<const char *, const char *>>;

// Opens, through Showfiles, a single modular panel's show as `write` made it (a file of the
// suffix given) from the show the program wrote, and expects the refusal to name what it holds; the show open before is open still.
void expectRefusedWith(const char *name, const std::function<bool(const QString &from, const QString &to,
                                                                  QString *error)> &write,
                       const QString &shown, const QString &suffix = QStringLiteral("t6show"))
{
    QString error;
    // One panel of one layer, so that each key occurs once in the show.
    WallShow single;
    single.type = QStringLiteral("2.2.1");
    single.grid = QStringLiteral("1x1");
    const QString from = program().writeShow(single, &error);
    ASSERT_FALSE(from.isEmpty()) << qPrintable(error);
    const QString path = QDir(program().showFolder()).filePath(QStringLiteral("absurd %1.%2").arg(name, suffix));
    ASSERT_TRUE(write(from, path, &error)) << qPrintable(error);

    const QString open = program().application()->showPath();
    KelTest::ScriptedPrompts prompts;
    prompts.choose(path);
    prompts.press(QMessageBox::Ok);
    ASSERT_TRUE(openThroughShowfiles(program().mainWindow()));
    settle(200);

    ASSERT_EQ(prompts.messages().size(), 1u);
    const QString text = prompts.messages()[0].text;
    EXPECT_EQ(prompts.messages()[0].title, QStringLiteral("Critical error"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Failed to load show ") + path)) << qPrintable(text);
    EXPECT_TRUE(text.contains(shown)) << qPrintable(text);
    expectShowKept(open);
    EXPECT_FALSE(FileOperationsDialog::recentShows(program().application()->settings()).contains(path));
}

// The same with the values stored under their keys.
void expectRefusedWithTheNumber(const char *name, const StoredValues &stored, const QString &shown)
{
    expectRefusedWith(
        name,
        [&stored](QString from, const QString &to, QString *error) {
            for (const auto &[key, value] : stored) {
                if (!KelTest::writeShowWithValue(QStringLiteral(KEL_SHOW_TOOL), from, QString::fromLatin1(key),
                                                 QString::fromLatin1(value), to, error))
                    return false;
                from = to;
            }
            return true;
        },
        shown);
}

TEST_F(OperatorAbsurdNumbersTest, AShowScalingALayerByAnAbsurdFactorIsRefusedWithTheFactor)
{
    expectRefusedWithTheNumber("scale", {{"scaleFactor", "1e15"}},
                               QStringLiteral("by 1e+15, which cannot be used: a scale factor lies above 0 and up "
                                              "to 1000000"));
}

TEST_F(OperatorAbsurdNumbersTest, AShowWhoseTypeCopyHasAnAbsurdModuleGridIsRefusedWithTheCounts)
{
    expectRefusedWithTheNumber("modules", {{"moduleInfoNHorizontal", "50000"}, {"moduleInfoNVertical", "50000"}},
                               QStringLiteral("The device type Cube Module has 50000 x 50000 modules per panel, which "
                                              "cannot be used: a panel holds at most 20 modules."));
}

// Whole numbers no menu, box or slot could give: a scale mode past the three the show
// settings offer, and a lock naming a preset past every slot.
TEST_F(OperatorAbsurdNumbersTest, AShowHoldingAChoiceNoControlGivesIsRefusedNamingTheField)
{
    const struct
    {
        const char *key;
        const char *value;
        const char *shown;
    } cases[] = {
        {"interpolationMode", "3",
         "The showfile is damaged: in the show settings, \"interpolationMode\" holds 3, which is not a scale mode "
         "from 0 to 2."},
        {"lockedGlobalPreset", "65536",
         "The showfile is damaged: in the show settings, \"lockedGlobalPreset\" holds 65536, which is not a preset "
         "slot from 0 to 50, or 4294967295 for none."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        expectRefusedWithTheNumber(c.key, {{c.key, c.value}}, QString::fromUtf8(c.shown));
    }
}

// A number the text form writes without a name, known by its place in its record: the show
// settings' global control input holding a protocol no input box offers.
TEST_F(OperatorAbsurdNumbersTest, AShowWhoseControlInputHoldsNoProtocolIsRefusedNamingTheField)
{
    expectRefusedWith(
        "control protocol",
        [](const QString &from, const QString &to, QString *error) {
            return KelTest::writeShowWithSlotEdited(
                QStringLiteral(KEL_SHOW_TOOL), from, ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId,
                [](QString &body) {
                    static const QRegularExpression protocol(
                        QStringLiteral("<Control name=\"globalControl\">\\s*<uint32>([0-9]+)<"));
                    const QRegularExpressionMatch match = protocol.match(body);
                    if (!match.hasMatch())
                        return false;
                    body.replace(match.capturedStart(1), match.capturedLength(1), QStringLiteral("65536"));
                    return true;
                },
                to, error);
        },
        QStringLiteral("The showfile is damaged: in the show settings' global control input, \"protocol\" holds "
                       "65536, which is not an input protocol (1 DMX, 2 Art-Net, 4 K2, 8 sACN), or 4294967295 for "
                       "none."),
        QStringLiteral("ket"));
}

// A yes/no field holding a number no save writes, as the text form holds it, and one without a
// name (a type copy's has-value flag): once, 2 opened as "no" without a word and the next save
// wrote 0 (and an optional it flagged was dropped); "1 0" opened as yes. Refused naming the
// field, or its line.
TEST_F(OperatorAbsurdNumbersTest, AShowWhoseYesNoFieldHoldsNeitherZeroNorOneIsRefusedNamingIt)
{
    const struct
    {
        const char *what;
        uint32_t array;
        uint32_t object;
        const char *pattern; // the value is its first group
        const char *value;
        const char *shown;
    } cases[] = {
        {"enableRemoteControl", ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId,
         "<bool name=\"enableRemoteControl\">([01])<", "2",
         "The field \"enableRemoteControl\" holds 2, which is not 0 or 1."},
        {"a fixture's locked", ShowObjects::FIXTURE_ARRAY_ID, 0, "<bool name=\"locked\">([01])<", "65536",
         "The field \"locked\" holds 65536, which is not 0 or 1."},
        // A second word after the value: once the first word was taken and the rest skipped.
        {"enableRemoteControl with a second number", ShowObjects::SINGLETON_ARRAY_ID, ShowObjects::ProjectPropertiesId,
         "<bool name=\"enableRemoteControl\">([01])<", "1 0",
         "The field \"enableRemoteControl\" holds 1 0, which is not 0 or 1."},
        {"enableRemoteControl with a word after a tab", ShowObjects::SINGLETON_ARRAY_ID,
         ShowObjects::ProjectPropertiesId, "<bool name=\"enableRemoteControl\">([01])<", "1\tjunk",
         "The field \"enableRemoteControl\" holds 1\tjunk, which is not 0 or 1."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QRegularExpression pattern(QString::fromLatin1(c.pattern));
        const QString value = QString::fromLatin1(c.value);
        expectRefusedWith(
            c.what,
            [&](const QString &from, const QString &to, QString *error) {
                return KelTest::writeShowWithSlotEdited(
                    QStringLiteral(KEL_SHOW_TOOL), from, c.array, c.object,
                    [&](QString &body) {
                        const QRegularExpressionMatch match = pattern.match(body);
                        if (!match.hasMatch())
                            return false;
                        body.replace(match.capturedStart(1), match.capturedLength(1), value);
                        return true;
                    },
                    to, error);
            },
            QString::fromLatin1(c.shown), QStringLiteral("ket"));
    }
}

// A fixture number far past the highest: the plan would draw it in full, Configured Devices as
// 0 and Fixture Properties as 1, so no repair keeps it.
TEST_F(OperatorAbsurdNumbersTest, AShowNumberingAFixturePastTheHighestNumberIsRefusedWithTheNumber)
{
    expectRefusedWith(
        "fixture number",
        [](const QString &from, const QString &to, QString *error) {
            // The fixture directory: both of its maps give the one fixture the number.
            return KelTest::writeShowWithSlotEdited(
                QStringLiteral(KEL_SHOW_TOOL), from, 0, 0,
                [](QString &body) {
                    const QString before = body;
                    for (const QString key : {QStringLiteral("key"), QStringLiteral("value")}) {
                        const QString open = QStringLiteral("<double name=\"%1\">").arg(key);
                        body.replace(QRegularExpression(QRegularExpression::escape(open) + QStringLiteral("[^<]*<")),
                                     open + QStringLiteral("1e300<"));
                    }
                    return body != before;
                },
                to, error);
        },
        QStringLiteral("The showfile is damaged: the fixture directory (array 0, object 0) gives object 0 the number "
                       "1e+300, which is not a fixture number."),
        // Edited in the text form: show_tool converts no damaged show.
        QStringLiteral("ket"));
}

} // namespace
} // namespace Operator
